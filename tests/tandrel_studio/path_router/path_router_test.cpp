/*
 * Tests which widgets survive navigation. Going to a location parses it to a match, and the
 * match's key is compared with that of the current page: an equal key rebuilds the content in
 * place, a different one replaces the page and drops the old one with its state. The content
 * widget counts its builds, and QPointers tell a kept widget from a destroyed one. The last test
 * sends real key and mouse input to show that Back closes what lies over a page before the page
 * itself reacts.
 */
#include "tandrel_studio/path_router/path_router.h"

#include "components/ui/dialog.h"
#include "components/ui/local_history.h"
#include "core/errors.h"
#include "support/test_support.h"
#include "support/window_input.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

// Content with state of its own: a label that counts its rebuilds.
class Content final : public QLabel {
public:
  int builds = 0;
};

class PathRouterTest : public ::testing::Test {
protected:
  PathRouterTest() {
    // One builder serves the four patterns and the not-found route. It reuses the previous widget
    // when there is one of the right type, so builds goes above 1 just where the router passed the
    // old content back in.
    auto build = [this](QWidget* previous, const PathRouteMatch& match) -> QWidget* {
      auto* content = dynamic_cast<Content*>(previous);
      if (!content) content = new Content;
      ++content->builds;
      content->setText(match.uri.toString());
      return content;
    };
    // The key holds the project id and nothing of the route, so the two routes that use it give
    // equal keys for the same project. That is what lets a page stay when the tab changes.
    auto projectKey = [](const PathRouteMatch& m) { return PageKey::value(m.parameter("project_id")); };
    router_ = std::make_unique<PathRouter>(
        PathRoute::make("notFound", build),
        std::vector<PathRoutePtr>{PathRoute::keyBuilder("/projects/{project_id}", build, projectKey),
                                  PathRoute::keyBuilder("/projects/{project_id}/{tab}", build, projectKey),
                                  PathRoute::make("/projects/{project_id}/rooms/{room_name}", build),
                                  PathRoute::make("/", build)});
  }

  [[nodiscard]] RoutePage* page() const { return router_->delegate().page(); }
  // Gives null when the page holds some other widget type, so a caller that dereferences it relies
  // on the builder above.
  [[nodiscard]] Content* content() const { return dynamic_cast<Content*>(page()->content()); }
  // Qt destroys objects passed to deleteLater when their DeferredDelete event is handled. Sending
  // those events by hand does this without running an event loop; the null receiver means objects
  // of the whole thread.
  static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  std::unique_ptr<PathRouter> router_;
};

TEST_F(PathRouterTest, StartsAtTheRootAndGoingThereAgainRebuildsInPlace) {
  // The router is already at "/" after construction; no go was needed.
  ASSERT_NE(page(), nullptr);
  EXPECT_EQ(router_->delegate().pages().size(), 1u);
  EXPECT_EQ(page()->match()->uri, QUrl("/"));
  // A QPointer turns null when its widget is destroyed, so the comparison below cannot pass on a
  // stale address.
  QPointer<RoutePage> first = page();
  QPointer<Content> firstContent = content();
  const auto firstMatch = page()->match();
  int notified = 0;
  auto watch = page()->watch([&] { ++notified; });

  // This free function finds the router from a widget inside it, unlike router_->go in the next
  // test.
  go(content(), "/");
  EXPECT_EQ(page(), first.data());
  EXPECT_EQ(content(), firstContent.data());
  EXPECT_NE(page()->match(), firstMatch);  // a new match object
  EXPECT_EQ(PathRouteMatch::of(content()), page()->match());
  EXPECT_EQ(notified, 1);
}

