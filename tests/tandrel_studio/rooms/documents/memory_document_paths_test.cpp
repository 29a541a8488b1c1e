// The memory tabs' paths and storage paths read back as namespace and name.

#include "tandrel_studio/rooms/documents/memory_document_paths.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

TEST(MemoryDocumentPaths, BuildAndParse) {
  EXPECT_EQ(memoryDocumentPath("notes", QStringList{"team", "alpha"}), "team/alpha/notes.memory");
  EXPECT_EQ(memoryDocumentPath("notes", std::nullopt), ".memory/notes.memory");
  EXPECT_EQ(memoryDocumentPath("notes", QStringList{}), ".memory/notes.memory");
  EXPECT_EQ(memoryNamespaceDocumentPath(QStringList{"team", "alpha"}), "team/alpha/.memory");
  EXPECT_EQ(memoryNamespaceDocumentPath(std::nullopt), ".memory");

  const struct {
    const char* path;
    std::optional<QStringList> namespacePath;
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
  };
  for (const auto& c : cases) {
    const auto parsed = parseMemoryStoragePath(c.path);
    EXPECT_EQ(parsed.namespacePath, c.namespacePath) << c.path;
    EXPECT_EQ(parsed.name, c.name) << c.path;
  }
}

}  // namespace
}  // namespace tandrel::studio
