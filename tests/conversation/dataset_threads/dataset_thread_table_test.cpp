// Thread tables written by apache-arrow, served by the test room's dataset
// toolkit and read through the datasets client, as the thread view reads
// them.

#include "conversation/dataset_threads/dataset_chat_thread.h"
#include "conversation/dataset_threads/dataset_thread_rows.h"

#include "arrow/record_batch.h"
#include "core/text_codec.h"
#include "support/node_process.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/room_client_fixture.h"
#include "support/test_support.h"
#include "tandrel/datasets/datasets_client.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

using namespace tandrel::chat;

// The tables come from a Node script and are registered with the toolkit in SetUp; rowsOf then
// fetches them through a real client, so a test sees rows that have passed through the Arrow
// streams.
class DatasetThreadTableTest : public RoomClientFixture {
protected:
  void SetUp() override {
    // The script prints one JSON object whose tables each have a name, a schema and a list of
    // batches, the latter two in base64. The exit code is checked before parsing, so a failed
    // script reports its error output instead of a JSON error.
    const auto result = runNodeScript(sourceDir() + "/tests/conversation/dataset_threads/dataset_thread_tables.mjs");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Json out = Json::parse(result.out);
    for (const auto& table : out["tables"]) {
      std::vector<QByteArray> batches;
      for (const auto& batch : table["batches"]) batches.push_back(base64Decode(batch.get<std::string>()));
      names.push_back(table["name"].get<std::string>());
      toolkit.putTableStreams(names.back(), base64Decode(table["schema"].get<std::string>()), std::move(batches));
    }
  }

  std::vector<DatasetThreadRow> rowsOf(const std::string& table) {
    // The client starts at the first read, after SetUp has registered the tables, and serves the
    // later reads of the same test.
    if (!client) startClient();
    std::vector<DatasetThreadRow> rows;
    for (const auto& batch : waitFor(client->datasets().search(table))) {
      // Rows of successive batches are joined in the order they arrive, so the caller need not
      // know how a table was split.
      for (const auto& row : batch.toRows()) rows.push_back(DatasetThreadRow::fromArrowRow(row));
    }
    return rows;
  }

  TestDatasetToolkit toolkit{host};
  std::vector<std::string> names;
};

TEST_F(DatasetThreadTableTest, EveryTimestampUnitAndBothDataForms) {
  const auto first = Timestamp::fromMillis(1'700'000'000'000);
  ASSERT_EQ(names.size(), 5u);
  // The tables store the same five rows in different forms, so one set of expectations holds for
  // each.
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const auto rows = rowsOf(name);
    ASSERT_EQ(rows.size(), 5u);

    // The fourth row yields no key, although the rows around it do.
    std::vector<std::optional<std::string>> keys;
    for (const auto& row : rows) keys.push_back(datasetThreadRowKey(row));
    EXPECT_EQ(keys, (std::vector<std::optional<std::string>>{"sequence:1", "sequence:2", "sequence:3", std::nullopt,
                                                             "sequence:5"}));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Row i is i seconds after the first, whatever unit the table stores.
      EXPECT_EQ(rowTimestamp(rows[i]), Timestamp::fromMillis(first.millis() + std::int64_t(i) * 1000)) << i;
    }

    const auto user = messageForRow(rows[0]);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->role, "user");
    EXPECT_EQ(user->text, "Hi there");
    EXPECT_EQ(user->turnId, "t1");
    const auto agent = messageForRow(rows[1]);
    ASSERT_TRUE(agent);
    EXPECT_EQ(agent->role, "agent");
    EXPECT_EQ(agent->senderName, "Bot");
    const auto tool = messageForRow(rows[2]);
    ASSERT_TRUE(tool && tool->toolCallEntry);
    EXPECT_EQ(tool->kind, "tool_call");
    EXPECT_EQ(tool->toolCallEntry->headline.verb, "Ran");
    EXPECT_NE(tool->text.find("lookup"), std::string::npos) << tool->text;
    // The fifth row has a key but makes no message.
    EXPECT_FALSE(messageForRow(rows[4]));

    // The rows model keeps every row with an item id, and its next stored
    // row replaces the live row of the same reply.
    DatasetThreadRows model;
    // The live reply goes in first, so that storing the table's rows has something to replace.
    ASSERT_TRUE(model.upsertAgentRow(ArrowValue::map({{ArrowValue("kind"), ArrowValue("message")},
                                                      {ArrowValue("role"), ArrowValue("assistant")},
                                                      {ArrowValue("text"), ArrowValue("Hello")}}),
                                     "a1", first, std::nullopt));
    std::vector<std::string> removed;
    for (const auto& row : rows) {
      for (auto& key : model.storeRow(row).removedLiveRows) removed.push_back(std::move(key));
    }
    EXPECT_EQ(model.storedRows().size(), 4u);
    // The live row is reported once over all five stores, not again for later rows.
    EXPECT_EQ(removed, std::vector<std::string>{"a1"});
    EXPECT_EQ(model.highestStoredSequence(), 5);
  }
}

}  // namespace
}  // namespace tandrel::testing
