// The message list of a dataset thread: row keys and batches, the rebase of
// live rows after the stored ones, which images show, the stored row merged
// with its live tool call, duplicates, and the kept fold of the stored
// history giving what a fold from nothing gives.

#include "conversation/dataset_threads/dataset_thread_message_list.h"

#include "dataset_thread_test_support.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

using namespace tandrel::chat;

DatasetThreadRow listRow(const char* itemId, std::int64_t sequence, const char* data, std::int64_t second = 0) {
  return threadRow(itemId, sequence, data, ArrowValue(Timestamp::fromMicros(kRowTime.micros() + second * 1'000'000)));
}

std::vector<std::string> texts(const std::vector<DatasetThreadMessagePtr>& messages) {
  std::vector<std::string> out;
  for (const auto& message : messages) out.push_back(message->itemId + ":" + message->text);
  return out;
}

ArrowValue agentText(const char* text) {
  return arrowValueFromJson({{"kind", "message"}, {"role", "assistant"}, {"text", text}});
}

TEST(DatasetThreadMessageListTest, RowKeysAndBatches) {
  struct Case {
    const char* name;
    DatasetThreadRow row;
    std::optional<std::string> key;
  };
  const std::vector<Case> cases = {
      {"no item id", listRow(nullptr, 1, R"({"kind":"message","text":"x"})"), std::nullopt},
      {"blank item id", listRow("  ", 1, R"({"kind":"message","text":"x"})"), std::nullopt},
      {"sequence", listRow("a", 7, R"({"kind":"message","text":"x"})"), "sequence:7"},
      {"sequence as text", [] {
         auto row = listRow("a", -1, R"({"kind":"message"})");
         row.sequence = ArrowValue(" 12 ");
         return row;
       }(), "sequence:12"},
      {"big sequence", [] {
         auto row = listRow("a", -1, R"({"kind":"message"})");
         row.sequence = value("18446744073709551615");
         return row;
       }(), "sequence:18446744073709551615"},
      {"agent message without sequence", listRow(" a ", -1, R"({"type":"t.x","message_id":" m1 "})"),
       "agent: a :t.x:m1:" + kRowTime.toIso8601()},
      {"neither: the item id", listRow(" a ", -1, R"({"kind":"message"})"), " a "},
  };
  for (const auto& c : cases) EXPECT_EQ(datasetThreadRowKey(c.row), c.key) << c.name;

  // A batch skips rows without a key and rows equal to the stored one; two
  // rows with one sequence share a key and the later wins.
  DatasetThreadRows rows;
  DatasetThreadRows::RowMap map;
  std::vector<std::string> stored;
  const auto record = [&](const DatasetThreadRow& row) { stored.push_back(textForm(row.itemId).value_or("?")); };
  EXPECT_TRUE(rows.applyRowsToMap({listRow(nullptr, 1, R"({"kind":"message","text":"x"})"),
                                   listRow("a", 1, R"({"kind":"message","text":"first"})"),
                                   listRow("b", 1, R"({"kind":"message","text":"second"})")},
                                  map, record));
  EXPECT_FALSE(rows.applyRowsToMap({listRow("b", 1, R"({"kind":"message","text":"second"})")}, map, record));
  EXPECT_EQ(stored, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at("sequence:1")->message->text, "second");
  // The map is the load's: the installed rows change only on installing.
  EXPECT_TRUE(rows.storedRows().empty());
  rows.installStoredRows(map);
  EXPECT_EQ(texts(datasetThreadMessages(rows)), std::vector<std::string>{"b:second"});
}

