/*
 * Keeps query rows behind a shared pointer, counts their graph nodes and edges at construction,
 * and builds the details map on request.
 */
#include "tandrel_studio/rooms/memory/memory_query_results.h"

#include "tandrel_studio/rooms/memory/memory_detail_texts.h"
#include "tandrel_studio/rooms/memory/memory_graph.h"

#include <algorithm>

namespace tandrel::studio {

MemoryQueryResults::MemoryQueryResults(std::vector<Json> rows)
    : rows_(std::make_shared<const std::vector<Json>>(std::move(rows))) {
  // Reads *rows_, since the rows parameter has already been moved from.
  const auto graph = memoryGraphFromQueryRows(*rows_);
  graphNodes_ = graph.nodes.size();
  graphEdges_ = graph.edges.size();
}

Json MemoryQueryResults::detailsMap(std::optional<std::ptrdiff_t> selected) const {
  const auto& rows = *rows_;
  const auto index = normalizedSelectedQueryRowIndex(selected, rows.size());
  Json preview = Json::array();
  // With 30 rows the preview holds 25 and is marked truncated; with exactly 25 it is not.
  const std::size_t shown = std::min(rows.size(), kPreviewRows);
  for (std::size_t i = 0; i < shown; ++i) preview.push_back(rows[i]);
  Json details = Json::object();
  // Without a valid selection both the index and the row are null, so the keys are present either
  // way.
  details["selected_row_index"] = index ? Json(*index) : Json(nullptr);
  details["selected_row"] = index ? rows[*index] : Json(nullptr);
  details["preview_rows"] = std::move(preview);
  details["preview_truncated"] = rows.size() > kPreviewRows;
  details["query_graph_nodes"] = graphNodes_;
  details["query_graph_edges"] = graphEdges_;
  details["query_has_graph_shape"] = graphNodes_ > 0 || graphEdges_ > 0;
  return details;
}

}  // namespace tandrel::studio
