/*
 * Runs the login gate and the response page that follows a browser sign-in against a test server,
 * a fake broker and shared auth and store objects. A test sets up the answers first, then builds
 * the widget, waits for its asynchronous work to end, and casts the widget on show to the type it
 * expects. The auth state, the server's request log and the counters last for one test, so a
 * second widget in the same test adds to what the first one left. Buttons are pressed as a user
 * would, to follow the way back from a failure.
 */
#include "tandrel_studio/login/login_scope.h"
#include "tandrel_studio/login/tauth_response_page.h"

#include "async/clock.h"
#include "session/sign_in/pkce.h"
#include "session/sign_in/sign_in_test_support.h"
#include "support/test_support.h"
#include "support/window_input.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using namespace std::chrono_literals;
using testing::HttpAnswer;

// Neither fixture declares server_, auth_, store_ or broker_; they are inherited from
// SignInEnvironment. GoogleTest builds a new fixture for each test, so the counters below start at
// zero.
class LoginViewsTest : public ::testing::Test, protected testing::SignInEnvironment {
protected:
  // The scope is shown before it is returned, so a test can read shown() at once. Both callbacks
  // capture this, which holds because the tests keep the scope in a local that dies before the
  // fixture.
  std::unique_ptr<LoginScope> makeScope() {
    LoginGateSettings settings;
    settings.apiUri = QUrl(server_.baseUrl());
    settings.redirectUri = QUrl("tandrel-studio:/tauth/callback");
    settings.clientId = "studio-client";
    // A finished browser sign-in ends here as a recorded redirect; nothing exchanges it for a
    // token, so the page stays unbuilt on that path.
    settings.onAuthorizationResult = [this](const std::string& r) { redirects_.push_back(r); };
    auto scope = std::make_unique<LoginScope>(
        settings, [this](QWidget* previous) -> QWidget* {
          ++pageBuilds_;
          // Handing back the previous widget is what lets a rebuild keep the same label; a new one
          // is made just on the first build.
          return previous ? previous : new QLabel("the page");
        },
        &auth_, &store_);
    scope->show();
    return scope;
  }

  std::vector<std::string> redirects_;
  int pageBuilds_ = 0;
};

TEST_F(LoginViewsTest, ShowsProgressThenThePageOfASignedInUser) {
  testing::answerSignIn(server_);
  auth_.setAccessToken("access");
  auth_.setExpiresIn(10 * 3600);
  auto scope = makeScope();
  // This has to come before waitFor: no event has been processed yet, so the check of the user is
  // still pending.
  EXPECT_NE(dynamic_cast<CenteredProgress*>(scope->shown()), nullptr);
  testing::waitFor(scope->gate().idle());
  auto* page = dynamic_cast<QLabel*>(scope->shown());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->text(), "the page");
  // A rebuild keeps the page and the gate's state: no second check.
  scope->rebuild(scope->gate().settings(), [](QWidget* previous) { return previous; });
  EXPECT_EQ(scope->shown(), page);
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(LoginViewsTest, TheCancelCardsLoginButtonSignsInAgain) {
  // The code "CANCELED" leads to the card with a Login button, while the code "error" in the next
  // test leads to the alert.
  broker_.behaviour = testing::FakeWebAuthBroker::failing("CANCELED");
  auto scope = makeScope();
  testing::waitFor(scope->gate().idle());
  auto* card = dynamic_cast<NoticeCard*>(scope->shown());
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->title(), "Login cancelled");
  EXPECT_EQ(card->description(), "Please login to continue.");
  EXPECT_EQ(card->button()->text(), "Login");
  // With no behaviour set the fake broker succeeds, so this must be cleared before the click or
  // the second attempt would fail too.
  broker_.behaviour = nullptr;
  testing::click(card->button());
  testing::waitFor(scope->gate().idle());
  EXPECT_EQ(broker_.calls.size(), 2u);
  // Two broker calls but one redirect: the cancelled attempt reported nothing.
  EXPECT_EQ(redirects_.size(), 1u);
}

