// A dataset thread's voice: turns and steers sent through its session,
// realtime audio, interrupts and model and voice changes, against the test
// room server with the scripted agent in the room; and what is recorded
// when a send cannot go.

#include "conversation/dataset_threads/dataset_chat_thread_state.h"

#include "conversation/dataset_threads/dataset_chat_model_controller.h"
#include "conversation/threads/chat_thread_controller.h"
#include "core/errors.h"
#include "dataset_thread_test_support.h"
#include "recording_audio_output.h"
#include "support/chat_scripted_room_agent.h"
#include "support/peers/test_messaging_toolkit.h"
#include "support/room_client_fixture.h"
#include "tandrel/room/toolkit.h"
#include "tandrel/services/messaging_client.h"
#include "tandrel_agents/chat/chat_client_messaging.h"

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace {

using testing::pumpUntil;
using testing::value;

// The three models differ in what the sends depend on. The first, gpt, has no audio settings and
// is what a turn start names when the test selects nothing. The second, rt, states its voices and
// a 16000 sample rate. The third, vad, detects turns automatically and states neither voices nor
// an input format.
constexpr const char* kRealtimeModels = R"({"type":"tandrel.agent.models.response","providers":[{"name":"openai",
  "models":[{"name":"gpt"},
            {"name":"rt","modalities":["audio","text"],"available_voices":["alloy","echo"],
             "input_format":{"type":"audio/pcm","sample_rate":16000},"turn_detection":"server"},
            {"name":"vad","modalities":["audio","text"],"turn_detection":"automatic"}]}]})";

// Throws on an unknown name, so a mistyped model stops the test instead of selecting something
// else. The option is returned as a copy and stays usable after the list is replaced.
DatasetChatModelOption optionNamed(const DatasetChatModelController& models, const std::string& name) {
  for (const auto& option : models.options()) {
    if (option.model == name) return option;
  }
  throw StateError("no option " + name);
}

// A client whose agent is never reached, and whose turn starts are
// cancelled (as a send the controller stopped waiting for).
class CancellingChatClient final : public BaseChatClient {
public:
  async::Task<void> start() override { co_return; }
  async::Task<void> stop() override { co_return; }
  async::Task<void> sendAgentMessage(AgentMessagePtr message, std::optional<QByteArray>) override {
    // The sender treats the two exceptions differently. A cancelled start raises nothing to the
    // caller and leaves no delivery entry, as the cancelled case below expects, while other
    // messages fail with an ordinary StateError.
    if (message->type() == "tandrel.agent.turn.start") throw ChatSendCancelledException();
    throw StateError("no agent here");
  }

protected:
  [[nodiscard]] std::optional<std::string> defaultSenderName() const override { return std::nullopt; }
};

// Holds one thread state at a time, wired to a real room client and a scripted agent, together
// with the controllers that state points to. Tests build the state through makeState or openState
// and read what the agent received through received and lastReceived.
class DatasetThreadSendingTest : public testing::RoomClientFixture {
protected:
  // The state holds plain pointers to the chat client and the controller, so it goes first.
  // Draining the microtasks here runs what the teardown queued while the scheduler, the agent and
  // the room client still exist.
  ~DatasetThreadSendingTest() override {
    state.reset();
    chat.reset();
    controller.reset();
    async::drainMicrotasks();
  }

  void SetUp() override {
    // With this request answered, a test can make a round trip to the server before it checks that
    // nothing was sent.
    server.answer("test.ping", std::make_shared<EmptyContent>());
    auto& room = startClient();
    // The spaces are deliberate: the tests expect the sender name to arrive as Ann.
    room.localParticipant()->setAttribute("name", " Ann ");
    room.messaging().enable();
    // The agent joins after messaging is online. A failed assertion here keeps the test body from
    // running at all.
    ASSERT_TRUE(pumpUntil([&] { return room.messaging().isOnline(); }));
    agent.join(connection(0));
    chat = std::make_unique<MessagingChatClient>(std::string("Agent"), room);
    controller = std::make_unique<ChatThreadController>(&room);
  }

