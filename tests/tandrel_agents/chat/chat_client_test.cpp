// BaseChatClient over a recording transport: routing to sessions and the
// buffer of threads without one, thread starts and their answers, the event
// stream, connection statuses and the reopening of open sessions.

#include "tandrel_agents/chat/chat_client.h"

#include "async/async.h"
#include "support/chat_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using testing::agentMessage;
using testing::errorOf;
using testing::EventRecorder;
using testing::historyIds;
using testing::RecordingChatClient;

class ChatClientTest : public ::testing::Test {
protected:
  // Runs before the members are destroyed. Answers still queued by answerStartsWith hold a pointer
  // to the fixture and use its client, so they have to run while that client exists.
  ~ChatClientTest() override { async::drainMicrotasks(); }

  // Answers every thread start with "thread.started" for `threadId`, after
  // `before` (messages of that thread) when given.
  void answerStartsWith(std::string threadId, std::vector<std::string> before = {}) {
    // The strings are captured by value because the handler outlives this call.
    client.onSend = [this, threadId, before](const AgentMessage& message) {
      if (!message.is<StartThread>()) return;
      // Copied out now, since the message is only a reference and the answer is built later, in
      // the microtask.
      const auto source = message.messageId();
      // Answering from a microtask lets the send return first, as with an agent at the other end
      // of a connection.
      async::scheduleMicrotask([this, threadId, before, source] {
        for (const auto& id : before) {
          client.handleAgentMessage(agentMessage(AgentThreadStatus::kType, {{"thread_id", threadId}}, id));
        }
        // Both ids are padded with spaces, so a start completes only if the client trims them
        // before looking up the pending start and naming the thread.
        client.handleAgentMessage(agentMessage(
            ThreadStarted::kType,
            {{"source_message_id", " " + source + " "},
             {"thread_id", " " + threadId + " "},
             {"realtime_connection", {{"protocol", "webrtc"}, {"url", "https://rt"}, {"headers", Json::object()}}}}));
      });
    };
  }

  // The order of these members matters: the scoped clock refers to the fake one, and the client
  // comes last, so it is created and destroyed while the fake clock is in force.
  async::FakeClock clock;
  async::ScopedClock scopedClock{clock};
  RecordingChatClient client;
};

TEST_F(ChatClientTest, ThreadMessagesWithoutASessionWaitForTheThreadStart) {
  // The padded and the plain spelling have to land in the same buffer; the history checked below
  // contains both messages.
  client.handleAgentMessage(agentMessage(AgentThreadStatus::kType, {{"thread_id", " t-1 "}}, "early-1"));
  client.handleAgentMessage(agentMessage(AgentThreadStatus::kType, {{"thread_id", "t-1"}}, "early-2"));
  // Opening the path does not take them.
  auto opened = client.openThread("t-2");
  EXPECT_TRUE(opened->messages().empty());

  answerStartsWith("t-1", {"early-3"});
  // Used as the sender's name when the start names none, and trimmed to "Ann" both in the request
  // and in the recorded first input.
  client.ownName = "  Ann ";
  auto started = client.startThread({.text = "hi", .messageId = " start-1 "});
  const auto result = testing::waitFor(started);
  EXPECT_EQ(result.threadId, "t-1");
  ASSERT_TRUE(result.realtimeConnection.has_value());
  EXPECT_EQ((*result.realtimeConnection)["protocol"], "webrtc");

  // The session already exists by now, created by the thread start; opening the path hands it back
  // with its history.
  auto session = client.openThread("t-1");
  // The first input, then what arrived meanwhile, in arrival order.
  EXPECT_EQ(historyIds(*session), (std::vector<std::string>{"start-1", "early-1", "early-2", "early-3"}));
  // The first entry was not received from the agent: the client records its own input as a turn
  // start, under the id of the start message.
  EXPECT_EQ(session->messages()[0]->message()->type(), "tandrel.agent.turn.start");
  EXPECT_EQ(session->messages()[0]->message()->senderName(), "Ann");
  EXPECT_FALSE(session->isLoading());

  const Json start = client.sentOf("tandrel.agent.thread.start")[0].json();
  EXPECT_EQ(start["message_id"], "start-1");
  EXPECT_EQ(start["sender_name"], "Ann");
  EXPECT_EQ(start["content"], Json::parse(R"([{"type":"text","text":"hi"}])"));
  // The session was opened without loading.
  const auto opens = client.sentOf("tandrel.agent.thread.open");
  // The first open belongs to "t-2". There is just one for "t-1", although that thread was both
  // started and then opened by path.
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[1].json()["thread_id"], "t-1");
  EXPECT_EQ(opens[1].json()["load"], false);
}

