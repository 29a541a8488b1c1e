/*
 * Runs the token refresh against a local account server, with a fake clock for expiry and timeouts
 * and a memory store for the tokens. A manager decides from the stored expiry whether to refresh,
 * posts the refresh token, stores the answer in TandrelAuth and then copies it into the shared
 * profiles file. The tests follow that path and stop it at different points to see what has been
 * stored by then. A future's error is read only after errorOf() or waitFor() has let the request
 * finish.
 */
#include "auth/oauth_session_manager.h"

#include "async/clock.h"
#include "core/errors.h"
#include "tandrel/common/http_exchange.h"
#include "auth/shared_profiles_file.h"
#include "auth_test_support.h"
#include "core/errors.h"
#include "core/logging.h"
#include "support/peers/test_account_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace tandrel::auth {
namespace {

using namespace std::chrono_literals;
using testing::HttpAnswer;
using testing::waitFor;

// Gives the tests a signed-in user without a stored expiry, which counts as needing a refresh.
// Members are built in the order they are declared, so clock_ must stay before scopedClock_ and
// store_ before auth_, which refer to them. Destruction runs the other way round and ends the
// clock's scope before the clock itself.
class OAuthSessionManagerTest : public ::testing::Test {
protected:
  OAuthSessionManagerTest() {
    auth_.setAccessToken("access-old");
    auth_.setRefreshToken("refresh-old");
  }

  // Managers made here are separate objects that share auth_ through its address, so what one of
  // them refreshes the others see. The address carries a path, "/api/", to show that the token
  // request does not keep it.
  [[nodiscard]] OAuthSessionManager manager() {
    OAuthSessionManager::Settings settings;
    settings.apiUri = QUrl(server_.baseUrl() + "/api/");
    settings.clientId = "studio-client";
    settings.sharedProfilesFile = profilesFile_;
    return OAuthSessionManager(settings, &auth_);
  }

  void answerRefresh(HttpAnswer answer) { server_.answer("POST", "/oauth/token", std::move(answer)); }