  // Replaces the current state, so a reference returned earlier is invalid after this call. A null
  // chatClient gives a thread without a session.
  DatasetChatThreadState& makeState(const std::string& path, BaseChatClient* chatClient) {
    DatasetChatThread config;
    config.chatClient = chatClient;
    config.threadPath = path;
    config.controller = controller.get();
    config.agentName = "Agent";
    config.modelController = &models;
    // States on another client, or on none, get no local participant and therefore have no sender
    // name.
    if (chatClient == chat.get()) config.localParticipant = client->localParticipant();
    // Dropped before the new state is built. With the assignment alone the old state would be
    // destroyed last, and its teardown takes handlers off the model controller that both use.
    state.reset();
    state = std::make_unique<DatasetChatThreadState>(
        config, std::make_unique<DatasetThreadRealtimeAudioPlayer>(std::make_unique<testing::RecordingAudioOutput>(audio)),
        frames);
    return *state;
  }
  // Returns once the thread has loaded, since a send before that fails with "Thread is loading."
  // The check is an EXPECT because an ASSERT needs a function that returns void.
  DatasetChatThreadState& openState(const std::string& path) {
    auto& thread = makeState(path, chat.get());
    EXPECT_TRUE(pumpUntil([&] {
      return thread.threadSession() && thread.threadSession()->loadState().phase == ChatThreadSessionLoadPhase::loaded;
    }));
    return thread;
  }
  // The agent reports a running turn "T1" in the given mode.
  void runningTurn(DatasetChatThreadState& thread, const std::string& mode) {
    // The report comes from the agent's side, so the turn id has to be waited for; a send reads
    // the thread's status to choose between a steer and a start. A failed wait ends this helper
    // but not the test that called it.
    agent.push({{"type", "tandrel.agent.thread.status"},
                {"thread_id", thread.config().threadPath},
                {"message_id", "status-" + thread.config().threadPath},
                {"status", "Working"},
                {"mode", mode},
                {"turn_id", "T1"}});
    ASSERT_TRUE(pumpUntil([&] { return thread.status().turnId == "T1"; }));
  }
  std::vector<Json> received(const char* type) { return agent.agent().receivedOf(type); }
  // The last received message of a type, once there are `count` of them.
  Json lastReceived(const char* type, std::size_t count) {
    // The agent keeps its messages across the cases of a test, so count is a running total and not
    // the number within one case. On a timeout with nothing received, the caller gets a null Json
    // rather than the back of an empty vector.
    EXPECT_TRUE(pumpUntil([&] { return received(type).size() >= count; })) << type;
    const auto all = received(type);
    return all.empty() ? Json() : all.back();
  }
  void addToolkit() {
    // The tool does nothing, because the tests look at whether client_toolkits is sent and not at
    // its result.
    controller->addClientToolkit(std::make_shared<Toolkit>(
        "storage", "Storage", "",
        std::vector<ToolPtr>{std::make_shared<FunctionTool>(
            ToolInfo{.name = "list", .inputSchema = Json{{"type", "object"}}},
            [](Json) { return async::Future<ContentPtr>::value<ContentPtr>(std::make_shared<EmptyContent>()); })}));
  }

  // Members are destroyed in reverse order, so the order here matters. The scheduler outlives the
  // models and the state that refer to it, the messaging toolkit outlives the agent, and the audio
  // log outlives the output that writes to it.
  async::FrameScheduler frames;
  testing::TestMessagingToolkit messaging{host};
  testing::ScriptedRoomAgent agent{messaging};
  std::unique_ptr<MessagingChatClient> chat;
  std::unique_ptr<ChatThreadController> controller;
  DatasetChatModelController models{frames};
  std::vector<std::string> audio;
  std::unique_ptr<DatasetChatThreadState> state;
};