TEST_F(ChatClientTest, TheStartCarriesOnlyWhatIsSet) {
  answerStartsWith("t-1");
  client.ownName = "own";
  // Blank and padded values are mixed on purpose. Padded ones are trimmed, blank ones count as not
  // set, and the explicit sender name wins over ownName.
  auto started = client.startThread({.attachments = {{" u ", std::nullopt}},
                                     .text = "  ",
                                     .model = " m ",
                                     .outputModalities = {"audio"},
                                     .provider = " ",
                                     .realtimeProtocol = " webrtc ",
                                     .senderName = " Bob ",
                                     .voice = "",
                                     .clientToolkits = {ClientToolkitDescription{"kit", {}, {}, Json::object()}},
                                     .name = " New "});
  testing::waitFor(started);
  const Json start = client.sentOf("tandrel.agent.thread.start")[0].json();
  EXPECT_EQ(start["sender_name"], "Bob");
  // The blank text adds no part, and the attachment without a second value yields only its type
  // and trimmed url.
  EXPECT_EQ(start["content"], Json::parse(R"([{"type":"file","url":"u"}])"));
  EXPECT_EQ(start["model"], "m");
  EXPECT_EQ(start["realtime_protocol"], "webrtc");
  EXPECT_EQ(start["name"], "New");
  EXPECT_EQ(start["output_modalities"], Json::array({"audio"}));
  EXPECT_EQ(start["client_toolkits"][0]["name"], "kit");
  // "provider" and "voice" were given but blank, the others were not given; in both cases the key
  // must be missing, not null or empty.
  for (const char* absent : {"provider", "voice", "backend", "instructions", "mcp", "toolkits", "tool_choice"}) {
    EXPECT_FALSE(start.contains(absent)) << absent;
  }
  // A first input without text is recorded but not shown.
  auto session = client.openThread("t-1");
  EXPECT_TRUE(session->messages().empty());
  // The input still waits as pending, so its model can be read from there although the history is
  // empty.
  ASSERT_EQ(session->pendingInputs().size(), 1u);
  EXPECT_EQ(session->pendingInputs()[0].message->as<TurnStart>()->model(), "m");
}

TEST_F(ChatClientTest, OmittedContentSendsNoneAndShowsNoFirstInput) {
  answerStartsWith("t-1");
  // omitContent wins over the text: no content goes out, and no first input is recorded in the
  // session.
  testing::waitFor(client.startThread({.text = "ignored", .omitContent = true}));
  const Json start = client.sentOf("tandrel.agent.thread.start")[0].json();
  EXPECT_FALSE(start.contains("content"));
  EXPECT_FALSE(start.contains("sender_name"));
  EXPECT_TRUE(client.openThread("t-1")->pendingInputs().empty());

  // Cleared so that index 0 below means the second start.
  client.sent.clear();
  answerStartsWith("t-2");
  testing::waitFor(client.startThread({}));
  // A start without any input sends an empty list, which differs from the missing key of
  // omitContent.
  EXPECT_EQ(client.sentOf("tandrel.agent.thread.start")[0].json()["content"], Json::array());
}

