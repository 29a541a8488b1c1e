/*
 * Places nodes on a circle and turns two node centres into the points of an arrow. Coordinates are
 * Qt's, with y growing downward, so a rising angle runs clockwise. Nothing is kept between calls:
 * the view variant sizes the canvas, lays the nodes out on it and then shifts the points below the
 * header band.
 */
#include "tandrel_studio/rooms/memory/knowledge_graph_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tandrel::studio {

QSizeF knowledgeGraphCanvasSize(std::size_t nodeCount) {
  const double n = double(nodeCount);
  // The minimum holds up to six nodes; seven give 1260 × 910.
  return {std::max(1200.0, 180.0 * n), std::max(900.0, 130.0 * n)};
}

KnowledgeGraphPositions layoutMemoryGraphNodes(const std::vector<MemoryGraphNode>& nodes, QSizeF canvas) {
  KnowledgeGraphPositions positions;
  if (nodes.empty()) return positions;
  const QPointF centre(canvas.width() / 2, canvas.height() / 2);
  if (nodes.size() == 1) {
    positions[nodes.front().id] = centre;
    return positions;
  }
  const double n = double(nodes.size());
  const double radius = std::max(120.0, 0.38 * std::min(canvas.width(), canvas.height()));
  positions.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // Subtracting a quarter turn puts node 0 on top: four nodes land at -90, 0, 90 and 180
    // degrees, which is top, right, bottom, left.
    const double angle = 2 * std::numbers::pi / n * double(i) - std::numbers::pi / 2;
    positions[nodes[i].id] = centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
  }
  return positions;
}

KnowledgeGraphPositions knowledgeGraphViewPositions(const std::vector<MemoryGraphNode>& nodes, bool hasAskPrompt) {
  auto positions = layoutMemoryGraphNodes(nodes, knowledgeGraphCanvasSize(nodes.size()));
  const double band = hasAskPrompt ? kKnowledgeGraphHeaderHeight : 0;
  for (auto& [id, point] : positions) point.ry() += band;
  return positions;
}

std::optional<KnowledgeGraphEdgeGeometry> knowledgeGraphEdgeGeometry(QPointF source, QPointF target,
                                                                     double nodeWidth) {
  const QPointF delta = target - source;
  const double distance = std::hypot(delta.x(), delta.y());
  if (distance <= 0) return std::nullopt;
  const QPointF u = delta / distance;
  constexpr double infinite = std::numeric_limits<double>::infinity();
  // An axis the line hardly moves along can't be where it leaves the box; infinity takes it out of
  // the minimum below and avoids a division by zero.
  const double alongX = std::abs(u.x()) <= 0.000001 ? infinite : (nodeWidth / 2 + 2) / std::abs(u.x());
  const double alongY = std::abs(u.y()) <= 0.000001 ? infinite : 22 / std::abs(u.y());
  const double inset = std::min(alongX, alongY);
  // Both insets, the arrowhead of 10 and more than 2 of shaft must fit. At width 176 a level arrow
  // has inset 90 and needs a distance above 192; an upright one has inset 22 and needs more than
  // 56.
  if (distance <= 2 * inset + 10 + 2) return std::nullopt;
  KnowledgeGraphEdgeGeometry geometry;
  geometry.start = source + u * inset;
  geometry.base = target - u * (inset + 10);
  geometry.tip = target - u * inset;
  const QPointF normal(-u.y() * 4.2, u.x() * 4.2);
  geometry.left = geometry.base + normal;
  geometry.right = geometry.base - normal;
  geometry.labelCentre = (geometry.start + geometry.base) / 2;
  return geometry;
}

}  // namespace tandrel::studio
