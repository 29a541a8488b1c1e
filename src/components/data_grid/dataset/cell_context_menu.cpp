/*
 * Runs a cell's context menu from the press to the chosen action. eventFilter passes a right press
 * to openAt, which settles the selection, if need be waits a frame, and then has show rebuild the
 * items and open the popover. opening_ spans that wait, anchor_ carries the pointer position
 * across it, and alive_ lets delayed callbacks notice that this object has gone.
 */
#include "components/data_grid/dataset/cell_context_menu.h"

#include "async/frame_scheduler.h"
#include "async/uncaught.h"
#include "components/data_grid/dataset/cell_clipboard.h"
#include "components/data_grid/widgets/sliver_vuduri_table.h"
#include "components/ui/studio_fonts.h"

#include <QMouseEvent>

namespace tandrel::data_grid {

namespace {

// Runs `fn` after the frame being drawn now, unless `alive` has gone.
void afterFrame(const std::shared_ptr<char>& alive, std::function<void()> fn) {
  // The callback holds only a weak pointer, so it doesn't keep the token alive; once the owner is
  // destroyed the token expires and `fn`, which captures the owner's `this`, is not run.
  async::FrameScheduler::instance().addPostFrameCallback([weak = std::weak_ptr<char>(alive), fn = std::move(fn)] {
    if (!weak.expired()) fn();
  });
}

}  // namespace

CellContextMenu::CellContextMenu(QWidget* child, SliverVuduriTable& table, SharedVuduriController& controller,
                                 Actions actions)
    : table_(table), controller_(controller), actions_(std::move(actions)) {
  studio::CoordinatedMenuParams params;
  params.constraints.minWidth = kCellMenuWidth;
  params.estimatedMenuWidth = kCellMenuWidth;
  params.estimatedMenuHeight = 48;
  menu_ = new studio::CoordinatedShadContextMenu(child, {}, popover_, params);
  viewport_ = table_.viewport();
  viewport_->installEventFilter(this);
}

CellContextMenu::~CellContextMenu() {
  // The menu (and the table inside it) never outlives its controller.
  delete menu_.data();
}

bool CellContextMenu::eventFilter(QObject* watched, QEvent* event) {
  // Only presses read the table: other events also come while it goes.
  if (event->type() == QEvent::MouseButtonPress && watched == viewport_) {
    const auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() == Qt::LeftButton) {
      // Closing doesn't consume the press: the base filter below returns false, so the table still
      // handles it.
      hide();
    } else if (press->button() == Qt::RightButton && table_.isGridAlive() &&
               table_.scaffold().body.contains(press->position())) {
      const QPointF global = press->globalPosition();
      const IntVector2 cell = table_.cellAt(press->position());
      async::runGuarded([&] { openAt(global, cell); }, "cell menu");
    }
  }
  return QObject::eventFilter(watched, event);
}

bool CellContextMenu::primarySelectionContains(IntVector2 cell) const {
  const auto& state = controller_.selection().userSelectionState();
  if (!state.selectionsVisible()) return false;
  // Bounded to the table first, so a selection reaching past its edges counts only for the cells
  // that exist.
  const Range2D bounded = state.primarySelection().bound(controller_.tableDataController().tableRange());
  return !bounded.isNil() && bounded.containsVector(cell);
}

void CellContextMenu::openAt(const QPointF& global, IntVector2 cell) {
  // A second press during the frame wait is dropped here, so one wait can't queue two menus or
  // move the anchor of the first.
  if (opening_ || !menu_ || !menu_->isVisible()) return;
  opening_ = true;
  anchor_ = global;
  table_.tableFocus().requestFocus();
  const bool selected = primarySelectionContains(cell);
  if (!selected) {
    controller_.selection().updateUserSelections(
        [&](const UserSelectionState& state) { return state.resetSelectionsToACellSelection(cell, cell); });
    // The selection has just changed, so the menu waits for the next frame; opening_ stays true
    // until this callback clears it.
    afterFrame(alive_, [this, cell] {
      opening_ = false;
      show(cell);
    });
    return;
  }
  opening_ = false;
  show(cell);
}

void CellContextMenu::show(IntVector2 cell) {
  // Checked again because a frame may have passed since openAt, in which the menu can be hidden or
  // the cells disposed.
  if (!menu_ || !menu_->isVisible() || controller_.cellsController().isDisposed()) return;
  items_.clear();
  const auto stored = controller_.cellsController().cellMatrixReadOnly().elementAt(cell.x, cell.y);
  // `shared` points into what `stored` holds, so `stored` has to stay in scope while it is used.
  const auto* shared = asSharedCell(stored.get());
  if (actions_.onOpenFile && shared && shared->display() == ColumnDisplay::json) {
    items_.push_back(studio::MenuItem::action(QStringLiteral("View JSON"), studio::icons::kEye,
                                              [this, cell] { viewJson(cell); }));
  }
  items_.push_back(studio::MenuItem::action(QStringLiteral("Copy"), studio::icons::kCopy, [this] {
    hide();
    if (actions_.copy) actions_.copy();
  }));
  // Starts from the current parameters, so the width set in the constructor survives while the
  // anchor and height change.
  studio::CoordinatedMenuParams params = menu_->params();
  params.anchor = studio::PointAnchor{anchor_.value_or(QPointF())};
  // Counts 48 for each item: 96 with "View JSON" and "Copy", 48 with "Copy" alone.
  params.estimatedMenuHeight = items_.size() == 2 ? 96 : 48;
  menu_->setParams(params);
  menu_->setItems(items_);
  popover_.open();
}

void CellContextMenu::viewJson(IntVector2 cell) {
  if (controller_.cellsController().isDisposed()) return;
  // The item captured only the position, so the cell is read anew and the viewer gets the value
  // held at the click, not at the opening.
  const auto stored = controller_.cellsController().cellMatrixReadOnly().elementAt(cell.x, cell.y);
  const auto* shared = asSharedCell(stored.get());
  if (!shared) throw StateError("Cell does not contain displayable JSON.");
  // The URL is made before the menu goes, so a cell without JSON fails here.
  const QString url = QString::fromStdString(jsonDataUrlForCell(*shared));
  hide();
  // The URL is captured by value, so later changes to the cell don't affect what is opened.
  afterFrame(alive_, [this, url] {
    if (menu_ && actions_.onOpenFile) actions_.onOpenFile(url);
  });
}

}  // namespace tandrel::data_grid
