// Sending through the chat thread controller against the test room server:
// the exact bodies of both protocols, who receives them, the wait for an
// agent to come online and its cancellation, partial delivery, cancelling
// and clearing, and the turn lifecycle of the scripted agent folded into the
// pending turns.

#include "conversation/threads/chat_thread_controller.h"

#include "conversation/chat_room_fixture.h"
#include "tandrel_agents/messages/agent_message_kinds.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using chat::ChatMessage;
using chat::ChatThreadController;
using chat::OutboundState;
using testing::ScriptedRoomAgent;
using testing::errorOf;
using testing::pumpUntil;
using testing::waitFor;

// The shared setup of the send tests: a scripted agent in the test room, a controller started by
// start(), and a thread document at "threads/a.thread". A test calls start() first, then builds
// arguments with turn() and hands them to the controller. It checks three places afterwards: what
// the scripted participants received, the delivery record, and the pending turns of the thread.
class ChatSendTest : public testing::ChatRoomFixture {
protected:
  // Numbers the message on each call, whether or not it is sent, so the second turn built in a
  // test is "m-2" even when the first was blank. The arguments take `document` as it is now, so a
  // turn built before start() carries a null document.
  ChatThreadController::SendArguments turn(std::string text, std::vector<std::string> attachments = {}) {
    ChatThreadController::SendArguments arguments;
    arguments.message = ChatMessage{"m-" + std::to_string(++nextId), std::move(text), std::move(attachments)};
    arguments.threadPath = "threads/a.thread";
    arguments.document = document;
    arguments.speaksAgentMessages = true;
    return arguments;
  }
  // Absence has to be arranged before this call: a test that needs an empty room clears the
  // server's participants first, so that the controller never sees the agent online. The members
  // listed here are names in the document and need not be online.
  void start(const std::vector<std::string>& members = {"Ann", "Agent"}) {
    startController();
    document = openThread("threads/a.thread", members);
  }
  // The pending turns of the thread after every change, as (id, accepted,
  // applied, online) flags.
  void recordPending() {
    // A letter means the turn is still waiting for that step and a dash that it is not: "m-1:AP- "
    // awaits acceptance and application but not the agent's arrival. With nothing pending the line
    // is the empty string.
    pendingLog = controller->addListener([this] {
      std::string line;
      for (const auto& m : controller->pendingAgentMessagesForPath("threads/a.thread")) {
        line += m.id + ":" + (m.awaitingAcceptance ? "A" : "-") + (m.awaitingApplication ? "P" : "-") +
                (m.awaitingAgentOnline ? "W" : "-") + " ";
      }
      // A listener call that changed none of the flags adds no line, so the tests can compare the
      // sequence of states without depending on how often the controller notifies.
      if (pendingStates.empty() || pendingStates.back() != line) pendingStates.push_back(line);
    });
  }

  // Built with the fixture, so the agent is already a participant when a test body begins.
  ScriptedRoomAgent agent{messaging};
  VornDocumentPtr document;
  int nextId = 0;
  Subscription pendingLog;
  std::vector<std::string> pendingStates;
};

TEST_F(ChatSendTest, ATurnStartCarriesExactlyItsKeysAndFoldsTheAgentsLifecycle) {
  start();
  recordPending();
  auto arguments = turn("hello ", {"/docs/a.txt", "docs/b.txt", "https://example.test/c.png", "  "});
  arguments.mcp = TurnMcpConfig{{Json{{"server_label", "files"}, {"server_url", "https://mcp.test"}}}};
  arguments.clientToolkits = std::vector<ClientToolkitDescription>{{"list", std::string("List"), std::nullopt, Json::object()}};
  waitFor(controller->send(arguments));
  // The end of send() is not the end of the turn: the agent's lifecycle messages arrive
  // separately, so the test pumps until they have removed the pending turn.
  ASSERT_TRUE(pumpUntil([&] { return controller->pendingAgentMessagesForPath("threads/a.thread").empty(); }));

  const auto sent = agent.receivedOf("agent-message");
  ASSERT_EQ(sent.size(), 1u);
  Json body = sent[0].message;
  EXPECT_TRUE(body.contains("created_at"));
  // The time is checked for presence only and taken out, so the rest can be compared as one
  // string. That comparison fixes the order of the keys as well as their values.
  body.erase("created_at");
  EXPECT_EQ(json::dump(body),
            R"({"type":"tandrel.agent.turn.start","message_id":"m-1","thread_id":"threads/a.thread",)"
            R"("content":[{"type":"text","text":"hello "},{"type":"file","url":"room:///docs/a.txt"},)"
            R"({"type":"file","url":"room:///docs/b.txt"},{"type":"file","url":"https://example.test/c.png"}],)"
            R"("mcp":{"servers":[{"server_label":"files","server_url":"https://mcp.test"}]},)"
            R"("client_toolkits":[{"name":"list","title":"List","input_schema":{}}]})");
  EXPECT_EQ(sent[0].to, "agent-1");
  // Recorded (awaiting acceptance and application), accepted, applied, then
  // gone when the turn ended.
  EXPECT_EQ(pendingStates, (std::vector<std::string>{"m-1:AP- ", "m-1:-P- ", "m-1:--- ", ""}));
  // The delivery record outlives the pending turn: its entry can still be read after the agent has
  // finished and the pending list is empty.
  const auto* entry = controller->deliveryRecord().entry("m-1");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->state, OutboundState::delivered);
  ASSERT_EQ(entry->recipients.size(), 1u);
  EXPECT_EQ(entry->recipients[0].state, OutboundState::delivered);
}

