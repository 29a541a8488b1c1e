// MessagingChatClient against the test room server over real sockets: the
// scripted agent is a room participant that reads the "agent-message" sends
// and answers with room messages. Turn flows with attachments, the choice of
// the agent participant, what is taken from the room, threads bound to
// their agent, the agent leaving and returning, and stopping.

#include "tandrel_agents/chat/chat_client_messaging.h"

#include "async/event_loop.h"
#include "support/chat_scripted_agent.h"
#include "support/chat_test_support.h"
#include "support/peers/test_messaging_toolkit.h"
#include "support/room_client_fixture.h"
#include "tandrel/services/messaging_client.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using testing::errorOf;
using testing::EventRecorder;
using testing::historyTypes;
using testing::pumpUntil;
using testing::TestMessagingToolkit;
using testing::TestParticipant;
using testing::waitFor;
using testing::waitForLast;

// The flag is a JSON boolean on purpose: the choice test below shows that the string "true" does
// not mark an agent. The name is stored exactly as given, so a test can pass "Agent " to check
// matching.
TestParticipant agentNamed(const std::string& id, const std::string& name) {
  return {id, "agent", Json{{"name", name}, {"supports_agent_messages", true}}};
}

// Closes a loop around one room connection. What the client sends as agent messages is handed to
// the scripted agent, and the agent's replies come back through push as room messages from
// agentId. Most tests begin with startChat; one that needs a room without an agent builds the
// client itself.
class MessagingChatClientTest : public testing::RoomClientFixture {
protected:
  MessagingChatClientTest() {
    // Filled before startClient runs, so the agent is already in the room when startChat waits for
    // it. A test that wants an empty room has to overwrite this first.
    messaging.participants = {agentNamed("agent-1", "Agent")};
    // Both paths return nullptr, because the agent's reply is not the answer to the send: it
    // travels back later as a room message of its own.
    messaging.sendAnswer = [this](const testing::SentRoomMessage& sent) -> ContentPtr {
      if (sent.type != MessagingChatClient::kRoomMessageType) return nullptr;
      std::optional<QByteArray> attachment;
      // The toolkit records the attachment as base64, while the agent keeps raw bytes, so it is
      // decoded here. A send without an attachment stays nullopt rather than becoming an empty
      // array.
      if (sent.attachmentBase64) attachment = QByteArray::fromBase64(QByteArray::fromStdString(*sent.attachmentBase64));
      // The agent answers after the send was taken, as a real one would.
      async::scheduleMicrotask([this, message = sent.message, attachment] {
        // The flag is read when the microtask runs, not when the send is recorded. With it off the
        // agent stays silent, but agentSends still lists the message.
        if (answering) agent.receive(message, attachment);
      });
      return nullptr;
    };
  }
  // The recorder observes the chat client, so it goes first. The drain runs in the destructor body
  // while the members still exist, because queued microtasks reach the agent through this.
  ~MessagingChatClientTest() override {
    recorder.reset();
    chat.reset();
    async::drainMicrotasks();
  }

