// Record batch states: bytes only, columns only, decoded and cached.

#include "arrow/record_batch.h"

#include "arrow_test_support.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

// Checks when a batch turns bytes into columns and what its accessors report in each state.
// Batches made from stream bytes decode when first asked for content and share the result with
// their copies; batches made from columns answer from those directly. Broken or absent input
// surfaces as an exception from the accessor, not from construction.
TEST(ArrowRecordBatch, DecodesOnFirstUseAndShares) {
  const QByteArray two = schemaFrame(int32Schema()) + recordBatchFrame(int32Batch()) + recordBatchFrame(int32Batch()) +
                         endOfStream();
  const ArrowRecordBatch batch = ArrowRecordBatch::fromIpcBytes(two);
  const ArrowRecordBatch copy = batch;
  EXPECT_EQ(batch.length(), 3);  // the first batch
  EXPECT_EQ(batch.columns().size(), 1u);
  EXPECT_EQ(batch.toRows().size(), 6u);  // every batch in the bytes
  // Comparing addresses proves that the copy reuses the same decoded table; equal contents would
  // not show that.
  EXPECT_EQ(&copy.decodedTable(), &batch.decodedTable());
  EXPECT_EQ(batch.ipcBytes(), two);
}

TEST(ArrowRecordBatch, SchemaWithoutBatches) {
  // A schema with no batches is a valid, empty stream, unlike one without a schema.
  const ArrowRecordBatch batch = ArrowRecordBatch::fromIpcBytes(schemaFrame(int32Schema()) + endOfStream());
  EXPECT_EQ(batch.schema(), int32Schema());
  EXPECT_TRUE(batch.columns().empty());
  EXPECT_EQ(batch.length(), 0);
  EXPECT_TRUE(batch.toRows().empty());
}

TEST(ArrowRecordBatch, FailedDecodesAreNotCached) {
  const ArrowRecordBatch empty = ArrowRecordBatch::fromIpcBytes(QByteArray());
  // Two accessors are tried on one object because a failed decode remembered as an empty table
  // would let the second succeed.
  EXPECT_EQ(ipcErrorOf([&] { (void)empty.length(); }), "IPC stream does not contain a schema message");
  EXPECT_EQ(ipcErrorOf([&] { (void)empty.schema(); }), "IPC stream does not contain a schema message");
  const ArrowRecordBatch nothing;
  EXPECT_EQ(ipcErrorOf([&] { (void)nothing.toRows(); }),
            "record batch was created from native columns and has not been serialized");
}

TEST(ArrowRecordBatch, RowsFromColumns) {
  const ArrowField a("a", std::make_shared<ArrowIntType>(32, true));
  const ArrowField b("b", ArrowUtf8Type::plain());
  // The schema lists field a twice; the last column's fourth value, 10, lies past the row count
  // and is dropped.
  const ArrowRecordBatch batch(ArrowSchema({a, b, a}),
                               {std::make_shared<ArrowValueArray>(a, std::vector<ArrowValue>{1, 2, 3}),
                                std::make_shared<ArrowValueArray>(b, std::vector<ArrowValue>{"x"}),
                                std::make_shared<ArrowValueArray>(a, std::vector<ArrowValue>{7, 8, 9, 10})});
  // The first column sets the row count; a repeated name keeps its place
  // and takes the later column; cells past a shorter column are null.
  Json rows = Json::array();
  for (const auto& row : batch.toRows()) rows.push_back(row.toJson());
  EXPECT_EQ(rows, Json::parse(R"([{"a":7,"b":"x"},{"a":8,"b":null},{"a":9,"b":null}])"));
  EXPECT_EQ(batch.toRows()[0]["b"], ArrowValue("x"));
  EXPECT_EQ(batch.length(), 3);
}

}  // namespace
}  // namespace tandrel::testing