TEST_F(ChatSendTest, ASteerCarriesTheTurnIdOrItsOwnIdAndNoToolkits) {
  start();
  agent.agent().onTurnText("wait", [](auto&&...) {});
  // The first pass gives a turn id padded with spaces, which is sent trimmed as "turn-9". The
  // second gives none, so the steer names its own message id, "m-2", as its turn.
  for (const std::optional<std::string>& turnId : {std::optional<std::string>(" turn-9 "), std::optional<std::string>()}) {
    auto arguments = turn("more");
    arguments.messageType = "steer";
    arguments.turnId = turnId;
    // Toolkits are set on purpose here, so that their absence from the sent body shows that a
    // steer leaves them out.
    arguments.clientToolkits = std::vector<ClientToolkitDescription>{{"list", std::nullopt, std::nullopt, Json::object()}};
    waitFor(controller->send(arguments));
  }
  ASSERT_TRUE(pumpUntil([&] { return agent.receivedOf("agent-message").size() == 2; }));
  const auto sent = agent.receivedOf("agent-message");
  for (const auto& s : sent) {
    EXPECT_EQ(s.message["type"], "tandrel.agent.turn.steer");
    EXPECT_FALSE(s.message.contains("client_toolkits"));
    EXPECT_FALSE(s.message.contains("sender_name"));
  }
  EXPECT_EQ(sent[0].message["turn_id"], "turn-9");
  EXPECT_EQ(sent[1].message["turn_id"], sent[1].message["message_id"]);
  EXPECT_EQ(sent[1].message["message_id"], "m-2");
}

TEST_F(ChatSendTest, TheOlderProtocolSendsPathTextAttachmentsAndStore) {
  start({"Ann", "Agent", "Bob"});
  ScriptedRoomAgent bob(messaging, {.id = "bob-1", .name = "Bob", .role = "user"});
  bob.join(connection(0));
  // The client has to have seen Bob join before the send picks its recipients; without this round
  // trip he could be missed.
  roundTrip();

  // No agent name: every online member but the local one, store false.
  auto everyone = turn("hi", {"/docs/a.txt"});
  everyone.speaksAgentMessages = false;
  everyone.insertLocally = true;
  waitFor(controller->send(everyone));
  // The agent named: only it, with store.
  auto named = turn("for you");
  named.speaksAgentMessages = false;
  // The padded name still finds the agent, so names are trimmed before matching. Bob's count stays
  // at one because this second message goes to the agent alone.
  named.agentName = " Agent ";
  waitFor(controller->send(named));

  const auto toAgent = agent.receivedOf("chat");
  ASSERT_EQ(toAgent.size(), 2u);
  EXPECT_EQ(json::dump(toAgent[0].message),
            R"({"path":"threads/a.thread","text":"hi","attachments":[{"path":"/docs/a.txt"}],"store":false})");
  EXPECT_EQ(json::dump(toAgent[1].message),
            R"({"path":"threads/a.thread","text":"for you","attachments":[],"store":true})");
  ASSERT_EQ(bob.receivedOf("chat").size(), 1u);
  EXPECT_TRUE(controller->pendingAgentMessagesForPath("threads/a.thread").empty());

  // The local insert: the user's own message with its files.
  const auto messages = messagesOf(*document);
  // One message from two sends, because only the first asked for a local insert.
  ASSERT_EQ(messages.size(), 1u);
  const auto& message = *messages[0];
  EXPECT_EQ(*message.getAttribute("id"), "m-1");
  EXPECT_EQ(*message.getAttribute("text"), "hi");
  EXPECT_EQ(*message.getAttribute("author_name"), "Ann");
  EXPECT_TRUE(message.getAttribute("author_ref")->is_null());
  EXPECT_EQ(*message.getAttribute("role"), "user");
  // An exact match is possible because the fixture's clock moves only when a test advances it.
  EXPECT_EQ(*message.getAttribute("created_at"), async::now().toIso8601());
  ASSERT_EQ(message.getElementsByTagName("file").size(), 1u);
  EXPECT_EQ(*message.getElementsByTagName("file")[0]->getAttribute("path"), "/docs/a.txt");
}

