#pragma once

// The address of a dataset-backed thread's table, "dataset://" followed by
// namespace segments and the table name, and the rules of reading it: the
// one row order, and which read failures mean the table is not there yet.

#include "conversation/dataset_threads/dataset_chat_thread.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::chat {

struct DatasetThreadRef final {
  std::optional<std::vector<std::string>> namespacePath;  // none for a single segment
  std::string table;

  // An ArgumentError for "url", carrying the address as given, when it does
  // not start with "dataset://", continues with "/" or names no table.
  [[nodiscard]] static DatasetThreadRef parse(std::string_view url);
  bool operator==(const DatasetThreadRef&) const = default;
};

// A thread without a table yet.
[[nodiscard]] bool isTmpThreadPath(std::string_view path);
// A thread kept in a table: its address starts with "dataset://".
[[nodiscard]] bool isDatasetThreadAddress(std::string_view path);

// Only a room server's answer: code 404, or a message naming a table and
// saying it is not found, does not exist or is no such table.
[[nodiscard]] bool isDatasetTableNotFoundError(const std::exception_ptr& error);

// Negative, 0 or positive: by sequence, then row time, then item id text.
[[nodiscard]] int compareDatasetThreadRows(const DatasetThreadRow& a, const DatasetThreadRow& b);

}  // namespace tandrel::chat
