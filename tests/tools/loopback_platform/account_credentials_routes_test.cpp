// The platform's credential routes, read by the application's own account
// client: contents only on request, webhook writes for administrators, an
// OAuth client's secret only in the creation answer, and the settings file
// missing until written.

#include "platform_test_support.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/account/tandrel_exception.h"

namespace tandrel::testing {
namespace {

using loopback::LoopbackPlatform;

// Drives the credential routes through the account client, with a platform, a sign-in and a client
// of its own for each test. platform is declared ahead of client, since the client is built from
// its address and token. Expected failures go through failsWith, which waits for the future and
// then asks whether its error has the given type. Projects are chosen by position: 1 holds the
// seeded credentials, 2 has the user as a plain member, and 0 starts without a settings file.
class LoopbackCredentialsTest : public ::testing::Test {
protected:
  LoopbackCredentialsTest()
      : client(platform.apiUrl().toStdString(), signInTo(platform)["access_token"].get<std::string>()) {}

  [[nodiscard]] std::string project(std::size_t index) const { return platform.data().projects.at(index).id; }

  // Gives false for a future that succeeds and for one that fails with an error of another type,
  // so a test can tell one kind of failure from another.
  template <class Error, class T>
  bool failsWith(const async::Future<T>& future) {
    pumpUntil([&] { return future.isDone(); });
    return future.hasError() && errorAs<Error>(future.error()) != nullptr;
  }

  LoopbackPlatform platform;
  Tandrel client;
};

TEST_F(LoopbackCredentialsTest, SecretsAreWrittenWithContentsAndListedWithout) {
  const std::string ops = project(1);
  const std::string id = waitFor(client.createSecret(ops, "db-login", "keys", Json{{"PASSWORD", "pw"}}))["id"];
  const auto listed = waitFor(client.listProjectSecretsPage(ops, 100, 0));
  // Creation appends, so the new secret stands last, behind the seeded ones.
  ASSERT_EQ(listed.secrets.back().id, id);
  EXPECT_EQ(listed.secrets.back().name, "db-login");
  waitFor(client.updateSecret(ops, id, "db-login", "keys", Json{{"PASSWORD", "pw2"}}));
  // Reading a single secret brings its contents, which must now be those of the update.
  EXPECT_EQ(waitFor(client.getProjectSecret(ops, id)).dataBase64, "eyEZXXPDJ38BLQS2OxY4JxF3");
  waitFor(client.deleteSecret(ops, id));
  EXPECT_TRUE(failsWith<TandrelException>(client.getProjectSecret(ops, id)));
}

TEST_F(LoopbackCredentialsTest, WebhooksForAdministratorsWithASecretOfTheirOwn) {
  const std::string ops = project(1);
  const Json made = waitFor(client.createWebhook(ops, "n", "", "https://h.example/in", {"room.started"}, std::nullopt, "call"));
  EXPECT_TRUE(made["secret"].get<std::string>().starts_with("whsec_"));
  const auto listed = waitFor(client.listWebhooksPage(ops, 100, 0));
  // A webhook's secret stays readable, and the listing must show the one that creation answered.
  EXPECT_EQ(listed.webhooks.back()["secret"], made["secret"]);
  // The user is only a member of this project, so creating a webhook is refused. The role is read
  // back below to show that this is the reason.
  const std::string member = project(2);
  EXPECT_TRUE(failsWith<TandrelException>(
      client.createWebhook(member, "n", "", "https://h.example/in", {"*"}, std::nullopt, std::nullopt)));
  EXPECT_EQ(waitFor(client.getProjectRole(member)).role, ProjectRole::member);
}

TEST_F(LoopbackCredentialsTest, AnOAuthClientsSecretComesOnceAndTheFilterMatchesNames) {
  const std::string ops = project(1);
  const OAuthClient made = waitFor(client.createOAuthClient(ops, {"client_credentials"}, {"code"}, {}, "", Json{{"name", "Worker"}}));
  ASSERT_TRUE(made.clientSecret);
  // "work" finds "Worker" whatever the case and does not match the seeded "Notebook", so exactly
  // one client is left.
  const auto filtered = waitFor(client.listOAuthClientsPage(ops, 100, 0, "work"));
  ASSERT_EQ(filtered.clients.size(), 1u);
  EXPECT_EQ(filtered.clients[0].clientId, made.clientId);
  EXPECT_FALSE(filtered.clients[0].clientSecret) << "never listed";
}

TEST_F(LoopbackCredentialsTest, TheSettingsFileIsMissingUntilWritten) {
  const std::string research = project(0);
  // The type matters here: a file not yet written must show up as NotFoundException, not just as
  // some failure.
  EXPECT_TRUE(failsWith<NotFoundException>(client.download(research)));
  waitFor(client.upload(R"({"openai":{}})", research));
  EXPECT_EQ(waitFor(client.download(research)), QByteArray(R"({"openai":{}})"));

  // A platform started with this option has the settings file from the beginning, so the download
  // succeeds without an upload.
  LoopbackPlatform admission({.admissionController = true});
  Tandrel other(admission.apiUrl().toStdString(), signInTo(admission)["access_token"].get<std::string>());
  EXPECT_EQ(waitFor(other.download(admission.data().projects.at(0).id)),
            QByteArray(R"({"supports_admission_controller":true})"));
}

}  // namespace
}  // namespace tandrel::testing