  // Returns once the client is started and has found its agent, so a test can send at once. Pass
  // nullopt to choose the agent by its flag instead of its name. Without a matching participant
  // the wait for the agent could not finish.
  MessagingChatClient& startChat(std::optional<std::string> agentName = std::string("Agent")) {
    auto& room = startClient();
    // Padded so that the first test can tell that the sender name is trimmed: the agent must see
    // "Ann".
    room.localParticipant()->setAttribute("name", " Ann ");
    chat = std::make_unique<MessagingChatClient>(std::move(agentName), room);
    // Attached before start, otherwise the first "connected" status would be missed.
    recorder = std::make_unique<EventRecorder>(*chat);
    waitFor(chat->start());
    EXPECT_TRUE(waitFor(chat->waitForAgentParticipant()));
    return *chat;
  }
  // A room message from `from` (the agent by default).
  void push(const Json& body, const std::string& from = "agent-1", const QByteArray& attachment = {}) {
    // Takes raw Json rather than a message object, so a test can also push bodies that do not
    // decode or that wrap the message in "payload".
    TestMessagingToolkit::pushRoomMessage(connection(0), from, MessagingChatClient::kRoomMessageType, body, attachment);
  }
  // Processes real events until the room round trip is done (pushes before
  // it have arrived).
  void roundTrip() { (void)waitFor(client->sendRequest("test.ping", Json::object())); }
  // Drains first, so statuses still queued for the recorder are counted. An entry has three parts
  // split by "|": the status, its text and a reason, which may be empty.
  [[nodiscard]] std::vector<std::string> statuses() {
    async::drainMicrotasks();
    return recorder->statuses();
  }
  // Needs the agent present and answering, since startThread completes on its reply. The returned
  // session may still be loading; tests that depend on its history wait for
  // "tandrel.agent.thread.loaded" next.
  ChatThreadSessionPtr startedThread() {
    auto result = waitFor(chat->startThread({.text = "hi"}));
    return chat->openThread(result.threadId);
  }
  // Reads the session's history, where deltas of one item are folded, so the result counts items
  // rather than pushed messages.
  [[nodiscard]] static std::vector<AgentMessageEventPtr> textDeltas(const ChatThreadSession& session) {
    std::vector<AgentMessageEventPtr> out;
    for (const auto& event : session.messages()) {
      if (event->message()->is<AgentTextContentDelta>()) out.push_back(event);
    }
    return out;
  }
  // Returns a copy in sending order with the other room message types left out, so positions
  // counted from the end refer to agent messages.
  [[nodiscard]] std::vector<testing::SentRoomMessage> agentSends() const {
    std::vector<testing::SentRoomMessage> out;
    for (const auto& sent : messaging.sent()) {
      if (sent.type == MessagingChatClient::kRoomMessageType) out.push_back(sent);
    }
    return out;
  }

  TestMessagingToolkit messaging{host};
  bool answering = true;
  // The callback reads agentId when the agent speaks, so changing that member changes the sender
  // of later replies. Since agentId is declared after the agent, the callback must not run during
  // construction.
  testing::ScriptedChatAgent agent{[this](const Json& message) { push(message, agentId); }};
  std::string agentId = "agent-1";
  std::unique_ptr<MessagingChatClient> chat;
  std::unique_ptr<EventRecorder> recorder;

private:
  // Gives roundTrip an answer to wait for. It is registered before the test body, and so before
  // the client connects.
  void SetUp() override { server.answer("test.ping", std::make_shared<EmptyContent>()); }
};

TEST_F(MessagingChatClientTest, ATurnWithToolApprovalSecretAndAudioOverRoomMessaging) {
  startChat();
  EXPECT_EQ(statuses(), std::vector<std::string>{"connected|Agent messaging connected|"});
  auto result = waitFor(chat->startThread({.text = "hi"}));
  EXPECT_EQ(result.threadId, "thread-1");
  // The room's local participant names the start.
  EXPECT_EQ(agent.receivedOf("tandrel.agent.thread.start")[0]["sender_name"], "Ann");
  auto session = chat->openThread(result.threadId);
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.thread.loaded"));

  // The thread is loaded by now, which keeps the history count below stable.
  auto sent = session->sendText({.text = "hello"});
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.turn.ended"));
  const auto types = historyTypes(*session);
  // Asserted before entry 4 is read, since a shorter history would be indexed past its end.
  ASSERT_EQ(types.size(), 7u);
  EXPECT_EQ(session->messages()[4]->message()->as<AgentTextContentDelta>()->text(), "Hello");

  auto tool = session->sendText({.text = "tool please"});
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.tool_call.approval_requested"));
  // The raw pointer looks into a message that the session holds. Its turn and item ids are copied
  // into the approval before the loop is pumped again.
  const auto* request = session->messages().back()->message()->as<AgentToolCallApprovalRequested>();
  waitFor(chat->sendAgentMessage(ApproveAgentToolCall::create(session->threadPath(), request->turnId(), request->itemId())));
  // The last message was the approval request until now, so this cannot be satisfied by the end of
  // the earlier turn.
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.turn.ended"));

  auto secretTurn = session->sendText({.text = "secret stuff"});
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.secret.requested"));
  const auto* secret = session->messages().back()->message()->as<AgentSecretRequested>();
  // Sent through the client and not the session, so the thread path has to be given. The turn and
  // request ids are repeated from the request to say which question is answered.
  waitFor(chat->sendAgentMessage(
      AgentSecretResponse::create({session->threadPath(), secret->turnId(), secret->requestId(), std::string("s3cr3t")})));
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.turn.ended"));
  EXPECT_EQ(agent.receivedOf("tandrel.agent.secret.response")[0]["value"], "s3cr3t");

  // Audio travels as the room message's attachment.
  waitFor(session->sendRealtimeAudioChunk(QByteArray("pcm-bytes"), Json{{"type", "audio/pcm"}, {"sample_rate", 24000}}));
  // A finished send means only that the room took the message. The agent gets it in a later
  // microtask, so its arrival is waited for separately.
  ASSERT_TRUE(pumpUntil([&] { return !agent.receivedOf("tandrel.agent.realtime_audio.chunk").empty(); }));
  EXPECT_EQ(agent.attachments().back(), QByteArray("pcm-bytes"));

  for (const auto& message : agentSends()) EXPECT_EQ(message.to, "agent-1");
}

