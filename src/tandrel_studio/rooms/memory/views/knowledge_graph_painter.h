#pragma once

// The knowledge graph's drawing: the header band, the arrows with their
// labels (one painter, which the graph view's canvas and the details
// sheet's diagrams share) and the pill of one node. The arrows, their
// colours and elided labels are worked out once per graph; a paint only
// draws those that cross the exposed rectangle.

#include "tandrel_studio/rooms/memory/knowledge_graph_colors.h"
#include "tandrel_studio/rooms/memory/knowledge_graph_layout.h"
#include "tandrel_studio/rooms/memory/memory_graph.h"

#include <QColor>
#include <QFont>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <vector>

class QPainter;

namespace tandrel::studio {

// The theme's inputs to the colour rules: the application's look is dark,
// its primary colour the tint.
struct KnowledgeGraphTheme {
  bool darkTones = true;
  Argb tint = 0xFFFAFAFA;
};
[[nodiscard]] KnowledgeGraphTheme knowledgeGraphTheme();
[[nodiscard]] inline QColor qColorOf(Argb argb) { return QColor::fromRgba(argb); }

struct KnowledgeGraphPainterInputs {
  QColor labelBackgroundColor = qColorOf(kKnowledgeGraphPaper);
  QFont labelFont;
  double nodeWidth = kKnowledgeGraphNodeWidth;
  KnowledgeGraphTheme theme;
  bool showHeader = false;
  double headerHeight = kKnowledgeGraphHeaderHeight;
  double canvasWidth = 0;
  QString title;
  QString subtitle;
  QFont titleFont;
  QFont subtitleFont;
  QColor titleColor = Qt::black;
  QColor subtitleColor;
};

// Body text of `pixelSize` and `weight`.
[[nodiscard]] QFont knowledgeGraphBodyFont(int pixelSize, QFont::Weight weight);
// The graph view's inputs: label text 10/400, the title 21/600 with 0.2
// letter spacing, the subtitle 12 in the muted colour.
[[nodiscard]] KnowledgeGraphPainterInputs knowledgeGraphViewPainterInputs(bool showHeader, double canvasWidth,
                                                                          QString subtitle);
// "<name> • <namespace or default namespace> • n nodes • n relationships".
[[nodiscard]] QString knowledgeGraphSubtitle(const std::string& memoryName,
                                             const std::optional<std::vector<std::string>>& namespacePath,
                                             std::size_t nodes, std::size_t relationships);

// Rich text of `text` in `color`, centred: labels on the paper keep their
// colour whatever the application's style sheet gives labels.
[[nodiscard]] QString knowledgeGraphColoredHtml(const QString& text, const QColor& color);

class KnowledgeGraphPainter final {
public:
  struct PaintedEdge {
    KnowledgeGraphEdgeGeometry geometry;
    QColor color;
    QString label;
    QRectF pill;
    QRectF bounds;
  };

  KnowledgeGraphPainter() = default;
  KnowledgeGraphPainter(const MemoryGraphData& graph, const KnowledgeGraphPositions& positions,
                        KnowledgeGraphPainterInputs inputs);

  // Header first, then every arrow that crosses `exposed`, in edge order.
  // `levelOfDetail` is the painter's scale: labels too small to read (under
  // 3 device pixels high) are left out.
  void paint(QPainter& painter, const QRectF& exposed, double levelOfDetail = 1) const;
  [[nodiscard]] const std::vector<PaintedEdge>& edges() const { return edges_; }
  [[nodiscard]] const KnowledgeGraphPainterInputs& inputs() const { return inputs_; }
  // Where the header's two lines go (empty rectangles when not drawn).
  [[nodiscard]] QRectF titleRect() const { return titleRect_; }
  [[nodiscard]] QRectF subtitleRect() const { return subtitleRect_; }

private:
  void paintHeader(QPainter& painter) const;
  static void paintEdgeLabel(QPainter& painter, const PaintedEdge& edge, const QFont& font);

  KnowledgeGraphPainterInputs inputs_;
  std::vector<PaintedEdge> edges_;
  QString title_;
  QString subtitle_;
  QRectF titleRect_;
  QRectF subtitleRect_;
};

// One node's pill: the entity-type fill (the selected colour when
// selected), white over it while hovered, the name centred and elided
// between the paddings, the border only when selected.
void paintKnowledgeGraphChip(QPainter& painter, const QRectF& box, const MemoryGraphNode& node, bool selected,
                             bool hovered, double horizontalPadding, const KnowledgeGraphTheme& theme);
[[nodiscard]] Argb knowledgeGraphChipFill(const MemoryGraphNode& node, bool selected, bool hovered,
                                          const KnowledgeGraphTheme& theme);

}  // namespace tandrel::studio
