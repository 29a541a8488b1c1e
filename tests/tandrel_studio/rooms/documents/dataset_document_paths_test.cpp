/*
 * Pins down the mapping between dataset keys (branch, namespace, table, version) and the tab paths
 * that stand for them. A key is printed to a path, compared with a literal and parsed again, so
 * printer and parser are held to one set of escaping rules. Node's URI functions serve as an
 * outside reference for the escaping, and random names look for combinations the tables miss. The
 * last tests cover labels and the helpers that reuse an open tab in a DocumentsController.
 * Different spellings of one place, such as a missing and an empty namespace, have to end in one
 * path.
 */
#include "tandrel_studio/rooms/documents/dataset_document_paths.h"

#include "support/node_process.h"
#include "tandrel_studio/rooms/documents/open_document.h"

#include <gtest/gtest.h>

#include <random>

namespace tandrel::studio {
namespace {

using Segments = std::vector<std::string>;

struct TablePathCase {
  const char* path;
  // An empty optional means the parser has to reject the path, which is different from a route
  // whose optional fields are empty.
  std::optional<TableDocumentRoute> route;
};

// Branch "main" and namespace "default" read back as absent. One version suffix is taken, from the
// end: "orders.v3.v4.lance" is table "orders.v3" at version 4. A path is rejected when the
// namespace segment is missing, when the suffix leaves no table name (".v3.lance"), or when the
// number does not fit 64 bits. A file called just ".lance" is still a table of that name, and a
// malformed escape such as "50%off" stays as written.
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
  // Absent and empty are both used in the cases, and both print as "default".
  DatasetNamespace namespacePath;
  std::string table;
  std::optional<std::int64_t> version;
  // Serves twice: as the text the printer must produce and, in failure messages, as the name of
  // the case.
  const char* path;
  const char* title;
};

// The title keeps what the path folds together: an explicit "main" prints the same path as no
// branch, but its title is "t @main". For the same reason the read-back compares just table and
// version here, since "main" and an empty namespace come back as absent.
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
    // Has to be fatal, as the next lines dereference the route.
    ASSERT_TRUE(route) << c.path;
    EXPECT_EQ(route->table, c.table);
    EXPECT_EQ(route->version, c.version);
  }
}

// A name that ends like a version suffix gets the dot before that "v" escaped. The parser
// therefore must look for the suffix in the raw text and decode afterwards. In "x.v3.v2" the final
// dot alone is escaped, giving "x.v3%2Ev2", while "a.v1x" needs nothing because its ending is not
// purely digits. The twenty-digit name is escaped too: unescaped, its path would be rejected as an
// overflowing version.
TEST(DatasetDocumentPaths, ATableNamedLikeAVersionKeepsItsName) {
  const TableKeyCase cases[] = {
      {std::nullopt, std::nullopt, "orders.v3", std::nullopt, ".datasets/main/default/orders%2Ev3.lance", "orders.v3"},
      {std::nullopt, std::nullopt, "orders.v3", 5, ".datasets/main/default/orders%2Ev3.v5.lance", "orders.v3 v5"},
      {std::nullopt, std::nullopt, ".v3", std::nullopt, ".datasets/main/default/%2Ev3.lance", ".v3"},
      {std::nullopt, std::nullopt, "x.v3.v2", std::nullopt, ".datasets/main/default/x.v3%2Ev2.lance", "x.v3.v2"},
      {std::nullopt, std::nullopt, "a.v1x", std::nullopt, ".datasets/main/default/a.v1x.lance", "a.v1x"},
      {std::nullopt, std::nullopt, "t.v99999999999999999999", std::nullopt,
       ".datasets/main/default/t%2Ev99999999999999999999.lance", "t.v99999999999999999999"},
  };
  for (const auto& c : cases) {
    const QString path = tableDocumentKey(c.branch, c.namespacePath, c.table, c.version);
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(tableDocumentTitle(c.branch, c.namespacePath, c.table, c.version), c.title);
    // The parentheses around the expected route keep the macro from splitting the braced list at
    // its commas.
    EXPECT_EQ(parseTableDocumentRoute(path), (TableDocumentRoute{c.table, std::nullopt, std::nullopt, c.version}))
        << c.path;
  }
  // Without the escape both keys would print "orders.v3.lance" and two different tables would
  // share a tab.
  EXPECT_NE(tableDocumentKey({}, {}, "orders.v3", {}), tableDocumentKey({}, {}, "orders", 3));
}

