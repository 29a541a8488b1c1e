/*
 * Runs the sign-in gate against a local HTTP server and a fake browser broker. On load() the gate
 * looks at the stored token, then goes on to a refresh, a profile request or a browser sign-in,
 * and its view tells how that ended. Tests prepare the stored token and the peers' answers first,
 * load the gate, wait until it is idle, and then compare the view, the requests made and what is
 * left in the store. A redirect is only handed on through a callback; the gate under test does not
 * redeem the code itself.
 */
#include "session/sign_in/login_gate.h"

#include "async/clock.h"
#include "core/timestamp.h"
#include "session/sign_in/oauth_payload_state.h"
#include "session/sign_in/pkce.h"
#include "session/sign_in/sign_in_test_support.h"
#include "support/test_support.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using namespace std::chrono_literals;
using testing::HttpAnswer;
using View = LoginGate::View;

// Holds what outlives a single gate: the state value sent to the browser, the redirects handed on
// and the views seen. The token store comes from the environment and is shared too, so tests that
// loop over several gates build on what earlier rounds left there.
class LoginGateTest : public ::testing::Test, protected testing::SignInEnvironment {
protected:
  std::unique_ptr<LoginGate> makeGate() {
    LoginGateSettings settings;
    settings.apiUri = QUrl(server_.baseUrl());
    settings.redirectUri = QUrl("tandrel-studio:/tauth/callback");
    settings.clientId = "studio-client";
    settings.scope = kStudioSignInScope;
    settings.queryParameters = {{"state", state_}};
    settings.onAuthorizationResult = [this](const std::string& redirect) { redirects_.push_back(redirect); };
    auto gate = std::make_unique<LoginGate>(settings, &auth_, &store_);
    // Views start afresh with each gate, while redirects_ keeps adding up over all gates of a
    // test.
    views_ = {};
    subscription_ = gate->addListener([this, g = gate.get()] { views_.push_back(g->view()); });
    return gate;
  }

  // Stores a complete sign-in whose access token expires validFor from now. The "-old" names let a
  // test tell these tokens from refreshed ones. Cases that need a damaged sign-in call this first
  // and then overwrite one part.
  void storeToken(async::Duration validFor) {
    auth_.setAccessToken("access-old");
    auth_.setRefreshToken("refresh-old");
    auth_.setExpiration(Timestamp::fromMicros(async::now().micros() + validFor.count()));
  }

  // Waits until the gate has no work in progress, so the checks that follow see a final state.
  static void settle(LoginGate& gate) { testing::waitFor(gate.idle()); }

  // A real encoded payload, which the gate has to find unchanged in the redirect before it accepts
  // it.
  std::string state_ = OAuthPayloadState::forLocation(QUrl("/projects/p1")).encode();
  std::vector<std::string> redirects_;
  std::vector<View> views_;
  Subscription subscription_;
};

TEST_F(LoginGateTest, WithoutATokenTheBrowserOpensAtOnceAndTheRedirectIsHandedOn) {
  auto gate = makeGate();
  // The broker keeps its call open until release(), which lets the test look at the gate while the
  // browser is showing.
  broker_.behaviour = broker_.holding();
  EXPECT_EQ(gate->view(), View::progress);
  gate->load();
  ASSERT_TRUE(testing::pumpUntil([&] { return broker_.calls.size() == 1; }));
  EXPECT_EQ(gate->view(), View::progress);
  EXPECT_TRUE(gate->state().signingIn);

  const Json& call = broker_.calls[0];
  // The callback scheme is taken from the redirect address in the settings.
  EXPECT_EQ(call.at("callbackUrlScheme"), "tandrel-studio");
  EXPECT_EQ(call.at("timeoutSeconds"), 300);
  const QUrlQuery query(broker_.lastUrl());
  // The verifier must already be stored while the browser is open, since only its challenge goes
  // into the address. Computing the challenge again from the stored value proves that the two
  // belong together.
  const auto verifier = store_.get(kPkceVerifierKey);
  ASSERT_TRUE(verifier);
  EXPECT_EQ(query.queryItemValue("code_challenge").toStdString(), PkceGenerator().createCodeChallenge(*verifier));
  EXPECT_EQ(query.queryItemValue("state", QUrl::FullyDecoded).toStdString(), state_);

  broker_.release();
  settle(*gate);
  ASSERT_EQ(redirects_.size(), 1u);
  const QUrl redirect(QString::fromStdString(redirects_[0]));
  EXPECT_EQ(redirect.path(), "/tauth/callback");
  EXPECT_EQ(QUrlQuery(redirect).queryItemValue("code").toStdString(), "the-code");
  EXPECT_FALSE(gate->state().signingIn);
  // Neither a profile nor a token request was made: without a token there is nothing to ask the
  // server about.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(LoginGateTest, ATokenValidForLongEnoughShowsThePageAfterOneProfileRequest) {
  testing::answerSignIn(server_);
  // One second more than the remaining lifetime that triggers a refresh in the next test. Together
  // the two tests pin the limit at eight hours and two minutes.
  storeToken(8h + 2min + 1s);
  auto gate = makeGate();
  gate->load();
  settle(*gate);
  EXPECT_EQ(gate->view(), View::page);
  // Exactly one request means that no refresh was sent before the profile was read.
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.lastRequest().path(), "/accounts/profiles/me");
  EXPECT_EQ(server_.lastRequest().header("Authorization"), "Bearer access-old");
  EXPECT_EQ(auth_.user(), testing::kTestProfile);
  EXPECT_TRUE(broker_.calls.empty());
  EXPECT_EQ(views_.back(), View::page);
}

