#pragma once

// One entry of a thread list (a conversation thread a user can pick), the
// display name of a thread path, and the "dataset://" reference of a thread
// list kept in a dataset table.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arrow/values.h"

namespace tandrel {

struct ThreadListEntry final {
  std::string path;        // trimmed, not empty; the entry's key in a list
  std::string name;        // never empty when made here
  std::string createdAt;   // as the source wrote it, or empty
  std::string modifiedAt;  // as the source wrote it, or empty

  // "path" a text that is not blank (trimmed); "name" trimmed, or the
  // path's display name when not a text or blank; the times when texts
  // (unchanged), else empty. None without a path.
  [[nodiscard]] static std::optional<ThreadListEntry> fromDatasetRow(const ArrowRow& row);

  // A copy with a new name and modification time.
  [[nodiscard]] ThreadListEntry renamed(std::string newName, std::string newModifiedAt) const;

  bool operator==(const ThreadListEntry&) const = default;
};

// A readable name for a thread path: its last non-empty segment without
// ".thread", "_" and "-" runs as blanks, each word capitalised; "New Chat"
// for nothing left or a UUID.
[[nodiscard]] std::string defaultThreadDisplayNameFromPath(std::string_view path);

struct DatasetThreadListRef final {
  std::optional<std::vector<std::string>> namespacePath;  // none: the table alone
  std::string table;

  // "dataset://" then segments split at "/" (trimmed, empty ones dropped):
  // the last is the table, the others the namespace. ArgumentError on "url":
  //   "dataset thread list URL must start with dataset://"
  //   "dataset thread list URL must use dataset://path"   (rest begins with "/")
  //   "dataset thread list URL must include a table name"
  [[nodiscard]] static DatasetThreadListRef parse(std::string_view reference);

  bool operator==(const DatasetThreadListRef&) const = default;
};

}  // namespace tandrel
