// The participant table of the messaging client against the test room
// server's "messaging" toolkit: the four control messages, who may change
// the table, enabling and disabling, reconnections, participant attributes
// and received room messages.

#include "support/room_client_fixture.h"

#include "support/advance_until.h"

#include "support/peers/test_messaging_toolkit.h"
#include "tandrel/room/participant.h"
#include "tandrel/services/messaging_client.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

using namespace std::chrono_literals;

// Tests push control messages from the server and then wait for a number of published room message
// events, which tells them that the client has handled those messages. The table, the listeners
// and the log are checked only after that wait.
class MessagingParticipants : public RoomClientFixture {
protected:
  // Tests that look up participants by index rely on this order: "a" is entry 0 and "b" is entry
  // 1.
  MessagingParticipants() {
    messaging.participants = {{"a", "agent", Json{{"name", "A"}}}, {"b", "user", Json::object()}};
    server.answer("test.ping", std::make_shared<EmptyContent>());
  }

  // Recording starts before enable(), so the "messaging.enabled" message is counted as the first
  // event. Tests that use this helper include it in the totals they wait for.
  MessagingClient& startMessaging() {
    auto& room = startClient();
    recordEvents();
    room.messaging().enable();
    EXPECT_TRUE(pumpUntil([&] { return room.messaging().isOnline(); }));
    return room.messaging();
  }

  // Keeps the table's own order, so comparisons check positions as well as membership.
  std::vector<std::string> tableIds() const {
    std::vector<std::string> ids;
    for (const auto& participant : client->messaging().remoteParticipants()) ids.push_back(participant->id());
    return ids;
  }

  // Waits until `count` room message events were published.
  bool waitForMessageEvents(std::size_t count) {
    // The count is a total since recording began, not the number of new events. A test that has
    // seen 4 and pushes 2 more must wait for 6.
    return pumpUntil([&] { return messageEvents().size() >= count; });
  }
  // Picks the room messages out of all recorded events, in the order they were published.
  std::vector<RoomMessage> messageEvents() const {
    std::vector<RoomMessage> out;
    for (const auto& event : events) {
      if (const auto* message = eventAs<RoomMessageEvent>(event)) out.push_back(message->message());
    }
    return out;
  }

  // A round trip: everything the client sent before it has reached the
  // server when it returns.
  void roundTrip() { (void)waitFor(client->sendRequest("test.ping", Json::object())); }

  // Pumps real events and runs fake-clock waits until `done` holds.
  bool advanceUntil(const std::function<bool()>& done) { return tandrel::testing::advanceUntil(clock, done); }

  TestMessagingToolkit messaging{host};
};

