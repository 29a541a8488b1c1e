/*
 * Runs a table of names through the storage entry name check, which returns an error text or
 * nothing for a valid name.
 */
#include "components/viewers/storage_entry_name.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

// The separator rule comes before the dot rule: " ../x " is reported as a path. Only exactly "."
// and ".." are refused after trimming, so "..." and ".gitignore" pass.
TEST(StorageEntryNameTest, JudgesTheTrimmedName) {
  const struct {
    const char* value;
    const char* error;  // nullptr: valid
  } cases[] = {
      {"", "Name is required"},
      {"   ", "Name is required"},
      {"\t\n", "Name is required"},
      {"a/b", "Enter a name, not a path"},
      {"/", "Enter a name, not a path"},
      {"a\\b", "Enter a name, not a path"},
      {" ../x ", "Enter a name, not a path"},
      {".", "Enter a valid name"},
      {"..", "Enter a valid name"},
      {"  ..  ", "Enter a valid name"},
      {"...", nullptr},
      {"notes", nullptr},
      {" notes.md ", nullptr},
      {".gitignore", nullptr},
      {"two words.txt", nullptr},
  };
  for (const auto& c : cases) {
    const auto error = validateStorageEntryName(QString::fromUtf8(c.value));
    if (c.error == nullptr) {
      EXPECT_FALSE(error.has_value()) << c.value << ": " << error.value_or("").toStdString();
    } else {
      // A name wrongly accepted shows up as "(valid)" in the failure message.
      EXPECT_EQ(error.value_or("(valid)"), QString::fromUtf8(c.error)) << c.value;
    }
  }
}

}  // namespace
}  // namespace tandrel::studio
