/*
 * Builds API clients from the process's current configuration and login, checking what is refused
 * and what is sent. The fixture starts without a configuration, so each test sets one, and a
 * token, before it expects a client. Requests go to the test account server, whose last request
 * shows the token used.
 */
#include "session/get_tandrel_client.h"

#include "auth/tandrel_auth.h"
#include "core/errors.h"
#include "session/tandrel_config.h"
#include "support/peers/test_account_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using testing::HttpAnswer;

class GetTandrelClientTest : public ::testing::Test {
protected:
  testing::TestAccountServer server_;
  auth::MemoryKeyValueStore store_;
  auth::TandrelAuth auth_{store_};
  // Members are destroyed in reverse order, so this scope ends before the auth object it refers
  // to.
  auth::ScopedTandrelAuth scopedAuth_{auth_};
  ScopedAppConfig scopedConfig_{std::nullopt};
};

TEST_F(GetTandrelClientTest, NeedsAConfigurationAndAnAccessToken) {
  auth_.setAccessToken("access-1");
  try {
    (void)getTandrelClient();
    FAIL();
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "Tandrel configuration is not initialized");
  }
  setAppConfig(TandrelConfig::fromEnvironment().withApiUrlOverride(server_.baseUrl().toStdString()));
  auth_.setAccessToken(std::nullopt);
  try {
    (void)getTandrelClient();
    FAIL();
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "No access token - you are not logged in");
  }
}

TEST_F(GetTandrelClientTest, EachClientCarriesTheTokenOfItsMoment) {
  // The added slash must be gone from the client's base URL below.
  setAppConfig(TandrelConfig::fromEnvironment().withApiUrlOverride(server_.baseUrl().toStdString() + "/"));
  server_.answer("GET", "/accounts/profiles/me", HttpAnswer::json(200, {{"id", "u1"}}));
  auth_.setAccessToken("access-1");
  auto first = getTandrelClient();
  auth_.setAccessToken("access-2");
  auto second = getTandrelClient();
  EXPECT_EQ(first.baseUrl(), server_.baseUrl().toStdString());

  // Sent after the token became access-2, so access-1 in the header shows that a client keeps the
  // token it was created with.
  testing::waitFor(first.getUserProfile("me"));
  EXPECT_EQ(server_.lastRequest().header("Authorization"), "Bearer access-1");
  testing::waitFor(second.getUserProfile("me"));
  EXPECT_EQ(server_.lastRequest().header("Authorization"), "Bearer access-2");
}

}  // namespace
}  // namespace tandrel::studio
