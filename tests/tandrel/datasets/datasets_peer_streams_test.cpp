// A table whose Arrow streams another implementation wrote (the apache-arrow
// package): the client reads them as the service hands them on, unchanged,
// and filters built from their cell values find the rows again.

#include "datasets_fixture.h"

#include "arrow/type_syntax.h"
#include "core/text_codec.h"
#include "support/node_process.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

struct PeerTable {
  QByteArray schema;
  std::vector<QByteArray> batches;
  Json rows;  // every row, in the JSON form of our cells
};

PeerTable peerTable() {
  const auto result = runNodeScript(sourceDir() + "/tests/tandrel/datasets/datasets_arrow_fixtures.mjs");
  if (result.exitCode != 0) throw std::runtime_error("datasets_arrow_fixtures.mjs: " + result.err);
  const Json out = Json::parse(result.out);
  PeerTable table;
  table.schema = base64Decode(out["schema"].get<std::string>());
  for (const auto& batch : out["batches"]) table.batches.push_back(base64Decode(batch.get<std::string>()));
  table.rows = out["rows"];
  return table;
}

Json rowsJson(const std::vector<ArrowRow>& rows) {
  Json out = Json::array();
  for (const auto& row : rows) out.push_back(row.toJson());
  return out;
}

class DatasetsPeerStreamsTest : public DatasetsFixture {
protected:
  void SetUp() override {
    peer = peerTable();
    toolkit.putTableStreams("images", peer.schema, peer.batches);
  }

  PeerTable peer;
};

TEST_F(DatasetsPeerStreamsTest, ReadsTheSchemaAndBatchesAsWritten) {
  auto& ds = datasets();
  EXPECT_EQ(formatArrowSchema(waitFor(ds.inspect("images"))),
            "id utf8 not null,\nn int64,\nat timestamp[ms, \"UTC\"],\ndata binary,\ntags list<item utf8>,\n"
            "score float64");

  const auto batches = waitFor(ds.search("images"));
  ASSERT_EQ(batches.size(), peer.batches.size());
  for (std::size_t i = 0; i < batches.size(); ++i) EXPECT_EQ(batches[i].ipcBytes(), peer.batches[i]) << i;
  EXPECT_EQ(rowsJson(tableFromBatches(batches).toRows()), peer.rows);

  // The snapshot of a watch carries the same batches, then "ready".
  std::vector<DatasetTableWatchEvent> events;
  auto watch = ds.watchTable("images").listen([&](const DatasetTableWatchEvent& e) { events.push_back(e); });
  ASSERT_TRUE(pumpUntil([&] { return events.size() == peer.batches.size() + 1; }));
  Json watched = Json::array();
  for (std::size_t i = 0; i < peer.batches.size(); ++i) {
    ASSERT_TRUE(events[i].batch);
    for (const auto& row : events[i].batch->toRows()) watched.push_back(row.toJson());
  }
  EXPECT_EQ(watched, peer.rows);
  EXPECT_EQ(events.back().event, "ready");
  watch.cancel();
}

TEST_F(DatasetsPeerStreamsTest, FiltersBuiltFromItsCellsFindTheirRows) {
  auto& ds = datasets();
  const auto rows = waitFor(ds.searchTable("images")).toRows();
  ASSERT_EQ(rows.size(), 3u);
  // Text with both kinds of quote, a 64-bit integer at its lower bound, a
  // millisecond timestamp and bytes, each taken from a row the peer wrote.
  struct Case {
    const char* column;
    std::size_t row;
  };
  for (const auto& c : std::vector<Case>{{"id", 2}, {"n", 2}, {"at", 0}, {"data", 0}, {"score", 2}}) {
    SCOPED_TRACE(c.column);
    const auto found = waitFor(ds.searchTable("images", {.where = DatasetWhere::equals({{c.column, rows[c.row][c.column]}})}));
    EXPECT_EQ(rowsJson(found.toRows()), Json::array({peer.rows[c.row]}));
  }
  EXPECT_EQ(startOf("search")["where"], "score = -1.25");

  const auto table = waitFor(ds.sqlTable("select id, score from images where n = 1"));
  EXPECT_EQ(rowsJson(table.toRows()), Json::parse(R"([{"id":"img-1","score":0.5}])"));
  EXPECT_EQ(waitFor(ds.count("images", DatasetWhere::equals({{"n", nullptr}}))), 1);
}

}  // namespace
}  // namespace tandrel::testing
