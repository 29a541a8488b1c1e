#pragma once

// What the dataset table view reports about its load, and the texts its
// status bar shows for it.

#include <QString>

#include <cstdint>
#include <optional>

namespace tandrel::data_grid {

struct VuduriTableStatus final {
  bool isSql = false;
  bool isLoading = true;
  bool isStreaming = false;
  std::optional<std::int64_t> totalRows;
  std::int64_t loadedRows = 0;
  std::int64_t loadedBytes = 0;
  int skippedBinaryColumns = 0;
  std::optional<std::int64_t> rowsAffected;
  // An SQL read stopped by a cancel: the rows read so far are shown.
  bool isCancelled = false;
  // An SQL read stopped at the cap on rows held: the rest was never read.
  bool isTruncated = false;

  // "Statement executed.", "Loading", "Rows: 12 · 3.00 KB", "Row Count: 12", …
  [[nodiscard]] QString primaryText() const;
  // "Loaded 4/12", "Skipping 2 binary columns", "Query cancelled", …; empty
  // when there is nothing to say.
  [[nodiscard]] QString secondaryText() const;

  bool operator==(const VuduriTableStatus&) const = default;
};

}  // namespace tandrel::data_grid
