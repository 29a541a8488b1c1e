// The live half of a dataset-backed thread over the room messaging chat
// client, against the test room server with the scripted agent standing in
// the room: what is held back until the stored rows load, the first drain's
// order, folded deltas taken whole, client tool calls and secret requests
// answered once and only for the thread and its agent, audio to the player,
// configuration changes; and the payloads that must change nothing.

#include "conversation/dataset_threads/dataset_chat_thread_state.h"

#include "conversation/dataset_threads/dataset_thread_values.h"
#include "conversation/dataset_threads/room_dataset_chat_thread.h"
#include "conversation/threads/chat_thread_controller.h"
#include "core/logging.h"
#include "dataset_thread_test_support.h"
#include "recording_audio_output.h"
#include "support/chat_scripted_room_agent.h"
#include "support/chat_scripted_streams.h"
#include "support/peers/test_messaging_toolkit.h"
#include "support/room_client_fixture.h"
#include "tandrel/room/toolkit.h"
#include "tandrel/services/messaging_client.h"
#include "tandrel_agents/chat/chat_client_messaging.h"
#include "tandrel_agents/messages/agent_message_kinds.h"

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace {

using testing::pumpUntil;
using testing::ScriptedRoomAgent;

// Used unless a test sets its own threadPath. Payloads built by hand must carry this same id,
// because the state ignores text and tool payloads of another thread.
constexpr const char* kStateThread = "dataset://chat/thread-a";


// A rows source that never delivers: the stored rows load only when a test
// says so.
std::shared_ptr<const DatasetRowsSource> pendingRows() {
  using Controllers = std::vector<async::StreamController<std::vector<ArrowRow>>>;
  // The list sits behind a shared_ptr so that the lambda, whose captures are const, can still
  // append to it, and so that the controllers live as long as the source does.
  return std::make_shared<const DatasetRowsSource>(
      [open = std::make_shared<Controllers>()](const std::optional<std::vector<std::string>>&, const std::string&) {
        // Each call opens a stream of its own that is neither fed nor closed, so the load stays
        // pending: it does not complete with zero rows, and it does not fail.
        open->emplace_back();
        return open->back().stream();
      });
}

// Sets up one room client, the scripted agent and a controller with two counting tools; a test
// then builds the state it needs with makeState. The state holds plain pointers to chat and
// controller and a reference to frames, so those must outlive it.
class DatasetChatThreadStateTest : public testing::RoomClientFixture {
protected:
  // The scripts decide what the agent does with texts such as "stream please", "client list" and
  // "secret please", so they must be in place before a test sends a turn.
  DatasetChatThreadStateTest() { testing::addStreamingTurnScripts(agent.agent()); }
  ~DatasetChatThreadStateTest() override {
    // States go first because they point at chat and controller. The drain comes last, so that
    // work queued by these destructors runs while the agent, frames and audio members still exist.
    state.reset();
    second.reset();
    chat.reset();
    controller.reset();
    async::drainMicrotasks();
  }

  void SetUp() override {
    // Only settle() uses this request. Its answer carries nothing; what matters is when it
    // arrives.
    server.answer("test.ping", std::make_shared<EmptyContent>());
    auto& room = startClient();
    room.localParticipant()->setAttribute("name", "Ann");
    room.messaging().enable();
    // The agent joins only once messaging is online. A failure here ends SetUp early, and gtest
    // then skips the test body, so no test runs with a null chat or controller.
    ASSERT_TRUE(pumpUntil([&] { return room.messaging().isOnline(); }));
    agent.join(connection(0));
    chat = std::make_unique<MessagingChatClient>(std::string("Agent"), room);
    controller = std::make_unique<ChatThreadController>(&room);
    // This tool runs without a confirmation hook. It returns its arguments under "listed", so a
    // test can see that they reached it unchanged: {"path": "/"} comes back as {"listed": {"path":
    // "/"}}.
    controller->addClientToolkit(std::make_shared<Toolkit>(
        "storage", "Storage", "",
        std::vector<ToolPtr>{std::make_shared<FunctionTool>(
            ToolInfo{.name = "list", .inputSchema = Json{{"type", "object"}}}, [this](Json arguments) {
              ++toolRuns;
              return async::Future<ContentPtr>::value<ContentPtr>(std::make_shared<JsonContent>(Json{{"listed", arguments}}));
            })}));
    // The tool that changes files: the state runs it only when the confirmation hook allows it. It
    // shares toolRuns with the one above, so a test that counts runs must know which tool it asked
    // for.
    controller->addClientToolkit(std::make_shared<Toolkit>(
        "room_storage", "Room storage", "",
        std::vector<ToolPtr>{std::make_shared<FunctionTool>(
            ToolInfo{.name = "write_file", .inputSchema = Json{{"type", "object"}}}, [this](Json) {
              ++toolRuns;
              return async::Future<ContentPtr>::value<ContentPtr>(std::make_shared<JsonContent>(Json{{"written", true}}));
            })}));
  }

  // With loaded false the config has the pending rows source, and events are held back until
  // finishFirstRowsLoad is called. With loaded true there is no source, and the state treats its
  // rows as loaded from the start.
  DatasetChatThread config(bool loaded = false) {
    DatasetChatThread out;
    out.chatClient = chat.get();
    out.threadPath = kStateThread;
    out.controller = controller.get();
    out.agentName = "Agent";
    if (!loaded) out.rowsSource = rows;
    return out;
  }
  // The new state is built before the assignment destroys the previous one, so both exist for a
  // moment. References returned by an earlier call dangle afterwards.
  DatasetChatThreadState& makeState(DatasetChatThread settings) {
    state = std::make_unique<DatasetChatThreadState>(std::move(settings), player(), frames);
    return *state;
  }
  // The output writes its calls into audio as strings, such as "append 0809". Players of all
  // states in a test share that one list.
  std::unique_ptr<DatasetThreadRealtimeAudioPlayer> player() {
    return std::make_unique<DatasetThreadRealtimeAudioPlayer>(std::make_unique<testing::RecordingAudioOutput>(audio));
  }
  // The session is open and the agent has answered the opening.
  void waitOpened(DatasetChatThreadState& thread) {
    // A fatal assertion in a helper returns from the helper only; the calling test goes on, with
    // the failure recorded.
    ASSERT_TRUE(thread.threadSession());
    ASSERT_TRUE(pumpUntil([&] { return thread.threadSession()->loadState().phase == ChatThreadSessionLoadPhase::loaded; }));
    async::drainMicrotasks();
  }
  void turn(DatasetChatThreadState& thread, const std::string& text) {
    // Earlier turns remain in the agent's list, so the wait is for one more than before, not for a
    // fixed count. It ends when the agent has the turn, which says nothing about the reply;
    // waitForTurnEnd covers that.
    const auto before = agent.agent().receivedOf("tandrel.agent.turn.start").size();
    thread.threadSession()->sendText({.text = text}).ignore();
    ASSERT_TRUE(pumpUntil([&] { return agent.agent().receivedOf("tandrel.agent.turn.start").size() > before; }));
  }
  // Every message the agent sent so far has arrived.
  void settle() {
    (void)testing::waitFor(client->sendRequest("test.ping", Json::object()));
    // The ping's answer has come back by now, which is taken as the sign that earlier messages
    // were delivered. Draining then runs the handlers they queued.
    async::drainMicrotasks();
  }
  // Counts all ended turns the session holds, starting from zero on each poll. The default of 1
  // therefore only waits for the first turn of a session; for a second turn in the same session
  // pass 2, or the wait is over at once.
  void waitForTurnEnd(DatasetChatThreadState& thread, std::size_t ends = 1) {
    ASSERT_TRUE(pumpUntil([&] {
      std::size_t seen = 0;
      for (const auto& event : thread.threadSession()->messages()) {
        if (event->message()->type() == "tandrel.agent.turn.ended") ++seen;
      }
      return seen >= ends;
    }));
    settle();
  }

  // The pointer leads into the row itself. Read it at once, since a later payload can replace the
  // row.
  static const ArrowValue* live(const DatasetChatThreadState& thread, const std::string& key) {
    const auto& rows = thread.rows().liveRows();
    const auto found = rows.find(key);
    return found == rows.end() ? nullptr : &found->second->row.data;
  }
  // Two different markers, so a failed comparison tells a missing row from a row without that
  // field. Values that are not text are compared in their text form: a count as "34", a list as
  // compact JSON.
  static std::string field(const DatasetChatThreadState& thread, const std::string& key, const char* name) {
    const auto* data = live(thread, key);
    return data ? textForm(fieldOf(*data, name)).value_or("<absent>") : "<no row>";
  }
  [[nodiscard]] std::vector<Json> agentReceived(const char* type) { return agent.agent().receivedOf(type); }
  // Lets a test choose the sender's participant id, which the scripted agent's own sends do not.
  // Binary data such as audio travels in the attachment, not in the JSON body.
  void pushFrom(const std::string& from, const Json& body, const QByteArray& attachment = {}) {
    testing::TestMessagingToolkit::pushRoomMessage(connection(0), from, MessagingChatClient::kRoomMessageType, body,
                                                   attachment);
  }

  // Members are destroyed in reverse order, so what others refer to is declared first: messaging
  // before the agent built on it, frames and audio before the states whose players and scheduling
  // use them.
  async::FrameScheduler frames;
  testing::TestMessagingToolkit messaging{host};
  ScriptedRoomAgent agent{messaging};
  std::unique_ptr<MessagingChatClient> chat;
  std::unique_ptr<ChatThreadController> controller;
  // One source object for the whole test, so every config that is not loaded names the same
  // source.
  std::shared_ptr<const DatasetRowsSource> rows = pendingRows();
  std::vector<std::string> audio;
  int toolRuns = 0;
  std::unique_ptr<DatasetChatThreadState> state;
  std::unique_ptr<DatasetChatThreadState> second;
};

// Runs a whole scripted turn before the stored rows are there, then finishes the load by hand and
// checks the row that each kind of event leaves.
TEST_F(DatasetChatThreadStateTest, EveryKindIsHeldBackUntilTheRowsLoadThenReplayedOnce) {
  auto& thread = makeState(config());
  waitOpened(thread);
  turn(thread, "stream please");
  waitForTurnEnd(thread);

  // Nothing of the thread shows before the stored rows; each event is held
  // once, folded deltas included.
  EXPECT_TRUE(thread.rows().liveRows().empty());
  EXPECT_EQ(thread.heldBackPayloadCount(), thread.threadSession()->messageCount());
  // Usage has no row of its own but is held back like the rest.
  EXPECT_FALSE(thread.usage());

  int rebuilds = 0;
  auto listening = thread.addListener([&] { ++rebuilds; });
  // The load is finished directly, not through the rows source. The stored row has sequence 7, the
  // number that live rows must exceed. Many events are replayed in this call, yet listeners hear
  // of it once.
  thread.finishFirstRowsLoad({testing::threadRow("stored-1", 7, R"({"kind": "message", "role": "user", "text": "old"})")});
  EXPECT_EQ(rebuilds, 1);
  EXPECT_EQ(thread.heldBackPayloadCount(), 0u);
  EXPECT_EQ(thread.rows().storedRows().size(), 1u);

  // The scripted agent derives item ids from the turn id: in turn-1 the text item is text-turn-1
  // and the image's tool call is draw-turn-1.
  const std::string t = "turn-1";
  EXPECT_EQ(field(thread, "reasoning-" + t, "text"), "Looking");
  EXPECT_EQ(field(thread, "reasoning-" + t, "status"), "completed");
  EXPECT_EQ(field(thread, "text-" + t, "text"), "Hello");
  EXPECT_EQ(field(thread, "text-" + t, "status"), "completed");
  EXPECT_EQ(field(thread, "text-" + t, "phase"), "final_answer");
  EXPECT_EQ(field(thread, "file-" + t, "urls"), R"(["room:///out/report.csv"])");
  const std::string call = "call-" + t;
  EXPECT_EQ(field(thread, call, "status"), "completed");
  // The bytes as they were streamed: {"path": "notes.md", "text": "hi"} has 34 characters with its
  // three spaces. The arguments field below holds the parsed value written out compactly, which
  // has 31.
  EXPECT_EQ(field(thread, call, "argument_delta_bytes"), "34");
  EXPECT_EQ(field(thread, call, "arguments"), R"({"path":"notes.md","text":"hi"})");
  EXPECT_EQ(field(thread, call, "logs"), R"(["wrote notes.md","done"])");
  EXPECT_EQ(field(thread, call, "toolkit"), "room_storage");
  // The entry text is made when the row is shown.
  EXPECT_EQ(field(thread, call, "text"), "<absent>");
  ASSERT_TRUE(thread.rows().liveRows().at(call)->message);
  EXPECT_FALSE(thread.rows().liveRows().at(call)->message->text.empty());
  EXPECT_EQ(field(thread, "image-" + t, "status"), "completed");
  EXPECT_EQ(field(thread, "image-" + t, "call_id"), "draw-" + t);
  ASSERT_TRUE(thread.usage());
  EXPECT_EQ(thread.usage()->usedTokens, 50);
  // Live rows come after the stored ones.
  for (const auto& [key, entry] : thread.rows().liveRows()) EXPECT_GT(intValue(entry->row.sequence), 7) << key;
  EXPECT_FALSE(thread.debugRows().empty());
}

// A session grows one event per item, so the state sees the same event again with a longer text
// each time. It must take that text as the whole value and not append it.
TEST_F(DatasetChatThreadStateTest, FoldedDeltasHandledAgainGiveTheItemsValueOnce) {
  // Four pieces give the folded texts "Hel", "Hello", "Hello wor" and "Hello world". Appending
  // each of them would show up as "HelHello" after the second.
  agent.agent().answer = {"Hel", "lo", " wor", "ld"};
  auto& thread = makeState(config(true));
  waitOpened(thread);
  // The argument text and the status store's byte count as the row was
  // rebuilt (the log lines later replace the row; they keep the arguments
  // and the byte count, not the text).
  const std::string full = R"({"path": "notes.md", "text": "hi"})";
  std::vector<std::string> argumentTexts;
  std::int64_t mostStoreBytes = 0;
  auto listening = thread.addListener([&] {
    const auto text = field(thread, "call-turn-1", "argument_delta_text");
    if (text != "<absent>" && text != "<no row>") argumentTexts.push_back(text);
    // The store has no entry for the thread until a call is live. The highest count is kept, so
    // the check does not depend on how long the store keeps the call.
    if (const auto* calls = thread.statusStore().liveToolCalls(kStateThread)) {
      mostStoreBytes = std::max(mostStoreBytes, calls->totalBytes("call-turn-1").value_or(0));
    }
  });
  turn(thread, "stream please");
  waitForTurnEnd(thread);
  // rfind with position 0 is a prefix test: each text seen on the way must be a beginning of the
  // full one, which a piece applied twice or out of order would break.
  for (const auto& text : argumentTexts) EXPECT_EQ(full.rfind(text, 0), 0u) << text;
  // The maximum over all rebuilds is exactly the full length, so at no point was a delta counted
  // twice.
  EXPECT_EQ(mostStoreBytes, 34);

  // The session folded each item's deltas into one event, which the state
  // handled on each fold.
  int textEvents = 0;
  for (const auto& event : thread.threadSession()->messages()) {
    if (event->message()->type() == "tandrel.agent.text_content.delta") ++textEvents;
  }
  EXPECT_EQ(textEvents, 1);
  EXPECT_EQ(field(thread, "text-turn-1", "text"), "Hello world");
  EXPECT_EQ(field(thread, "reasoning-turn-1", "text"), "Looking");
  EXPECT_EQ(field(thread, "call-turn-1", "arguments"), R"({"path":"notes.md","text":"hi"})");
  EXPECT_EQ(field(thread, "call-turn-1", "argument_delta_bytes"), "34");
  EXPECT_EQ(field(thread, "call-turn-1", "logs"), R"(["wrote notes.md","done"])");
  EXPECT_EQ(field(thread, "file-turn-1", "urls"), R"(["room:///out/report.csv"])");

  // The same payload handled once more (a replay) changes nothing.
  const auto before = thread.rows().liveRows().at("call-turn-1")->row;
  // These payloads hold the complete folded text and are handled outside the session's own
  // delivery, so a row that appended them would double.
  for (const auto& event : thread.threadSession()->messages()) thread.handleAgentMessagePayload(event->payload());
  EXPECT_EQ(thread.rows().liveRows().at("call-turn-1")->row, before);
  EXPECT_EQ(field(thread, "text-turn-1", "text"), "Hello world");
}

TEST_F(DatasetChatThreadStateTest, TheFirstDrainTakesEventsInTheOrderOfTheirTimes) {
  // The session is opened before any state exists, so the events gather in it and the state finds
  // them all at its first drain.
  auto session = chat->openThread(kStateThread);
  ASSERT_TRUE(pumpUntil([&] { return session->loadState().phase == ChatThreadSessionLoadPhase::loaded; }));
  // Sent as c, a, b, d with the seconds 3, 1, 2, 2, so the arrival order differs from the order by
  // time: a first, then b and d, then c.
  const std::vector<std::pair<const char*, const char*>> items = {
      {"c", "2024-01-01T00:00:03Z"}, {"a", "2024-01-01T00:00:01Z"}, {"b", "2024-01-01T00:00:02Z"},
      {"d", "2024-01-01T00:00:02Z"}};
  for (const auto& [item, time] : items) {
    agent.agent().sendToThread(kStateThread, {{"type", "tandrel.agent.reasoning_content.started"}, {"item_id", item},
                                         {"turn_id", "u"}, {"created_at", time}});
  }
  // At least, not exactly, as many: the session may hold other events beside these four.
  ASSERT_TRUE(pumpUntil([&] { return session->messageCount() >= items.size(); }));

  auto& thread = makeState(config(true));
  EXPECT_TRUE(thread.rows().liveRows().empty());  // the drain waits for the next frame
  ASSERT_TRUE(pumpUntil([&] { return thread.rows().liveRows().size() == 4; }));
  const auto sequence = [&](const char* key) { return intValue(thread.rows().liveRows().at(key)->row.sequence); };
  EXPECT_LT(sequence("a"), sequence("b"));
  EXPECT_LT(sequence("b"), sequence("c"));
  // b and d have the same time. Each is checked against c, but their order between themselves is
  // left open.
  EXPECT_LT(sequence("d"), sequence("c"));
}

TEST_F(DatasetChatThreadStateTest, ClientToolCallsRunOnceForThisThreadAndItsAgent) {
  auto& thread = makeState(config(true));
  waitOpened(thread);
  // A second view of the same client and thread must not run it again.
  second = std::make_unique<DatasetChatThreadState>(config(true), player(), frames);
  // Both states are bound to the same client and thread here, so both are shown the request that
  // the agent sends in this turn.
  turn(thread, "client list");
  waitForTurnEnd(thread);
  EXPECT_EQ(toolRuns, 1);
  const auto responses = agentReceived("tandrel.agent.client_tool_call.response");
  ASSERT_EQ(responses.size(), 1u);
  const auto response = AgentMessage::fromJson(responses[0])->as<AgentClientToolCallResponse>()->response();
  ASSERT_TRUE(contentAs<JsonContent>(response));
  EXPECT_EQ(contentAs<JsonContent>(response)->json(), Json({{"listed", {{"path", "/"}}}}));
  // The agent matches an answer to its request by this id, so it has to come back unchanged.
  EXPECT_EQ(responses[0]["request_id"], "client-1");

  // A replay of the same request, a request of another thread, and one
  // from a participant that is not the thread's agent do nothing.
  Json request;
  // Takes the request from the agent's own history, so the replay below carries the same message
  // and request ids as the one already answered.
  for (const auto& m : agent.agent().history(kStateThread)) {
    if (m.value("type", "") == "tandrel.agent.client_tool_call.requested") request = m;
  }
  ASSERT_TRUE(request.is_object());
  thread.handleAgentMessagePayload(request);
  Json other = request;
  // The new request and message ids rule out the guard against repeats. Only the thread id is left
  // as a reason to ignore the call.
  other["thread_id"] = "dataset://chat/other";
  other["request_id"] = "client-other";
  other["message_id"] = "m-other";
  thread.handleAgentMessagePayload(other);
  // The newcomer has the agent's name and also claims agent messages, so its participant id is
  // what tells it apart from the real agent.
  messaging.participants.push_back({"intruder-1", "agent", Json{{"name", "Agent"}, {"supports_agent_messages", true}}});
  Json intruding = request;
  intruding["request_id"] = "client-intruder";
  intruding["message_id"] = "m-intruder";
  pushFrom("intruder-1", intruding);
  // Requests that do not read as one get no answer.
  thread.handleAgentMessagePayload({{"type", "tandrel.agent.client_tool_call.requested"}, {"thread_id", kStateThread},
                                    {"message_id", "m-bad"}, {"toolkit", "storage"}});
  // That nothing happened can only be checked once everything in flight has been delivered.
  settle();
  EXPECT_EQ(toolRuns, 1);
  EXPECT_EQ(agentReceived("tandrel.agent.client_tool_call.response").size(), 1u);
}

TEST_F(DatasetChatThreadStateTest, ToolsThatChangeFilesWaitForTheConfirmationHook) {
  // The expected outcome per case: how often the tool ran, and a part of the error text. A null
  // errorPart means that a JSON result is expected. All cases send the agent an answer, refusals
  // included.
  struct Case {
    const char* name;
    std::optional<bool> confirmation;  // none: no hook
    int runs;
    const char* errorPart;
  };
  const Case cases[] = {{"no hook", std::nullopt, 0, "needs the user's confirmation"},
                        {"declined", false, 0, "did not allow"},
                        {"allowed", true, 1, nullptr}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    toolRuns = 0;
    auto settings = config(true);
    // A thread for each pass, so a new state does not meet the requests of the pass before. In the
    // first pass n is 0, which gives a path ending in -1 and, after the increment below, the
    // request id write-1.
    const auto path = std::string(kStateThread) + "-" + std::to_string(n + 1);
    settings.threadPath = path;
    std::vector<ClientToolCallConfirmation> asked;
    if (c.confirmation) {
      settings.confirmClientToolCall = [&asked, answer = *c.confirmation](const ClientToolCallConfirmation& call) {
        asked.push_back(call);
        return async::Future<bool>::value(answer);
      };
    }
    auto& thread = makeState(settings);
    waitOpened(thread);
    // Answers from earlier passes stay in the agent's list, so the wait compares with the count at
    // this point.
    const auto before = agentReceived("tandrel.agent.client_tool_call.response").size();
    const auto id = "write-" + std::to_string(++n);
    agent.agent().sendToThread(path, {{"type", "tandrel.agent.client_tool_call.requested"},
                                         {"turn_id", "turn-w"},
                                         {"request_id", id},
                                         {"toolkit", "room_storage"},
                                         {"tool", "write_file"},
                                         {"arguments", {{"path", "a.txt"}}}});
    ASSERT_TRUE(pumpUntil([&] { return agentReceived("tandrel.agent.client_tool_call.response").size() > before; }));
    EXPECT_EQ(toolRuns, c.runs);
    const auto response = AgentMessage::fromJson(agentReceived("tandrel.agent.client_tool_call.response").back())
                              ->as<AgentClientToolCallResponse>()
                              ->response();
    if (c.errorPart) {
      ASSERT_TRUE(contentAs<ErrorContent>(response));
      EXPECT_NE(contentAs<ErrorContent>(response)->text().find(c.errorPart), std::string::npos);
    } else {
      EXPECT_TRUE(contentAs<JsonContent>(response));
    }
    if (c.confirmation) {
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0].tool, "write_file");
      EXPECT_EQ(asked[0].agentName, "Agent");
    }
    // The hook refers to asked, a local of this pass, so the state that holds the hook must be
    // gone before the pass ends.
    state.reset();
  }
}

TEST_F(DatasetChatThreadStateTest, SecretRequestsAreAnsweredOnceAndTheirValuesStayOut) {
  // Created before the first message, so the check at the end covers the log of the whole test.
  LogCapture logs;
  // Without a handler: the error answer, and no live row.
  {
    auto& thread = makeState(config(true));
    waitOpened(thread);
    turn(thread, "secret please");
    ASSERT_TRUE(pumpUntil([&] { return agentReceived("tandrel.agent.secret.response").size() == 1; }));
    EXPECT_EQ(agentReceived("tandrel.agent.secret.response")[0]["error"], "No secret request handler is configured.");
    waitForTurnEnd(thread);
    for (const auto& [key, entry] : thread.rows().liveRows()) {
      EXPECT_NE(textForm(fieldOf(entry->row.data, "kind")), "secret") << key;
    }
  }

  // With one: told which agent asks; asked once even when replayed; a
  // failing handler answers with its text.
  std::vector<SecretRequestContext> asked;
  // Read anew at each call of the handler, which lets the same state first succeed and later fail.
  bool fail = false;
  auto settings = config(true);
  settings.secretRequestHandler = [&](const SecretRequestContext& context, const AgentSecretRequested& request)
      -> async::Future<std::shared_ptr<const AgentSecretResponse>> {
    asked.push_back(context);
    // The text of the failed future becomes the error of the answer, so the agent is not left
    // waiting.
    if (fail) return async::Future<std::shared_ptr<const AgentSecretResponse>>::failed(StateError("keychain locked"));
    return async::Future<std::shared_ptr<const AgentSecretResponse>>::value(AgentSecretResponse::create(
        {request.threadId(), request.turnId(), request.requestId(), std::string("s3cr3t-value")}));
  };
  // A new thread, because the old one's session already holds a secret request that the new
  // state's first drain would take in.
  settings.threadPath = "dataset://chat/thread-secrets";
  auto& thread = makeState(settings);
  waitOpened(thread);
  turn(thread, "secret please");
  // One answer came from the part without a handler and one from this turn, so this turn's answer
  // is at index 1.
  ASSERT_TRUE(pumpUntil([&] { return agentReceived("tandrel.agent.secret.response").size() == 2; }));
  EXPECT_EQ(agentReceived("tandrel.agent.secret.response")[1]["value"], "s3cr3t-value");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].agentParticipantId, "agent-1");
  EXPECT_EQ(asked[0].agentName, "Agent");
  waitForTurnEnd(thread);
  for (const auto& event : thread.threadSession()->messages()) thread.handleAgentMessagePayload(event->payload());
  settle();
  EXPECT_EQ(asked.size(), 1u);

  fail = true;
  turn(thread, "secret again");
  ASSERT_TRUE(pumpUntil([&] { return agentReceived("tandrel.agent.secret.response").size() == 3; }));
  EXPECT_EQ(agentReceived("tandrel.agent.secret.response")[2]["error"], "keychain locked");

  // A secret answer that comes back through the thread keeps its value out
  // of the debug rows.
  thread.handleAgentMessagePayload({{"type", "tandrel.agent.secret.response"}, {"message_id", "echo-1"},
                                    {"thread_id", settings.threadPath}, {"turn_id", "t"}, {"request_id", "r"},
                                    {"value", "s3cr3t-value"}});
  // Searches for the first part of the value only, so a shortened copy of it would be found too.
  for (const auto& [key, row] : thread.debugRows()) {
    EXPECT_EQ(row.data.toJson().dump().find("s3cr3t"), std::string::npos) << key;
  }
  for (const auto& [key, entry] : thread.rows().liveRows()) {
    EXPECT_EQ(entry->row.data.toJson().dump().find("s3cr3t"), std::string::npos) << key;
  }
  EXPECT_FALSE(logs.contains("s3cr3t"));
}