TEST_F(DatasetThreadSendingTest, StartsAndSteers) {
  struct Case {
    const char* name;
    const char* mode;  // of a running turn, or none
    bool model;
    bool toolkits;
    const char* type;  // what the agent receives
    bool carriesModel;
    bool carriesToolkits;
    bool carriesModalities;
  };
  // The steer leaves out model, toolkits and modalities although all are available, since the turn
  // already runs. A busy turn takes no steer, so the same send becomes a new start. Without any
  // model the start still asks for text output.
  const Case cases[] = {
      {"steerable", "steerable", true, true, "tandrel.agent.turn.steer", false, false, false},
      {"busy", "busy", true, true, "tandrel.agent.turn.start", true, true, true},
      {"no_model", nullptr, false, true, "tandrel.agent.turn.start", false, true, true},
      {"no_toolkits", nullptr, true, false, "tandrel.agent.turn.start", true, false, true},
  };
  // Counts per message type over all cases: the one steer is number 1, and the three starts are
  // numbers 1, 2 and 3.
  std::map<std::string, std::size_t> counts;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new controller for each case keeps toolkits and delivery entries from carrying over. The
    // previous state pointed to the old one, which is why each round ends by resetting the state.
    controller = std::make_unique<ChatThreadController>(client.get());
    if (c.toolkits) addToolkit();
    models.applyModelsResponse(value(c.model ? kRealtimeModels : R"({"providers":[]})"));
    auto& thread = openState(std::string("dataset://chat/send-") + c.name);
    if (c.mode) runningTurn(thread, c.mode);
    // The draft differs from the text passed to send, and a delivered send empties the composer
    // all the same.
    controller->composerText().setText("draft");

    testing::waitFor(thread.send("Hi there"));
    const auto sent = lastReceived(c.type, ++counts[c.type]);
    EXPECT_EQ(sent["thread_id"], thread.config().threadPath);
    EXPECT_EQ(sent["sender_name"], "Ann");
    EXPECT_EQ(sent.contains("model"), c.carriesModel) << sent.dump();
    EXPECT_EQ(sent.contains("provider"), c.carriesModel);
    EXPECT_EQ(sent.contains("client_toolkits"), c.carriesToolkits);
    if (c.carriesModalities) {
      EXPECT_EQ(sent["output_modalities"], Json::array({"text"}));
    } else {
      EXPECT_FALSE(sent.contains("output_modalities"));
    }
    if (c.mode && std::string(c.mode) == "steerable") {
      EXPECT_EQ(sent["turn_id"], "T1");
    }
    if (c.carriesModel) {
      EXPECT_EQ(sent["model"], "gpt");
    }

    // Delivered, the composer emptied, the turn pending until the agent
    // takes it.
    const auto id = sent["message_id"].get<std::string>();
    // The delivery record is looked up by the message id the agent saw, which ties the entry to
    // this very send.
    const auto* entry = controller->deliveryRecord().entry(id);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->state, OutboundState::delivered);
    EXPECT_EQ(controller->text(), "");
    state.reset();
  }
}

TEST_F(DatasetThreadSendingTest, SendsThatCannotGo) {
  CancellingChatClient cancelling;
  struct Case {
    const char* name;
    // A function and not a ready state, because makeState keeps one state at a time and building
    // the next would destroy the one before.
    std::function<DatasetChatThreadState&()> make;
    std::string error;  // empty: the send raises nothing
    std::optional<OutboundState> outcome;  // none: no delivery entry
  };
  // A loading thread and a cancelled start leave no delivery entry, while a missing session and a
  // refusing agent leave a failed one. The cancelled send is also the one that raises no error.
  const std::vector<Case> cases = {
      {"loading",
       [&]() -> DatasetChatThreadState& {
         // Turned off before the state is made, so the thread's opening gets no answer and it
         // stays in loading.
         agent.answering = false;
         return makeState("dataset://chat/loading", chat.get());
       },
       "Thread is loading.", std::nullopt},
      {"no_session", [&]() -> DatasetChatThreadState& { return makeState("dataset://chat/none", nullptr); },
       "No thread session is open.", OutboundState::failed},
      {"refused",
       [&]() -> DatasetChatThreadState& {
         auto& thread = openState("dataset://chat/refused");
         // Set after the thread has loaded, so the refusal hits the send and not the opening.
         agent.failSends = "the agent refused";
         return thread;
       },
       "the agent refused", OutboundState::failed},
      {"cancelled", [&]() -> DatasetChatThreadState& { return makeState("dataset://chat/cancelled", &cancelling); },
       "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    controller = std::make_unique<ChatThreadController>(client.get());
    auto& thread = c.make();
    // Each wait brings the session to the point the case is about. Without the second one, the
    // cancelled case could fail with the loading error instead. A thread without a session must
    // not reach either branch, as both dereference it.
    if (std::string(c.name) == "loading") {
      ASSERT_TRUE(pumpUntil([&] { return thread.threadSession()->isLoading(); }));
    } else if (std::string(c.name) == "cancelled") {
      ASSERT_TRUE(pumpUntil([&] { return !thread.threadSession()->isLoading(); }));
    }
    // Another queued turn of the thread stays in view whatever happens.
    PendingAgentMessage queued;
    queued.id = "queued";
    queued.type = "tandrel.agent.turn.start";
    // The path has to be this thread's, since the pending messages are fetched by path below.
    queued.path = thread.config().threadPath;
    queued.text = "Queued";
    controller->markPendingAgentMessage(queued);

    auto sending = thread.send("Hello");
    EXPECT_EQ(testing::errorOf(sending), c.error);
    const auto& entries = controller->deliveryRecord().entries();
    if (c.outcome) {
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].state, *c.outcome);
    } else {
      EXPECT_TRUE(entries.empty());
    }
    const auto pending = controller->pendingAgentMessagesForPath(thread.config().threadPath);
    // One message left means that the send took its own pending entry away again and did not touch
    // the queued one.
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].id, "queued");
    state.reset();
    // The agent is shared by the cases, so both switches go back before the next one.
    agent.failSends.reset();
    agent.answering = true;
  }
}