TEST_F(ChatSendTest, BlankMessagesAndMissingRecipients) {
  // The scripted agent is online but not listed as a member, so it does not count as a recipient.
  start({"Ann"});
  // Only spaces: nothing at all.
  waitFor(controller->send(turn("   ")));
  EXPECT_TRUE(controller->deliveryRecord().entries().empty());
  EXPECT_TRUE(controller->pendingAgentMessagesForPath("threads/a.thread").empty());

  // The older protocol with nobody to send to fails at once; the message it
  // wrote into the document goes again.
  auto nobody = turn("anyone?");
  nobody.speaksAgentMessages = false;
  nobody.insertLocally = true;
  EXPECT_EQ(errorOf(controller->send(nobody)), "no matching recipients are available for 'threads/a.thread'");
  EXPECT_EQ(controller->deliveryRecord().entry("m-2")->state, OutboundState::failed);
  EXPECT_TRUE(messagesOf(*document).empty());
  EXPECT_TRUE(messaging.sent().empty());
}

TEST_F(ChatSendTest, AWaitEndsWhenAnAgentMemberJoinsAndOnlyOnMessagingChanges) {
  messaging.participants.clear();  // the agent is not in the room yet
  start({"Ann"});
  recordPending();
  // Not awaited here: the future stays open until a member agent is online, and waiting on it now
  // would never let the test bring the agent in.
  auto sending = controller->send(turn("hello"));
  EXPECT_TRUE(controller->hasPendingSendWait("threads/a.thread"));
  EXPECT_TRUE(controller->pendingAgentMessage("m-1")->awaitingAgentOnline);

  // Online, but not a member yet.
  agent.join(connection(0));
  roundTrip();
  EXPECT_FALSE(sending.isDone());
  // Now a member: the document changing alone does not end the wait...
  document->root()->getElementsByTagName("members").front()->createChildElement("member", Json{{"name", "Agent"}});
  roundTrip();
  EXPECT_FALSE(sending.isDone());
  EXPECT_TRUE(messaging.sent().empty());
  // ...the next change of the room's participants does.
  messaging.pushParticipantAttributes(connection(0), "agent-1", Json{{"status", "ready"}});
  waitFor(sending);
  EXPECT_FALSE(controller->hasPendingSendWait("threads/a.thread"));
  ASSERT_EQ(agent.receivedOf("agent-message").size(), 1u);
  // The turn is recorded before the wait begins, so the first state has no W and the second adds
  // it.
  EXPECT_EQ(pendingStates.front(), "m-1:AP- ");
  EXPECT_EQ(pendingStates.at(1), "m-1:APW ");
}

TEST_F(ChatSendTest, CancellingAWaitSendsNothingAndLeavesNoTrace) {
  messaging.participants.clear();
  start({"Ann", "Agent"});
  auto older = turn("older");
  older.speaksAgentMessages = false;
  older.agentName = "Agent";
  older.insertLocally = true;
  // With the agent named, the older protocol waits for it too, instead of failing at once as it
  // does when no name is given. The local insert does not wait: the document already holds this
  // message while the send is pending.
  auto waitingOlder = controller->send(older);
  auto waitingAgent = controller->send(turn("newer"));
  EXPECT_EQ(messagesOf(*document).size(), 1u);

  // One cancel ends both waits on the path, whichever protocol they use and whether or not they
  // named the agent. It also takes back the inserted message, and the given turn id causes no
  // interrupt, since no agent is there to receive one.
  waitFor(controller->cancel("threads/a.thread", document, "Agent", "turn-1", true));
  for (auto* waiting : {&waitingOlder, &waitingAgent}) {
    EXPECT_EQ(errorOf(*waiting), "send cancelled");
    EXPECT_NE(errorAs<chat::ChatSendCancelledException>(waiting->error()), nullptr);
  }
  EXPECT_FALSE(controller->hasPendingSendWait("threads/a.thread"));
  EXPECT_TRUE(controller->deliveryRecord().entries().empty());
  EXPECT_TRUE(controller->pendingAgentMessagesForPath("threads/a.thread").empty());
  EXPECT_TRUE(messagesOf(*document).empty());
  // The agent coming now finds nobody waiting for it.
  agent.join(connection(0));
  roundTrip();
  EXPECT_TRUE(messaging.sent().empty());
}