TEST_F(ChatClientTest, AnswersThatNameNoPendingStartOrNoThread) {
  EventRecorder recorder(client);
  // Nobody waits for this one: it only reaches the stream.
  client.handleAgentMessage(agentMessage(ThreadStarted::kType, {{"source_message_id", "nobody"}, {"thread_id", "t-9"}}));
  async::drainMicrotasks();
  EXPECT_EQ(recorder.types(), std::vector<std::string>{"tandrel.agent.thread.started"});
  EXPECT_TRUE(client.sessions().empty());

  // This answer comes from inside the send itself, not from a microtask. The client must have
  // registered the pending start before sending, or the rejection would find nothing to complete.
  client.onSend = [this](const AgentMessage& message) {
    if (!message.is<StartThread>()) return;
    client.handleAgentMessage(agentMessage(
        ThreadStartRejected::kType, {{"source_message_id", message.messageId()}, {"error", {{"message", "no"}}}}));
  };
  auto rejected = client.startThread({.text = "hi"});
  // The error has a fixed text; the agent's own message "no" is not passed on through it.
  EXPECT_EQ(errorOf(rejected), "Agent did not return a thread_id for the new thread.");
  EXPECT_TRUE(client.sessions().empty());

  // The entry was removed: a late answer for that id only reaches the stream.
  const auto id = client.sentOf("tandrel.agent.thread.start")[0].message->messageId();
  client.handleAgentMessage(agentMessage(ThreadStarted::kType, {{"source_message_id", id}, {"thread_id", "t-3"}}));
  EXPECT_TRUE(client.sessions().empty());

  // A failure of the transport has to reach the caller through the returned future, or the start
  // would wait for an answer that cannot come.
  client.failingTypes = {"tandrel.agent.thread.start"};
  EXPECT_EQ(errorOf(client.startThread({.text = "hi"})), "send failed: tandrel.agent.thread.start");
}

TEST_F(ChatClientTest, StoppingFailsAThreadStartStillWaiting) {
  // No handler is set here, so the start stays unanswered.
  auto waiting = client.startThread({.text = "hi"});
  // Lets the start go out before the client is stopped; its id is read from the sent messages
  // further down.
  async::drainMicrotasks();
  EXPECT_FALSE(waiting.isDone());
  testing::waitFor(client.stop());
  EXPECT_EQ(errorOf(waiting), "Chat client stopped while waiting for the agent to start the thread.");
  // A later answer for it changes nothing.
  const auto id = client.sentOf("tandrel.agent.thread.start")[0].message->messageId();
  // The pending entry went away with the stop, so this answer must not create a session.
  client.handleAgentMessage(agentMessage(ThreadStarted::kType, {{"source_message_id", id}, {"thread_id", "t-1"}}));
  async::drainMicrotasks();
  EXPECT_TRUE(client.sessions().empty());
}

TEST_F(ChatClientTest, OpeningThreadsByPath) {
  int notified = 0;
  auto listener = client.addListener([&] { ++notified; });
  // The path is trimmed before the lookup, so "  a " and "a" share one session, and only the first
  // open notifies the listeners.
  auto a = client.openThread("  a ");
  EXPECT_EQ(client.openThread("a"), a);
  EXPECT_EQ(notified, 1);
  auto b = client.openThread("b", false);
  // Sessions are listed in the order in which they were opened.
  EXPECT_EQ(client.sessions(), (std::vector<ChatThreadSessionPtr>{a, b}));
  try {
    (void)client.openThread(" \t");
    FAIL() << "expected an ArgumentError";
  } catch (const ArgumentError& e) {
    EXPECT_EQ(e.name(), "threadPath");
    EXPECT_STREQ(e.what(), "thread path cannot be empty");
    // The error carries the path as the caller passed it, not the trimmed and empty one.
    EXPECT_EQ(e.value(), " \t");
  }
}

TEST_F(ChatClientTest, SessionsFoldBeforeStreamListenersSeeTheMessage) {
  auto session = client.openThread("t-1");
  std::vector<std::size_t> countsSeen;
  // Reads the session at the moment of delivery: a count of 1 means the message was already folded
  // in, 0 would mean the stream ran ahead of it.
  auto subscription = client.events().listen([&](const AgentMessageEventPtr&) { countsSeen.push_back(session->messageCount()); });
  int clientNotified = 0;
  auto listener = client.addListener([&] { ++clientNotified; });
  client.handleAgentMessage(agentMessage(AgentThreadStatus::kType, {{"thread_id", "t-1"}}),
                            Timestamp::fromMillis(5), QByteArray("x"));
  EXPECT_EQ(session->messageCount(), 1u);
  EXPECT_TRUE(countsSeen.empty());  // the stream delivers later
  // Listeners of the client are told within the call itself, unlike those of the stream, which
  // need the microtasks to run.
  EXPECT_EQ(clientNotified, 1);
  async::drainMicrotasks();
  EXPECT_EQ(countsSeen, std::vector<std::size_t>{1});
  // The session's event and the stream's event are distinct, over one message.
  auto held = session->messages()[0];
  EXPECT_EQ(held->createdAt(), Timestamp::fromMillis(5));
  EXPECT_EQ(held->attachment(), QByteArray("x"));
}