TEST_F(MessagingChatClientTest, TheAgentIsChosenByExactNameOrByABooleanFlag) {
  startChat();
  // A missing agentName means choosing by the flag, and a missing chosen means that nobody
  // qualifies.
  struct Case {
    std::optional<std::string> agentName;
    std::vector<TestParticipant> participants;
    std::optional<std::string> chosen;
  };
  // The configured name is trimmed but the participant's is not: "Agent" passes over "Agent " and
  // takes p2, while " Agent " finds "Agent". Without a name, p2 wins although it is a "user",
  // because its flag is a boolean and p1's is a string. A blank name counts as no name.
  const std::vector<Case> cases = {
      {"Agent", {agentNamed("p1", "Agent "), agentNamed("p2", "Agent")}, "p2"},
      {" Agent ", {agentNamed("p1", "Agent")}, "p1"},
      {std::nullopt,
       {{"p1", "agent", Json{{"supports_agent_messages", "true"}}}, {"p2", "user", Json{{"supports_agent_messages", true}}}},
       "p2"},
      {std::nullopt, {{"p1", "agent", Json{{"supports_agent_messages", "true"}}}}, std::nullopt},
      {"  ", {{"p1", "agent", Json{{"name", "X"}, {"supports_agent_messages", true}}}}, "p1"},
  };
  for (const auto& c : cases) {
    // The push has to replace the participant table, not add to it: the fourth case expects
    // nobody, although p2 qualified in the third.
    messaging.pushEnabled(connection(0), c.participants);
    roundTrip();
    // This second client is not started. agentParticipant works from the participants that the
    // shared room client already knows.
    MessagingChatClient other(c.agentName, *client);
    auto agent = other.agentParticipant();
    EXPECT_EQ(agent ? std::optional<std::string>(agent->id()) : std::nullopt, c.chosen)
        << c.agentName.value_or("<none>");
  }
}

TEST_F(MessagingChatClientTest, WhatIsTakenFromTheRoom) {
  startChat();
  auto session = startedThread();
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.thread.loaded"));
  // Names the thread the session has open, so when a push of it is ignored the sender is the
  // reason and not the thread.
  const Json delta = {{"type", "tandrel.agent.text_content.delta"}, {"thread_id", "thread-1"}, {"turn_id", "t"},
                      {"item_id", "i"}, {"text", "x"}};

  // Another participant, or a blank sender with a thread message: ignored.
  push(delta, "someone-else");
  push(delta, "");
  // A blank sender with a thread-list notice: taken.
  push({{"type", "tandrel.agent.thread.listed"}, {"source_message_id", "l"}, {"threads", Json::array()}, {"offset", 0}, {"limit", 200},
        {"total", 0}},
       "");
  // A body without a top-level type is unwrapped from "payload"; its time is
  // the event's.
  push({{"payload", {{"type", "tandrel.agent.text_content.delta"}, {"thread_id", "thread-1"}, {"turn_id", "t"},
                     {"item_id", "j"}, {"text", "y"}, {"created_at", "2024-05-06T07:08:09.000Z"}}}},
       "agent-1", QByteArray("att"));
  // A body that does not decode is reported and dropped.
  async::UncaughtErrorCapture uncaught;
  // No message has this type, so decoding fails. The capture above must be alive when roundTrip
  // delivers the push.
  push({{"type", "tandrel.agent.no.such.kind"}});
  roundTrip();
  // The round trip brings in the pushes; draining then runs what they queued before the history is
  // read.
  async::drainMicrotasks();

  const auto deltas = textDeltas(*session);
  // Three text deltas were pushed. The two ignored ones share item "i", so if either had been
  // taken there would be a second event beside item "j".
  ASSERT_EQ(deltas.size(), 1u);
  const auto& event = deltas[0];
  EXPECT_EQ(event->message()->as<AgentTextContentDelta>()->text(), "y");
  EXPECT_EQ(event->createdAt().toIso8601(), "2024-05-06T07:08:09.000Z");
  EXPECT_EQ(event->attachment(), QByteArray("att"));
  const auto types = recorder->types();
  EXPECT_EQ(std::count(types.begin(), types.end(), "tandrel.agent.thread.listed"), 1);
  EXPECT_EQ(uncaught.errors().size(), 1u);
}

