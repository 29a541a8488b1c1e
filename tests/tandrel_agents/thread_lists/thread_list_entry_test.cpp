// Thread list entries: dataset rows, display names of paths and dataset
// list references.

#include "tandrel_agents/thread_lists/thread_list_entry.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "tandrel_agents/thread_lists/thread_list_dataset.h"

namespace tandrel::testing {
namespace {

// Checks the pure functions under the thread lists with tables of inputs and expected results,
// needing neither a server nor a clock. They cover naming a thread from its path, building an
// entry from a dataset row, splitting a dataset reference into namespace and table, and reading
// the path out of a delete predicate. Each case stands alone, so a new rule can be pinned by
// adding a row.
TEST(ThreadListEntryTest, DisplayNamesOfPaths) {
  // The last non-empty segment counts, without a lower-case ".thread" ending. Runs of "_", "-" and
  // whitespace become one space, and each word gets a capital first letter with the rest kept, so
  // "camelCase" gives "CamelCase". A version 4 UUID, or nothing left at all, gives "New Chat"; the
  // second UUID has a 6 as its version digit and is treated as ordinary words.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"chats/my_first-chat.thread", "My First Chat"},
      {"data/reports", "Reports"},
      {"x/9F1B2C3D-4E5F-4A6B-8C7D-0E1F2A3B4C5D.thread", "New Chat"},
      {"x/9f1b2c3d-4e5f-6a6b-8c7d-0e1f2a3b4c5d.thread", "9f1b2c3d 4e5f 6a6b 8c7d 0e1f2a3b4c5d"},
      {"a/b/", "B"},
      {"/", "/"},
      {"a/_-_", "New Chat"},
      {"a/.thread", "New Chat"},
      {"a/x.THREAD", "X.THREAD"},
      {"", "New Chat"},
      {"a/  spaced\tout  words.thread", "Spaced Out Words"},
      {"a/camelCase name", "CamelCase Name"},
  };
  for (const auto& [path, name] : rows) EXPECT_EQ(defaultThreadDisplayNameFromPath(path), name) << path;
}

TEST(ThreadListEntryTest, EntriesFromDatasetRows) {
  const auto entry = ThreadListEntry::fromDatasetRow(ArrowRow::of(
      {{"path", " a/b.thread "}, {"name", " Named "}, {"created_at", " 2025 "}, {"modified_at", nullptr}}));
  ASSERT_TRUE(entry);
  // Path and name are trimmed, but timestamps are kept as they come, and a null one becomes an
  // empty string.
  EXPECT_EQ(*entry, (ThreadListEntry{"a/b.thread", "Named", " 2025 ", ""}));

  const auto unnamed = ThreadListEntry::fromDatasetRow(ArrowRow::of({{"path", "x/my_chat.thread"}, {"name", "  "}}));
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(unnamed->name, "My Chat");
  // Renaming sets the name and the modification time and leaves the path and creation time alone.
  EXPECT_EQ(unnamed->renamed("New", "t2"), (ThreadListEntry{"x/my_chat.thread", "New", "", "t2"}));

  // A blank path, one that is not a string, and a missing one each give no entry instead of an
  // error.
  EXPECT_FALSE(ThreadListEntry::fromDatasetRow(ArrowRow::of({{"path", "  "}})));
  EXPECT_FALSE(ThreadListEntry::fromDatasetRow(ArrowRow::of({{"path", 3}})));
  EXPECT_FALSE(ThreadListEntry::fromDatasetRow(ArrowRow::of({{"name", "n"}})));
}

TEST(ThreadListEntryTest, ParsesDatasetReferences) {
  struct Row {
    std::string reference;
    // A reference with a single segment has no namespace at all, which differs from an empty list.
    // Rows that expect an error leave this unset, and it is never compared because parse throws
    // first.
    std::optional<std::vector<std::string>> namespacePath;
    std::string table;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"dataset://threads", std::nullopt, "threads", ""},
      {"  dataset://a/ b /threads  ", std::vector<std::string>{"a", "b"}, "threads", ""},
      {"dataset://a//threads/", std::vector<std::string>{"a"}, "threads", ""},
      {"dataset:///threads", {}, "", "dataset thread list URL must use dataset://path"},
      {"dataset://", {}, "", "dataset thread list URL must include a table name"},
      {"dataset:// / /", {}, "", "dataset thread list URL must include a table name"},
      {"agent://threads", {}, "", "dataset thread list URL must start with dataset://"},
      {"DATASET://threads", {}, "", "dataset thread list URL must start with dataset://"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reference);
    try {
      const auto ref = DatasetThreadListRef::parse(row.reference);
      // Reached only when parse succeeds, so it fails for a row that expected an error.
      EXPECT_EQ(row.error, "");
      EXPECT_EQ(ref.namespacePath, row.namespacePath);
      EXPECT_EQ(ref.table, row.table);
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.what(), row.error);
      EXPECT_EQ(error.name(), "url");
      // The error carries the reference as it was given, outer spaces included.
      EXPECT_EQ(error.value(), row.reference);
    }
  }
}

TEST(ThreadListEntryTest, PathsOfDeletePredicates) {
  // The column name is matched in any case, either quote character may enclose the value, and a
  // doubled '' stands for one quote. No path results when the quotes do not match, when another
  // column is named, or when the predicate is blank or absent.
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> rows = {
      {"path = 'it''s.thread'", "it's.thread"},
      {"  PATH=\"a/b.thread\" ", "a/b.thread"},
      {"path = 'a\"", std::nullopt},
      {"name = 'x'", std::nullopt},
      {"path = 'a' AND name = 'b'", "a' AND name = 'b"},
      {"   ", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [predicate, path] : rows) {
    EXPECT_EQ(DatasetThreadStorageRepository::threadPathFromDeletePredicate(predicate), path)
        << predicate.value_or("(none)");
  }
}

}  // namespace
}  // namespace tandrel::testing
