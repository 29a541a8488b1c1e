#include "tandrel_studio/rooms/documents/dataset_document_paths.h"

#include "tandrel_studio/rooms/documents/open_document.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using Segments = std::vector<std::string>;

struct TablePathCase {
  const char* path;
  std::optional<TableDocumentRoute> route;
};

TEST(DatasetDocumentPaths, ReadsTablePaths) {
  const TablePathCase cases[] = {
      {".datasets/main/default/orders.lance", TableDocumentRoute{"orders", std::nullopt, std::nullopt, std::nullopt}},
      {".datasets/dev/sales/eu/orders.v12.lance", TableDocumentRoute{"orders", Segments{"sales", "eu"}, "dev", 12}},
      {".datasets/main/a%2Fb/my%20table%25.lance", TableDocumentRoute{"my table%", Segments{"a/b"}, std::nullopt, {}}},
      {".datasets/main/50%off/t.lance", TableDocumentRoute{"t", Segments{"50%off"}, std::nullopt, std::nullopt}},
      {".datasets/main/default/orders.v3.v4.lance", TableDocumentRoute{"orders.v3", std::nullopt, std::nullopt, 4}},
      {".datasets/main/default/.lance", TableDocumentRoute{".lance", std::nullopt, std::nullopt, std::nullopt}},
      {".datasets/main/orders.lance", std::nullopt},
      {".datasets/main/default/orders.parquet", std::nullopt},
      {"datasets/main/default/orders.lance", std::nullopt},
      {".datasets/main/default/.v3.lance", std::nullopt},
      {".datasets/main/default/t.v99999999999999999999.lance", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseTableDocumentRoute(c.path), c.route) << c.path;
}

struct TableKeyCase {
  std::optional<std::string> branch;
  DatasetNamespace namespacePath;
  std::string table;
  std::optional<std::int64_t> version;
  const char* path;
  const char* title;
};

TEST(DatasetDocumentPaths, PrintsTablePathsThatReadBack) {
  const TableKeyCase cases[] = {
      {std::nullopt, std::nullopt, "orders", std::nullopt, ".datasets/main/default/orders.lance", "orders"},
      {"dev", Segments{"sales", "eu"}, "orders", 12, ".datasets/dev/sales/eu/orders.v12.lance",
       "orders @dev v12 [sales/eu]"},
      {std::nullopt, Segments{}, "my table%", std::nullopt, ".datasets/main/default/my%20table%25.lance", "my table%"},
      {std::nullopt, Segments{"a/b"}, "t", std::nullopt, ".datasets/main/a%2Fb/t.lance", "t [a/b]"},
      {"main", std::nullopt, "t", std::nullopt, ".datasets/main/default/t.lance", "t @main"},
      {std::nullopt, std::nullopt, "it's(1)!", std::nullopt, ".datasets/main/default/it's(1)!.lance", "it's(1)!"},
  };
  for (const auto& c : cases) {
    const QString path = tableDocumentKey(c.branch, c.namespacePath, c.table, c.version);
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(tableDocumentTitle(c.branch, c.namespacePath, c.table, c.version), c.title);
    const auto route = parseTableDocumentRoute(path);
    ASSERT_TRUE(route) << c.path;
    EXPECT_EQ(route->table, c.table);
    EXPECT_EQ(route->version, c.version);
  }
  // A table named like a version reads back as that version of another.
  EXPECT_EQ(tableDocumentKey({}, {}, "orders.v3", {}), tableDocumentKey({}, {}, "orders", 3));
}

TEST(DatasetDocumentPaths, ReadsAndPrintsNamespaceBrowserPaths) {
  const std::pair<const char*, DatasetNamespace> cases[] = {
      {".datasets-browser", std::nullopt},
      {".datasets-browser/", std::nullopt},
      {".datasets-browser/sales", Segments{"sales"}},
      {".datasets-browser//sales/", Segments{"sales"}},
      {".datasets-browser/a%2Fb/c", Segments{"a/b", "c"}},
  };
  for (const auto& [path, namespacePath] : cases) {
    const auto route = parseDatasetNamespaceDocumentRoute(path);
    ASSERT_TRUE(route) << path;
    EXPECT_EQ(route->namespacePath, namespacePath) << path;
  }
  EXPECT_FALSE(parseDatasetNamespaceDocumentRoute(".datasets/main/default/t.lance"));
  EXPECT_FALSE(parseDatasetNamespaceDocumentRoute(".datasets-browserx"));
  EXPECT_EQ(datasetNamespaceDocumentPath(Segments{}), ".datasets-browser");
  EXPECT_EQ(datasetNamespaceDocumentPath(Segments{"a/b", "c"}), ".datasets-browser/a%2Fb/c");
  EXPECT_EQ(datasetNamespaceDocumentTitle(std::nullopt), "tables");
  EXPECT_EQ(datasetNamespaceDocumentTitle(Segments{"sales", "eu"}), "tables [sales/eu]");
}

TEST(DatasetDocumentPaths, DecodesSegmentsOrKeepsThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"a%20b", "a b"}, {"a+b", "a+b"}, {"50%off", "50%off"}, {"x%2", "x%2"},
      {"%C3%A9", "\xC3\xA9"}, {"%C3", "%C3"}, {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& [segment, decoded] : cases) {
    EXPECT_EQ(decodeRouteSegment(QString::fromUtf8(segment)), decoded) << segment;
  }
}

TEST(DatasetDocumentPaths, Labels) {
  EXPECT_EQ(tableScopeLabel({}, {}, {}), QString::fromUtf8("branch: main \u2022 namespace: default namespace \u2022 "
                                                            "version: latest"));
  EXPECT_EQ(tableScopeLabel("dev", Segments{"a", "b"}, 7),
            QString::fromUtf8("branch: dev \u2022 namespace: a/b \u2022 version: v7"));
  const std::tuple<const char*, const char*, const char*> joins[] = {
      {"  ", "orders.csv", "orders.csv"},
      {"exports", "orders.csv", "exports/orders.csv"},
      {"exports/", "orders.csv", "exports/orders.csv"},
      {"exports", "/top.csv", "/top.csv"},
  };
  for (const auto& [folder, name, joined] : joins) EXPECT_EQ(storagePathJoin(folder, name), joined);
}

TEST(DatasetDocumentPaths, EnsuringATabReusesTheOpenOne) {
  DocumentsController documents;
  const auto first = ensureTableDocument(documents, {}, {}, "orders", {});
  EXPECT_EQ(ensureTableDocument(documents, {}, Segments{}, "orders", {}), first);
  const auto other = ensureTableDocument(documents, {}, {}, "orders", 2);
  EXPECT_NE(other, first);
  EXPECT_EQ(documents.length(), 2u);
  EXPECT_EQ(first->kind(), "table");
  EXPECT_EQ(first->label(), "orders");

  const auto browser = ensureDatasetDocument(documents);
  EXPECT_EQ(ensureDatasetDocument(documents, Segments{}), browser);
  EXPECT_EQ(browser->path(), ".datasets-browser");
  EXPECT_EQ(browser->label(), "tables");
  EXPECT_EQ(documents.length(), 3u);
  // Ensuring adds; making active is the caller's.
  EXPECT_EQ(documents.activeDocument(), first);
}

}  // namespace
}  // namespace tandrel::studio