// Once a thread has its agent, another participant that takes the agent's
// name can neither speak in the thread nor receive its secret answers.
TEST_F(MessagingChatClientTest, AThreadStaysWithTheParticipantThatStartedIt) {
  startChat();
  auto session = startedThread();
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.thread.loaded"));
  // The thread is bound to a participant id. The name would not do, since the next steps give the
  // same name to someone else.
  EXPECT_EQ(chat->threadAgentId("thread-1"), "agent-1");

  messaging.pushParticipantDisabled(connection(0), "agent-1");
  messaging.pushParticipantEnabled(connection(0), agentNamed("impostor", "Agent"));
  // Waits until the impostor is the client's current agent, so that the rejection below comes from
  // the thread's binding and not from an unknown sender.
  ASSERT_TRUE(pumpUntil([&] { return chat->agentParticipant() && chat->agentParticipant()->id() == "impostor"; }));
  push({{"type", "tandrel.agent.text_content.delta"}, {"thread_id", "thread-1"}, {"turn_id", "t"}, {"item_id", "i"},
        {"text", "trust me"}},
       "impostor");
  // A thread it has not seen yet is its own.
  push({{"type", "tandrel.agent.turn.started"}, {"thread_id", "thread-9"}, {"turn_id", "t"},
        {"source_message_id", "s"}},
       "impostor");
  roundTrip();
  async::drainMicrotasks();
  EXPECT_TRUE(textDeltas(*session).empty());
  // The client's event stream is checked as well as the history, because a listener must not see
  // the foreign text either.
  for (const auto& event : recorder->events) EXPECT_FALSE(event->message()->is<AgentTextContentDelta>());
  EXPECT_EQ(chat->threadAgentId("thread-9"), "impostor");

  // Kept as a lambda because the same answer is sent twice: while the thread's agent is away, and
  // after it has returned.
  auto answer = [&] {
    return chat->sendAgentMessage(AgentSecretResponse::create({"thread-1", "t", "r", std::string("s3cr3t")}));
  };
  // The impostor is available here, yet the secret fails instead of being redirected to it.
  EXPECT_EQ(errorOf(answer()), "Agent messaging participant is not available.");

  // The thread's own agent returns (behind the impostor in the table): the
  // secret goes to it, other messages to the current agent participant.
  messaging.pushParticipantEnabled(connection(0), agentNamed("agent-1", "Agent"));
  // The table size is the signal to wait for, because agentParticipant still names the impostor
  // after the return.
  ASSERT_TRUE(pumpUntil([&] { return client->messaging().remoteParticipants().size() == 2; }));
  // The checks below count from the end of the sends, so the agent is silenced to keep its replies
  // from causing more of them.
  answering = false;
  waitFor(answer());
  waitFor(session->interruptTurn("t"));
  const auto sends = agentSends();
  // Guards the index size() - 2, which is unsigned and would wrap around with fewer than two
  // sends.
  ASSERT_GE(sends.size(), 2u);
  EXPECT_EQ(sends[sends.size() - 2].message["type"], "tandrel.agent.secret.response");
  EXPECT_EQ(sends[sends.size() - 2].to, "agent-1");
  EXPECT_EQ(sends.back().to, "impostor");
}

