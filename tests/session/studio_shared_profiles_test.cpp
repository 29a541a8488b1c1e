/*
 * Covers the shared profiles file as the studio uses it: switching to another profile, writing the
 * current sign-in back, and signing out. Each test prepares the file or the auth state, calls one
 * operation and then compares the file, the configuration and the tokens. The operations find the
 * auth object and the configuration through process-wide state, which the fixture replaces for the
 * length of a test.
 */
#include "session/studio_shared_profiles.h"

#include "async/clock.h"
#include "auth/key_value_store.h"
#include "auth/tandrel_auth.h"
#include "support/peers/test_account_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tandrel::studio {
namespace {

using testing::HttpAnswer;

Json readJson(const std::string& path) {
  std::ifstream in(path);
  return Json::parse(in);
}

class StudioSharedProfilesTest : public ::testing::Test {
protected:
  StudioSharedProfilesTest() { std::filesystem::create_directories(home_.file(".tandrel")); }

  void write(const Json& settings) { std::ofstream(file_) << settings.dump(2); }

  // The tokens are built from the id, so an assertion on access-b proves which profile was used.
  static Json entry(const std::string& id, const std::string& apiUrl) {
    return Json{{"api_url", apiUrl},
                {"profile", {{"id", id}, {"first_name", id}}},
                {"session", {{"access_token", "access-" + id}, {"refresh_token", "refresh-" + id}}},
                {"project", {{"active_project", "p"}}}};
  }

  TandrelConfig config(const std::string& apiUrl) {
    auto c = TandrelConfig::fromEnvironment();
    return c.copyWith(apiUrl, "wss://unused.test");
  }

  async::FakeClock clock_;
  async::ScopedClock scopedClock_{clock_};
  auth::MemoryKeyValueStore store_;
  auth::TandrelAuth auth_{store_};
  // The calls under test are given only the file path; this makes auth_ the object they work on.
  auth::ScopedTandrelAuth scopedAuth_{auth_};
  ScopedAppConfig scopedConfig_{std::nullopt};
  testing::TestAccountServer server_;
  testing::TempDir home_;
  std::string file_ = home_.file(".tandrel/settings.json");
};

TEST_F(StudioSharedProfilesTest, ActivationSwitchesServerAndSignIn) {
  // Profile a is active at first and b alone points at the running server, so the answers below
  // can only come from a real switch.
  write(Json{{"active_user_id", "a"},
             {"users", {{"a", entry("a", "https://a.example.test")}, {"b", entry("b", server_.baseUrl().toStdString())}}}});
  server_.answer("GET", "/config", HttpAnswer::json(200, {{"domains", {{"pages", "pages.b.test"}}}}));
  auto profile = testing::waitFor(activateSharedProfileForStudio("b", config("https://a.example.test"), file_));
  EXPECT_EQ(profile.key, "b");
  ASSERT_TRUE(appConfig());
  EXPECT_EQ(appConfig()->apiUrl(), server_.baseUrl().toStdString());
  EXPECT_EQ(appConfig()->domains(), std::vector<std::string>{"pages.b.test"});
  EXPECT_EQ(auth_.getAccessToken(), "access-b");
  EXPECT_EQ(auth_.userId(), "b");
}

TEST_F(StudioSharedProfilesTest, SyncWritesTheSignInWithTheConfiguredAddress) {
  // The trailing slash must not reach the file.
  setAppConfig(config("https://api.example.test/"));
  auth_.setAccessToken("access-new");
  auth_.setUser(Json{{"id", "n"}, {"email", "n@example.test"}});
  testing::waitFor(syncStudioAuthToSharedProfile(file_));
  auto json = readJson(file_);
  EXPECT_EQ(json["active_user_id"], "n");
  EXPECT_EQ(json["users"]["n"]["api_url"], "https://api.example.test");
  EXPECT_EQ(json["users"]["n"]["session"]["access_token"], "access-new");
}

TEST_F(StudioSharedProfilesTest, SignOutForgetsTheTokensInBothPlaces) {
  write(Json{{"active_user_id", "a"}, {"users", {{"a", entry("a", "https://a.example.test")}}}});
  ASSERT_TRUE(hydrateStudioAuthFromSharedProfile(file_));
  // A PKCE verifier lives in the same store as the tokens, and signing out must leave it there.
  store_.set("cv", "verifier");
  testing::waitFor(signOutStudio(file_));
  EXPECT_FALSE(auth_.isLoggedIn());
  EXPECT_EQ(auth_.getRefreshToken(), std::nullopt);
  EXPECT_EQ(store_.get("cv"), "verifier");
  auto json = readJson(file_);
  // Only the session is emptied. The project and the address stay, so the profile remains in the
  // file, but without tokens it no longer signs anyone in.
  EXPECT_EQ(json["users"]["a"]["session"], Json::object());
  EXPECT_EQ(json["users"]["a"]["project"], entry("a", "")["project"]);
  EXPECT_EQ(json["users"]["a"]["api_url"], "https://a.example.test");
  EXPECT_EQ(hydrateStudioAuthFromSharedProfile(file_), std::nullopt) << "the next start is signed out";
}

}  // namespace
}  // namespace tandrel::studio