TEST_F(ChatClientTest, ConnectionStatusesGoToTheStreamOnly) {
  auto session = client.openThread("t-1");
  EventRecorder recorder(client);
  // The delay is given in milliseconds but carried in seconds, so 2500 reads as 2.50 below. The
  // second status has neither details nor a delay, and its delay must be absent, not zero.
  client.emitConnectionStatus("Waiting", "reconnecting", std::string("why"), std::chrono::milliseconds(2500));
  client.emitConnectionStatus("Up", "connected");
  async::drainMicrotasks();
  EXPECT_EQ(recorder.statuses(), (std::vector<std::string>{"reconnecting|Waiting|why|2.50", "connected|Up|"}));
  EXPECT_FALSE(recorder.events[1]->message()->as<AgentConnectionStatus>()->retryInSeconds().has_value());
  // The fake clock does not move on its own, so an exact comparison of the times holds.
  EXPECT_EQ(recorder.events[0]->message()->createdAt(), clock.now());
  EXPECT_TRUE(session->messages().empty());
}

TEST_F(ChatClientTest, ReopeningLoadsWhatFollowedEachOpenSessionsLastTurn) {
  auto a = client.openThread("a");
  auto b = client.openThread("b");
  auto c = client.openThread("c");
  async::drainMicrotasks();
  // A closed session must not be opened again, which is why only two requests are expected below.
  testing::waitFor(c->close());
  // The end of a turn is what gives "a" a point to continue from; "b" has seen none.
  client.handleAgentMessage(agentMessage(TurnEnded::kType, {{"thread_id", "a"}, {"turn_id", "turn-7"}}));
  // Drops the requests of the first opens, so that only those of the reopening are counted.
  client.sent.clear();
  testing::waitFor(client.reopenOpenSessions());
  const auto opens = client.sentOf("tandrel.agent.thread.open");
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[0].json()["thread_id"], "a");
  EXPECT_EQ(opens[0].json()["since_turn"], "turn-7");
  EXPECT_EQ(opens[1].json()["thread_id"], "b");
  // Without a finished turn there is nothing to start after, so "b" asks for a load without that
  // limit.
  EXPECT_FALSE(opens[1].json().contains("since_turn"));
  EXPECT_EQ(opens[1].json()["load"], true);
}

TEST_F(ChatClientTest, TheBufferOfThreadsWithoutASessionIsBounded) {
  const auto cap = BaseChatClient::kMaxBufferedEventsPerThread;
  // Five messages more than the buffer holds. The oldest go first, so "s-0" to "s-4" are lost and
  // "s-5" leads the history.
  for (std::size_t i = 0; i < cap + 5; ++i) {
    client.handleAgentMessage(agentMessage(AgentThreadStatus::kType, {{"thread_id", "busy"}}, "s-" + std::to_string(i)));
  }
  answerStartsWith("busy");
  // Content is left out so that no first input is added to the history and the count equals the
  // bound exactly.
  testing::waitFor(client.startThread({.omitContent = true}));
  auto busy = client.openThread("busy");
  ASSERT_EQ(busy->messageCount(), cap);
  EXPECT_EQ(busy->messages()[0]->message()->messageId(), "s-5");

  // One thread more than the bound: the oldest buffer goes.
  for (std::size_t i = 0; i <= BaseChatClient::kMaxBufferedThreads; ++i) {
    client.handleAgentMessage(agentMessage(AgentThreadStatus::kType, {{"thread_id", "other-" + std::to_string(i)}}));
  }
  answerStartsWith("other-0");
  testing::waitFor(client.startThread({.omitContent = true}));
  EXPECT_EQ(client.openThread("other-0")->messageCount(), 0u);
  answerStartsWith("other-1");
  testing::waitFor(client.startThread({.omitContent = true}));
  // Together with the empty "other-0" this shows that exactly one buffer was dropped, the oldest.
  EXPECT_EQ(client.openThread("other-1")->messageCount(), 1u);
}

}  // namespace
}  // namespace tandrel