// Empty segments are skipped when reading, so doubled and trailing slashes do not matter, and a
// path with no segments left is the root, read as absent rather than as an empty list. Printing
// gives the one plain form without a trailing slash.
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
  // The prefix must be followed by a slash or the end of the path; a bare prefix comparison would
  // accept this one.
  EXPECT_FALSE(parseDatasetNamespaceDocumentRoute(".datasets-browserx"));
  EXPECT_EQ(datasetNamespaceDocumentPath(Segments{}), ".datasets-browser");
  EXPECT_EQ(datasetNamespaceDocumentPath(Segments{"a/b", "c"}), ".datasets-browser/a%2Fb/c");
  EXPECT_EQ(datasetNamespaceDocumentTitle(std::nullopt), "tables");
  EXPECT_EQ(datasetNamespaceDocumentTitle(Segments{"sales", "eu"}), "tables [sales/eu]");
}

// Decoding is all or nothing: "%%41" stays whole although "%41" alone would be "A". Escapes that
// do not form valid UTF-8 also leave the segment alone, such as the cut-off "%C3" or "%ED%A0%80",
// which spells a surrogate. A plus is a plus, not a space. In the non-ASCII digit case, keeping
// just the low bytes would read "%C3%89", a valid letter, so a narrowing conversion before the
// digit check would show up here.
TEST(DatasetDocumentPaths, DecodesSegmentsOrKeepsThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"a%20b", "a b"}, {"a+b", "a+b"}, {"50%off", "50%off"}, {"x%2", "x%2"},
      {"%C3%A9", "\xC3\xA9"}, {"%C3", "%C3"}, {"caf\xC3\xA9", "caf\xC3\xA9"},
      // Hexadecimal digits are ASCII only: U+0143 and U+0133 have the low bytes of "C" and "3".
      {"%\xC5\x83\xC4\xB3%\xC4\xB8\xC4\xB9", "%\xC5\x83\xC4\xB3%\xC4\xB8\xC4\xB9"},
      {"%FF", "%FF"}, {"%ED%A0%80", "%ED%A0%80"}, {"%", "%"}, {"%%41", "%%41"},
  };
  for (const auto& [segment, decoded] : cases) {
    EXPECT_EQ(decodeRouteSegment(QString::fromUtf8(segment)), decoded) << segment;
  }
}

// Node's encodeURIComponent and decodeURIComponent keep and escape exactly
// the characters of a route segment; a decode that throws is a segment kept.
TEST(DatasetDocumentPaths, SegmentsAgreeWithNodesUriComponents) {
  // Input for the encoding direction: plain names that have not been escaped yet.
  const std::vector<std::string> encoded{
      "orders", "my table%", "a/b", "it's(1)!~*", "-_.", "caf\xC3\xA9", "\xF0\x9F\x93\x8A data", "a+b=c&d#e?f",
      "[x]{y}|\\^`\"<>", "tab\tnew\nline", "50%off", ""};
  // Input for the decoding direction. Beside cut-off sequences it has "%C0%AF", an overlong form
  // of the slash, and "%f4%90%80%80", which lies just past the last Unicode code point; lower-case
  // hex digits must work as well.
  const std::vector<std::string> decoded{
      "a%20b", "a+b", "50%off", "x%2", "%C3%A9", "%C3", "%FF", "%ED%A0%80", "%F0%9F%93%8A", "%", "%%41",
      "%2f%2F", "%e2%82", "%E2%82%AC", "%C0%AF", "%41%42", "plain", "%f4%90%80%80"};
  // Both lists go through standard input as one JSON object, so a single Node process answers for
  // the whole test and no name needs quoting on a command line.
  Json input{{"encode", encoded}, {"decode", decoded}};
  const auto node = testing::runNode(
      {"-e", "const i = JSON.parse(require('fs').readFileSync(0, 'utf8'));"
             "const d = s => { try { return decodeURIComponent(s); } catch (e) { return s; } };"
             "process.stdout.write(JSON.stringify({encode: i.encode.map(encodeURIComponent), decode: i.decode.map(d)}));"},
      QByteArray::fromStdString(input.dump()));
  // Stops here when Node failed, since its output would then not parse as JSON.
  ASSERT_EQ(node.exitCode, 0) << node.err;
  const Json oracle = Json::parse(node.out);
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i].empty()) continue;  // an empty segment is left out of a browser path
    // The prefix ".datasets-browser/" is 18 characters long, so what remains is the one encoded
    // segment.
    EXPECT_EQ(datasetNamespaceDocumentPath(Segments{encoded[i]}).mid(18).toStdString(), oracle["encode"][i])
        << encoded[i];
  }
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    EXPECT_EQ(decodeRouteSegment(QString::fromStdString(decoded[i])), oracle["decode"][i]) << decoded[i];
  }
}

