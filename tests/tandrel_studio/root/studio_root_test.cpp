#include "tandrel_studio/root/studio_root.h"

#include "async/clock.h"
#include "auth/auth_test_support.h"
#include "auth/key_value_store.h"
#include "auth/tandrel_auth.h"
#include "tandrel_studio/login/login_scope.h"
#include "tandrel_studio/login/tauth_response_page.h"
#include "tandrel_studio/path_router/path_router.h"
#include "tandrel_studio/playground/counter_playground_page.h"
#include "tandrel_studio/placeholders/placeholder_page.h"
#include "tandrel_studio/root/update_scope.h"
#include "session/sign_in/pkce.h"
#include "session/sign_in/sign_in_test_support.h"
#include "session/tandrel_config.h"
#include "support/test_support.h"

#include <QCoreApplication>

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
  ASSERT_NE(placeholder("HomePage"), nullptr);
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
  auto* page = placeholder("ProjectSessionPage");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(broker_.calls.size(), 2u);
  EXPECT_EQ(detail(page, "session"), "s%201");  // passed as it stands
  EXPECT_EQ(detail(page, "project"), "p1");
  EXPECT_EQ(root().router().location().toString(QUrl::FullyEncoded).toStdString(), "/projects/p1/sessions/s%201?x=1");
}

TEST_F(StudioRootTest, RoutesHandTheirPagesWhatTheLocationSays) {
  signedIn();
  struct Case {
    const char* location;
    const char* page;
    std::vector<std::pair<const char*, const char*>> details;
  };
  const std::vector<Case> cases = {
      {"/", "HomePage", {{"user", "Ada <ada@example.com>"}}},
      {"/projects/p1", "ProjectHomePage", {{"project", "p1"}, {"tab", "none"}}},
      {"/projects/p2/agents", "ProjectHomePage", {{"project", "p2"}, {"tab", "agents"}}},
      {"/projects/p1/rooms/my%20room?p=docs/a.txt", "RoomPage",
       {{"project", "p1"}, {"room", "my room"}, {"p", "docs/a.txt"}, {"location", "/projects/p1/rooms/my%20room?p=docs/a.txt"}}},
      {"/projects/p1/rooms/r", "RoomPage", {{"p", "none"}}},
      {"/projects/p1/agents/bot%40x", "ProjectAgentPlaceholderPage", {{"agent", "bot@x"}}},
      {"/projects/p1/checkout/credits-success", "CheckoutSuccess",
       {{"title", "Checkout Complete"}, {"message", "Your credits will be available shortly"}}},
      {"/projects/p1/checkout/add-payment-method-success", "CheckoutSuccess",
       {{"title", "Payment Method Added"}, {"message", "You may now add an automatic recharge"}}},
      {"/oauth2/callback?code=c&state=%7B%22project_id%22%3A%22p%22%2C%22room_name%22%3A%22r%22%2C%22request_id%22%3A%22q%22%7D",
       "OAuthResponsePage", {{"project", "p"}, {"room", "r"}, {"request", "q"}, {"code", "c"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    go(c.location);
    auto* page = placeholder(c.page);
    ASSERT_NE(page, nullptr);
    for (const auto& [key, value] : c.details) EXPECT_EQ(detail(page, key).toStdString(), value) << key;
  }
  EXPECT_TRUE(broker_.calls.empty());
}

TEST_F(StudioRootTest, AProjectAndItsTabsShareOnePage) {
  signedIn();
  go("/projects/p1/agents");
  auto* page = placeholder("ProjectHomePage");
  ASSERT_NE(page, nullptr);
  auto* gate = shown<LoginScope>();
  const auto profileLoads = testing::requestsTo(server_, "/accounts/profiles/me").size();
  go("/projects/p1/rooms");
  EXPECT_EQ(placeholder("ProjectHomePage"), page);
  EXPECT_EQ(shown<LoginScope>(), gate);
  EXPECT_EQ(detail(page, "tab"), "rooms");
  EXPECT_EQ(testing::requestsTo(server_, "/accounts/profiles/me").size(), profileLoads);  // not checked again
  go("/projects/p2/rooms");
  EXPECT_NE(shown<LoginScope>(), gate);
}

TEST_F(StudioRootTest, PagesWithoutSignIn) {
  go("/counter");
  EXPECT_NE(shown<CounterPlaygroundPage>(), nullptr);
  go("/nowhere");
  ASSERT_NE(shown<CenteredText>(), nullptr);
  EXPECT_EQ(shown<CenteredText>()->text(), "Not found");
  go("/oauth2/callback?code=c&state=notjson");
  EXPECT_EQ(shown<CenteredText>()->text(), "The authorization callback is incomplete");
  go("/tauth/callback?state=x");
  EXPECT_EQ(shown<CenteredText>()->text(), "The sign-in callback has no authorization code");
  EXPECT_TRUE(broker_.calls.empty());
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_NE(StudioUpdateScope::of(shown<CenteredText>()), nullptr);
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
