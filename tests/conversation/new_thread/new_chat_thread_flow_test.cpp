/*
 * Drives the flow that opens a new chat thread, by text or by voice, either over a room with a
 * scripted agent or through a recording chat client. A test builds a flow whose two callbacks
 * append to one list of reports, begins a start, then pumps messages and a fake clock until the
 * task is done. It then checks what was sent, the order of the reports, the draft and the lock on
 * the model choice. The flow's opening models request has to be answered before a test offers its
 * own model, which is why a round trip usually stands between the two.
 */
#include "conversation/new_thread/new_chat_thread_flow.h"

#include "conversation/dataset_threads/dataset_chat_model_controller.h"
#include "conversation/dataset_threads/dataset_thread_values.h"
#include "conversation/media/realtime_webrtc_session.h"
#include "support/chat_test_support.h"

#include "conversation/chat_room_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace tandrel::testing {
namespace {

using namespace std::chrono_literals;
using Keys = std::set<std::string>;

// Comparing whole key sets makes an unexpected extra key fail just as a missing one does.
Keys keysOf(const Json& body) {
  Keys keys;
  for (const auto& [key, value] : body.items()) keys.insert(key);
  return keys;
}

// Offers one model and selects it.
void offerModel(chat::DatasetChatModelController& models, const std::string& turnDetection,
                const Json& extra = Json::object()) {
  Json model{{"name", "voice-1"}, {"modalities", {"text", "audio"}}, {"turn_detection", turnDetection},
             {"realtime_protocols", {"webrtc"}}};
  // Keys in extra win over the defaults above, and new ones such as input_format are added.
  model.update(extra);
  // The explicit Json::array keeps a list of one model a list, since a single value in braces can
  // be taken for the value itself.
  models.applyModelsResponse(
      chat::arrowValueFromJson(Json{{"providers", {{{"name", "acme"}, {"models", Json::array({model})}}}}}));
}

// The flow gets raw pointers to the fixture's controller and models, and its callbacks capture the
// fixture. Flows are therefore locals of the test body, destroyed before the members they use.
class NewChatThreadFlowTest : public ChatRoomFixture {
protected:
  // Both callbacks write to one list, so a test can check that "resolved" comes before "path". The
  // "path" callback has no name to pass on, so name stays empty there.
  struct Report {
    std::string kind;  // "resolved" or "path"
    std::optional<std::string> path;
    std::optional<std::string> name;
    bool operator==(const Report&) const = default;
  };

  // The chat client test calls this for the controller alone and drops the returned room.
  RoomClient& start() {
    (void)startController();
    roundTrip();
    return *client;
  }

  // A test passes either a room or a chat client and leaves the other null, which decides the
  // route the messages take.
  std::unique_ptr<chat::NewChatThreadFlow> makeFlow(RoomClient* room, BaseChatClient* chatClient = nullptr,
                                                    std::string agentName = "Agent") {
    chat::NewChatThreadFlow::Callbacks callbacks{
        [this](const std::optional<std::string>& path) { reports.push_back({"path", path, std::nullopt}); },
        [this](const std::optional<std::string>& path, const std::optional<std::string>& name) {
          reports.push_back({"resolved", path, name});
        }};
    return std::make_unique<chat::NewChatThreadFlow>(
        chat::NewChatThreadInputs{room, chatClient, std::move(agentName), controller.get(), &models, std::nullopt},
        std::move(callbacks));
  }

  // The "agent-message" bodies the agent got of one type.
  std::vector<Json> sentToAgent(const std::string& type) {
    // A body without a type reads as "" and is passed over. The list is a copy made from the whole
    // record so far, so a test with several starts has to count from a baseline or take the last
    // entry.
    std::vector<Json> out;
    for (const auto& send : agent.receivedOf("agent-message")) {
      if (send.message.value("type", "") == type) out.push_back(send.message);
    }
    return out;
  }

