// Sending room messages through the messaging client against the test room
// server: the "send" body, the one ordered queue across a reconnection,
// recipients that are gone, and stopping.

#include "support/room_client_fixture.h"

#include "support/advance_until.h"

#include "support/peers/test_messaging_toolkit.h"
#include "tandrel/room/participant.h"
#include "tandrel/services/messaging_client.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

using namespace std::chrono_literals;

// Pairs the room client with a scripted messaging toolkit that records every send the server
// receives. remote() and send() go through the fixture's client, so a test creates that client
// before calling either one.
class MessagingSend : public RoomClientFixture {
protected:
  // The participants are set before any client starts, so the list announced on enable already
  // holds "a" and "b". The "test.ping" answer is what lets roundTrip() finish.
  MessagingSend() {
    messaging.participants = {{"a", "agent", Json{{"name", "A"}}}, {"b", "user", Json::object()}};
    server.answer("test.ping", std::make_shared<EmptyContent>());
  }

  // enable() returns before the client is online, so this pumps events until the participant list
  // has arrived. The check is an EXPECT because gtest's ASSERT macros cannot be used in a function
  // that returns a value.
  MessagingClient& startMessaging() {
    auto& room = startClient();
    room.messaging().enable();
    EXPECT_TRUE(pumpUntil([&] { return room.messaging().isOnline(); }));
    return room.messaging();
  }

  // Searches the current table on each call, so after a reconnection the same id gives a different
  // object. The result is null when the id is not listed.
  RemoteParticipantPtr remote(const std::string& id) const {
    for (const auto& participant : client->messaging().remoteParticipants()) {
      if (participant->id() == id) return participant;
    }
    return nullptr;
  }

  // Leaving out the attachment means none is sent, which differs from passing an empty QByteArray.
  async::Future<void> send(ParticipantPtr to, const std::string& text,
                           std::optional<QByteArray> attachment = std::nullopt) {
    return client->messaging().sendMessage(std::move(to), "chat", Json{{"text", text}}, std::move(attachment));
  }

  // Used before checking that something has not been sent: by the time the answer is back, a
  // message sent too early would have reached the server.
  void roundTrip() { (void)waitFor(client->sendRequest("test.ping", Json::object())); }

  bool advanceUntil(const std::function<bool()>& done) { return tandrel::testing::advanceUntil(clock, done); }

  TestMessagingToolkit messaging{host};
};

TEST_F(MessagingSend, SendsTheMessageToItsRecipient) {
  auto& messagingClient = startMessaging();
  waitFor(send(remote("a"), "hi"));
  waitFor(send(remote("b"), "file", QByteArray("xyz")));
  waitFor(send(remote("a"), "nothing", QByteArray()));
  // The local participant is not in the remote table, yet it is accepted as a recipient.
  waitFor(send(client->localParticipant(), "me"));
  ASSERT_EQ(messaging.sent().size(), 4u);

  const auto& first = messaging.sent()[0];
  // The message travels as JSON text inside "message_json", not as a nested object. Comparing the
  // whole input also shows that a send without an attachment adds no field for one.
  EXPECT_EQ(contentAs<JsonContent>(first.call->input())->json(),
            Json({{"type", "chat"}, {"message_json", R"({"text":"hi"})"}, {"to_participant_id", "a"}}));
  // The three bytes of "xyz" become the four base64 characters "eHl6".
  EXPECT_EQ(messaging.sent()[1].attachmentBase64, "eHl6");
  EXPECT_EQ(messaging.sent()[1].to, "b");
  EXPECT_EQ(messaging.sent()[2].attachmentBase64, "");  // an empty attachment is still sent
  EXPECT_EQ(messaging.sent()[3].to, client->localParticipant()->id());
  (void)messagingClient;
}

TEST_F(MessagingSend, NothingIsSentBeforeTheRoomClientStarts) {
  // makeClient() builds the client without starting it. The recipient is null here, and the error
  // is still the one about not being started.
  auto& room = makeClient();
  EXPECT_EQ(roomErrorOf(room.messaging().sendMessage(nullptr, "chat", Json::object())).message(),
            "Cannot send messages because messaging has not been started");
}