TEST_F(DatasetChatThreadStateTest, GeneratedAudioReachesTheOutput) {
  auto& thread = makeState(config(true));
  waitOpened(thread);
  audio.clear();  // the watch's start stops whatever played
  // The message id joins type and item, as in "a-delta1" and "a-delta2", so that the three deltas
  // are not taken for repeats of one message.
  const auto audioMessage = [&](const char* type, const char* item) {
    return Json{{"type", std::string("tandrel.agent.audio_generation.") + type}, {"message_id", std::string("a-") + type + item},
                {"thread_id", kStateThread}, {"turn_id", "turn-s"}, {"item_id", item}};
  };
  pushFrom("agent-1", audioMessage("started", "1"));
  pushFrom("agent-1", audioMessage("delta", "1"), QByteArray::fromHex("01020304"));
  pushFrom("agent-1", audioMessage("delta", "2"), QByteArray::fromHex("050607"));  // odd: dropped whole
  pushFrom("agent-1", audioMessage("delta", "3"), QByteArray::fromHex("0809"));
  pushFrom("agent-1", audioMessage("completed", "3"));
  settle();
  ASSERT_TRUE(pumpUntil([&] { return !audio.empty() && audio.back() == "complete"; }));
  // One start serves all three items, the three bytes of item 2 leave no trace, and the pieces of
  // items 1 and 3 follow each other directly. Comparing the whole list also rules out extra calls.
  EXPECT_EQ(audio, (std::vector<std::string>{"start 24000/1", "append 01020304", "append 0809", "complete"}));
  // The user interrupting stops the playback.
  thread.handleAgentMessagePayload({{"type", "tandrel.agent.turn.interrupted"}, {"message_id", "i-1"},
                                    {"thread_id", kStateThread}, {"turn_id", "turn-s"}});
  ASSERT_TRUE(pumpUntil([&] { return audio.back() == "stop"; }));
  // Neither the audio messages nor the interruption leave a row in the thread.
  EXPECT_TRUE(thread.rows().liveRows().empty());
}

