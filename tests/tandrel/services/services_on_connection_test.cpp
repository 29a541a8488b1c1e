// Service clients stand on the room connection alone: made on a bare
// connection (no room client), they send through it, and the connection runs
// their hooks at its turns (messaging asks for messaging again after a
// reconnection and stops with the connection).

#include "support/room_client_fixture.h"

#include "support/peers/test_messaging_toolkit.h"
#include "support/peers/test_queues_toolkit.h"
#include "tandrel/room/room_connection.h"
#include "tandrel/services/messaging_client.h"
#include "tandrel/services/queues_client.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

class ServicesOnConnection : public RoomClientFixture {
protected:
  ~ServicesOnConnection() override {
    bare.reset();
    async::drainMicrotasks();
  }

  RoomConnection& startConnection() {
    bare = std::make_unique<RoomConnection>(factoryFor({server.url()}));
    return *bare;
  }

  TestQueuesToolkit queues{host};
  TestMessagingToolkit messagingToolkit{host};
  std::unique_ptr<RoomConnection> bare;
};

TEST_F(ServicesOnConnection, AQueuesClientSendsThroughTheConnection) {
  auto& room = startConnection();
  QueuesClient api(room);
  waitFor(room.start());
  waitFor(api.send("jobs", Json{{"task", 1}}));
  EXPECT_EQ(waitFor(api.receive("jobs")), Json({{"task", 1}}));
}

TEST_F(ServicesOnConnection, TheConnectionRunsAMessagingClientsHooks) {
  messagingToolkit.participants = {{"a", "agent", Json{{"name", "A"}}}};
  auto& room = startConnection();
  MessagingClient messaging(room);
  messaging.enable();
  waitFor(room.start());
  ASSERT_TRUE(pumpUntil([&] { return messaging.isOnline(); }));
  ASSERT_EQ(messaging.remoteParticipants().size(), 1u);
  const auto agent = messaging.remoteParticipants().front();

  // A lost connection takes the participants offline; the new one asks for
  // messaging again before it counts as connected.
  connection(0).close(4000, "gone");
  ASSERT_TRUE(pumpUntil([&] { return !room.isConnected(); }));
  EXPECT_FALSE(messaging.isOnline());
  EXPECT_TRUE(messaging.remoteParticipants().empty());
  ASSERT_TRUE(runNextWait());
  ASSERT_TRUE(pumpUntil([&] { return room.isConnected() && messaging.isOnline(); }));

  room.dispose();
  EXPECT_EQ(roomErrorOf(messaging.sendMessage(agent, "chat", Json::object())).message(),
            "Cannot send messages because messaging has been stopped");
}

}  // namespace
}  // namespace tandrel::testing
