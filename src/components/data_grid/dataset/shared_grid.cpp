/*
 * Puts a table over a shared grid controller and keeps the widget's size in step with the headers.
 * Header changes reach applySizing through two listeners, which fixes the axes that have a
 * resolved extent and frees the others. Auto-size first runs when the grid is shown; after that,
 * new rows or options run it again if they touch what it measured. Copying is a coroutine that may
 * wait for rows, so it checks that the grid and controller are still there before it goes on.
 */
#include "components/data_grid/dataset/shared_grid.h"

#include "async/uncaught.h"
#include "components/data_grid/dataset/cell_clipboard.h"
#include "components/data_grid/dataset/cell_context_menu.h"
#include "components/data_grid/dataset/grid_style.h"
#include "components/data_grid/dataset/shared_cell_layout.h"
#include "components/data_grid/two_axis_scroll.h"
#include "components/data_grid/widgets/grid_actions.h"
#include "components/data_grid/widgets/grid_auto_size.h"
#include "components/data_grid/widgets/header_labels.h"
#include "components/data_grid/widgets/inline_editor.h"
#include "components/data_grid/widgets/sliver_vuduri_table.h"
#include "components/ui/press_targets.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tandrel::data_grid {

namespace {

// The vertical extent of the column headers and the line under them.
constexpr double kHeaderBand = 49;

}  // namespace

// Room left of the first column. Row headers are as wide as the range of all rows needs, so this
// can grow with the row count; without them only the outer border's line takes a pixel.
double resolveTableLeadingWidth(const SharedVuduriController& controller, const VuduriStyle& style,
                                bool showRowHeaders) {
  if (showRowHeaders) {
    return headerWidthForRange(Range(0, controller.tableDataController().rows().value().totalCount()));
  }
  return style.drawsOuterBorderLine() ? 1 : 0;
}

std::optional<double> resolveGridWidth(bool shrinkWrapWidth, const SharedVuduriController& controller,
                                       bool showRowHeaders, const VuduriStyle& style) {
  if (!shrinkWrapWidth) return std::nullopt;
  // Columns of 480 in total, without row headers but with an outer border line, give 480 + 1 + 1 =
  // 482.
  return controller.tableDataController().columns().value().extent() +
         resolveTableLeadingWidth(controller, style, showRowHeaders) + 1;
}

std::optional<double> resolveGridHeight(bool shrinkWrapHeight, const SharedVuduriController& controller,
                                        std::optional<double> maximumHeight) {
  // Rows of 300 in total give 349 with the header band; a grid without rows still gets 49.
  // Shrink-wrapping returns this in full, and the maximum is read only when it is off: 349 under a
  // maximum of 200 gives 200.
  const double height = std::max(kHeaderBand, controller.tableDataController().rows().value().extent() + kHeaderBand);
  if (shrinkWrapHeight) return height;
  if (maximumHeight) return std::min(height, *maximumHeight);
  return std::nullopt;
}

// The widgets nest from the inside out: the table in the label scope, the scope in the menu's box,
// the box in this widget's layout. The table and the menu take the controller by reference, so
// controller_ must outlive them.
SharedVuduriGrid::SharedVuduriGrid(std::shared_ptr<SharedVuduriController> controller, std::vector<std::string> columns,
                                   std::int64_t rowCount, SharedGridOptions options, QWidget* parent)
    : QWidget(parent),
      controller_(std::move(controller)),
      columns_(std::move(columns)),
      rowCount_(rowCount),
      options_(std::move(options)) {
  setObjectName("SharedVuduriGrid");
  const bool wrap = options_.autoSizeRows || options_.autoSizeColumns;
  auto delegate = std::make_shared<SharedVuduriCellDelegate>(sharedCellLook(), wrap);
  SliverVuduriTable::Options tableOptions;
  tableOptions.showRowHeaders = options_.showRowHeaders;
  // A shrink-wrapped width shows all columns at once, which leaves nothing to scroll to.
  tableOptions.horizontallyScrollable = !options_.shrinkWrapWidth;
  table_ = new SliverVuduriTable(*controller_, delegate,
                                 buildVuduriStyle(options_.outerBorder, options_.maxColumnWidth, options_.maxRowHeight),
                                 emptyInlineEditorBuilder(), tableOptions);
  table_->setVerticalScrollBarPolicy(options_.shrinkWrapHeight ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);

  labels_ = new VuduriHeaderLabelScope;
  VuduriHeaderLabelScope::Labels names;
  // Labels are keyed by column index, the same index the controller gives its column headers.
  for (std::size_t c = 0; c < columns_.size(); ++c) names[std::int64_t(c)] = QString::fromStdString(columns_[c]);
  labels_->setLabels(std::move(names));
  labels_->setChild(table_);

  menu_ = std::make_unique<CellContextMenu>(
      labels_, *table_, *controller_,
      CellContextMenu::Actions{[this] { copySelection().ignore(); }, options_.onOpenFile});
  // The box is the outermost widget inside the grid, so applySizing sets its limits and not the
  // table's.
  box_ = menu_->menu();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(box_, 0, Qt::AlignLeft | Qt::AlignTop);
  installImageOpening();

  auto& table = controller_->tableDataController();
  // Resizing a column or adding rows changes a header state, and the grid's own size follows from
  // both. The subscriptions are kept in listening_ so that the destructor can end them.
  listening_.push_back(table.columns().addListener([this] { applySizing(); }));
  listening_.push_back(table.rows().addListener([this] { applySizing(); }));
  // Sizes the grid once for the headers that are already there.
  applySizing();
}

