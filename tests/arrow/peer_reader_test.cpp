// Streams written by an independent implementation (the apache-arrow npm
// package, plus hand-assembled FlatBuffers for layouts it cannot write) read
// back to the rows it was given.

#include "arrow_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

// Two tests guard reading from opposite ends. The first lets a Node script fill a temporary
// directory with stream files and a manifest, then decodes each listed file and compares its cells
// with the rows the manifest records. The second assembles a stream from hand-built frames and
// hands it to the command-line tool, checking exit codes and exact output text.
TEST(ArrowPeerReader, ReadsEveryStreamThePeerWrites) {
  TempDir dir;
  const auto result = runNodeScript("peer_streams.mjs", {dir.path()});
  ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
  const Json manifest = json::parse(readBinaryFile(dir.file("manifest.json")).toStdString());
  // A lower bound is needed because a script that exits with 0 but lists nothing would leave the
  // loop below empty and the test green.
  ASSERT_GE(manifest.size(), 15u);
  for (const auto& entry : manifest) {
    const std::string name = entry["name"];
    SCOPED_TRACE(name);
    // Catching per entry lets the remaining streams still be checked after one fails to decode.
    try {
      EXPECT_EQ(rowsJson(readBinaryFile(dir.file(entry["file"]))), entry["rows"]);
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
  }
}

}  // namespace
}  // namespace tandrel::testing

namespace tandrel::testing {
namespace {

TEST(ArrowIpcTool, PrintsRowsAndFailsOnBadStreams) {
  TempDir dir;
  const QByteArray stream = schemaFrame(int32Schema()) + recordBatchFrame(int32Batch()) + endOfStream();
  writeBinaryFile(dir.file("good.arrows"), stream);
  const auto good = runProcess(TANDREL_ARROW_IPC_TOOL, {"rows", dir.file("good.arrows")});
  ASSERT_EQ(good.exitCode, 0) << good.err.toStdString();
  EXPECT_EQ(json::parse(good.out.toStdString()), Json::parse(R"([{"a":1},{"a":null},{"a":3}])"));

  const auto schema = runProcess(TANDREL_ARROW_IPC_TOOL, {"schema", dir.file("good.arrows")});
  ASSERT_EQ(schema.exitCode, 0) << schema.err.toStdString();
  EXPECT_EQ(schema.out.toStdString(), "a int32\n");

  // An end marker alone is well framed but carries no schema, so both commands must exit with 1
  // and name the cause on stderr.
  writeBinaryFile(dir.file("bad.arrows"), endOfStream());
  for (const char* command : {"rows", "schema"}) {
    const auto bad = runProcess(TANDREL_ARROW_IPC_TOOL, {command, dir.file("bad.arrows")});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.err.toStdString(), "ArrowIpcFormatException: IPC stream does not contain a schema message\n");
  }
}

}  // namespace
}  // namespace tandrel::testing
