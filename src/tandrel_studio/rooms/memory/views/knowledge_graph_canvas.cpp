/*
 * Shows a graph as a pannable, zoomable Qt scene: one item paints the edges and one chip item per
 * positioned node sits above it. setContent rebuilds the items, and the chips report clicks
 * through callbacks that the canvas forwards with the node's id. The scale is the product of fit_,
 * which fits the paper into the viewport, and zoom_, which the user controls. Resizing therefore
 * changes the fit and keeps the chosen zoom.
 */
#include "tandrel_studio/rooms/memory/views/knowledge_graph_canvas.h"

#include "tandrel_studio/rooms/memory/knowledge_graph_colors.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionGraphicsItem>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tandrel::studio {

// Draws everything below the chips as a single item covering the canvas, handing the painter the
// exposed area and the current scale.
class KnowledgeGraphCanvas::EdgesItem final : public QGraphicsItem {
public:
  EdgesItem(KnowledgeGraphPainter painter, QSizeF canvas) : painter_(std::move(painter)), canvas_(canvas) {
    // Without this flag Qt sets exposedRect to the whole bounding rectangle, and each repaint
    // would cover the full canvas.
    setFlag(ItemUsesExtendedStyleOption, true);
    // Refusing mouse buttons lets a press on the edges reach the view, which then starts its hand
    // drag.
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
  }
  [[nodiscard]] QRectF boundingRect() const override { return QRectF(QPointF(0, 0), canvas_); }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) override {
    painter_.paint(*painter, option->exposedRect,
                   QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform()));
  }
  [[nodiscard]] const KnowledgeGraphPainter& painter() const { return painter_; }

private:
  KnowledgeGraphPainter painter_;
  QSizeF canvas_;
};

KnowledgeGraphChipItem::KnowledgeGraphChipItem(MemoryGraphNode node, double width, double horizontalPadding,
                                               KnowledgeGraphTheme theme)
    : node_(std::move(node)), width_(width), padding_(horizontalPadding), theme_(theme) {
  setAcceptHoverEvents(true);
  setAcceptedMouseButtons(Qt::LeftButton);
  setCursor(Qt::PointingHandCursor);
  // The rendered chip is cached in device pixels, so a change of selection or hover shows only
  // after update() is called.
  setCacheMode(DeviceCoordinateCache);
  setToolTip(formatKnowledgeGraphNodeName(QString::fromStdString(node_.entityType)));
}

void KnowledgeGraphChipItem::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

// Centred on the item's origin, so setPos places the middle of the chip at the node's position.
QRectF KnowledgeGraphChipItem::boundingRect() const {
  return QRectF(-width_ / 2, -kKnowledgeGraphNodeHeight / 2, width_, kKnowledgeGraphNodeHeight);
}

void KnowledgeGraphChipItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  paintKnowledgeGraphChip(*painter, boundingRect(), node_, selected_, hovered_, padding_, theme_);
}

void KnowledgeGraphChipItem::hoverEnterEvent(QGraphicsSceneHoverEvent*) {
  if (hovered_) return;
  hovered_ = true;
  update();
}

void KnowledgeGraphChipItem::hoverLeaveEvent(QGraphicsSceneHoverEvent*) {
  if (!hovered_) return;
  hovered_ = false;
  update();
}

void KnowledgeGraphChipItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  // Taking the press keeps the view from starting a pan on the pill.
  event->setAccepted(event->button() == Qt::LeftButton);
}

// The item that took the press also gets the release wherever it happens, so the bounds check
// drops a click that was dragged off the chip.
void KnowledgeGraphChipItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !boundingRect().contains(event->pos())) return;
  // The callback is copied first because a tap may lead to setContent, which deletes this chip and
  // its onTap member.
  if (const auto tap = onTap) tap();
}

// Qt delivers the first click's press and release beforehand, so onTap has already run when the
// details are asked for.
void KnowledgeGraphChipItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (const auto show = onShowDetails) show();
}

KnowledgeGraphCanvas::KnowledgeGraphCanvas(QWidget* parent) : QGraphicsView(parent), scene_(new QGraphicsScene(this)) {
  setObjectName(QStringLiteral("KnowledgeGraphCanvas"));
  setScene(scene_);
  setDragMode(ScrollHandDrag);
  setTransformationAnchor(AnchorViewCenter);
  setResizeAnchor(AnchorViewCenter);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  setViewportUpdateMode(SmartViewportUpdate);
  // With this flag the view does not save the painter around each item, so an item's paint code
  // must restore what it changes.
  setOptimizationFlags(DontSavePainterState);
  setBackgroundBrush(qColorOf(kKnowledgeGraphPaper));
  scene_->setItemIndexMethod(QGraphicsScene::BspTreeIndex);
}

KnowledgeGraphCanvas::~KnowledgeGraphCanvas() = default;

QRectF KnowledgeGraphCanvas::paperBox() const {
  return QRectF(-kKnowledgeGraphMargin, -kKnowledgeGraphMargin, canvas_.width() + 2 * kKnowledgeGraphMargin,
                canvas_.height() + 2 * kKnowledgeGraphMargin);
}

