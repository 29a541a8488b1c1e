/*
 * Checks how participant token claims are read, written back and turned into an API scope. Claims
 * enter as JSON through fromJson, or as an encoded token through fromJwt, which must give the same
 * record as fromJson does for the same claims. Failures are told apart by type: claims of the
 * wrong shape, an api scope that is no object, and text that cannot be decoded each have their own
 * error. For the scope, the first api grant is asked first and the version claim, compared part by
 * part with 0.6.0, decides when it holds none.
 */
#include "tandrel/room/participant_token.h"

#include "core/errors.h"
#include "support/node_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tandrel {
namespace {

// Compared with dumped text, so spacing and key order matter here. It is the scope expected for
// tokens older than 0.6.0 that carry no api scope of their own.
constexpr const char* kLegacyScope =
    R"({"livekit":{},"queues":{"list":true},"messaging":{"broadcast":true,"list":true,"send":true},)"
    R"("dataset":{"list_tables":true},"sync":{},"storage":{},"containers":{"logs":true,"use_containers":true},)"
    R"("developer":{"logs":true},"agents":{"register_agent":true,"register_public_toolkit":true,)"
    R"("register_private_toolkit":true,"call":true,"use_agents":true,"use_tools":true,"allowed_toolkits":null}})";

TEST(ParticipantToken, ReadsAndWritesClaims) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Besides the order, the cases fix the treatment of null: an unknown claim such as nbf keeps its
  // null, null sub and kid are dropped, a null version becomes the default "0.5.3", and a grant
  // without a scope is written with a null one.
  const Case cases[] = {
      // Claims of no member of the record come first on writing, in claim order.
      {R"({"exp": 2, "name": "a", "iat": 1, "grants": [], "iss": "x"})",
       R"({"exp":2,"iat":1,"iss":"x","name":"a","grants":[],"version":"0.5.3"})"},
      {R"({"name": "a", "grants": [], "nbf": null})", R"({"nbf":null,"name":"a","grants":[],"version":"0.5.3"})"},
      {R"({"kid": "k", "sub": "s", "version": "0.6.0", "name": "a", "grants": [{"name": "room", "scope": "r"},
           {"name": "api", "scope": {"storage": {}}}, {"name": "api"}, {"name": "other", "scope": null}]})",
       R"({"name":"a","grants":[{"name":"room","scope":"r"},{"name":"api","scope":{"storage":{}}},)"
       R"({"name":"api","scope":null},{"name":"other","scope":null}],"version":"0.6.0","sub":"s","kid":"k"})"},
      {R"({"name": "a", "grants": [], "sub": null, "kid": null, "version": null})",
       R"({"name":"a","grants":[],"version":"0.5.3"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::dump(ParticipantToken::fromJson(Json::parse(c.in)).toJson()), c.out) << c.in;
  }
  // Without unknown claims the member is unset and not an empty object.
  EXPECT_FALSE(ParticipantToken::fromJson(Json::parse(R"({"name": "a", "grants": []})")).extraClaims.has_value());

  // Takes the third case by position, so a case added to the table above has to go after it.
  const auto token = ParticipantToken::fromJson(Json::parse(cases[2].in));
  ASSERT_EQ(token.grants.size(), 4u);
  ASSERT_NE(token.grants[0].textScope(), nullptr);
  EXPECT_EQ(*token.grants[0].textScope(), "r");
  ASSERT_NE(token.grants[1].apiScope(), nullptr);
  EXPECT_TRUE(token.grants[1].apiScope()->storage.has_value());
  // A missing scope is a state of its own, distinct from empty text and from an empty scope
  // object.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(token.grants[2].scope));
}

