// Streamed rows folded into one message per item: text, transcription and
// reasoning streams, tool calls with their argument and log deltas, and the
// rows left open at the end.

#include "conversation/dataset_threads/dataset_thread_fold.h"

#include "dataset_thread_test_support.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

using namespace tandrel::chat;

// Row `i` of a thread: sequence i, one second after the one before.
DatasetThreadRow foldRow(std::int64_t i, const char* data, const char* itemId = "row") {
  // The row's own item id is separate from the item_id inside the data. Streams are told apart by
  // the latter: rows that all carry "row" here still fold into separate streams "a" and "b".
  return threadRow(itemId, i, data, ArrowValue(Timestamp::fromMicros(kRowTime.micros() + i * 1'000'000)));
}

// "kind:role:text" of each pair, "-" for a pair without a message.
std::vector<std::string> shown(const std::vector<DatasetThreadFoldedRow>& pairs) {
  std::vector<std::string> out;
  for (const auto& pair : pairs) {
    // The dash keeps the pair's place in the list, so a pair without a message can be told from no
    // pair at all.
    out.push_back(pair.message ? pair.message->kind + ":" + pair.message->role + ":" + pair.message->text : "-");
  }
  return out;
}

TEST(DatasetThreadFoldTest, TextAndReasoningStreams) {
  struct Case {
    const char* name;
    std::vector<const char*> rows;
    std::vector<std::string> expected;
  };
  // A delta that begins with the text so far replaces it: "Hel" then "Hello" gives "Hello". Any
  // other is appended, even if the text already ends with it: "Hel" then "l" gives "Hell". An
  // ended stream yields its pair at the end row, while one still open is added after all rows,
  // which puts "Later" before "Hello". In the ordering case b opened before a, and the reasoning
  // comes last although it opened first. Rows that can't be read still yield a pair each, without
  // a message.
  const std::vector<Case> cases = {
      {"started, two deltas, no end: shown last",
       {R"({"type":"tandrel.agent.text_content.started","item_id":"t","text":""})",
        R"({"type":"tandrel.agent.text_content.delta","item_id":"t","text":"Hel"})",
        R"({"kind":"message","role":"user","text":"Later"})",
        R"({"type":"tandrel.agent.text_content.delta","item_id":"t","text":"lo"})"},
       {"message:user:Later", "message:agent:Hello"}},
      {"a delta holding the whole text replaces it",
       {R"({"type":"tandrel.agent.text_content.delta","item_id":"t","text":"Hel"})",
        R"({"type":"tandrel.agent.text_content.delta","item_id":"t","text":"Hello"})",
        R"({"type":"tandrel.agent.text_content.ended","item_id":"t"})"},
       {"message:agent:Hello"}},
      {"a delta the text ends with is joined",
       {R"({"type":"tandrel.agent.text_content.delta","item_id":"t","text":"Hel"})",
        R"({"type":"tandrel.agent.text_content.delta","item_id":"t","text":"l"})",
        R"({"type":"tandrel.agent.text_content.ended","item_id":"t"})"},
       {"message:agent:Hell"}},
      {"blank at the end: a pair without message",
       {R"({"type":"tandrel.agent.text_content.started","item_id":"t"})",
        R"({"type":"tandrel.agent.text_content.delta","item_id":"t","text":"  "})",
        R"({"type":"tandrel.agent.text_content.ended","item_id":"t"})"},
       {"-"}},
      {"the end's own text completes the stream",
       {R"({"type":"tandrel.agent.reasoning_content.started","item_id":"r","text":"Think"})",
        R"({"type":"tandrel.agent.reasoning_content.ended","item_id":"r","text":"Thinking hard"})"},
       {"reasoning:agent:Thinking hard"}},
      {"a transcription that only completes",
       {R"({"type":"tandrel.agent.audio_transcription.completed","item_id":"a","role":"user","text":"Spoken"})",
        R"({"type":"tandrel.agent.audio_transcription.completed","item_id":"b","text":"Said"})"},
       {"message:user:Spoken", "message:agent:Said"}},
      {"an end without a start, and a delta-only reasoning stream",
       {R"({"type":"tandrel.agent.text_content.ended","item_id":"x"})",
        R"({"type":"tandrel.agent.reasoning_content.delta","item_id":"r","text":"Hmm"})"},
       {"-", "reasoning:agent:Hmm"}},
      {"open text streams in opening order, then reasoning",
       {R"({"type":"tandrel.agent.reasoning_content.delta","item_id":"r","text":"R"})",
        R"({"type":"tandrel.agent.text_content.delta","item_id":"b","text":"B"})",
        R"({"type":"tandrel.agent.text_content.delta","item_id":"a","text":"A"})",
        R"({"type":"tandrel.agent.text_content.started","item_id":"b","text":"B2"})"},
       {"message:agent:B2", "message:agent:A", "reasoning:agent:R"}},
      {"unknown types, rows without data and data that is no map",
       {R"({"type":"tandrel.agent.mystery","text":"?"})", "null", R"("just text")", "[1,2]",
        R"({"type":"tandrel.agent.text_content.started","item_id":"t"})"},
       {"-", "-", "-", "-", "-"}},
  };
  for (const auto& c : cases) {
    std::vector<DatasetThreadRow> rows;
    // The index serves as sequence number and as second, so the rows are in thread order just as
    // the case lists them.
    for (std::size_t i = 0; i < c.rows.size(); ++i) rows.push_back(foldRow(std::int64_t(i), c.rows[i]));
    EXPECT_EQ(shown(messagesForRows(rows)), c.expected) << c.name;
  }
}