SharedVuduriGrid::~SharedVuduriGrid() {
  // The controller is shared and may live on, so its listeners go first: a later header change
  // must not call applySizing on a grid that is being destroyed.
  listening_.clear();
  // The menu holds the table: both go before the controller is let go of.
  menu_.reset();
}

const VuduriStyle& SharedVuduriGrid::gridStyle() const { return table_->style(); }

// Replaces the action for opening a cell's editor. An image cell with bytes goes to onImageOpen
// and stops there; an image cell without bytes, another kind of cell, or a missing handler falls
// through to the calling action.
void SharedVuduriGrid::installImageOpening() {
  auto& actions = VuduriActions::of(this);
  actions.setAction<OpenInlineEditorIntent>([this](const OpenInlineEditorIntent& intent, const ActionContext& context) {
    // The cell matrix is read next, so the cells controller must not be disposed.
    if (options_.onImageOpen && !controller_->cellsController().isDisposed()) {
      const auto cell = controller_->cellsController().cellMatrixReadOnly().elementAt(intent.cell.x, intent.cell.y);
      if (const auto* shared = asSharedCell(cell.get()); shared && shared->display() == ColumnDisplay::image) {
        if (auto bytes = shared->imageBytes()) {
          options_.onImageOpen(bytes->toByteArray());
          return;
        }
      }
    }
    // Other cells open the grid's (empty) editor as usual.
    if (context.callingAction) context.callingAction();
  });
}

// An extent with a value fixes that axis; one without leaves the grid to fill the place its parent
// gives it. It runs from the constructor, the header listeners, new options and each show, so it
// must be able to undo an earlier fixed size.
void SharedVuduriGrid::applySizing() {
  if (controller_->isDisposed()) return;
  const auto& style = table_->style();
  const auto width = resolveGridWidth(options_.shrinkWrapWidth, *controller_, options_.showRowHeaders, style);
  auto height = resolveGridHeight(options_.shrinkWrapHeight, *controller_, options_.maximumHeight);
  if (height && !options_.shrinkWrapWidth) {
    // A horizontal scroll bar takes its height from the rows' room.
    const double content = controller_->tableDataController().columns().value().extent() +
                           resolveTableLeadingWidth(*controller_, style, options_.showRowHeaders);
    // With 900 of columns and 40 of leading width in a grid 600 wide, the bar is needed and its
    // height is added, so it does not cover the last row. A width of 0 means there is no room to
    // compare with yet.
    if (content > this->width() && this->width() > 0) height = *height + table_->horizontalScrollBar()->sizeHint().height();
  }
  // Rounded up so that a fraction is not cut off: 349.2 becomes 350.
  const int w = width ? int(std::ceil(*width)) : QWIDGETSIZE_MAX;
  const int h = height ? int(std::ceil(*height)) : QWIDGETSIZE_MAX;
  if (width) {
    box_->setFixedWidth(w);
  } else {
    // setFixedWidth sets both the minimum and the maximum, so both have to be reset to free the
    // axis.
    box_->setMinimumWidth(0);
    box_->setMaximumWidth(QWIDGETSIZE_MAX);
  }
  if (height) {
    box_->setFixedHeight(h);
    // The height is fixed on the grid as well as the box, so the parent's layout cannot stretch
    // it; the width is fixed on the box alone.
    setFixedHeight(h);
  } else {
    box_->setMinimumHeight(0);
    box_->setMaximumHeight(QWIDGETSIZE_MAX);
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
  }
  // The cast relies on the constructor having installed a QVBoxLayout; another kind of layout
  // there would break it.
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  // Placed at the top left on the axes it sizes itself on; it fills its
  // place on the others.
  Qt::Alignment alignment;
  if (width) alignment |= Qt::AlignLeft;
  if (height) alignment |= Qt::AlignTop;
  layout->setAlignment(box_, alignment);
  // Makes the parent's layout ask for sizeHint again.
  updateGeometry();
}

QSize SharedVuduriGrid::sizeHint() const {
  const auto& style = table_->style();
  const auto width = resolveGridWidth(options_.shrinkWrapWidth, *controller_, options_.showRowHeaders, style);
  const auto height = resolveGridHeight(options_.shrinkWrapHeight, *controller_, options_.maximumHeight);
  // An axis without an extent of its own asks for 640 by 400, which the parent's layout may
  // change.
  return {width ? int(std::ceil(*width)) : 640, height ? int(std::ceil(*height)) : 400};
}

