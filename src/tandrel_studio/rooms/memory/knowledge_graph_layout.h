#pragma once

// Where the knowledge graph's nodes and arrows go: the canvas grows with the
// node count, the nodes sit on a circle (the first straight above the
// centre, the rest clockwise), and each arrow runs between the edges of its
// two node boxes. Plain geometry, no painting.

#include "tandrel_studio/rooms/memory/memory_graph.h"

#include <QPointF>
#include <QSizeF>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tandrel::studio {

inline constexpr double kKnowledgeGraphNodeWidth = 176;
inline constexpr double kKnowledgeGraphNodeHeight = 40;
inline constexpr double kKnowledgeGraphHeaderHeight = 66;
// Empty paper around the canvas on every side.
inline constexpr double kKnowledgeGraphMargin = 300;
inline constexpr double kKnowledgeGraphLabelMaxWidth = 180;

using KnowledgeGraphPositions = std::unordered_map<std::string, QPointF>;

// max(1200, 180 n) × max(900, 130 n).
[[nodiscard]] QSizeF knowledgeGraphCanvasSize(std::size_t nodeCount);
// Centre points by entity id on a canvas of `canvas` (a later node with the
// same id replaces the earlier one's point).
[[nodiscard]] KnowledgeGraphPositions layoutMemoryGraphNodes(const std::vector<MemoryGraphNode>& nodes, QSizeF canvas);
// The layout of the graph view: on its canvas, every point moved down by the
// header band (66 with an ask prompt, else 0).
[[nodiscard]] KnowledgeGraphPositions knowledgeGraphViewPositions(const std::vector<MemoryGraphNode>& nodes,
                                                                  bool hasAskPrompt);

// One arrow between two node boxes of `nodeWidth` × 40.
struct KnowledgeGraphEdgeGeometry {
  QPointF start;  // on the source box's edge
  QPointF base;   // where the line meets the arrowhead
  QPointF tip;    // on the target box's edge
  QPointF left;   // the arrowhead's other corners
  QPointF right;
  QPointF labelCentre;
};
// None when the boxes are too close for an arrow (or the ends coincide).
[[nodiscard]] std::optional<KnowledgeGraphEdgeGeometry> knowledgeGraphEdgeGeometry(QPointF source, QPointF target,
                                                                                   double nodeWidth);

}  // namespace tandrel::studio
