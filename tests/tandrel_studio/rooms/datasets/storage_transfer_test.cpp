#include "tandrel_studio/rooms/datasets/storage_transfer.h"

#include "tandrel/room/room_server_exception.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using Format = DatasetStorageFormat;

TEST(StorageTransfer, ASourceFileSuggestsItsTableName) {
  const std::pair<const char*, const char*> cases[] = {
      {"reports/sales.2024.csv", "sales_2024"},
      {"orders.csv", "orders"},
      {"a/b/c/archive.tar.gz", "archive_tar"},
      {"no_extension", "no_extension"},
      {"folder.v2/data", "data"},
      {"x.y.z.parquet", "x_y_z"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(suggestDatasetTableNameFromImportPath(path), name) << path;
}

TEST(StorageTransfer, TheExportFileNameFollowsTheFormat) {
  EXPECT_EQ(initialExportFileName("orders", Format::parquet), "orders.parquet");
  const struct {
    const char* typed;
    Format from;
    Format to;
    const char* result;
  } cases[] = {
      {"orders.parquet", Format::parquet, Format::csv, "orders.csv"},
      {"orders.csv", Format::csv, Format::excel, "orders.xlsx"},
      {"orders.xlsx", Format::excel, Format::json, "orders.json"},
      {"   ", Format::parquet, Format::tsv, "orders.tsv"},
      {"data.PARQUET", Format::parquet, Format::csv, "data.csv"},
      {"My.Data.Csv", Format::csv, Format::arrow, "My.Data.arrow"},
      {"data.txt", Format::parquet, Format::csv, "data.txt"},
      {"orders", Format::parquet, Format::csv, "orders"},
      // A name that only looks like the old default in another case keeps its stem.
      {"ORDERS.parquet", Format::parquet, Format::arrow, "ORDERS.arrow"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exportFileNameForFormat(c.typed, "orders", c.from, c.to), c.result) << c.typed;
  }
}

TEST(StorageTransfer, FormatsAndModesAreListedInTheServiceOrder) {
  QStringList labels;
  for (const auto& choice : datasetStorageFormats()) labels << choice.label;
  EXPECT_EQ(labels.join(','), "Auto,JSON,Arrow,CSV,TSV,Parquet,Excel");
  labels.clear();
  for (const auto& choice : datasetExportFormats()) labels << choice.label + '.' + choice.exportExtension;
  EXPECT_EQ(labels.join(','), "JSON.json,Arrow.arrow,CSV.csv,TSV.tsv,Parquet.parquet,Excel.xlsx");
  labels.clear();
  for (const auto& choice : datasetImportModes()) labels << choice.label + '=' + QString::fromStdString(wireText(choice.mode));
  EXPECT_EQ(labels.join(','), "Create=create,Replace=replace,Merge=merge");
  for (const char* path : {"a.csv", "b/C.TSV", "x.Parquet", "y.xlsm", "z.feather", "q.ipc", "r.json", "s.arrow"}) {
    EXPECT_TRUE(isImportablePath(path)) << path;
  }
  for (const char* path : {"a.txt", "csv", "folder.csv/readme", "b.csv.bak"}) EXPECT_FALSE(isImportablePath(path)) << path;
}

TEST(StorageTransfer, TheImportRequestIsCheckedAndKeepsOnlyTheOptionsItsChoicesUse) {
  using Mode = DatasetImportMode;
  const auto request = readDatasetImport(" sales ", QString("in/sales.csv"), Mode::merge, Format::csv, "  ", "Sheet1");
  EXPECT_EQ(request.table, "sales");
  EXPECT_EQ(request.path, "in/sales.csv");
  EXPECT_EQ(request.on, std::optional<std::string>(""));  // a blank merge key is sent empty
  EXPECT_EQ(request.sheet, std::nullopt);                 // not an Excel import
  const auto excel = readDatasetImport("t", QString("t.xlsx"), Mode::create, Format::excel, "id", " Q1 ");
  EXPECT_EQ(excel.on, std::nullopt);
  EXPECT_EQ(excel.sheet, std::optional<std::string>("Q1"));
  EXPECT_EQ(readDatasetImport("t", QString("t.xlsx"), Mode::replace, Format::excel, "", "  ").sheet, std::nullopt);

  const struct {
    const char* table;
    std::optional<QString> source;
    const char* message;
  } failures[] = {
      {"  ", QString("a.csv"), "Table name is required."},
      {"  ", std::nullopt, "Table name is required."},
      {"t", std::nullopt, "Select a file to import."},
      {"t", QString(), "Select a file to import."},
  };
  for (const auto& f : failures) {
    try {
      (void)readDatasetImport(f.table, f.source, Mode::create, Format::autoDetect, "", "");
      ADD_FAILURE() << f.message;
    } catch (const RoomServerException& error) {
      EXPECT_EQ(error.message(), f.message);
    }
  }
}

TEST(StorageTransfer, StoragePathsFromTypedNamesStayInsideTheirFolder) {
  EXPECT_EQ(exportTargetPath("", " orders.csv "), "orders.csv");
  EXPECT_EQ(exportTargetPath("exports/2024", "orders.csv"), "exports/2024/orders.csv");
  EXPECT_EQ(exportTargetPath("exports/", "sub/orders.csv"), "exports/sub/orders.csv");
  EXPECT_EQ(uploadTargetPath("in", "report.csv"), "in/report.csv");
  const std::pair<const char*, const char*> refused[] = {
      {"   ", "File name is required."},
      {"../orders.csv", "Cannot export to \"exports/../orders.csv\": it has a \".\" or \"..\" segment"},
      {"/etc/orders.csv", "Cannot export to \"/etc/orders.csv\": it starts with \"/\""},
      {"a//b.csv", "Cannot export to \"exports/a//b.csv\": it has an empty segment"},
      {"a\\b.csv", "Cannot export to \"exports/a\\b.csv\": it contains a backslash"},
  };
  for (const auto& [name, message] : refused) {
    try {
      (void)exportTargetPath("exports", name);
      ADD_FAILURE() << name;
    } catch (const RoomServerException& error) {
      EXPECT_EQ(error.message(), message);
    }
  }
  EXPECT_THROW((void)uploadTargetPath("in", "../../x.csv"), RoomServerException);
}

}  // namespace
}  // namespace tandrel::studio
