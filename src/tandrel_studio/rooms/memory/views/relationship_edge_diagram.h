#pragma once

// One relationship of the node details sheet drawn as the graph draws it:
// the source pill on the left, the target pill on the right and the arrow
// with its label between them, on paper. A double click on a pill opens
// that entity; the pills of the shown entity are drawn selected.

#include "tandrel_studio/rooms/memory/memory_graph.h"
#include "tandrel_studio/rooms/memory/views/knowledge_graph_painter.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace tandrel::studio {

class RelationshipEdgeDiagram final : public QWidget {
public:
  static constexpr int kHeight = 72;
  enum class End { source, target };

  RelationshipEdgeDiagram(MemoryGraphNode source, MemoryGraphNode target, QString label, std::string currentEntityId,
                          QWidget* parent = nullptr);

  std::function<void()> onOpenSource;
  std::function<void()> onOpenTarget;

  [[nodiscard]] const QString& label() const { return label_; }
  // The box of the chip at that end, in the diagram's coordinates.
  [[nodiscard]] QRectF chipRect(End end) const;
  // The end whose chip is at `position`, if any.
  [[nodiscard]] std::optional<End> endAt(QPointF position) const;
  [[nodiscard]] std::optional<End> hoveredEnd() const { return hovered_; }
  // w = clamp((W - 24) / 2, 96, 124).
  [[nodiscard]] static double chipWidth(double width);
  [[nodiscard]] QSize sizeHint() const override { return {416, kHeight}; }

protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

private:
  void rebuildPainter();

  MemoryGraphNode source_;
  MemoryGraphNode target_;
  QString label_;
  std::string current_;
  KnowledgeGraphPainter painter_;
  std::optional<End> hovered_;
};

}  // namespace tandrel::studio
