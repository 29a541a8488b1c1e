#include "tandrel_studio/root/studio_root.h"

#include "async/clock.h"
#include "auth/auth_test_support.h"
#include "auth/key_value_store.h"
#include "auth/tandrel_auth.h"
#include "components/ui/page_views.h"
#include "tandrel_studio/accounts/checkout_success.h"
#include "tandrel_studio/login/login_scope.h"
#include "tandrel_studio/login/tauth_response_page.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/playground/counter_playground_page.h"
#include "tandrel_studio/home/home_page.h"
#include "tandrel_studio/home/managed_agent_chat_page.h"
#include "tandrel_studio/home/project_home_page.h"
#include "tandrel_studio/home/project_session_page.h"
#include "tandrel_studio/placeholders/placeholder_page.h"
#include "tandrel_studio/rooms/room_page.h"
#include "tandrel_studio/root/update_scope.h"
#include "desktop_updater/desktop_update_controller_scope.h"
#include "tandrel_studio/shell/main_menu.h"
#include "tandrel_studio/shell/studio_desktop_update_banner.h"
#include "components/ui/popover.h"
#include "components/ui/popover_controller.h"
#include "session/sign_in/pkce.h"
#include "session/sign_in/sign_in_test_support.h"
#include "session/tandrel_config.h"
#include "support/test_support.h"
#include "tandrel/account/tandrel_client.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include <optional>

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using namespace std::chrono_literals;

class StudioRootTest : public ::testing::Test {
protected:
  StudioRootTest() { testing::answerSignIn(server_); }

  void signedIn() {
    auth_.setAccessToken("access");
    auth_.setRefreshToken("refresh");
    auth_.setExpiresIn(10 * 3600);
  }

  StudioRoot& root() {
    if (!root_) {
      root_ = std::make_unique<StudioRoot>();
      root_->resize(900, 600);
      root_->show();
    }
    return *root_;
  }
  void go(const char* location) { root().router().go(location); }

  template <class T>
  T* shown() {
    // Our widgets have no meta-objects of their own, so findChildren<T*> cannot tell them apart.
    for (auto* w : root().router().findChildren<QWidget*>()) {
      if (auto* t = dynamic_cast<T*>(w); t && w->isVisibleTo(&root())) return t;
    }
    return nullptr;
  }
  PlaceholderPage* placeholder(const char* name) {
    testing::pumpUntil([&] {
      auto* p = shown<PlaceholderPage>();
      return p && p->name() == name;
    });
    auto* p = shown<PlaceholderPage>();
    return p && p->name() == name ? p : nullptr;
  }
  static QString detail(const PlaceholderPage* page, const char* key) {
    for (const auto& [k, v] : page->details()) {
      if (k == key) return v;
    }
    return "<absent>";
  }

  async::FakeClock clock_;
  async::ScopedClock scopedClock_{clock_};
  testing::TempDir home_;
  testing::ScopedEnv homeEnv_{"HOME", home_.path()};
  testing::FakeAppContext context_;
  engine::ScopedAppBinding binding_{context_};
  testing::FakeWebAuthBroker broker_{context_.platform()};
  testing::TestAccountServer server_;
  auth::MemoryKeyValueStore store_;
  auth::ScopedLocalStore scopedStore_{store_};
  auth::TandrelAuth auth_{store_};
  auth::ScopedTandrelAuth scopedAuth_{auth_};
  ScopedAppConfig config_{TandrelConfig::fromEnvironment().withApiUrlOverride(server_.baseUrl().toStdString())};
  std::unique_ptr<StudioRoot> root_;
};