TEST_F(LoginViewsTest, OtherFailuresShowADestructiveAlertAndARefusedAccountACard) {
  broker_.behaviour = testing::FakeWebAuthBroker::failing("error");
  auto failing = makeScope();
  testing::waitFor(failing->gate().idle());
  auto* alert = dynamic_cast<Alert*>(failing->shown());
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->variant(), Alert::Variant::destructive);
  // The code given to failing() is the first part of the text; the last part, null, stands for
  // absent details.
  EXPECT_EQ(alert->text(), "PlatformException(error, The sign-in did not finish, null)");
  // The failure is not a dead end: "Login" tries the browser again.
  ASSERT_NE(alert->action(), nullptr);
  EXPECT_EQ(alert->action()->text(), "Login");
  broker_.behaviour = nullptr;
  testing::click(alert->action());
  testing::waitFor(failing->gate().idle());
  EXPECT_EQ(broker_.calls.size(), 2u);
  EXPECT_EQ(redirects_.size(), 1u);

  // The second scope shares auth_ with the first, so the token has to be set before it is built to
  // send it to the profile check instead of the browser.
  auth_.setAccessToken("access");
  auth_.setExpiresIn(10 * 3600);
  server_.answer("GET", "/accounts/profiles/me", HttpAnswer::text(403, "no"));
  auto refused = makeScope();
  testing::waitFor(refused->gate().idle());
  auto* card = dynamic_cast<NoticeCard*>(refused->shown());
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->title(), "Access denied");
  // The count covers both scopes: neither a browser sign-in that ended in a redirect nor the
  // refused account built the page.
  EXPECT_EQ(pageBuilds_, 0);
}

class TAuthResponsePageTest : public LoginViewsTest {
protected:
  // The authorization code is passed in, but the PKCE verifier is not: the page takes it from
  // store_, so a test that wants the exchange to work sets kPkceVerifierKey before this call.
  std::unique_ptr<TAuthResponsePage> makePage() {
    auto page = std::make_unique<TAuthResponsePage>(
        TAuthResponsePage::Parameters{{QUrl(server_.baseUrl()), QUrl("tandrel-studio:/tauth/callback"),
                                       "studio-client", "the-code"},
                                      [this] { ++authenticated_; },
                                      [this] { ++signInAgain_; }},
        &auth_, &store_);
    page->show();
    return page;
  }
  int authenticated_ = 0;
  int signInAgain_ = 0;
};

TEST_F(TAuthResponsePageTest, HandsOverAfterASuccessfulExchange) {
  store_.set(kPkceVerifierKey, "v");
  testing::answerSignIn(server_);
  auto page = makePage();
  EXPECT_NE(dynamic_cast<CenteredProgress*>(page->shown()), nullptr);
  // Showing the page started the exchange, and done() completes for a failure as well as a
  // success, so the outcome is checked separately.
  testing::waitFor(page->done());
  EXPECT_EQ(authenticated_, 1);
  EXPECT_TRUE(auth_.isLoggedIn());
  page->hide();
  page->show();  // the exchange runs once
  // A later page's exchange is the second one to reach the server.
  store_.set(kPkceVerifierKey, "v");
  auto later = makePage();
  testing::waitFor(later->done());
  // Just the token path is counted, which leaves out profile requests. Had the hide and show above
  // begun another exchange, the count would be 3.
  EXPECT_EQ(testing::requestsTo(server_, "/oauth/token").size(), 2u);
}

TEST_F(TAuthResponsePageTest, FailuresShowAPrimaryAlertAndARefusedAccountStops) {
  // No verifier is in the store yet, so this page ends in the missing-state alert.
  auto missing = makePage();
  testing::waitFor(missing->done());
  auto* alert = dynamic_cast<Alert*>(missing->shown());
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->variant(), Alert::Variant::primary);
  EXPECT_EQ(alert->text(), "Missing oauthorization state, please try to login again");
  ASSERT_NE(alert->action(), nullptr);
  testing::click(alert->action());
  EXPECT_EQ(signInAgain_, 1);

  store_.set(kPkceVerifierKey, "v");
  // The token request succeeds, so the refusal comes from the 403 of the profile request that
  // follows it.
  server_.answer("POST", "/oauth/token", HttpAnswer::json(200, {{"access_token", "a"}}));
  server_.answer("GET", "/accounts/profiles/me", HttpAnswer::text(403, "no"));
  auto refused = makePage();
  testing::waitFor(refused->done());
  auto* card = dynamic_cast<NoticeCard*>(refused->shown());
  ASSERT_NE(card, nullptr);
  // A token alone does not count as signed in: the success callback stays silent when the profile
  // is refused.
  EXPECT_EQ(authenticated_, 0);
  testing::click(card->button());
  // The alert's click above made this 1, so the card's button brings it to 2.
  EXPECT_EQ(signInAgain_, 2);
}

}  // namespace
}  // namespace tandrel::studio
