// The headless rules of the secrets, webhooks, OAuth clients and provider
// integrations pages.

#include "core/errors.h"
#include "core/text_codec.h"
#include "support/node_process.h"
#include "tandrel_studio/accounts/oauth_client_rules.h"
#include "tandrel_studio/accounts/project_settings_file.h"
#include "tandrel_studio/accounts/secret_content.h"
#include "tandrel_studio/accounts/webhook_rules.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

// A row goes only when both its name and its value are empty. {"B", ""} and {"", "x"} are half
// filled and stay in place, so text being typed is not lost. One empty row is then put at the end,
// which is why an empty list comes back with one row.
TEST(SecretContent, CleanupKeepsHalfFilledRowsAndEndsWithOneEmptyRow) {
  struct Case {
    std::vector<SecretKeyRow> rows;
    std::vector<SecretKeyRow> cleaned;
  };
  const std::vector<Case> cases = {
      {{}, {{}}},
      {{{"A", "1"}, {}, {"B", ""}, {}}, {{"A", "1"}, {"B", ""}, {}}},
      {{{"A", "1"}, {"", ""}, {"C", "3"}, {"", "x"}}, {{"A", "1"}, {"C", "3"}, {"", "x"}, {}}},
  };
  for (const auto& c : cases) {
    // cleanupKeyRows changes the rows in place, so it works on a copy of the const case.
    auto rows = c.rows;
    cleanupKeyRows(rows);
    EXPECT_EQ(rows, c.cleaned);
  }
}

// A row counts when it has both a name and a value, so {"", "2"} and {"B", ""} are left out. A
// appears twice, and "3" replaces "1".
TEST(SecretContent, ContentTakesCompleteRowsALaterNameWinning) {
  const std::vector<SecretKeyRow> rows = {{"A", "1"}, {"", "2"}, {"B", ""}, {"A", "3"}, {}};
  const Json content = keysContent(rows);
  EXPECT_EQ(json::dump(content), R"({"A":"3"})");
  const std::string base64 = base64Encode(QByteArray::fromStdString(json::dump(content)));
  EXPECT_EQ(base64, "eyJBIjoiMyJ9");
  // Node encodes the same JSON text on its own, so the encoder is checked against a second
  // implementation and not just against the literal above.
  const auto node = testing::runNode({"-e", "process.stdout.write(Buffer.from('{\"A\":\"3\"}').toString('base64'))"});
  ASSERT_EQ(node.exitCode, 0) << node.err;
  EXPECT_EQ(node.out, base64) << "node's Buffer agrees";

  // Members that are no text are no rows and stay as stored.
  const Json stored = {{"PORT", 8080}, {"TOKEN", "t"}, {"FLAGS", {1, 2}}};
  // PORT is a number and FLAGS an array, so TOKEN alone becomes a row, followed by the empty row
  // for the next entry.
  const auto opened = keyRowsOf(stored);
  EXPECT_EQ(opened, (std::vector<SecretKeyRow>{{"TOKEN", "t"}, {}}));
  // The stored object is passed along so that PORT and FLAGS, which have no rows, survive a save.
  // From the rows alone the content would hold nothing but TOKEN.
  EXPECT_EQ(keysContent(opened, stored), (Json{{"PORT", 8080}, {"FLAGS", {1, 2}}, {"TOKEN", "t"}}));
}

TEST(SecretContent, NamesFollowTheServiceNameRuleUpTo36Characters) {
  // A false result means the name is accepted. Doubled inner dashes are fine, and 36 characters is
  // the last length that passes: 37 is refused below.
  for (const QString& good : {QString("a"), QString("db-login"), QString("a--b"), QString(36, 'x')}) {
    EXPECT_FALSE(secretNameError(good)) << good.toStdString();
  }
  for (const QString& bad : {QString(), QString("Abc"), QString("a.b"), QString("-a"), QString("a-"), QString(37, 'x')}) {
    EXPECT_EQ(secretNameError(bad), "Lower-case letters, digits and inner dashes, up to 36 characters.")
        << bad.toStdString();
  }
}

