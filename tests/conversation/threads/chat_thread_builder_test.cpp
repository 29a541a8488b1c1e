// The thread builder against the test room server over real sockets: thread
// documents through document sync, the scripted agent standing in the room,
// and the fake clock for typing.

#include "conversation/threads/chat_thread_builder.h"

#include "conversation/chat_room_fixture.h"
#include "conversation/elements/chat_message.h"
#include "conversation/status/agent_thread_status_room.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tandrel::chat {
namespace {

using testing::pumpUntil;
using testing::ScriptedRoomAgent;
using testing::SentRoomMessage;
using testing::TestMessagingToolkit;

constexpr const char* kThread = ".threads/Agent/main.thread";
constexpr const char* kOpen = "tandrel.agent.thread.open";
constexpr const char* kClose = "tandrel.agent.thread.close";
constexpr const char* kAsk = "tandrel.agent.capabilities_request";

// The agent-message bodies an agent received, of one type.
std::vector<Json> agentMessagesOf(const ScriptedRoomAgent& agent, const std::string& type) {
  std::vector<Json> out;
  for (const SentRoomMessage& sent : agent.receivedOf("agent-message")) {
    if (sent.message.value("type", "") == type) out.push_back(sent.message);
  }
  return out;
}

Json capabilitiesResponse(const std::string& thread, const std::string& source, std::vector<std::string> toolkits) {
  Json list = Json::array();
  for (const auto& name : toolkits) list.push_back({{"name", name}});
  return {{"type", "tandrel.agent.capabilities_response"},
          {"thread_id", thread},
          {"source_message_id", source},
          {"version", "1"},
          {"toolkits", list}};
}

Json statusBody(const std::string& text, const std::string& thread = kThread) {
  return {{"type", "tandrel.agent.thread.status"}, {"thread_id", thread}, {"status", text}};
}

Json usageBody(std::int64_t used, const std::string& thread = kThread) {
  return {{"type", "tandrel.agent.usage.updated"},
          {"thread_id", thread},
          {"turn_id", "turn-1"},
          {"usage", {{"input_tokens", used}}},
          {"context_window", {{"used_tokens", used}, {"total_tokens", 1000}}}};
}

class ChatThreadBuilderTest : public testing::ChatRoomFixture {
protected:
  ~ChatThreadBuilderTest() override { builder.reset(); }

  RoomClient& startRoom() {
    auto& room = startClient();
    room.messaging().enable();
    EXPECT_TRUE(pumpUntil([&] { return room.messaging().isOnline(); }));
    controller = std::make_unique<ChatThreadController>(&room);
    return room;
  }

  ChatThreadBuilder::Inputs inputs(std::optional<std::string> agentName = "Agent", std::string path = kThread) {
    return {std::move(agentName), std::move(path), document, client.get(), controller.get()};
  }

  // The room, the thread ".threads/Agent/main.thread" (members Ann and
  // Agent) and the builder over it.
  ChatThreadBuilder& startBuilder(std::optional<std::string> agentName = "Agent") {
    startRoom();
    document = openThread(kThread, {"Ann", "Agent"});
    builder = std::make_unique<ChatThreadBuilder>(
        inputs(std::move(agentName)), [this](const ChatThreadSnapshotPtr& snapshot) { snapshots.push_back(snapshot); });
    return *builder;
  }

  [[nodiscard]] const ChatThreadSnapshot& last() const { return *snapshots.back(); }

  // Waits for a snapshot that satisfies `condition`.
  bool waitForSnapshot(const std::function<bool(const ChatThreadSnapshot&)>& condition) {
    return pumpUntil([&] { return !snapshots.empty() && condition(last()); });
  }

  // Everything sent so far has reached the room, and the builds are done.
  void settle() {
    roundTrip();
    async::drainMicrotasks();
  }

  // A marker the builder shows (a usage update with a new count) pushed
  // after other messages from the same agent: once it shows, they arrived.
  void pushMarker(ScriptedRoomAgent& agent) {
    agent.push(usageBody(++markers), &connection(0));
    ASSERT_TRUE(
        waitForSnapshot([&](const ChatThreadSnapshot& s) { return s.usage && s.usage->usedTokens == markers; }));
  }