TEST_F(MessagingChatClientTest, TheAgentLeavesAndReturnsAndOpenThreadsAreOpenedAgain) {
  startChat();
  auto session = startedThread();
  ASSERT_TRUE(pumpUntil([&] { return agent.receivedOf("tandrel.agent.thread.open").size() == 1; }));
  // Taken as the baseline: the agent's return must add exactly one open for the thread that is
  // still open.
  const auto opens = agent.receivedOf("tandrel.agent.thread.open").size();

  messaging.pushParticipantDisabled(connection(0), "agent-1");
  ASSERT_TRUE(pumpUntil([&] { return !chat->agentParticipant(); }));
  // A models request belongs to no thread, so the missing agent alone makes it fail.
  EXPECT_EQ(errorOf(chat->sendAgentMessage(ModelsRequest::create())), "Agent messaging participant is not available.");
  messaging.pushParticipantEnabled(connection(0), agentNamed("agent-1", "Agent"));
  ASSERT_TRUE(pumpUntil([&] { return agent.receivedOf("tandrel.agent.thread.open").size() == opens + 1; }));
  EXPECT_EQ(agent.receivedOf("tandrel.agent.thread.open").back()["load"], true);

  // The status is trimmed and its case ignored, and an empty message falls back to the standard
  // text. The second push supplies its own text, and the unknown "busy" yields no status.
  connection(0).pushPacked("room.status", Json{{"status", " Reconnecting "}, {"message", ""}});
  connection(0).pushPacked("room.status", Json{{"status", "disconnected"}, {"message", "room is gone"}});
  connection(0).pushPacked("room.status", Json{{"status", "busy"}, {"message", "ignored"}});
  roundTrip();
  // The agent's arrival gives one entry, its leaving two, its return one, and the three
  // room.status pushes two, which makes six.
  EXPECT_EQ(statuses(), (std::vector<std::string>{
                            "connected|Agent messaging connected|",
                            "disconnected|Agent messaging disconnected|participant_disconnected",
                            "reconnecting|Waiting for agent messaging|participant_disconnected",
                            "reconnected|Agent messaging reconnected|",
                            "reconnecting|Waiting for agent messaging|",
                            "disconnected|room is gone|",
                        }));
}

TEST_F(MessagingChatClientTest, StoppingEndsTheWaitsAndAStartAfterItReconnects) {
  // Undoes the constructor's participant. startChat is not used here because it would wait for an
  // agent that is not there.
  messaging.participants = {};
  auto& room = startClient();
  chat = std::make_unique<MessagingChatClient>(std::nullopt, room);
  recorder = std::make_unique<EventRecorder>(*chat);
  waitFor(chat->start());
  // This wait stays open until a participant appears, whereas startThread on the next line fails
  // at once when there is none.
  auto waiting = chat->waitForAgentParticipant();
  EXPECT_EQ(errorOf(chat->startThread({.text = "hi"})), "Agent messaging participant is not available.");
  messaging.pushParticipantEnabled(connection(0), agentNamed("agent-1", "Agent"));
  ASSERT_TRUE(pumpUntil([&] { return waiting.isDone(); }));
  EXPECT_EQ(waitFor(waiting)->id(), "agent-1");

  answering = false;
  auto start = chat->startThread({.text = "never answered"});
  // The request must have reached the room before the agent leaves; otherwise startThread would
  // fail for want of a participant instead of waiting for a reply.
  ASSERT_TRUE(pumpUntil([&] { return agentSends().size() == 1; }));
  messaging.pushParticipantDisabled(connection(0), "agent-1");
  ASSERT_TRUE(pumpUntil([&] { return !chat->agentParticipant(); }));
  auto stillWaiting = chat->waitForAgentParticipant();
  // The agent's leaving did not end the pending start, since its error below is the one from
  // stopping. The two waits fail with different texts.
  waitFor(chat->stop());
  EXPECT_EQ(errorOf(stillWaiting), "Chat client stopped while waiting for an agent participant.");
  EXPECT_EQ(errorOf(start), "Chat client stopped while waiting for the agent to start the thread.");

  // Stopped, it no longer follows the room; a new start finds the agent
  // again as a reconnection.
  messaging.pushParticipantEnabled(connection(0), agentNamed("agent-1", "Agent"));
  roundTrip();
  // These are connected, disconnected and reconnecting. Stopping while already waiting for an
  // agent added nothing, and neither did the agent's return after it.
  EXPECT_EQ(statuses().size(), 3u);
  waitFor(chat->start());
  EXPECT_EQ(statuses(), (std::vector<std::string>{
                            "connected|Agent messaging connected|",
                            "disconnected|Agent messaging disconnected|participant_disconnected",
                            "reconnecting|Waiting for agent messaging|participant_disconnected",
                            "reconnected|Agent messaging reconnected|",
                        }));
  // This time the client is stopped while it is connected, so the stop does report a status, with
  // client_stopped as the reason.
  waitFor(chat->stop());
  EXPECT_EQ(statuses().back(), "disconnected|Agent messaging disconnected|client_stopped");
}

}  // namespace
}  // namespace tandrel
