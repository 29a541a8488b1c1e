/*
 * Checks the two texts that a browser sign-in sends out: the authorization address and the state
 * payload carried inside it. The address is taken apart again and compared parameter by parameter,
 * in order. The payload is encoded and decoded to show that the location survives, then compared
 * with fixed encodings and tried with malformed input. No browser or server is involved.
 */
#include "session/sign_in/browser_sign_in.h"

#include "core/errors.h"
#include "core/json.h"
#include "core/text_codec.h"
#include "session/sign_in/oauth_payload_state.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

TEST(AuthorizationUrlTest, StateComesFirstPromptLastAndNoChallengeMethod) {
  // The path, query and fragment of this address must all disappear: only scheme, host and port go
  // into the authorization URL.
  BrowserSignInRequest request{QUrl("https://api.example.com:8443/base/path?x=1#frag"),
                               QUrl("tandrel-studio:/tauth/callback"),
                               "client+id",
                               {{"state", "c3RhdGU="}},
                               kStudioSignInScope,
                               true};
  const QUrl url = authorizationUrl(request, "challenge-text");
  EXPECT_EQ(url.scheme(), "https");
  EXPECT_EQ(url.host(), "api.example.com");
  EXPECT_EQ(url.port(), 8443);
  EXPECT_EQ(url.path(), "/oauth/authorize");
  EXPECT_TRUE(url.fragment().isEmpty());
  const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
  // Kept as a list of pairs and not as a map, because the order of the parameters is part of what
  // is compared.
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& [k, v] : items) pairs.emplace_back(k.toStdString(), v.toStdString());
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"state", "c3RhdGU="},
      {"scope", kStudioSignInScope},
      {"client_id", "client+id"},
      {"code_challenge", "challenge-text"},
      {"response_type", "code"},
      {"redirect_uri", "tandrel-studio:/tauth/callback"},
      {"prompt", "select_account"},
  };
  EXPECT_EQ(pairs, expected);
  // "+" and "=" travel encoded, so a form decoder reads the same values.
  EXPECT_TRUE(url.query(QUrl::FullyEncoded).contains("client%2Bid"));
  // Left bare, a "+" would be read as a space by a form decoder, and "client+id" would arrive as
  // "client id".
  EXPECT_TRUE(url.query(QUrl::FullyEncoded).contains("c3RhdGU%3D"));
  EXPECT_EQ(std::string(kStudioSignInScope).find("  "), std::string::npos);
}

TEST(OAuthPayloadStateTest, RoundTripsTheLocationWithItsQuery) {
  // The second location already contains %20 and %26. Decoding %26 once too often would turn it
  // into a separator and change the query, so the text must come back exactly.
  for (const char* location : {"/", "/projects/p1/rooms/my%20room?p=docs/a.txt&x=%26", "/projects/a@b"}) {
    SCOPED_TRACE(location);
    const auto state = OAuthPayloadState::forLocation(QUrl(location));
    const auto encoded = state.encode();
    const auto decoded = OAuthPayloadState::decode(encoded);
    EXPECT_EQ(decoded.redirectUri.toString().toStdString(), QUrl(location).toString().toStdString());
    EXPECT_EQ(decoded.nonce, state.nonce);
    ASSERT_TRUE(state.nonce);
    // 16 bytes take 24 characters in padded Base64, two of them "="; without the padding 22
    // remain.
    EXPECT_EQ(state.nonce->size(), 22u);  // 16 random bytes
    const auto json = Json::parse(base64Decode(encoded, Base64Alphabet::url).toStdString());
    // Sorted keys would put "nonce" first, so this shows that the fields keep the order in which
    // they were written.
    EXPECT_EQ(json.begin().key(), "redirect_uri");
  }
  // The same location twice still gives two different payloads, because each call draws a new
  // nonce.
  EXPECT_NE(OAuthPayloadState::forLocation(QUrl("/")).nonce, OAuthPayloadState::forLocation(QUrl("/")).nonce);
  // Padded Base64url of {"redirect_uri":"/x"}.
  EXPECT_EQ((OAuthPayloadState{QUrl("/x"), std::nullopt}.encode()), "eyJyZWRpcmVjdF91cmkiOiIveCJ9");
  // One more character makes the JSON 22 bytes long instead of 21. 21 divides by three and needs
  // no padding, while 22 leaves one byte over and ends in "==".
  EXPECT_EQ((OAuthPayloadState{QUrl("/xy"), std::nullopt}.encode()), "eyJyZWRpcmVjdF91cmkiOiIveHkifQ==");
}

TEST(OAuthPayloadStateTest, RefusesWhatIsNotSuchAPayload) {
  auto encode = [](const char* json) { return base64Encode(QByteArray(json), Base64Alphabet::url); };
  // These fail at successive stages: the Base64, the JSON syntax, the object shape, the required
  // field, and the type of each field. Every stage must report the same FormatError, so a caller
  // has one type to catch.
  for (const std::string& text : {std::string("not base64!"), encode("not json"), encode("[1]"), encode("{}"),
                                  encode("{\"redirect_uri\": 5}"),
                                  encode("{\"redirect_uri\": \"/\", \"nonce\": 5}"), std::string("")}) {
    SCOPED_TRACE(text);
    EXPECT_THROW((void)OAuthPayloadState::decode(text), FormatError);
  }
}

}  // namespace
}  // namespace tandrel::studio
