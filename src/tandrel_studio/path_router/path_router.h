#pragma once

// The one-page navigator that the route table drives.
//
// - RoutePage: the page shown for a key. It holds the current match (the
//   scope that PathRouteMatch::of finds) around the content its route's
//   builder made; a new match of the same key rebuilds the content in place
//   and notifies the page's watchers, the page and the state below it stay.
// - PathRouteDelegate: holds at most one page. `setNewRoutePath` compares
//   the new match's key with the shown page's: equal keys update the page in
//   place, otherwise a new page replaces it (the old one and everything on
//   it, dialogs included, is deleted) and the delegate's listeners hear of
//   it. There is no history of locations and no transition animation; each
//   page keeps a stack of local entries (components/ui/local_history.h) that
//   Escape and the mouse's back button pop before anything else.
// - PathRouter: the widget that shows the delegate's page; `go` navigates.
//   It starts at "/".

#include "async/future.h"
#include "components/ui/local_history.h"
#include "core/change_emitter.h"
#include "tandrel_studio/path_router/path_route.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace tandrel::studio {

class RoutePage final : public QWidget {
public:
  RoutePage(PageKey key, PathRouteMatch match);

  [[nodiscard]] const PageKey& key() const { return key_; }
  [[nodiscard]] const std::shared_ptr<const PathRouteMatch>& match() const { return match_; }
  [[nodiscard]] QWidget* content() const { return content_; }
  // The entries views opened over this page.
  [[nodiscard]] LocalHistory& history() const { return *history_; }

  // Runs `listener` after each new match of this page.
  [[nodiscard]] Subscription watch(ChangeEmitter::Listener listener) { return changes_.addListener(std::move(listener)); }

  // The page above `view` (or `view` itself), or null.
  [[nodiscard]] static RoutePage* of(const QWidget* view);

  // Shows `match`: a new match object, the content rebuilt by its builder.
  void update(PathRouteMatch match);

private:
  PageKey key_;
  std::shared_ptr<const PathRouteMatch> match_;
  QPointer<QWidget> content_;
  QVBoxLayout* layout_;
  LocalHistory* history_;
  ChangeEmitter changes_;
};

class PathRouteDelegate final {
public:
  // Shows `initial` at once.
  explicit PathRouteDelegate(PathRouteMatch initial);
  ~PathRouteDelegate();
  PathRouteDelegate(const PathRouteDelegate&) = delete;
  PathRouteDelegate& operator=(const PathRouteDelegate&) = delete;

  // The pages for the navigator: none or one.
  [[nodiscard]] std::vector<RoutePage*> pages() const;
  [[nodiscard]] RoutePage* page() const { return page_; }
  // The match shown now.
  [[nodiscard]] std::shared_ptr<const PathRouteMatch> currentMatch() const;

  // Applies at once; the future completes on a later turn of the event loop.
  async::Future<void> setNewRoutePath(PathRouteMatch match);

  // Notified when a new page replaced the shown one.
  [[nodiscard]] Subscription addListener(ChangeEmitter::Listener listener) {
    return changes_.addListener(std::move(listener));
  }

private:
  QPointer<RoutePage> page_;
  ChangeEmitter changes_;
};

class PathRouter final : public QWidget {
public:
  // FormatError when a route pattern does not compile.
  PathRouter(PathRoutePtr notFound, std::vector<PathRoutePtr> routes, QWidget* parent = nullptr);
  ~PathRouter() override;

  // Parses `location`, records it as the current location and shows it.
  void go(const QString& location);

  [[nodiscard]] const PathRouteInformationParser& parser() const { return parser_; }
  [[nodiscard]] PathRouteDelegate& delegate() { return *delegate_; }
  // The location last navigated to.
  [[nodiscard]] const QUrl& location() const { return location_; }

  // The router above `view`, or null.
  [[nodiscard]] static PathRouter* of(const QWidget* view);

private:
  void showPage();

  PathRouteInformationParser parser_;
  QUrl location_;
  QVBoxLayout* layout_;
  std::unique_ptr<PathRouteDelegate> delegate_;
  Subscription pageChanges_;
};

// Navigates the router above `context`; StateError when there is none.
void go(const QWidget* context, const QString& location);
inline void go(const QWidget* context, const std::string& location) {
  go(context, QString::fromStdString(location));
}
inline void go(const QWidget* context, const char* location) { go(context, QString::fromUtf8(location)); }

}  // namespace tandrel::studio