TEST(ParticipantToken, RejectsClaimsThatDoNotRead) {
  // Each text has one fault. The scope cases show that the kind of scope depends on the grant's
  // name: a room grant refuses an object, and the members of an api scope are checked too.
  const char* typeErrors[] = {
      R"({"grants": []})",
      R"({"name": 1, "grants": []})",
      R"({"name": "a"})",
      R"({"name": "a", "grants": {}})",
      R"({"name": "a", "grants": ["api"]})",
      R"({"name": "a", "grants": [{"scope": "x"}]})",
      R"({"name": "a", "grants": [{"name": "room", "scope": {}}]})",
      R"({"name": "a", "grants": [{"name": "api", "scope": {"queues": true}}]})",
      R"({"name": "a", "grants": [], "version": 6})",
      R"({"name": "a", "grants": [], "sub": 5})",
      R"({"name": "a", "grants": [], "kid": false})",
      "[]",
  };
  for (const char* text : typeErrors) {
    EXPECT_THROW((void)ParticipantToken::fromJson(Json::parse(text)), TypeError) << text;
  }

  // An api scope that is no object at all is reported as an ArgumentError, which names the kind of
  // value found; a wrong member inside an object stays a TypeError.
  const std::pair<const char*, const char*> argumentErrors[] = {
      {R"("x")", "Invalid 'api' scope; expected object, got String"},
      {"[]", "Invalid 'api' scope; expected object, got List"},
      {"1", "Invalid 'api' scope; expected object, got int"},
      {"true", "Invalid 'api' scope; expected object, got bool"},
  };
  for (const auto& [scope, message] : argumentErrors) {
    const std::string claims = std::string(R"({"name": "a", "grants": [{"name": "api", "scope": )") + scope + "}]}";
    // Caught by hand because the message is checked as well; the failure in the body covers the
    // case where nothing is thrown.
    try {
      (void)ParticipantToken::fromJson(Json::parse(claims));
      ADD_FAILURE() << scope;
    } catch (const ArgumentError& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
}

TEST(ParticipantToken, ApiScopeComesFromTheFirstApiGrantOrTheVersion) {
  struct Case {
    const char* version;  // nullptr: no "version" claim
    bool legacy;
  };
  // Parts compare as numbers: "0.10.0" is newer than 0.6.0 because 10 > 6, although it sorts
  // before it as text. A missing version, or one whose first part does not read, such as "v1.0.0",
  // counts as old.
  const Case cases[] = {
      {nullptr, true},  {"0.5.3", true},   {"0.5.9", true},   {"0.5", true},      {"", true},
      {"v1.0.0", true}, {"-1", true},      {"0.6", false},    {"0.6.0", false},   {"0.6.0-beta", false},
      {"0.6.1", false}, {"0.10.0", false}, {"1", false},      {"0.6.0.9", false},
  };
  for (const auto& c : cases) {
    Json claims = Json::parse(R"({"name": "a", "grants": [{"name": "room", "scope": "r"}]})");
    if (c.version) claims["version"] = c.version;
    const auto token = ParticipantToken::fromJson(claims);
    // The room grant carries no api scope, so whatever getApiGrant returns next can come from the
    // version alone.
    EXPECT_EQ(token.grantScope(), std::nullopt);
    const auto scope = token.getApiGrant();
    if (c.legacy) {
      ASSERT_TRUE(scope.has_value()) << (c.version ? c.version : "(none)");
      EXPECT_EQ(json::dump(scope->toJson()), kLegacyScope);
    } else {
      EXPECT_EQ(scope, std::nullopt) << c.version;
    }
  }

  // The first "api" grant decides, even without a scope.
  const char* twoApiGrants =
      R"({"name": "a", "grants": [{"name": "api"}, {"name": "api", "scope": {"admin": {}}}], "version": "0.6.0"})";
  EXPECT_EQ(ParticipantToken::fromJson(Json::parse(twoApiGrants)).getApiGrant(), std::nullopt);
  // The same grants with an old version give the legacy scope: the admin scope of the second api
  // grant is not used in either case.
  Json old = Json::parse(twoApiGrants);
  old["version"] = "0.5";
  EXPECT_EQ(json::dump(ParticipantToken::fromJson(old).getApiGrant()->toJson()), kLegacyScope);

  // A scope object wins over the version, even an empty one.
  const auto empty = ParticipantToken::fromJson(Json::parse(R"({"name": "a", "grants": [{"name": "api", "scope": {}}]})"));
  // These claims have no version, which alone would give the legacy scope. The empty object has to
  // win, so a token can state that it grants nothing.
  ASSERT_TRUE(empty.getApiGrant().has_value());
  EXPECT_EQ(empty.getApiGrant()->toJson(), Json::object());
  EXPECT_EQ(empty.grantScope(), ApiScope{});
}

TEST(ParticipantToken, SemverCompareAgainstZeroSixZero) {
  // The result is the difference at the first part that differs, with missing or unreadable parts
  // as 0 and parts after the third ignored. "0.10.0" gives 10 - 6 = 4; "v1" reads as 0, ties on
  // the first part and gives 0 - 6 = -6.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"0.6.0", 0},  {"0.6", 0},     {"0.6.0-beta", 0}, {"0.6.0.7", 0}, {"0.5.9", -1},
      {"0.5", -1},   {"1", 1},       {"0.10.0", 4},     {"0.6.1", 1},   {"2.0.0", 2},
      {"v1", -6},    {"", -6},       {"0..1", -6},      {"+1", 1},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"99999999999999999999", -6},  // not a 64-bit integer: counts as 0
  };
  for (const auto& [version, expected] : cases) EXPECT_EQ(semverCompare(version), expected) << version;
}