TEST_F(ChatSendTest, RecipientsAreAgentsByRoleAndANameMayNotBeShared) {
  start({"Ann", "Agent", "Other"});
  // A person who calls itself "Agent" and claims agent messages.
  ScriptedRoomAgent impostor(messaging, {.id = "user-7", .name = "Agent", .role = "user"});
  impostor.join(connection(0));
  roundTrip();
  auto arguments = turn("secret plans");
  arguments.agentName = "Agent";
  // The headers make this a body that must not reach the wrong person, so the check that the
  // impostor received nothing matters as much as the agent's count.
  arguments.mcp = TurnMcpConfig{{Json{{"server_label", "s"}, {"headers", {{{"name", "Authorization"}, {"value", "x"}}}}}}};
  waitFor(controller->send(arguments));
  EXPECT_EQ(agent.receivedOf("agent-message").size(), 1u);
  EXPECT_TRUE(impostor.received().empty());

  // Two agents of one name: the send fails and neither gets it.
  ScriptedRoomAgent twin(messaging, {.id = "agent-2", .name = "Agent"});
  twin.join(connection(0));
  roundTrip();
  auto ambiguous = turn("which one?");
  ambiguous.agentName = "Agent";
  EXPECT_EQ(errorOf(controller->send(ambiguous)),
            "More than one participant is named 'Agent' (agent-1, agent-2), so the message was sent to none of them.");
  roundTrip();
  EXPECT_EQ(agent.receivedOf("agent-message").size(), 1u);
  EXPECT_TRUE(twin.received().empty());
  EXPECT_EQ(controller->deliveryRecord().entry("m-2")->state, OutboundState::failed);
  // A refused send leaves a failed entry in the delivery record but no pending turn, as no agent
  // will ever answer it.
  EXPECT_EQ(controller->pendingAgentMessage("m-2"), nullptr);

  // Without an agent name every agent member receives it once, even when a
  // member is listed twice.
  document->root()->getElementsByTagName("members").front()->createChildElement("member", Json{{"name", "Agent"}});
  // The shared name is an error only when a send asks for it by name. Here both agents receive the
  // turn: the first goes from one message to two, the twin from none to one. The member "Other",
  // who is not online, does not hold the send up.
  waitFor(controller->send(turn("all of you")));
  EXPECT_EQ(agent.receivedOf("agent-message").size(), 2u);
  EXPECT_EQ(twin.receivedOf("agent-message").size(), 1u);
}

TEST_F(ChatSendTest, PartialDeliveryNamesWhoDidNotReceiveIt) {
  start({"Ann", "Agent", "Bob"});
  ScriptedRoomAgent bob(messaging, {.id = "bob-1", .name = "Bob", .role = "user"});
  bob.join(connection(0));
  roundTrip();
  bob.failSends = "bob is away";
  auto arguments = turn("hi all");
  arguments.speaksAgentMessages = false;
  arguments.insertLocally = true;
  auto sending = controller->send(arguments);
  EXPECT_EQ(errorOf(sending), "The message reached 1 of 2 recipients; not delivered to Bob (bob-1): bob is away");
  const auto* partial = errorAs<chat::ChatPartialDeliveryException>(sending.error());
  ASSERT_NE(partial, nullptr);
  ASSERT_EQ(partial->undelivered().size(), 1u);
  EXPECT_EQ(partial->undelivered()[0].participantId, "bob-1");

  const auto* entry = controller->deliveryRecord().entry("m-1");
  ASSERT_NE(entry, nullptr);
  // One failed recipient makes the whole entry failed, although the agent's own state stays
  // delivered. The locally inserted message is removed in that case too.
  EXPECT_EQ(entry->state, OutboundState::failed);
  EXPECT_EQ(entry->recipient("agent-1")->state, OutboundState::delivered);
  EXPECT_EQ(entry->recipient("bob-1")->state, OutboundState::failed);
  EXPECT_EQ(entry->recipient("bob-1")->error, "bob is away");
  EXPECT_TRUE(messagesOf(*document).empty());

  // When nobody received it, the failure is the messaging client's own.
  agent.failSends = "agent is away";
  auto none = turn("anyone");
  none.speaksAgentMessages = false;
  // Bob still refuses as well, so neither gets the message. The error is then the plain text of
  // the agent's failure, not the "reached 0 of 2" form.
  EXPECT_EQ(errorOf(controller->send(none)), "agent is away");
}