TEST_F(PathRouterTest, TheKeyDecidesWhetherThePageStays) {
  struct Step {
    const char* location;
    bool samePage;
  };
  // The steps build on one another: samePage compares with the page left by the step before.
  // "/projects/p1/rooms" has no room name, so it matches the {tab} route with tab = "rooms" and
  // keeps the key p1.
  const std::vector<Step> steps = {
      {"/projects/p1/rooms/a", false},
      {"/projects/p1/rooms/b", true},   // one room to another: the room route's one key
      {"/projects/p1", false},          // another key
      {"/projects/p1/agents", true},    // same project key on another route
      {"/projects/p1/rooms", true},
      {"/projects/p2/rooms", false},    // another project
      {"/nowhere", false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.location);
    QPointer<RoutePage> before = page();
    // Read before go(), because the content may be another widget afterwards.
    const int contentBuilds = content()->builds;
    router_->go(step.location);
    EXPECT_EQ(page()->match()->uri.toString().toStdString(), step.location);
    EXPECT_EQ(router_->location(), parseLocation(step.location));
    if (step.samePage) {
      EXPECT_EQ(page(), before.data());
      EXPECT_EQ(content()->builds, contentBuilds + 1);
    } else {
      EXPECT_NE(page(), before.data());
      // A fresh page starts with new content: its count went from 0 to 1 and took nothing over
      // from the old one.
      EXPECT_EQ(content()->builds, 1);
      // The replaced page is deleted later, not at once, so the null check needs this flush first.
      flushDeletes();
      EXPECT_TRUE(before.isNull());  // the old page and its state are gone
    }
    EXPECT_EQ(page()->parentWidget(), router_.get());
  }
}

TEST_F(PathRouterTest, ShowingAMatchCompletesOnALaterTurn) {
  auto done = router_->delegate().setNewRoutePath(router_->parser().parseRouteInformation(QUrl("/projects/x")));
  EXPECT_EQ(page()->match()->parameter("project_id"), "x");  // applied at once
  // This must be checked before waitFor: the page has already changed, but the future completes
  // when the event loop runs again.
  EXPECT_FALSE(done.isDone());
  testing::waitFor(done);
}

TEST_F(PathRouterTest, OutsideARouterThereIsNoMatchAndNoGo) {
  QLabel loose;
  EXPECT_THROW((void)PathRouteMatch::of(&loose), StateError);
  EXPECT_THROW(go(&loose, "/"), StateError);
  // The router itself has no match either; a match is found from widgets inside a routed page.
  EXPECT_THROW((void)PathRouteMatch::of(router_.get()), StateError);
}

}  // namespace
}  // namespace tandrel::studio

namespace tandrel::studio {
namespace {

// Back on a routed page: Escape and the mouse's back button close what was
// opened over the page, newest first, and only then does the page see them;
// an open dialog takes its Escape itself.
TEST_F(PathRouterTest, BackPopsThePagesLocalEntriesNewestFirst) {
  // The input helpers send events to real widgets, so the router needs a size and has to be on
  // screen.
  router_->resize(400, 300);
  router_->show();
  go(content(), "/projects/p1");
  QPointer<RoutePage> shown = page();
  // A widget in the page finds the page's own history, so content can add entries without knowing
  // the router.
  ASSERT_EQ(LocalHistory::of(content()), &page()->history());
  auto& history = page()->history();

  std::vector<std::string> closed;
  auto first = history.add([&] { closed.push_back("first"); });
  auto second = history.add([&] { closed.push_back("second"); });
  // Entries close last in, first out: Escape takes "second", and the back button then takes
  // "first".
  testing::pressKey(content(), Qt::Key_Escape);
  EXPECT_EQ(closed, std::vector<std::string>{"second"});
  testing::click(content(), Qt::BackButton);
  EXPECT_EQ(closed, (std::vector<std::string>{"second", "first"}));
  EXPECT_TRUE(history.isEmpty());
  // Popping the last entry did not navigate; the page is the same one.
  EXPECT_EQ(page(), shown.data());

  // Removing an entry directly closes it once; a later Back finds nothing.
  auto third = history.add([&] { closed.push_back("third"); });
  history.remove(third);
  // The entry is already gone, so the second removal does nothing and its callback is not run
  // again.
  history.remove(third);
  EXPECT_FALSE(history.pop());
  // The three are second, first and third.
  EXPECT_EQ(closed.size(), 3u);

  auto fourth = history.add([&] { closed.push_back("fourth"); });
  auto* dialog = new Dialog(content());
  dialog->setTitle("Over the page");
  auto result = dialog->open();
  // The dialog consumes this Escape, so "fourth" stays open; the next Escape goes to the content
  // and closes it.
  testing::pressKey(dialog, Qt::Key_Escape);
  EXPECT_EQ(closed.size(), 3u);
  testing::pressKey(content(), Qt::Key_Escape);
  EXPECT_EQ(closed.back(), "fourth");
  // Runs pending deferred deletes while the router and its page still exist.
  flushDeletes();
}

}  // namespace
}  // namespace tandrel::studio
