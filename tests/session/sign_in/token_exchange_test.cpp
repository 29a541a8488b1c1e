/*
 * Runs the authorization code exchange against a local account server and checks what it leaves
 * behind. A case saves a PKCE verifier in the store, sets the server's answers, runs the exchange
 * and then looks at the outcome, the recorded requests and the signed-in state. The store is
 * shared by the exchange, which reads the verifier there, and by the auth object built over it.
 * Time comes from a fake clock, so expiry and the time-out can be checked exactly.
 */
#include "session/sign_in/token_exchange.h"

#include "async/clock.h"
#include "core/logging.h"
#include "session/sign_in/pkce.h"
#include "session/sign_in/sign_in_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using namespace std::chrono_literals;
using testing::HttpAnswer;
using Outcome = TokenExchangeResult::Outcome;

class TokenExchangeTest : public ::testing::Test {
protected:
  TokenExchangeResult exchange() {
    return testing::waitFor(exchangeAuthorizationCode(
        {QUrl(server_.baseUrl() + "/"), QUrl("tandrel-studio:/tauth/callback"), "studio-client", "the-code"}, auth_,
        store_));
  }

  // The clock comes first because members are built in order and destroyed in reverse, so it
  // outlives everything below it. The store likewise outlives the auth object that refers to it.
  async::FakeClock clock_;
  async::ScopedClock scopedClock_{clock_};
  testing::TestAccountServer server_;
  auth::MemoryKeyValueStore store_;
  auth::TandrelAuth auth_{store_};
};

