// Deltas streamed into a thread of stored rows: after every delta the kept
// message list, feed items and debug rows equal the ones built from nothing,
// and a streamed call's arguments equal those that rebuilding them from the
// whole text at every delta gives.

#include "conversation/dataset_threads/dataset_chat_thread_state.h"
#include "conversation/dataset_threads/dataset_thread_debug_rows.h"
#include "conversation/dataset_threads/dataset_thread_feed.h"
#include "conversation/dataset_threads/dataset_thread_fold.h"
#include "conversation/dataset_threads/dataset_thread_message_list.h"

#include "dataset_thread_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tandrel::testing {
namespace {

using namespace tandrel::chat;

// Counts whole seconds from kRowTime in microseconds, so second 2 lies 2'000'000 µs after it.
// Asking twice for the same second gives the same instant, which the expanded group's key in the
// first test depends on.
Timestamp streamingTime(std::int64_t second) { return Timestamp::fromMicros(kRowTime.micros() + second * 1'000'000); }

// The sequence also serves as the second of the row's time, so a row with a higher sequence is
// also later in time. The text from dump() lives until the whole return expression ends, long
// enough for threadRow to parse it.
DatasetThreadRow streamingRow(const std::string& itemId, std::int64_t sequence, const Json& data) {
  return threadRow(itemId.c_str(), sequence, data.dump().c_str(), ArrowValue(streamingTime(sequence)));
}

// A history of turns as agents store them: the question, reasoning, a raw
// call that never ended, a finished call, a raw commentary stream and the
// answer.
std::vector<DatasetThreadRow> streamingHistory(int turns) {
  std::vector<DatasetThreadRow> rows;
  for (int t = 0; t < turns; ++t) {
    const auto n = std::to_string(t);
    // Each turn owns ten numbers, of which the fifth is left out: turn 2 has rows 20 to 23 and 25
    // to 29. Twelve turns thus give 108 rows, the last with sequence 119, well below the 300 from
    // which the first test numbers its streamed rows.
    const auto at = [&](int i) { return std::int64_t(t) * 10 + i; };
    const auto id = [&](int i) { return "h" + std::to_string(at(i)); };
    rows.push_back(streamingRow(id(0), at(0), {{"kind", "message"}, {"role", "user"}, {"text", "Question " + n}}));
    rows.push_back(streamingRow(id(1), at(1), {{"kind", "reasoning"}, {"text", "Thinking " + n}}));
    rows.push_back(streamingRow(id(2), at(2), {{"type", "tandrel.agent.tool_call.started"}, {"tool", "sql"}}));
    // The arguments arrive whole in a single delta, and no ended row follows.
    rows.push_back(streamingRow(id(3), at(3), {{"type", "tandrel.agent.tool_call.arguments_delta"},
                                               {"delta", "{\"query\":\"select " + n + "\"}"}}));
    rows.push_back(streamingRow(id(5), at(5), {{"kind", "tool_call"}, {"tool", "read_file"}, {"status", "completed"},
                                               {"arguments", {{"path", "r" + n}}}}));
    // The three commentary rows have different row ids; what they share is the item_id in their
    // data, c0 for turn 0. The phase is stated on the started row alone.
    rows.push_back(streamingRow(id(6), at(6), {{"type", "tandrel.agent.text_content.started"}, {"item_id", "c" + n},
                                               {"phase", "commentary"}}));
    rows.push_back(streamingRow(id(7), at(7), {{"type", "tandrel.agent.text_content.delta"}, {"item_id", "c" + n},
                                               {"text", "Looking at " + n}}));
    rows.push_back(streamingRow(id(8), at(8), {{"type", "tandrel.agent.text_content.ended"}, {"item_id", "c" + n}}));
    rows.push_back(streamingRow(id(9), at(9), {{"kind", "message"}, {"role", "assistant"}, {"phase", "final_answer"},
                                               {"text", "Answer " + n}}));
  }
  return rows;
}

void expectSameMessages(const std::vector<DatasetThreadMessagePtr>& kept,
                        const std::vector<DatasetThreadMessagePtr>& full, const std::string& step) {
  // Both lists are indexed together below, so a difference in size has to stop here. The assertion
  // returns from this helper, not from its caller, which goes on with its own checks.
  ASSERT_EQ(kept.size(), full.size()) << step;
  // The messages are compared, not the pointers, because the two lists are built separately.
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(*kept[i], *full[i]) << step << ", message " << i;
}

// The kept views against those built from nothing, by the full rule: every
// row folded, every debug row signed again by dumping its JSON.
class StreamingViews {
public:
  // Each view is made twice, by a member that lives on between calls and by a free function that
  // starts afresh. The kept messages feed the kept items and the full messages the full items, so
  // neither chain leans on the other. Calling this after each change to the rows is what makes the
  // members work from their previous result.
  void expectSameAsFromNothing(const DatasetThreadRows& rows,
                               const std::map<std::string, DatasetThreadDebugRow>& agentRows,
                               const DatasetThreadFeedContext& context, const std::string& step) {
    const auto kept = list_.messages(rows);
    const auto full = datasetThreadMessages(rows);
    expectSameMessages(kept, full, step);

    const auto keptItems = feed_.items(kept, context);
    const auto fullItems = buildDatasetThreadFeedItems(full, context);
    // A failed size check leaves this method at once, so the debug rows of that step go unchecked,
    // while the calling test moves on to its next step.
    ASSERT_EQ(keptItems.size(), fullItems.size()) << step;
    for (std::size_t i = 0; i < keptItems.size(); ++i) {
      const auto& a = keptItems[i];
      const auto& b = fullItems[i];
      // An item holds either a message or a detail group, and the kind of the kept one decides
      // which pointer is read from both. Without this assertion a mismatch would dereference a
      // pointer that the other item may not have set.
      ASSERT_EQ(a.isDetailGroup(), b.isDetailGroup()) << step << ", item " << i;
      if (!a.isDetailGroup()) {
        EXPECT_EQ(*a.message, *b.message) << step << ", item " << i;
        continue;
      }
      // Groups are compared field by field, with the key first, and their messages go through the
      // same helper as the main list.
      EXPECT_EQ(a.detailGroup->key, b.detailGroup->key) << step;
      EXPECT_EQ(a.detailGroup->collapsedText, b.detailGroup->collapsedText) << step;
      EXPECT_EQ(a.detailGroup->authorName, b.detailGroup->authorName) << step;
      EXPECT_EQ(a.detailGroup->createdAt, b.detailGroup->createdAt) << step;
      EXPECT_EQ(a.detailGroup->expanded, b.detailGroup->expanded) << step;
      expectSameMessages(a.detailGroup->messages, b.detailGroup->messages, step + ", group " + a.detailGroup->key);
    }

    const auto keptDebug = debug_.rows(rows, agentRows);
    const auto fullDebug = datasetChatDebugRows(rows, agentRows);
    ASSERT_EQ(keptDebug.size(), fullDebug.size()) << step;
    for (std::size_t i = 0; i < keptDebug.size(); ++i) {
      // The kept row's signature is held against a fresh dump of the row built from nothing, so
      // one comparison catches both a stale row and a signature that was not renewed.
      EXPECT_EQ(keptDebug[i]->signature(), json::dump(debugJsonValue(fullDebug[i]->row))) << step << ", debug row " << i;
    }
  }

private:
  // These three carry their results from one call to the next. A test therefore uses one
  // StreamingViews for a whole thread; a new one at each step would have nothing kept to compare.
  DatasetThreadMessageList list_;
  DatasetThreadFeed feed_;
  DatasetChatDebugRowList debug_;
};

// Pieces of `text` of `size` bytes.
std::vector<std::string> streamingPieces(const std::string& text, std::size_t size) {
  // The last piece is shorter when the size does not divide the text: 34 bytes in fives give six
  // pieces of five and one of four. An empty text gives no pieces. The size must be above zero, or
  // the loop would not advance.
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < text.size(); at += size) pieces.push_back(text.substr(at, size));
  return pieces;
}

