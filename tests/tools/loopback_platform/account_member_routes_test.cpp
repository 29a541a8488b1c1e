// Members and grants the platform keeps: flags that a PUT changes, a DELETE
// that removes, an invitation that adds, and room and agent room grants
// made, changed and removed, read back by the application's account client.

#include "platform_test_support.h"
#include "tandrel/account/tandrel_client.h"

#include <algorithm>

namespace tandrel::testing {
namespace {

using loopback::LoopbackPlatform;

// Checks through a signed-in client that changes to members and grants can be read back. Each test
// has a platform of its own, so the counts start from the seeded records and hold in either order
// of the tests. Both work on the first project and find people by address, then use the id from
// that record for the changes.
class LoopbackMemberRoutesTest : public ::testing::Test {
protected:
  LoopbackMemberRoutesTest()
      : client(platform.apiUrl().toStdString(), signInTo(platform)["access_token"].get<std::string>()) {}

  [[nodiscard]] const std::string& research() const { return platform.data().projects.at(0).id; }
  // The platform's filter also matches parts of an address, so the exact one is picked from the
  // page. Null means there is no such member.
  [[nodiscard]] Json memberWithEmail(const std::string& email) {
    for (const auto& member : waitFor(client.getUsersInProjectPage(research(), 100, 0, email)).members) {
      const Json user = member.toJson();
      if (user["email"] == email) return user;
    }
    return nullptr;
  }

  // Declared before the client, which is built from its URL and token.
  LoopbackPlatform platform;
  Tandrel client;
};

TEST_F(LoopbackMemberRoutesTest, MembersKeepTheirFlagsAndComeAndGo) {
  const Json grace = memberWithEmail("grace@loopback.test");
  ASSERT_TRUE(grace.is_object());
  const std::string id = grace["id"];
  waitFor(client.updateUser(research(), id, true, false, true, false, true));
  const Json changed = memberWithEmail("grace@loopback.test");
  EXPECT_EQ(changed["is_admin"], true);
  EXPECT_EQ(changed["can_create_rooms"], true);
  EXPECT_EQ(changed["is_developer"], false);
  EXPECT_EQ(waitFor(client.getUserProfile(id))["email"], "grace@loopback.test");

  waitFor(client.addUserToProjectByEmail(research(), "newcomer@loopback.test", QUrl("https://studio.test")));
  EXPECT_TRUE(memberWithEmail("newcomer@loopback.test").is_object());
  waitFor(client.removeUserFromProject(research(), id));
  EXPECT_TRUE(memberWithEmail("grace@loopback.test").is_null());
  // One member joined and one left, so there are still 130; skipping 100 leaves 30.
  EXPECT_EQ(waitFor(client.getUsersInProjectPage(research(), 100, 100)).members.size(), 30u) << "a second page";
}

TEST_F(LoopbackMemberRoutesTest, RoomGrantsAreMadeChangedAndRemoved) {
  const auto crowd = waitFor(client.listRoomGrantsByRoom(research(), "crowd"));
  // Exactly the generated grants: real members get theirs before this room is made.
  EXPECT_EQ(crowd.size(), 1000u);
  const Json alan = memberWithEmail("alan@loopback.test");
  const std::string alanId = alan["id"];
  const auto lobby = waitFor(client.listRoomGrantsByRoom(research(), "lobby"));
  ASSERT_FALSE(lobby.empty());
  const Room room = lobby.front().room;
  ApiScope storage;
  storage.storage = StorageGrant{};
  waitFor(client.updateRoomGrant(research(), room.id, alanId, storage));
  const auto mine = waitFor(client.listRoomGrantsByUser(research(), alanId, 500));
  ASSERT_FALSE(mine.empty());
  // The update changes the grant in place, so it is still the first in Alan's list.
  EXPECT_EQ(mine.front().permissions, storage);
  waitFor(client.deleteRoomGrant(research(), room.id, alanId));
  EXPECT_EQ(waitFor(client.listRoomGrantsByUser(research(), alanId, 500)).size(), mine.size() - 1);
  // The capitals check that the address is matched without regard to case. The grant removed above
  // is made again, which brings the count back.
  waitFor(client.createRoomGrantByEmail(research(), room.id, "ALAN@loopback.test", ApiScope::userDefault(),
                                        QUrl("https://studio.test")));
  EXPECT_EQ(waitFor(client.listRoomGrantsByUser(research(), alanId, 500)).size(), mine.size());

  const auto agents = waitFor(client.listAgents(research()));
  // The third agent is "critic", added when the first grant request above built the project's
  // records.
  ASSERT_EQ(agents.size(), 3u);
  const auto critic = std::find_if(agents.begin(), agents.end(), [](const ManagedAgent& a) { return a.name == "critic"; });
  ASSERT_NE(critic, agents.end());
  waitFor(client.createAgentRoomGrant(research(), critic->id, room.id, AgentRoomGrant::fromApiScope(storage)));
  const auto agentGrants = waitFor(client.listAgentRoomGrantsByRoom(research(), room.name));
  // The seeded grant of the first agent plus the one just made for "critic".
  EXPECT_EQ(agentGrants.size(), 2u);
  waitFor(client.deleteAgentRoomGrant(research(), critic->id, room.id));
  EXPECT_EQ(waitFor(client.listAgentRoomGrantsByRoom(research(), room.name)).size(), 1u);
}

}  // namespace
}  // namespace tandrel::testing