TEST_F(DatasetChatThreadStateTest, ConfigurationChangesRebindTheSession) {
  auto& thread = makeState(config(true));
  waitOpened(thread);
  turn(thread, "stream please");
  waitForTurnEnd(thread);
  ASSERT_TRUE(thread.usage());
  ASSERT_FALSE(thread.rows().liveRows().empty());
  const auto firstSession = thread.threadSession();

  // Another thread: a session of its own, the rows of the old one gone.
  auto next = config(true);
  next.threadPath = "dataset://chat/thread-b";
  // The change takes effect within this call: session, rows and usage are checked below without
  // pumping.
  thread.didUpdateWidget(next);
  ASSERT_TRUE(thread.threadSession());
  EXPECT_EQ(thread.threadSession()->threadPath(), "dataset://chat/thread-b");
  EXPECT_TRUE(firstSession->isOpen());  // left open for whoever else shows it
  EXPECT_TRUE(thread.rows().liveRows().empty());
  EXPECT_FALSE(thread.usage());
  waitOpened(thread);
  turn(thread, "stream again");
  waitForTurnEnd(thread);
  // The agent numbers turns across threads, so the first turn of thread-b is turn-2.
  EXPECT_EQ(field(thread, "text-turn-2", "text"), "Hello");

  // A rows source: held back again until the rows load.
  next.rowsSource = rows;
  thread.didUpdateWidget(next);
  EXPECT_FALSE(thread.rowsLoaded());
  EXPECT_TRUE(thread.rows().liveRows().empty());

  // Another client: adopted, started and bound.
  MessagingChatClient other(std::string("Agent"), *client);
  next.chatClient = &other;
  thread.didUpdateWidget(next);
  EXPECT_EQ(thread.chatClient(), &other);
  ASSERT_TRUE(thread.threadSession());
  // Nothing here opened a thread on the new client, so its one session was opened by the state.
  EXPECT_EQ(other.sessions().size(), 1u);
  next.composerKey = "composer-b";
  thread.didUpdateWidget(next);
  EXPECT_EQ(thread.composerInputKey(), "composer-b");
  // The state points at other, a local of this test. The fixture's destructor would reset it only
  // after other is gone.
  state.reset();
  async::drainMicrotasks();
}