void SharedVuduriGrid::setRowCount(std::int64_t rowCount) {
  // Before the first auto-size only the number is stored, as showEvent will measure with it. The
  // controller's own row count is not changed here.
  if (rowCount == rowCount_) return;
  rowCount_ = rowCount;
  if (autoSized_) applyAutoSize();
}

void SharedVuduriGrid::setRowsChanged(std::int64_t rowCount, std::int64_t firstChanged) {
  rowCount_ = rowCount;
  // Runs even when the count is the same, since the data may differ. If auto-size reads 50 rows, a
  // change from row 49 on measures again and one from row 50 on does not.
  if (autoSized_ && firstChanged < autoSizedRows()) applyAutoSize();
}

std::int64_t SharedVuduriGrid::autoSizedRows() const {
  // The option can only lower the built-in bound, never raise it.
  return std::min(options_.autoSizeRowLimit.value_or(kAutoSizeMeasuredRows), kAutoSizeMeasuredRows);
}

void SharedVuduriGrid::setOptions(SharedGridOptions options) {
  // Compared before options_ is overwritten, as the old values are gone after the move.
  const bool remeasure = options.autoSizeColumns != options_.autoSizeColumns ||
                         options.autoSizeRowLimit != options_.autoSizeRowLimit ||
                         options.autoSizeRows != options_.autoSizeRows ||
                         options.maxColumnWidth != options_.maxColumnWidth ||
                         options.maxRowHeight != options_.maxRowHeight;
  options_ = std::move(options);
  // The style goes to the table before applySizing and applyAutoSize, because both read it back
  // from there.
  table_->setStyle(buildVuduriStyle(options_.outerBorder, options_.maxColumnWidth, options_.maxRowHeight));
  table_->setShowRowHeaders(options_.showRowHeaders);
  applySizing();
  if (remeasure && autoSized_) applyAutoSize();
}

void SharedVuduriGrid::applyAutoSize() {
  // Set even if nothing is measured below: from here on showEvent leaves auto-size alone, and the
  // setters take over running it.
  autoSized_ = true;
  if (controller_->isDisposed() || (!options_.autoSizeColumns && !options_.autoSizeRows)) return;
  const auto look = sharedCellLook();
  GridAutoSizeInput input;
  input.autoSizeColumns = options_.autoSizeColumns;
  input.autoSizeRows = options_.autoSizeRows;
  for (const auto& column : columns_) input.columnLabels.push_back(QString::fromStdString(column));
  // Rows without data are not measured, nor those past the bound.
  input.rowCount = std::min(rowCount_, autoSizedRows());
  input.preview = [](const VuduriCellData& cell) {
    const auto* shared = asSharedCell(&cell);
    return shared ? shared->preview() : QString();
  };
  input.cellFont = look.font;
  input.cellPadding = look.padding;
  // Header extents changed here come back through the listeners to applySizing.
  applyAutoSizingIfNeeded(*controller_, input, table_->style());
}

void SharedVuduriGrid::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show measures; later ones keep the widths and heights the grid has by then.
  if (!autoSized_) async::runGuarded([this] { applyAutoSize(); }, "grid auto-size");
  applySizing();
}

async::Future<void> SharedVuduriGrid::copySelection() {
  if (controller_->isDisposed()) co_return;
  // The area is settled before any waiting, so a selection changed in the meantime does not alter
  // what is copied.
  const auto area = clipboardArea(*controller_, rowCount_);
  if (!area) co_return;
  if (options_.prepareRows) {
    QPointer<SharedVuduriGrid> self(this);
    auto prepared = options_.prepareRows(area->yRange());
    co_await prepared;
    // The grid may have been destroyed during the wait. The QPointer is then null and must be
    // tested before any member is touched.
    if (!self || controller_->isDisposed()) co_return;
  }
  // The matrix is read only now, after the wait, so that it can hold the prepared rows.
  const QString text = clipboardTextForArea(controller_->cellsController().cellMatrixReadOnly(), *area);
  QGuiApplication::clipboard()->setText(text);
}

void SharedVuduriGrid::keyPressEvent(QKeyEvent* event) {
  // Either modifier is enough, and others held with it do not prevent the copy.
  if (event->key() == Qt::Key_C && (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
    event->accept();
    async::runGuarded([this] { copySelection().ignore(); }, "grid copy");
    return;
  }
  if (studio::isMenuKey(*event) && table_->isGridAlive()) {
    // The cell menu of the active cell, at its centre.
    event->accept();
    async::runGuarded(
        [this] {
          const IntVector2 cell = controller_->selection().userSelectionState().activeCellCoordinate();
          const QPointF centre = table_->cellRectInViewport(cell).center();
          // The cell's rectangle is in viewport coordinates, while the menu is opened at a global
          // position.
          menu_->openAt(QPointF(table_->viewport()->mapToGlobal(centre.toPoint())), cell);
        },
        "grid cell menu");
    return;
  }
  // Other keys get QWidget's default handling, which lets them travel on to the parent.
  QWidget::keyPressEvent(event);
}

}  // namespace tandrel::data_grid