TEST_F(StudioRootTest, SignsInThroughTheBrowserAndReturnsToTheRequestedPage) {
  // Without a sign-in the home page's gate opens the browser at once.
  ASSERT_TRUE(testing::pumpUntil([&] { return shown<HomePage>() != nullptr; }));
  ASSERT_EQ(broker_.calls.size(), 1u);
  EXPECT_EQ(auth_.getAccessToken(), "access-new");
  const auto token = testing::requestsTo(server_, "/oauth/token");
  ASSERT_EQ(token.size(), 1u);
  EXPECT_EQ(token[0].jsonBody()["code"], "the-code");
  EXPECT_EQ(token[0].jsonBody()["code_verifier"], store_.get(kPkceVerifierKey).value());
  EXPECT_EQ(testing::requestsTo(server_, "/accounts/profiles/me").size(), 2u);  // the exchange, then the gate
  // The sign-in went into the shared profiles file.
  const auto file = testing::readJsonFile(home_.file(".tandrel/settings.json"));
  EXPECT_EQ(file["active_user_id"], "user-1");

  auth_.signOut();
  go("/projects/p1/sessions/s%201?x=1");
  ASSERT_TRUE(testing::pumpUntil([&] { return shown<ProjectSessionPage>() != nullptr; }));
  auto* page = shown<ProjectSessionPage>();
  EXPECT_EQ(broker_.calls.size(), 2u);
  EXPECT_EQ(page->sessionId(), "s 1");  // decoded by the route
  EXPECT_EQ(page->projectId(), "p1");
  EXPECT_EQ(root().router().location().toString(QUrl::FullyEncoded).toStdString(), "/projects/p1/sessions/s%201?x=1");
}

TEST_F(StudioRootTest, RoutesHandTheirPagesWhatTheLocationSays) {
  signedIn();
  // The project home's own pages, with what their routes decoded.
  const struct {
    const char* location;
    const char* project;
    const char* tab;
  } projectPages[] = {{"/projects/p1", "p1", "rooms"}, {"/projects/p2/agents", "p2", "agents"},
                      {"/projects/a%2Fb/usage", "a/b", "llm-proxy"}};
  for (const auto& c : projectPages) {
    SCOPED_TRACE(c.location);
    go(c.location);
    ASSERT_TRUE(testing::pumpUntil([&] { return shown<ProjectHomePage>() && shown<ProjectHomePage>()->projectId() == c.project; }));
    EXPECT_EQ(shown<ProjectHomePage>()->currentTab(), c.tab);
  }
  // The room page, with its name and "p" decoded by the route.
  const struct {
    const char* location;
    const char* room;
    std::optional<QString> p;
  } roomPages[] = {{"/projects/p1/rooms/my%20room?p=docs%2Fa%26b.txt", "my room", "docs/a&b.txt"},
                   {"/projects/p1/rooms/r", "r", std::nullopt}};
  for (const auto& c : roomPages) {
    SCOPED_TRACE(c.location);
    go(c.location);
    ASSERT_TRUE(testing::pumpUntil([&] { return shown<RoomPage>() && shown<RoomPage>()->params().roomName == c.room; }));
    EXPECT_EQ(shown<RoomPage>()->params().projectId, "p1");
    EXPECT_EQ(shown<RoomPage>()->params().p, c.p);
  }
  // The managed agent's chat page, with the agent's name decoded by the route.
  go("/projects/p1/agents/bot%40x");
  ASSERT_TRUE(testing::pumpUntil([&] {
    return shown<ProjectAgentPlaceholderPage>() && shown<ProjectAgentPlaceholderPage>()->agentName() == "bot@x";
  }));
  EXPECT_EQ(shown<ProjectAgentPlaceholderPage>()->projectId(), "p1");
  // The checkout results, with the project decoded by the route.
  const struct {
    const char* location;
    const char* title;
    const char* message;
  } checkouts[] = {
      {"/projects/a%2Fb/checkout/credits-success", "Checkout Complete", "Your credits will be available shortly"},
      {"/projects/a%2Fb/checkout/add-payment-method-success", "Payment Method Added",
       "You may now add an automatic recharge"}};
  for (const auto& c : checkouts) {
    SCOPED_TRACE(c.location);
    go(c.location);
    ASSERT_TRUE(testing::pumpUntil([&] { return shown<CheckoutSuccess>() && shown<CheckoutSuccess>()->card()->title() == c.title; }));
    EXPECT_EQ(shown<CheckoutSuccess>()->projectId(), "a/b");
    EXPECT_EQ(shown<CheckoutSuccess>()->card()->description(), c.message);
  }
  EXPECT_TRUE(broker_.calls.empty());
}