TEST_F(DatasetChatThreadStateTest, TheRoomThreadMakesItsOwnClientAndController) {
  // No controller is given, so the room state makes one and owns it.
  RoomDatasetChatThread settings{.room = client.get(), .threadPath = kStateThread, .agentName = "Agent"};
  auto made = std::make_unique<RoomDatasetChatThreadState>(settings, player(), frames);
  auto& room = *made;
  EXPECT_TRUE(room.ownsController());
  EXPECT_EQ(room.thread().chatClient(), &room.chatClient());
  EXPECT_EQ(room.chatClient().agentName(), "Agent");
  EXPECT_FALSE(room.thread().rowsLoaded());  // it reads the room's table
  waitOpened(room.thread());

  auto* firstClient = &room.chatClient();
  settings.agentName = "Other";
  settings.controller = controller.get();
  // Two changes at once: another agent name needs another client, because a client is made for one
  // name, and the given controller takes the place of the owned one.
  room.didUpdateWidget(settings);
  EXPECT_FALSE(room.ownsController());
  EXPECT_EQ(&room.controller(), controller.get());
  EXPECT_NE(&room.chatClient(), firstClient);
  EXPECT_EQ(room.chatClient().agentName(), "Other");
  EXPECT_EQ(room.thread().chatClient(), &room.chatClient());
  EXPECT_EQ(room.thread().controller(), controller.get());
  // Gone: a controller it was given survives.
  made.reset();
  EXPECT_FALSE(controller->isDisposed());
  async::drainMicrotasks();
}