// The kind has no member of its own and is worked out from the email. Empty data counts as gcp,
// but data that has other members and no email is other, as is an email that is not text.
TEST(SecretContent, DockerKindsAreReadFromTheStoredEmailAndFixTheirValues) {
  struct Case {
    Json data;
    RegistryKind kind;
  };
  const std::vector<Case> cases = {
      {Json::object(), RegistryKind::gcp},
      {{{"email", kGcpRegistryEmail}}, RegistryKind::gcp},
      {{{"email", kAcrRegistryEmail}}, RegistryKind::acr},
      {{{"email", "ada@example.com"}}, RegistryKind::other},
      {{{"server", "r.example.com"}}, RegistryKind::other},
      {{{"email", 7}}, RegistryKind::other},
  };
  for (const auto& c : cases) EXPECT_EQ(registryKindOf(c.data), c.kind) << c.data.dump();

  // Every member is typed, so each replaced value shows. The gcp kind overrides both username and
  // email, acr overrides the email and keeps the username, and other passes the members through
  // unchanged.
  const Json typed = {{"name", "pull"}, {"server", "s"}, {"username", "typed"}, {"password", "p"}, {"email", "e@x"}};
  const Json gcp = dockerContent(RegistryKind::gcp, typed);
  EXPECT_EQ(gcp["username"], "_json_key");
  EXPECT_EQ(gcp["email"], kGcpRegistryEmail);
  EXPECT_EQ(gcp["server"], "s");
  const Json acr = dockerContent(RegistryKind::acr, typed);
  EXPECT_EQ(acr["username"], "typed");
  EXPECT_EQ(acr["email"], kAcrRegistryEmail);
  EXPECT_EQ(dockerContent(RegistryKind::other, typed), typed);
}

