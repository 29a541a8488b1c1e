// The memory tabs' paths and storage paths read back as namespace and name.

#include "tandrel_studio/rooms/documents/memory_document_paths.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tandrel::studio {
namespace {

// With no namespace, absent or empty, the folder ".memory" stands in its place. A namespace's own
// tab ends in ".memory" with no name before it.
TEST(MemoryDocumentPaths, BuildAndParse) {
  EXPECT_EQ(memoryDocumentPath("notes", QStringList{"team", "alpha"}), "team/alpha/notes.memory");
  EXPECT_EQ(memoryDocumentPath("notes", std::nullopt), ".memory/notes.memory");
  EXPECT_EQ(memoryDocumentPath("notes", QStringList{}), ".memory/notes.memory");
  EXPECT_EQ(memoryNamespaceDocumentPath(QStringList{"team", "alpha"}), "team/alpha/.memory");
  EXPECT_EQ(memoryNamespaceDocumentPath(std::nullopt), ".memory");

  // Names and segments are encoded, so no two stores share a tab, and a
  // segment ".memory" stays a namespace segment.
  EXPECT_EQ(memoryDocumentPath("a/b", QStringList{"ns"}), "ns/a%2Fb.memory");
  // This is the path that "a/b" in "ns" would also get if its slash were not escaped.
  EXPECT_EQ(memoryDocumentPath("b", QStringList{"ns", "a"}), "ns/a/b.memory");
  EXPECT_EQ(memoryDocumentPath("notes", QStringList{".memory"}), "%2Ememory/notes.memory");
  EXPECT_EQ(memoryDocumentPath(QString::fromUtf8("café%"), QStringList{"my team"}), "my%20team/caf%C3%A9%25.memory");
  EXPECT_EQ(memoryNamespaceDocumentPath(QStringList{"x/y", ".memory"}), "x%2Fy/%2Ememory/.memory");

  const struct {
    const char* path;
    std::optional<QStringList> namespacePath;
    // Absent when the path names a namespace rather than one store.
    std::optional<QString> name;
  } cases[] = {
      {"team/alpha/notes.memory", QStringList{"team", "alpha"}, "notes"},
      {"/team//alpha/notes.memory", QStringList{"team", "alpha"}, "notes"},
      {".memory/notes.memory", std::nullopt, "notes"},
      {"team/.memory/notes.memory", QStringList{"team"}, "notes"},
      {"team/.memory", QStringList{"team"}, std::nullopt},
      {".memory", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"/", std::nullopt, std::nullopt},
      {"daily.notes.memory", std::nullopt, "daily.notes"},
      {"ns/a%2Fb.memory", QStringList{"ns"}, "a/b"},
      {"ns/a/b.memory", QStringList{"ns", "a"}, "b"},
      {"%2Ememory/notes.memory", QStringList{".memory"}, "notes"},
      {"my%20team/caf%C3%A9%25.memory", QStringList{"my team"}, QString::fromUtf8("café%")},
      {"bad%zz/50%.memory", QStringList{"bad%zz"}, "50%"},
  };
  // A plain ".memory" folder is skipped as a marker, while "%2Ememory" decodes to a real segment,
  // so the marker has to be tested before decoding. One suffix is removed: "daily.notes.memory"
  // gives "daily.notes". Malformed escapes stay as written.
  for (const auto& c : cases) {
    const auto parsed = parseMemoryStoragePath(c.path);
    EXPECT_EQ(parsed.namespacePath, c.namespacePath) << c.path;
    EXPECT_EQ(parsed.name, c.name) << c.path;
  }
  // The last pair joins both risks, a slash inside a segment and a segment equal to the marker,
  // and must still come back intact.
  for (const auto& [name, segments] : std::vector<std::pair<QString, std::optional<QStringList>>>{
           {"a/b", QStringList{"ns"}}, {"daily.notes", std::nullopt}, {"50% off", QStringList{"x/y", ".memory"}}}) {
    EXPECT_EQ(parseMemoryStoragePath(memoryDocumentPath(name, segments)), (MemoryStoragePath{segments, name}))
        << name.toStdString();
    // The same segments without a name must read back with the name absent, not empty.
    EXPECT_EQ(parseMemoryStoragePath(memoryNamespaceDocumentPath(segments)), (MemoryStoragePath{segments, std::nullopt}));
  }
}

}  // namespace
}  // namespace tandrel::studio
