#pragma once

// What a seeded room holds, made when the platform starts (nothing binary is
// kept in the sources): files of every kind the previews handle — text,
// code, markdown, a PNG image drawn with QImage, a PDF written with
// QPdfWriter, a TSV —, a dataset table of 10 000 rows and a few small ones
// in other namespaces and on another branch, and a synchronized
// document with its schema. Needs a QGuiApplication (fonts for the image and
// the PDF).

#include "core/json.h"

#include <QByteArray>

#include <map>
#include <string>

namespace tandrel::testing {
class TestDatasetToolkit;
class TestStorageToolkit;
class TestSyncToolkit;
}  // namespace tandrel::testing

namespace tandrel::loopback {

inline constexpr const char* kSampleTable = "measurements";
inline constexpr int kSampleTableRows = 10'000;
inline constexpr const char* kSampleDocument = "docs/plan.document";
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

// Puts the samples into a room's toolkits.
void seedRoom(const std::string& roomName, testing::TestStorageToolkit& storage, testing::TestDatasetToolkit& datasets,
              testing::TestSyncToolkit& sync);

}  // namespace tandrel::loopback