TEST(DatasetThreadFoldTest, StreamFieldsComeFromTheFirstRowThatHasThem) {
  // The first row has none of the optional fields, the second brings all three, and the third
  // offers another sender and phase that must not win.
  const auto pairs = messagesForRows(std::vector<DatasetThreadRow>{
      foldRow(0, R"({"type":"tandrel.agent.text_content.started","item_id":"t"})", "row-0"),
      foldRow(1, R"({"type":"tandrel.agent.text_content.delta","item_id":"t","text":"A","sender_name":"Bot",
                     "phase":"commentary","turn_id":"T1"})",
              "row-1"),
      foldRow(2, R"({"type":"tandrel.agent.text_content.ended","item_id":"t","sender_name":"Other",
                     "phase":"final_answer"})",
              "row-2")});
  ASSERT_EQ(pairs.size(), 1u);
  const auto& message = *pairs[0].message;
  // The id is the one inside the data; the rows themselves are called row-0 to row-2.
  EXPECT_EQ(message.itemId, "t");
  EXPECT_EQ(message.senderName, "Bot");
  EXPECT_EQ(message.phase, "commentary");
  EXPECT_EQ(message.turnId, "T1");
  EXPECT_EQ(message.createdAt, Timestamp::fromMicros(kRowTime.micros()));  // the opening row's
  // The pair points to the row that closed the stream, while the message's time is that of the row
  // that opened it.
  EXPECT_EQ(textForm(pairs[0].row->row.itemId), "row-2");
  // A transcription of the agent is its final answer.
  const auto spoken = messagesForRows(std::vector<DatasetThreadRow>{
      foldRow(0, R"({"type":"tandrel.agent.audio_transcription.delta","item_id":"s","text":"Hi"})")});
  // The row states neither role nor phase, and the stream is still open; the phase is filled in
  // all the same.
  EXPECT_EQ(spoken.at(0).message->phase, "final_answer");
}

