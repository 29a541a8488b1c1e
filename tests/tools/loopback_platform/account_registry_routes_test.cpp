// The platform's image repositories and mailboxes, read and changed through
// the application's own account client.

#include "platform_test_support.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/account/tandrel_exception.h"

namespace tandrel::testing {
namespace {

using loopback::LoopbackPlatform;

// GoogleTest builds a new fixture for each test, so every test has its own platform and sees none
// of the other's changes.
class LoopbackResourcesTest : public ::testing::Test {
protected:
  LoopbackResourcesTest()
      : client(platform.apiUrl().toStdString(), signInTo(platform)["access_token"].get<std::string>()) {}

  // The first project is the one that registrySeeded fills with the large set, which the counts
  // below rely on.
  [[nodiscard]] const std::string& research() const { return platform.data().projects.at(0).id; }
  std::string failureOf(const async::Future<void>& future) { return errorOf(future); }

  // Must stay declared before client: members are built in this order, and client's initializer
  // needs the platform's address and a token from it.
  LoopbackPlatform platform;
  Tandrel client;
};

TEST_F(LoopbackResourcesTest, RepositoriesPageImagesChangeAndTwoManifestsRefuseToGo) {
  const auto first = waitFor(client.listRepositoriesPage(research(), 100, 0));
  EXPECT_EQ(first.total, 130);
  ASSERT_EQ(first.repositories.size(), 100u);
  EXPECT_EQ(first.repositories[0].name, "team/app");
  // 130 repositories less an offset of 100 leave 30 for the second page.
  EXPECT_EQ(waitFor(client.listRepositoriesPage(research(), 100, 100)).repositories.size(), 30u);

  const auto big = waitFor(client.listRepositoryImages(research(), "repo-archives-site"));
  ASSERT_EQ(big.size(), 2000u);
  // Row 0 is seeded with 100 bytes, and the last row with far more than a gibibyte. Both have a
  // size, which the dereference needs.
  EXPECT_LT(*big.front().imageSize, 1024);
  EXPECT_GT(*big.back().imageSize, 1024LL * 1024 * 1024);

  const auto app = waitFor(client.listRepositoryImages(research(), "repo-team-app"));
  ASSERT_FALSE(app.empty());
  const std::string digest = app[1].digest;
  // Row 1 was tagged "v1.4.1" and row 0 held "latest". The update must replace the first and take
  // the second away from row 0.
  waitFor(client.updateRepositoryImageTags(research(), "repo-team-app", digest, {"latest", "next"}));
  const auto retagged = waitFor(client.listRepositoryImages(research(), "repo-team-app"));
  EXPECT_EQ(retagged[1].tags, (TextList{"latest", "next"}));
  EXPECT_EQ(retagged[0].tags, (TextList{"stable", "v1.4.2"})) << "the tag moved";
  waitFor(client.deleteRepositoryTag(research(), "repo-team-app", "next"));
  waitFor(client.deleteRepositoryManifest(research(), "repo-team-app", digest));
  EXPECT_EQ(waitFor(client.listRepositoryImages(research(), "repo-team-app")).size(), app.size() - 1);

  const auto flaky = waitFor(client.listRepositoryImages(research(), "repo-team-flaky"));
  int refused = 0;
  // The loop walks a list fetched beforehand, so deletes on the server do not disturb it. Seven of
  // the nine manifests go, and the two held digests count as refused.
  for (const auto& image : flaky) {
    if (!failureOf(client.deleteRepositoryManifest(research(), "repo-team-flaky", image.digest)).empty()) ++refused;
  }
  EXPECT_EQ(refused, 2);

  const auto created = waitFor(client.createRepository(research(), "team/new", "A new one", {{"owner", "me"}}));
  // The empty continuation drops the repository, as failureOf takes a future without a value. The
  // name is taken by now, so the create must fail.
  EXPECT_NE(failureOf(client.createRepository(research(), "team/new", "", {}).then([](const ProjectRepository&) {})), "");
  waitFor(client.updateRepository(research(), created.id, "team/new", "Changed", {}));
  waitFor(client.deleteRepository(research(), created.id));
  EXPECT_NE(errorOf(client.listRepositoryImages(research(), created.id)).find("Repository not found"), std::string::npos);
}

TEST_F(LoopbackResourcesTest, MailboxesOfTheProjectAndARoomAndATakenAddress) {
  const auto all = waitFor(client.listMailboxesPage(research(), 100, 0, ""));
  EXPECT_EQ(all.total, 4);
  bool outsideTheGrants = false;
  // The flag gathers over all mailboxes, so one in "private-intake" is enough wherever it stands
  // in the list.
  for (const auto& mailbox : all.mailboxes) outsideTheGrants |= mailbox.room == "private-intake";
  EXPECT_TRUE(outsideTheGrants);
  EXPECT_EQ(waitFor(client.listRoomMailboxesPage(research(), "lobby", 100, 0, "")).total, 2);
  // The filter is in capitals to show that case does not matter.
  EXPECT_EQ(waitFor(client.listMailboxesPage(research(), 100, 0, "DESIGN")).total, 1);

  waitFor(client.createMailbox(research(), "new@mail.loopback.test", "lobby", "email", false, {}));
  EXPECT_NE(failureOf(client.createMailbox(research(), "new@mail.loopback.test", "lobby", "email", false, {}))
                .find("Status code: 409, body: taken"),
            std::string::npos);
  EXPECT_NE(failureOf(client.createMailbox(research(), "@mail.loopback.test", "lobby", "email", false, {})), "");
  waitFor(client.updateMailbox(research(), "new@mail.loopback.test", "design-review", "inbox", true, {}));
  // The update moved the new mailbox from "lobby" to this room, where it joins one that was there
  // before.
  EXPECT_EQ(waitFor(client.listRoomMailboxesPage(research(), "design-review", 100, 0, "")).total, 2);
  waitFor(client.deleteMailbox(research(), "new@mail.loopback.test"));
  // Four again, the starting count, so the refused creates left nothing behind.
  EXPECT_EQ(waitFor(client.listMailboxesPage(research(), 100, 0, "")).total, 4);
}

}  // namespace
}  // namespace tandrel::testing