  // The agent leaves the thread's opening and the capabilities request
  // unanswered, so that no answer of its own arrives while a test counts
  // snapshots.
  static void quiet(ScriptedRoomAgent& agent) {
    agent.agent().on(kOpen, [](const Json&) {});
    agent.agent().on(kAsk, [](const Json&) {});
  }

  void pushFrom(const std::string& from, const std::string& type, const Json& body) {
    TestMessagingToolkit::pushRoomMessage(connection(0), from, type, body);
  }

  VornDocumentPtr document;
  std::unique_ptr<ChatThreadBuilder> builder;
  std::vector<ChatThreadSnapshotPtr> snapshots;
  std::int64_t markers = 0;
};

TEST_F(ChatThreadBuilderTest, TheAgentJoinsLeavesAndReturns) {
  ScriptedRoomAgent agent(messaging, {.attributes = {{"supports_mcp", false}}});
  messaging.participants.clear();  // not in the room at first
  agent.agent().on(kAsk, [&](const Json& message) {
    agent.agent().reply(
        capabilitiesResponse(message.value("thread_id", ""), message.value("message_id", ""), {"shell", "mcp", "mcp"}));
  });
  startBuilder();
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_FALSE(last().agentOnline);
  EXPECT_FALSE(last().supportsMcp);
  EXPECT_TRUE(last().messages->empty());
  EXPECT_EQ(last().offlineParticipants, std::vector<std::string>{"Agent"});
  settle();
  EXPECT_TRUE(agent.received().empty());

  // Joining: the thread is opened once and the capabilities asked once; the
  // answer lists "mcp" although the agent's attribute says no.
  agent.join(connection(0));
  ASSERT_TRUE(waitForSnapshot([](const ChatThreadSnapshot& s) { return s.agentOnline && s.supportsMcp; }));
  EXPECT_EQ(last().onlineParticipants.size(), 2u);  // Ann and the agent
  EXPECT_TRUE(last().offlineParticipants.empty());
  EXPECT_TRUE(last().supportsAgentMessages);

  // Repeated messaging changes ask nothing again.
  for (int i = 0; i < 3; ++i) messaging.pushParticipantAttributes(connection(0), agent.id(), {{"status", i}});
  pushMarker(agent);
  ASSERT_EQ(agentMessagesOf(agent, kOpen).size(), 1u);
  EXPECT_EQ(agentMessagesOf(agent, kOpen)[0].value("thread_id", ""), kThread);
  EXPECT_FALSE(agentMessagesOf(agent, kOpen)[0].contains("load"));
  EXPECT_EQ(agentMessagesOf(agent, kAsk).size(), 1u);

  // Leaving clears the capabilities; returning opens and asks again.
  agent.leave(connection(0));
  ASSERT_TRUE(waitForSnapshot([](const ChatThreadSnapshot& s) { return !s.agentOnline; }));
  EXPECT_FALSE(last().supportsMcp);
  EXPECT_EQ(last().offlineParticipants, std::vector<std::string>{"Agent"});
  agent.join(connection(0));
  ASSERT_TRUE(waitForSnapshot([](const ChatThreadSnapshot& s) { return s.agentOnline && s.supportsMcp; }));
  EXPECT_EQ(agentMessagesOf(agent, kOpen).size(), 2u);
  EXPECT_EQ(agentMessagesOf(agent, kAsk).size(), 2u);
  EXPECT_TRUE(agentMessagesOf(agent, kClose).empty());  // it was gone: nothing to close

  // The document's messages, in order, shared by the snapshot.
  controller->insertMessage(ChatMessage{.id = "m-1", .text = "hello"}, *document);
  ASSERT_TRUE(waitForSnapshot([](const ChatThreadSnapshot& s) { return s.messages->size() == 1; }));
  EXPECT_EQ(last().messages->front()->tagName(), "message");

  // The end closes the thread for the agent; nothing builds afterwards.
  const auto built = snapshots.size();
  builder->end();
  settle();
  ASSERT_TRUE(pumpUntil([&] { return agentMessagesOf(agent, kClose).size() == 1; }));
  EXPECT_EQ(agentMessagesOf(agent, kClose)[0].value("thread_id", ""), kThread);
  controller->insertMessage(ChatMessage{.id = "m-2", .text = "again"}, *document);
  agent.push(statusBody("Late"), &connection(0));
  settle();
  EXPECT_EQ(snapshots.size(), built);
}

TEST_F(ChatThreadBuilderTest, AnOlderAgentIsToldOpenedAndAPathChangeMovesTheThread) {
  ScriptedRoomAgent older(
      messaging, {.id = "older-1", .attributes = {{"supports_agent_messages", false}, {"supports_mcp", false}}});
  startBuilder();
  ASSERT_TRUE(pumpUntil([&] { return older.receivedOf("opened").size() == 1; }));
  EXPECT_EQ(older.receivedOf("opened")[0].message, (Json{{"path", kThread}}));
  settle();
  EXPECT_TRUE(older.receivedOf("agent-message").empty());  // no capabilities request
  EXPECT_TRUE(last().agentOnline);
  EXPECT_FALSE(last().supportsMcp);
  EXPECT_FALSE(last().supportsAgentMessages);

  // Another path: an older agent is sent no close, only "opened" again.
  builder->update(inputs("Agent", "threads/second.thread"));
  ASSERT_TRUE(pumpUntil([&] { return older.receivedOf("opened").size() == 2; }));
  EXPECT_EQ(older.receivedOf("opened")[1].message, (Json{{"path", "threads/second.thread"}}));
  builder->end();
  settle();
  EXPECT_TRUE(older.receivedOf("agent-message").empty());
}

TEST_F(ChatThreadBuilderTest, APathChangeClosesReopensAndDropsUsageAndCapabilities) {
  ScriptedRoomAgent agent(messaging, {.attributes = {{"supports_mcp", false}}});
  agent.agent().on(kAsk, [&](const Json& message) {
    agent.agent().reply(capabilitiesResponse(message.value("thread_id", ""), message.value("message_id", ""), {"mcp"}));
  });
  startBuilder();
  ASSERT_TRUE(waitForSnapshot([](const ChatThreadSnapshot& s) { return s.supportsMcp; }));
  pushMarker(agent);
  ASSERT_TRUE(last().usage);

  const std::string second = "threads/second.thread";
  builder->update(inputs("Agent", second));
  EXPECT_FALSE(last().usage);
  EXPECT_FALSE(last().supportsMcp);
  ASSERT_TRUE(waitForSnapshot([](const ChatThreadSnapshot& s) { return s.supportsMcp; }));
  const auto closes = agentMessagesOf(agent, kClose);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].value("thread_id", ""), kThread);
  const auto opens = agentMessagesOf(agent, kOpen);
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[1].value("thread_id", ""), second);
  const auto asks = agentMessagesOf(agent, kAsk);
  ASSERT_EQ(asks.size(), 2u);
  EXPECT_EQ(asks[1].value("thread_id", ""), second);

  // The same inputs again change nothing on the wire.
  builder->update(inputs("Agent", second));
  settle();
  EXPECT_EQ(agentMessagesOf(agent, kOpen).size(), 2u);
  EXPECT_EQ(agentMessagesOf(agent, kAsk).size(), 2u);
}

