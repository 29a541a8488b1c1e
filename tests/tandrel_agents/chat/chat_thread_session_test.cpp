// ChatThreadSession over a recording transport: opening and loading,
// history rules (deduplication, delta folding, echoed and foreign inputs),
// pending inputs and the thread-scoped sends.

#include "tandrel_agents/chat/chat_thread_session.h"

#include "async/async.h"
#include "support/chat_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using testing::agentMessage;
using testing::historyIds;
using testing::historyTypes;
using testing::RecordingChatClient;

// Runs sessions without a room or sockets. Outgoing messages are collected in client.sent, or fail
// if their type is in client.failingTypes; incoming ones are handed to the client, which passes
// them to the session of their thread. Tests drain microtasks between a call and its checks, and
// time stands still unless the fake clock is advanced.
class ChatThreadSessionTest : public ::testing::Test {
protected:
  // Runs queued work while the client and the clock still exist; members are destroyed only after
  // this body.
  ~ChatThreadSessionTest() override { async::drainMicrotasks(); }

  // Leaves one message in the history, the "loaded" notice, which is why the counts below start at
  // 1. It also leaves the open and the models request in client.sent, so tests that index the
  // sends from 0 clear them first.
  ChatThreadSessionPtr openLoaded(const std::string& path = "thread-1") {
    auto session = client.openThread(path);
    async::drainMicrotasks();
    receive(ThreadLoaded::kType, {{"thread_id", path}});
    return session;
  }
  // Enters through the client rather than the session, so the routing by thread_id is exercised
  // too. Tests pass an id when they look for it in the history or repeat it later.
  void receive(std::string_view type, Json fields, std::optional<std::string> id = {}) {
    client.handleAgentMessage(agentMessage(type, std::move(fields), std::move(id)));
  }
  // The extra fields are merged last and would override the fixed thread, turn and item ids.
  void delta(std::string_view type, const std::string& item, Json extra, std::optional<std::string> id = {}) {
    Json fields = {{"thread_id", "thread-1"}, {"turn_id", "turn-1"}, {"item_id", item}};
    fields.update(extra);
    receive(type, fields, std::move(id));
  }

  async::FakeClock clock;
  // Declared after the clock it installs and before the client, so the client lives wholly under
  // fake time and the clock outlives both.
  async::ScopedClock scopedClock{clock};
  RecordingChatClient client;
};

TEST_F(ChatThreadSessionTest, OpeningSendsTheOpenAndAModelsRequestAndLoads) {
  auto session = client.openThread("  thread-1 ");
  // The path is trimmed once on opening, and the trimmed form is what the sends carry.
  EXPECT_EQ(session->threadPath(), "thread-1");
  EXPECT_TRUE(session->isOpen());
  // The session counts as loading from the call itself, before the queued sends are drained.
  EXPECT_TRUE(session->isLoading());
  async::drainMicrotasks();
  ASSERT_EQ(client.sentTypes(), (std::vector<std::string>{"tandrel.agent.thread.open", "tandrel.agent.models.request"}));
  const Json open = client.sent[0].json();
  EXPECT_EQ(open["thread_id"], "thread-1");
  EXPECT_EQ(open["load"], true);
  EXPECT_FALSE(open.contains("since_turn"));
  EXPECT_FALSE(client.sent[1].json().contains("thread_id"));
  // The load state keeps the open's own message id, which ties the state to that request.
  EXPECT_EQ(session->loadState().requestMessageId, open["message_id"].get<std::string>());
  EXPECT_EQ(session->loadState().requestedAt, clock.now());

  // Moves time on so that completedAt cannot pass by holding the same value as requestedAt.
  clock.advance(std::chrono::seconds(2));
  receive(ThreadLoaded::kType, {{"thread_id", "thread-1"}});
  EXPECT_FALSE(session->isLoading());
  EXPECT_EQ(session->loadState().phase, ChatThreadSessionLoadPhase::loaded);
  EXPECT_EQ(session->loadState().completedAt, clock.now());
  EXPECT_EQ(session->loadState().requestMessageId, open["message_id"].get<std::string>());
  EXPECT_EQ(session->loadState().lastMessageType, "tandrel.agent.thread.loaded");

  // Opening an open session sends nothing.
  EXPECT_EQ(client.openThread("thread-1"), session);
  async::drainMicrotasks();
  // Still the two sends of the first open. The plain path also found the session that was opened
  // with a padded one.
  EXPECT_EQ(client.sent.size(), 2u);
}