TEST_F(DatasetThreadSendingTest, RealtimeAudio) {
  struct Case {
    const char* name;
    const char* model;  // selected, or none
    const char* output;
    Json format;        // of the chunk
    bool commits;       // on the final chunk
    Json turnFields;    // of the turn start that follows the commit
  };
  // A model without an input format, or no model at all, gives chunks at 24000, while rt supplies
  // its own 16000. The voice alloy is the first that rt lists and was not selected. The automatic
  // case has no turn fields because its round ends before they are read.
  const std::vector<Case> cases = {
      {"no_model", nullptr, "text", {{"type", "audio/pcm"}, {"sample_rate", 24000}}, true,
       {{"output_modalities", {"text"}}}},
      {"rt", "rt", "audio", {{"type", "audio/pcm"}, {"sample_rate", 16000}}, true,
       {{"provider", "openai"}, {"model", "rt"}, {"voice", "alloy"}, {"output_modalities", {"audio"}}}},
      {"automatic", "vad", "text", {{"type", "audio/pcm"}, {"sample_rate", 24000}}, false, nullptr},
  };
  std::size_t chunks = 0;
  std::size_t commits = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    models.applyModelsResponse(value(kRealtimeModels));
    if (c.model) {
      models.selectModelLocally(optionNamed(models, c.model));
    } else {
      // An empty provider list leaves nothing selected, which is what the no_model case needs.
      models.applyModelsResponse(value(R"({"providers":[]})"));
    }
    models.selectOutputModality(c.output);
    auto& thread = openState(std::string("dataset://chat/audio-") + c.name);

    testing::waitFor(thread.sendRealtimeAudioChunk(QByteArray("\x01\x02", 2), false));
    const auto chunk = lastReceived("tandrel.agent.realtime_audio.chunk", ++chunks);
    EXPECT_EQ(chunk["format"], c.format) << chunk.dump();
    EXPECT_EQ(chunk["thread_id"], thread.config().threadPath);
    EXPECT_EQ(agent.agent().attachments().back(), QByteArray("\x01\x02", 2));

    const auto startsBefore = received("tandrel.agent.turn.start").size();
    testing::waitFor(thread.sendRealtimeAudioChunk(QByteArray("\x03", 1), true));
    // With automatic turn detection the final chunk sends neither a commit nor a start. The ping's
    // round trip gives a stray message time to arrive before its absence is checked.
    if (!c.commits) {
      (void)testing::waitFor(client->sendRequest("test.ping", Json::object()));
      EXPECT_EQ(received("tandrel.agent.realtime_audio.commit").size(), commits);
      EXPECT_EQ(received("tandrel.agent.turn.start").size(), startsBefore);
      continue;
    }
    const auto commit = lastReceived("tandrel.agent.realtime_audio.commit", ++commits);
    const auto start = lastReceived("tandrel.agent.turn.start", startsBefore + 1);
    // Checked first, because two missing turn ids would compare equal as null and the next line
    // would pass.
    ASSERT_TRUE(commit["turn_id"].is_string());
    EXPECT_EQ(start["turn_id"], commit["turn_id"]);
    for (const auto& [key, expected] : c.turnFields.items()) EXPECT_EQ(start[key], expected) << key;
    // The loop above compares the listed fields and would not notice an extra one, so the missing
    // model has its own check.
    if (!c.model) {
      EXPECT_FALSE(start.contains("model"));
    }
    EXPECT_EQ(agent.agent().attachments().back(), QByteArray("\x01\x02", 2));  // the final bytes are not sent
  }

  // Without a session nothing goes.
  auto& closed = makeState("dataset://chat/audio-closed", nullptr);
  // A model is selected, so the errors below come from the missing session, for a middle chunk and
  // a final one alike.
  models.selectModelLocally(optionNamed(models, "rt"));
  EXPECT_EQ(testing::errorOf(closed.sendRealtimeAudioChunk(QByteArray("\x01", 1), false)), "No thread session is open.");
  EXPECT_EQ(testing::errorOf(closed.sendRealtimeAudioChunk(QByteArray("\x01", 1), true)), "No thread session is open.");
}