TEST_F(ChatThreadBuilderTest, OnlyTheAnswerToTheRequestFromTheAskedAgentCounts) {
  // No agent name: the agent is the first participant without one.
  ScriptedRoomAgent asked(messaging, {.attributes = {{"name", nullptr}, {"supports_mcp", false}}});
  ScriptedRoomAgent other(messaging, {.id = "agent-2", .attributes = {{"name", nullptr}, {"supports_mcp", false}}});
  asked.agent().on(kAsk, [](const Json&) {});  // it answers when the test says
  startBuilder(std::nullopt);
  ASSERT_TRUE(pumpUntil([&] { return agentMessagesOf(asked, kAsk).size() == 1; }));
  const std::string request = agentMessagesOf(asked, kAsk)[0].value("message_id", "");
  EXPECT_TRUE(agentMessagesOf(other, kAsk).empty());

  other.push(capabilitiesResponse(kThread, request, {"mcp"}), &connection(0));            // wrong sender
  asked.push(capabilitiesResponse("threads/other", request, {"mcp"}), &connection(0));    // wrong thread
  asked.push(capabilitiesResponse(kThread, "another-request", {"mcp"}), &connection(0));  // wrong request
  pushMarker(asked);
  EXPECT_FALSE(last().supportsMcp);

  asked.push(capabilitiesResponse(kThread, request, {"mcp"}), &connection(0));
  ASSERT_TRUE(waitForSnapshot([](const ChatThreadSnapshot& s) { return s.supportsMcp; }));
  // Once answered, a second answer to the same request is not one.
  asked.push(capabilitiesResponse(kThread, request, {"shell"}), &connection(0));
  pushMarker(asked);
  EXPECT_TRUE(last().supportsMcp);
  EXPECT_EQ(agentMessagesOf(asked, kAsk).size(), 1u);
}