TEST_F(ChatThreadSessionTest, AFailedOpenLeavesTheLoadFailedWithTheErrorText) {
  client.failingTypes = {"tandrel.agent.thread.open"};
  auto session = client.openThread("thread-1");
  async::drainMicrotasks();
  EXPECT_FALSE(session->isLoading());
  EXPECT_EQ(session->loadState().phase, ChatThreadSessionLoadPhase::failed);
  EXPECT_EQ(session->loadState().error, "send failed: tandrel.agent.thread.open");
  // The id is stored even though the send failed, so the failed load can still be matched to its
  // request.
  EXPECT_TRUE(session->loadState().requestMessageId.has_value());
  // The failing open is recorded, but no models request follows it: the second send waits for the
  // first to succeed.
  EXPECT_EQ(client.sentTypes(), std::vector<std::string>{"tandrel.agent.thread.open"});

  // A failed models request fails the load as well.
  client.failingTypes = {"tandrel.agent.models.request"};
  // Replacing failingTypes lets the open through this time. The load ends as failed even though it
  // was opened with load set to false.
  auto other = client.openThread("thread-2", false);
  async::drainMicrotasks();
  EXPECT_EQ(other->loadState().phase, ChatThreadSessionLoadPhase::failed);
  EXPECT_EQ(other->loadState().error, "send failed: tandrel.agent.models.request");
}

TEST_F(ChatThreadSessionTest, AReopenWithASinceTurnKeepsTheHistoryAndWithoutOneStartsOver) {
  auto session = openLoaded();
  receive(TurnStarted::kType, {{"thread_id", "thread-1"}, {"turn_id", "turn-1"}, {"source_message_id", "x"}}, "a");
  // The padded turn id checks that lastTurnId is stored trimmed, since it is sent back as
  // since_turn on a reopen.
  receive(TurnEnded::kType, {{"thread_id", "thread-1"}, {"turn_id", " turn-1 "}}, "b");
  EXPECT_EQ(session->lastTurnId(), "turn-1");
  // Makes the reopen's message the first entry, which is read by index below.
  client.sent.clear();

  // The "loaded" message was given no id by the test, so its id has to be read from the history.
  const auto loadedId = historyIds(*session)[0];
  // Passing a turn asks only for what came after it, so the messages already held must stay.
  auto reopened = session->open(true, session->lastTurnId());
  async::drainMicrotasks();
  EXPECT_EQ(client.sent[0].json()["since_turn"], "turn-1");
  EXPECT_TRUE(session->isLoading());
  EXPECT_EQ(session->loadState().sinceTurn, "turn-1");
  EXPECT_EQ(historyIds(*session), (std::vector<std::string>{loadedId, "a", "b"}));
  // The replay repeats what the session has: shown once.
  receive(TurnEnded::kType, {{"thread_id", "thread-1"}, {"turn_id", "turn-1"}}, "b");
  EXPECT_EQ(historyIds(*session), (std::vector<std::string>{loadedId, "a", "b"}));

  auto fresh = session->open(true);
  async::drainMicrotasks();
  // Starting over drops the last turn along with the messages, so a later reopen cannot ask to
  // continue from a history that is gone.
  EXPECT_TRUE(session->messages().empty());
  EXPECT_FALSE(session->lastTurnId().has_value());
  EXPECT_FALSE(client.sent.back().json().contains("since_turn"));
  receive(TurnEnded::kType, {{"thread_id", "thread-1"}, {"turn_id", "turn-1"}}, "b");
  // The id "b" was seen before the restart and is shown again, so the record of known ids must be
  // cleared together with the history. Otherwise the replay would be swallowed as duplicates.
  EXPECT_EQ(historyIds(*session), std::vector<std::string>{"b"});

  // Without load an open session does nothing.
  client.sent.clear();
  auto noLoad = session->open(false);
  async::drainMicrotasks();
  EXPECT_TRUE(client.sent.empty());
}

