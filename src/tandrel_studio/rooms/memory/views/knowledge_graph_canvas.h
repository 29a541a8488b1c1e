#pragma once

// The knowledge graph's canvas: a graphics scene holding one item that
// paints the header and every arrow, and one light item per node pill
// (cached in device coordinates, so a pan or zoom frame repaints only the
// arrows). The view fits the canvas with 300 px of paper around it into
// the viewport; on top of that fit the wheel zooms between 0.2 and 200
// (around the pointer) and a drag on the paper pans. Only the pills take
// presses: a click selects, a double click opens the details.

#include "tandrel_studio/rooms/memory/knowledge_graph_layout.h"
#include "tandrel_studio/rooms/memory/memory_graph.h"
#include "tandrel_studio/rooms/memory/views/knowledge_graph_painter.h"

#include <QGraphicsObject>
#include <QGraphicsView>

#include <functional>
#include <string>
#include <unordered_map>

class QGraphicsScene;

namespace tandrel::studio {

class KnowledgeGraphChipItem final : public QGraphicsObject {
public:
  KnowledgeGraphChipItem(MemoryGraphNode node, double width, double horizontalPadding, KnowledgeGraphTheme theme);

  std::function<void()> onTap;
  std::function<void()> onShowDetails;

  [[nodiscard]] const MemoryGraphNode& node() const { return node_; }
  void setSelected(bool selected);
  [[nodiscard]] bool isChipSelected() const { return selected_; }
  [[nodiscard]] bool isHovered() const { return hovered_; }

  [[nodiscard]] QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
  void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;

private:
  MemoryGraphNode node_;
  double width_;
  double padding_;
  KnowledgeGraphTheme theme_;
  bool selected_ = false;
  bool hovered_ = false;
};

class KnowledgeGraphCanvas final : public QGraphicsView {
public:
  static constexpr double kMinimumScale = 0.2;
  static constexpr double kMaximumScale = 200;

  explicit KnowledgeGraphCanvas(QWidget* parent = nullptr);
  ~KnowledgeGraphCanvas() override;

  struct Content {
    MemoryGraphData graph;
    KnowledgeGraphPositions positions;
    KnowledgeGraphPainterInputs inputs;
    QSizeF canvas;  // W × (H + header band)
  };
  // Replaces every item (the zoom and pan stay when the canvas keeps its size).
  void setContent(Content content);
  // Marks the selected pill.
  void setSelectedNode(const std::optional<std::string>& id);

  std::function<void(const std::string& id)> onNodeTap;
  std::function<void(const std::string& id)> onNodeShowDetails;

  // The zoom on top of the fit, 0.2 to 200.
  [[nodiscard]] double zoomScale() const { return zoom_; }
  void setZoomScale(double zoom);
  [[nodiscard]] double fitScale() const { return fit_; }
  // The pill at a viewport position, or null.
  [[nodiscard]] KnowledgeGraphChipItem* chipAt(QPoint viewportPosition) const;
  [[nodiscard]] KnowledgeGraphChipItem* chip(const std::string& id) const;
  // Where a canvas point is in the viewport.
  [[nodiscard]] QPoint viewportPoint(QPointF canvasPoint) const;
  // Moves the view so the canvas point is in the middle of the viewport.
  void centerOnCanvasPoint(QPointF canvasPoint);
  [[nodiscard]] const KnowledgeGraphPainter& painter() const;
  [[nodiscard]] QSizeF lastViewportSize() const { return lastViewport_; }

protected:
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void drawBackground(QPainter* painter, const QRectF& rect) override;

private:
  class EdgesItem;
  void applyTransform();
  [[nodiscard]] QRectF paperBox() const;

  QGraphicsScene* scene_;
  EdgesItem* edges_ = nullptr;
  std::unordered_map<std::string, KnowledgeGraphChipItem*> chips_;
  QSizeF canvas_;
  double zoom_ = 1;
  double fit_ = 1;
  QSizeF lastViewport_;
  bool centred_ = false;
};

}  // namespace tandrel::studio