TEST_F(ChatSendTest, AStoppedOrUnstartedMessagingClientSpeaksForItself) {
  RoomClient idle(factoryFor({server.url()}));
  ChatThreadController unstarted(&idle);
  auto stranger = std::make_shared<RemoteParticipant>(idle, "p-1", "agent", Json{{"name", "Agent"}});
  auto arguments = turn("hi");
  // Sending straight to a participant skips the choice of recipients and the wait for an agent, so
  // the messaging client's own refusal comes through unchanged.
  EXPECT_EQ(errorOf(unstarted.sendMessageToParticipant(arguments, stranger, false)),
            "Cannot send messages because messaging has not been started");

  start();
  const auto recipient = client->messaging().remoteParticipants().front();
  // The stop is awaited only at the end of the test: sends must be refused as soon as it has been
  // requested, not just once it has finished.
  auto stopping = client->messaging().stop();
  EXPECT_EQ(errorOf(controller->sendMessageToParticipant(arguments, recipient, false)),
            "Cannot send messages because messaging has been stopped");
  waitFor(stopping);
}

TEST_F(ChatSendTest, CancelAndClearInBothProtocols) {
  start({"Ann", "Agent", "Bob"});
  ScriptedRoomAgent bob(messaging, {.id = "bob-1", .name = "Bob", .role = "user"});
  bob.join(connection(0));
  roundTrip();

  // Agent messages: an interrupt only with a turn id, written as three keys.
  waitFor(controller->cancel("threads/a.thread", document, std::nullopt, std::nullopt, true));
  waitFor(controller->cancel("threads/a.thread", document, std::nullopt, "turn-4", true));
  waitFor(controller->clearThread("threads/a.thread", document, std::nullopt, true));
  // The older messages go to the thread's agents only, not to Bob.
  waitFor(controller->cancel("threads/a.thread", document, std::nullopt, std::nullopt, false));
  waitFor(controller->clearThread("threads/a.thread", document, std::nullopt, false));
  roundTrip();

  const auto agentMessages = agent.receivedOf("agent-message");
  ASSERT_EQ(agentMessages.size(), 2u);
  EXPECT_EQ(json::dump(agentMessages[0].message),
            R"({"type":"tandrel.agent.turn.interrupt","thread_id":"threads/a.thread","turn_id":"turn-4"})");
  EXPECT_EQ(json::dump(agentMessages[1].message), R"({"type":"tandrel.agent.thread.clear","thread_id":"threads/a.thread"})");
  ASSERT_EQ(agent.receivedOf("cancel").size(), 1u);
  EXPECT_EQ(json::dump(agent.receivedOf("cancel")[0].message), R"({"path":"threads/a.thread"})");
  ASSERT_EQ(agent.receivedOf("clear").size(), 1u);
  EXPECT_EQ(json::dump(agent.receivedOf("clear")[0].message), R"({"path":"threads/a.thread"})");
  EXPECT_TRUE(bob.received().empty());
}

TEST_F(ChatSendTest, DisposeCancelsWaitsAndNothingHappensAfterwards) {
  messaging.participants.clear();
  start({"Ann", "Agent"});
  int notified = 0;
  auto counting = controller->addListener([&] { ++notified; });
  auto waiting = controller->send(turn("hello"));
  // Counted after the send has recorded its turn, so the comparison below shows that neither
  // dispose() nor the agent's later arrival calls the listener.
  const int before = notified;
  controller->dispose();
  EXPECT_EQ(errorOf(waiting), "send cancelled");
  agent.join(connection(0));
  roundTrip();
  EXPECT_TRUE(messaging.sent().empty());
  EXPECT_EQ(notified, before);
  // A send after dispose() ends with the same error as a cancelled wait, so callers have one
  // outcome to handle.
  EXPECT_EQ(errorOf(controller->send(turn("late"))), "send cancelled");
  // The controller may go while the room still reports changes.
  controller.reset();
  agent.leave(connection(0));
  roundTrip();
}

}  // namespace
}  // namespace tandrel
