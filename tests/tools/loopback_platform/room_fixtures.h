#pragma once

// What a seeded room holds, made when the platform starts (nothing binary is
// kept in the sources): files of every kind the previews handle — text,
// code, markdown, a PNG image drawn with QImage, a PDF written with
// QPdfWriter, a TSV —, a dataset table of 10 000 rows and a few small ones
// in other namespaces and on another branch, and a synchronized
// document with its schema. Needs a QGuiApplication (fonts for the image and
// the PDF).

#include "arrow/values.h"
#include "core/json.h"

#include <QByteArray>

#include <map>
#include <string>
#include <vector>

namespace tandrel::testing {
class TestDatasetToolkit;
class TestStorageToolkit;
class TestSyncToolkit;
}  // namespace tandrel::testing

namespace tandrel::loopback {

inline constexpr const char* kSampleTable = "measurements";
inline constexpr int kSampleTableRows = 10'000;
inline constexpr const char* kSampleDocument = "docs/plan.document";
// A chat thread kept in a dataset table ("dataset://threads/assistant"):
// rows of several message types, in sequence, with a new row now and then.
inline constexpr const char* kSampleThreadTable = "assistant";
inline constexpr const char* kSampleThreadNamespace = "threads";
inline constexpr int kSampleThreadRows = 24;
// A document that describes a schema, which the document pane publishes.
inline constexpr const char* kSampleSchemaDocument = "docs/task.schema";

struct FixtureFile {
  QByteArray data;
  std::string mimeType;
};

// The sample files by path.
[[nodiscard]] std::map<std::string, FixtureFile> sampleFiles(const std::string& roomName);
// The schema of ".document" documents: headings, markdown blocks, steps,
// files and plans.
[[nodiscard]] Json documentSchema();

// Tables of the default namespace ("orders", "orders.v3", "my table%"), of
// the namespace sales/eu and of the branch "dev", beside the sample table.
void seedDatasetNamespaces(testing::TestDatasetToolkit& datasets);

// Row `sequence` of the sample thread table.
[[nodiscard]] std::vector<ArrowValue> sampleThreadRow(int sequence);
// Appends the next row to the sample thread table, as its agent would.
void appendSampleThreadRow(testing::TestDatasetToolkit& datasets, int sequence);

// Puts the samples into a room's toolkits.
void seedRoom(const std::string& roomName, testing::TestStorageToolkit& storage, testing::TestDatasetToolkit& datasets,
              testing::TestSyncToolkit& sync);

}  // namespace tandrel::loopback