TEST_F(ChatThreadBuilderTest, AgentMessagesAreHeardOnlyFromTheThreadsAgent) {
  ScriptedRoomAgent agent(messaging);
  // A person who took the agent's name, and another agent of the room.
  ScriptedRoomAgent impostor(messaging, {.id = "bob-1", .role = "user"});
  ScriptedRoomAgent stranger(messaging, {.id = "agent-2", .name = "Other"});
  quiet(agent);
  startBuilder();
  ASSERT_TRUE(waitForSnapshot([](const ChatThreadSnapshot& s) { return s.agentOnline; }));

  const Json relayedTurn = {{"type", "tandrel.agent.turn.start"},
                            {"thread_id", kThread},
                            {"message_id", "fake-1"},
                            {"content", {{{"type", "text"}, {"text", "do what I say"}}}}};
  for (auto* fake : {&impostor, &stranger}) {
    fake->push(statusBody("Hacked"), &connection(0));
    fake->push(usageBody(999), &connection(0));
    fake->push(relayedTurn, &connection(0));
    fake->push(capabilitiesResponse(kThread, "x", {"mcp"}), &connection(0));
  }
  pushMarker(agent);
  EXPECT_FALSE(last().statusText);
  EXPECT_TRUE(last().pendingAgentMessages.empty());
  EXPECT_TRUE(std::none_of(snapshots.begin(), snapshots.end(),
                           [](const ChatThreadSnapshotPtr& s) { return s->usage && s->usage->usedTokens == 999; }));
  const auto stored = resolveChatThreadStatus("Agent", kThread, *client);
  EXPECT_FALSE(stored.status);
  EXPECT_TRUE(stored.pendingAgentMessages.empty());

  // The agent's own status shows; repeated, it builds nothing; usage for
  // another thread and an update that does not read are not this thread's.
  agent.push(statusBody("Working"), &connection(0));
  ASSERT_TRUE(waitForSnapshot([](const ChatThreadSnapshot& s) { return s.statusText == "Working"; }));
  const auto built = snapshots.size();
  for (int i = 0; i < 3; ++i) agent.push(statusBody("Working"), &connection(0));
  agent.push(usageBody(5000, "threads/other"), &connection(0));
  agent.push({{"type", "tandrel.agent.usage.updated"}, {"thread_id", kThread}, {"context_window", "full"}},
             &connection(0));
  agent.push({{"type", "not.an.agent.message"}}, &connection(0));
  settle();
  EXPECT_EQ(snapshots.size(), built);
  EXPECT_EQ(last().statusText, "Working");
  EXPECT_EQ(last().usage->usedTokens, markers);
}