TEST_F(MessagingSend, AnEnabledClientWaitsUntilItIsOnline) {
  // The toolkit holds back the participant list, so the client stays enabled but not online.
  messaging.announceOnEnable = false;
  auto& room = startClient();
  room.messaging().enable();
  // Addressed to the local participant, since no remote one is known before the list arrives.
  auto sent = send(room.localParticipant(), "early");
  // It waits for the change without polling: no timer runs meanwhile.
  roundTrip();
  EXPECT_EQ(clock.pendingTimers(), 0u);
  EXPECT_TRUE(messaging.sent().empty());
  // Pushing the list by hand brings the client online, which releases the waiting send.
  messaging.pushEnabled(*server.lastConnection());
  ASSERT_TRUE(pumpUntil([&] { return sent.isDone(); }));
  waitFor(sent);
  EXPECT_EQ(messaging.sent().size(), 1u);
}

// Messages queued while the room is disconnected go out after the
// reconnection, in order, each after the previous one was answered, to the
// participants of the new connection found by their ids.
TEST_F(MessagingSend, QueuedMessagesAreDeliveredInOrderAfterAReconnection) {
  auto& messagingClient = startMessaging();
  auto a = remote("a");
  // Answers are held back so that the test decides when each send completes.
  messaging.answerSendsAtOnce = false;
  connection(0).close(1011, "restart");
  // The client learns of the close only while events are pumped. Waiting here makes sure that all
  // three messages are queued while disconnected.
  ASSERT_TRUE(pumpUntil([&] { return !client->isConnected(); }));
  EXPECT_FALSE(a->isOnline());
  std::vector<async::Future<void>> sends{send(a, "one"), send(a, "two"), send(a, "three")};

  ASSERT_TRUE(advanceUntil([&] { return messaging.sent().size() == 1; }));
  // The sends were given the old object, but "a" is now a new one. They can only arrive if the
  // recipient is looked up again by id.
  auto newA = remote("a");
  ASSERT_TRUE(newA);
  EXPECT_NE(newA, a);
  // With i = 0 only "one" has arrived, and it stays alone through a round trip; answering it
  // completes sends[0] and lets "two" through. At i = 2 nothing is left to wait for, so
  // waitForSends is skipped.
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(messaging.sent().size(), i + 1);
    roundTrip();  // the next message waits for this one's answer
    EXPECT_EQ(messaging.sent().size(), i + 1);
    EXPECT_FALSE(sends[i].isDone());
    messaging.answerSend(i);
    waitFor(sends[i]);
    if (i < 2) {
      ASSERT_TRUE(messaging.waitForSends(i + 2));
    }
  }
  std::vector<std::string> texts;
  for (const auto& sent : messaging.sent()) {
    texts.push_back(sent.message["text"].get<std::string>());
    EXPECT_EQ(sent.to, "a");
    // Connections are counted from 0, so index 1 is the one made after the close.
    EXPECT_EQ(sent.call->connection()->index(), 1);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "three"}));
  (void)messagingClient;
}

TEST_F(MessagingSend, ARecipientAbsentOnceOnlineIsNotFound) {
  auto& messagingClient = startMessaging();
  auto a = remote("a");
  auto b = remote("b");
  messaging.pushParticipantDisabled(*server.lastConnection(), "b");
  ASSERT_TRUE(pumpUntil([&] { return !b->isOnline(); }));
  // The send to "b" is queued first and fails, and the send to "a" behind it must still go
  // through.
  auto toB = send(b, "lost");
  auto toA = send(a, "kept");
  EXPECT_EQ(roomErrorOf(toB).message(), "the participant was not found");
  waitFor(toA);
  ASSERT_EQ(messaging.sent().size(), 1u);
  EXPECT_EQ(messaging.sent()[0].to, "a");

  // Across a reconnection whose list no longer has "a".
  connection(0).close(1011);
  ASSERT_TRUE(pumpUntil([&] { return !client->isConnected(); }));
  // Changed before the client reconnects, so the list announced on the second connection holds
  // only "b".
  messaging.participants = {{"b", "user"}};
  auto afterward = send(a, "gone");
  ASSERT_TRUE(advanceUntil([&] { return afterward.isDone(); }));
  EXPECT_EQ(roomErrorOf(afterward).message(), "the participant was not found");
  // Still the one message to "a" from before: neither failed send reached the toolkit.
  EXPECT_EQ(messaging.sent().size(), 1u);
  (void)messagingClient;
}