// The added lines hold a complete JSON object and two unmatched braces, so bracket counting inside
// a patch would go astray.
const std::string kStreamingPatch =
    "*** Begin Patch\n*** Add File: notes/big.txt\n+{\"not\": \"json\"}\n+one }\n+two {\n*** End Patch\n";
// Brackets and quotes inside strings, escapes, nesting, a piece that ends
// on a closing brace before the object does.
const std::string kStreamingObject =
    R"({"path":"a.txt","content":"x}y{\"z\"}\\","n":[1,{"m":[2,"]"]}],"e":{}})";

TEST(DatasetThreadStreamingTest, KeptViewsEqualThoseBuiltFromNothingAfterEveryDelta) {
  DatasetThreadRows rows;
  DatasetThreadRows::RowMap map;
  // The history goes in as one map, whereas the streamed rows further down are stored one at a
  // time through storeRow.
  rows.applyRowsToMap(streamingHistory(12), map);
  rows.installStoredRows(std::move(map));
  rows.advanceNextAgentSequencePastDatasetRows();
  std::map<std::string, DatasetThreadDebugRow> agentRows;
  // The key joins the active turn's id, the item id h2 and that row's time in microseconds. Row h2
  // is turn 0's started call with sequence 2, hence streamingTime(2).
  std::set<std::string> expanded = {"details:turn-live:h2:" + std::to_string(streamingTime(2).micros())};
  DatasetThreadFeedContext context;
  context.agentName = "Analyst";
  // The context holds a pointer to the set, so the set has to outlive each use of the context.
  context.expandedKeys = &expanded;
  context.activeTurnId = "turn-live";
  // Second 1000 is later than each row of the test: the history ends at 119, the stored streams
  // run from 300 to 366, and the live answer is at 400.
  context.now = streamingTime(1000);
  StreamingViews views;
  views.expectSameAsFromNothing(rows, agentRows, context, "history");

  // A live answer grows, its raw debug row with it.
  std::string text = "Hello";
  // Each step sends the whole text so far under the same item id, time and turn, so one row grows.
  // Steps 0, 3, 6 and 9 add a line break and the others a word, which gives texts that end in a
  // break as well as texts that go on after one.
  for (int i = 0; i < 12; ++i) {
    text += i % 3 == 0 ? "\n" : " word";
    rows.upsertAgentRow(arrowValueFromJson({{"kind", "message"}, {"role", "assistant"}, {"status", "in_progress"},
                                            {"text", text}}),
                        "live-answer", streamingTime(400), "turn-live");
    // The key, sequence and time stay the same at each step and just the text in the data grows,
    // so a kept debug row has to notice a change in its data alone.
    DatasetThreadDebugRow debug;
    debug.itemId = "live-answer";
    debug.type = "tandrel.agent.text_content.delta";
    debug.sequence = 400;
    debug.timestamp = streamingTime(400);
    debug.data = arrowValueFromJson({{"type", debug.type}, {"item_id", "live-answer"}, {"text", text}});
    agentRows.insert_or_assign("message:live", std::move(debug));
    // The clock moves by a millisecond with each delta, so the kept feed also sees a changed
    // context.
    context.now = Timestamp::fromMicros(context.now.micros() + 1000);
    views.expectSameAsFromNothing(rows, agentRows, context, "live text delta " + std::to_string(i));
  }

  // Raw streams stored row by row as the table receives them: text, a
  // patch and a JSON object in pieces, each call then ended.
  std::int64_t sequence = 300;
  // Each call takes the next sequence, stores one row, reconciles the live rows with it and then
  // compares, so the views see the state after the reconciling. The live answer from the loop
  // above was put into these same rows.
  const auto store = [&](const std::string& itemId, const Json& data, const std::string& step) {
    rows.storeRow(streamingRow(itemId, sequence++, data));
    rows.reconcileLiveRowsWithStoredStreams();
    views.expectSameAsFromNothing(rows, agentRows, context, step);
  };
  store("s-text", {{"type", "tandrel.agent.text_content.started"}, {"item_id", "said"}}, "text started");
  for (const auto& piece : streamingPieces("Streamed words, stored one by one.", 5)) {
    store("s-text", {{"type", "tandrel.agent.text_content.delta"}, {"item_id", "said"}, {"text", piece}},
          "text delta " + piece);
  }
  store("s-text", {{"type", "tandrel.agent.text_content.ended"}, {"item_id", "said"}}, "text ended");
  const struct {
    const char* item;
    const char* tool;
    const std::string& text;
  } calls[] = {{"s-patch", "apply_patch", kStreamingPatch}, {"s-json", "write_file", kStreamingObject}};
  for (const auto& call : calls) {
    store(call.item, {{"type", "tandrel.agent.tool_call.started"}, {"tool", call.tool}}, "call started");
    // Three-byte pieces cut the patch markers apart: the first line arrives as "***", " Be",
    // "gin", " Pa", "tch".
    for (const auto& piece : streamingPieces(call.text, 3)) {
      store(call.item, {{"type", "tandrel.agent.tool_call.arguments_delta"}, {"delta", piece}},
            std::string(call.item) + " delta " + piece);
    }
    store(call.item, {{"type", "tandrel.agent.tool_call.ended"}}, std::string(call.item) + " ended");
  }
}