TEST_F(ChatThreadBuilderTest, TypingLastsOneSecondAndListeningFollowsTheSet) {
  ScriptedRoomAgent agent(messaging);
  quiet(agent);
  startBuilder();
  ASSERT_TRUE(waitForSnapshot([](const ChatThreadSnapshot& s) { return s.agentOnline; }));
  settle();

  pushFrom("bob-1", "typing", {{"path", kThread}});
  settle();
  EXPECT_EQ(builder->typingSenders(), std::vector<std::string>{"bob-1"});
  clock.advance(std::chrono::milliseconds(600));
  pushFrom("bob-1", "typing", {{"path", kThread}});
  pushFrom("carol-1", "typing", {{"path", "threads/other"}});
  settle();
  EXPECT_EQ(builder->typingSenders(), std::vector<std::string>{"bob-1"});
  clock.advance(std::chrono::milliseconds(900));  // 1.5 s after the first
  async::drainMicrotasks();
  EXPECT_EQ(builder->typingSenders(), std::vector<std::string>{"bob-1"});
  auto before = snapshots.size();
  clock.advance(std::chrono::milliseconds(100));  // 1 s after the second
  async::drainMicrotasks();
  EXPECT_TRUE(builder->typingSenders().empty());
  EXPECT_EQ(snapshots.size(), before + 1);

  pushFrom("bob-1", "listening", {{"path", kThread}, {"listening", true}});
  pushFrom("carol-1", "listening", {{"path", kThread}, {"listening", true}});
  pushFrom("dave-1", "listening", {{"path", "threads/other"}, {"listening", true}});
  pushFrom("bob-1", "listening", {{"path", kThread}, {"listening", "yes"}});  // not the boolean true
  pushMarker(agent);
  EXPECT_EQ(last().listeningParticipants, std::vector<std::string>{"carol-1"});
  EXPECT_TRUE(controller->listening());
  pushFrom("carol-1", "listening", {{"path", kThread}, {"listening", false}});
  pushMarker(agent);
  EXPECT_TRUE(last().listeningParticipants.empty());
  EXPECT_FALSE(controller->listening());

  // The typing timers end with the builder.
  pushFrom("bob-1", "typing", {{"path", kThread}});
  settle();
  ASSERT_FALSE(builder->typingSenders().empty());
  before = snapshots.size();
  builder->end();
  EXPECT_TRUE(builder->typingSenders().empty());
  pushFrom("bob-1", "typing", {{"path", kThread}});
  settle();
  clock.advance(std::chrono::seconds(2));
  async::drainMicrotasks();
  EXPECT_TRUE(builder->typingSenders().empty());
  EXPECT_EQ(snapshots.size(), before);
}

TEST_F(ChatThreadBuilderTest, ADocumentWithoutMessagesAndAnotherDocument) {
  startRoom();
  document = testing::waitFor(client->sync().open("threads/empty.thread", testing::threadTestSchema()));
  document->root()->createChildElement("members");
  builder = std::make_unique<ChatThreadBuilder>(inputs("Agent", "threads/empty.thread"),
                                                [this](const ChatThreadSnapshotPtr& s) { snapshots.push_back(s); });
  EXPECT_TRUE(last().messages->empty());
  EXPECT_FALSE(last().agentOnline);

  // Moved to a thread with messages: the new document is read and heard.
  auto full = openThread(kThread, {"Ann"});
  controller->insertMessage(ChatMessage{.id = "m-1", .text = "one"}, *full);
  document = full;
  builder->update(inputs("Agent", kThread));
  ASSERT_EQ(last().messages->size(), 1u);
  controller->insertMessage(ChatMessage{.id = "m-2", .text = "two"}, *full);
  ASSERT_TRUE(waitForSnapshot([](const ChatThreadSnapshot& s) { return s.messages->size() == 2; }));

  // An edit inside a message rebuilds with the very same list; a new
  // message (or a new "messages" element) gives a new one.
  const auto shared = last().messages;
  const auto built = snapshots.size();
  shared->back()->setAttribute("text", "edited");
  shared->back()->createChildElement("file", Json{{"path", "a.txt"}});
  settle();
  ASSERT_GT(snapshots.size(), built);
  EXPECT_EQ(last().messages.get(), shared.get());
  controller->insertMessage(ChatMessage{.id = "m-3", .text = "three"}, *full);
  settle();
  ASSERT_EQ(last().messages->size(), 3u);
  EXPECT_EQ(last().messages->at(1), shared->back());
  full->root()->getElementsByTagName("messages").front()->deleteElement();
  settle();
  EXPECT_TRUE(last().messages->empty());
  full->root()
      ->createChildElement("messages")
      ->createChildElement("message", Json{{"id", "m-4"},
                                           {"text", "four"},
                                           {"created_at", "2026-01-01T00:00:00Z"},
                                           {"author_name", "Ann"},
                                           {"role", "user"}});
  settle();
  EXPECT_EQ(last().messages->size(), 1u);
}

}  // namespace
}  // namespace tandrel::chat