TEST(DatasetThreadMessageListTest, RebaseAndVisibility) {
  DatasetThreadRows rows;
  DatasetThreadRows::RowMap installed;
  rows.applyRowsToMap({listRow("s9", 9, R"({"kind":"message","text":"nine"})"),
                       listRow("s12", 12, R"({"kind":"image_generation","status":"completed"})")},
                      installed);
  rows.installStoredRows(installed);
  for (const char* key : {"l0", "l1", "l2", "l15"}) ASSERT_TRUE(rows.upsertAgentRow(agentText(key), key, kRowTime, {}));
  rows.removeLiveRow("l15");
  rows.setNextAgentSequence(15);
  ASSERT_TRUE(rows.upsertAgentRow(agentText("l15"), "l15", kRowTime, {}));
  rows.setNextAgentSequence(0);
  // The unnamed completed image at 12 is not shown, so 9 is the last seen.
  EXPECT_EQ(rows.maxVisibleDatasetSequence(), 9);

  DatasetThreadRows::RowMap batch;
  EXPECT_TRUE(rows.applyRowsToMap({listRow("other", 3, R"({"kind":"message","text":"three"})")}, batch));
  const auto sequence = [&](const char* key) { return intValue(rows.liveRows().at(key)->row.sequence); };
  EXPECT_EQ(sequence("l0"), 10);
  EXPECT_EQ(sequence("l1"), 11);
  EXPECT_EQ(sequence("l2"), 12);
  EXPECT_EQ(sequence("l15"), 15);
  EXPECT_GE(rows.nextAgentSequence(), 16);

  struct Case {
    const char* status;
    const char* extra;
    bool shown;
  };
  const std::vector<Case> cases = {{"queued", "", true},       {"failed", "", true},     {"cancelled", "", true},
                                   {" Running ", "", true},    {"completed", "", false}, {"done", "", false},
                                   {"completed", R"(,"message":{"images":[{"uri":"dataset://i?id=1"}]})", true}};
  for (const auto& c : cases) {
    const auto data = std::string(R"({"kind":"image_generation","status":")") + c.status + "\"" + c.extra + "}";
    const auto message = messageForRow(listRow("img", 1, data.c_str()));
    ASSERT_TRUE(message) << c.status;
    EXPECT_EQ(shouldRenderDatasetThreadMessage(*message), c.shown) << c.status << c.extra;
  }
  EXPECT_FALSE(isImageGenerationPendingStatus(std::nullopt));
  EXPECT_FALSE(isImageGenerationPendingStatus(" "));
  EXPECT_TRUE(isImageGenerationPendingStatus("GENERATING"));
}

TEST(DatasetThreadMessageListTest, StoredRowMergedWithItsLiveToolCall) {
  const auto live = [](const char* arguments, const char* text, int bytes) {
    Json data = {{"kind", "tool_call"}, {"role", "assistant"}, {"tool", "write"}, {"status", "running"}};
    if (arguments) data["arguments"] = Json::parse(arguments);
    if (text) data["argument_delta_text"] = text;
    if (bytes) data["argument_delta_bytes"] = bytes;
    return listRow("call", 5, data.dump().c_str());
  };
  struct Case {
    const char* name;
    const char* stored;
    DatasetThreadRow live;
    const char* arguments;
    std::int64_t bytes;
  };
  const std::vector<Case> cases = {
      {"live arguments fill in", R"({"kind":"tool_call","tool":"write","status":"completed"})",
       live(R"({"path":"a"})", nullptr, 0), R"({"path":"a"})", 0},
      {"stored arguments stay", R"({"kind":"tool_call","tool":"write","arguments":{"path":"s"}})",
       live(R"({"path":"a"})", nullptr, 0), R"({"path":"s"})", 0},
      {"live argument text decoded", R"({"kind":"tool_call","tool":"write","argument_delta_bytes":3})",
       live(nullptr, R"({"path":"t"})", 12), R"({"path":"t"})", 12},
      {"the larger byte count", R"({"kind":"tool_call","tool":"write","argument_delta_bytes":40})",
       live(nullptr, nullptr, 12), nullptr, 40},
  };
  for (const auto& c : cases) {
    const auto stored = listRow("call", -1, c.stored);
    const auto merged = mergeDatasetAndLiveRow(stored, c.live);
    const auto data = *rowData(merged);
    EXPECT_EQ(fieldOf(data, "arguments"), c.arguments ? value(c.arguments) : ArrowValue()) << c.name;
    EXPECT_EQ(intValue(fieldOf(data, "argument_delta_bytes")), c.bytes) << c.name;
    // The stored row's own fields win; its missing sequence is the live one's.
    EXPECT_EQ(textForm(fieldOf(data, "status")), textForm(fieldOf(*rowData(stored), "status")).value_or("running"))
        << c.name;
    EXPECT_EQ(merged.sequence, ArrowValue(5)) << c.name;
  }

  // In the list: the stored call is shown with the live call's arguments.
  DatasetThreadRows rows;
  DatasetThreadRows::RowMap map;
  rows.applyRowsToMap({listRow("call", -1, R"({"kind":"tool_call","tool":"write","toolkit":"storage"})")}, map);
  rows.installStoredRows(map);
  ASSERT_TRUE(rows.upsertAgentRow(arrowValueFromJson({{"kind", "tool_call"}, {"role", "assistant"}, {"tool", "write"},
                                                      {"status", "running"}, {"arguments", {{"path", "a.txt"}}}}),
                                  "call", kRowTime, {}));
  const auto messages = datasetThreadMessages(rows);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]->toolCallEntry, messageForRow(listRow("call", -1, R"({"kind":"tool_call","tool":"write",
      "toolkit":"storage","arguments":{"path":"a.txt"},"status":"running"})"))->toolCallEntry);

  // Any other live row hides behind the stored row of its key.
  const auto storedText = listRow("m", -1, R"({"kind":"message","role":"assistant","text":"stored text"})");
  EXPECT_EQ(mergeDatasetAndLiveRow(storedText, listRow("m", 3, R"({"kind":"message","text":"live"})")), storedText);
}

TEST(DatasetThreadMessageListTest, Duplicates) {
  DatasetThreadRows rows;
  DatasetThreadRows::RowMap map;
  rows.applyRowsToMap(
      {listRow("u", 1, R"({"kind":"message","role":"user","text":"Question"})", 5),
       listRow("a", 2, R"({"kind":"message","role":"assistant","text":"Stored answer"})", 7),
       listRow("u", 3, R"({"kind":"message","role":"user","text":"Question again"})", 2)},
      map);
  rows.installStoredRows(map);
  // A live agent row of the same item and sequence as a stored one.
  rows.setNextAgentSequence(2);
  ASSERT_TRUE(rows.upsertAgentRow(arrowValueFromJson({{"kind", "message"}, {"role", "assistant"}, {"text", "Live answer"},
                                                      {"sender_name", "Bot"}}),
                                  "a", Timestamp::fromMicros(kRowTime.micros() + 6'000'000), {}));
  const auto messages = datasetThreadMessages(rows);
  ASSERT_EQ(messages.size(), 2u);
  // Two user messages of one item appear once, whatever their sequences:
  // the first one's text, the earlier time.
  EXPECT_EQ(messages[0]->text, "Question");
  EXPECT_EQ(messages[0]->createdAt, Timestamp::fromMicros(kRowTime.micros() + 2'000'000));
  // The agent's appear once too, the first in row order winning.
  EXPECT_EQ(messages[1]->text, "Live answer");
  EXPECT_EQ(messages[1]->senderName, "Bot");
  EXPECT_EQ(messages[1]->createdAt, Timestamp::fromMicros(kRowTime.micros() + 6'000'000));
  DatasetThreadMessage first{.itemId = "x", .kind = "message", .role = "agent", .text = " ",
                             .createdAt = Timestamp::fromMicros(9)};
  DatasetThreadMessage second{.itemId = "y", .kind = "message", .role = "agent", .text = "kept",
                              .createdAt = Timestamp::fromMicros(3), .senderName = "S", .phase = "commentary"};
  const auto merged = mergeDuplicateDatasetThreadMessage(first, second);
  EXPECT_EQ(merged.itemId, "x");
  EXPECT_EQ(merged.text, "kept");
  EXPECT_EQ(merged.createdAt, Timestamp::fromMicros(3));
  EXPECT_EQ(merged.senderName, "S");
  second.kind = "reasoning";
  EXPECT_EQ(mergeDuplicateDatasetThreadMessage(first, second), first);
  EXPECT_EQ(datasetThreadMessageDedupeKey(second, listRow("r", 4, "{}")), "agent:reasoning:r:4");
  EXPECT_EQ(datasetThreadMessageDedupeKey(second, listRow(nullptr, -1, "{}")), "agent:reasoning:y:");
}

// A stream the table records raw (started, pieces, ended) takes the place of
// the live row of its whole text, as a finished item's row does.
TEST(DatasetThreadMessageListTest, StoredStreamsReplaceTheirLiveRows) {
  const auto liveAnswer = arrowValueFromJson({{"kind", "message"}, {"role", "assistant"}, {"status", "completed"},
                                              {"text", "Hello there"}});
  const std::vector<DatasetThreadRow> table = {
      listRow("r1", 1, R"({"type":"tandrel.agent.text_content.started","item_id":"ans"})"),
      listRow("r2", 2, R"({"type":"tandrel.agent.text_content.delta","item_id":"ans","text":"Hello"})"),
      listRow("r3", 3, R"({"type":"tandrel.agent.text_content.delta","item_id":"ans","text":" there"})"),
      listRow("r4", 4, R"({"type":"tandrel.agent.text_content.ended","item_id":"ans"})")};
  DatasetThreadRows rows;
  ASSERT_TRUE(rows.upsertAgentRow(liveAnswer, "ans", kRowTime, {}));
  DatasetThreadRows::RowMap map;
  rows.applyRowsToMap(table, map);
  EXPECT_TRUE(rows.liveRows().empty());
  rows.installStoredRows(map);
  EXPECT_EQ(texts(datasetThreadMessages(rows)), std::vector<std::string>{"ans:Hello there"});
  // The same answer replayed live is declined; another text is not.
  EXPECT_FALSE(rows.upsertAgentRow(liveAnswer, "ans", kRowTime, {}));
  EXPECT_TRUE(rows.upsertAgentRow(agentText("Hello there, again"), "ans", kRowTime, {}));
  // Rows stored one by one reconcile once their caller says the last is in.
  DatasetThreadRows single;
  ASSERT_TRUE(single.upsertAgentRow(liveAnswer, "ans", kRowTime, {}));
  for (const auto& row : table) single.storeRow(row);
  EXPECT_EQ(single.liveRows().size(), 1u);
  single.reconcileLiveRowsWithStoredStreams();
  EXPECT_TRUE(single.liveRows().empty());
}

// The kept fold of the stored history gives what folding every row gives,
// through a stream that runs across the stored and the live rows, rows
// merged by item id, live rows sorting before stored ones and duplicates.
TEST(DatasetThreadMessageListTest, KeptFoldGivesTheFullList) {
  DatasetThreadRows rows;
  DatasetThreadRows::RowMap map;
  std::vector<DatasetThreadRow> stored;
  for (int i = 0; i < 40; ++i) {
    const auto item = "s" + std::to_string(i);
    const Json data = i % 4 == 0 ? Json{{"kind", "message"}, {"role", "user"}, {"text", "Q" + item}}
                                 : Json{{"kind", "message"}, {"role", "assistant"}, {"text", "A" + item}};
    stored.push_back(listRow(item.c_str(), i, data.dump().c_str(), i));
  }
  stored.push_back(listRow("open", 40, R"({"type":"tandrel.agent.text_content.started","item_id":"st"})", 40));
  stored.push_back(listRow("open", 41, R"({"type":"tandrel.agent.text_content.delta","item_id":"st","text":"Par"})", 41));
  stored.push_back(listRow("call", -1, R"({"kind":"tool_call","tool":"write","status":"completed"})", 42));
  rows.applyRowsToMap(stored, map);
  rows.installStoredRows(map);

  DatasetThreadMessageList list;
  const auto check = [&](const char* step) {
    EXPECT_EQ(texts(list.messages(rows)), texts(datasetThreadMessages(rows))) << step;
  };
  check("stored only");
  rows.upsertAgentRow(agentText("Live"), "live-1", Timestamp::fromMicros(kRowTime.micros() + 50'000'000), {});
  check("one live row");
  rows.upsertAgentRow(agentText("Live more"), "live-1", Timestamp::fromMicros(kRowTime.micros() + 50'000'000), {});
  check("the live row grows");
  rows.upsertAgentRow(arrowValueFromJson({{"type", "tandrel.agent.text_content.delta"}, {"item_id", "st"},
                                          {"text", "Partial"}}),
                      "st-live", Timestamp::fromMicros(kRowTime.micros() + 60'000'000), {});
  check("the stored stream continues live");
  rows.upsertAgentRow(arrowValueFromJson({{"kind", "tool_call"}, {"role", "assistant"}, {"tool", "write"},
                                          {"arguments", {{"path", "p"}}}}),
                      "call", kRowTime, {});
  check("a live call merged with its stored row");
  rows.setNextAgentSequence(3);
  rows.upsertAgentRow(agentText("Early"), "early", kRowTime, {});
  check("a live row among the stored ones");
  rows.removeLiveRow("early");
  check("gone again");
  rows.upsertAgentRow(agentText("As s1"), "dup", kRowTime, {});
  check("a duplicate of a stored message");
}

}  // namespace
}  // namespace tandrel::testing