TEST_F(LoginGateTest, ATokenAboutToExpireIsRefreshedFirst) {
  testing::answerSignIn(server_);
  // Still valid for hours, yet already treated as about to expire.
  storeToken(8h + 2min);
  auto gate = makeGate();
  gate->load();
  settle(*gate);
  EXPECT_EQ(gate->view(), View::page);
  ASSERT_EQ(testing::requestsTo(server_, "/oauth/token").size(), 1u);
  // The profile request carries the new token, so the refresh had finished and been stored before
  // the profile was asked for.
  EXPECT_EQ(testing::requestsTo(server_, "/accounts/profiles/me")[0].header("Authorization"), "Bearer access-new");
  EXPECT_TRUE(broker_.calls.empty());
}

TEST_F(LoginGateTest, NoWayToAValidTokenSignsOutAndOpensTheBrowser) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
  };
  // Four ways to end up without a usable token, all with the same outcome. The expiry in the third
  // case would be far enough away if it could be read, so the unreadable text alone causes the
  // sign-out.
  const std::vector<Case> cases = {
      {"a refused refresh",
       [&] {
         storeToken(1h);
         server_.answer("POST", "/oauth/token", HttpAnswer::text(401, "expired"));
       }},
      {"no refresh token",
       [&] {
         storeToken(1h);
         auth_.setRefreshToken(std::nullopt);
       }},
      {"an unreadable expiry",
       [&] {
         storeToken(10h);
         store_.set(auth::kExpirationKey, "someday");
       }},
      {"an empty access token", [&] { auth_.setAccessToken(""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared in each round, so that the count of one below means this gate's own browser call.
    broker_.calls.clear();
    // A cancelled browser ends the round without a new sign-in, which leaves the signed-out store
    // visible to the checks.
    broker_.behaviour = testing::FakeWebAuthBroker::failing("CANCELED");
    c.setUp();
    auto gate = makeGate();
    gate->load();
    settle(*gate);
    EXPECT_EQ(broker_.calls.size(), 1u);
    EXPECT_FALSE(auth_.isLoggedIn());
    EXPECT_FALSE(auth_.getRefreshToken());
  }
}

TEST_F(LoginGateTest, BrokerFailuresShowTheCancelCardOrTheAlert) {
  struct Case {
    const char* code;
    View view;
  };
  // Three spellings of a cancel lead to the cancel card; other codes, a timeout among them, count
  // as errors.
  for (const auto& c : std::vector<Case>{{"CANCELED", View::cancelled},
                                         {"UserCancelled", View::cancelled},
                                         {"canceled", View::cancelled},
                                         {"failed", View::error},
                                         {"timeout", View::error}}) {
    SCOPED_TRACE(c.code);
    broker_.behaviour = testing::FakeWebAuthBroker::failing(c.code);
    auto gate = makeGate();
    gate->load();
    settle(*gate);
    EXPECT_EQ(gate->view(), c.view);
    // The text keeps the broker's code as it was given, even for a cancel.
    EXPECT_EQ(gate->state().error,
              "PlatformException(" + std::string(c.code) + ", The sign-in did not finish, null)");
    EXPECT_TRUE(redirects_.empty());
  }
}

TEST_F(LoginGateTest, LoginAfterACancelStartsANewSignInWithANewVerifier) {
  broker_.behaviour = testing::FakeWebAuthBroker::failing("CANCELED");
  auto gate = makeGate();
  gate->load();
  settle(*gate);
  ASSERT_EQ(gate->view(), View::cancelled);
  const auto firstVerifier = store_.get(kPkceVerifierKey);
  // Without a special behaviour the broker answers with a successful redirect, so the second
  // attempt can complete.
  broker_.behaviour = nullptr;
  gate->signIn();
  settle(*gate);
  EXPECT_EQ(broker_.calls.size(), 2u);
  // Each attempt draws its own verifier. Keeping the first one would tie the new challenge to an
  // abandoned sign-in.
  EXPECT_NE(store_.get(kPkceVerifierKey), firstVerifier);
  EXPECT_EQ(redirects_.size(), 1u);
  EXPECT_FALSE(gate->state().cancelled);
}

TEST_F(LoginGateTest, ARedirectWithAnotherStateIsNotTaken) {
  // Covers a wrong state and a missing one: the empty entry leaves the parameter out of the
  // redirect altogether.
  for (const char* returned : {"other", ""}) {
    SCOPED_TRACE(returned);
    broker_.behaviour = [returned](const QUrl&) {
      return async::Future<Json>::value(std::string("tandrel-studio:/tauth/callback?code=stolen") +
                                        (*returned ? std::string("&state=") + returned : std::string()));
    };
    auto gate = makeGate();
    gate->load();
    settle(*gate);
    EXPECT_EQ(gate->view(), View::stateMismatch);
    // The code in such a redirect must not reach the callback, even though the address is
    // otherwise well formed.
    EXPECT_TRUE(redirects_.empty());
  }
}

TEST_F(LoginGateTest, ARefusedProfileStopsWithoutOpeningTheBrowser) {
  // Ten hours is above the refresh limit, so the profile request is the first thing that can fail.
  storeToken(10h);
  server_.answer("GET", "/accounts/profiles/me", HttpAnswer::text(403, "no access"));
  auto gate = makeGate();
  gate->load();
  settle(*gate);
  EXPECT_EQ(gate->view(), View::accessDenied);
  EXPECT_TRUE(broker_.calls.empty());
  // The refused account is signed out, but the browser stays closed until the user asks. Opening
  // it at once could bring the same account straight back to the same refusal.
  EXPECT_FALSE(auth_.isLoggedIn());

  gate->signIn();  // the "Login" button
  settle(*gate);
  EXPECT_EQ(broker_.calls.size(), 1u);
  EXPECT_EQ(gate->view(), View::progress);  // signed out until the callback completes
}

TEST_F(LoginGateTest, OtherProfileFailuresShowTheAlertAndKeepTheSignIn) {
  storeToken(10h);
  // A server error says nothing about the token. The gate therefore reports it and keeps the
  // sign-in, unlike the 401 and 403 cases, which both sign out.
  server_.answer("GET", "/accounts/profiles/me", HttpAnswer::text(500, "down"));
  auto gate = makeGate();
  gate->load();
  settle(*gate);
  EXPECT_EQ(gate->view(), View::error);
  EXPECT_EQ(gate->state().error, "HttpException: Failed to get user profile. Status code: 500, body: down");
  EXPECT_TRUE(broker_.calls.empty());
  EXPECT_EQ(auth_.getAccessToken(), "access-old");
}

TEST_F(LoginGateTest, ARevokedTokenSignsOutAndOpensTheBrowser) {
  storeToken(10h);
  // 401 rejects the token itself, so the gate moves on to a new browser sign-in without waiting
  // for the user.
  server_.answer("GET", "/accounts/profiles/me", HttpAnswer::text(401, "revoked"));
  broker_.behaviour = testing::FakeWebAuthBroker::failing("CANCELED");
  auto gate = makeGate();
  gate->load();
  settle(*gate);
  EXPECT_EQ(broker_.calls.size(), 1u);
  EXPECT_FALSE(auth_.isLoggedIn());
}

TEST_F(LoginGateTest, AGateThatWentChangesNothing) {
  broker_.behaviour = broker_.holding();
  auto gate = makeGate();
  gate->load();
  ASSERT_TRUE(testing::pumpUntil([&] { return broker_.calls.size() == 1; }));
  // Destroys the gate while its browser call is still open. The answer released afterwards must
  // find nothing to call, neither the gate nor the redirect callback.
  gate.reset();
  broker_.release();
  testing::runQueued();  // a gate would hand the redirect on right after the broker's answer
  EXPECT_TRUE(redirects_.empty());
}

}  // namespace
}  // namespace tandrel::studio