TEST_F(TokenExchangeTest, ExchangesTheCodeWithTheSavedVerifierAndLoadsTheProfile) {
  store_.set(kPkceVerifierKey, "the-verifier");
  testing::answerSignIn(server_);
  const auto result = exchange();
  EXPECT_EQ(result.outcome, Outcome::signedIn) << result.error;
  const auto token = testing::requestsTo(server_, "/oauth/token");
  ASSERT_EQ(token.size(), 1u);
  EXPECT_EQ(token[0].method, "POST");
  EXPECT_EQ(token[0].header("content-type"), "application/json");
  // The whole body is compared as text, so the order of the fields counts as well as their values.
  EXPECT_EQ(token[0].body.toStdString(),
            R"({"client_id":"studio-client","code_verifier":"the-verifier","code":"the-code",)"
            R"("grant_type":"authorization_code","redirect_uri":"tandrel-studio:/tauth/callback"})");
  EXPECT_EQ(testing::requestsTo(server_, "/accounts/profiles/me")[0].header("Authorization"), "Bearer access-new");
  EXPECT_EQ(auth_.getAccessToken(), "access-new");
  EXPECT_EQ(auth_.getRefreshToken(), "refresh-new");
  // 36000 seconds are 36,000,000,000 microseconds. The fake clock stands still between the
  // exchange and this line, so the sum matches exactly.
  EXPECT_EQ(auth_.expiration()->micros(), async::now().micros() + 36'000'000'000);
  EXPECT_EQ(auth_.user(), testing::kTestProfile);
  EXPECT_EQ(store_.get(kPkceVerifierKey), "the-verifier");  // stays until the next sign-in
}

TEST_F(TokenExchangeTest, AnswerWithoutExpiryOrRefreshTokenLeavesThemUnset) {
  store_.set(kPkceVerifierKey, "v");
  // Old values are planted first: a token answer that lacks these fields must clear them, not keep
  // those of an earlier sign-in.
  auth_.setRefreshToken("refresh-old");
  auth_.setExpiresIn(100);
  testing::answerSignIn(server_, {{"access_token", "access-new"}});
  EXPECT_EQ(exchange().outcome, Outcome::signedIn);
  EXPECT_EQ(auth_.getRefreshToken(), std::nullopt);
  EXPECT_EQ(auth_.expiration(), std::nullopt);
}

TEST_F(TokenExchangeTest, FailuresShowTheirText) {
  struct Case {
    const char* name;
    // With no token answer the verifier isn't saved either, so the exchange ends before it has
    // anything to send.
    std::optional<HttpAnswer> token;  // none: no verifier saved
    std::optional<HttpAnswer> profile;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no verifier", std::nullopt, std::nullopt, kMissingVerifierText},
      {"status 201", HttpAnswer::json(201, {{"access_token", "a"}}), std::nullopt, kUnableToLoginText},
      {"status 400", HttpAnswer::text(400, "bad code"), std::nullopt, kUnableToLoginText},
      {"no access token", HttpAnswer::json(200, {{"refresh_token", "r"}}), std::nullopt,
       "No access token - you are not logged in"},
      {"profile fails", HttpAnswer::json(200, {{"access_token", "a"}}), HttpAnswer::text(500, "down"),
       "HttpException: Failed to get user profile. Status code: 500, body: down"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server, store and auth object serve all cases, so answers and stored values are dropped
    // before each one.
    server_.clearAnswers();
    store_.clear();
    if (c.token) {
      store_.set(kPkceVerifierKey, "v");
      server_.answer("POST", "/oauth/token", *c.token);
    }
    if (c.profile) server_.answer("GET", "/accounts/profiles/me", *c.profile);
    const auto result = exchange();
    EXPECT_EQ(result.outcome, Outcome::failed);
    EXPECT_EQ(result.error, c.error);
    EXPECT_FALSE(auth_.isLoggedIn());
  }
}

// Neither the page nor the log may quote a token answer, however broken.
TEST_F(TokenExchangeTest, ACutOffTokenAnswerIsNotQuoted) {
  store_.set(kPkceVerifierKey, "v");
  // The text breaks off inside the second token, so the first is complete in the raw body although
  // the JSON can't be parsed.
  server_.answer("POST", "/oauth/token",
                 HttpAnswer::text(200, R"({"access_token":"secret-access-Qx7","refresh_token":"secret-refr)",
                                  "application/json"));
  LogCapture logs;
  const auto result = exchange();
  EXPECT_EQ(result.outcome, Outcome::failed);
  EXPECT_TRUE(result.error.starts_with("The token answer is not valid JSON")) << result.error;
  EXPECT_EQ(result.error.find("secret-"), std::string::npos) << result.error;
  EXPECT_FALSE(logs.contains("secret-"));
  EXPECT_FALSE(auth_.isLoggedIn());
}

TEST_F(TokenExchangeTest, AnEndpointThatNeverAnswersFailsAtTheTimeOut) {
  store_.set(kPkceVerifierKey, "v");
  HttpAnswer held;
  held.noReply = true;
  server_.answer("POST", "/oauth/token", held);
  auto result = exchangeAuthorizationCode(
      {QUrl(server_.baseUrl() + "/"), QUrl("tandrel-studio:/tauth/callback"), "studio-client", "the-code"}, auth_,
      store_);
  // The request must have reached the server before the clock moves, so that the exchange is
  // already waiting when time advances.
  ASSERT_TRUE(server_.waitForRequests(1));
  // One millisecond short of 30 seconds the result is still open; the next millisecond ends it.
  clock_.advance(30s - 1ms);
  EXPECT_FALSE(result.isDone());
  clock_.advance(1ms);
  const auto ended = testing::waitFor(result);
  EXPECT_EQ(ended.outcome, Outcome::failed);
  EXPECT_EQ(ended.error, kUnableToLoginText);
}

// A 403 for the profile gives its own outcome and also drops the tokens just received, unlike the
// 500 above, which counts as a plain failure.
TEST_F(TokenExchangeTest, ARefusedProfileSignsOutAndReportsIt) {
  store_.set(kPkceVerifierKey, "v");
  server_.answer("POST", "/oauth/token", HttpAnswer::json(200, {{"access_token", "a"}, {"refresh_token", "r"}}));
  server_.answer("GET", "/accounts/profiles/me", HttpAnswer::text(403, "no"));
  EXPECT_EQ(exchange().outcome, Outcome::forbidden);
  EXPECT_FALSE(auth_.isLoggedIn());
  EXPECT_FALSE(auth_.getRefreshToken());
}

}  // namespace
}  // namespace tandrel::studio
