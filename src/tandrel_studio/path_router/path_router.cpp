/*
 * Carries a navigation from a location text to widgets on screen. PathRouter::go() parses the text
 * and hands the match to the delegate, which updates its page in place or builds another; only a
 * replacement notifies the router, whose showPage() puts the page into its layout. In both cases
 * RoutePage::update() runs the route's builder, and the work is done before go() returns.
 */
#include "tandrel_studio/path_router/path_router.h"

#include "async/event_loop.h"
#include "components/ui/nearest_ancestor.h"
#include "core/errors.h"

#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

void retire(QWidget* widget) {
  widget->hide();
  // Detaching takes the widget out of its layout and away from its router at once, though the
  // object lives on for a while. A later go() with a view inside it finds no router and throws
  // StateError.
  widget->setParent(nullptr);
  // Later, not now: the navigation may come from a handler of that widget.
  widget->deleteLater();
}

}  // namespace

std::shared_ptr<const PathRouteMatch> PathRouteMatch::of(const QWidget* view) {
  if (auto* page = RoutePage::of(view)) return page->match();
  throw StateError("No routed page above this view");
}

RoutePage::RoutePage(PageKey key, PathRouteMatch match) : key_(std::move(key)), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  // What the page opens over itself (a gallery) closes on Back first.
  history_ = new LocalHistory(this);
  update(std::move(match));
}

RoutePage* RoutePage::of(const QWidget* view) { return nearestAncestor<RoutePage>(view); }

void RoutePage::update(PathRouteMatch match) {
  // A fresh object for each match, so whoever still holds the previous pointer keeps an unchanged
  // match.
  match_ = std::make_shared<const PathRouteMatch>(std::move(match));
  QWidget* built = match_->builder ? match_->builder(content_.data(), *match_) : nullptr;
  // Returning the same widget keeps it; another widget, or null, retires the old one. Watchers are
  // told last, when match() and content() are both current.
  if (built != content_.data()) {
    if (content_) retire(content_);
    content_ = built;
    if (built) layout_->addWidget(built);
  }
  changes_.notifyListeners();
}

PathRouteDelegate::PathRouteDelegate(PathRouteMatch initial) { setNewRoutePath(std::move(initial)).ignore(); }

// The QPointer is null if the page is already gone, and the delete then does nothing. In a
// PathRouter the delegate, a member, is destroyed before QWidget deletes the remaining children,
// so the page is not deleted twice.
PathRouteDelegate::~PathRouteDelegate() { delete page_.data(); }

std::vector<RoutePage*> PathRouteDelegate::pages() const {
  if (!page_) return {};
  return {page_.data()};
}

std::shared_ptr<const PathRouteMatch> PathRouteDelegate::currentMatch() const {
  return page_ ? page_->match() : nullptr;
}

async::Future<void> PathRouteDelegate::setNewRoutePath(PathRouteMatch match) {
  // The key is taken first because both branches move `match` away.
  PageKey key = match.route->keyFor(match);
  if (page_ && page_->key() == key) {
    page_->update(std::move(match));
  } else {
    if (page_) retire(page_);
    page_ = new RoutePage(std::move(key), std::move(match));
    changes_.notifyListeners();
  }
  async::Completer<void> done;
  async::scheduleMicrotask([done]() mutable { done.complete(); });
  return done.future();
}

PathRouter::PathRouter(PathRoutePtr notFound, std::vector<PathRoutePtr> routes, QWidget* parent)
    : QWidget(parent), parser_(std::move(notFound), std::move(routes)), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  location_ = parseLocation("/");
  delegate_ = std::make_unique<PathRouteDelegate>(parser_.parseRouteInformation(location_));
  pageChanges_ = delegate_->addListener([this] { showPage(); });
  // The delegate built its first page before the listener was added, so that page is placed by
  // hand.
  showPage();
  // The platform's initial location: "/" on the desktop.
  delegate_->setNewRoutePath(parser_.parseRouteInformation(location_)).ignore();
}

PathRouter::~PathRouter() { pageChanges_.cancel(); }

PathRouter* PathRouter::of(const QWidget* view) { return nearestAncestor<PathRouter>(view); }

void PathRouter::go(const QString& location) {
  location_ = parseLocation(location);
  delegate_->setNewRoutePath(parser_.parseRouteInformation(location_)).ignore();
}

void PathRouter::showPage() {
  // A new page has no parent yet, which tells it from one already placed here.
  if (auto* page = delegate_->page(); page && page->parentWidget() != this) {
    layout_->addWidget(page);
    page->show();
  }
}

void go(const QWidget* context, const QString& location) {
  auto* router = PathRouter::of(context);
  if (!router) throw StateError("No router above this view");
  router->go(location);
}

}  // namespace tandrel::studio