// Replaces all items. When the canvas size is the same as before, zoom and centring are kept, so
// refreshed content does not throw away the user's view.
void KnowledgeGraphCanvas::setContent(Content content) {
  const bool sameCanvas = content.canvas == canvas_;
  // The scene deletes its items here, so chips_ must be emptied and edges_ reassigned before
  // either is used again.
  scene_->clear();
  chips_.clear();
  canvas_ = content.canvas;
  edges_ = new EdgesItem(KnowledgeGraphPainter(content.graph, content.positions, content.inputs), canvas_);
  scene_->addItem(edges_);
  qreal z = 1;
  for (const auto& node : content.graph.nodes) {
    const auto position = content.positions.find(node.id);
    // A node without a position gets no chip and cannot be found through chip().
    if (position == content.positions.end()) continue;
    auto* chip = new KnowledgeGraphChipItem(node, kKnowledgeGraphNodeWidth, 6, content.inputs.theme);
    chip->setPos(position->second);
    chip->setZValue(z++);
    const std::string id = node.id;
    chip->onTap = [this, id] {
      if (onNodeTap) onNodeTap(id);
    };
    chip->onShowDetails = [this, id] {
      if (onNodeShowDetails) onNodeShowDetails(id);
    };
    scene_->addItem(chip);
    // If an id occurs twice both chips are in the scene, but the map keeps the later one.
    if (auto it = chips_.find(id); it != chips_.end()) {
      it->second = chip;
    } else {
      chips_.emplace(id, chip);
    }
  }
  // Room to pan well past the paper in every direction.
  const QRectF box = paperBox();
  // Adds twice the paper's size on each side: a box of 1000 by 600 gives a scene of 5000 by 3000.
  scene_->setSceneRect(box.adjusted(-2 * box.width(), -2 * box.height(), 2 * box.width(), 2 * box.height()));
  if (!sameCanvas) {
    zoom_ = 1;
    centred_ = false;
  }
  applyTransform();
}

// An empty id deselects every chip in the map. Chips whose state does not change skip their
// repaint.
void KnowledgeGraphCanvas::setSelectedNode(const std::optional<std::string>& id) {
  for (const auto& [chipId, chip] : chips_) chip->setSelected(id && chipId == *id);
}

const KnowledgeGraphPainter& KnowledgeGraphCanvas::painter() const {
  static const KnowledgeGraphPainter none;
  return edges_ ? edges_->painter() : none;
}

// Recomputes the fit and applies the scale. For a box of 1600 by 800 in a viewport of 800 by 600
// the ratios are 0.5 and 0.75; the smaller is used so that the whole paper fits at zoom 1. An
// empty viewport or box leaves fit_ unchanged.
void KnowledgeGraphCanvas::applyTransform() {
  const QSizeF viewportSize = viewport()->size();
  lastViewport_ = viewportSize;
  const QRectF box = paperBox();
  if (box.width() > 0 && box.height() > 0 && viewportSize.width() > 0 && viewportSize.height() > 0) {
    fit_ = std::min(viewportSize.width() / box.width(), viewportSize.height() / box.height());
  }
  const ViewportAnchor anchor = transformationAnchor();
  setTransformationAnchor(AnchorViewCenter);
  setTransform(QTransform::fromScale(fit_ * zoom_, fit_ * zoom_));
  setTransformationAnchor(anchor);
  // Centres once, when the viewport first has a width; later calls keep the position the user
  // panned to.
  if (!centred_ && viewportSize.width() > 0) {
    centerOn(box.center());
    centred_ = true;
  }
}

void KnowledgeGraphCanvas::setZoomScale(double zoom) {
  zoom_ = std::clamp(zoom, kMinimumScale, kMaximumScale);
  applyTransform();
}

void KnowledgeGraphCanvas::wheelEvent(QWheelEvent* event) {
  // Qt reports 120 for one notch of an ordinary wheel, so one notch scales by 1.25 and two by
  // 1.5625. Finer devices give fractions of a step.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps == 0) {
    event->ignore();
    return;
  }
  const double next = std::clamp(zoom_ * std::pow(1.25, steps), kMinimumScale, kMaximumScale);
  if (next != zoom_) {
    // The canvas point under the pointer stays under it.
    const QPoint at = event->position().toPoint();
    const QPointF anchored = mapToScene(at);
    zoom_ = next;
    const ViewportAnchor anchor = transformationAnchor();
    // The view must not re-anchor during the scaling, or the correction below would be measured
    // from a shifted position.
    setTransformationAnchor(NoAnchor);
    setTransform(QTransform::fromScale(fit_ * zoom_, fit_ * zoom_));
    setTransformationAnchor(anchor);
    // If the anchored point lands at x 260 with the pointer at 200, the scroll bar moves by 60 and
    // brings it back. The hidden scroll bars still hold the view's position.
    const QPoint moved = mapFromScene(anchored) - at;
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + moved.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() + moved.y());
  }
  // Accepted even at the zoom limit, so the wheel does not pass to a scrolling parent.
  event->accept();
}

void KnowledgeGraphCanvas::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  applyTransform();
}

void KnowledgeGraphCanvas::drawBackground(QPainter* painter, const QRectF& rect) {
  painter->fillRect(rect, qColorOf(kKnowledgeGraphPaper));
}

// Qt lists the items at a point topmost first, so overlapping chips yield the one drawn on top,
// and the edges item is passed over by the cast.
KnowledgeGraphChipItem* KnowledgeGraphCanvas::chipAt(QPoint viewportPosition) const {
  for (auto* item : items(viewportPosition)) {
    if (auto* chip = dynamic_cast<KnowledgeGraphChipItem*>(item)) return chip;
  }
  return nullptr;
}

KnowledgeGraphChipItem* KnowledgeGraphCanvas::chip(const std::string& id) const {
  const auto it = chips_.find(id);
  return it == chips_.end() ? nullptr : it->second;
}

QPoint KnowledgeGraphCanvas::viewportPoint(QPointF canvasPoint) const { return mapFromScene(canvasPoint); }

void KnowledgeGraphCanvas::centerOnCanvasPoint(QPointF canvasPoint) { centerOn(canvasPoint); }

}  // namespace tandrel::studio
