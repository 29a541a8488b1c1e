// The agent thread status store, message by message: thread status with its
// start time and count fallbacks, pending turns through acceptance,
// application and rejection, turn end and clear, and tool calls folded into
// the status, with one call tracked and with two.

#include "conversation/status/agent_thread_status_store.h"

#include "async/clock.h"
#include "support/chat_test_support.h"

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace {

using namespace std::chrono_literals;

// The thread used wherever a test names no other. Some tests pass it padded with blanks, to check
// that ids are trimmed.
constexpr const char* kStoreThread = "threads/a.thread";

// Feeds messages to a store directly, without a room, and reads the result back in two ways:
// stored() gives the record as it is kept, state() gives what a reader sees, with defaults filled
// in. The helpers return whether the store reported a change, which the tests check as closely as
// the content.
class AgentThreadStatusStoreTest : public ::testing::Test {
protected:
  // Applies a message of `type` with `fields` and the thread id (unless
  // given); whether the store changed.
  bool apply(std::string_view type, Json fields = Json::object()) {
    // A thread id in `fields` wins, which lets a test address another thread.
    if (!fields.contains("thread_id")) fields["thread_id"] = kStoreThread;
    return store.apply(*testing::agentMessage(type, std::move(fields)));
  }
  bool status(Json fields) { return apply("tandrel.agent.thread.status", std::move(fields)); }
  // Every call belongs to "turn-1" and to the toolkit "tools", so the tests vary only the state,
  // the item, the tool and its arguments.
  bool toolCall(std::string_view state, const std::string& item, const std::string& tool, Json arguments = nullptr) {
    Json fields = {{"turn_id", "turn-1"}, {"item_id", item}, {"toolkit", "tools"}, {"tool", tool}};
    // Null stands for no arguments: the field is then left out rather than sent as null.
    if (!arguments.is_null()) fields["arguments"] = std::move(arguments);
    return apply("tandrel.agent.tool_call." + std::string(state), std::move(fields));
  }
  bool delta(const std::string& item, const std::string& text) {
    return apply("tandrel.agent.tool_call.arguments_delta", {{"turn_id", "turn-1"}, {"item_id", item}, {"delta", text}});
  }
  bool toolCallEnded(const std::string& item) {
    return apply("tandrel.agent.tool_call.ended", {{"turn_id", "turn-1"}, {"item_id", item}});
  }
  // A message's content is a list of parts; this makes a list with a single text part.
  static Json text(const std::string& value) { return Json::array({{{"type", "text"}, {"text", value}}}); }
  bool turnStart(const std::string& id, const std::string& words) {
    // The sender's name is padded, and the pending entry has to show it as "Ann".
    return apply("tandrel.agent.turn.start", {{"message_id", id}, {"content", text(words)}, {"sender_name", " Ann "}});
  }
  bool turnSteer(const std::string& id, const std::string& words) {
    return apply("tandrel.agent.turn.steer", {{"message_id", id}, {"turn_id", "turn-1"}, {"content", text(words)}});
  }

  [[nodiscard]] ChatThreadStatusState state() const { return store.state(kStoreThread); }
  [[nodiscard]] const AgentThreadMessageStatus& stored() const {
    const auto* status = store.status(kStoreThread);
    EXPECT_NE(status, nullptr);
    // With no status the expectation above has already failed; the static empty record gives
    // callers something to refer to, so the test can go on without following a null pointer.
    static const AgentThreadMessageStatus none;
    return status ? *status : none;
  }
  // "id:AP" per pending turn: awaiting acceptance, awaiting application.
  [[nodiscard]] std::string pending() const {
    std::string line;
    for (const auto& m : state().pendingAgentMessages) {
      // A turn that was accepted but not yet applied shows as "m-1:-P", and one that awaits
      // nothing as "m-1:--".
      line += (line.empty() ? "" : " ") + m.id + ":" + (m.awaitingAcceptance ? "A" : "-") +
              (m.awaitingApplication ? "P" : "-");
    }
    return line;
  }
  [[nodiscard]] std::string isoAgo(async::Duration ago) const {
    // A negative `ago` gives a time ahead of the clock: -90 s is 90 seconds from now.
    return Timestamp::fromMicros(clock.now().micros() - ago.count()).toIso8601();
  }

  // Declared before scopedClock, which refers to it, and before the store. Members are built in
  // this order and destroyed in reverse, so the clock outlives both.
  async::FakeClock clock;
  async::ScopedClock scopedClock{clock};
  AgentThreadMessageStatusStore store;
};

// A status starts at the current time unless it reports a start of its own that can be used, and
// it keeps that start while the same status is repeated.
TEST_F(AgentThreadStatusStoreTest, StatusTextModeAndStartTime) {
  const Timestamp start = clock.now();
  EXPECT_TRUE(status({{"status", "  Thinking  "}, {"mode", " Steerable "}}));
  EXPECT_EQ(state().status, "Thinking");
  EXPECT_EQ(state().mode, "steerable");
  EXPECT_EQ(state().startedAt, start);
  EXPECT_TRUE(state().supportsAgentMessages);
  EXPECT_TRUE(state().hasStatus());

  clock.advance(5s);
  // The mode differs only in case, so this is the same status: no change, and the start from five
  // seconds ago stays.
  EXPECT_FALSE(status({{"status", "Thinking"}, {"mode", "STEERABLE"}}));
  EXPECT_EQ(state().startedAt, start);
  // Another pending item is another status: it starts now.
  EXPECT_TRUE(status({{"status", "Thinking"}, {"pending_item_id", "x"}}));
  EXPECT_EQ(state().startedAt, clock.now());
  EXPECT_EQ(state().mode, "busy");  // none stored, "busy" when read
  EXPECT_EQ(stored().mode, std::nullopt);

  struct Case {
    const char* name;
    // The reported start: this long before now, or the text when given.
    async::Duration ago;
    const char* text;
    bool used;
  };
  // The limit of two minutes into the past is inclusive: 120 s is used and 120.001 s is not. A
  // start 90 seconds ahead is used as well. Where the reported start is refused, the status starts
  // now.
  const std::vector<Case> cases = {
      {"three minutes ago", 180s, nullptr, false},
      {"90 seconds ago", 90s, nullptr, true},
      {"two minutes ago exactly", 120s, nullptr, true},
      {"just beyond two minutes", 120001ms, nullptr, false},
      {"90 seconds ahead", -90s, nullptr, true},
      {"not a time", 0s, "yesterday", false},
      {"blank", 0s, "  ", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Moves on from the previous row, so that a start left over from it cannot pass for the
    // current time.
    clock.advance(1s);
    // A new text per row makes each one a new status; a repeated text would keep the start of the
    // row before.
    const std::string text = "Step " + std::to_string(++n);
    const std::string startedAt = c.text ? std::string(c.text) : isoAgo(c.ago);
    EXPECT_TRUE(status({{"status", text}, {"started_at", " " + startedAt + " "}})) << c.name;
    // For the 90 second row this is the clock less 90 s; for a refused one it is the clock itself.
    const Timestamp expected = c.used ? Timestamp::fromMicros(clock.now().micros() - c.ago.count()) : clock.now();
    EXPECT_EQ(state().startedAt, expected) << c.name;
  }
  // A reported start that is not text reads as none; so does a mode that is
  // neither "busy" nor "steerable".
  clock.advance(1s);
  EXPECT_TRUE(status({{"status", "Numbers"}, {"started_at", 12}, {"mode", "idle"}}));
  EXPECT_EQ(state().startedAt, clock.now());
  EXPECT_EQ(stored().mode, std::nullopt);
}

TEST_F(AgentThreadStatusStoreTest, AStatusWithNoFieldsRemovesItAndAlwaysReportsAChange) {
  EXPECT_TRUE(status({{"status", "Thinking"}}));
  // Nothing in the message means that the agent has no status any more, so the stored one is
  // removed, not merely blanked.
  EXPECT_TRUE(status(Json::object()));
  EXPECT_EQ(store.status(kStoreThread), nullptr);
  EXPECT_EQ(state().status, std::nullopt);
  // Blank text, zero bytes and negative lines all count as missing, so this is an empty status
  // too. It reports a change although none was stored before.
  EXPECT_TRUE(status({{"status", "  "}, {"total_bytes", 0}, {"lines_added", -1}}));
  // A status without text but with a turn is kept.
  EXPECT_TRUE(status({{"turn_id", "turn-9"}}));
  EXPECT_EQ(state().turnId, "turn-9");
  // Without a text there is no "busy" default and no start time.
  EXPECT_EQ(state().mode, std::nullopt);
  EXPECT_EQ(state().startedAt, std::nullopt);
}

// The steps build on one another, so their order matters: what a status leaves out is taken from
// the one stored by the step before, provided the text is the same.
TEST_F(AgentThreadStatusStoreTest, CountsFallBackOnlyWhileTheStatusTextStaysTheSame) {
  struct Step {
    const char* name;
    Json fields;
    bool changed;
    std::optional<std::int64_t> bytes;
    // Whether the byte count came with the latest status or was carried over from before.
    bool bytesFromStatus;
    std::optional<std::int64_t> added;
    std::optional<std::int64_t> removed;
  };
  // In the third step the count stays 40, yet a change is reported because it no longer comes from
  // the status. Zero is kept for removed lines but is unusable for bytes. The overflowing count
  // leaves the record as the step before left it, hence no change.
  const std::vector<Step> steps = {
      {"counts given", {{"status", "Editing"}, {"total_bytes", 40}, {"lines_added", 3}, {"lines_removed", 0}},
       true, 40, true, 3, 0},
      {"the same again", {{"status", "Editing"}, {"total_bytes", 40}, {"lines_added", 3}, {"lines_removed", 0}},
       false, 40, true, 3, 0},
      {"without counts, same text: kept", {{"status", "Editing"}}, true, 40, false, 3, 0},
      {"counts as text are read", {{"status", "Editing"}, {"total_bytes", "50"}, {"lines_added", " 4 "}}, true, 50,
       true, 4, 0},
      {"unusable counts are carried: no fallback",
       {{"status", "Editing"}, {"total_bytes", 0}, {"lines_added", -2}, {"lines_removed", "many"}}, true,
       std::nullopt, false, std::nullopt, 0},
      {"counts beyond 64 bits are unusable", {{"status", "Editing"}, {"total_bytes", "99999999999999999999"}}, false,
       std::nullopt, false, std::nullopt, 0},
      {"another text drops them", {{"status", "Reading"}}, true, std::nullopt, false, std::nullopt, std::nullopt},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(status(step.fields), step.changed) << step.name;
    EXPECT_EQ(stored().totalBytes, step.bytes) << step.name;
    // Checked beside the count, since this flag alone can turn a repeated status into a change.
    EXPECT_EQ(stored().bytesFromStatus, step.bytesFromStatus) << step.name;
    EXPECT_EQ(stored().linesAdded, step.added) << step.name;
    EXPECT_EQ(stored().linesRemoved, step.removed) << step.name;
  }
}

TEST_F(AgentThreadStatusStoreTest, BytesComeFromTheLiveToolCallOfThePendingItem) {
  // The euro sign takes three bytes in UTF-8, so "abc" and the sign make 6: bytes are counted, not
  // characters.
  EXPECT_FALSE(delta("call-1", "abc\xe2\x82\xac"));  // no status yet: recorded, no change
  // The padded item id has to match the call recorded above, whose count the status then takes
  // over.
  EXPECT_TRUE(status({{"status", "Writing"}, {"pending_item_id", " call-1 "}}));
  EXPECT_EQ(stored().totalBytes, 6);
  // The 6 bytes were counted from the call's deltas; the status message itself brought none.
  EXPECT_FALSE(stored().bytesFromStatus);
  EXPECT_EQ(stored().pendingItemId, "call-1");
  // Another item keeps the count while the text stays; another text drops it.
  EXPECT_TRUE(status({{"status", "Writing"}, {"pending_item_id", "other"}}));
  EXPECT_EQ(stored().totalBytes, 6);
  EXPECT_TRUE(status({{"status", "Reading"}, {"pending_item_id", "other"}}));
  EXPECT_EQ(stored().totalBytes, std::nullopt);
}

// Follows turn inputs by message id. A new one awaits acceptance and application; the agent's
// answers clear these marks one after the other, and a rejection removes the entry.
TEST_F(AgentThreadStatusStoreTest, PendingTurnsThroughAcceptanceApplicationAndRejection) {
  EXPECT_TRUE(turnStart("m-1", "hello"));
  EXPECT_EQ(pending(), "m-1:AP");
  const auto first = state().pendingAgentMessages.front();
  EXPECT_EQ(first.text, "hello");
  EXPECT_EQ(first.senderName, "Ann");
  EXPECT_EQ(first.type, "tandrel.agent.turn.start");
  // Sending the identical input again is no change, while other words under the same id are.
  EXPECT_FALSE(turnStart("m-1", "hello"));
  EXPECT_TRUE(turnStart("m-1", "hello again"));

  struct Step {
    const char* name;
    std::string type;
    Json fields;
    bool changed;
    std::string pending;
  };
  const Json error = {{"message", "no"}};
  // Each row continues from the list that the row before left. An acceptance that carries content
  // adds an unknown turn, such as m-2, which then awaits only its application. One without content
  // or without a source id adds nothing. A started turn stays listed with both marks cleared; a
  // rejected one is removed.
  const std::vector<Step> steps = {
      {"accepted", "tandrel.agent.turn.start.accepted", {{"source_message_id", "m-1"}}, true, "m-1:-P"},
      {"accepted twice", "tandrel.agent.turn.start.accepted", {{"source_message_id", " m-1 "}}, false, "m-1:-P"},
      {"an accepted turn of someone else's with text",
       "tandrel.agent.turn.start.accepted",
       {{"source_message_id", "m-2"}, {"content", text("from Bob")}},
       true,
       "m-1:-P m-2:-P"},
      {"an accepted unknown turn without content", "tandrel.agent.turn.start.accepted",
       {{"source_message_id", "m-3"}}, false, "m-1:-P m-2:-P"},
      {"an accepted turn without a source id", "tandrel.agent.turn.start.accepted",
       {{"source_message_id", " "}, {"content", text("x")}}, false, "m-1:-P m-2:-P"},
      {"started", "tandrel.agent.turn.started", {{"source_message_id", "m-1"}, {"turn_id", "turn-1"}}, true,
       "m-1:-- m-2:-P"},
      {"started again: same turn, nothing awaits", "tandrel.agent.turn.started",
       {{"source_message_id", "m-1"}, {"turn_id", "turn-1"}}, false, "m-1:-- m-2:-P"},
      {"start rejected", "tandrel.agent.turn.start.rejected", {{"source_message_id", "m-2"}, {"error", error}}, true,
       "m-1:--"},
      {"rejected unknown", "tandrel.agent.turn.start.rejected", {{"source_message_id", "m-2"}, {"error", error}},
       false, "m-1:--"},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(apply(step.type, step.fields), step.changed) << step.name;
    EXPECT_EQ(pending(), step.pending) << step.name;
  }
  // "turn.started" stored the turn although no status was there.
  EXPECT_EQ(state().turnId, "turn-1");
  EXPECT_EQ(state().status, std::nullopt);

  EXPECT_TRUE(turnSteer("s-1", "faster"));
  EXPECT_TRUE(apply("tandrel.agent.turn.steer.accepted",
                    {{"source_message_id", "s-1"}, {"turn_id", "turn-1"}}));
  EXPECT_EQ(pending(), "m-1:-- s-1:-P");
  // A steered input leaves the list once it is applied, whereas the started turn m-1 stays in it.
  EXPECT_TRUE(apply("tandrel.agent.turn.steered", {{"source_message_id", "s-1"}, {"turn_id", "turn-1"}}));
  EXPECT_EQ(pending(), "m-1:--");
  EXPECT_TRUE(turnSteer("s-2", "slower"));
  EXPECT_TRUE(apply("tandrel.agent.turn.steer.rejected",
                    {{"source_message_id", "s-2"}, {"turn_id", "turn-1"}, {"error", error}}));
  EXPECT_EQ(pending(), "m-1:--");
  // A turn input without content takes its entry away.
  EXPECT_TRUE(apply("tandrel.agent.turn.start", {{"message_id", "m-1"}, {"content", text("  ")}}));
  EXPECT_EQ(pending(), "");
  // The entry is gone by now, so a second input without content has nothing to remove.
  EXPECT_FALSE(apply("tandrel.agent.turn.start", {{"message_id", "m-1"}, {"content", Json::array()}}));
}

TEST_F(AgentThreadStatusStoreTest, ANewTurnAfterARunningOneStartsItsStatusNow) {
  EXPECT_TRUE(status({{"status", "Thinking"}, {"turn_id", "turn-1"}, {"total_bytes", 9}}));
  const Timestamp first = clock.now();
  // Sets the clock apart from the first start, so that a kept start and a new one can be told from
  // each other.
  clock.advance(10s);
  // No source id: only the turn changes.
  EXPECT_TRUE(apply("tandrel.agent.turn.started", {{"source_message_id", ""}, {"turn_id", " turn-2 "}}));
  EXPECT_EQ(stored().turnId, "turn-2");
  EXPECT_EQ(stored().startedAt, clock.now());
  // The nine bytes survive the change of turn, but they no longer count as given by the status.
  EXPECT_EQ(stored().totalBytes, 9);
  EXPECT_FALSE(stored().bytesFromStatus);
  // Makes sure the clock did move; otherwise the check of the start time above would prove
  // nothing.
  EXPECT_NE(first, clock.now());
}

// Both messages empty the thread: its status, pending turns and recorded calls go, while the
// thread stays known. clearThread() goes further and forgets that too.
TEST_F(AgentThreadStatusStoreTest, TurnEndsAndClearsForgetTheThreadButNotThatItIsKnown) {
  // The store is shared by both rounds, so the second starts with a thread that is known but
  // empty.
  for (const char* end : {"tandrel.agent.turn.ended", "tandrel.agent.thread.cleared"}) {
    SCOPED_TRACE(end);
    // The two messages carry different ids: a turn's end names its turn, a clear names the message
    // that asked for it.
    const Json fields = std::string(end) == "tandrel.agent.turn.ended" ? Json{{"turn_id", "turn-1"}}
                                                                       : Json{{"source_message_id", "c-1"}};
    EXPECT_FALSE(delta("call", "x"));  // no status yet
    EXPECT_TRUE(status({{"status", "Working"}}));
    EXPECT_TRUE(turnStart("m-1", "hello"));
    EXPECT_TRUE(apply(end, fields));
    EXPECT_EQ(state(), ChatThreadStatusState{});
    EXPECT_EQ(store.liveToolCalls(kStoreThread), nullptr);
    // With nothing left to drop, a second end reports no change.
    EXPECT_FALSE(apply(end, fields));
    EXPECT_TRUE(store.hasThread(" threads/a.thread "));
    // Through the store the thread still speaks agent messages.
    EXPECT_TRUE(resolveChatThreadStatusFromStore(kStoreThread, store, false).supportsAgentMessages);
  }
  // Only pending calls: still a change.
  EXPECT_FALSE(delta("call", "x"));
  EXPECT_TRUE(apply("tandrel.agent.turn.ended", {{"turn_id", "turn-1"}}));

  EXPECT_TRUE(status({{"status", "Working"}}));
  // A blank id names no thread, so the known one is left alone.
  store.clearThread("  ");
  EXPECT_TRUE(store.hasThread(kStoreThread));
  store.clearThread(" threads/a.thread");
  EXPECT_FALSE(store.hasThread(kStoreThread));
  EXPECT_EQ(store.status(kStoreThread), nullptr);
  // The last argument is the answer for a thread the store does not know. Left out, as in the next
  // line, it is true.
  EXPECT_FALSE(resolveChatThreadStatusFromStore(kStoreThread, store, false).supportsAgentMessages);
  EXPECT_TRUE(resolveChatThreadStatusFromStore(kStoreThread, store).supportsAgentMessages);
}

// One patch call from its first message to its end. The label, the item and the counts follow the
// call, while the mode, the turn and the start time remain those of the status that was there
// before it.
TEST_F(AgentThreadStatusStoreTest, AToolCallsLifeFoldedIntoTheStatus) {
  // Before there is a status the call is only recorded.
  EXPECT_FALSE(toolCall("pending", "call-1", "apply_patch"));
  // Has to hold before the next line dereferences the result.
  ASSERT_NE(store.liveToolCalls(kStoreThread), nullptr);
  EXPECT_NE((*store.liveToolCalls(kStoreThread))["call-1"], nullptr);
  EXPECT_TRUE(status({{"status", "Working"}, {"mode", "steerable"}, {"turn_id", "turn-1"}}));
  const Timestamp start = clock.now();

  struct Step {
    const char* name;
    // A function rather than a result, so that the message is applied when the loop reaches the
    // row and not while the table is being built.
    std::function<bool()> message;
    bool changed;
    std::string status;
    std::optional<std::string> item;
    std::optional<std::int64_t> bytes;
    std::optional<std::int64_t> added;
    std::optional<std::int64_t> removed;
  };
  // The sizes behind the byte counts below: 16 for this line, 26 for the file line and 19 for the
  // changed lines, which add up to 16, 42 and 61.
  const std::string begin = "*** Begin Patch\n";
  const std::string file = "*** Update File: src/a.py\n";
  const std::string lines = "@@\n-old\n+new\n+more\n";
  // The started message names no tool, so the label relies on the "apply_patch" recorded while the
  // call was pending. The file line turns it into the file's name. The last delta has two "+"
  // lines and one "-" line, hence 2 added and 1 removed. The end drops the counts but leaves label
  // and item in place.
  const std::vector<Step> steps = {
      {"started", [&] { return toolCall("started", " call-1 ", ""); }, true, "Applying patch", "call-1", std::nullopt,
       std::nullopt, std::nullopt},
      {"in progress, nothing new", [&] { return toolCall("in_progress", "call-1", "apply_patch"); }, false,
       "Applying patch", "call-1", std::nullopt, std::nullopt, std::nullopt},
      {"the begin line", [&] { return delta("call-1", begin); }, true, "Applying patch", "call-1", 16, std::nullopt,
       std::nullopt},
      {"the file line", [&] { return delta("call-1", file); }, true, "Editing src/a.py", "call-1", 42, std::nullopt,
       std::nullopt},
      {"changed lines", [&] { return delta("call-1", lines); }, true, "Editing src/a.py", "call-1", 61, 2, 1},
      {"an empty delta", [&] { return delta("call-1", ""); }, false, "Editing src/a.py", "call-1", 61, 2, 1},
      {"ended", [&] { return toolCallEnded(" call-1 "); }, true, "Editing src/a.py", "call-1", std::nullopt,
       std::nullopt, std::nullopt},
      {"ended again", [&] { return toolCallEnded("call-1"); }, false, "Editing src/a.py", "call-1", std::nullopt,
       std::nullopt, std::nullopt},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(step.message(), step.changed) << step.name;
    EXPECT_EQ(stored().status, step.status) << step.name;
    EXPECT_EQ(stored().pendingItemId, step.item) << step.name;
    EXPECT_EQ(stored().totalBytes, step.bytes) << step.name;
    EXPECT_EQ(stored().linesAdded, step.added) << step.name;
    EXPECT_EQ(stored().linesRemoved, step.removed) << step.name;
    EXPECT_EQ(stored().mode, "steerable") << step.name;
    EXPECT_EQ(stored().turnId, "turn-1") << step.name;
    // A new label set by a tool call does not restart the time, unlike a new text in a status
    // message.
    EXPECT_EQ(stored().startedAt, start) << step.name;
  }
  // Once its last call has ended, a thread has no collection of calls at all rather than an empty
  // one.
  EXPECT_EQ(store.liveToolCalls(kStoreThread), nullptr);
}

// While the pending item is still tracked, another call's deltas are recorded without being shown.
// Its lifecycle messages do show, and they bring its byte count along.
TEST_F(AgentThreadStatusStoreTest, WithTwoCallsTheStatusKeepsItsPendingItem) {
  EXPECT_TRUE(status({{"status", "Working"}, {"pending_item_id", "a"}}));
  EXPECT_FALSE(toolCall("started", "a", "shell"));  // same label, same item, no bytes
  EXPECT_FALSE(toolCall("started", "b", "shell"));
  EXPECT_EQ(stored().pendingItemId, "a");
  // These 16 bytes are held for b and appear in the status only with b's next lifecycle message.
  EXPECT_FALSE(delta("b", "0123456789abcdef"));
  EXPECT_EQ(stored().totalBytes, std::nullopt);
  // The lifecycle of b keeps a as the pending item but shows b's label.
  EXPECT_TRUE(toolCall("in_progress", "b", "apply_patch", {{"path", "b.py"}}));
  EXPECT_EQ(stored().pendingItemId, "a");
  EXPECT_EQ(stored().status, "Editing b.py");
  EXPECT_EQ(stored().totalBytes, 16);
  // b's end does not clear a's count.
  EXPECT_TRUE(toolCallEnded("b"));
  EXPECT_EQ(stored().totalBytes, 16);
  // The pending item's own end clears the count, although those 16 bytes had come from b.
  EXPECT_TRUE(toolCallEnded("a"));
  EXPECT_EQ(stored().totalBytes, std::nullopt);

  // Once only the other call is tracked, its deltas are adopted.
  EXPECT_TRUE(status({{"status", "Working"}, {"pending_item_id", "a"}}));
  EXPECT_TRUE(delta("a", "x"));
  EXPECT_EQ(stored().totalBytes, 1);
  // Recorded for c but not shown, because a is pending and still tracked.
  EXPECT_FALSE(delta("c", "y"));
  EXPECT_TRUE(toolCallEnded("a"));
  // With a gone, c is the only call left, so it becomes the pending item. Its count is 2: the "y"
  // from before and this "z".
  EXPECT_TRUE(delta("c", "z"));
  EXPECT_EQ(stored().pendingItemId, "c");
  EXPECT_EQ(stored().totalBytes, 2);
  // An end without an item clears the counts whatever the item.
  EXPECT_TRUE(apply("tandrel.agent.tool_call.ended", {{"turn_id", "turn-1"}, {"item_id", " "}}));
  EXPECT_EQ(stored().totalBytes, std::nullopt);
  // The blank id ended no call, so c is still tracked after the counts are gone.
  EXPECT_NE(store.liveToolCalls(kStoreThread), nullptr);
}

// Separates messages that the store ignores, which leave the thread unknown, from those it takes,
// which make the thread known even when they change nothing.
TEST_F(AgentThreadStatusStoreTest, OtherMessagesChangeNothingAndLeaveTheThreadUnknown) {
  struct Case {
    const char* name;
    std::string type;
    Json fields;
  };
  const std::vector<Case> cases = {
      {"not a thread message", "tandrel.agent.thread.list", {{"limit", 10}, {"offset", 0}}},
      {"a blank thread id", "tandrel.agent.thread.status", {{"thread_id", "  "}, {"status", "x"}}},
      {"a type the store does not take", "tandrel.agent.text_content.delta",
       {{"turn_id", "t"}, {"item_id", "i"}, {"text", "hi"}}},
      {"an approval request", "tandrel.agent.tool_call.approval_requested",
       {{"turn_id", "t"}, {"item_id", "i"}, {"toolkit", "k"}, {"tool", "x"}}},
  };
  for (const Case& c : cases) {
    Json fields = c.fields;
    // The list message belongs to no thread, so it is sent without an id. The store is called
    // directly here because the apply() helper would add one.
    const bool thread = c.type != "tandrel.agent.thread.list";
    if (thread && !fields.contains("thread_id")) fields["thread_id"] = "other";
    EXPECT_FALSE(store.apply(*testing::agentMessage(c.type, fields))) << c.name;
  }
  // Two of the ignored messages named this thread, and that must not be enough to make it known.
  EXPECT_FALSE(store.hasThread("other"));
  EXPECT_FALSE(store.hasThread("  "));
  // Listed types make the thread known even when nothing else happens.
  EXPECT_FALSE(apply("tandrel.agent.turn.steered", {{"thread_id", "quiet"}, {"source_message_id", "x"}, {"turn_id", ""}}));
  // A call with a blank item id cannot be tracked: the thread becomes known, but no call is
  // recorded.
  EXPECT_FALSE(apply("tandrel.agent.tool_call.started",
                     {{"thread_id", "calls"}, {"turn_id", "t"}, {"item_id", " "}, {"toolkit", "k"}, {"tool", "x"}}));
  EXPECT_TRUE(store.hasThread("quiet"));
  EXPECT_TRUE(store.hasThread("calls"));
  EXPECT_EQ(store.liveToolCalls("calls"), nullptr);
  // With support defaulting to false, a thread that is known but has no status reads like an empty
  // state.
  EXPECT_EQ(store.state("quiet", false), ChatThreadStatusState{});
}

}  // namespace
}  // namespace tandrel::chat
