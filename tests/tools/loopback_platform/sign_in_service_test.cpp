// The platform's OAuth endpoints, as the application's browser sign-in and
// token refresh use them.

#include "platform_test_support.h"

#include <QUrlQuery>

namespace tandrel::testing {
namespace {

using loopback::LoopbackPlatform;

// Each test starts its own LoopbackPlatform, so no codes, tokens or refusal counts carry over from
// one test to the next. A code travels from authorize through codeOf into codeGrant and token, and
// the checks look at what a client would see: the status, the redirect address and the JSON reply.
TEST(LoopbackSignInTest, RedirectsToTheCallbackWithACodeAndTheStateAsGiven) {
  LoopbackPlatform platform;
  // The state holds a space, "=", "/", "&" and "?". Unless the redirect percent-encodes it, the
  // "&" would end the value early and the comparison below would fail.
  const std::string state = "eyJyZWRpcmVjdF91cmkiOiIvIn0= /&?";
  const PlainAnswer answer = authorize(platform, state);
  EXPECT_EQ(answer.status, 302);
  const QUrl location = QUrl::fromEncoded(answer.location);
  EXPECT_EQ(location.scheme(), "tandrel-studio");
  EXPECT_EQ(location.path(), "/tauth/callback");
  EXPECT_EQ(QUrlQuery(location).queryItemValue("state", QUrl::FullyDecoded).toStdString(), state);
  EXPECT_FALSE(codeOf(answer).empty());

  // Each case spoils one argument: first the address, with a proper challenge, then the challenge,
  // with the registered address.
  for (const auto& [redirect, challenge] : std::vector<std::pair<std::string, std::string>>{
           {"https://elsewhere.example/callback", challengeFor(kTestVerifier)}, {kCallback, "short"}}) {
    const PlainAnswer refused = authorize(platform, "s", redirect, challenge);
    EXPECT_EQ(refused.status, 400) << redirect;
    EXPECT_TRUE(refused.location.isEmpty()) << "an unregistered address is never redirected to";
  }
}

TEST(LoopbackSignInTest, ExchangesACodeOnceAndOnlyWithItsVerifier) {
  LoopbackPlatform platform;
  struct Case {
    const char* what;
    std::function<Json(const std::string& code)> grant;
  };
  const std::vector<Case> refused = {
      {"another verifier", [](const std::string& c) { return codeGrant(c, "another-verifier-of-the-right-kind"); }},
      {"another redirect", [](const std::string& c) { return codeGrant(c, kTestVerifier, "tandrel-studio:/other"); }},
  };
  for (const Case& c : refused) {
    // Each case needs a fresh code, because the attempts below leave it spent.
    const std::string code = codeOf(authorize(platform));
    const PlainAnswer answer = token(platform, c.grant(code));
    EXPECT_EQ(answer.status, 400) << c.what;
    EXPECT_EQ(answer.json()["error"], "invalid_grant") << c.what;
    // This retry has the right verifier and redirect address, so its 400 shows that the failed
    // attempt used the code up.
    EXPECT_EQ(token(platform, codeGrant(code)).status, 400) << c.what << ": a refused code is spent";
  }
  EXPECT_EQ(token(platform, codeGrant("lbc_unknown")).json()["error"], "invalid_grant");

  const std::string code = codeOf(authorize(platform));
  const PlainAnswer granted = token(platform, codeGrant(code));
  ASSERT_EQ(granted.status, 200);
  const Json tokens = granted.json();
  EXPECT_TRUE(tokens["access_token"].is_string());
  EXPECT_TRUE(tokens["refresh_token"].is_string());
  // The bound is 28,920 seconds; the service's default lifetime of 24 hours gives 86,400.
  EXPECT_GT(tokens["expires_in"].get<int>(), 8 * 3600 + 120) << "long enough that the gate keeps it";
  EXPECT_EQ(token(platform, codeGrant(code)).status, 400) << "a code works once";
}

TEST(LoopbackSignInTest, RefreshGivesNewTokensAndRetiresTheOldRefreshToken) {
  LoopbackPlatform platform;
  const Json first = signInTo(platform);
  // The same request is sent twice: the first use retires the refresh token in it, so the second
  // must fail.
  const Json refresh = {{"grant_type", "refresh_token"}, {"refresh_token", first["refresh_token"]},
                        {"client_id", "studio"}};
  const PlainAnswer renewed = token(platform, refresh);
  ASSERT_EQ(renewed.status, 200);
  EXPECT_NE(renewed.json()["access_token"], first["access_token"]);
  EXPECT_EQ(token(platform, refresh).status, 400);
}

TEST(LoopbackSignInTest, RefusesAsManyGrantsAsTheSwitchSays) {
  LoopbackPlatform platform;
  platform.refuseTokens(2);
  for (int i = 0; i < 2; ++i) {
    // A new code each time, so that a refusal cannot be put down to a spent code. The loop uses up
    // both refusals, and the third grant gets 200.
    const PlainAnswer refused = token(platform, codeGrant(codeOf(authorize(platform))));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json()["error"], "invalid_grant");
  }
  EXPECT_EQ(token(platform, codeGrant(codeOf(authorize(platform)))).status, 200);
}

}  // namespace
}  // namespace tandrel::testing