// A thread the agent keeps itself (no "dataset://" address) has no table:
// the first turn the user sent shows at once and stays above the reply,
// even when the agent's acceptance comes after its first streamed text.
TEST_F(DatasetChatThreadStateTest, AThreadWithoutATableShowsTheFirstTurnAtOnceAboveTheReply) {
  PendingAgentMessage first;
  first.id = "first-turn";
  first.type = "tandrel.agent.turn.start";
  first.path = "thread-7";
  first.text = "Hello there";
  first.senderName = "Ann";
  first.createdAt = async::now();
  // Marked before the state exists, so the state has to pick the message up from the controller
  // when it is built; no event announces it.
  controller->markPendingAgentMessage(first);
  RoomDatasetChatThread settings{
      .room = client.get(), .threadPath = "thread-7", .controller = controller.get(), .agentName = "Agent"};
  RoomDatasetChatThreadState room(settings, player(), frames);
  auto& thread = room.thread();
  EXPECT_TRUE(thread.rowsLoaded());
  EXPECT_FALSE(thread.loadFailed());
  const auto order = [&] {
    std::vector<std::string> out;
    for (const auto& message : thread.messages()) out.push_back(message->role + ":" + message->text);
    return out;
  };
  EXPECT_EQ(order(), (std::vector<std::string>{"user:Hello there"}));

  const auto reply = [&](Json payload) {
    payload["thread_id"] = "thread-7";
    payload["turn_id"] = "turn-1";
    thread.handleAgentMessagePayload(payload);
  };
  reply({{"type", "tandrel.agent.text_content.delta"}, {"item_id", "text-1"}, {"text", "Looking"}});
  // The acceptance names the pending message by its id. This ties it to the entry already shown,
  // so no second user entry appears and the first keeps its place above the text.
  reply({{"type", "tandrel.agent.turn.start.accepted"}, {"source_message_id", "first-turn"}});
  reply({{"type", "tandrel.agent.turn.started"}, {"source_message_id", "first-turn"}});
  reply({{"type", "tandrel.agent.text_content.delta"}, {"item_id", "text-1"}, {"text", " now."}});
  // Two separate deltas with the same item id are joined here, unlike the folded events of a
  // session, which already carry the whole text.
  EXPECT_EQ(order(), (std::vector<std::string>{"user:Hello there", "agent:Looking now."}));
}