TEST_F(MessagingSend, ARecipientTheRoomDoesNotKnowIsTakenOffline) {
  auto& messagingClient = startMessaging();
  auto a = remote("a");
  // The client still lists "a" at this point, so the refusal comes from the room's answer and not
  // from the client's own lookup.
  messaging.sendAnswer = [](const SentRoomMessage&) -> ContentPtr {
    return std::make_shared<ErrorContent>("the participant was not found");
  };
  LogCapture logs;
  EXPECT_EQ(roomErrorOf(send(a, "hi")).message(), "the participant was not found");
  EXPECT_FALSE(a->isOnline());
  EXPECT_EQ(remote("a"), nullptr);
  EXPECT_TRUE(logs.contains("unable to send message to participant: the participant was not found"));

  // Any other error text, here "full", fails the send but leaves the recipient in the table and
  // online.
  messaging.sendAnswer = [](const SentRoomMessage&) -> ContentPtr { return std::make_shared<ErrorContent>("full"); };
  EXPECT_EQ(roomErrorOf(send(remote("b"), "hi")).message(), "full");
  EXPECT_TRUE(remote("b")->isOnline());
  (void)messagingClient;
}

TEST_F(MessagingSend, DisposeFailsQueuedMessages) {
  auto& messagingClient = startMessaging();
  auto a = remote("a");
  connection(0).close(1011);
  ASSERT_TRUE(pumpUntil([&] { return !client->isConnected(); }));
  auto queued = send(a, "never");
  client->dispose();
  // Two different errors are expected: a send made after dispose() is refused as stopped, while
  // the one already queued fails because the client closed before it completed.
  EXPECT_EQ(roomErrorOf(send(a, "late")).message(), "Cannot send messages because messaging has been stopped");
  EXPECT_EQ(roomErrorOf(queued).message(), "room client was closed before message send completed");
  // The refusal text changes once the shutdown has finished, so each pass tries a new send until
  // the "not been started" error appears.
  ASSERT_TRUE(pumpUntil([&] {
    return errorOf(messagingClient.sendMessage(a, "chat", Json::object())) ==
           "Cannot send messages because messaging has not been started";
  }));
  EXPECT_TRUE(messaging.sent().empty());
}

TEST_F(MessagingSend, StoppingEndsAWaitForOnlineAndCannotBeUndone) {
  messaging.announceOnEnable = false;
  auto& room = startClient();
  room.messaging().enable();
  auto waiting = send(room.localParticipant(), "waiting");
  roundTrip();
  auto stopped = room.messaging().stop();
  // The waiting send must not hold up stop(): its future has to complete although the client never
  // came online.
  ASSERT_TRUE(advanceUntil([&] { return stopped.isDone(); }));
  EXPECT_EQ(roomErrorOf(waiting).message(), "Cannot send messages because messaging has been stopped");
  EXPECT_FALSE(room.messaging().isEnabled());

  // Calling start() after stop() does not reopen the queue, so the next send gets the same error.
  room.messaging().start();
  EXPECT_EQ(roomErrorOf(send(room.localParticipant(), "again")).message(),
            "Cannot send messages because messaging has been stopped");
  EXPECT_TRUE(messaging.sent().empty());
}

}  // namespace
}  // namespace tandrel::testing