// The message a finished call shows, from what its rows gave.
DatasetThreadMessage endedCall(const char* tool, const char* arguments, std::int64_t bytes,
                               std::vector<std::string> logs, const DatasetThreadRow& end) {
  // The state is filled by hand and handed to the function that builds the message for an end row.
  // The cases can then state what should have been gathered, without spelling out the display
  // text.
  DatasetToolCallState state;
  state.itemId = "call";
  state.tool = tool;
  // Fixed for all cases, so the rows of each case have to name the toolkit "kit" somewhere before
  // the end.
  state.toolkit = "kit";
  // A null pointer leaves the arguments unset, which is not the same as an empty map.
  if (arguments) state.arguments = value(arguments);
  state.argumentByteCount = bytes;
  state.logLines = std::move(logs);
  return messageForToolCallEndRow(*rowData(end), end, &state);
}

TEST(DatasetThreadFoldTest, ToolCalls) {
  // Carries nothing but the id, so the tool, the arguments and the logs in the message must come
  // from the rows before it.
  const char* ended = R"({"type":"tandrel.agent.tool_call.ended","item_id":"call"})";
  struct Case {
    const char* name;
    std::vector<const char*> rows;
    const char* arguments;
    std::int64_t bytes;
    std::vector<std::string> logs;
  };
  // The byte count adds up the argument deltas: {"path": and "a.txt"} are 8 bytes each, together
  // 16. Arguments given whole by a started row add nothing, so the third case stays at the 5 its
  // in_progress row reports. In the last case the 5 are those of [1,2], counted although they
  // don't replace the arguments. Log lines may be strings or maps with a text; the blank one is
  // dropped.
  const std::vector<Case> cases = {
      {"argument deltas before the start count once it starts",
       {R"({"type":"tandrel.agent.tool_call.arguments_delta","item_id":"call","delta":"{\"path\":"})",
        R"({"type":"tandrel.agent.tool_call.started","item_id":"call","tool":"read","toolkit":"kit"})",
        R"({"type":"tandrel.agent.tool_call.arguments_delta","item_id":"call","delta":"\"a.txt\"}"})", ended},
       R"({"path":"a.txt"})", 16, {}},
      // The mended rule: a later started row completes the open call.
      {"a delta between pending and started survives",
       {R"({"type":"tandrel.agent.tool_call.pending","item_id":"call","tool":"read"})",
        R"({"type":"tandrel.agent.tool_call.arguments_delta","item_id":"call","delta":"{\"path\":\"b.txt\"}"})",
        R"({"type":"tandrel.agent.tool_call.started","item_id":"call","toolkit":"kit"})", ended},
       R"({"path":"b.txt"})", 16, {}},
      {"a started row with arguments takes them",
       {R"({"type":"tandrel.agent.tool_call.in_progress","item_id":"call","tool":"read","toolkit":"kit",
           "argument_delta_bytes":5})",
        R"({"type":"tandrel.agent.tool_call.started","item_id":"call","arguments":{"path":"c.txt"}})", ended},
       R"({"path":"c.txt"})", 5, {}},
      {"log deltas before the start are dropped, after it kept",
       {R"({"type":"tandrel.agent.tool_call.log_delta","item_id":"call","lines":["early"]})",
        R"({"type":"tandrel.agent.tool_call.started","item_id":"call","tool":"read","toolkit":"kit"})",
        R"({"type":"tandrel.agent.tool_call.log_delta","item_id":"call","lines":["one",{"text":"two"}," "]})", ended},
       nullptr, 0, {"one", "two"}},
      {"arguments text that is no object leaves them",
       {R"({"type":"tandrel.agent.tool_call.started","item_id":"call","tool":"read","toolkit":"kit",
           "arguments":"{\"x\":1}"})",
        R"({"type":"tandrel.agent.tool_call.arguments_delta","item_id":"call","delta":"[1,2]"})", ended},
       R"({"x":1})", 5, {}},
  };
  for (const auto& c : cases) {
    std::vector<DatasetThreadRow> rows;
    for (std::size_t i = 0; i < c.rows.size(); ++i) rows.push_back(foldRow(std::int64_t(i), c.rows[i], "call"));
    const auto pairs = messagesForRows(rows);
    // However many rows a call has, it yields a single pair, at its end row.
    ASSERT_EQ(pairs.size(), 1u) << c.name;
    ASSERT_TRUE(pairs[0].message) << c.name;
    // The expected message is built from the same end row, so a difference can only come from what
    // was gathered before it.
    const auto expected = endedCall("read", c.arguments, c.bytes, c.logs, rows.back());
    EXPECT_EQ(pairs[0].message->text, expected.text) << c.name;
    EXPECT_EQ(pairs[0].message->toolCallEntry, expected.toolCallEntry) << c.name;
  }

  // A call that never ends shows nothing; an end alone shows its own row.
  EXPECT_TRUE(messagesForRows(std::vector<DatasetThreadRow>{foldRow(
                                  0, R"({"type":"tandrel.agent.tool_call.started","item_id":"c","tool":"x"})")})
                  .empty());
  const auto alone = messagesForRows(std::vector<DatasetThreadRow>{foldRow(0, ended, "call")});
  ASSERT_TRUE(alone.at(0).message);
  EXPECT_EQ(alone[0].message->kind, "tool_call");
}