TEST_F(DatasetChatThreadStateTest, PayloadsThatDoNotBelongChangeNothing) {
  auto settings = config(true);
  // Without a client there is no session, so the state sees only what the test hands it.
  settings.chatClient = nullptr;
  auto& thread = makeState(settings);
  const auto t = std::string(kStateThread);
  // Blank texts, lines and urls count as nothing. A padded thread id is another thread for text
  // deltas, though not for usage. The tool name with capitals and a trailing space leaves no tool
  // row, and "Turn aborted" leaves no error row, while an error such as "quota exceeded" does.
  const Json cases[] = {
      Json::object(),
      {{"type", 7}, {"thread_id", t}},
      {{"type", "tandrel.agent.text_content.delta"}, {"thread_id", "dataset://chat/other"}, {"item_id", "x"}, {"text", "hi"}},
      {{"type", "tandrel.agent.text_content.delta"}, {"thread_id", " " + t + " "}, {"item_id", "x"}, {"text", "hi"}},
      {{"type", "tandrel.agent.something.new"}, {"thread_id", t}, {"item_id", "x"}},
      {{"type", "tandrel.agent.turn.start"}, {"thread_id", t}, {"content", "not a list"}},
      {{"type", "tandrel.agent.turn.start"}, {"thread_id", t}, {"content", {{{"type", "text"}, {"text", "  "}}}}},
      {{"type", "tandrel.agent.client_tool_call.requested"}, {"thread_id", t}, {"toolkit", "storage"}},
      {{"type", "tandrel.agent.secret.requested"}, {"thread_id", t}},
      {{"type", "tandrel.agent.tool_call.log_delta"}, {"thread_id", t}, {"item_id", "c"}, {"lines", {" ", ""}}},
      {{"type", "tandrel.agent.file_content.delta"}, {"thread_id", t}, {"item_id", "f"}, {"url", "  "}},
      {{"type", "tandrel.agent.tool_call.ended"}, {"thread_id", t}, {"item_id", "g"}, {"tool", "Image_Generation "}},
      {{"type", "tandrel.agent.turn.ended"}, {"thread_id", t}, {"turn_id", "u"}, {"error", {{"message", "Turn aborted"}}}},
      {{"type", "tandrel.agent.usage.updated"}, {"thread_id", "dataset://chat/other"},
       {"context_window", {{"used_tokens", 5}}}},
  };
  for (const auto& payload : cases) {
    SCOPED_TRACE(payload.dump());
    EXPECT_NO_THROW(thread.handleAgentMessagePayload(payload));
    // Checked after each payload, so the trace names the one that left a row.
    EXPECT_TRUE(thread.rows().liveRows().empty());
  }
  EXPECT_FALSE(thread.usage());
  settle();
  EXPECT_TRUE(agentReceived("tandrel.agent.secret.response").empty());
  EXPECT_TRUE(agentReceived("tandrel.agent.client_tool_call.response").empty());

  // Usage whose thread differs only by white space is this thread's.
  thread.handleAgentMessagePayload({{"type", "tandrel.agent.usage.updated"}, {"thread_id", " " + t + " "},
                                    {"context_window", {{"used_tokens", 9}}}});
  ASSERT_TRUE(thread.usage());
  EXPECT_EQ(thread.usage()->usedTokens, 9);

  // Connection statuses keep one row, the latest.
  for (const char* status : {"connected", "reconnecting", "reconnected"}) {
    // These payloads carry no thread id and are still taken: a connection status is not bound to a
    // thread.
    thread.handleAgentMessagePayload({{"type", "tandrel.agent.connection.status"}, {"status", status}});
  }
  int statuses = 0;
  for (const auto& [key, entry] : thread.rows().liveRows()) {
    if (textForm(fieldOf(entry->row.data, "type")) == "tandrel.agent.connection.status") {
      ++statuses;
      EXPECT_EQ(textForm(fieldOf(entry->row.data, "status")), "reconnected");
    }
  }
  EXPECT_EQ(statuses, 1);
}