TEST_F(ChatThreadSessionTest, DeltasOfOneItemFoldIntoTheFirstDeltasEvent) {
  auto session = openLoaded();
  const auto firstTime = clock.now();
  delta(AgentTextContentDelta::kType, "item-1", {{"text", "Hel"}}, "d1");
  clock.advance(std::chrono::seconds(1));
  // Placed between the two deltas to show that folding finds the event by its item and not by
  // being the last in the history.
  receive(AgentThreadStatus::kType, {{"thread_id", "thread-1"}, {"status", "busy"}}, "s1");
  delta(AgentTextContentDelta::kType, "item-1", {{"text", "lo"}}, "d2");
  ASSERT_EQ(session->messageCount(), 3u);  // loaded, the delta, the status
  auto held = session->messages()[1];
  EXPECT_EQ(held->message()->messageId(), "d1");
  // The event keeps the time and id of the first delta, so a growing text holds its place in the
  // history.
  EXPECT_EQ(held->createdAt(), firstTime);
  EXPECT_EQ(held->message()->as<AgentTextContentDelta>()->text(), "Hello");

  std::vector<std::string> calls;
  auto eventListener = held->addListener([&] { calls.push_back("event"); });
  auto sessionListener = session->addListener([&] { calls.push_back("session"); });
  // The item id is trimmed before the lookup, so the padded form reaches the same event.
  delta(AgentTextContentDelta::kType, " item-1 ", {{"text", "!"}}, "d3");
  EXPECT_EQ(held->message()->as<AgentTextContentDelta>()->text(), "Hello!");
  // The event's listeners run before the session's, once each, and the event already holds the new
  // text by then.
  EXPECT_EQ(calls, (std::vector<std::string>{"event", "session"}));

  // A delta id already folded is ignored; another kind keeps its own event.
  delta(AgentTextContentDelta::kType, "item-1", {{"text", "?"}}, "d2");
  // Has the same item id as the text delta, so the kind of delta must be part of what identifies
  // an event.
  delta(AgentReasoningContentDelta::kType, "item-1", {{"text", "hmm"}}, "r1");
  EXPECT_EQ(held->message()->as<AgentTextContentDelta>()->text(), "Hello!");
  EXPECT_EQ(historyTypes(*session),
            (std::vector<std::string>{"tandrel.agent.thread.loaded", "tandrel.agent.text_content.delta",
                                      "tandrel.agent.thread.status", "tandrel.agent.reasoning_content.delta"}));

  // A delta without an item id is an ordinary message.
  delta(AgentTextContentDelta::kType, " ", {{"text", "a"}}, "e1");
  // A blank id and an empty one both mean no item, so these two do not fold into each other.
  delta(AgentTextContentDelta::kType, "", {{"text", "b"}}, "e2");
  // Loaded, text, status and reasoning make four, and the two deltas without an item add two.
  EXPECT_EQ(session->messageCount(), 6u);
}