TEST(DatasetThreadFoldTest, PatchArgumentsAreThoseOfTheWholeText) {
  // 63 bytes, so the pieces of 7 below make nine deltas, with sequences 1 to 9, and the end row
  // gets 10. The first piece is "*** Beg": the patch markers are torn apart and can be recognised
  // only in the joined text.
  const std::string patch = "*** Begin Patch\n*** Add File: notes.txt\n+one\n+two\n*** End Patch";
  std::vector<DatasetThreadRow> rows;
  rows.push_back(foldRow(0, R"({"type":"tandrel.agent.tool_call.started","item_id":"p","tool":"apply_patch"})", "p"));
  std::int64_t i = 1;
  for (std::size_t at = 0; at < patch.size(); at += 7) {
    // Built as a JSON value and not as a literal, because the patch holds line breaks that must be
    // escaped inside a JSON string.
    const Json data = {{"type", "tandrel.agent.tool_call.arguments_delta"}, {"item_id", "p"},
                       {"delta", patch.substr(at, 7)}};
    rows.push_back(foldRow(i++, data.dump().c_str(), "p"));
  }
  rows.push_back(foldRow(i, R"({"type":"tandrel.agent.tool_call.ended","item_id":"p"})", "p"));
  const auto pairs = messagesForRows(rows);
  ASSERT_EQ(pairs.size(), 1u);
  ASSERT_EQ(pairs[0].message->diffBlocks.size(), 1u);
  EXPECT_EQ(pairs[0].message->diffBlocks[0].path, "notes.txt");
  // The two lines that begin with a plus sign, "one" and "two".
  EXPECT_EQ(pairs[0].message->diffBlocks[0].linesAdded, 2);

  // The call state gives what the rule gives at every delta.
  DatasetToolCallState state;
  state.tool = "shell";
  std::optional<ArrowValue> stepwise;
  // After four deltas of 3 characters the text is exactly {"cmd":"ls"}; the rest makes it invalid
  // as JSON. The outcome can thus depend on what was found at an earlier delta, not just on the
  // full text.
  const std::string text = R"({"cmd":"ls"} *** Update File: a)";
  for (std::size_t at = 0; at < text.size(); at += 3) {
    state.appendArgumentDelta(text.substr(at, 3));
    // Each round starts from the last result that was a map, or from a default value before there
    // is one, and reads the whole text gathered so far.
    auto next = toolArgumentsFromDeltaText(stepwise.value_or(ArrowValue()), state.argumentText, state.tool);
    // A result of another kind is passed over, so an incomplete text doesn't wipe out arguments
    // found earlier.
    if (next.kind() == ArrowValue::Kind::map) stepwise = std::move(next);
  }
  // Has to come before state.arguments is read, since the deltas were only appended up to here.
  state.settleArguments();
  ASSERT_TRUE(state.arguments && stepwise);
  EXPECT_EQ(*state.arguments, *stepwise);
}

}  // namespace
}  // namespace tandrel::testing
