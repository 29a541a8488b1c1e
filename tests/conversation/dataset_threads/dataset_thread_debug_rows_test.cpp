// The debug rows of a dataset thread: stored and raw agent rows in row
// order, their types, times and signatures, secret answers redacted from
// either source, raw rows dropped when the table records them, and the
// delivery to the view's owner once per change, after the frame, never
// after the view is gone.

#include "conversation/dataset_threads/dataset_thread_debug_rows.h"

#include "dataset_thread_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

using namespace tandrel::chat;
using namespace std::chrono_literals;

DatasetThreadRows installed(std::vector<DatasetThreadRow> table) {
  DatasetThreadRows rows;
  DatasetThreadRows::RowMap map;
  rows.applyRowsToMap(std::move(table), map);
  rows.installStoredRows(map);
  return rows;
}

DatasetThreadDebugRow agentRow(const char* itemId, std::int64_t sequence, const char* payload) {
  DatasetThreadDebugRow row;
  row.itemId = itemId;
  row.sequence = sequence;
  row.timestamp = Timestamp::fromMicros(kRowTime.micros() + 123);
  row.data = value(payload);
  row.type = textForm(fieldOf(row.data, "type")).value_or(std::string());
  return row;
}

TEST(DatasetThreadDebugRowsTest, ListInRowOrder) {
  const auto rows = installed({threadRow("s2", 2, R"({"kind":"message","text":"stored"})"),
                               threadRow("s5", 5, R"({"message":{"type":" tandrel.agent.x "}})", ArrowValue("not a date")),
                               threadRow("s7", 7, R"("{\"kind\":\"reasoning\",\"text\":\"json text\"}")")});
  std::map<std::string, DatasetThreadDebugRow> agent;
  agent.emplace("message:m1", agentRow("a3", 3, R"({"type":"tandrel.agent.text_content.delta","message_id":"m1"})"));
  const auto list = datasetChatDebugRows(rows, agent);
  ASSERT_EQ(list.size(), 4u);
  std::vector<std::int64_t> sequences;
  for (const auto& row : list) sequences.push_back(row->sequence);
  EXPECT_EQ(sequences, (std::vector<std::int64_t>{2, 3, 5, 7}));

  EXPECT_EQ(list[0]->type, "message");
  EXPECT_EQ(list[0]->itemId, "s2");
  EXPECT_EQ(list[0]->timestamp, kRowTime);
  EXPECT_EQ(list[1]->type, "tandrel.agent.text_content.delta");
  EXPECT_EQ(list[2]->type, "tandrel.agent.x");
  EXPECT_EQ(list[2]->timestamp, std::nullopt);  // text that is no date
  EXPECT_EQ(textForm(fieldOf(list[3]->data, "text")), "json text");  // decoded
  // The signature is the row's JSON, times in ISO-8601 with microseconds.
  const auto signature = Json::parse(list[1]->signature());
  EXPECT_EQ(signature["timestamp"], Timestamp::fromMicros(kRowTime.micros() + 123).toIso8601());
  EXPECT_NE(signature["timestamp"].get<std::string>().find(".000123Z"), std::string::npos);
  EXPECT_EQ(signature["data"]["message_id"], "m1");
  EXPECT_EQ(Json::parse(list[0]->signature())["data"]["text"], "stored");
  // A row with no type at all, and one whose data is no map.
  EXPECT_EQ(debugRowType(value(R"({"data":{"kind":"  "}})")), std::nullopt);
  EXPECT_EQ(DatasetChatDebugRow::of(value(R"({"data":[1]})")).data, ArrowValue::map({}));
  // Bytes that are no UTF-8 still sign.
  ArrowMapBuilder broken;
  broken.set("item_id", std::string("bad\xff"));
  EXPECT_EQ(Json::parse(DatasetChatDebugRow::of(broken.build()).signature())["item_id"], "bad\xEF\xBF\xBD");
}

// The kept list places the agent rows as one sort of both does: before the
// first stored row they sort before, after the stored rows of their order.
TEST(DatasetThreadDebugRowsTest, KeptListPlacesAgentRowsAsTheFullList) {
  const auto rows = installed({threadRow("s2", 2, R"({"kind":"message","text":"a"})"),
                               threadRow("s4", 4, R"({"kind":"message","text":"b"})"),
                               threadRow("s6", 6, R"({"kind":"message","text":"c"})")});
  const auto sequences = [](const std::vector<DatasetChatDebugRowPtr>& list) {
    std::vector<std::string> out;
    for (const auto& row : list) out.push_back(std::to_string(row->sequence) + ":" + row->itemId.value_or(""));
    return out;
  };
  const std::vector<std::vector<std::pair<const char*, std::int64_t>>> cases = {
      {},
      {{"a0", 0}},
      {{"a9", 9}},
      {{"a0", 0}, {"a3", 3}, {"a5", 5}, {"a9", 9}},
      {{"a4", 4}, {"b4", 4}, {"a6", 6}},  // equal sequences: the item ids and times decide
      {{"a1", 1}, {"b1", 1}, {"c1", 1}},
  };
  DatasetChatDebugRowList kept;
  for (const auto& agentRows : cases) {
    std::map<std::string, DatasetThreadDebugRow> agent;
    for (const auto& [item, sequence] : agentRows) {
      agent.emplace(std::string("message:") + item, agentRow(item, sequence, R"({"type":"tandrel.agent.x"})"));
    }
    EXPECT_EQ(sequences(kept.rows(rows, agent)), sequences(datasetChatDebugRows(rows, agent))) << agentRows.size();
  }
}

TEST(DatasetThreadDebugRowsTest, SecretAnswersRedactedFromEitherSource) {
  const char* secret =
      R"({"type":"tandrel.agent.secret.response","request_id":"r","value":"s3cr3t","authorization_code":"c0de"})";
  const auto rows = installed({threadRow("s1", 1, secret),
                               threadRow("s2", 2, R"({"kind":"event","message":{"type":"tandrel.agent.secret.response",
                                                     "value":"s3cr3t"}})")});
  std::map<std::string, DatasetThreadDebugRow> agent;
  agent.emplace("message:m", agentRow("a", 3, secret));
  for (const auto& row : datasetChatDebugRows(rows, agent)) {
    EXPECT_EQ(row->signature().find("s3cr3t"), std::string::npos) << row->signature();
    EXPECT_EQ(row->signature().find("c0de"), std::string::npos) << row->signature();
    EXPECT_EQ(row->row.toJson().dump().find("s3cr3t"), std::string::npos);
    EXPECT_EQ(row->data.toJson().dump().find("s3cr3t"), std::string::npos);
    EXPECT_EQ(debugJsonValue(row->row).dump().find("s3cr3t"), std::string::npos);
  }
  // A row whose data is still JSON text shows it decoded, and redacted.
  ArrowMapBuilder raw;
  raw.set("item_id", "s3");
  raw.set("data", secret);
  const auto fromText = DatasetChatDebugRow::of(raw.build());
  EXPECT_EQ(fromText.signature().find("s3cr3t"), std::string::npos) << fromText.signature();
  EXPECT_EQ(fromText.data.toJson().dump().find("c0de"), std::string::npos);
  EXPECT_EQ(textForm(fieldOf(fromText.data, "request_id")), "r");
  // What is no secret answer keeps its values.
  const auto kept = withoutSecretValues(value(R"({"type":"tandrel.agent.other","value":"v"})"));
  EXPECT_EQ(textForm(fieldOf(kept, "value")), "v");
}

// A stored row's debug row is the one its row map gives, for rows of every
// shape: decoded data, data that is no JSON, a secret answer, odd fields.
TEST(DatasetThreadDebugRowsTest, StoredRowsShowAsTheirRowMap) {
  const char* secret = R"({"type":"tandrel.agent.secret.response","value":"s3cr3t","note":"n"})";
  auto textData = threadRow("t", 4, "{}");
  textData.data = ArrowValue(std::string("not json {"));
  auto listData = threadRow("l", 5, R"([1, 2])");
  auto oddFields = threadRow("o", 6, R"({"kind":"message","text":"hi"})");
  oddFields.sequence = ArrowValue("7");
  oddFields.timestamp = ArrowValue("not a time");
  oddFields.turnId = ArrowValue();
  auto nested = threadRow("n", 8, R"({"message":{"type":" tandrel.agent.x ","value":"v"}})");
  auto secretText = threadRow("st", 9, "{}");
  secretText.data = ArrowValue(std::string(secret));  // text a later decode never saw
  for (const auto& row : std::vector<DatasetThreadRow>{threadRow("m", 1, R"({"type":"tandrel.agent.turn.ended"})"),
                                                       threadRow("s", 2, secret), textData, listData, oddFields,
                                                       nested, secretText}) {
    const auto entry = DatasetThreadRows::entryFor(row);
    ArrowMapBuilder map;
    map.set("item_id", entry->row.itemId);
    map.set("sequence", entry->row.sequence);
    map.set("timestamp", entry->row.timestamp);
    map.set("turn_id", entry->row.turnId);
    map.set("data", entry->row.data);
    const auto expected = DatasetChatDebugRow::of(map.build());
    const auto shown = datasetChatDebugRow(*entry);
    SCOPED_TRACE(expected.signature());
    EXPECT_EQ(shown->signature(), expected.signature());
    EXPECT_EQ(shown->row, expected.row);
    EXPECT_EQ(shown->data, expected.data);
    EXPECT_EQ(shown->sequence, expected.sequence);
    EXPECT_EQ(shown->timestamp, expected.timestamp);
    EXPECT_EQ(shown->itemId, expected.itemId);
    EXPECT_EQ(shown->turnId, expected.turnId);
    EXPECT_EQ(shown->type, expected.type);
    EXPECT_EQ(shown->signature().find("s3cr3t"), std::string::npos);
  }
}

TEST(DatasetThreadDebugRowsTest, RawRowsTheTableRecordsGo) {
  struct Case {
    const char* name;
    const char* stored;
    std::vector<std::string> left;
  };
  const std::vector<Case> cases = {
      {"by message id", R"({"kind":"message","message_id":" m1 "})", {"b", "c"}},
      {"by item id and type", R"({"type":" tandrel.agent.text_content.delta "})", {"a", "c"}},
      {"without a type only by message id", R"({"kind":"message"})", {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    std::map<std::string, DatasetThreadDebugRow> agent;
    agent.emplace("a", agentRow("x", 1, R"({"type":"tandrel.agent.other","message_id":"m1"})"));
    agent.emplace("b", agentRow(" item ", 2, R"({"type":"tandrel.agent.text_content.delta","message_id":"m2"})"));
    agent.emplace("c", agentRow("other", 3, R"({"type":"tandrel.agent.text_content.delta","message_id":"m3"})"));
    removeReconciledAgentDebugRowsForDatasetRow(agent, threadRow("item", 9, c.stored));
    std::vector<std::string> left;
    for (const auto& [key, row] : agent) left.push_back(key);
    EXPECT_EQ(left, c.left) << c.name;
  }
}

// The view's owner, as small as can be: a callback and the notifier.
struct DebugRowsOwner {
  explicit DebugRowsOwner(async::FrameScheduler& frames) : notifier(frames) {}
  std::vector<std::vector<DatasetChatDebugRowPtr>> delivered;
  DatasetChatDebugRowsNotifier notifier;
  DatasetChatDebugRowsNotifier::Callback callback = [this](const auto& rows) { delivered.push_back(rows); };
};

TEST(DatasetThreadDebugRowsTest, DeliveredOncePerChangeAfterTheFrame) {
  async::FrameScheduler frames;
  DebugRowsOwner owner(frames);
  const auto rowsA = datasetChatDebugRows(installed({threadRow("s1", 1, R"({"kind":"message","text":"a"})")}), {});
  owner.notifier.notifyDebugRowsChanged(rowsA, owner.callback);
  EXPECT_TRUE(owner.delivered.empty());  // not during the build
  ASSERT_TRUE(pumpUntil([&] { return owner.delivered.size() == 1; }));
  // The same rows again, even as new objects: nothing.
  owner.notifier.notifyDebugRowsChanged(
      datasetChatDebugRows(installed({threadRow("s1", 1, R"({"kind":"message","text":"a"})")}), {}), owner.callback);
  pumpFor(50ms);
  EXPECT_EQ(owner.delivered.size(), 1u);
  // A change, then one more before the frame: both delivered, in order.
  const auto rowsB = datasetChatDebugRows(installed({threadRow("s1", 1, R"({"kind":"message","text":"b"})")}), {});
  owner.notifier.notifyDebugRowsChanged(rowsB, owner.callback);
  owner.notifier.notifyDebugRowsChanged(rowsA, owner.callback);
  ASSERT_TRUE(pumpUntil([&] { return owner.delivered.size() == 3; }));
  EXPECT_EQ(owner.delivered[1], rowsB);
  EXPECT_EQ(owner.delivered[2], rowsA);
  // Without a callback nothing is kept either: the next call delivers.
  owner.notifier.notifyDebugRowsChanged(rowsB, {});
  pumpFor(50ms);
  EXPECT_EQ(owner.delivered.size(), 3u);
}

// A table read again keeps the debug rows of the rows it still holds as
// they were: signed once, compared by address, nothing delivered.
TEST(DatasetThreadDebugRowsTest, TableReadAgainKeepsTheDebugRowsOfUnchangedRows) {
  const std::vector<DatasetThreadRow> table = {threadRow("s1", 1, R"({"kind":"message","text":"a"})"),
                                               threadRow("s2", 2, R"({"kind":"message","text":"b"})")};
  auto changed = table;
  changed[1] = threadRow("s2", 2, R"({"kind":"message","text":"c"})");
  DatasetThreadRows rows;
  const auto load = [&rows](std::vector<DatasetThreadRow> read) {
    DatasetThreadRows::RowMap map;
    rows.applyRowsToMap(std::move(read), map);
    rows.installStoredRows(std::move(map));
  };
  async::FrameScheduler frames;
  DebugRowsOwner owner(frames);
  DatasetChatDebugRowList list;
  load(table);
  const auto first = list.rows(rows, {});
  owner.notifier.notifyDebugRowsChanged(first, owner.callback);
  ASSERT_TRUE(pumpUntil([&] { return owner.delivered.size() == 1; }));

  load(table);
  const auto again = list.rows(rows, {});
  EXPECT_EQ(again, first);
  owner.notifier.notifyDebugRowsChanged(again, owner.callback);
  pumpFor(50ms);
  EXPECT_EQ(owner.delivered.size(), 1u);

  load(changed);
  const auto next = list.rows(rows, {});
  ASSERT_EQ(next.size(), 2u);
  EXPECT_EQ(next[0], first[0]);
  EXPECT_NE(next[1], first[1]);
  EXPECT_EQ(Json::parse(next[1]->signature())["data"]["text"], "c");
  owner.notifier.notifyDebugRowsChanged(next, owner.callback);
  ASSERT_TRUE(pumpUntil([&] { return owner.delivered.size() == 2; }));
  EXPECT_EQ(owner.delivered[1], next);
}

TEST(DatasetThreadDebugRowsTest, NothingAfterTheOwnerIsGone) {
  async::FrameScheduler frames;
  int calls = 0;
  {
    DatasetChatDebugRowsNotifier notifier(frames);
    notifier.notifyDebugRowsChanged({}, [&](const auto&) { ++calls; });
  }
  pumpFor(50ms);
  EXPECT_EQ(frames.pendingCallbacks(), 0u);
  EXPECT_EQ(calls, 0);
  // An empty list is a list too: delivered once.
  DatasetChatDebugRowsNotifier notifier(frames);
  notifier.notifyDebugRowsChanged({}, [&](const auto&) { ++calls; });
  notifier.notifyDebugRowsChanged({}, [&](const auto&) { ++calls; });
  ASSERT_TRUE(pumpUntil([&] { return calls == 1; }));
  pumpFor(20ms);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tandrel::testing
