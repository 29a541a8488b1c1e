// The writer's byte layout, against the golden bytes of the format's worked
// example.

#include "arrow/ipc_writer.h"

#include "arrow/record_batch.h"
#include "arrow_test_support.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// One nullable int32 field named "a", no metadata.
const char* kGoldenSchemaStream =
    "ffffffff a8000000 10000000 0c001800 04000600 08001000 0c000000 04000100"
    "20000000 00000000 00000000 00000000 0c001000 04000800 00000000 00000000"
    "10000000 00000000 08000000 00000000 01000000 1c000000 12002000 04000800"
    "0c001000 00000000 00000000 00000000 18000000 1c000000 01000000 02000000"
    "20000000 00000000 00000000 00000000 01000000 61000000 08000c00 04000800"
    "08000000 20000000 01000000 00000000 ffffffff 00000000";

TEST(ArrowIpcWriter, SchemaStreamGoldenBytes) {
  const QByteArray golden = hex(kGoldenSchemaStream);
  ASSERT_EQ(golden.size(), 184);
  EXPECT_EQ(writeArrowIpcSchema(int32Schema()).toHex(' '), golden.toHex(' '));
  EXPECT_EQ(ArrowIpcSchema::fromSchema(int32Schema()).bytes(), golden);
}

}  // namespace
}  // namespace tandrel::testing
