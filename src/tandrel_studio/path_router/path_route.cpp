/*
 * Turns a location into a match by trying the routes in table order against its encoded path, and
 * makes the keys by which pages are compared. A match shares ownership of its route and carries a
 * copy of the builder, so it can outlive the parser.
 */
#include "tandrel_studio/path_router/path_route.h"

namespace tandrel::studio {

// The counter is raised before use, so ids start at 1 and a new key equals no earlier one.
PageKey PageKey::unique() {
  static std::uint64_t next = 0;
  return PageKey(Unique{++next});
}

// Two keys made from an absent value are equal, so matches without the value can share a page.
PageKey PageKey::value(std::optional<std::string> value) { return PageKey(std::move(value)); }

std::optional<std::string> PathRouteMatch::parameter(const std::string& name) const {
  const auto it = parameters.find(name);
  if (it == parameters.end()) return std::nullopt;
  return it->second;
}

PathRoute::PathRoute(const QString& pattern, RouteBuilder builder, RouteKeyBuilder keyBuilder)
    : pattern_(pattern), builder_(std::move(builder)), keyBuilder_(std::move(keyBuilder)) {}

std::shared_ptr<PathRoute> PathRoute::make(const QString& pattern, RouteBuilder builder) {
  // The key is made once, when the lambda is created; made inside its body, it would differ at
  // each call and every navigation would replace the page.
  return std::make_shared<PathRoute>(pattern, std::move(builder),
                                     [key = PageKey::unique()](const PathRouteMatch&) { return key; });
}

std::shared_ptr<PathRoute> PathRoute::keyBuilder(const QString& pattern, RouteBuilder builder,
                                                 RouteKeyBuilder keyBuilder) {
  return std::make_shared<PathRoute>(pattern, std::move(builder), std::move(keyBuilder));
}

QString matchablePath(const QUrl& location) {
  // QUrl leaves "@" bare in an encoded path, but a pattern variable does not accept it. "/u/a@b"
  // becomes "/u/a%40b", from which "/u/{name}" takes "a%40b".
  return location.path(QUrl::FullyEncoded).replace('@', QStringLiteral("%40"));
}

QUrl parseLocation(const QString& text) { return QUrl(text, QUrl::TolerantMode); }

PathRouteInformationParser::PathRouteInformationParser(PathRoutePtr notFound, std::vector<PathRoutePtr> routes)
    : notFound_(std::move(notFound)), routes_(std::move(routes)) {}

PathRouteMatch PathRouteInformationParser::parseRouteInformation(const QUrl& location) const {
  const QString path = matchablePath(location);
  for (const auto& route : routes_) {
    if (auto parameters = route->pattern().match(path)) {
      return PathRouteMatch{location, std::move(*parameters), route, route->builder()};
    }
  }
  // The not-found route's own pattern is not tried, so it may be any valid one.
  return PathRouteMatch{location, {}, notFound_, notFound_->builder()};
}

}  // namespace tandrel::studio