TEST_F(DatasetChatThreadStateTest, TurnInputsAndASpokenTurnFillTheirRows) {
  auto settings = config(true);
  settings.chatClient = nullptr;
  auto& thread = makeState(settings);
  const auto t = std::string(kStateThread);
  // The payload is taken by value, so adding the thread id leaves the caller's object as it was.
  const auto send = [&](Json payload) {
    payload["thread_id"] = t;
    thread.handleAgentMessagePayload(payload);
  };
  // A user turn, accepted once with its turn id.
  send({{"type", "tandrel.agent.turn.start"}, {"message_id", "u-1"}, {"sender_name", "Ann"},
        {"content", {{{"type", "text"}, {"text", "Hi"}}, {{"type", "file"}, {"url", "room:///a.txt"}, {"name", " a "}}}}});
  EXPECT_EQ(field(thread, "u-1", "text"), "Hi");
  // The text part fills the row's text and the file part its attachments, with the white space
  // around the name removed.
  EXPECT_EQ(field(thread, "u-1", "attachments"), R"([{"url":"room:///a.txt","name":"a"}])");
  send({{"type", "tandrel.agent.turn.start.accepted"}, {"source_message_id", "u-1"}, {"turn_id", "T1"}});
  EXPECT_EQ(textForm(thread.rows().liveRows().at("u-1")->row.turnId), "T1");
  // Reading the number does not use it up. If it is S here, the debug row of the repeated
  // acceptance takes S and the next is S + 1; a number taken for the user's row as well would show
  // as a larger value.
  const auto sequence = thread.rows().nextAgentSequence();
  send({{"type", "tandrel.agent.turn.start.accepted"}, {"source_message_id", "u-1"}, {"turn_id", "T1"}});
  EXPECT_EQ(thread.rows().nextAgentSequence(), sequence + 1);  // only the debug row's

  // A spoken turn: the commit's row is filled by the user's transcription.
  send({{"type", "tandrel.agent.realtime_audio.commit"}, {"item_id", "A"}, {"turn_id", "T2"}});
  // The row exists under the commit's item id before any text is known.
  EXPECT_EQ(field(thread, "A", "status"), "in_progress");
  send({{"type", "tandrel.agent.audio_transcription.delta"}, {"item_id", "tr-1"}, {"turn_id", "T2"}, {"role", "user"},
        {"text", "Hello "}});
  send({{"type", "tandrel.agent.audio_transcription.delta"}, {"item_id", "tr-2"}, {"turn_id", "T2"}, {"role", "user"},
        {"text", "there"}});
  // The transcription items have ids of their own, tr-1 and tr-2. Their turn T2 and the user role
  // lead both to row A, where "Hello " and "there" are joined, and no row is made under their own
  // ids.
  EXPECT_EQ(field(thread, "A", "text"), "Hello there");
  EXPECT_FALSE(live(thread, "tr-1"));
  send({{"type", "tandrel.agent.audio_transcription.completed"}, {"item_id", "tr-2"}, {"turn_id", "T2"},
        {"role", "user"}});
  // The completion names only tr-2 and carries no text, yet it closes the whole row and leaves the
  // joined text in place.
  EXPECT_EQ(field(thread, "A", "status"), "completed");
  EXPECT_EQ(field(thread, "A", "text"), "Hello there");

  // Rejections and failed turns.
  send({{"type", "tandrel.agent.turn.start.rejected"}, {"source_message_id", "u-2"}});
  // The key is the rejected message's id with ".rejected" added, so it cannot overwrite a row kept
  // under the id itself. The text and the sender are defaults, since the payload gives neither.
  EXPECT_EQ(field(thread, "u-2.rejected", "text"), "Message rejected");
  EXPECT_EQ(field(thread, "u-2.rejected", "sender_name"), "agent");
  const Json failed = {{"type", "tandrel.agent.turn.ended"}, {"message_id", "e-1"}, {"turn_id", "T3"},
                       {"error", {{"message", "quota exceeded"}}}};
  send(failed);
  // Under the payload's own id.
  EXPECT_EQ(field(thread, "e-1", "text"), "quota exceeded");
  // The same failure sent again has the same message id and so meets its own row; the count must
  // not grow.
  const auto rows = thread.rows().liveRows().size();
  send(failed);
  EXPECT_EQ(thread.rows().liveRows().size(), rows);
}

}  // namespace
}  // namespace tandrel::chat