TEST_F(DatasetThreadSendingTest, InterruptStopsTheAudioFirst) {
  auto& thread = openState("dataset://chat/interrupt");
  // Nothing to interrupt: no audio stopped, nothing sent.
  EXPECT_FALSE(thread.canInterruptActiveTurn());
  // Opening the thread may already have recorded stops, so the test compares with this count
  // instead of zero.
  const auto stopsBefore = std::size_t(std::count(audio.begin(), audio.end(), "stop"));
  testing::waitFor(thread.cancelTurn());
  EXPECT_EQ(std::size_t(std::count(audio.begin(), audio.end(), "stop")), stopsBefore);

  models.applyModelsResponse(value(kRealtimeModels));
  runningTurn(thread, "busy");
  EXPECT_TRUE(models.locked());
  EXPECT_TRUE(thread.canInterruptActiveTurn());
  const auto snapshot = thread.snapshot({});
  EXPECT_TRUE(snapshot.agentOnline);
  EXPECT_TRUE(snapshot.supportsMcp);
  ASSERT_EQ(snapshot.onlineParticipants.size(), 2u);
  EXPECT_EQ(snapshot.onlineParticipants[0], client->localParticipant());
  EXPECT_EQ(snapshot.onlineParticipants[1]->id(), agent.id());
  EXPECT_EQ(snapshot.statusText, "Working");
  EXPECT_EQ(snapshot.turnId, "T1");

  std::optional<std::size_t> stopsAtInterrupt;
  // Notes how many stops were recorded at the moment the interrupt arrives, which is what proves
  // the order. Finishing the turn then lets the thread's status clear.
  agent.agent().on("tandrel.agent.turn.interrupt", [&](const Json& message) {
    stopsAtInterrupt = std::size_t(std::count(audio.begin(), audio.end(), "stop"));
    agent.agent().finishTurn(message["thread_id"].get<std::string>(), message["turn_id"].get<std::string>());
  });
  testing::waitFor(thread.cancelTurn());
  ASSERT_TRUE(pumpUntil([&] { return stopsAtInterrupt.has_value(); }));
  EXPECT_EQ(received("tandrel.agent.turn.interrupt").size(), 1u);
  // Exactly one more stop than before, and already there when the interrupt came in.
  EXPECT_EQ(*stopsAtInterrupt, stopsBefore + 1);
  EXPECT_EQ(received("tandrel.agent.turn.interrupt").back()["turn_id"], "T1");
  // The turn ends through a message from the agent, so the test waits for it; the model lock goes
  // with the turn.
  ASSERT_TRUE(pumpUntil([&] { return !thread.status().turnId; }));
  EXPECT_FALSE(models.locked());
}