  async::FakeClock clock_;
  async::ScopedClock scopedClock_{clock_};
  testing::TestAccountServer server_;
  MemoryKeyValueStore store_;
  TandrelAuth auth_{store_};
  testing::TempDir home_;
  // This is only a path; tests that need the file create its folder and write it themselves.
  std::string profilesFile_ = home_.file(".tandrel/settings.json");
};

TEST_F(OAuthSessionManagerTest, ATokenMustStayValidForEightHoursAndTwoMinutes) {
  struct Case {
    const char* name;
    std::optional<async::Duration> expiresIn;  // none: no stored expiry
    bool refreshes;
  };
  // The threshold is 28,800 + 120 = 28,920 seconds, and a token has to outlast it: with 28,921
  // seconds left it is kept, with exactly 28,920 it is refreshed.
  const std::vector<Case> cases = {
      {"a second past the threshold", 8h + 2min + 1s, false},
      {"exactly at the threshold", 8h + 2min, true},
      {"within the allowance", 8h + 1min, true},
      {"already expired", -1s, true},
      {"no expiry", std::nullopt, true},
  };
  answerRefresh(HttpAnswer::json(200, {{"access_token", "access-new"}, {"expires_in", 36000}}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A case that refreshes leaves "access-new" and a new expiry behind, so the tokens and the
    // expiry are set again for each case.
    auth_.setAccessToken("access-old");
    auth_.setRefreshToken("refresh-old");
    // The count is added to microseconds as it stands, which is right only while async::Duration
    // counts in microseconds.
    auth_.setExpiration(c.expiresIn ? std::optional(Timestamp::fromMicros(async::now().micros() + c.expiresIn->count()))
                                    : std::nullopt);
    // The server keeps its requests across the cases, so only the difference tells what this case
    // sent.
    auto requestsBefore = server_.requests().size();
    EXPECT_EQ(manager().isAccessTokenValidEnough(), !c.refreshes);
    EXPECT_EQ(waitFor(manager().getValidAccessTokenOrThrow()), c.refreshes ? "access-new" : "access-old");
    EXPECT_EQ(server_.requests().size() - requestsBefore, c.refreshes ? 1u : 0u);
  }
}

TEST_F(OAuthSessionManagerTest, TheRefreshRequestNamesGrantTokenAndClientInOrder) {
  answerRefresh(HttpAnswer::json(200, {{"access_token", "access-new"}}));
  waitFor(manager().refreshOrThrow());
  const auto& request = server_.lastRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/oauth/token") << "the API address's path is replaced";
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("Accept"), "application/json");
  // The body is compared as text, so the order of the keys and the lack of spaces count too.
  EXPECT_EQ(request.body, R"({"grant_type":"refresh_token","refresh_token":"refresh-old","client_id":"studio-client"})");
}

TEST_F(OAuthSessionManagerTest, TheAnswerReplacesWhatItCarries) {
  struct Case {
    const char* name;
    HttpAnswer answer;
    std::optional<std::string> refreshToken;
    std::optional<Timestamp> expiry;
  };
  // The fake clock stands still during the test, so an expiry worked out here equals the one the
  // manager works out later: in(60) is now plus 60,000,000 microseconds.
  auto in = [](std::int64_t seconds) { return Timestamp::fromMicros(async::now().micros() + seconds * 1'000'000); };
  const std::vector<Case> cases = {
      {"all three",
       HttpAnswer::json(200, {{"access_token", "access-new"}, {"refresh_token", "refresh-new"}, {"expires_in", 3600}}),
       "refresh-new", in(3600)},
      {"no refresh token keeps the old one", HttpAnswer::json(200, {{"access_token", "access-new"}, {"expires_in", 60}}),
       "refresh-old", in(60)},
      {"an empty refresh token keeps the old one",
       HttpAnswer::json(200, {{"access_token", "access-new"}, {"refresh_token", ""}, {"expires_in", 60}}),
       "refresh-old", in(60)},
      {"no expiry removes the stored one", HttpAnswer::json(201, {{"access_token", "access-new"}}), "refresh-old",
       std::nullopt},
      {"a whole number written with a fraction", HttpAnswer::json(200, {{"access_token", "access-new"}, {"expires_in", 60.0}}),
       "refresh-old", in(60)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auth_.setAccessToken("access-old");
    auth_.setRefreshToken("refresh-old");
    // Five seconds differs from what the cases expect, so an expiry that was left untouched would
    // be noticed, also where the answer should remove it.
    auth_.setExpiresIn(5);
    answerRefresh(c.answer);
    waitFor(manager().refreshOrThrow());
    EXPECT_EQ(auth_.getAccessToken(), "access-new");
    EXPECT_EQ(auth_.getRefreshToken(), c.refreshToken);
    EXPECT_EQ(auth_.expiration(), c.expiry);
  }
}

TEST_F(OAuthSessionManagerTest, FailuresLeaveTheStoredTokensAsTheyWere) {
  struct Case {
    const char* name;
    HttpAnswer answer;
    std::function<bool(const std::exception_ptr&)> isExpected;
    std::string message;
  };
  // The cases cover a status that is not a success, a success without a usable access token, and a
  // body that cannot be parsed. The parse errors name a position or the depth limit but not the
  // body, which may hold a token. The 100,000 nested brackets stand far above the limit of 512 and
  // would exhaust the stack of a parser that recursed without one.
  const std::vector<Case> cases = {
      {"refused", HttpAnswer::text(401, R"({"error":"invalid_grant"})"),
       [](auto& e) { return errorAs<PlainException>(e) != nullptr; },
       R"(Failed to refresh token: 401 {"error":"invalid_grant"})"},
      {"a redirect is not followed", HttpAnswer::text(302, "moved"),
       [](auto& e) { return errorAs<PlainException>(e) != nullptr; }, "Failed to refresh token: 302 moved"},
      {"no access token", HttpAnswer::json(200, {{"token", "x"}}),
       [](auto& e) { return errorAs<PlainException>(e) != nullptr; }, "Refresh response missing access_token"},
      {"an empty access token", HttpAnswer::json(200, {{"access_token", ""}}),
       [](auto& e) { return errorAs<PlainException>(e) != nullptr; }, "Refresh response missing access_token"},
      {"not JSON", HttpAnswer::text(200, "access_token=secret-in-body"),
       [](auto& e) { return errorAs<FormatError>(e) != nullptr; }, "The token response is not valid JSON (at byte 1)"},
      {"nested too deep", HttpAnswer::text(200, QByteArray(100'000, '[') + QByteArray(100'000, ']')),
       [](auto& e) { return errorAs<FormatError>(e) != nullptr; },
       "The token response is not valid JSON (nesting deeper than 512)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auth_.setExpiresIn(5);
    auto expiry = auth_.expiration();
    answerRefresh(c.answer);
    // The manager is a temporary that is gone at the end of this statement, so the refresh has to
    // finish without it; only auth_ must live on.
    auto future = manager().refreshOrThrow();
    EXPECT_EQ(testing::errorOf(future), c.message);
    EXPECT_TRUE(c.isExpected(future.error()));
    EXPECT_EQ(auth_.getAccessToken(), "access-old");
    EXPECT_EQ(auth_.getRefreshToken(), "refresh-old");
    // The expiry set before the attempt must still be there, which shows that a failed answer is
    // rejected before anything of it is stored.
    EXPECT_EQ(auth_.expiration(), expiry);
  }
}

TEST_F(OAuthSessionManagerTest, AnExpiryThatIsNotAWholeNumberFailsAfterTheTokensAreStored) {
  // Here "3600" is text, not a number. The tokens are stored before the expiry is read, so a new
  // refresh token is kept even though the call as a whole fails.
  answerRefresh(HttpAnswer::json(200, {{"access_token", "access-new"}, {"refresh_token", "refresh-new"},
                                       {"expires_in", "3600"}}));
  auto future = manager().refreshOrThrow();
  EXPECT_EQ(testing::errorOf(future), "type 'String' is not a subtype of type 'int' for key 'expires_in'");
  EXPECT_NE(errorAs<TypeError>(future.error()), nullptr);
  EXPECT_EQ(auth_.getAccessToken(), "access-new");
  EXPECT_EQ(auth_.getRefreshToken(), "refresh-new");
}

TEST_F(OAuthSessionManagerTest, NothingIsSentWithoutTheTokensItNeeds) {
  // An empty access token counts as not being signed in, and this is checked before the refresh
  // token is looked at.
  auth_.setAccessToken("");
  auto noAccess = manager().getValidAccessTokenOrThrow();
  EXPECT_EQ(testing::errorOf(noAccess), "Not logged in");
  EXPECT_NE(errorAs<StateError>(noAccess.error()), nullptr);

  auth_.setAccessToken("access-old");
  // With no expiry stored the access token alone is not enough, so the call turns to a refresh and
  // fails there for want of a token.
  auth_.setRefreshToken(std::nullopt);
  auto noRefresh = manager().getValidAccessTokenOrThrow();
  EXPECT_EQ(testing::errorOf(noRefresh), "No refresh token available");
  EXPECT_NE(errorAs<StateError>(noRefresh.error()), nullptr);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(OAuthSessionManagerTest, TheRefreshTokenNeverTravelsInTheClearBeyondLoopback) {
  OAuthSessionManager::Settings settings;
  settings.apiUri = QUrl("http://api.example.test");
  settings.clientId = "studio-client";
  settings.sharedProfilesFile = profilesFile_;
  auto refresh = OAuthSessionManager(settings, &auth_).refreshOrThrow();
  (void)testing::errorOf(refresh);
  EXPECT_NE(errorAs<ArgumentError>(refresh.error()), nullptr);
  EXPECT_EQ(auth_.getRefreshToken(), "refresh-old");
}

TEST_F(OAuthSessionManagerTest, ConcurrentRefreshesShareOneRequest) {
  answerRefresh(HttpAnswer::json(200, {{"access_token", "access-new"}, {"refresh_token", "refresh-new"}}));
  auto first = manager();
  auto second = manager();
  // No expiry is stored, so both calls need a refresh. They come from two managers, so the refresh
  // under way cannot be kept in just one of them, and a direct refreshOrThrow() joins it too.
  auto a = first.getValidAccessTokenOrThrow();
  auto b = second.getValidAccessTokenOrThrow();
  auto c = first.refreshOrThrow();
  EXPECT_EQ(waitFor(a), "access-new");
  EXPECT_EQ(waitFor(b), "access-new");
  waitFor(c);
  EXPECT_EQ(server_.requests().size(), 1u);

  // Once it has completed, the next refresh sends a new request with the new token.
  waitFor(first.refreshOrThrow());
  EXPECT_EQ(server_.requests().size(), 2u);
  // The second request carries the token from the first answer, so the refresh token is read from
  // the store when a refresh starts.
  EXPECT_EQ(server_.lastRequest().jsonBody()["refresh_token"], "refresh-new");
}

TEST_F(OAuthSessionManagerTest, ConcurrentCallersShareAFailureToo) {
  answerRefresh(HttpAnswer::text(400, "invalid_grant"));
  // Both calls start before either is waited for; otherwise the second would send a request of its
  // own.
  auto a = manager().getValidAccessTokenOrThrow();
  auto b = manager().getValidAccessTokenOrThrow();
  EXPECT_EQ(testing::errorOf(a), "Failed to refresh token: 400 invalid_grant");
  EXPECT_EQ(testing::errorOf(b), "Failed to refresh token: 400 invalid_grant");
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(OAuthSessionManagerTest, RefreshedTokensAreWrittenIntoTheSameUsersEntry) {
  std::filesystem::create_directories(home_.file(".tandrel"));
  // The signed-in user "me" is deliberately not the active one, so the entry must be found by user
  // and not through active_user_id. Its address also lacks the final slash that the manager's has,
  // and the two must still count as the same server.
  Json settings = {
      {"active_user_id", "other"},
      {"users",
       {{"me", {{"api_url", server_.baseUrl().toStdString() + "/api"}, {"profile", {{"id", "me"}}},
                {"session", {{"access_token", "access-old"}, {"refresh_token", "refresh-old"}, {"scope", "all"}}}}},
        {"other", {{"profile", {{"id", "other"}}}, {"session", {{"access_token", "o"}}}}}}}};
  testing::writeText(profilesFile_, settings.dump(2));
  auth_.setUser(Json{{"id", "me"}});
  answerRefresh(HttpAnswer::json(200, {{"access_token", "access-new"}, {"refresh_token", "refresh-new"},
                                       {"expires_in", 100}}));
  LogCapture logs;
  waitFor(manager().refreshOrThrow());

  Json expected = settings;
  expected["users"]["me"]["session"]["access_token"] = "access-new";
  expected["users"]["me"]["session"]["refresh_token"] = "refresh-new";
  // The file keeps the expiry in whole seconds, so the clock's microseconds are divided by
  // 1,000,000 before the 100 seconds are added.
  expected["users"]["me"]["session"]["expires_at"] = async::now().micros() / 1'000'000 + 100;
  EXPECT_EQ(testing::readJsonFile(profilesFile_), expected);
  // Old and new tokens alike begin with "access-" or "refresh-", so a search for these two
  // beginnings finds any of them in the log.
  for (const auto& record : logs.records()) {
    EXPECT_EQ(record.message.find("access-"), std::string::npos) << record.message;
    EXPECT_EQ(record.message.find("refresh-"), std::string::npos) << record.message;
  }
}

TEST_F(OAuthSessionManagerTest, AFileThatCannotBeUpdatedDoesNotFailTheRefresh) {
  std::filesystem::create_directories(home_.file(".tandrel"));
  testing::writeText(profilesFile_, "{ not json");
  auth_.setUser(Json{{"id", "me"}});
  answerRefresh(HttpAnswer::json(200, {{"access_token", "access-new"}}));
  LogCapture logs;
  waitFor(manager().refreshOrThrow());
  EXPECT_EQ(auth_.getAccessToken(), "access-new");
  EXPECT_TRUE(logs.contains("Unable to write the refreshed tokens"));
  // A file that cannot be parsed is left as it is, so whatever can still be rescued from it by
  // hand is not overwritten.
  EXPECT_EQ(testing::readText(profilesFile_), "{ not json");
}

TEST_F(OAuthSessionManagerTest, AnEndpointThatNeverAnswersFailsAtTheTimeOut) {
  HttpAnswer held;
  held.noReply = true;
  answerRefresh(held);
  auto future = manager().refreshOrThrow();
  // The clock may move only once the request has reached the server; this way the time that runs
  // out is the wait for an answer. At 29,999 ms the call is still open, and one more millisecond
  // ends it.
  ASSERT_TRUE(server_.waitForRequests(1));
  clock_.advance(30s - 1ms);
  EXPECT_FALSE(future.isDone());
  clock_.advance(1ms);
  const auto error = testing::errorOf(future);
  ASSERT_NE(errorAs<TransportException>(future.error()), nullptr);
  EXPECT_TRUE(error.starts_with("no answer within 30000 ms, uri=http://127.0.0.1:")) << error;
  EXPECT_EQ(auth_.getAccessToken(), "access-old");
}

TEST_F(OAuthSessionManagerTest, NoAnswerIsATransportFailure) {
  QString deadAddress;
  {
    // Starting a server and destroying it gives a loopback address with a port where nothing
    // listens any more, so the connection fails without the need for a timeout.
    testing::TestAccountServer gone;
    deadAddress = gone.baseUrl();
  }
  OAuthSessionManager::Settings settings;
  settings.apiUri = QUrl(deadAddress);
  settings.clientId = "c";
  settings.sharedProfilesFile = profilesFile_;
  auto future = OAuthSessionManager(settings, &auth_).refreshOrThrow();
  (void)testing::errorOf(future);
  EXPECT_NE(errorAs<TransportException>(future.error()), nullptr);
  EXPECT_EQ(auth_.getAccessToken(), "access-old");
}

}  // namespace
}  // namespace tandrel::auth