TEST_F(StudioRootTest, AProjectAndItsTabsShareOnePage) {
  signedIn();
  go("/projects/p1/agents");
  ASSERT_TRUE(testing::pumpUntil([&] { return shown<ProjectHomePage>() != nullptr; }));
  auto* page = shown<ProjectHomePage>();
  auto* gate = shown<LoginScope>();
  const auto profileLoads = testing::requestsTo(server_, "/accounts/profiles/me").size();
  go("/projects/p1/rooms");
  EXPECT_EQ(shown<ProjectHomePage>(), page);
  EXPECT_EQ(shown<LoginScope>(), gate);
  EXPECT_EQ(page->currentTab(), "rooms");
  EXPECT_EQ(testing::requestsTo(server_, "/accounts/profiles/me").size(), profileLoads);  // not checked again
  go("/projects/p2/rooms");
  EXPECT_NE(shown<LoginScope>(), gate);
  // The new gate loads the profile again; the test ends once it has, so no
  // load is left running into the next test.
  ASSERT_TRUE(testing::pumpUntil([&] { return shown<ProjectHomePage>() && shown<ProjectHomePage>()->projectId() == "p2"; }));
}

TEST_F(StudioRootTest, PagesWithoutSignIn) {
  // A round trip to the account server takes many turns of the event loop:
  // a sign-in that a page started would have reached the broker or the
  // server by its end.
  const Tandrel probe(server_.baseUrl().toStdString(), "probe");
  auto settle = [&] { (void)testing::waitFor(probe.getUserProfile("me")); };
  // The root opens at "/", which is gated: the sign-in it starts (and that
  // sign-in's requests to the server) are not the pages'. It ends before the
  // pages are visited, so that no exchange is left running past the test.
  root();
  ASSERT_TRUE(testing::pumpUntil([&] { return shown<HomePage>() != nullptr; }));
  settle();
  const auto signIns = broker_.calls.size();
  go("/counter");
  settle();
  EXPECT_NE(shown<CounterPlaygroundPage>(), nullptr);
  go("/nowhere");
  settle();
  ASSERT_NE(shown<CenteredText>(), nullptr);
  EXPECT_EQ(shown<CenteredText>()->text(), "Not found");
  go("/oauth2/callback?code=c&state=notjson");
  settle();
  EXPECT_EQ(shown<CenteredText>()->text(), "The authorization callback has an invalid state");
  // A state this process never sent reaches no room.
  go("/oauth2/callback?code=c&state=%7B%22project_id%22%3A%22p%22%2C%22room_name%22%3A%22r%22%2C%22request_id%22%3A%22q%22%7D");
  settle();
  EXPECT_EQ(shown<CenteredText>()->text(), "This authorization was not requested here, or it has already been completed");
  go("/tauth/callback?state=x");
  settle();
  EXPECT_EQ(shown<CenteredText>()->text(), "The sign-in callback has no authorization code");
  EXPECT_EQ(broker_.calls.size(), signIns);
  EXPECT_NE(StudioUpdateScope::of(shown<CenteredText>()), nullptr);
}

TEST_F(StudioRootTest, EveryPageReachesTheUpdateControllerAndItsBannerSitsAboveThem) {
  go("/counter");
  auto* page = shown<CounterPlaygroundPage>();
  ASSERT_NE(page, nullptr);
  auto controller = DesktopUpdateControllerScope::maybeOf(page);
  ASSERT_TRUE(controller);
  EXPECT_EQ(controller.get(), &root().desktopUpdates());
  EXPECT_NE(dynamic_cast<StudioDesktopUpdateBanner*>(root().updateScope().banner()), nullptr);
  // This desktop has no updater: nothing was checked and nothing polls.
  EXPECT_EQ(controller->state().status, DesktopUpdateStatus::idle);
  EXPECT_FALSE(controller->isPolling());
  root_.reset();
  EXPECT_TRUE(controller->isDisposed());
}