TEST_F(DatasetThreadSendingTest, ModelAndVoiceChangesGoThroughTheAgent) {
  // Plays the agent's part by confirming each request with the provider and model it named. A
  // voice, and with it audio output, is confirmed when the request carried one.
  agent.agent().on("tandrel.agent.model.change", [&](const Json& message) {
    Json changed = {{"type", "tandrel.agent.model.changed"},
                    {"thread_id", message["thread_id"]},
                    {"source_message_id", message["message_id"]},
                    {"provider", message["provider"]},
                    {"model", message["model"]}};
    if (message.contains("voice")) {
      changed["voice"] = message["voice"];
      changed["output_modalities"] = Json::array({"audio"});
    }
    agent.agent().reply(changed);
  });
  models.applyModelsResponse(value(kRealtimeModels));
  auto& thread = openState("dataset://chat/models");
  testing::waitFor(models.changeModel(optionNamed(models, "rt")));
  // The selection follows the agent's confirmation, so it is waited for separately from the
  // request.
  ASSERT_TRUE(pumpUntil([&] { return models.selectedOption()->model == "rt"; }));
  EXPECT_FALSE(received("tandrel.agent.model.change").back().contains("voice"));

  models.selectOutputModality("audio");
  // No voice has been chosen yet, so the first one rt lists applies once the output is audio.
  EXPECT_EQ(models.voice(), "alloy");
  testing::waitFor(models.changeVoice("echo"));
  ASSERT_TRUE(pumpUntil([&] { return models.voice() == "echo"; }));
  const auto asked = received("tandrel.agent.model.change").back();
  EXPECT_EQ(asked["model"], "rt");
  EXPECT_EQ(asked["voice"], "echo");
  EXPECT_EQ(thread.localParticipantName(), "Ann");

  // Another model controller takes the handlers; the old one asks nobody.
  DatasetChatModelController other{frames};
  other.applyModelsResponse(value(kRealtimeModels));
  auto next = thread.config();
  next.modelController = &other;
  // The configuration differs from the current one in its model controller alone, so this update
  // has to move the handlers from one controller to the other.
  thread.didUpdateWidget(next);
  const auto before = received("tandrel.agent.model.change").size();
  testing::waitFor(models.changeModel(optionNamed(models, "vad")));
  testing::waitFor(other.changeModel(optionNamed(other, "vad")));
  EXPECT_EQ(lastReceived("tandrel.agent.model.change", before + 1)["model"], "vad");
  // The old controller asked first, so a message from it would have pushed the count past before +
  // 1.
  EXPECT_EQ(received("tandrel.agent.model.change").size(), before + 1);

  // Without a session the handlers fail, the missing agent first; without a
  // selection a voice has nothing to go with.
  auto& closed = makeState("dataset://chat/models-closed", nullptr);
  EXPECT_FALSE(closed.localParticipantName());
  const std::string noAgent = "No online agent supports agent messages for this thread.";
  EXPECT_EQ(testing::errorOf(models.changeModel(optionNamed(models, "gpt"))), noAgent);
  // A failed change must not leave the controller marked as changing.
  EXPECT_FALSE(models.changing());
  models.applyModelsResponse(value(R"({"providers":[]})"));
  // Nothing is selected now either, yet the missing agent is what gets reported. The open thread
  // below brings out the missing selection.
  EXPECT_EQ(testing::errorOf(closed.changeVoice("alloy")), noAgent);
  auto& open = openState("dataset://chat/models-unselected");
  EXPECT_EQ(testing::errorOf(open.changeVoice("alloy")), "No model selected for this thread.");

  // Gone: the controller has no handlers left and asks nobody.
  state.reset();
  models.applyModelsResponse(value(kRealtimeModels));
  const auto changes = received("tandrel.agent.model.change").size();
  // Without handlers the change completes without an error, and the unchanged count after the ping
  // shows that no request went out.
  testing::waitFor(models.changeModel(optionNamed(models, "vad")));
  EXPECT_FALSE(models.changing());
  (void)testing::waitFor(client->sendRequest("test.ping", Json::object()));
  EXPECT_EQ(received("tandrel.agent.model.change").size(), changes);
}

}  // namespace
}  // namespace tandrel::chat
