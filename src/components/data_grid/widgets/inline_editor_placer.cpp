/*
 * Keeps one editor frame in step with the controller: each controller update removes the old frame
 * and, if a cell is open, builds a new one around the builder's widget. updateRectPositions()
 * stores new rectangles from a microtask, and the listener on rects_ hands them to the frame.
 * Losing focus closes the controller rather than touching the frame directly. Delayed work checks
 * the lifetime or a QPointer first, since the placer or the frame may be gone by then.
 */
#include "components/data_grid/widgets/inline_editor_placer.h"

#include "async/event_loop.h"
#include "async/frame_scheduler.h"
#include "async/uncaught.h"
#include "components/data_grid/vuduri_controller.h"
#include "components/data_grid/widgets/sliver_vuduri_table.h"

namespace tandrel::data_grid {

InlineEditorPlacer::InlineEditorPlacer(SliverVuduriTable& table, InlineEditorBuilder builder)
    : table_(table), builder_(builder ? std::move(builder) : emptyInlineEditorBuilder()) {
  listening_.push_back(table_.controller().inlineEditor().addListener([this] {
    async::runGuarded([this] { handleEditorControllerUpdate(); }, "grid inline editor");
  }));
  listening_.push_back(table_.tableFocus().addListener([this] {
    async::runGuarded([this] { handleFocusChange(); }, "grid inline editor");
  }));
  listening_.push_back(rects_.addListener([this] {
    if (frame_) {
      frame_->setRects(rects_.value());
      // The overlap is read once the frame has been shown at its new place.
      async::FrameScheduler::instance().addPostFrameCallback([frame = frame_] {
        if (frame) frame->updateOverlap();
      });
    }
  }));
  // The controller may already be open when the placer is built, and no listener call would report
  // that.
  handleEditorControllerUpdate();
}

InlineEditorPlacer::~InlineEditorPlacer() {
  listening_.clear();
  removeFrame();
}

void InlineEditorPlacer::removeFrame() {
  if (!frame_) return;
  // Later, not now: the close may come from inside the editor's own event.
  frame_->hide();
  frame_->deleteLater();
  // The QPointer would stay set until the deferred delete runs; clearing it makes isEditorShown()
  // false at once.
  frame_ = nullptr;
}

RectPositionsState InlineEditorPlacer::currentRects() const {
  RectPositionsState out;
  const auto coordinate = table_.controller().inlineEditor().coordinate();
  QWidget* overlay = table_.window();
  if (!coordinate || !overlay) return out;
  QWidget* viewport = table_.viewport();
  const QPointF origin = viewport->mapTo(overlay, QPoint(0, 0));
  out.tableRect = QRectF(origin, QSizeF(viewport->size()));
  const auto& layout = table_.scrollModel().layout();
  const auto cell = table_.viewportContext().getCellPosition(*coordinate);
  const auto rect = inlineEditorCellRect(cell, QSizeF(overlay->size()), origin, layout.rowHeaderWidth,
                                         kColumnHeaderHeight, layout.horizontalDisplacement,
                                         layout.verticalDisplacement);
  out.cellRect = rect.value_or(QRectF());
  return out;
}

void InlineEditorPlacer::updateRectPositions() {
  // Calls made before the microtask runs share one recalculation, which reads the table as it is
  // at that later moment.
  if (!frame_ || rectsPending_) return;
  rectsPending_ = true;
  async::scheduleMicrotask([this, alive = lifetime_.weak()] {
    if (alive.expired()) return;
    // Reset before the value is set, so that a listener can ask for another update.
    rectsPending_ = false;
    async::runGuarded([this] { rects_.setValue(currentRects()); }, "grid inline editor");
  });
}

void InlineEditorPlacer::handleEditorControllerUpdate() {
  removeFrame();
  const auto coordinate = table_.controller().inlineEditor().coordinate();
  if (!coordinate) return;
  QWidget* overlay = table_.window();
  const RectPositionsState rects = currentRects();
  // removeFrame() has cleared frame_, so the listener on rects_ does nothing here, and the new
  // frame gets its rectangles from setRects() below.
  rects_.setValue(rects);
  const auto& grid = table_.controller();
  const VuduriCellStore* cells = grid.cellsController().cellMatrixIfAlive();
  const VuduriCellPtr cell = cells ? cells->elementAt(coordinate->x, coordinate->y) : nullptr;
  const auto& side = table_.style().selectionStyle.borderSide;
  auto* frame = new InlineEditorFrame(overlay, *coordinate, rects.cellRect,
                                      table_.cellDelegate().editorAlignment(cell.get()), side.width,
                                      side.paintColor(), table_.style().editorShadow);
  frame_ = frame;
  frame->setRects(rects);
  InlineEditorArguments arguments;
  arguments.coordinate = *coordinate;
  // The editor may call this after the placer is gone; the lifetime check then keeps it from
  // reaching the controller.
  arguments.requestClose = [controller = &table_.controller(), alive = lifetime_.weak()] {
    if (!alive.expired()) controller->inlineEditor().close();
  };
  // Points into the frame, so the editor may use it only as long as the frame lives.
  arguments.overlap = &frame->overlap();
  frame->setContent(builder_(frame, arguments));
  frame->raise();
  frame->show();
  async::FrameScheduler::instance().addPostFrameCallback([frame = frame_] {
    if (frame) frame->updateOverlap();
  });
}

void InlineEditorPlacer::handleFocusChange() {
  if (!table_.tableFocus().value().isActive && table_.controller().inlineEditor().isOpen()) {
    table_.controller().inlineEditor().close();
  }
}

}  // namespace tandrel::data_grid
