#pragma once

// The rows of one query with what the detail viewer shows of them: the
// graph counts are computed once when the result arrives, not on every
// rebuild, and the details map is built from them with the selection.

#include "core/json.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel::studio {

class MemoryQueryResults final {
public:
  static constexpr std::size_t kPreviewRows = 25;

  MemoryQueryResults() = default;
  explicit MemoryQueryResults(std::vector<Json> rows);

  [[nodiscard]] const std::vector<Json>& rows() const { return *rows_; }
  // The same object for as long as this result is kept.
  [[nodiscard]] const std::shared_ptr<const std::vector<Json>>& sharedRows() const { return rows_; }
  [[nodiscard]] std::size_t graphNodes() const { return graphNodes_; }
  [[nodiscard]] std::size_t graphEdges() const { return graphEdges_; }

  // {"selected_row_index", "selected_row", "preview_rows" (the first 25),
  // "preview_truncated", "query_graph_nodes", "query_graph_edges",
  // "query_has_graph_shape"}, the selection normalised first.
  [[nodiscard]] Json detailsMap(std::optional<std::ptrdiff_t> selected) const;

private:
  // Shared, so the state copies a result without copying its rows.
  std::shared_ptr<const std::vector<Json>> rows_ = std::make_shared<const std::vector<Json>>();
  std::size_t graphNodes_ = 0;
  std::size_t graphEdges_ = 0;
};

}  // namespace tandrel::studio