// Texts that are not decodable tokens. "e30" is {} and "eyJuYW1lIjoiYSJ9" {"name":"a"}.
TEST(ParticipantToken, FromJwtRejectsTextThatIsNotAToken) {
  const char* formatErrors[] = {
      "",
      "e30",
      ".eyJuYW1lIjoiYSJ9.sig",
      "e30..sig",
      "e30.",
      "!!!.eyJuYW1lIjoiYSJ9.sig",
      "e30.eyJuYW1lIjoiYSJ9*.sig",
      "e30.bm90IGpzb24.sig",  // "not json"
      "e30.WzFd.sig",         // [1]: not an object
      "e30.Ik5vIg.sig",       // "No": not an object
      "e30.eyJuYW1lIjoiYSJ9+.sig",  // standard alphabet is not base64url
      "bm90.eyJuYW1lIjoiYSJ9.sig",  // header "not"
      "e30.Iv8i.sig",               // a JSON text with invalid UTF-8
  };
  // Failures name the case by its index and not by the token text.
  for (std::size_t i = 0; i < std::size(formatErrors); ++i) {
    const char* text = formatErrors[i];
    try {
      (void)ParticipantToken::fromJwt(text);
      ADD_FAILURE() << "case " << i;
    } catch (const FormatError& e) {
      // The error never quotes the token or a section of it.
      const std::string message = e.what();
      std::string_view t(text);
      for (std::size_t start = 0; start < t.size();) {
        const std::size_t dot = t.find('.', start);
        // At the last section dot is npos; the length is then far too large and substr cuts it at
        // the end of the text.
        const std::string_view section = t.substr(start, dot - start);
        // Very short sections are skipped: an empty one is found in any message, and one or two
        // characters could turn up by chance.
        if (section.size() > 2) {
          EXPECT_EQ(message.find(section), std::string::npos) << message;
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
      }
    }
  }
  // A decodable token whose claims do not read fails with the claims' error.
  EXPECT_THROW((void)ParticipantToken::fromJwt("e30.e30.sig"), TypeError);
  // Two sections are enough; padding may be given or left out.
  EXPECT_EQ(ParticipantToken::fromJwt("e30.eyJuYW1lIjoiYSIsImdyYW50cyI6W119").name, "a");
  EXPECT_EQ(ParticipantToken::fromJwt("e30.eyJuYW1lIjoiYSIsImdyYW50cyI6W119.").name, "a");
  EXPECT_EQ(ParticipantToken::fromJwt("e30=.eyJuYW1lIjoiYWIiLCJncmFudHMiOltdfQ==.x").name, "ab");
}

// Tokens minted by jsonwebtoken decode to the claims that jwt-decode reads.
TEST(ParticipantToken, DecodesTokensMintedByAnIndependentLibrary) {
  const auto result = testing::runNodeScript(testing::sourceDir() + "/tests/tandrel/room/participant_token_fixtures.js");
  // Stops here with the script's error output, since without its lines there is nothing to
  // compare.
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::istringstream lines(result.out);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    const Json fixture = Json::parse(line);
    const std::string text = fixture["token"].get<std::string>();
    const Json& claims = fixture["claims"];
    const ParticipantToken token = ParticipantToken::fromJwt(text);
    EXPECT_EQ(token, ParticipantToken::fromJson(claims)) << "fixture " << count;
    EXPECT_EQ(token.name, claims["name"].get<std::string>());
    Json extra = claims;
    // These five claims have members of their own; whatever is left must turn up in extraClaims.
    for (const char* key : {"name", "sub", "grants", "kid", "version"}) extra.erase(key);
    EXPECT_EQ(token.extraClaims.value_or(Json::object()), extra) << "fixture " << count;
    EXPECT_EQ(token.version, claims.value("version", "0.5.3"));
    // The text form must not contain the encoded token, which would otherwise end up in logs.
    EXPECT_EQ(token.toString().find(text), std::string::npos);
    ++count;
  }
  // Without this count a script that printed nothing would pass, as the loop would not run.
  EXPECT_EQ(count, 7);
}

TEST(ParticipantToken, TextFormNamesTheParticipantAndGrantsOnly) {
  const auto token = ParticipantToken::fromJson(Json::parse(
      R"({"name": "alice", "sub": "user-1", "grants": [{"name": "room", "scope": "lobby"}, {"name": "api"}],
          "session": "s-7781", "version": "0.6.0"})"));
  std::ostringstream out;
  out << token;
  // The sub claim, the extra session claim and the scope "lobby" are given above so that their
  // absence here means something: grants appear by name alone.
  EXPECT_EQ(out.str(), "ParticipantToken(name: alice, version: 0.6.0, grants: [room, api])");
}

}  // namespace
}  // namespace tandrel
