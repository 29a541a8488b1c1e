/*
 * The widget draws two entity chips and hands the link between them to the knowledge graph painter
 * as a graph of two nodes and one edge. Chip boxes depend on the current width, and painting,
 * hovering, tooltips and double clicks all take them from chipRect(), so what is drawn and what
 * reacts stay aligned. The painter holds positions worked out for one width and is rebuilt on each
 * resize.
 */
#include "tandrel_studio/rooms/memory/views/relationship_edge_diagram.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace tandrel::studio {

RelationshipEdgeDiagram::RelationshipEdgeDiagram(MemoryGraphNode source, MemoryGraphNode target, QString label,
                                                 std::string currentEntityId, QWidget* parent)
    : QWidget(parent),
      source_(std::move(source)),
      target_(std::move(target)),
      label_(std::move(label)),
      current_(std::move(currentEntityId)) {
  setObjectName(QStringLiteral("RelationshipEdgeDiagram"));
  setFixedHeight(kHeight);
  // Two chips at their least width of 96 plus a gap of 24 make 216, the narrowest size at which
  // the chips keep that gap.
  setMinimumWidth(2 * 96 + 24);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMouseTracking(true);
  // This first painter uses the width the widget has before layout; resizeEvent() replaces it once
  // the real width is known.
  rebuildPainter();
}

// A width of 240 gives (240 - 24) / 2 = 108. At 416 the formula gives 196, which is cut to 124,
// and the extra room goes to the link between the chips.
double RelationshipEdgeDiagram::chipWidth(double width) { return std::clamp((width - 24) / 2, 96.0, 124.0); }

QRectF RelationshipEdgeDiagram::chipRect(End end) const {
  const double w = chipWidth(width());
  return end == End::source ? QRectF(0, 16, w, 40) : QRectF(width() - w, 16, w, 40);
}

std::optional<RelationshipEdgeDiagram::End> RelationshipEdgeDiagram::endAt(QPointF position) const {
  if (chipRect(End::target).contains(position)) return End::target;
  if (chipRect(End::source).contains(position)) return End::source;
  return std::nullopt;
}

void RelationshipEdgeDiagram::rebuildPainter() {
  const double w = chipWidth(width());
  MemoryGraphData graph;
  MemoryGraphNode from = source_;
  // The copies get fixed, distinct ids because a relationship may join an entity to itself. With
  // the real ids both ends would then share one key in the positions. The members keep the real
  // ids for selection and tooltips.
  from.id = "__relationship_source__";
  MemoryGraphNode to = target_;
  to.id = "__relationship_target__";
  graph.nodes = {from, to};
  graph.edges.push_back({from.id, to.id, label_.toStdString(), std::nullopt});
  // These are the centres of the chip boxes: half a chip in from each side, and 16 + 40 / 2 = 36
  // down. They must change together with chipRect().
  KnowledgeGraphPositions positions{{from.id, QPointF(w / 2, 36)}, {to.id, QPointF(width() - w / 2, 36)}};
  KnowledgeGraphPainterInputs inputs;
  inputs.labelBackgroundColor = qColorOf(knowledgeGraphLabelBackgroundColor(kKnowledgeGraphPaper));
  inputs.labelFont = knowledgeGraphBodyFont(10, QFont::Normal);
  inputs.nodeWidth = w;
  inputs.theme = knowledgeGraphTheme();
  inputs.showHeader = false;
  painter_ = KnowledgeGraphPainter(graph, positions, inputs);
}

void RelationshipEdgeDiagram::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  rebuildPainter();
}

void RelationshipEdgeDiagram::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), qColorOf(kKnowledgeGraphPaper));
  painter_.paint(painter, QRectF(rect()));
  const auto theme = knowledgeGraphTheme();
  // The chips are painted after the graph, so they lie on top of it. They use the original nodes,
  // whose ids can be compared with the current entity.
  paintKnowledgeGraphChip(painter, chipRect(End::source), source_, source_.id == current_,
                          hovered_ == End::source, 3, theme);
  paintKnowledgeGraphChip(painter, chipRect(End::target), target_, target_.id == current_,
                          hovered_ == End::target, 3, theme);
}

bool RelationshipEdgeDiagram::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const auto end = endAt(help->pos());
    if (!end) {
      QToolTip::hideText();
      // Between the chips any open tooltip is hidden and the event is ignored, as Qt expects when
      // there is no tip to show.
      event->ignore();
      return true;
    }
    const QString text = *end == End::source ? "Source ID: " + QString::fromStdString(source_.id)
                                             : "Target ID: " + QString::fromStdString(target_.id);
    QToolTip::showText(help->globalPos(), text, this);
    return true;
  }
  return QWidget::event(event);
}

void RelationshipEdgeDiagram::mouseMoveEvent(QMouseEvent* event) {
  const auto end = endAt(event->position());
  // Repainting happens on a change of end, not on each mouse move.
  if (end != hovered_) {
    hovered_ = end;
    setCursor(end ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
  }
  QWidget::mouseMoveEvent(event);
}

void RelationshipEdgeDiagram::leaveEvent(QEvent* event) {
  if (hovered_) {
    hovered_.reset();
    update();
  }
  QWidget::leaveEvent(event);
}

void RelationshipEdgeDiagram::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const auto end = endAt(event->position());
  if (!end) return;
  // The callback is copied before the call, so it stays valid if opening the entity replaces the
  // handler or destroys this widget. Nothing after the call touches the widget.
  const auto open = *end == End::source ? onOpenSource : onOpenTarget;
  if (open) open();
}

}  // namespace tandrel::studio