// Decoding goes through Base64, UTF-8, JSON and the object check in that order, and the message
// names the first step that fails. The bytes ff fe can't occur in UTF-8, "{nope" is text but not
// JSON, and an array or a string is JSON but not an object.
TEST(SecretContent, AStoredContentMustBeBase64OfUtf8JsonOfAnObject) {
  EXPECT_EQ(decodeSecretContent("eyJBIjoiMyJ9"), (Json{{"A", "3"}}));
  struct Case {
    std::string stored;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"not base64!", "the content is not Base64"},
      {base64Encode(QByteArray("\xff\xfe{}")), "the content is not UTF-8 text"},
      {base64Encode(QByteArray("{nope")), "the content is not JSON"},
      {base64Encode(QByteArray("[1]")), "the content is not a JSON object"},
      {base64Encode(QByteArray("\"text\"")), "the content is not a JSON object"},
  };
  for (const auto& c : cases) {
    // A try block and not EXPECT_THROW, because the message is compared as well. ADD_FAILURE
    // reports content that decodes without an error.
    try {
      (void)decodeSecretContent(c.stored);
      ADD_FAILURE() << c.stored;
    } catch (const FormatError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

// Events come as an array or as one comma-separated text, and blank entries are dropped from both.
// An empty text is a valid list of no events, while a number, null or an object gives nullopt, so
// callers can tell "none" from "unreadable".
TEST(WebhookRules, EventsFromAListedValue) {
  struct Case {
    Json value;
    std::optional<TextList> events;
  };
  const std::vector<Case> cases = {
      {Json::array({"room.started", "", "file.deleted"}), TextList{"room.started", "file.deleted"}},
      {Json::array({"*"}), TextList{"*"}},
      {"room.started, file.deleted", TextList{"room.started", "file.deleted"}},
      {" room.ended ,, ", TextList{"room.ended"}},
      {"", TextList{}},
      {5, std::nullopt},
      {Json(), std::nullopt},
      {Json::object(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(webhookEventsFromValue(c.value), c.events) << c.value.dump();
  EXPECT_EQ(webhookTriggersText(Json::array({"room.started", "file.deleted"})), "[room.started, file.deleted]");
  EXPECT_EQ(webhookTriggersText(Json::array({"*"})), "[*]");
}

TEST(WebhookRules, AddressesMustBeHttpsOrLocalHttp) {
  for (const QString& good : {QString("https://example.com/h"), QString("http://localhost:8080/h"),
                              QString("http://127.0.0.1/h"), QString("http://[::1]:9/h")}) {
    EXPECT_FALSE(webhookUrlError(good)) << good.toStdString();
  }
  // Plain http is for the local machine only. "127.0.0.1.example.com" merely begins like a
  // loopback address, so the host has to be compared whole and not by its start.
  for (const QString& bad : {QString("http://example.com/h"), QString("ftp://example.com"), QString("example.com/h"),
                             QString("https://"), QString("http://127.0.0.1.example.com/h"), QString()}) {
    EXPECT_TRUE(webhookUrlError(bad)) << bad.toStdString();
  }
}

// Lines end in \n or \r\n, are trimmed, and are dropped when blank, so text made only of line
// breaks gives an empty list.
TEST(OAuthClientRules, RedirectUrisSplitAndTheirRule) {
  EXPECT_EQ(splitMultiline(" https://a/cb\r\n\r\n  app://cb \n"), (QStringList{"https://a/cb", "app://cb"}));
  EXPECT_EQ(splitMultiline("\n \r\n"), QStringList{});
  struct Case {
    QString uri;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"https://app.example.com/cb", true}, {"http://localhost:3000/cb", true}, {"http://127.0.0.1/cb", true},
      {"app://cb", true},                   {"com.example.app:/oauth", true},  {"http://example.com/cb", false},
      {"https://*.x/cb", false},            {"https://x/*", false},            {"javascript:alert(1)", false},
      {"cb", false},                        {"https:///cb", false},
  };
  // redirectUriError returns a value when something is wrong, so the negation turns "no error"
  // into accepted.
  for (const auto& c : cases) EXPECT_EQ(!redirectUriError(c.uri), c.accepted) << c.uri.toStdString();
}

// The name in the metadata comes first, trimmed. When it is blank, missing or not text the client
// id is shown, with its spaces kept (" c1"), and a blank or missing id ends in a dash.
TEST(OAuthClientRules, DisplayNamesListsAndTheSnippet) {
  struct Case {
    Json client;
    QString name;
  };
  const std::vector<Case> cases = {
      {{{"client_id", "c1"}, {"metadata", {{"name", "  Notebook "}}}}, "Notebook"},
      {{{"client_id", "c1"}, {"metadata", {{"name", "   "}}}}, "c1"},
      {{{"client_id", " c1"}, {"metadata", Json::object()}}, " c1"},
      {{{"client_id", "  "}, {"metadata", {{"name", 3}}}}, "—"},
      {Json::object(), "—"},
  };
  for (const auto& c : cases) EXPECT_EQ(clientDisplayName(c.client), c.name) << c.client.dump();
  EXPECT_EQ(fmtList(Json::array({"code", "token"})), "code, token");
  EXPECT_EQ(fmtList(Json::array()), "");
  // A value that is a text and not an array is shown as it is.
  EXPECT_EQ(fmtList("x"), "x");
  EXPECT_EQ(clientSecretSnippet("c1", QString("s3cr3t")),
            "# Save these in your environment or secret store\nexport OAUTH_CLIENT_ID=c1\nexport "
            "OAUTH_CLIENT_SECRET=s3cr3t\n");
  // Without a secret the snippet keeps its shape and prints a placeholder where the value would
  // be.
  EXPECT_EQ(clientSecretSnippet("c1", std::nullopt),
            "# Save these in your environment or secret store\nexport OAUTH_CLIENT_ID=c1\nexport "
            "OAUTH_CLIENT_SECRET=<redacted>\n");
}

TEST(ProjectSettingsFile, ReadsOnlyUtf8JsonObjects) {
  EXPECT_EQ(readProjectSettings(R"({"a":1})"), (Json{{"a", 1}}));
  // The bytes c3 28 are broken UTF-8, since c3 must be followed by a continuation byte and 28 is
  // not one. Empty input is refused too and does not count as an empty object.
  for (const QByteArray& bad : {QByteArray("[1]"), QByteArray("\xc3\x28"), QByteArray("{"), QByteArray()}) {
    EXPECT_THROW((void)readProjectSettings(bad), FormatError) << bad.toStdString();
  }
  const QByteArray big = "{\"blob\":\"" + QByteArray(5 * 1024 * 1024, 'x') + "\"}";
  EXPECT_EQ(projectSettingsBytes(readProjectSettings(big)), big) << "a 5 MB file reads and writes back whole";
}

TEST(ProjectSettingsFile, SavingKeepsUnknownKeysAndWritesOnlyNonEmptyValues) {
  const Json stored = {{"openai", {{"api_key", "old"}, {"base_url", "https://o.example/v1"}}},
                       {"admission", {{"url", "https://adm.example"}}},
                       {"supports_admission_controller", false},
                       {"rooms", {{"x", 1}}}};
  // Looks a field up by its id and returns a copy. An id that is not in the list gives the first
  // field.
  const auto field = [](const char* id) {
    for (const auto& f : providerSettingsFields()) {
      if (f.id == QLatin1String(id)) return f;
    }
    return providerSettingsFields().front();
  };
  EXPECT_EQ(providerFieldText(stored, field("openai_base_url")), "o.example/v1");
  EXPECT_EQ(providerFieldText(stored, field("anthropic_base_url")), "");

  // No values are given, so the known openai keys are dropped and the section is left as {}. Keys
  // the page does not know, such as rooms, stay where they were, and the missing provider sections
  // are added at the end. Comparing the bytes pins that order as well.
  const Json empty = applyProviderSettings(stored, {}, false);
  EXPECT_EQ(projectSettingsBytes(empty),
            R"({"openai":{},"admission":{"url":"https://adm.example"},"supports_admission_controller":false,)"
            R"("rooms":{"x":1},"anthropic":{},"otel":{}})")
      << "without the admission fields, admission stays as read";
  // With the last argument true, admission is rebuilt from the fields. No url is given, so the
  // stored one goes.
  const Json withAdmission = applyProviderSettings(stored, {{"admission_authorization", "Bearer a"}}, true);
  EXPECT_EQ(withAdmission["admission"], (Json{{"authorization", "Bearer a"}}));

  const Json typed = applyProviderSettings(Json::object(),
                                           {{"openai_api_key", " sk key "},
                                            {"openai_base_url", "  https://o.example/v1 "},
                                            {"anthropic_base_url", "a.example"},
                                            {"otel_filter_base_url", "f.example"},
                                            {"otel_filter_bearer_token", "ft"}},
                                           false);
  EXPECT_EQ(typed["openai"], (Json{{"api_key", " sk key "}, {"base_url", "https://o.example/v1"}}));
  EXPECT_EQ(typed["anthropic"], (Json{{"base_url", "https://a.example"}}));
  // A stored key need not match its field id: otel_filter_bearer_token is written as
  // filter_bearer_token, but otel_filter_base_url keeps its whole name.
  EXPECT_EQ(typed["otel"], (Json{{"otel_filter_base_url", "https://f.example"}, {"filter_bearer_token", "ft"}}));
  EXPECT_FALSE(typed.contains("admission"));
}

// A provider address may leave out its scheme, and https is the only one it may name. An admission
// address must spell https out, so "adm.example" passes as a provider address and fails as an
// admission one. Both may be empty.
TEST(ProjectSettingsFile, AddressRules) {
  for (const QString& good : {QString(), QString("api.example.com/v1"), QString("https://api.example.com"),
                              QString(" api.example.com ")}) {
    EXPECT_FALSE(providerAddressError(good)) << good.toStdString();
  }
  for (const QString& bad : {QString("http://api.example.com"), QString("https://https://x"), QString("ftp://x"),
                             QString("a b")}) {
    EXPECT_TRUE(providerAddressError(bad)) << bad.toStdString();
  }
  EXPECT_FALSE(admissionAddressError("https://adm.example/check"));
  EXPECT_FALSE(admissionAddressError(""));
  EXPECT_TRUE(admissionAddressError("http://adm.example/check"));
  EXPECT_TRUE(admissionAddressError("adm.example"));
}

}  // namespace
}  // namespace tandrel::studio