// A call the thread state streams live: its row carries the whole text and
// the arguments rebuilt from it.
TEST(DatasetThreadStreamingTest, LiveCallArgumentsKeptEqualFromNothing) {
  // Declared before the thread that is given it, so it is destroyed after the thread.
  async::FrameScheduler frames;
  DatasetChatThread config;
  config.threadPath = "tmp://streaming";
  DatasetChatThreadState thread(config, nullptr, frames);
  thread.startWatch();
  StreamingViews views;
  const DatasetThreadFeedContext context;
  // Both calls go into one thread and one set of views, and no end is sent for the patch before
  // the JSON call begins.
  for (const auto& [item, text] : {std::pair{"live-patch", kStreamingPatch}, std::pair{"live-json", kStreamingObject}}) {
    for (const auto& piece : streamingPieces(text, 4)) {
      thread.appendAgentToolArgumentDelta(piece, item, std::nullopt, streamingTime(1), "t");
      // The rows and debug rows are read from the thread again after each delta, so the comparison
      // sees what that delta changed in both.
      views.expectSameAsFromNothing(thread.rows(), thread.debugRows(), context, std::string(item) + " " + piece);
    }
  }
}

// What the fold gives for a streamed call is what the rule gives when it
// rebuilds the arguments from the whole text at every delta.
TEST(DatasetThreadStreamingTest, CallArgumentsEqualTheRuleAtEveryDelta) {
  const struct {
    const char* name;
    const char* tool;
    std::string text;
    // Bytes per delta.
    std::size_t piece;
    // A started row with arguments (and this tool) after this many deltas.
    std::optional<std::size_t> restartAfter = std::nullopt;
    // Read when restartAfter is set; the other cases leave it unused.
    const char* restartTool = "apply_patch";
  } cases[] = {
      {"a patch", "apply_patch", kStreamingPatch, 3},
      {"a patch in kilobyte pieces", "apply_patch", kStreamingPatch + std::string(5000, '+') + "\n", 1024},
      {"patch markers under another tool", "shell", "echo\n" + kStreamingPatch, 7},
      {"an object", "write_file", kStreamingObject, 1},
      {"an object in larger pieces", "write_file", kStreamingObject, 5},
      {"an object, then more text", "write_file", kStreamingObject + " {\"late\":1}", 2},
      {"an object, then a patch marker", "shell", R"({"cmd":"ls"} *** Update File: a)", 3},
      {"whitespace around an object", "write_file", "\n  " + kStreamingObject + " \n", 4},
      {"a list", "write_file", R"([{"a":1},{"b":2}])", 2},
      {"a bracket closed first", "write_file", R"(}{"a":1})", 1},
      {"an unclosed string", "write_file", R"({"a":"b})", 1},
      {"arguments given again midway", "write_file", kStreamingObject, 6, 4, "write_file"},
      {"a patch whose tool is renamed midway", "apply_patch", kStreamingPatch, 9, 3, "shell"},
      {"arguments given again after the last delta", "apply_patch", kStreamingPatch, 10, 1000},
      {"a patch by its tool alone, renamed midway", "apply_patch", "+plain {\"a\":1}", 2, 3, "shell"},
      {"an object, its tool then named apply_patch", "shell", kStreamingObject, 8, 5, "apply_patch"},
  };
  // Each case runs two calculations side by side: the stored rows, folded at the end in one go,
  // and a call state updated by hand after each delta. The messages they lead to must be equal.
  for (const auto& c : cases) {
    const auto pieces = streamingPieces(c.text, c.piece);
    std::vector<DatasetThreadRow> rows;
    std::int64_t sequence = 0;
    const Json started = {{"type", "tandrel.agent.tool_call.started"}, {"tool", c.tool}};
    rows.push_back(streamingRow("call", sequence++, started));
    auto rule = DatasetToolCallState::fromPayload(mapValue(rows.back().data).value(), rows.back());
    // Adds a second started row and makes the same change to the hand-kept state. Tool and
    // arguments are replaced, but the text and byte count gathered so far stay, so the next delta
    // rebuilds from the whole text on top of the given arguments.
    const auto restart = [&] {
      const Json again = {{"type", "tandrel.agent.tool_call.started"}, {"tool", c.restartTool},
                          {"arguments", {{"given", true}}}};
      rows.push_back(streamingRow("call", sequence++, again));
      rule.tool = c.restartTool;
      rule.arguments = arrowValueFromJson(again["arguments"]);
    };
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      // An unset restartAfter equals no index, so cases without one skip this. A value of 4 puts
      // the second started row after four deltas, before the fifth.
      if (c.restartAfter == i) restart();
      rows.push_back(streamingRow("call", sequence++,
                                  {{"type", "tandrel.agent.tool_call.arguments_delta"}, {"delta", pieces[i]}}));
      rule.argumentByteCount += std::int64_t(pieces[i].size());
      rule.argumentText += pieces[i];
      // The previous result is the base of the next, so arguments once read survive later text
      // that no longer parses. In "an object, then more text" the 70-byte object is complete after
      // 35 deltas of two bytes, and the deltas that follow leave it in place.
      auto next = toolArgumentsFromDeltaText(rule.arguments.value_or(ArrowValue()), rule.argumentText, rule.tool);
      // While nothing has been read yet the result is still null, and the arguments then stay
      // unset rather than becoming a null value.
      if (next.kind() == ArrowValue::Kind::map) rule.arguments = std::move(next);
    }
    // Covers a restart placed after the last delta: 1000 is beyond the nine pieces of that patch.
    // An unset optional compares less than a number, so it does not restart here.
    if (c.restartAfter >= pieces.size()) restart();
    rows.push_back(streamingRow("call", sequence, {{"type", "tandrel.agent.tool_call.ended"}}));
    const auto pairs = messagesForRows(rows);
    // All rows share the item id "call", so they must fold into one message. A failed assertion
    // here ends the test, and the remaining cases are not run.
    ASSERT_EQ(pairs.size(), 1u) << c.name;
    ASSERT_TRUE(pairs[0].message) << c.name;
    // The expected message is made from the same ended row and the hand-kept state, so a
    // difference points to the fold's arguments, tool, text or byte count.
    const auto expected = messageForToolCallEndRow(mapValue(rows.back().data).value(), rows.back(), &rule);
    EXPECT_EQ(*pairs[0].message, expected) << c.name;
  }
}

}  // namespace
}  // namespace tandrel::testing
