/*
 * Loads the signed-in user's profile from a local account server and checks what that does to the
 * stored sign-in. A success stores the profile as the user. A failure is passed on to the caller,
 * and only one that isTokenRefusal() recognises also clears the tokens, so a server fault or a
 * lost connection does not sign anyone out.
 */
#include "auth/profile_load.h"

#include "support/peers/test_account_server.h"
#include "support/test_support.h"
#include "tandrel/account/tandrel_exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace tandrel::auth {
namespace {

using testing::HttpAnswer;

class ProfileLoadTest : public ::testing::Test {
protected:
  ProfileLoadTest() {
    auth_.setAccessToken("access-1");
    auth_.setRefreshToken("refresh-1");
    auth_.setExpiresIn(3600);
  }

  testing::TestAccountServer server_;
  MemoryKeyValueStore store_;
  TandrelAuth auth_{store_};
};

TEST_F(ProfileLoadTest, StoresTheProfileAsTheUser) {
  server_.answer("GET", "/accounts/profiles/me", HttpAnswer::json(200, {{"id", "u1"}, {"email", "ann@example.test"}}));
  auto profile = testing::waitFor(loadSignedInUserProfile(Tandrel(server_.baseUrl().toStdString(), "access-1"), auth_));
  EXPECT_EQ(profile["id"], "u1");
  EXPECT_EQ(auth_.userId(), "u1");
  EXPECT_EQ(server_.lastRequest().header("Authorization"), "Bearer access-1");
}

TEST_F(ProfileLoadTest, OnlyARefusalOfTheTokensSignsOut) {
  struct Case {
    const char* name;
    std::optional<HttpAnswer> answer;  // none: no server at all
    bool signsOut;
    std::function<bool(const std::exception_ptr&)> isExpected;
  };
  auto tandrelFailure = [](const std::exception_ptr& e) { return errorAs<TandrelException>(e) != nullptr; };
  // Only 401 and 403 speak about the tokens. The other statuses and the missing connection say
  // nothing about whether the tokens still work, so the sign-in has to survive them.
  const std::vector<Case> cases = {
      {"401", HttpAnswer::text(401, "expired"), true, tandrelFailure},
      {"403", HttpAnswer::text(403, "forbidden"), true,
       [](const std::exception_ptr& e) { return errorAs<ForbiddenException>(e) != nullptr; }},
      {"500", HttpAnswer::text(500, "oops"), false, tandrelFailure},
      {"503", HttpAnswer::text(503, "later"), false, tandrelFailure},
      {"404", HttpAnswer::text(404, "none"), false, tandrelFailure},
      {"no connection", std::nullopt, false,
       [](const std::exception_ptr& e) { return errorAs<TransportException>(e) != nullptr; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 401 and 403 cases clear the sign-in, so it is put back before each case; otherwise the
    // later ones would start signed out.
    auth_.setAccessToken("access-1");
    auth_.setRefreshToken("refresh-1");
    auth_.setUser(Json{{"id", "before"}});
    QString address = server_.baseUrl();
    std::optional<testing::TestAccountServer> gone;
    if (c.answer) {
      server_.answer("GET", "/accounts/profiles/me", *c.answer);
    } else {
      gone.emplace();
      address = gone->baseUrl();
      // The server must be gone before the load starts; its address is kept, and connecting to it
      // then fails.
      gone.reset();
    }
    auto load = loadSignedInUserProfile(Tandrel(address.toStdString(), "access-1"), auth_);
    (void)testing::errorOf(load);
    ASSERT_TRUE(load.hasError());
    EXPECT_TRUE(c.isExpected(load.error())) << describeError(load.error());
    // The judgement on the error and the effect on the store are checked against the same flag, so
    // the two cannot drift apart.
    EXPECT_EQ(isTokenRefusal(load.error()), c.signsOut);
    EXPECT_EQ(auth_.isLoggedIn(), !c.signsOut);
    EXPECT_EQ(auth_.getRefreshToken().has_value(), !c.signsOut);
  }
}

TEST(AccountFailureStatus, IsReadFromTheFailureText) {
  auto status = [](const std::exception_ptr& e) { return accountFailureStatus(e); };
  // The status is taken from the message, here the 401 after "Status code:". A message without a
  // status gives none, and neither does another error type whose text happens to look the same.
  EXPECT_EQ(status(std::make_exception_ptr(TandrelException("Failed to x. Status code: 401, body: no"))), 401);
  EXPECT_EQ(status(std::make_exception_ptr(TandrelException("room not found"))), std::nullopt);
  EXPECT_EQ(status(std::make_exception_ptr(StateError("Status code: 401"))), std::nullopt);
}

}  // namespace
}  // namespace tandrel::auth