// Names of the characters a path treats specially, printed and read back.
TEST(DatasetDocumentPaths, RandomNamesRoundTrip) {
  const std::vector<std::string> fragments{"a", "Z", "0", "7", ".", "v", ".v", ".v1", "%", "%2", "%41", "/", " ", "+",
                                        "lance", ".lance", "\xC3\xA9", "\xE2\x80\xA2", "default", "main", "~", "'"};
  // With a fixed seed and plain remainders instead of a standard distribution, the same names come
  // up with every standard library, so a failing round can be repeated.
  std::mt19937 random(20261216);
  // Gives one to `longest` fragments. The result cannot be empty, which matters because empty
  // segments are dropped from a path.
  const auto name = [&](int longest) {
    std::string out;
    const int length = 1 + int(random() % unsigned(longest));
    for (int i = 0; i < length; ++i) out += fragments[random() % fragments.size()];
    return out;
  };
  for (int round = 0; round < 500; ++round) {
    std::optional<std::string> branch;
    if (random() % 2) branch = name(3);
    DatasetNamespace namespacePath;
    if (random() % 2) {
      namespacePath.emplace();
      // The count may be 0, so a namespace that is present but empty is covered too.
      for (unsigned i = 0, n = random() % 3; i < n; ++i) namespacePath->push_back(name(3));
    }
    const std::string table = name(5);
    std::optional<std::int64_t> version;
    if (random() % 2) version = std::int64_t(random());
    const QString path = tableDocumentKey(branch, namespacePath, table, version);
    // Expects what survives printing, not what went in: branch "main" becomes absent and the
    // namespace is normalised.
    TableDocumentRoute expected{table, normalizeNamespace(namespacePath), branch == "main" ? std::nullopt : branch,
                                version};
    // A single "default" segment prints exactly like no namespace. Longer namespaces that contain
    // the word keep it.
    if (expected.namespacePath == Segments{"default"}) expected.namespacePath = std::nullopt;
    EXPECT_EQ(parseTableDocumentRoute(path), expected) << path.toStdString();

    Segments segments;
    // At least one segment, because an empty list would read back as absent and fail the
    // comparison below.
    for (unsigned i = 0, n = 1 + random() % 3; i < n; ++i) segments.push_back(name(3));
    const auto browser = parseDatasetNamespaceDocumentRoute(datasetNamespaceDocumentPath(segments));
    ASSERT_TRUE(browser);
    // Here "default" is an ordinary segment and must come back unchanged.
    EXPECT_EQ(browser->namespacePath, segments);
  }
}

TEST(DatasetDocumentPaths, Labels) {
  EXPECT_EQ(tableScopeLabel({}, {}, {}), QString::fromUtf8("branch: main \u2022 namespace: default namespace \u2022 "
                                                            "version: latest"));
  // Unlike the tab title, this label spells out the defaults as well, as the check above shows.
  EXPECT_EQ(tableScopeLabel("dev", Segments{"a", "b"}, 7),
            QString::fromUtf8("branch: dev \u2022 namespace: a/b \u2022 version: v7"));
  // A blank folder adds nothing, a trailing slash is not doubled, and a name that starts with a
  // slash ignores the folder.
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
  // An empty namespace gives the same path as an absent one, so the very same document object must
  // come back.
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

  // A tab keeps the rename callback it was made with.
  int renamed = 0;
  // The second call brings another callback, but it finds the open tab and its callback is
  // dropped; the count of 1 below shows that the first one ran.
  const auto versioned = ensureTableDocument(documents, "dev", Segments{"sales"}, "orders", 7, [&] { ++renamed; });
  EXPECT_EQ(ensureTableDocument(documents, "dev", Segments{"sales"}, "orders", 7, [] {}), versioned);
  ASSERT_TRUE(versioned->onRenamed());
  versioned->onRenamed()();
  EXPECT_EQ(renamed, 1);
  EXPECT_FALSE(first->onRenamed());
}

}  // namespace
}  // namespace tandrel::studio
