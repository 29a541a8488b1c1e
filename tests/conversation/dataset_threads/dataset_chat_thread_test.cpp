/*
 * Checks how one stored dataset thread row becomes a key, a sort position, a time and, if it holds
 * something to show, a chat message. Rows are built from JSON text with threadRow and run through
 * tables of cases, where an empty optional means that nothing is produced. messageForRow takes
 * both "kind" records and "tandrel.agent." events and may return nothing, while
 * messageForToolCallEndRow hands back a message by value and can also draw on collected tool call
 * state. The later tests cover the helpers for image sizes, image ids, attachment names and data
 * URLs, and the last one compares part of its results with a Node script.
 */
#include "conversation/dataset_threads/dataset_chat_thread.h"

#include "async/clock.h"
#include "dataset_thread_test_support.h"
#include "support/node_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

using namespace tandrel::chat;

// A key needs an item id that is not blank, so a null or "  " id gives none even with sequence 7.
// With an id, a sequence wins over everything else. Without one, an agent event is keyed by its
// parts: the item id goes in untrimmed (" a "), the message id and time go in trimmed ("m",
// "2024"), and a missing part is left out together with its colon. Other rows, including ones
// whose data does not parse, fall back to the bare item id.
TEST(DatasetChatThreadTest, RowKeyAndOrder) {
  struct Case {
    DatasetThreadRow row;
    std::optional<std::string> key;
  };
  const std::vector<Case> cases = {
      {threadRow("a", 7, R"({"kind":"message"})"), "sequence:7"},
      {threadRow(nullptr, 7, R"({"kind":"message"})"), std::nullopt},
      {threadRow("  ", 7, R"({"kind":"message"})"), std::nullopt},
      {threadRow(" a ", -1, R"({"type":"tandrel.agent.text_content.delta","message_id":" m "})", ArrowValue(" 2024 ")),
       "agent: a :tandrel.agent.text_content.delta:m:2024"},
      {threadRow("a", -1, R"({"type":"tandrel.agent.turn.ended"})", ArrowValue()), "agent:a:tandrel.agent.turn.ended"},
      {threadRow("a", -1, R"({"kind":"message"})"), "a"},
      {threadRow("a", -1, R"("not json")"), "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(datasetThreadRowKey(c.row), c.key) << c.row.data.toJson().dump();
  auto text = threadRow("a", -1, R"({})");
  // The sequence column may hold text; surrounding blanks must not end up in the key, or the same
  // row would get two keys.
  text.sequence = ArrowValue(" 12 ");
  EXPECT_EQ(datasetThreadRowKey(text), "sequence:12");

  // Sequence first (missing counts as 0), then time, then item id.
  std::vector<DatasetThreadRow> rows = {
      threadRow("b", 2, "{}", ArrowValue(std::int64_t(5))), threadRow("a", 2, "{}", ArrowValue(std::int64_t(5))),
      threadRow("z", 1, "{}", ArrowValue(std::int64_t(9))), threadRow("y", 1, "{}", ArrowValue(std::int64_t(3))),
      threadRow("n", -1, "{}", ArrowValue(std::int64_t(100)))};
  // std::ranges::sort is not stable, so the order key itself has to settle ties. Rows "a" and "b"
  // share sequence 2 and time 5 and are listed as b, a, so only the item id can put "a" first. Row
  // "n" has the latest time, 100, yet leads because the sequence is compared before the time.
  std::ranges::sort(rows, {}, [](const DatasetThreadRow& r) { return DatasetThreadRowOrderKey::of(r); });
  std::vector<std::string> order;
  for (const auto& r : rows) order.push_back(r.itemId.text());
  EXPECT_EQ(order, (std::vector<std::string>{"n", "y", "z", "a", "b"}));
}

// The row's own column comes first, then "created_at", then "timestamp", then the same fields
// inside "message", which may be an object or JSON text. A value that cannot be read, such as
// "garbage", does not end the search. Seconds (1700000000), milliseconds (1700000000000) and the
// ISO text all name the same instant, kRowTime.
TEST(DatasetChatThreadTest, RowTimeFallsBackThroughDataAndMessage) {
  // The last fallback is the current time. Fixing the clock at 42 ms makes that result exact, and
  // 42 cannot be confused with a time taken from a row.
  async::FakeClock clock(Timestamp::fromMillis(42));
  async::ScopedClock scoped(clock);
  struct Case {
    const char* data;
    ArrowValue column;
    Timestamp expected;
  };
  for (const auto& c : std::vector<Case>{
           {R"({"created_at":1})", ArrowValue(std::int64_t(1'700'000'000)), kRowTime},
           {R"({"created_at":1700000000,"timestamp":5})", ArrowValue(), kRowTime},
           {R"({"timestamp":"2023-11-14T22:13:20Z"})", ArrowValue("garbage"), kRowTime},
           {R"({"message":"{\"timestamp\":1700000000000}"})", ArrowValue(), kRowTime},
           {R"({"message":{"created_at":1700000000}})", ArrowValue(), kRowTime},
           {R"({"message":"{broken"})", ArrowValue(), Timestamp::fromMillis(42)},
       }) {
    EXPECT_EQ(rowTimestamp(threadRow("a", 1, c.data, c.column)), c.expected) << c.data;
  }
}

// What a table row expects of a message. The defaults let most cases name just kind, role and
// text; "item" is the id that the tables pass to threadRow, so a case sets itemId only when the id
// must come from the data.
struct Expected {
  std::string kind;
  std::string role;
  std::string text;
  std::vector<DatasetThreadAttachment> attachments = {};
  std::string itemId = "item";
};

// Compares the fields that the tables vary. A failed ASSERT leaves only this helper, not the
// calling test, so the remaining cases still run; the caller's SCOPED_TRACE tells which case
// failed.
void expectMessage(const std::optional<DatasetThreadMessage>& message, const std::optional<Expected>& expected) {
  ASSERT_EQ(message.has_value(), expected.has_value());
  // Both sides are known to agree by now, so an empty expectation means the message is empty too
  // and must not be dereferenced.
  if (!expected) return;
  EXPECT_EQ(message->kind, expected->kind);
  EXPECT_EQ(message->role, expected->role);
  EXPECT_EQ(message->text, expected->text);
  EXPECT_EQ(message->attachments, expected->attachments);
  EXPECT_EQ(message->itemId, expected->itemId);
}

TEST(DatasetChatThreadTest, EveryKind) {
  struct Case {
    const char* data;
    std::optional<Expected> expected;
  };
  // The role "assistant" or no role becomes "agent"; "user" and "tool" pass through. Blank text
  // alone gives no message, but one usable attachment is enough to keep it, and the text then
  // stays "  " untrimmed. Attachments may be plain strings or objects with a url; entries with a
  // blank or missing url and the number 7 are dropped, and a blank name counts as none. The "urls"
  // of a file record differ: there the number 3 is kept as the text "3". An error takes its text
  // from "text" or "error_message" and is dropped without either.
  const std::vector<Case> cases = {
      {R"({"kind":"message","text":"hi","role":"assistant"})", Expected{"message", "agent", "hi"}},
      {R"({"kind":"message","text":"hi"})", Expected{"message", "agent", "hi"}},
      {R"({"kind":"message","text":"hi","role":"user"})", Expected{"message", "user", "hi"}},
      {R"({"kind":"message","text":"hi","role":"tool"})", Expected{"message", "tool", "hi"}},
      {R"({"kind":"message","text":"  "})", std::nullopt},
      {R"({"kind":"message","text":"  ","attachments":[" room:///a.png ",{"url":"b","name":" B "},{"url":" "},
          {"name":"x"},7,{"url":"c","name":"  "}]})",
       Expected{"message", "agent", "  ", {{"room:///a.png", std::nullopt}, {"b", "B"}, {"c", std::nullopt}}}},
      {R"({"kind":"file","urls":[" u1 ","",3],"role":"user"})",
       Expected{"message", "user", "", {{"u1", std::nullopt}, {"3", std::nullopt}}}},
      {R"({"kind":"file","urls":[]})", std::nullopt},
      {R"({"kind":"file"})", std::nullopt},
      {R"({"kind":"reasoning","text":" think "})", Expected{"reasoning", "agent", " think "}},
      {R"({"kind":"reasoning","text":""})", std::nullopt},
      {R"({"kind":"compaction"})", Expected{"compaction", "agent", "Context compacted"}},
      {R"({"kind":"error","text":"bad"})", Expected{"error", "agent", "bad"}},
      {R"({"kind":"error","error_message":"worse"})", Expected{"error", "agent", "worse"}},
      {R"({"kind":"error"})", std::nullopt},
      {R"({"kind":"usage","message":{}})", std::nullopt},
      {R"({"kind":"other","text":"x"})", std::nullopt},
      {R"({"text":"no kind"})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    expectMessage(messageForRow(threadRow("item", 1, c.data)), c.expected);
  }
  // "data" as JSON text, and data that is not an object.
  const auto fromText = messageForRow(threadRow("item", 1, R"("{\"kind\":\"message\",\"text\":\"t\"}")"));
  ASSERT_TRUE(fromText);
  EXPECT_EQ(fromText->text, "t");
  // In order: JSON text that decodes to a list, text that does not parse, a list, a number and
  // null. None of them has fields to read, so each must give no message instead of failing.
  for (const auto* bad : {R"("[1]")", R"("{oops")", "[1]", "12", "null"}) {
    EXPECT_FALSE(messageForRow(threadRow("item", 1, bad))) << bad;
  }
  // The fields every record carries.
  auto row = threadRow("item", 1, R"({"kind":"message","text":"x","sender_name":"Ann","phase":"commentary"})");
  row.turnId = ArrowValue("t1");
  const auto full = messageForRow(row);
  EXPECT_EQ(full->senderName, "Ann");
  EXPECT_EQ(full->phase, "commentary");
  EXPECT_EQ(full->turnId, "t1");
  EXPECT_EQ(full->createdAt, kRowTime);
  // Without an item id a record gets a new id each time.
  EXPECT_NE(messageForRow(threadRow(nullptr, 1, R"({"kind":"compaction"})"))->itemId,
            messageForRow(threadRow(nullptr, 1, R"({"kind":"compaction"})"))->itemId);
}

TEST(DatasetChatThreadTest, ToolCallRows) {
  // No "status" is given, so the call counts as still running. The arguments arrive as JSON text
  // here, and as an object in the patch case below.
  const auto running = messageForRow(threadRow("item", 1, R"({"kind":"tool_call","tool":"lookup",
      "arguments":"{\"path\":\"notes.txt\"}","logs":["one"]})"));
  ASSERT_TRUE(running);
  EXPECT_EQ(running->kind, "tool_call");
  EXPECT_EQ(running->role, "agent");
  ASSERT_TRUE(running->toolCallEntry);
  EXPECT_EQ(running->toolCallEntry->headline.verb, "Running");
  // The message text is the summary entry's own text, so the two cannot drift apart.
  EXPECT_EQ(running->text, running->toolCallEntry->text());

  const auto failed = messageForRow(threadRow("item", 1, R"({"kind":"tool_call","tool":"lookup",
      "status":"failed","error_message":"no such file"})"));
  ASSERT_TRUE(failed && failed->toolCallEntry);
  EXPECT_EQ(failed->toolCallEntry->headline.verb, "Failed");
  EXPECT_NE(failed->text.find("no such file"), std::string::npos) << failed->text;

  // The summary keeps the last four log lines, the detail entry all of them.
  const auto logged = messageForRow(threadRow("item", 1, R"({"kind":"tool_call","tool":"lookup","status":"completed",
      "logs":["line 1","line 2","line 3","line 4","line 5","line 6"]})"));
  ASSERT_TRUE(logged && logged->toolCallEntry && logged->toolCallDetailEntry);
  // Six log lines exceed the four that the summary keeps, so it is marked truncated while the
  // detail entry is not. The line counts are compared with each other and not with fixed numbers.
  EXPECT_TRUE(logged->toolCallEntry->truncated);
  EXPECT_GT(logged->toolCallDetailEntry->detailLines.size(), logged->toolCallEntry->detailLines.size());
  EXPECT_FALSE(logged->toolCallDetailEntry->truncated);

  // The diff block is built from the "patch" argument, and its path is read from the "*** Update
  // File:" line.
  const auto patch = messageForRow(threadRow("item", 1, R"({"kind":"tool_call","tool":"apply_patch","status":"completed",
      "arguments":{"patch":"*** Begin Patch\n*** Update File: a.txt\n@@\n-old\n+new\n*** End Patch"}})"));
  ASSERT_TRUE(patch);
  ASSERT_EQ(patch->diffBlocks.size(), 1u);
  EXPECT_EQ(patch->diffBlocks[0].path, "a.txt");
}

TEST(DatasetChatThreadTest, EveryAgentMessageType) {
  struct Case {
    const char* data;
    std::optional<Expected> expected;
  };
  // User turns join their text parts with a newline; the empty part adds none, so "a", "b" and ""
  // give "a\nb", and the bare string "x" is ignored. The item id comes from the event when it has
  // one ("m1", or " inner " trimmed) and otherwise from the row. A turn that ended shows the
  // trimmed error message, or the error's JSON if there is no message, but a cancelled or
  // interrupted turn shows nothing. The "started" events give no message even when they carry
  // text.
  const std::vector<Case> cases = {
      {R"({"type":"tandrel.agent.turn.start","message_id":"m1","content":[{"type":"text","text":"a"},
          {"type":"file","url":" room:///f.txt ","name":" "},{"type":"text","text":"b"},{"type":"text","text":""},"x"]})",
       Expected{"message", "user", "a\nb", {{"room:///f.txt", std::nullopt}}, "m1"}},
      {R"({"type":"tandrel.agent.turn.steer","content":[{"type":"text","text":"more"}]})",
       Expected{"message", "user", "more"}},
      {R"({"type":"tandrel.agent.turn.start","content":[{"type":"text","text":"  "}]})", std::nullopt},
      {R"({"type":"tandrel.agent.turn.start","content":"text"})", std::nullopt},
      {R"({"type":"tandrel.agent.realtime_audio.commit","text":"spoken"})", Expected{"message", "user", "spoken"}},
      {R"({"type":"tandrel.agent.text_content.delta","text":"Hel","item_id":" inner "})",
       Expected{"message", "agent", "Hel", {}, "inner"}},
      {R"({"type":"tandrel.agent.audio_transcription.delta","text":"you said","role":"user"})",
       Expected{"message", "user", "you said"}},
      {R"({"type":"tandrel.agent.audio_transcription.completed","text":"I said"})", Expected{"message", "agent", "I said"}},
      {R"({"type":"tandrel.agent.reasoning_content.delta","text":"hmm"})", Expected{"reasoning", "agent", "hmm"}},
      {R"({"type":"tandrel.agent.file_content.delta","url":" room:///out.csv ","name":" Out "})",
       Expected{"message", "agent", "", {{"room:///out.csv", "Out"}}}},
      {R"({"type":"tandrel.agent.file_content.delta","url":" "})", std::nullopt},
      {R"({"type":"tandrel.agent.context.compacted"})", Expected{"compaction", "agent", "Context compacted"}},
      {R"({"type":"tandrel.agent.turn.ended","error":{"message":"  failed hard  "}})",
       Expected{"error", "agent", "failed hard"}},
      {R"({"type":"tandrel.agent.turn.ended","error":{"code":42}})", Expected{"error", "agent", R"({"code":42})"}},
      {R"({"type":"tandrel.agent.turn.ended","error":{"code":"cancelled"}})", std::nullopt},
      {R"({"type":"tandrel.agent.turn.ended","error":"Interrupted by the user"})", std::nullopt},
      {R"({"type":"tandrel.agent.turn.started"})", std::nullopt},
      {R"({"type":"tandrel.agent.text_content.started","text":"x"})", std::nullopt},
      {R"({"type":"tandrel.agent.tool_call.started","tool":"x"})", std::nullopt},
      {R"({"type":"tandrel.agent.models.response"})", std::nullopt},
      {R"({"type":"tandrel.agent.audio_transcription.started","text":"x"})", std::nullopt},
      // An unknown type falls back to the kind record.
      {R"({"type":"custom.event","kind":"message","text":"kept"})", Expected{"message", "agent", "kept"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    expectMessage(messageForRow(threadRow("item", 1, c.data)), c.expected);
  }
  // Phases: agent text carries it, user input does not.
  EXPECT_EQ(messageForRow(threadRow("i", 1, R"({"type":"tandrel.agent.text_content.delta","text":"x",
      "phase":"commentary"})"))->phase, "commentary");
  EXPECT_EQ(messageForRow(threadRow("i", 1, R"({"type":"tandrel.agent.turn.start","phase":"commentary",
      "content":[{"type":"text","text":"x"}]})"))->phase, std::nullopt);
  // The same row is read twice: first with the turn id only in its data, then with the column set
  // as well, which shows that the column takes precedence.
  auto turn = threadRow("i", 1, R"({"type":"tandrel.agent.text_content.delta","text":"x","turn_id":"from-data"})");
  EXPECT_EQ(messageForRow(turn)->turnId, "from-data");
  turn.turnId = ArrowValue("from-row");
  EXPECT_EQ(messageForRow(turn)->turnId, "from-row");
}

// An end event can be turned into a message from its payload alone or together with the state
// collected while the call ran. The last argument is a pointer that may be null, meaning that no
// state was collected.
TEST(DatasetChatThreadTest, FinishedToolCall) {
  const auto payload = value(R"({"type":"tandrel.agent.tool_call.ended","item_id":"p1","toolkit_name":"storage",
      "tool_name":"lookup","arguments":{"path":"a.txt"},"argument_delta_bytes":"2048","error":{"message":"nope"},
      "sender_name":"Bot","turn_id":"t9"})");
  // The row has no item id and there is no state, so the id has to come from the payload's
  // "item_id". The error in the payload is what makes the headline "Failed".
  const auto fromPayload = messageForToolCallEndRow(payload, threadRow(nullptr, 1, "{}"), nullptr);
  EXPECT_EQ(fromPayload.itemId, "p1");
  EXPECT_EQ(fromPayload.kind, "tool_call");
  EXPECT_EQ(fromPayload.senderName, "Bot");
  EXPECT_EQ(fromPayload.turnId, "t9");
  ASSERT_TRUE(fromPayload.toolCallEntry);
  EXPECT_EQ(fromPayload.toolCallEntry->headline.verb, "Failed");
  EXPECT_NE(fromPayload.text.find("nope"), std::string::npos) << fromPayload.text;

  // Every field set here competes with the payload or the row, to show which source wins. The
  // row's id beats both "s1" and "p1", and the payload's sender "Bot" beats "State". The arguments
  // go the other way: the diff for b.txt can only come from the state, although the payload has
  // arguments of its own.
  DatasetToolCallState state;
  state.itemId = "s1";
  state.tool = "apply_patch";
  state.arguments = value(R"({"patch":"*** Begin Patch\n*** Add File: b.txt\n+x\n*** End Patch"})");
  state.logLines = {"done"};
  state.senderName = "State";
  const auto fromState = messageForToolCallEndRow(payload, threadRow("row-id", 1, "{}"), &state);
  EXPECT_EQ(fromState.itemId, "row-id");
  EXPECT_EQ(fromState.senderName, "Bot");
  ASSERT_EQ(fromState.diffBlocks.size(), 1u);
  EXPECT_EQ(fromState.diffBlocks[0].path, "b.txt");

  // As a stored row of its own, and without a payload at all.
  const auto stored = messageForRow(threadRow("r", 1, R"({"type":"tandrel.agent.tool_call.ended","tool":"x"})"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->itemId, "r");
  // With no id in the payload, the row or any state, a new one is made; 36 characters is the
  // length of a hyphenated UUID.
  EXPECT_EQ(messageForToolCallEndRow(ArrowValue(), threadRow(nullptr, 1, "{}"), nullptr).itemId.size(), 36u);
}

// Image data can sit in the record, in its "message" (an object or JSON text), in an "image" or
// "images" entry, or in "arguments". The status comes from "status" if given, otherwise from the
// event type, where "partial" reads as "in_progress", and "pending" is the default.
TEST(DatasetChatThreadTest, GeneratedImages) {
  struct Case {
    const char* data;
    DatasetThreadImage image;
    std::optional<std::string> sender;
  };
  // Width and height are filled in separately. In the third case "big" is no size, so the width is
  // the outer 10 while the height is the 6 of the nested "5X6". In the second case the width 0 is
  // passed over and " 1024 x 768 " supplies both. The image id is read only from a dataset URI,
  // decoded and then trimmed: "%20i1%20" gives "i1".
  const std::vector<Case> cases = {
      {R"({"kind":"image_generation","status":" in_progress ","message":{"images":[{"uri":"dataset://imgs?id=%20i1%20",
          "mime_type":"image/png","width":"640","height":480,"created_by":"Painter"}]}})",
       {"dataset://imgs?id=%20i1%20", "i1", "image/png", "in_progress", std::nullopt, 640.0, 480.0}, "Painter"},
      {R"({"kind":"image_generation","arguments":{"size":" 1024 x 768 "},"message":"{\"type\":\"tandrel.agent.image_generation.completed\",\"image\":{\"width\":0}}"})",
       {std::nullopt, std::nullopt, std::nullopt, "completed", std::nullopt, 1024.0, 768.0}, std::nullopt},
      {R"({"kind":"image_generation","arguments":{"size":"big","width":10},"message":{"arguments":{"size":"5X6"}}})",
       {std::nullopt, std::nullopt, std::nullopt, "pending", std::nullopt, 10.0, 6.0}, std::nullopt},
      {R"({"kind":"image_generation","message":{"type":"tandrel.agent.image_generation.partial","image":{"uri":"https://x/y.png","status_detail":"d"}}})",
       {"https://x/y.png", std::nullopt, std::nullopt, "in_progress", "d", std::nullopt, std::nullopt}, std::nullopt},
      {R"({"type":"tandrel.agent.image_generation.failed","sender_name":"S","images":[{"uri":"dataset://t?x=1"}],
          "arguments":{"size":"3x4"}})",
       {"dataset://t?x=1", std::nullopt, std::nullopt, "failed", std::nullopt, 3.0, 4.0}, "S"},
      {R"({"type":"tandrel.agent.image_generation.started"})",
       {std::nullopt, std::nullopt, std::nullopt, "pending", std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    const auto message = messageForRow(threadRow("item", 1, c.data));
    // Both are checked before the dereferences below; a message without an image would otherwise
    // be undefined behaviour.
    ASSERT_TRUE(message && message->image);
    EXPECT_EQ(message->kind, "message");
    EXPECT_EQ(message->role, "agent");
    EXPECT_EQ(*message->image, c.image);
    EXPECT_EQ(message->senderName, c.sender);
  }
  struct SizeCase {
    ArrowValue size;
    ImageDimensions expected;
  };
  // The parser itself accepts zeros, unlike the image record above, which skips a zero width. A
  // no-break space and a tab around the size are trimmed, and a capital X works. Fractions, a
  // missing side, a third side and a plain number give neither dimension. The literal is split
  // after \xA0 because the hex escape would otherwise take in the digit 8 that follows.
  for (const auto& c : std::vector<SizeCase>{{ArrowValue("0x0"), {0.0, 0.0}},
                                            {ArrowValue("\xC2\xA0" "8X9\t"), {8.0, 9.0}},
                                            {ArrowValue("12x"), {}},
                                            {ArrowValue("1.5x2"), {}},
                                            {ArrowValue("1x2x3"), {}},
                                            {ArrowValue(12), {}}}) {
    EXPECT_EQ(parseImageSize(c.size), c.expected) << c.size.toJson().dump();
  }
  // An empty id counts as none and another scheme is refused; the scheme is matched without regard
  // to case, after trimming.
  EXPECT_EQ(imageIdFromDatasetUri("dataset://t?id="), std::nullopt);
  EXPECT_EQ(imageIdFromDatasetUri("other://t?id=1"), std::nullopt);
  EXPECT_EQ(imageIdFromDatasetUri(" DATASET://t?id=x "), "x");
}

TEST(DatasetChatThreadTest, AttachmentNames) {
  struct Case {
    DatasetThreadAttachment attachment;
    const char* name;
  };
  for (const auto& c : std::vector<Case>{{{"room:///a/b.txt", " Notes "}, "Notes"},
                                         {{"room:///a/b.txt", " "}, "b.txt"},
                                         {{"room:///folder/", std::nullopt}, "folder"},
                                         {{"data:image/png;base64,AAAA", std::nullopt}, "Inline attachment (image/png)"},
                                         {{"data:,hi", std::nullopt}, "Inline attachment"},
                                         {{"room:///", std::nullopt}, "Attachment"}}) {
    EXPECT_EQ(c.attachment.displayName(), c.name) << c.attachment.url;
  }
  // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // comma in the initializer would split the macro's arguments.
  EXPECT_EQ((DatasetThreadAttachment{"u", " n "}.toJson()), Json::parse(R"({"url":"u","name":"n"})"));
  EXPECT_EQ((DatasetThreadAttachment{"u", "  "}.toJson()), Json::parse(R"({"url":"u"})"));
  // Only the form with three slashes is cut; any other URL comes back unchanged.
  EXPECT_EQ(previewPath("room:///a/b"), "a/b");
  EXPECT_EQ(previewPath("room://a/b"), "room://a/b");
}

TEST(DatasetChatThreadTest, DataUrls) {
  struct Case {
    const char* url;
    std::optional<std::string> mimeType;  // none: does not decode
    std::string bytes;
    bool oracleAgrees;  // the URL standard's reader gives the same
  };
  // The type loses its parameters, and a missing one becomes "application/octet-stream", where the
  // standard has text/plain with a US-ASCII charset. Decoding is all or nothing: an incomplete or
  // non-hex escape, percent-decoded bytes that are not UTF-8 (%FF), missing base64 padding or a
  // stray "$" refuses the whole URL. As an example, "aGk=" holds the six-bit values 26, 6 and 36,
  // which give the bytes 0x68 and 0x69, "hi".
  const std::vector<Case> cases = {
      {"data:text/plain,hello%20world", "text/plain", "hello world", true},
      {" data:;BASE64,aGk= ", "application/octet-stream", "hi", false},
      {"data:image/png;base64,aGk=", "image/png", "hi", true},
      {"data:text/plain;charset=utf-8,%E2%82%AC", "text/plain", "\xE2\x82\xAC", false},
      {"data:text/plain,caf\xC3\xA9", "text/plain", "caf\xC3\xA9", false},
      {"data:text/plain,100%", std::nullopt, "", false},
      {"data:text/plain,%4", std::nullopt, "", false},
      {"data:text/plain,%zz", std::nullopt, "", false},
      {"data:text/plain,%FF", std::nullopt, "", false},
      {"data:;base64,aGk", std::nullopt, "", false},
      {"data:;base64,a$Gk=", std::nullopt, "", false},
      {"data:text/plain", std::nullopt, "", true},
      {"http://x/,y", std::nullopt, "", true},
  };
  // Holds only the URLs marked for comparison, so its indexes differ from those of the cases; the
  // script's answers are matched to this array.
  Json oracleInput = Json::array();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto decoded = decodeDataUrl(c.url);
    ASSERT_EQ(decoded.has_value(), c.mimeType.has_value());
    if (decoded) {
      EXPECT_EQ(decoded->mimeType, *c.mimeType);
      EXPECT_EQ(decoded->bytes.toStdString(), c.bytes);
    }
    if (c.oracleAgrees) oracleInput.push_back(c.url);
  }
  // The URL standard's reader agrees on the plain cases.
  const auto result =
      runNodeScript(sourceDir() + "/tests/conversation/dataset_threads/decode_data_urls.js", {oracleInput.dump()});
  // Checked before the output is parsed, so that a failed script reports its error text and not a
  // JSON parse failure.
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto oracle = Json::parse(result.out);
  for (std::size_t i = 0; i < oracleInput.size(); ++i) {
    const auto decoded = decodeDataUrl(oracleInput[i].get<std::string>());
    SCOPED_TRACE(oracleInput[i].dump());
    // The script answers null for a URL that it does not decode, and otherwise a pair of MIME type
    // and bytes. The bytes travel as hex because a JSON string cannot carry arbitrary bytes.
    ASSERT_EQ(decoded.has_value(), !oracle[i].is_null());
    if (decoded) {
      EXPECT_EQ(decoded->mimeType, oracle[i][0].get<std::string>());
      EXPECT_EQ(decoded->bytes.toHex().toStdString(), oracle[i][1].get<std::string>());
    }
  }
}

}  // namespace
}  // namespace tandrel::testing