  // Moves the fake clock on in 50 ms steps, each after a round trip through
  // the room, until `done` or `limit` of virtual time has passed.
  async::Duration runUntil(const std::function<bool()>& done, async::Duration limit = 60s) {
    const auto begin = clock.now();
    auto elapsed = [&] { return async::Duration(clock.now().micros() - begin.micros()); };
    // The condition is checked before the clock moves, so one that already holds takes no step.
    // Reaching the limit also returns the elapsed time, so the caller has to check the outcome
    // itself.
    while (true) {
      roundTrip();
      if (done() || elapsed() >= limit) return elapsed();
      clock.advance(50ms);
    }
  }

  // The model choice and the reports outlast a single flow: a test that makes several flows, or
  // goes through several phases, offers models again or clears the reports in between.
  chat::DatasetChatModelController models;
  ScriptedRoomAgent agent{messaging};
  std::vector<Report> reports;
};

TEST_F(NewChatThreadFlowTest, EachStartCarriesExactlyTheKeysOfItsPath) {
  auto& room = start();
  RecordingChatClient client;
  client.ownName = "Ann";
  // The hook answers a start on the spot, echoing its message id as source_message_id, by which
  // the flow recognises the answer as its own. Other messages, such as the models request, get no
  // answer here.
  client.onSend = [&client](const AgentMessage& message) {
    if (message.type() != "tandrel.agent.thread.start") return;
    client.handleAgentMessage(
        agentMessage("tandrel.agent.thread.started", {{"source_message_id", message.messageId()}, {"thread_id", "c-1"}}));
  };
  const Keys common{"type", "message_id", "created_at", "sender_name", "provider", "model", "output_modalities"};
  struct Case {
    const char* name;
    bool throughClient;
    bool voice;
    Keys extra;
  };
  // The realtime protocol is missing only from a text start through a chat client. Voice starts
  // carry a name in place of content.
  const std::vector<Case> cases = {
      {"room, text", false, false, {"content", "realtime_protocol"}},
      {"chat client, text", true, false, {"content"}},
      {"room, voice", false, true, {"name", "realtime_protocol"}},
      {"chat client, voice", true, true, {"name", "realtime_protocol"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new flow for each case keeps one case's thread and pending message out of the next.
    auto flow = c.throughClient ? makeFlow(nullptr, &client) : makeFlow(&room);
    roundTrip();
    // After the agent's own models answer.
    offerModel(models, "automatic");
    Json body;
    if (c.voice) {
      auto started = flow->ensureRealtimeAudioThread();
      EXPECT_FALSE(waitFor(started).empty());
    } else {
      // The spaces around the text are there to be trimmed: the body below holds just "Plan the
      // week".
      controller->composerText().setText("  Plan the week  ");
      auto started = flow->startNewThread();
      waitFor(started);
      EXPECT_EQ(flow->error(), std::nullopt);
    }
    // The records grow across the cases, so the last start is this case's, while the first would
    // be an earlier one.
    body = c.throughClient ? client.sentOf("tandrel.agent.thread.start").back().json()
                           : sentToAgent("tandrel.agent.thread.start").back();
    Keys expected = common;
    expected.insert(c.extra.begin(), c.extra.end());
    EXPECT_EQ(keysOf(body), expected) << body.dump();
    EXPECT_EQ(body["sender_name"], "Ann");
    EXPECT_EQ(body["provider"], "acme");
    // Text is the only output asked for, even in voice starts and although the offered model also
    // lists audio.
    EXPECT_EQ(body["output_modalities"], Json::array({"text"}));
    if (c.voice) {
      EXPECT_EQ(body["name"], "Audio message");
    } else {
      EXPECT_EQ(body["content"], Json::parse(R"([{"type":"text","text":"Plan the week"}])"));
    }
    // Whether the key belongs in the body was settled by the key comparison; only its value is
    // left to check.
    if (body.contains("realtime_protocol")) {
      EXPECT_EQ(body["realtime_protocol"], "webrtc");
    }
  }
}

TEST_F(NewChatThreadFlowTest, AStartWaitsForTheAgentThenJoinsAndReportsTheThread) {
  // The participants are emptied before the room starts, so the agent is absent and the start has
  // to wait for it.
  messaging.participants.clear();
  auto& room = start();
  auto flow = makeFlow(&room);
  controller->composerText().setText("Hello there");
  auto started = flow->startNewThread();
  // Waiting for the agent and sending are separate phases. Nothing has gone out yet, but the
  // pending message already exists and the model choice is locked.
  EXPECT_TRUE(flow->waitingForAgent());
  EXPECT_FALSE(flow->sending());
  EXPECT_EQ(flow->pendingSendText(), "Waiting for Agent to be ready.");
  ASSERT_TRUE(flow->pendingMessage());
  EXPECT_TRUE(flow->pendingMessage()->isNewThread);
  EXPECT_TRUE(flow->pendingMessage()->awaitingAgentOnline);
  EXPECT_TRUE(models.locked());
  // No time limit on the agent.
  clock.advance(120s);
  // The 120 s are four times the 30 s a sent start may take, so that limit cannot be running while
  // the agent is still awaited.
  roundTrip();
  EXPECT_FALSE(started.isDone());

  agent.join(connection(0));
  waitFor(started);
  EXPECT_EQ(flow->error(), std::nullopt);
  EXPECT_FALSE(flow->startUnderWay());
  EXPECT_FALSE(models.locked());
  // A text start resolves without a name, unlike a voice thread shown as soon as it has started,
  // which brings "Audio message".
  EXPECT_EQ(reports, (std::vector<Report>{{"resolved", "thread-1", std::nullopt}, {"path", "thread-1", std::nullopt}}));
  // The draft is cleared once the start has succeeded; the failing and cancelled starts in the
  // other tests leave it alone.
  EXPECT_EQ(controller->text(), "");
  ASSERT_TRUE(flow->pendingMessage());
  // The pending message outlives the start. It now points at the real thread, and the controller
  // holds it under the same id.
  EXPECT_EQ(flow->pendingMessage()->path, "thread-1");
  EXPECT_FALSE(flow->pendingMessage()->isNewThread);
  const auto* marked = controller->pendingAgentMessage(flow->pendingMessage()->id);
  ASSERT_NE(marked, nullptr);
  EXPECT_EQ(marked->text, "Hello there");
  // The host keeps the thread; the flow resolved no path of its own.
  EXPECT_EQ(flow->activeThreadPath(), std::nullopt);
}

TEST_F(NewChatThreadFlowTest, ACancelledStartSendsNothingOrIsWithdrawnWhenItsAnswerComes) {
  messaging.participants.clear();
  auto& room = start();
  auto flow = makeFlow(&room);

  // Cancelled while waiting for the agent: nothing goes out when it joins.
  controller->composerText().setText("first");
  auto waiting = flow->startNewThread();
  // The value is read after the start has begun, so the comparison shows the cancel itself moving
  // the generation on.
  const auto generation = flow->generation();
  flow->cancelPendingNewThread();
  EXPECT_GT(flow->generation(), generation);
  // A cancelled start still finishes, and without an error, so whoever awaits it is not left
  // hanging.
  waitFor(waiting);
  EXPECT_FALSE(flow->startUnderWay());
  EXPECT_EQ(flow->error(), std::nullopt);
  EXPECT_FALSE(models.locked());
  agent.join(connection(0));
  // Waiting until the flow itself sees the agent matters: otherwise an empty list of starts might
  // only mean that the join had not arrived. The round trip after it gives a wrongly sent start
  // time to show up.
  ASSERT_TRUE(pumpUntil([&] { return flow->agentParticipant() != nullptr; }));
  roundTrip();
  EXPECT_TRUE(sentToAgent("tandrel.agent.thread.start").empty());
  EXPECT_EQ(controller->text(), "first");

  // Cancelled while sending: the late answer gets a close for its thread.
  std::optional<std::string> startId;
  // The handler notes the id and does not answer, which holds the start in its sending phase until
  // the push further down.
  agent.agent().on("tandrel.agent.thread.start",
                   [&](const Json& message) { startId = message["message_id"].get<std::string>(); });
  auto sending = flow->startNewThread();
  ASSERT_TRUE(pumpUntil([&] { return startId.has_value(); }));
  EXPECT_TRUE(flow->sending());
  flow->cancelPendingNewThread();
  waitFor(sending);
  // The answer names the withdrawn start by its message id. The agent has opened a thread that
  // nobody wants by now, hence the close with that thread's id.
  agent.push(Json{{"type", "tandrel.agent.thread.started"}, {"source_message_id", *startId}, {"thread_id", "late-1"}});
  ASSERT_TRUE(pumpUntil([&] { return !sentToAgent("tandrel.agent.thread.close").empty(); }));
  EXPECT_EQ(sentToAgent("tandrel.agent.thread.close").front()["thread_id"], "late-1");
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(flow->pendingMessage(), std::nullopt);
  EXPECT_EQ(flow->error(), std::nullopt);
}

TEST_F(NewChatThreadFlowTest, WithoutAMatchingAnswerTheStartTimesOutAfterThirtySeconds) {
  auto& room = start();
  // This participant differs from the agent in id, name and role, yet its answer below quotes the
  // right message id and a usable thread, so the sender alone has to rule it out.
  ScriptedRoomAgent impostor(messaging, {.id = "user-9", .name = "Other", .role = "user"});
  impostor.join(connection(0));
  // Answers that do not count: another start, another sender, a blank thread.
  agent.agent().on("tandrel.agent.thread.start", [&](const Json& message) {
    const auto id = message["message_id"];
    impostor.push(Json{{"type", "tandrel.agent.thread.started"}, {"source_message_id", id}, {"thread_id", "evil"}},
                  &connection(0));
    agent.push(Json{{"type", "tandrel.agent.thread.started"}, {"source_message_id", "other"}, {"thread_id", "t-2"}});
    agent.push(Json{{"type", "tandrel.agent.thread.started"}, {"source_message_id", id}, {"thread_id", "  "}});
    // A message without a type must be passed over too, neither ending the wait nor failing the
    // start.
    agent.push(Json{{"payload", "not an agent message"}});
  });
  auto flow = makeFlow(&room);
  controller->composerText().setText("Anyone?");
  auto started = flow->startNewThread();
  // The default limit of 60 s lies well above the expected 30 s, so a start that never times out
  // shows up as too long a time rather than an endless loop.
  const auto took = runUntil([&] { return started.isDone(); });
  EXPECT_GE(took, 30s);
  // The clock moves in steps of 50 ms, so the upper bound allows two steps of slack.
  EXPECT_LE(took, 30100ms);
  EXPECT_EQ(flow->error(), "Timed out waiting for thread to start.");
  EXPECT_FALSE(flow->startUnderWay());
  EXPECT_EQ(controller->text(), "Anyone?");
  EXPECT_TRUE(reports.empty());
}

TEST_F(NewChatThreadFlowTest, FailedStartsShowTheirTextAndLeaveTheDraft) {
  auto& room = start();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    // Left empty when the wording is the agent's own. The checks then ask only for some text, and
    // for exactly one start to have been sent.
    std::string error;
  };
  ScriptedRoomAgent twin(messaging, {.id = "agent-2", .name = "Agent"});
  const std::vector<Case> cases = {
      {"rejected", [&] { agent.agent().rejectStarts = true; }, ""},
      {"two agents of the name",
       [&] {
         // The agent is shared by the cases, so the rejection set by the first one has to be
         // undone, or it could hide the error looked for here.
         agent.agent().rejectStarts = false;
         twin.join(connection(0));
       },
       "More than one agent is named \"Agent\", so the thread was not started."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    // The first round trip lets the arrangement take effect before the flow exists, and the second
    // lets the new flow get its models.
    roundTrip();
    auto flow = makeFlow(&room);
    roundTrip();
    // The record still holds the starts of earlier cases. A rejected start adds one, while a name
    // shared by two agents must add none.
    const auto sendsBefore = sentToAgent("tandrel.agent.thread.start").size();
    controller->composerText().setText("Go");
    auto started = flow->startNewThread();
    waitFor(started);
    ASSERT_TRUE(flow->error());
    if (c.error.empty()) {
      EXPECT_FALSE(flow->error()->empty());
      EXPECT_EQ(sentToAgent("tandrel.agent.thread.start").size(), sendsBefore + 1);
    } else {
      EXPECT_EQ(*flow->error(), c.error);
      EXPECT_EQ(sentToAgent("tandrel.agent.thread.start").size(), sendsBefore);
      EXPECT_TRUE(twin.received().empty());
    }
    EXPECT_EQ(controller->text(), "Go");
    EXPECT_FALSE(models.locked());
  }
  // Nothing to send: no start at all.
  twin.leave(connection(0));
  // With the twin gone the name is unique again, so blank text is the only reason left for not
  // starting.
  roundTrip();
  auto flow = makeFlow(&room);
  controller->composerText().setText("   ");
  waitFor(flow->startNewThread());
  // A new flow counts from 0, so 0 here shows that blank text did not even begin a start.
  EXPECT_EQ(flow->generation(), 0u);
}

TEST_F(NewChatThreadFlowTest, ChunksBeforeTheVoiceThreadExistsGoToOneThreadThenTheTurnIsCommitted) {
  auto& room = start();
  auto flow = makeFlow(&room);
  roundTrip();
  offerModel(models, "none");
  // Neither call is awaited before the other is made, so the second chunk arrives while the first
  // is still opening the thread. It has to join that start rather than make one of its own, and
  // the chunks must keep their order.
  auto first = flow->sendRealtimeAudioChunk(QByteArray("one"), false);
  auto second = flow->sendRealtimeAudioChunk(QByteArray("two"), false);
  waitFor(first);
  waitFor(second);
  EXPECT_EQ(sentToAgent("tandrel.agent.thread.start").size(), 1u);
  EXPECT_TRUE(reports.empty());  // shown only after the commit
  const auto chunks = agent.receivedOf("agent-message");
  std::vector<SentRoomMessage> audio;
  // The whole records are filtered here because sentToAgent returns only bodies, and the audio
  // travels as an attachment beside the body.
  std::copy_if(chunks.begin(), chunks.end(), std::back_inserter(audio), [](const SentRoomMessage& send) {
    return send.message.value("type", "") == "tandrel.agent.realtime_audio.chunk";
  });
  ASSERT_EQ(audio.size(), 2u);
  // In a room the bytes are carried as base64; the chat client test compares raw bytes instead.
  EXPECT_EQ(audio[0].attachmentBase64, QByteArray("one").toBase64().toStdString());
  EXPECT_EQ(audio[1].attachmentBase64, QByteArray("two").toBase64().toStdString());
  for (const auto& chunk : audio) {
    EXPECT_EQ(chunk.message["thread_id"], "thread-1");
    // The offered model names no input format, so 24000 Hz PCM is the fallback. The 16000 Hz model
    // further down replaces it.
    EXPECT_EQ(chunk.message["format"], Json::parse(R"({"type":"audio/pcm","sample_rate":24000})"));
    EXPECT_EQ(keysOf(chunk.message), (Keys{"type", "thread_id", "message_id", "format"}));
  }

  // An empty chunk marked as final ends the turn: no audio is added, but a commit and a turn start
  // go out.
  waitFor(flow->sendRealtimeAudioChunk({}, true));
  const auto commits = sentToAgent("tandrel.agent.realtime_audio.commit");
  const auto turns = sentToAgent("tandrel.agent.turn.start");
  ASSERT_EQ(commits.size(), 1u);
  ASSERT_EQ(turns.size(), 1u);
  // The shared turn id is what ties the committed audio to the turn that answers it.
  EXPECT_EQ(commits[0]["turn_id"], turns[0]["turn_id"]);
  EXPECT_EQ(keysOf(turns[0]), (Keys{"type", "thread_id", "message_id", "turn_id", "provider", "model",
                                    "output_modalities"}));
  EXPECT_EQ(reports, (std::vector<Report>{{"resolved", "thread-1", std::nullopt}, {"path", "thread-1", std::nullopt}}));
  // After the commit the thread moves from the realtime path to the active one, so only one of the
  // two is set.
  EXPECT_EQ(flow->activeThreadPath(), "thread-1");
  EXPECT_EQ(flow->realtimeThreadPath(), std::nullopt);

  // Under automatic turn detection the thread shows as soon as it started,
  // chunks carry the model's format and the final call sends nothing.
  flow->goToNewMessageScreen();
  // Going back reports empty paths itself, so the list is cleared after that call and not before
  // it.
  reports.clear();
  offerModel(models, "automatic", {{"input_format", {{"type", "audio/pcm"}, {"sample_rate", 16000}}}});
  waitFor(flow->ensureRealtimeAudioThread(/*resolveWhenStarted=*/true));
  EXPECT_EQ(reports, (std::vector<Report>{{"resolved", "thread-2", "Audio message"}, {"path", "thread-2", std::nullopt}}));
  waitFor(flow->sendRealtimeAudioChunk(QByteArray("three"), false));
  EXPECT_EQ(agent.receivedOf("agent-message").back().message["format"],
            Json::parse(R"({"type":"audio/pcm","sample_rate":16000})"));
  const auto sendsBefore = agent.receivedOf("agent-message").size();
  waitFor(flow->sendRealtimeAudioChunk({}, true));
  roundTrip();
  // All message types are counted, after a round trip, so a stray message of another kind would be
  // noticed as well.
  EXPECT_EQ(agent.receivedOf("agent-message").size(), sendsBefore);
  EXPECT_EQ(sentToAgent("tandrel.agent.realtime_audio.commit").size(), 1u);
}

TEST_F(NewChatThreadFlowTest, GoingBackToANewMessageAndNewInputsStartAfresh) {
  auto& room = start();
  auto flow = makeFlow(&room);
  roundTrip();
  // Nothing shown: Control+N changes nothing.
  flow->goToNewMessageScreen();
  EXPECT_TRUE(reports.empty());

  waitFor(flow->ensureRealtimeAudioThread(/*resolveWhenStarted=*/true));
  // A thread has to be showing first, as going back does nothing otherwise.
  ASSERT_EQ(flow->activeThreadPath(), "thread-1");
  reports.clear();
  controller->composerText().setText("draft");
  flow->goToNewMessageScreen();
  EXPECT_EQ(flow->activeThreadPath(), std::nullopt);
  // Going back is reported through the same two callbacks in the same order, with an empty path
  // meaning that no thread is shown.
  EXPECT_EQ(reports, (std::vector<Report>{{"resolved", std::nullopt, std::nullopt}, {"path", std::nullopt, std::nullopt}}));
  EXPECT_EQ(controller->text(), "");

  // Another agent name: a new generation, the start under way forgotten.
  messaging.participants.clear();
  ScriptedRoomAgent other(messaging, {.id = "agent-7", .name = "Other"});
  controller->composerText().setText("for the first agent");
  // The empty handler sends no answer, so the start cannot complete before the inputs change.
  agent.agent().on("tandrel.agent.thread.start", [](const Json&) {});
  auto started = flow->startNewThread();
  const auto generation = flow->generation();
  EXPECT_TRUE(models.locked());
  // Only the agent name differs from the earlier inputs. Like a cancel, this raises the generation
  // and releases the lock, but it also clears the draft, which a cancel keeps.
  flow->update({&room, nullptr, "Other", controller.get(), &models, std::nullopt});
  EXPECT_GT(flow->generation(), generation);
  EXPECT_FALSE(flow->startUnderWay());
  EXPECT_FALSE(models.locked());
  EXPECT_EQ(flow->pendingMessage(), std::nullopt);
  EXPECT_EQ(controller->text(), "");
  // The abandoned start must finish as well, although its answer never comes.
  waitFor(started);
}

TEST_F(NewChatThreadFlowTest, TheAgentsModelsReachTheModelControllerAndChoicesStayLocal) {
  auto& room = start();
  auto flow = makeFlow(&room);
  // Bound: the agent is asked and its answer applied.
  ASSERT_TRUE(pumpUntil([&] { return !models.options().empty(); }));
  EXPECT_EQ(sentToAgent("tandrel.agent.models.request").size(), 1u);
  ASSERT_TRUE(models.selectedOption());
  // No model was chosen here, so the selection comes from the agent's answer alone.
  EXPECT_EQ(models.selectedOption()->model, "gpt");

  // A thread's model change is not the new thread's; one without a thread is.
  agent.push(Json{{"type", "tandrel.agent.model.changed"}, {"thread_id", "other"}, {"provider", "acme"},
                  {"model", "m1"}});
  agent.push(Json{{"type", "tandrel.agent.model.changed"}, {"thread_id", nullptr}, {"provider", "acme"},
                  {"model", "m2"}});
  // The change for thread "other" was pushed first, so it has been handled by the time m2 is
  // selected. Two options, gpt and m2, then show that m1 was left out.
  ASSERT_TRUE(pumpUntil([&] { return models.selectedOption()->model == "m2"; }));
  EXPECT_EQ(models.options().size(), 2u);

  // A choice before the thread exists is recorded, never sent.
  const auto sendsBefore = agent.receivedOf("agent-message").size();
  auto gpt = models.options().front();
  waitFor(models.changeModel(gpt));
  EXPECT_EQ(models.selectedOption()->model, "gpt");
  // The round trip gives a wrongly sent change time to reach the agent before the messages are
  // counted.
  roundTrip();
  EXPECT_EQ(agent.receivedOf("agent-message").size(), sendsBefore);

  // Gone: the handlers go with it.
  flow.reset();
  // The last option is m2 while gpt is selected, so a selection that stays on gpt shows that no
  // handler was left to carry the change out.
  waitFor(models.changeModel(models.options().back()));
  EXPECT_EQ(models.selectedOption()->model, "gpt");
}

TEST_F(NewChatThreadFlowTest, AChatClientCarriesVoiceThroughItsSessionAndReportsItsOwnStop) {
  start();  // for the controller; the agent is reached through the client only
  RecordingChatClient client;
  // The hook reads this by reference, so clearing it later leaves new starts unanswered without
  // replacing the hook.
  bool answerStarts = true;
  client.onSend = [&](const AgentMessage& message) {
    if (message.type() != "tandrel.agent.thread.start" || !answerStarts) return;
    client.handleAgentMessage(
        agentMessage("tandrel.agent.thread.started", {{"source_message_id", message.messageId()}, {"thread_id", "v-1"}}));
  };
  auto flow = makeFlow(nullptr, &client);
  // The client needs neither the room nor the clock, so running the queued microtasks is enough
  // for the flow to start it and ask for the models.
  async::drainMicrotasks();
  EXPECT_EQ(client.starts, 1);
  EXPECT_EQ(client.sentOf("tandrel.agent.models.request").size(), 1u);
  offerModel(models, "none");

  auto first = flow->sendRealtimeAudioChunk(QByteArray("one"), false);
  auto second = flow->sendRealtimeAudioChunk(QByteArray("two"), false);
  waitFor(first);
  waitFor(second);
  waitFor(flow->sendRealtimeAudioChunk({}, true));
  EXPECT_EQ(client.sentOf("tandrel.agent.thread.start").size(), 1u);
  const auto chunks = client.sentOf("tandrel.agent.realtime_audio.chunk");
  ASSERT_EQ(chunks.size(), 2u);
  // The attachment reaches the client as raw bytes, and both chunks share the one start.
  EXPECT_EQ(chunks[0].attachment, QByteArray("one"));
  EXPECT_EQ(chunks[1].attachment, QByteArray("two"));
  EXPECT_EQ(chunks[0].json()["thread_id"], "v-1");
  EXPECT_EQ(client.sentOf("tandrel.agent.realtime_audio.commit").size(), 1u);
  EXPECT_EQ(client.sentOf("tandrel.agent.turn.start").size(), 1u);
  EXPECT_EQ(reports, (std::vector<Report>{{"resolved", "v-1", std::nullopt}, {"path", "v-1", std::nullopt}}));

  // The client stopping while it waits for the agent is the start's failure.
  answerStarts = false;
  controller->composerText().setText("hello");
  auto started = flow->startNewThread();
  // The start cannot finish without an answer, so it is only moved on as far as its sending phase.
  async::drainMicrotasks();
  EXPECT_TRUE(flow->sending());
  waitFor(client.stop());
  waitFor(started);
  EXPECT_EQ(flow->error(), "Chat client stopped while waiting for the agent to start the thread.");
  EXPECT_FALSE(flow->startUnderWay());

  // A start cancelled before the client's agent answered is closed again.
  waitFor(client.start());
  // The failed start left "hello" in the draft, so there is still text to send.
  auto cancelled = flow->startNewThread();
  async::drainMicrotasks();
  // The id comes from the newest start, as the voice start and the failed one are recorded before
  // it.
  const auto startId = client.sentOf("tandrel.agent.thread.start").back().message->messageId();
  flow->cancelPendingNewThread();
  waitFor(cancelled);
  client.handleAgentMessage(
      agentMessage("tandrel.agent.thread.started", {{"source_message_id", startId}, {"thread_id", "late-2"}}));
  ASSERT_TRUE(pumpUntil([&] { return !client.sentOf("tandrel.agent.thread.close").empty(); }));
  EXPECT_EQ(client.sentOf("tandrel.agent.thread.close").front().json()["thread_id"], "late-2");
  EXPECT_EQ(reports.size(), 2u);  // only the voice thread's
}

TEST_F(NewChatThreadFlowTest, WebrtcStartsTheSessionWithTheConnectionOfTheStartedThread) {
  auto& room = start();
  auto flow = makeFlow(&room);
  roundTrip();
  offerModel(models, "automatic");

  // An agent that returns no connection: WebRTC is not available, though the
  // voice thread exists and is shown.
  auto without = flow->startWebrtcRealtimeAudioThread();
  // The task is expected to end in an error, so it is pumped until done and the error is then read
  // from it.
  pumpUntil([&] { return without.isDone(); });
  EXPECT_EQ(roomErrorOf(without).message(), "Realtime WebRTC is not available for this model.");
  EXPECT_EQ(flow->activeThreadPath(), "thread-1");
  EXPECT_EQ(sentToAgent("tandrel.agent.thread.start").back()["realtime_protocol"], "webrtc");

  // With one, the session gets it: this endpoint is refused before any
  // microphone opens.
  flow->goToNewMessageScreen();
  // The connection is set only now, so the first start got none and the second does.
  agent.agent().realtimeConnection =
      Json{{"protocol", "webrtc"}, {"url", "http://voice.example.com/offer"}, {"headers", {{"Authorization", "x"}}}};
  auto with = flow->startWebrtcRealtimeAudioThread();
  pumpUntil([&] { return with.isDone(); });
  ASSERT_TRUE(with.isDone());
  // The error is of another type than the room error above, which shows that this start got past
  // the availability check and as far as the endpoint.
  EXPECT_NE(errorAs<ArgumentError>(with.error()), nullptr);
  // The flow keeps the connection the agent returned even though the session refused it.
  ASSERT_TRUE(flow->realtimeConnection());
  EXPECT_EQ(flow->realtimeConnection()->url, "http://voice.example.com/offer");
  EXPECT_FALSE(flow->webrtcSession().isConnected());
  EXPECT_FALSE(flow->webrtcSession().isStarting());
  // Stopping must also complete when no session ever came up.
  waitFor(flow->stopWebrtcRealtimeAudioThread());
}

}  // namespace
}  // namespace tandrel::testing
