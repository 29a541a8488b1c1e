// The platform's managed agents, read and changed by the application's own
// account client: listings by view and filter, create with a taken name,
// update, grants by agent and by e-mail, secrets, delete.

#include "platform_test_support.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/account/tandrel_exception.h"

namespace tandrel::testing {
namespace {

using loopback::LoopbackPlatform;

// A fixture that gives a test its own platform and an account client signed in to it through the
// platform's API address. The tests go through the client and turn to platform.data() for the ids
// of seeded projects, agents and members.
class LoopbackAgentsTest : public ::testing::Test {
protected:
  LoopbackAgentsTest()
      : client(platform.apiUrl().toStdString(), signInTo(platform)["access_token"].get<std::string>()) {}

  [[nodiscard]] std::string research() const { return platform.data().projects.at(0).id; }
  // Pumps until the future is done and returns its error as text, or "succeeded", so a call that
  // wrongly goes through shows up as a readable mismatch instead of an exception.
  template <class T>
  std::string failureOf(const async::Future<T>& future) {
    pumpUntil([&] { return future.isDone(); });
    return future.hasError() ? describeError(future.error()) : std::string("succeeded");
  }

  // Must stay declared before client: members are built in this order, and client's initializer
  // already signs in to the platform.
  LoopbackPlatform platform;
  Tandrel client;
};

TEST_F(LoopbackAgentsTest, ListsAllAgentsAndThoseTheUserHoldsAGrantOn) {
  const auto all = waitFor(client.listAgentsPage(research(), 100, 0));
  ASSERT_EQ(all.total, 2);
  EXPECT_EQ(all.agents[0].name, "support-bot");
  EXPECT_EQ(all.agents[0].configuration["allowed_models"][0]["model"], "gpt-5.5");
  const auto mine = waitFor(client.listAgentGrantsByUserPage(research(), 100, 0));
  // Of the two agents, just the one the user holds a grant on is listed. The assertion also guards
  // the indexing below.
  ASSERT_EQ(mine.agentGrants.size(), 1u);
  EXPECT_EQ(mine.agentGrants[0].agent.name, "support-bot");
  EXPECT_TRUE(mine.agentGrants[0].permissions.admin);
  // The filter "TRI" finds "triage", so it ignores case. The next line takes a page of one after
  // skipping one, which is the second agent.
  EXPECT_EQ(waitFor(client.listAgentsPage(research(), 100, 0, std::string("TRI"))).agents.size(), 1u);
  EXPECT_EQ(waitFor(client.listAgentsPage(research(), 1, 1)).agents.at(0).name, "triage");
}

TEST_F(LoopbackAgentsTest, CreatesUpdatesSharesAndDeletesAnAgent) {
  const Json spec = {{"metadata", {{"name", "helper"}}}, {"allowed_models", Json::array()}};
  // The creator gets an admin grant along with the agent, and it counts as the first of the two
  // members expected below.
  const auto agent = waitFor(client.createAgent(research(), spec, {{platform.data().user.id, ManagedAgentGrant{true}}}));
  EXPECT_EQ(agent.name, "helper");
  EXPECT_EQ(failureOf(client.createAgent(research(), spec, {})), "HttpException: The agent name is already in use");

  Json changed = spec;
  changed["allowed_models"] = Json::array({{{"provider", "openai"}, {"model", "gpt-6"}}});
  waitFor(client.updateAgent(research(), agent.id, changed));
  // The agent is fetched by name here though it was updated by id. Comparing the whole
  // configuration shows that the metadata outlived the change of models.
  EXPECT_EQ(waitFor(client.getAgent(research(), "helper")).configuration, changed);

  waitFor(client.createAgentGrantByEmail(research(), agent.id, "GRACE@loopback.test"));
  EXPECT_TRUE(failureOf(client.createAgentGrantByEmail(research(), agent.id, "nobody@x"))
                  .starts_with("HttpException: Failed to create agent grant. Status code: 404"));
  auto members = waitFor(client.listAgentMembersByAgent(research(), "helper"));
  // The creator and the member just added by e-mail; the refused address added nobody.
  ASSERT_EQ(members.users.size(), 2u);
  const std::string grace = platform.data().members.at(1).id;
  waitFor(client.updateAgentGrant(research(), agent.id, grace, ManagedAgentGrant{true}));
  members = waitFor(client.listAgentMembersByAgent(research(), "helper"));
  // The creator was admin from the start, so this holds for both once the other member's grant has
  // been raised.
  for (const auto& user : members.users) EXPECT_EQ(user["permissions"]["admin"], true) << user.dump();
  waitFor(client.deleteAgentGrant(research(), agent.id, grace));
  EXPECT_EQ(waitFor(client.listAgentMembersByAgent(research(), "helper")).users.size(), 1u);

  waitFor(client.deleteAgent(research(), agent.id));
  EXPECT_TRUE(failureOf(client.getAgent(research(), "helper")).ends_with("agent not found"));
}

TEST_F(LoopbackAgentsTest, KeepsAnAgentsSecretsWithTheirValuesOutOfListings) {
  const std::string agent = platform.data().projects.at(0).agents.at(0).id;
  EXPECT_EQ(waitFor(client.listAgentSecrets(research(), agent)).size(), 1u);
  EXPECT_EQ(waitFor(client.createAgentSecret(research(), agent, "db.password", "db.password", "s3cret")), "db.password");
  EXPECT_TRUE(failureOf(client.createAgentSecret(research(), agent, "db.password", "db.password", "x"))
                  .starts_with("HttpException: Failed to create agent secret. Status code: 409"));
  EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(
                waitFor(client.getAgentSecret(research(), agent, "db.password")).dataBase64)),
            "s3cret");
  // The first "db.password" is the secret's id and "db-password" its new name. The id outlives the
  // renaming, so the deletion below still uses the old text.
  waitFor(client.updateAgentSecret(research(), agent, "db.password", "db-password", "new"));
  const auto listed = waitFor(client.listAgentSecrets(research(), agent));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].name, "db-password");
  waitFor(client.deleteAgentSecret(research(), agent, "db.password"));
  EXPECT_EQ(waitFor(client.listAgentSecrets(research(), agent)).size(), 1u);
}

}  // namespace
}  // namespace tandrel::testing