// The root sits in a window that is not its own (the host's, around the
// engine view); the account menu's drop-down, like every overlay, is a child
// of that window beside the root and must still be drawn in the theme.
TEST_F(StudioRootTest, TheProjectPagesCarryTheAccountMenuAndItsDropDownIsThemed) {
  // The project page carries its menu once the project list has named the project.
  server_.answer("GET", "/accounts/projects",
                 testing::HttpAnswer::json(200, {{"projects", {{{"id", "p1"}, {"name", "Research"}}}}}));
  signedIn();
  QWidget window;
  auto* root = new StudioRoot;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(root);
  window.resize(900, 600);
  window.show();
  auto shownMenu = [&]() -> MainMenu* {
    for (auto* w : window.findChildren<QWidget*>()) {
      if (auto* menu = dynamic_cast<MainMenu*>(w); menu && menu->isVisible()) return menu;
    }
    return nullptr;
  };
  auto pageShown = [&](const QString& name) {
    return testing::pumpUntil([&] {
      for (auto* w : window.findChildren<QWidget*>()) {
        if (auto* p = dynamic_cast<PlaceholderPage*>(w); p && p->isVisible() && p->name() == name) return true;
        if (!dynamic_cast<PlaceholderPage*>(w) && w->isVisible() && w->objectName() == name) return true;
      }
      return false;
    });
  };
  struct Case {
    const char* location;
    const char* page;
    bool hasMenu;
  };
  const std::vector<Case> cases = {{"/", "HomePage", false},
                                   {"/projects/p1/sessions/s1", "ProjectSessionPage", true},
                                   {"/projects/p1/agents/bot", "ProjectAgentPlaceholderPage", true},
                                   {"/projects/p1", "ProjectHomePage", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    root->router().go(c.location);
    ASSERT_TRUE(pageShown(c.page));
    // The project page adds its menu once the project list has arrived.
    if (c.hasMenu) testing::pumpUntil([&] { return shownMenu() != nullptr; });
    EXPECT_EQ(shownMenu() != nullptr, c.hasMenu);
  }
  MainMenu* menu = shownMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->trigger()->initials(), "A");  // the signed-in profile's "Ada"
  menu->menuController().open();
  Popover* dropDown = menu->popover();
  ASSERT_TRUE(testing::pumpUntil([&] { return dropDown->isVisible() && menu->item("Sign out"); }));
  EXPECT_EQ(dropDown->parentWidget(), &window);
  const QImage picture = window.grab().toImage();
  const QRect box = dropDown->geometry();
  // Inside the drop-down, clear of its rows' text, against the page beside it.
  const QColor inside = picture.pixelColor(box.left() + 4, box.center().y());
  const QColor outside = picture.pixelColor(box.left() - 20, box.center().y());
  EXPECT_NE(inside, outside) << "the drop-down has no background of its own";
}

TEST_F(StudioRootTest, WithoutAConfigurationGatedPagesSaySo) {
  ScopedAppConfig none(std::nullopt);
  go("/projects/p1");
  ASSERT_NE(shown<CenteredText>(), nullptr);
  EXPECT_EQ(shown<CenteredText>()->text(), "Tandrel is not configured");
}

TEST_F(StudioRootTest, ACallbackWithoutStateGoesToItsRedirectOrHome) {
  struct Case {
    const char* callback;
    const char* target;
  };
  for (const auto& c : std::vector<Case>{{"/tauth/callback?code=c&redirect_uri=/counter", "/counter"},
                                         {"/tauth/callback?code=c", "/"}}) {
    SCOPED_TRACE(c.callback);
    store_.set(kPkceVerifierKey, "v");
    go(c.callback);
    ASSERT_TRUE(testing::pumpUntil([&] { return root().router().location().toString() == c.target; }));
  }
}

}  // namespace
}  // namespace tandrel::studio