TEST_F(MessagingParticipants, TheTableFollowsTheFourControlMessages) {
  auto& room = startClient();
  recordEvents();
  int notified = 0;
  auto listener = room.messaging().addListener([&] { ++notified; });
  room.messaging().enable();
  ASSERT_TRUE(pumpUntil([&] { return room.messaging().isOnline(); }));
  EXPECT_GE(notified, 1);
  EXPECT_EQ(tableIds(), (std::vector<std::string>{"a", "b"}));
  // Kept so that the test can later check what happens to this same object when its entry is
  // removed.
  auto a = room.messaging().remoteParticipants()[0];
  EXPECT_EQ(a->role(), "agent");
  EXPECT_EQ(a->attributes(), Json({{"name", "A"}}));
  EXPECT_TRUE(a->isOnline());
  EXPECT_EQ(&a->room(), &room);

  auto& connection = *server.lastConnection();
  messaging.pushParticipantEnabled(connection, {"c", "agent", Json::object()});
  messaging.pushParticipantEnabled(connection, {"b", "agent", Json{{"name", "B"}}});  // replaces in place
  // One "messaging.enabled" plus the two pushes above.
  ASSERT_TRUE(waitForMessageEvents(3));
  // "b" keeps its second place although it was announced again after "c", and only its role and
  // attributes change.
  EXPECT_EQ(tableIds(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(room.messaging().remoteParticipants()[1]->role(), "agent");
  EXPECT_EQ(room.messaging().remoteParticipants()[1]->attributes(), Json({{"name", "B"}}));

  int aNotified = 0;
  auto aListener = a->addListener([&] { ++aNotified; });
  messaging.pushParticipantDisabled(connection, "a");
  ASSERT_TRUE(waitForMessageEvents(4));
  EXPECT_EQ(tableIds(), (std::vector<std::string>{"b", "c"}));
  EXPECT_FALSE(a->isOnline());
  EXPECT_EQ(aNotified, 1);

  // Attributes merge into the sender's own entry; listeners hear of it even
  // when nothing changed. A sender outside the table changes nothing.
  auto c = room.messaging().remoteParticipants()[1];
  // Reset so that only the attribute messages are counted. With "a" gone, index 1 is now "c".
  notified = 0;
  messaging.pushParticipantAttributes(connection, "c", Json{{"name", "C"}});
  messaging.pushParticipantAttributes(connection, "c", Json{{"name", "C"}});
  messaging.pushParticipantAttributes(connection, "stranger", Json{{"name", "X"}});
  // Four earlier events plus these three. The one from "stranger" is published too, although it
  // leaves the table alone.
  ASSERT_TRUE(waitForMessageEvents(7));
  EXPECT_EQ(c->attributes(), Json({{"name", "C"}}));
  // One for the change to "C" and one for the identical repeat; the message from "stranger" adds
  // none.
  EXPECT_EQ(notified, 2);

  std::vector<std::string> names;
  for (const auto& message : messageEvents()) names.push_back(message.type);
  EXPECT_EQ(names, (std::vector<std::string>{"messaging.enabled", "participant.enabled", "participant.enabled",
                                             "participant.disabled", "participant.attributes",
                                             "participant.attributes", "participant.attributes"}));
}

TEST_F(MessagingParticipants, ARemoteParticipantSpeaksOnlyForItself) {
  auto& messagingClient = startMessaging();
  auto& connection = *server.lastConnection();
  LogCapture logs;
  // The last argument is the sender. Here "a" announces another id, and below it tries to remove
  // "b".
  messaging.pushParticipantEnabled(connection, {"impostor", "agent", Json{{"name", "agent"}}}, "a");
  messaging.pushParticipantDisabled(connection, "b", "a");
  // Had this list from "b" been applied, the table would hold only "a".
  messaging.pushEnabled(connection, std::vector<TestParticipant>{{"a", "agent"}}, "b");
  // All three ignored messages are still published, which with "messaging.enabled" makes four.
  ASSERT_TRUE(waitForMessageEvents(4));
  EXPECT_EQ(tableIds(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(logs.contains("ignoring participant impostor announced by participant a"));
  EXPECT_TRUE(logs.contains("ignoring the removal of participant b by participant a"));
  EXPECT_TRUE(logs.contains("ignoring a participant list from participant b"));

  // Its own entry it may announce again or remove.
  messaging.pushParticipantEnabled(connection, {"a", "agent", Json{{"name", "A2"}}}, "a");
  // The same removal was ignored when "a" sent it; coming from "b" itself it takes effect.
  messaging.pushParticipantDisabled(connection, "b", "b");
  ASSERT_TRUE(waitForMessageEvents(6));
  EXPECT_EQ(tableIds(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(messagingClient.remoteParticipants()[0]->attributes(), Json({{"name", "A2"}}));
  // Every one of them is still published.
  EXPECT_EQ(messageEvents()[1].fromParticipantId, "a");
}

TEST_F(MessagingParticipants, EnablingTwiceOnOneConnectionSendsOneEnable) {
  // Without the list the client stays offline, so the second enable() is made while the first is
  // still unanswered.
  messaging.announceOnEnable = false;
  auto& room = startClient();
  room.messaging().enable();
  room.messaging().enable();
  // Gives a second enable request time to reach the server, so the count of one below means
  // something.
  roundTrip();
  EXPECT_EQ(messaging.enableCalls(), 1u);
  EXPECT_FALSE(room.messaging().isOnline());
  ASSERT_EQ(host.callsOf("messaging", "enable")[0]->arguments(), Json({{"type", "json"}, {"json", Json::object()}}));
}

TEST_F(MessagingParticipants, DisablingEmptiesTheTableAndTellsTheRoom) {
  auto& messagingClient = startMessaging();
  auto a = messagingClient.remoteParticipants()[0];
  // Nothing is pumped before the checks that follow: the table empties and the held participant
  // goes offline within the call itself. Only the message to the room needs the round trip.
  messagingClient.disable();
  EXPECT_FALSE(messagingClient.isOnline());
  EXPECT_TRUE(messagingClient.remoteParticipants().empty());
  EXPECT_FALSE(a->isOnline());
  roundTrip();
  EXPECT_EQ(messaging.disableCalls(), 1u);
}

TEST_F(MessagingParticipants, AListThatArrivesAfterDisableIsAnsweredWithDisable) {
  messaging.announceOnEnable = false;
  auto& room = startClient();
  recordEvents();
  room.messaging().enable();
  // The enable request must have reached the server before disable() is called, so that the list
  // pushed later is a late answer to it.
  ASSERT_TRUE(pumpUntil([&] { return messaging.enableCalls() == 1; }));
  room.messaging().disable();  // not online yet: nothing to tell the room
  roundTrip();
  EXPECT_EQ(messaging.disableCalls(), 0u);
  // The room now counts this client as enabled although it no longer wants to be, so the client
  // replies with the disable it left out earlier and stays offline.
  messaging.pushEnabled(*server.lastConnection());
  ASSERT_TRUE(pumpUntil([&] { return messaging.disableCalls() == 1; }));
  EXPECT_FALSE(room.messaging().isOnline());
  EXPECT_TRUE(room.messaging().remoteParticipants().empty());
}

TEST_F(MessagingParticipants, EveryConnectionGetsItsOwnParticipants) {
  startMessaging();
  auto& room = *client;
  auto oldA = room.messaging().remoteParticipants()[0];
  connection(0).close(1011);
  ASSERT_TRUE(pumpUntil([&] { return !room.isConnected(); }));
  // The table is emptied as soon as the connection is lost, without waiting for the next list.
  EXPECT_TRUE(room.messaging().remoteParticipants().empty());
  EXPECT_FALSE(room.messaging().isOnline());
  EXPECT_FALSE(oldA->isOnline());

  ASSERT_TRUE(advanceUntil([&] { return room.messaging().isOnline(); }));
  // The test calls enable() once, through startMessaging(); the second request is made by the
  // client itself on the new connection.
  EXPECT_EQ(messaging.enableCalls(), 2u);
  EXPECT_EQ(host.callsOf("messaging", "enable")[1]->connection()->index(), 1);
  EXPECT_EQ(tableIds(), (std::vector<std::string>{"a", "b"}));
  // The ids are the same but the objects are not. A participant held from the old connection stays
  // offline for good.
  EXPECT_NE(room.messaging().remoteParticipants()[0], oldA);
  EXPECT_FALSE(oldA->isOnline());
}

TEST_F(MessagingParticipants, SettingAnUnchangedAttributeSendsItButDoesNotNotify) {
  auto& room = startClient();
  auto local = room.localParticipant();
  int notified = 0;
  auto listener = local->addListener([&] { ++notified; });
  local->setAttribute("current_file", "a.txt");
  local->setAttribute("current_file", "a.txt");
  // Both calls send a message, even though the second one changes nothing.
  ASSERT_TRUE(pumpUntil([&] { return server.messagesOfType("set_attributes").size() == 2; }));
  // Only the first call changed the value, so the listener ran once.
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(*server.messagesOfType("set_attributes")[1].header, Json({{"current_file", "a.txt"}}));
  // Lists and objects always count as changed.
  local->setAttribute("tags", Json::array({1}));
  local->setAttribute("tags", Json::array({1}));
  // One from "current_file" plus two from "tags": the equal array still notifies the second time.
  EXPECT_EQ(notified, 3);
}

TEST_F(MessagingParticipants, ReceivedMessagesArePublishedWithTheirAttachment) {
  // Messaging is not enabled in this test, and received messages are published all the same.
  startClient();
  recordEvents();
  auto& connection = *server.lastConnection();
  // The length is given because the data starts with a zero byte; without it QByteArray would stop
  // there and be empty.
  TestMessagingToolkit::pushRoomMessage(connection, "a", "chat", Json{{"text", "hi"}}, QByteArray("\x00\x01", 2));
  TestMessagingToolkit::pushRoomMessage(connection, "a", "chat", Json{{"text", "bare"}});
  ASSERT_TRUE(waitForMessageEvents(2));
  const auto received = messageEvents();
  EXPECT_EQ(received[0].fromParticipantId, "a");
  EXPECT_EQ(received[0].type, "chat");
  EXPECT_EQ(received[0].message, Json({{"text", "hi"}}));
  ASSERT_TRUE(received[0].attachment);
  EXPECT_EQ(*received[0].attachment, QByteArray("\x00\x01", 2));
  // A message sent without an attachment has no value here, rather than an empty one.
  EXPECT_FALSE(received[1].attachment);
  // The event takes its name from the message type.
  EXPECT_EQ(eventAs<RoomMessageEvent>(events.back())->name(), "chat");

  // A message without its required fields publishes nothing.
  async::UncaughtErrorCapture uncaught;
  // This one has no "type"; the next has one, but its "message" is a number instead of an object.
  connection.pushPacked("messaging.send", Json{{"from_participant_id", "a"}, {"message", Json::object()}});
  connection.pushPacked("messaging.send", Json{{"from_participant_id", "a"}, {"type", "chat"}, {"message", 3}});
  // A valid message sent last works as a marker: once it is published, the two bad ones before it
  // have been handled.
  TestMessagingToolkit::pushRoomMessage(connection, "a", "after", Json::object());
  ASSERT_TRUE(waitForMessageEvents(3));
  EXPECT_EQ(messageEvents()[2].type, "after");
  // Each bad message raises its own uncaught error, and neither stops the messages that follow.
  ASSERT_EQ(uncaught.errors().size(), 2u);
  EXPECT_TRUE(errorAs<TypeError>(uncaught.errors()[0]));
}

}  // namespace
}  // namespace tandrel::testing