TEST_F(ChatThreadSessionTest, EachDeltaKindFoldsItsOwnWay) {
  auto session = openLoaded();
  // The key names the JSON field that is compared with expected. The log case carries nullptr
  // there because its lines are checked one by one.
  struct Case {
    std::string_view type;
    Json first;
    Json second;
    std::string key;
    Json expected;
  };
  const Json line1 = {{"source", "stdout"}, {"text", "one"}};
  const Json line2 = {{"source", "stderr"}, {"text", "two"}};
  // Text, transcription and argument pieces are joined as strings, and log lines are appended in
  // order. The audio pieces end in "=" padding, so joining them as strings would leave padding in
  // the middle; "AQID" results when their data is joined and encoded again. For files the later
  // url wins.
  std::vector<Case> cases = {
      {AgentReasoningContentDelta::kType, {{"text", "a"}}, {{"text", "b"}}, "text", "ab"},
      {AgentAudioTranscriptionDelta::kType, {{"text", "he"}}, {{"text", "y"}}, "text", "hey"},
      {AgentToolCallArgumentsDelta::kType, {{"delta", "{\"a\":"}}, {{"delta", "1}"}}, "delta", "{\"a\":1}"},
      {AgentToolCallLogDelta::kType, {{"lines", Json::array({line1})}}, {{"lines", Json::array({line2})}}, "lines",
       nullptr},
      {AgentAudioGenerationDelta::kType, {{"data", "AQI="}}, {{"data", "Aw=="}}, "data", "AQID"},
      {AgentFileContentDelta::kType, {{"url", "a.png"}}, {{"url", "b.png"}}, "url", "b.png"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A fresh item for each case keeps one case from folding into another.
    const std::string item = "item-" + std::to_string(++n);
    delta(c.type, item, c.first);
    // The second delta gets a known id so that the check below can tell which of the two ids the
    // event kept.
    delta(c.type, item, c.second, "second-" + item);
    auto held = session->messages().back();
    const Json written = held->message()->toJson();
    if (c.key == "lines") {
      ASSERT_EQ(written["lines"].size(), 2u) << c.type;
      EXPECT_EQ(written["lines"][0]["text"], "one");
      EXPECT_EQ(written["lines"][1]["text"], "two");
    } else {
      EXPECT_EQ(written[c.key], c.expected) << c.type;
    }
    // A file delta is replaced whole; the others keep the first delta's id.
    const bool replaced = c.type == AgentFileContentDelta::kType;
    // Compares two booleans, so it fails both when a file delta keeps the first id and when
    // another kind takes over the second.
    EXPECT_EQ(held->message()->messageId() == "second-" + item, replaced) << c.type;
  }
  // One event per case on top of "loaded": six cases give 7, although twelve deltas were received.
  EXPECT_EQ(session->messageCount(), 1 + cases.size());
}

TEST_F(ChatThreadSessionTest, AFoldedMessageSomeoneHoldsNeverChanges) {
  auto session = openLoaded();
  delta(AgentTextContentDelta::kType, "item-1", {{"text", "a"}}, "d1");
  delta(AgentTextContentDelta::kType, "item-1", {{"text", "b"}}, "d2");
  auto event = session->messages().back();
  // Makes the test a second owner of the message. The next delta must then build a new message,
  // because growing this one would change text that someone is holding.
  AgentMessagePtr kept = event->message();
  delta(AgentTextContentDelta::kType, "item-1", {{"text", "c"}}, "d3");
  EXPECT_EQ(kept->as<AgentTextContentDelta>()->text(), "ab");
  // The event moved on to another message object, while the held one still reads "ab".
  EXPECT_NE(event->message(), kept);
  EXPECT_EQ(event->message()->as<AgentTextContentDelta>()->text(), "abc");
  // Drops the second owner; without this the next delta would have to copy again.
  kept.reset();
  // Held by the event alone again: grown where it is.
  const AgentMessage* before = event->message().get();
  delta(AgentTextContentDelta::kType, "item-1", {{"text", "d"}}, "d4");
  // The same address shows that the text was appended in place, which saves a copy for each delta
  // of a long answer.
  EXPECT_EQ(event->message().get(), before);
  EXPECT_EQ(event->message()->as<AgentTextContentDelta>()->text(), "abcd");
  // The same as reading the joined JSON back.
  Json expected = event->message()->toJson();
  // A message grown in place must serialize like one decoded from JSON, with nothing left over
  // from before the append.
  EXPECT_EQ(AgentMessage::fromJson(expected)->toJson(), expected);
  EXPECT_EQ(expected["message_id"], "d1");
}

TEST_F(ChatThreadSessionTest, TheStreamKeepsTheMessageItPublished) {
  auto session = openLoaded();
  // Attached after loading, so it records just the two deltas and not the "loaded" message.
  testing::EventRecorder recorder(client);
  delta(AgentTextContentDelta::kType, "item-1", {{"text", "a"}}, "d1");
  delta(AgentTextContentDelta::kType, "item-1", {{"text", "b"}}, "d2");
  async::drainMicrotasks();
  ASSERT_EQ(recorder.events.size(), 2u);
  // The stream hands out the deltas as they arrived, while the session folds them. The second
  // delta must therefore not grow the message that was published for the first.
  EXPECT_EQ(recorder.events[0]->message()->as<AgentTextContentDelta>()->text(), "a");
  EXPECT_EQ(recorder.events[1]->message()->as<AgentTextContentDelta>()->text(), "b");
  // The history holds the joined text at the same time, so session and stream cannot be sharing
  // one growing message.
  EXPECT_EQ(session->messages().back()->message()->as<AgentTextContentDelta>()->text(), "ab");
}

TEST_F(ChatThreadSessionTest, SentTextIsShownAtOnceAndStaysPendingUntilTheTurnStarts) {
  auto session = openLoaded();
  // The padded name and model are sent trimmed, and the empty list of modalities is left out of
  // the message instead of being sent as an empty array.
  auto sent = session->sendText({.text = "hello", .senderName = "  Ann ", .model = " gpt ", .outputModalities = {}});
  async::drainMicrotasks();
  // The send completes with the id of its message, the same id under which the input is shown and
  // kept pending.
  const std::string id = sent.get();
  const Json start = client.sent.back().json();
  EXPECT_EQ(start["type"], "tandrel.agent.turn.start");
  EXPECT_EQ(start["sender_name"], "Ann");
  EXPECT_EQ(start["model"], "gpt");
  EXPECT_EQ(start["content"], Json::parse(R"([{"type":"text","text":"hello"}])"));
  EXPECT_FALSE(start.contains("turn_id"));
  EXPECT_FALSE(start.contains("output_modalities"));
  EXPECT_EQ(historyIds(*session).back(), id);
  ASSERT_EQ(session->pendingInputs().size(), 1u);

  // The echo of this client's own input shows nothing new; it stays pending.
  receive(TurnStartAccepted::kType,
          {{"thread_id", "thread-1"}, {"source_message_id", id}, {"content", start["content"]}});
  // Loaded plus the input. The notice's source_message_id matches an input this client sent, so
  // its content is not shown a second time.
  EXPECT_EQ(session->messageCount(), 2u);
  EXPECT_EQ(session->pendingInputs().size(), 1u);
  // The start names the input by source_message_id; this, and not the acceptance before it, ends
  // the pending state.
  receive(TurnStarted::kType, {{"thread_id", "thread-1"}, {"turn_id", "turn-1"}, {"source_message_id", id}});
  EXPECT_TRUE(session->pendingInputs().empty());
}

TEST_F(ChatThreadSessionTest, InputsWithoutTextAndSteers) {
  auto session = openLoaded();
  // Of the three attachments the first is sent with url and name trimmed, the second is dropped
  // for its blank url, and the third keeps its url but loses its empty name. The blank text adds
  // no content part.
  auto filesOnly = session->sendText(
      {.text = "  ", .attachments = {{" file:///a.txt ", std::string(" a ")}, {" ", std::nullopt}, {"u", std::string("")}}});
  async::drainMicrotasks();
  EXPECT_EQ(client.sent.back().json()["content"],
            Json::parse(R"([{"type":"file","url":"file:///a.txt","name":"a"},{"type":"file","url":"u"}])"));
  // The input is tracked as pending even though it is not shown, so the two lists can differ.
  EXPECT_EQ(session->pendingInputs().size(), 1u);
  EXPECT_EQ(session->messageCount(), 1u);  // only "loaded": an input without text is not shown

  auto steer = session->sendText({.text = "faster", .messageId = " s-1 ", .steer = true, .turnId = " "});
  async::drainMicrotasks();
  // A message id chosen by the caller is used after trimming.
  EXPECT_EQ(steer.get(), "s-1");
  const Json json = client.sent.back().json();
  EXPECT_EQ(json["type"], "tandrel.agent.turn.steer");
  // The blank turn id counts as missing, and the steer then falls back to its own message id.
  EXPECT_EQ(json["turn_id"], "s-1");
  EXPECT_FALSE(json.contains("sender_name"));
}

TEST_F(ChatThreadSessionTest, AFailedSendKeepsTheInputShownButNotPending) {
  auto session = openLoaded();
  client.failingTypes = {"tandrel.agent.turn.start"};
  int notified = 0;
  auto listener = session->addListener([&] { ++notified; });
  auto sent = session->sendText({.text = "hello"});
  // Waiting for the error also lets the failed send settle, so the checks after it see the final
  // state.
  EXPECT_EQ(testing::errorOf(sent), "send failed: tandrel.agent.turn.start");
  EXPECT_TRUE(session->pendingInputs().empty());
  // The text stays visible after the failure, so what was typed is not lost from the history.
  EXPECT_EQ(historyTypes(*session).back(), "tandrel.agent.turn.start");
  EXPECT_EQ(notified, 2);  // shown, then the pending input dropped
}

TEST_F(ChatThreadSessionTest, InputsFromElsewhereGoBeforeTheInputsThatStillWait) {
  auto session = openLoaded();
  // Still waiting when the foreign input arrives, which is what decides where that input goes.
  auto mine = session->sendText({.text = "mine", .messageId = "local-1"});
  async::drainMicrotasks();
  receive(AgentThreadStatus::kType, {{"thread_id", "thread-1"}, {"status", "busy"}}, "status-1");
  delta(AgentTextContentDelta::kType, "item-1", {{"text", "a"}}, "d1");
  // Another participant's input, accepted before this client's.
  receive(TurnStartAccepted::kType,
          {{"thread_id", "thread-1"},
           {"source_message_id", "theirs"},
           {"content", Json::parse(R"([{"type":"text","text":"theirs"}])")}},
          "accepted-1");
  // Before the insertion the order was loaded, local-1, status-1, d1. The foreign input takes
  // index 1, in front of the waiting one, and moves d1 from index 3 to 4. It is shown under the id
  // of the acceptance notice and not as "theirs".
  EXPECT_EQ(historyIds(*session),
            (std::vector<std::string>{historyIds(*session)[0], "accepted-1", "local-1", "status-1", "d1"}));
  // The index follows the shift: later deltas still fold into their event.
  delta(AgentTextContentDelta::kType, "item-1", {{"text", "b"}}, "d2");
  EXPECT_EQ(session->messages().back()->message()->as<AgentTextContentDelta>()->text(), "ab");
  // Reuses the id of this client's own input. The id is still known after the shift, so the
  // message is dropped as a duplicate and the count stays at five.
  receive(AgentThreadStatus::kType, {{"thread_id", "thread-1"}, {"status", "busy"}}, "local-1");
  EXPECT_EQ(session->messageCount(), 5u);

  // Accepted without text from elsewhere: nothing shown. Once this client's
  // input is accepted, the next foreign input goes to the end.
  receive(TurnStartAccepted::kType, {{"thread_id", "thread-1"}, {"source_message_id", "x"}, {"content", Json::array()}});
  // Accepting the input is enough to stop it from holding its place ahead of foreign ones, even
  // though no turn has started yet.
  receive(TurnStartAccepted::kType, {{"thread_id", "thread-1"}, {"source_message_id", "local-1"}});
  // An accepted steer from elsewhere is shown by the same rule as an accepted start. With nothing
  // left to go before, it is appended.
  receive(TurnSteerAccepted::kType,
          {{"thread_id", "thread-1"},
           {"turn_id", "t"},
           {"source_message_id", "other"},
           {"content", Json::parse(R"([{"type":"text","text":"later"}])")}},
          "accepted-2");
  EXPECT_EQ(historyIds(*session).back(), "accepted-2");
}

TEST_F(ChatThreadSessionTest, TurnEndAndThreadClearSettleEveryPendingInput) {
  auto session = openLoaded();
  auto a = session->sendText({.text = "one"});
  // A steer is pending just like a start, so both kinds are in the list when the turn ends.
  auto b = session->sendText({.text = "two", .steer = true, .turnId = "turn-1"});
  async::drainMicrotasks();
  EXPECT_EQ(session->pendingInputs().size(), 2u);
  // The end of a turn names no input, so it settles both, including the one sent without a turn
  // id.
  receive(TurnEnded::kType, {{"thread_id", "thread-1"}, {"turn_id", "turn-1"}});
  EXPECT_TRUE(session->pendingInputs().empty());
  EXPECT_EQ(session->lastTurnId(), "turn-1");

  auto c = session->sendText({.text = "three"});
  async::drainMicrotasks();
  receive(ThreadCleared::kType, {{"thread_id", "thread-1"}, {"source_message_id", "clear-1"}});
  EXPECT_TRUE(session->pendingInputs().empty());
  // A rejection settles the one input it names.
  auto d = session->sendText({.text = "four", .messageId = "four"});
  auto e = session->sendText({.text = "five", .messageId = "five"});
  async::drainMicrotasks();
  receive(TurnStartRejected::kType,
          {{"thread_id", "thread-1"}, {"source_message_id", "four"}, {"error", {{"message", "busy"}}}});
  // Asserted before the element is read, since indexing an empty list would be undefined.
  ASSERT_EQ(session->pendingInputs().size(), 1u);
  EXPECT_EQ(session->pendingInputs()[0].messageId, "five");
}

TEST_F(ChatThreadSessionTest, MessagesWithoutAThreadOrAnIdAreNotShown) {
  auto session = openLoaded();
  const auto before = session->messageCount();
  // A thread message whose message id is blank after trimming gets a fresh
  // id from the decoder, so it is shown; a models response has no thread.
  receive(ModelsResponse::kType, {{"source_message_id", "x"}, {"providers", Json::array()}});
  // Handed in directly because it is built as a finished message; a connection status, like the
  // models response, belongs to no thread.
  client.handleAgentMessage(AgentConnectionStatus::create({"connected"}));
  EXPECT_EQ(session->messageCount(), before);
  // The last message type stays as it was too, so messages without a thread leave no trace in the
  // session.
  EXPECT_EQ(session->lastMessageType(), "tandrel.agent.thread.loaded");
}

TEST_F(ChatThreadSessionTest, ClosingAndTheOtherSends) {
  auto session = openLoaded();
  // Drops the two sends of the opening so that the indexes below start with the audio chunk.
  client.sent.clear();

  auto chunk = session->sendRealtimeAudioChunk(QByteArray("\x01\x02", 2), {{"type", "audio/pcm"}, {"sample_rate", 16000}});
  auto commit = session->commitRealtimeAudio(
      {.turnId = "turn-9", .provider = " p ", .model = "", .voice = " alloy ", .outputModalities = {"audio"}});
  auto interrupt = session->interruptTurn("turn-9");
  auto tool = session->respondToClientToolCall("req-1", TextContent("done"), "turn-9");
  auto model = session->changeModel(std::string(" "), std::string(" m "), std::string(" p "), std::string(" v "));
  async::drainMicrotasks();
  // Five calls make six sends, because committing the audio sends the commit and then a turn
  // start.
  ASSERT_EQ(client.sent.size(), 6u);

  // The audio bytes travel beside the JSON as an attachment; the message itself has just the
  // format and no "data" field.
  EXPECT_EQ(client.sent[0].attachment, QByteArray("\x01\x02", 2));
  EXPECT_EQ(client.sent[0].json()["format"]["sample_rate"], 16000);
  EXPECT_FALSE(client.sent[0].json().contains("data"));

  const Json committed = client.sent[1].json();
  EXPECT_EQ(committed["type"], "tandrel.agent.realtime_audio.commit");
  EXPECT_EQ(committed["turn_id"], "turn-9");
  // The caller gets the id of the commit, not that of the turn start, which has an id of its own.
  EXPECT_EQ(commit.get(), committed["message_id"].get<std::string>());
  const Json turn = client.sent[2].json();
  EXPECT_EQ(turn["type"], "tandrel.agent.turn.start");
  // Both messages carry the given turn id, so the turn that starts is the one the audio was
  // committed to.
  EXPECT_EQ(turn["turn_id"], "turn-9");
  EXPECT_EQ(turn["provider"], "p");
  EXPECT_EQ(turn["voice"], "alloy");
  // The empty model is left out, while the padded provider and voice are sent trimmed.
  EXPECT_FALSE(turn.contains("model"));
  EXPECT_EQ(turn["output_modalities"], Json::array({"audio"}));
  EXPECT_NE(turn["message_id"], committed["message_id"]);

  EXPECT_EQ(client.sent[3].json()["turn_id"], "turn-9");
  const Json response = client.sent[4].json();
  EXPECT_EQ(response["request_id"], "req-1");
  EXPECT_EQ(response["response"]["type"], "text");
  const Json change = client.sent[5].json();
  // The blank backend is left out and the voice is trimmed, but model and provider go out exactly
  // as given, padding included.
  EXPECT_FALSE(change.contains("backend"));
  EXPECT_EQ(change["model"], " m ");
  EXPECT_EQ(change["provider"], " p ");
  EXPECT_EQ(change["voice"], "v");
  for (const auto& s : client.sent) {
    if (s.type() != "tandrel.agent.models.request") {
      EXPECT_EQ(s.json()["thread_id"], "thread-1");
    }
  }
  // None of these is shown.
  EXPECT_EQ(session->messageCount(), 1u);

  client.failingTypes = {"tandrel.agent.thread.close"};
  auto closed = session->close();
  async::drainMicrotasks();
  // The close reports success although its send failed. Locally the session is closed either way,
  // so a lost connection cannot keep it open.
  EXPECT_FALSE(closed.hasError());
  EXPECT_FALSE(session->isOpen());
  EXPECT_FALSE(session->isLoading());
  EXPECT_EQ(session->loadState().phase, ChatThreadSessionLoadPhase::idle);
  // Closing resets the phase to idle but keeps the type of the last message received.
  EXPECT_EQ(session->loadState().lastMessageType, "tandrel.agent.thread.loaded");
  EXPECT_EQ(client.sent.back().type(), "tandrel.agent.thread.close");
  const auto count = client.sent.size();
  auto again = session->close();
  async::drainMicrotasks();
  // A second close finds the session closed and sends no further message.
  EXPECT_EQ(client.sent.size(), count);
  // Opening it again keeps the history.
  EXPECT_EQ(client.openThread("thread-1"), session);
  EXPECT_TRUE(session->isOpen());
  // The "loaded" message from before the close is still there, since reopening a closed session
  // does not clear it.
  EXPECT_EQ(session->messageCount(), 1u);
}

TEST_F(ChatThreadSessionTest, ASessionWhoseClientIsGoneFailsItsSends) {
  auto owned = std::make_unique<RecordingChatClient>();
  auto session = owned->openThread("thread-1");
  // The session is held by the test and outlives its client, so it must notice that the client is
  // gone instead of using it.
  owned.reset();
  auto sent = session->sendText({.text = "hi"});
  // The failure comes back through the returned result, so callers handle it like any other failed
  // send.
  EXPECT_EQ(testing::errorOf(sent), "the chat client of this thread is gone");
}

}  // namespace
}  // namespace tandrel
