#pragma once

// The route table's entries and the result of matching a location.
//
// A PathRoute is a pattern, a builder of the page content and a key builder.
// The page key decides whether a navigation keeps the page shown (same key:
// the content is rebuilt with the new match and its state stays) or replaces
// it. The plain constructor gives the route one unique key for all its
// matches; `PathRoute::keyBuilder` takes the key builder from the caller.
//
// Builders run on the event loop. A builder is given the content that the
// page shows now (null for a new page) and returns the content to show: that
// same widget, updated in place, keeps its state; another widget replaces it.

#include "tandrel_studio/path_router/path_pattern.h"

#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QWidget;

namespace tandrel::studio {

class PathRoute;
struct PathRouteMatch;

// A page key: either unique (one per plain route) or a value key of an
// optional text; value keys are equal when their values are, whatever route
// made them.
class PageKey final {
public:
  [[nodiscard]] static PageKey unique();
  [[nodiscard]] static PageKey value(std::optional<std::string> value);
  [[nodiscard]] bool operator==(const PageKey& other) const = default;

private:
  struct Unique {
    std::uint64_t id;
    bool operator==(const Unique&) const = default;
  };
  explicit PageKey(std::variant<Unique, std::optional<std::string>> key) : key_(std::move(key)) {}
  std::variant<Unique, std::optional<std::string>> key_;
};

using RouteBuilder = std::function<QWidget*(QWidget* previous, const PathRouteMatch& match)>;
using RouteKeyBuilder = std::function<PageKey(const PathRouteMatch& match)>;

// What parsing a location gives. `uri` is the location unchanged;
// `parameters` hold the variables' texts as they stand in the percent-encoded
// path (an "@" as "%40"), empty for the not-found route.
struct PathRouteMatch {
  QUrl uri;
  RouteParameters parameters;
  std::shared_ptr<const PathRoute> route;
  RouteBuilder builder;

  // The parameter's text, or none.
  [[nodiscard]] std::optional<std::string> parameter(const std::string& name) const;
  // The match of the nearest routed page above `view`; StateError when there
  // is none. See RouteMatchScope for following its changes.
  [[nodiscard]] static std::shared_ptr<const PathRouteMatch> of(const QWidget* view);
};

class PathRoute final : public std::enable_shared_from_this<PathRoute> {
public:
  // FormatError when the pattern does not compile (path_pattern.h).
  [[nodiscard]] static std::shared_ptr<PathRoute> make(const QString& pattern, RouteBuilder builder);
  [[nodiscard]] static std::shared_ptr<PathRoute> keyBuilder(const QString& pattern, RouteBuilder builder,
                                                             RouteKeyBuilder keyBuilder);

  [[nodiscard]] const PathPattern& pattern() const { return pattern_; }
  [[nodiscard]] const RouteBuilder& builder() const { return builder_; }
  [[nodiscard]] PageKey keyFor(const PathRouteMatch& match) const { return keyBuilder_(match); }

  PathRoute(const QString& pattern, RouteBuilder builder, RouteKeyBuilder keyBuilder);

private:
  PathPattern pattern_;
  RouteBuilder builder_;
  RouteKeyBuilder keyBuilder_;
};

using PathRoutePtr = std::shared_ptr<const PathRoute>;

// Parses locations into matches: the first route of the table whose pattern
// matches the whole path (after every "@" became "%40"; query and fragment
// take no part), else the not-found route. Synchronous: a navigation takes
// effect in the same turn.
class PathRouteInformationParser final {
public:
  PathRouteInformationParser(PathRoutePtr notFound, std::vector<PathRoutePtr> routes);

  [[nodiscard]] PathRouteMatch parseRouteInformation(const QUrl& location) const;
  [[nodiscard]] const std::vector<PathRoutePtr>& routes() const { return routes_; }
  [[nodiscard]] const PathRoutePtr& notFound() const { return notFound_; }

private:
  PathRoutePtr notFound_;
  std::vector<PathRoutePtr> routes_;
};

// The percent-encoded path that matching looks at.
[[nodiscard]] QString matchablePath(const QUrl& location);

// A location text read as a URI, as `go` reads it.
[[nodiscard]] QUrl parseLocation(const QString& text);

}  // namespace tandrel::studio
