/*
 * Paints a scrollable grid as a corner, two header strips and up to four body areas, and routes
 * pointer and wheel input to gesture and scroll objects. Listeners on the scroll model, viewport
 * context, selections and label scope mark what is stale and ask for a repaint. ensureLayout()
 * then brings the scaffold, body, headers and selection layers up to date, in that order, before a
 * paint or a query reads them. A body area keeps its cells in a pixmap that can be shifted on
 * scroll, while lines and selection are drawn over it at every paint. Scroll positions live in the
 * scroll model, and the scroll bars mirror it behind a guard flag.
 */
#include "components/data_grid/widgets/sliver_vuduri_table.h"

#include "async/frame_scheduler.h"
#include "async/uncaught.h"
#include "components/data_grid/vuduri_controller.h"
#include "components/data_grid/widgets/body_gestures.h"
#include "components/data_grid/widgets/cells_view.h"
#include "components/data_grid/widgets/grid_actions.h"
#include "components/data_grid/widgets/header_gestures.h"
#include "components/data_grid/widgets/header_labels.h"
#include "components/data_grid/widgets/header_strip.h"
#include "components/data_grid/widgets/hover_tracker.h"
#include "components/data_grid/widgets/inline_editor_placer.h"
#include "components/data_grid/widgets/selection_layer.h"
#include "components/data_grid/widgets/table_lines.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tandrel::data_grid {

// One part of the body: the scrolling cells, the frozen rows, the frozen columns, or the crossing
// of both. rebuildBody() carries an area over, cache included, when both flags and the key still
// match.
struct SliverVuduriTable::BodyArea {
  bool frozenColumns = false;
  bool frozenRows = false;
  std::string key;  // the frozen extents it was made for
  std::unique_ptr<CellsView> cells;
  TableLines lines;
  std::unique_ptr<SelectionLayer> selection;
  // On a scrolling axis this counts the frozen extent too, since the area's coordinates start at
  // the table's edge and not at the first scrolling header.
  QSizeF size;
  // The cells drawn over the body's background for `cacheWindow` (area
  // coordinates, whole pixels), kept across scrolls.
  QPixmap cache;
  // Compared with the next frame's window to find how far the cached pixels have to move.
  QRect cacheWindow;
  // Whether cacheWindow was the whole area or just the part in view. A switch between the two
  // makes paintArea() paint the cache anew.
  bool cacheWholeArea = false;
  // Starts true because there are no pixels yet, and is set again when a frame bypasses the cache
  // or the style changes.
  bool cacheDirty = true;
  // The window of the last frame, painted into the cache or straight.
  std::optional<QRect> paintedWindow;
};

namespace {

// A wheel notch scrolls this many pixels per line the platform asks for.
constexpr double kWheelLinePixels = 16;

// Leaves out the right and bottom edges, which QRectF::contains() would count as inside. With
// neighbours spanning 0 to 100 and 100 to 200, x = 100 belongs to the second one alone.
bool containsHalfOpen(const QRectF& rect, QPointF p) {
  return p.x() >= rect.left() && p.x() < rect.right() && p.y() >= rect.top() && p.y() < rect.bottom();
}

// A change of either extent gives another key, which stops rebuildBody() from reusing the area.
// The colon keeps pairs apart whose digits would otherwise run together.
std::string frozenKey(const ViewportAxisContextState& columns, const ViewportAxisContextState& rows) {
  return std::to_string(columns.frozenExtent) + ":" + std::to_string(rows.frozenExtent);
}

// One axis's part of an area's configuration: the frozen headers on a
// frozen axis, else the scrolling headers in view.
struct AxisLists {
  std::vector<double> offsets;
  Range range;
  std::vector<std::int64_t> visible;
  std::vector<double> sizes;
};

// The braces fill AxisLists by position, so both returns must keep the struct's order: offsets,
// range, visible, sizes. The lists are copied, which leaves the axis state intact when
// configurationFor() moves them on.
AxisLists axisListsFor(const ViewportAxisContextState& axis, bool frozen) {
  if (frozen) return {axis.frozenOffsets, axis.frozenRange, axis.visibleFrozenIndices, axis.frozenSizes};
  return {axis.offsets, axis.scrollableRange, axis.visibleIndices, axis.sizes};
}

CellsConfiguration configurationFor(const ViewportAxisContextState& columns, const ViewportAxisContextState& rows,
                                    bool frozenColumns, bool frozenRows) {
  AxisLists x = axisListsFor(columns, frozenColumns);
  AxisLists y = axisListsFor(rows, frozenRows);
  // Filled by position with the x and y lists alternating. Neighbours share a type, so swapping
  // two of them would still compile and would exchange columns and rows.
  return {std::move(x.offsets), std::move(y.offsets), x.range,           y.range,
          std::move(x.visible), std::move(y.visible), std::move(x.sizes), std::move(y.sizes)};
}

// The pixels a region covers.
double paintedRegionArea(const QRegion& region) {
  double area = 0;
  // The rectangles of a QRegion do not overlap, so the sum counts each pixel once. The product is
  // taken in double because a large window's area could overflow int.
  for (const QRect& rect : region) area += double(rect.width()) * double(rect.height());
  return area;
}

// Turns one axis of a wheel event into a scroll distance, positive towards the end of the content.
// Qt's deltas have the opposite sign, hence the negation in both branches. Exact pixel deltas win
// over the angle when the device reports them.
double wheelPixels(double pixelDelta, double angleDelta) {
  if (pixelDelta != 0) return -pixelDelta;
  // Qt reports 120 units per notch. One notch towards the user is -120, which at three lines per
  // notch gives 1 * 3 * 16 = 48 pixels.
  return -angleDelta / 120.0 * QApplication::wheelScrollLines() * kWheelLinePixels;
}

}  // namespace

SliverVuduriTable::SliverVuduriTable(VuduriController& controller,
                                     std::shared_ptr<const CellDelegate> cellDelegate, VuduriStyle style,
                                     InlineEditorBuilder inlineEditorBuilder, Options options,
                                     QWidget* parent)
    : QAbstractScrollArea(parent), controller_(controller), cellDelegate_(std::move(cellDelegate)),
      style_(std::move(style)), options_(options) {
  setObjectName("SliverVuduriTable");
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, moves arrive only while a button is held, and the hover branch of
  // dispatchPointer() would never run.
  viewport()->setMouseTracking(true);
  // The viewport is not filled by Qt, so that whatever lies behind the table stays visible past
  // its extents.
  viewport()->setAutoFillBackground(false);
  viewport()->setFocusProxy(this);
  setHorizontalScrollBarPolicy(options_.horizontallyScrollable ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);

  scroll_ = std::make_unique<TwoAxisScrollModel>(
      controller_, TwoAxisScrollOptions{options_.showRowHeaders, style_.drawsOuterBorderLine(),
                                        options_.horizontallyScrollable});
  focus_ = new TableFocusProvider(this);
  columnStrip_ = std::make_unique<HeaderStrip>(Axis::horizontal);
  rowStrip_ = std::make_unique<HeaderStrip>(Axis::vertical);
  hover_ = std::make_unique<MouseHoverTracker>([this](QPointF position) {
    // Takes the raw indices, without the clamping to the table that cellAt() does.
    const QPointF content = bodyContentPosition(position);
    auto& viewport = viewportContext();
    return IntVector2{viewport.pixelToPosition(Axis::horizontal, content.x()).index,
                      viewport.pixelToPosition(Axis::vertical, content.y()).index};
  });
  bodyGestures_ = std::make_unique<TableBodyGestures>(*this);
  columnGestures_ = std::make_unique<HeaderGestures>(*this, Axis::horizontal);
  rowGestures_ = std::make_unique<HeaderGestures>(*this, Axis::vertical);
  installDefaultActions(this, controller_, [this] { focus_->requestFocus(); });

  // The subscriptions capture this, so they are kept in listening_ for the destructor to drop
  // before the objects their callbacks use.
  listening_.push_back(scroll_->addListener([this] { onModelChanged(); }));
  listening_.push_back(viewportContext().addListener([this] { onViewportChanged(); }));
  listening_.push_back(controller_.selection().addListener([this] { onSelectionsChanged(); }));
  listening_.push_back(focus_->addListener([this] { onFocusChanged(); }));
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    // syncScrollBars() sets whole numbers. Without this guard a model position of 10.4 would come
    // back from the bar as jumpTo(10) and lose its fraction.
    if (syncingScrollBars_) return;
    async::runGuarded([&] { scroll_->horizontalPosition().jumpTo(value); }, "grid scroll bar");
  });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (syncingScrollBars_) return;
    async::runGuarded([&] { scroll_->verticalPosition().jumpTo(value); }, "grid scroll bar");
  });
  // Made before the first setViewportSize() below, because a notification from the model runs
  // onModelChanged(), which dereferences editor_.
  editor_ = std::make_unique<InlineEditorPlacer>(*this, std::move(inlineEditorBuilder));
  followLabelScope();
  scroll_->setViewportSize(viewport()->width(), viewport()->height());
  syncScrollBars();
}

// Callbacks into this object are stopped first: the frame surface, the listeners, the label scope.
// The helpers built on *this then go while the widget is still whole, the last made first, and the
// areas with their repaint callbacks follow.
SliverVuduriTable::~SliverVuduriTable() {
  frameSurface_.cancel();
  listening_.clear();
  labelListener_.cancel();
  editor_.reset();
  rowGestures_.reset();
  columnGestures_.reset();
  bodyGestures_.reset();
  hover_.reset();
  areas_.clear();
}

// Guards the handlers that may still run after the grid's controllers are gone. A
// cellsController() that throws counts as not alive, just like a disposed one.
bool SliverVuduriTable::isGridAlive() const {
  try {
    return !controller_.cellsController().isDisposed();
  } catch (...) {
    return false;
  }
}

void SliverVuduriTable::setStyle(VuduriStyle style) {
  if (style == style_) return;
  style_ = std::move(style);
  // The outer border is part of the scroll model's options, so a new style has to reach the model
  // as well.
  applyOptions();
  bodyDirty_ = headersDirty_ = selectionsDirty_ = true;
  // The cached pixels hold the old background. The flag is set on the current areas and survives
  // rebuildBody(), which moves matching areas over instead of making new ones.
  for (auto& area : areas_) area->cacheDirty = true;
  // The alpha of the body or header background may have changed, and the decision on opaque
  // painting depends on both.
  followCoverage();
  viewport()->update();
}

// The body is not marked dirty: its place comes from the scaffold, which ensureLayout() works out
// at every call.
void SliverVuduriTable::setShowRowHeaders(bool show) {
  if (show == options_.showRowHeaders) return;
  options_.showRowHeaders = show;
  applyOptions();
  headersDirty_ = true;
  viewport()->update();
}

void SliverVuduriTable::applyOptions() {
  scroll_->setOptions({options_.showRowHeaders, style_.drawsOuterBorderLine(), options_.horizontallyScrollable});
}

HeaderStrip& SliverVuduriTable::headerStrip(Axis axis) {
  ensureLayout();
  return axis == Axis::horizontal ? *columnStrip_ : *rowStrip_;
}

HeaderGestures& SliverVuduriTable::headerGestures(Axis axis) {
  return axis == Axis::horizontal ? *columnGestures_ : *rowGestures_;
}

const TableScaffoldLayout& SliverVuduriTable::scaffold() {
  ensureLayout();
  return scaffold_;
}

std::size_t SliverVuduriTable::bodyAreaCount() {
  ensureLayout();
  return areas_.size();
}

// Index 0 is the scrolling area. The frozen rows, the frozen columns and their crossing follow in
// that order, as far as they exist. An index past the last area throws from at().
const CellsView& SliverVuduriTable::cellsView(std::size_t area) {
  ensureLayout();
  return *areas_.at(area)->cells;
}

// The front area is the scrolling one, since rebuildBody() puts it first whether or not headers
// are frozen.
const SelectionLayer& SliverVuduriTable::selectionLayer() {
  ensureLayout();
  return *areas_.front()->selection;
}

// Sets no dirty flag: the displacements are read while painting, so a move alone needs no new
// cells or headers. A change of the viewport context is handled by onViewportChanged().
void SliverVuduriTable::onModelChanged() {
  syncScrollBars();
  followCoverage();
  editor_->updateRectPositions();
  viewport()->update();
}

void SliverVuduriTable::onViewportChanged() {
  bodyDirty_ = headersDirty_ = selectionsDirty_ = true;
  followCoverage();
  editor_->updateRectPositions();
  viewport()->update();
}

// The body stays clean because the selection is painted over the cached cells. The headers are
// updated as well, since the strips take the selection state.
void SliverVuduriTable::onSelectionsChanged() {
  headersDirty_ = selectionsDirty_ = true;
  viewport()->update();
}

// Acts when focus is lost, not when it is gained, and pulls anchors and focuses that lie beyond
// the table back inside it.
void SliverVuduriTable::onFocusChanged() {
  if (focus_->value().isActive || !isGridAlive()) return;
  auto& table = controller_.tableDataController();
  controller_.selection().updateUserSelections(
      [&](const UserSelectionState& state) { return clampSelectionStateToTable(state, table); });
}

// Runs at construction and after each change of parent. An unchanged scope returns early and keeps
// its listener; without a scope an empty Subscription takes the listener's place and
// updateHeaders() uses generated labels.
void SliverVuduriTable::followLabelScope() {
  auto* scope = VuduriHeaderLabelScope::maybeOf(this);
  if (scope == labelScope_.data()) return;
  labelScope_ = scope;
  labelListener_ = scope ? scope->addListener([this] {
    headersDirty_ = true;
    viewport()->update();
  })
                         : Subscription();
  headersDirty_ = true;
  viewport()->update();
}

void SliverVuduriTable::syncScrollBars() {
  // Changing the range can clamp a bar's value and emit valueChanged, so the guard has to cover
  // setRange() as well as setValue().
  syncingScrollBars_ = true;
  auto apply = [](QScrollBar* bar, const VuduriScrollPosition& position) {
    // Rounded up so that a fractional end stays within reach: an extent of 100.3 gives a range of
    // 0 to 101.
    bar->setRange(0, int(std::ceil(position.maxScrollExtent())));
    // At least 1, also while the viewport has no size yet.
    bar->setPageStep(std::max(1, int(position.viewportDimension())));
    bar->setSingleStep(int(kWheelLinePixels * 3));
    bar->setValue(int(std::lround(position.pixels())));
  };
  apply(horizontalScrollBar(), scroll_->horizontalPosition());
  apply(verticalScrollBar(), scroll_->verticalPosition());
  syncingScrollBars_ = false;
}

// Must run before scaffold_, areas_ or the strips are read. The scaffold is worked out at every
// call because the extents may be animating; the rest costs nothing while its flag is clear.
void SliverVuduriTable::ensureLayout() {
  const auto& layout = scroll_->layout();
  // The table takes as much of the viewport as its (animated) extents
  // reach; past them the viewport shows what is behind it.
  const QSizeF size(scroll_->scrollingData(Axis::horizontal).viewportExtent(),
                    scroll_->scrollingData(Axis::vertical).viewportExtent());
  scaffold_ = layoutTableScaffold(size, layout.rowHeaderWidth, options_.showRowHeaders);
  // The body goes first: rebuildBody() raises selectionsDirty_ when it makes an area, and the
  // check two steps down then fills the new, empty selection layer in the same pass.
  if (bodyDirty_) rebuildBody();
  if (headersDirty_) updateHeaders();
  if (selectionsDirty_) updateSelectionLayers();
}

void SliverVuduriTable::followCoverage() {
  // When the table covers the whole viewport with opaque paint, what lies
  // behind it need not be painted first at every frame. Decided before the
  // frame, from the model, since the paint comes too late for it.
  const auto& layout = scroll_->layout();
  const QSizeF shown(viewport()->size());
  const QSizeF table(scroll_->scrollingData(Axis::horizontal).viewportExtent(),
                     scroll_->scrollingData(Axis::vertical).viewportExtent());
  const auto& columns = viewportContext().getAxisContextFor(Axis::horizontal).value();
  const auto& rows = viewportContext().getAxisContextFor(Axis::vertical).value();
  const double bodyWidth = shown.width() - layout.rowHeaderWidth;
  const double bodyHeight = shown.height() - kColumnHeaderHeight;
  // The last two conditions ask whether the content reaches the body's far edges. Scrolling makes
  // the displacement negative, so with a body 500 wide and a displacement of -40 the columns must
  // add up to at least 540.
  const bool covers = table == shown && !layout.isOffscreen && isGridAlive() && options_.showRowHeaders &&
                      style_.bodyBackgroundColor.alpha() == 255 &&
                      style_.normalHeaderPalette.background.alpha() == 255 &&
                      columns.extent + columns.frozenExtent >= bodyWidth - layout.horizontalDisplacement &&
                      rows.extent + rows.frozenExtent >= bodyHeight - layout.verticalDisplacement;
  // The attribute is touched only when the answer changes, as this runs at every move of the
  // model.
  if (viewport()->testAttribute(Qt::WA_OpaquePaintEvent) != covers) {
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, covers);
  }
}

void SliverVuduriTable::rebuildBody() {
  bodyDirty_ = false;
  auto& viewport = viewportContext();
  const auto& columns = viewport.getAxisContextFor(Axis::horizontal).value();
  const auto& rows = viewport.getAxisContextFor(Axis::vertical).value();
  const std::string key = frozenKey(columns, rows);
  // This is also the painting order: frozen areas come after the scrolling one and cover the cells
  // that slide under them, and the crossing of both comes last, on top.
  std::vector<std::pair<bool, bool>> wanted{{false, false}};
  if (!rows.frozenOffsets.empty()) wanted.emplace_back(false, true);
  if (!columns.frozenOffsets.empty()) wanted.emplace_back(true, false);
  if (!rows.frozenOffsets.empty() && !columns.frozenOffsets.empty()) wanted.emplace_back(true, true);

  std::vector<std::unique_ptr<BodyArea>> next;
  for (const auto& [frozenColumns, frozenRows] : wanted) {
    std::unique_ptr<BodyArea> area;
    for (auto& old : areas_) {
      // Entries already moved to the new list are null here, hence the first test.
      if (old && old->frozenColumns == frozenColumns && old->frozenRows == frozenRows && old->key == key) {
        area = std::move(old);
        break;
      }
    }
    const CellsConfiguration configuration = configurationFor(columns, rows, frozenColumns, frozenRows);
    if (!area) {
      // A change of either frozen extent makes the area's cells anew.
      area = std::make_unique<BodyArea>();
      area->frozenColumns = frozenColumns;
      area->frozenRows = frozenRows;
      area->key = key;
      area->cells = std::make_unique<CellsView>(controller_.cellsController(), *cellDelegate_, configuration,
                                                [this] { this->viewport()->update(); });
      area->selection = std::make_unique<SelectionLayer>(frozenColumns, frozenRows, [this] {
        this->viewport()->update();
      });
      // A new layer knows no selections yet. ensureLayout() looks at this flag after rebuildBody()
      // returns.
      selectionsDirty_ = true;
    } else {
      // What changed reaches the cache as the cells' damage.
      (void)area->cells->configure(configuration);
    }
    // Lines of a scrolling axis start behind the frozen headers: with a frozen extent of 120 the
    // scrolling area's column lines begin at x = 120, those of the frozen area at 0.
    area->lines.setGeometry(frozenColumns ? columns.frozenSizes : columns.sizes,
                            frozenRows ? rows.frozenSizes : rows.sizes,
                            QPointF(frozenColumns ? 0.0 : columns.frozenExtent, frozenRows ? 0.0 : rows.frozenExtent));
    area->lines.setColor(style_.lineColor);
    // With 120 frozen and 400 scrolling pixels the scrolling area is 520 wide and the frozen one
    // 120.
    const QSizeF size(frozenColumns ? columns.frozenExtent : columns.extent + columns.frozenExtent,
                      frozenRows ? rows.frozenExtent : rows.extent + rows.frozenExtent);
    area->size = size;
    next.push_back(std::move(area));
  }
  // Areas that found no match are still in the old list and are destroyed here, with their cells
  // and caches.
  areas_ = std::move(next);
}

void SliverVuduriTable::updateHeaders() {
  headersDirty_ = false;
  auto& viewport = viewportContext();
  const auto& state = controller_.selection().userSelectionState();
  // Makes one label function per axis. The inner lambda takes the axis by value, since the outer
  // parameter is gone once it returns, and looks at labelScope_ at each call.
  auto labels = [this](Axis axis) {
    return [this, axis](std::int64_t index) {
      return labelScope_ ? labelScope_->labelFor(axis, index) : generateLabelForIndex(axis, index);
    };
  };
  columnStrip_->update(viewport.getAxisContextFor(Axis::horizontal).value(), state, labels(Axis::horizontal));
  rowStrip_->update(viewport.getAxisContextFor(Axis::vertical).value(), state, labels(Axis::vertical));
}

void SliverVuduriTable::updateSelectionLayers() {
  selectionsDirty_ = false;
  const auto& state = controller_.selection().userSelectionState();
  // Every area gets the same selections; its layer picks out what falls on its own headers.
  for (auto& area : areas_) {
    area->selection->update(state, viewportContext(), controller_.tableDataController(), style_);
  }
}

bool SliverVuduriTable::viewportEvent(QEvent* event) {
  // The pointer may leave from any region, so all three hover states are cleared. Resetting
  // hoverRegion_ makes the next move count as entering a region anew.
  if (event->type() == QEvent::Leave) {
    async::runGuarded(
        [this] {
          hover_->leave();
          columnGestures_->leave();
          rowGestures_->leave();
          hoverRegion_ = Region::none;
        },
        "grid pointer");
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void SliverVuduriTable::paintEvent(QPaintEvent*) {
  async::runGuarded(
      [this] {
        // Declared before the painter and therefore destroyed after it, so the frame ends only
        // once painting has finished.
        const async::FrameScheduler::FrameScope frame(async::FrameScheduler::instance());
        QPainter painter(viewport());
        paintViewport(painter);
      },
      "grid paint");
}

void SliverVuduriTable::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  // While shown, work that waits for a frame waits for this table's.
  if (!frameSurface_.isActive()) {
    frameSurface_ = async::FrameScheduler::instance().attachSurface([this] { viewport()->update(); });
  }
}

void SliverVuduriTable::hideEvent(QHideEvent* event) {
  // A hidden widget gets no paint events, so a surface left attached would promise frames that do
  // not come.
  frameSurface_.cancel();
  QAbstractScrollArea::hideEvent(event);
}

void SliverVuduriTable::paintViewport(QPainter& painter) {
  ensureLayout();
  if (!isGridAlive() || scroll_->layout().isOffscreen) {
    // Nothing of the table shows: what lies behind it is painted again.
    if (viewport()->testAttribute(Qt::WA_OpaquePaintEvent)) {
      // Once the attribute is cleared, the repaint asked for here no longer enters this branch, so
      // it does not ask for another one.
      viewport()->setAttribute(Qt::WA_OpaquePaintEvent, false);
      viewport()->update();
    }
    return;
  }
  const auto& layout = scroll_->layout();
  const double line = 1.0;
  if (options_.showRowHeaders && !scaffold_.headerCorner.isEmpty()) {
    const QRectF corner = scaffold_.headerCorner;
    painter.fillRect(corner, style_.normalHeaderPalette.background);
    // The lines lie inside the corner's rectangle: with a right edge at 60 this one covers x from
    // 59 to 60.
    painter.fillRect(QRectF(corner.right() - line, corner.top(), line, corner.height()), style_.lineColor);
    painter.fillRect(QRectF(corner.left(), corner.bottom() - line, corner.width(), line), style_.lineColor);
    if (style_.outerBorder) {
      painter.fillRect(QRectF(corner.left(), corner.top(), corner.width(), line), style_.lineColor);
      painter.fillRect(QRectF(corner.left(), corner.top(), line, corner.height()), style_.lineColor);
    }
  }
  columnStrip_->paint(painter, scaffold_.columnHeaders, layout.horizontalDisplacement, style_);
  if (options_.showRowHeaders) {
    rowStrip_->paint(painter, scaffold_.rowHeaders, layout.verticalDisplacement, style_);
  }
  paintBody(painter);
  // Without a corner or row headers the left border is drawn here, through the column headers down
  // to the body's end, and after the body so that cells do not cover it.
  if (!options_.showRowHeaders && style_.outerBorder) {
    painter.fillRect(QRectF(0, 0, line, scaffold_.body.bottom()), style_.lineColor);
  }
}

void SliverVuduriTable::paintBody(QPainter& painter) {
  const QRectF body = scaffold_.body;
  if (body.isEmpty()) return;
  const auto& layout = scroll_->layout();
  const double hd = layout.horizontalDisplacement;
  const double vd = layout.verticalDisplacement;
  painter.save();
  painter.setClipRect(body, Qt::IntersectClip);
  // Where content position (0, 0) falls in the viewport. With the body at x = 60 and a
  // displacement of -40 it is x = 20.
  const QPointF contentOrigin = body.topLeft() + QPointF(hd, vd);
  // What of the body's content the viewport shows, in content coordinates.
  const QRectF visible(-hd, -vd, body.width(), body.height());
  for (auto& area : areas_) {
    // Cancels the scroll for frozen axes: a displacement of -40 is offset by 40, which puts the
    // area back at the body's edge.
    const QPointF at(area->frozenColumns ? std::fabs(hd) : 0.0, area->frozenRows ? std::fabs(vd) : 0.0);
    const QRectF own(QPointF(0, 0), area->size);
    // The visible part in the area's own coordinates. With a body 500 wide scrolled by 40, a
    // frozen column area 120 wide sees 40 to 540, moved back to 0 to 500 and cut to 0 to 120.
    const QRectF shown = visible.translated(-at).intersected(own);
    if (shown.isEmpty()) continue;
    // The translation and the clip belong to one area; without the restore they would add up from
    // area to area.
    painter.save();
    painter.translate(contentOrigin + at);
    painter.setClipRect(own, Qt::IntersectClip);
    paintArea(painter, *area, shown);
    painter.restore();
  }
  painter.restore();
}

// Paints one area, either straight or through its cache, then its lines and selection. The painter
// is already placed and clipped by paintBody(), and `shown` is the part in view in area
// coordinates.
void SliverVuduriTable::paintArea(QPainter& painter, BodyArea& area, const QRectF& shown) {
  const QRect full = QRectF(QPointF(0, 0), area.size).toAlignedRect();
  // The whole area is cached while it is not much larger than the body, so
  // that scrolling within a header only draws the cache at a new place; a
  // very tall or wide header caches just what is in view.
  const QSizeF body = scaffold_.body.size();
  // For a body 500 by 400 the whole area is cached up to 1002 by 802 pixels.
  const bool wholeArea = full.width() <= 2 * body.width() + 2 && full.height() <= 2 * body.height() + 2;
  // Aligned outwards to whole pixels and then cut back to the area, so it covers all that is shown
  // without reaching past the end.
  const QRect window = wholeArea ? full : shown.toAlignedRect().intersected(full);
  if (window.isEmpty()) return;
  const qreal ratio = viewport()->devicePixelRatioF();
  // Device pixels, rounded up: a width of 101 at a ratio of 1.5 needs 152.
  const QSize pixels(int(std::ceil(window.width() * ratio)), int(std::ceil(window.height() * ratio)));
  const QColor background = style_.bodyBackgroundColor;
  // Taken only past the return for an empty window, so a frame that draws nothing leaves the
  // damage in place for the next one.
  const CellsDamage damage = area.cells->takeDamage();

  // What shows for the first time in this frame: everything after a change
  // of all cells, else what the cells kept (moved by the shift) do not
  // cover and the cells made or dropped meanwhile.
  const double windowArea = double(window.width()) * double(window.height());
  QRegion fresh(window);
  if (!damage.full && area.paintedWindow) {
    // The cells painted last time now stand at their old window moved by the shift. With a window
    // of 0 to 500 and a shift of -30 they cover up to 470, leaving 470 to 500 fresh.
    fresh = QRegion(window).subtracted(QRegion(area.paintedWindow->translated(damage.shift.toPoint())));
    // The cells made or dropped only add to it: once what the window gained
    // is most of it, an opaque body is painted straight and they change
    // nothing (a page's are hundreds).
    if (background.alpha() != 255 || paintedRegionArea(fresh) * 2 <= windowArea) {
      for (const QRectF& rect : damage.repaint) fresh += rect.toAlignedRect();
      fresh &= QRegion(window);
    }
  }
  // The very first frame has no painted window and fills the cache although all of it is fresh. A
  // translucent background takes the cache path at any share.
  if (area.paintedWindow && background.alpha() == 255 && paintedRegionArea(fresh) * 2 > windowArea) {
    // Most of what is in view is new (a page, a jump, new data): the cache
    // would be painted mostly anew and then copied whole, so the cells are
    // painted straight where they show, and the cache is made again once
    // frames share more of their cells.
    const QRectF bounds = shown.intersected(QRectF(window));
    painter.fillRect(bounds, background);
    area.cells->paint(painter, &bounds, background);
    // The damage taken above never reached the cache, so its pixels can no longer be shifted into
    // place and must be painted anew.
    area.cacheDirty = true;
    area.paintedWindow = window;
    area.lines.paint(painter, area.size);
    area.selection->paint(painter);
    return;
  }
  area.paintedWindow = window;

  // Compares device pixels; a larger cache fits as well. The alpha channel must match too, so a
  // change between an opaque and a translucent background replaces the pixmap.
  const bool fits = area.cache.width() >= pixels.width() && area.cache.height() >= pixels.height() &&
                    area.cache.hasAlphaChannel() == (background.alpha() != 255);
  // A scroll by whole pixels keeps the cached cells: they move with the
  // cells (by the shift) and against the window when the window is only what
  // is in view, and only what is fresh is painted.
  const QPointF movePixels = (damage.shift + QPointF(area.cacheWindow.topLeft() - window.topLeft())) * ratio;
  // At a ratio of 1.5 a move by 30 is 45 device pixels and keeps the cache, while a move by 31 is
  // 46.5 and would leave the cells half a pixel off. The tolerance absorbs rounding errors of the
  // multiplication.
  const bool wholePixels = std::fabs(movePixels.x() - std::round(movePixels.x())) < 1e-6 &&
                           std::fabs(movePixels.y() - std::round(movePixels.y())) < 1e-6;
  // If any one condition fails, the whole window is painted again and nothing is shifted.
  const bool keep = !area.cacheDirty && !damage.full && fits && wholeArea == area.cacheWholeArea && wholePixels &&
                    area.cache.devicePixelRatio() == ratio;
  const QRegion repaint = keep ? fresh : QRegion(window);
  // Skipped when neither cells nor window changed, for example when only the selection moved: the
  // cached cells are then just drawn again.
  if (!keep || !damage.isEmpty() || area.cacheWindow != window) {
    if (!fits) {
      // The cache only grows (with some room), so that windows of changing
      // size reuse one buffer instead of a fresh one at every page.
      const QSize room(std::max(area.cache.width(), pixels.width() + pixels.width() / 8),
                       std::max(area.cache.height(), pixels.height() + pixels.height() / 8));
      // The new pixmap has no defined content. That does no harm, because `keep` requires a
      // fitting cache and so the whole window is painted below.
      area.cache = QPixmap(room);
      // Filling with a transparent colour also gives the pixmap the alpha channel that the fit
      // test looks for in the next frame.
      if (background.alpha() != 255) area.cache.fill(Qt::transparent);
    }
    area.cache.setDevicePixelRatio(ratio);
    if (keep) {
      const QPoint by(int(std::lround(movePixels.x())), int(std::lround(movePixels.y())));
      // Moves device pixels. The strip uncovered by the move keeps its old pixels until it is
      // painted below, where it is part of `fresh`.
      if (!by.isNull()) area.cache.scroll(by.x(), by.y(), area.cache.rect());
    }
    if (!repaint.isEmpty()) {
      QPainter cells(&area.cache);
      // Puts the window's corner at the pixmap's origin. The clip is set after this because it is
      // given in area coordinates.
      cells.translate(-window.topLeft());
      cells.setClipRegion(repaint);
      // Replaces the old pixels instead of blending with them; a translucent background would
      // otherwise grow denser with every repaint. The cells themselves need normal blending again.
      cells.setCompositionMode(QPainter::CompositionMode_Source);
      cells.fillRect(repaint.boundingRect(), background);
      cells.setCompositionMode(QPainter::CompositionMode_SourceOver);
      // The bounding rectangle may take in cells between separate fresh parts; the clip region
      // keeps their cached pixels untouched.
      const QRectF bounds = repaint.boundingRect();
      area.cells->paint(cells, &bounds, background);
    }
    area.cacheWindow = window;
    area.cacheWholeArea = wholeArea;
    area.cacheDirty = false;
  }
  // Copies only the part in use, as the buffer may be larger than the window. The source rectangle
  // is in device pixels.
  painter.drawPixmap(QRectF(window), area.cache, QRectF(0, 0, pixels.width(), pixels.height()));
  area.lines.paint(painter, area.size);
  // Kept out of the cache, so the selection frame can glide without any cell being painted.
  area.selection->paint(painter);
}

// Reads scaffold_ as it stands, so callers must have run ensureLayout() before, as
// mousePressEvent() does.
SliverVuduriTable::Region SliverVuduriTable::regionAt(QPointF p) const {
  if (options_.showRowHeaders && containsHalfOpen(scaffold_.headerCorner, p)) return Region::corner;
  if (containsHalfOpen(scaffold_.columnHeaders, p)) return Region::columnHeaders;
  if (options_.showRowHeaders && containsHalfOpen(scaffold_.rowHeaders, p)) return Region::rowHeaders;
  if (containsHalfOpen(scaffold_.body, p)) return Region::body;
  return Region::none;
}

// The inverse of the placement in paintBody(): with the body at x = 60 and a displacement of -40,
// viewport x = 100 is content x = 80.
QPointF SliverVuduriTable::bodyContentPosition(QPointF position) {
  const auto& layout = scroll_->layout();
  const QRectF body = scaffold().body;
  return position - body.topLeft() - QPointF(layout.horizontalDisplacement, layout.verticalDisplacement);
}

// The same conversion for a header strip, along its one axis and measured from the strip's own
// start.
double SliverVuduriTable::stripContentPosition(Axis axis, QPointF position) {
  const auto& layout = scroll_->layout();
  const auto& s = scaffold();
  if (axis == Axis::horizontal) return position.x() - s.columnHeaders.left() - layout.horizontalDisplacement;
  return position.y() - s.rowHeaders.top() - layout.verticalDisplacement;
}

// Indices beyond the table are pulled to its nearest header, so a drag past the last column still
// names a cell.
IntVector2 SliverVuduriTable::cellAt(QPointF position) {
  const QPointF content = bodyContentPosition(position);
  auto& viewport = viewportContext();
  const auto& table = controller_.tableDataController();
  return {table.clampHeaderIndexToTable(Axis::horizontal, viewport.pixelToPosition(Axis::horizontal, content.x()).index),
          table.clampHeaderIndexToTable(Axis::vertical, viewport.pixelToPosition(Axis::vertical, content.y()).index)};
}

// An empty rectangle means the cell is offscreen on at least one axis.
QRectF SliverVuduriTable::cellRectInViewport(IntVector2 cell) {
  const auto position = viewportContext().getCellPosition(cell);
  if (position.isHorizontallyOffscreen || position.isVerticallyOffscreen) return {};
  const auto& layout = scroll_->layout();
  const QRectF body = scaffold().body;
  const auto& columns = viewportContext().getAxisContextFor(Axis::horizontal).value();
  const auto& rows = viewportContext().getAxisContextFor(Axis::vertical).value();
  // Frozen headers are the first ones: with two frozen columns, cells at x = 0 and 1 do not move
  // with the scroll.
  const bool frozenColumn = cell.x >= 0 && cell.x < std::int64_t(columns.frozenOffsets.size());
  const bool frozenRow = cell.y >= 0 && cell.y < std::int64_t(rows.frozenOffsets.size());
  // With the body at 60, a cell at 200 and a displacement of -40, the left edge is 220; a frozen
  // cell at 0 stays at 60.
  return QRectF(body.left() + position.left + (frozenColumn ? 0.0 : layout.horizontalDisplacement),
                body.top() + position.top + (frozenRow ? 0.0 : layout.verticalDisplacement), position.width,
                position.height);
}

void SliverVuduriTable::dispatchPointer(QMouseEvent* event) {
  const QPointF position = event->position();
  const QPointF global = event->globalPosition();
  const auto buttons = event->buttons();
  const auto modifiers = event->modifiers();
  // An event without a device counts as coming from a mouse.
  const bool isMouse = event->pointingDevice() == nullptr ||
                       event->pointingDevice()->type() == QInputDevice::DeviceType::Mouse;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      const bool twice = event->type() == QEvent::MouseButtonDblClick;
      // Remembered so that the moves and the release of a drag go to the gestures that got the
      // press, even when the pointer has left their region.
      pressRegion_ = regionAt(position);
      switch (pressRegion_) {
        case Region::body:
          // Only the body tells a double press apart; headers receive the second press as an
          // ordinary one.
          if (twice) {
            bodyGestures_->doublePress(position, buttons, modifiers, isMouse);
          } else {
            bodyGestures_->press(position, buttons, modifiers, isMouse);
          }
          break;
        case Region::columnHeaders:
          columnGestures_->press(position, global, buttons, modifiers);
          break;
        case Region::rowHeaders:
          rowGestures_->press(position, global, buttons, modifiers);
          break;
        case Region::corner:
        case Region::none:
          break;
      }
      break;
    }
    case QEvent::MouseMove: {
      if (buttons == Qt::NoButton) {
        const Region region = regionAt(position);
        // The region left behind is cleared before the new one hears of the pointer, so two
        // regions do not show a hover at once.
        if (region != hoverRegion_) {
          if (hoverRegion_ == Region::body) hover_->leave();
          if (hoverRegion_ == Region::columnHeaders) columnGestures_->leave();
          if (hoverRegion_ == Region::rowHeaders) rowGestures_->leave();
          hoverRegion_ = region;
        }
        if (region == Region::body) hover_->hover(position);
        if (region == Region::columnHeaders) columnGestures_->hover(position);
        if (region == Region::rowHeaders) rowGestures_->hover(position);
        break;
      }
      if (pressRegion_ == Region::body) bodyGestures_->move(position, modifiers);
      if (pressRegion_ == Region::columnHeaders) columnGestures_->move(position, global, modifiers);
      if (pressRegion_ == Region::rowHeaders) rowGestures_->move(position, global, modifiers);
      break;
    }
    case QEvent::MouseButtonRelease: {
      if (pressRegion_ == Region::body) bodyGestures_->release(position, modifiers);
      if (pressRegion_ == Region::columnHeaders) columnGestures_->release(position, global, modifiers);
      if (pressRegion_ == Region::rowHeaders) rowGestures_->release(position, global, modifiers);
      // buttons() no longer contains the released button, so the region is kept while another one
      // is still down.
      if (buttons == Qt::NoButton) pressRegion_ = Region::none;
      break;
    }
    default:
      break;
  }
}

// Serves moves, releases and double clicks too: the handlers below forward here and
// dispatchPointer() goes by the event's type. The layout is brought up to date first because the
// hit test reads the scaffold.
void SliverVuduriTable::mousePressEvent(QMouseEvent* event) {
  async::runGuarded(
      [&] {
        if (!isGridAlive()) return;
        ensureLayout();
        dispatchPointer(event);
      },
      "grid pointer");
}

void SliverVuduriTable::mouseMoveEvent(QMouseEvent* event) { mousePressEvent(event); }
void SliverVuduriTable::mouseReleaseEvent(QMouseEvent* event) { mousePressEvent(event); }
void SliverVuduriTable::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void SliverVuduriTable::wheelEvent(QWheelEvent* event) {
  // Ignored unless claimed below, so that an enclosing widget can scroll instead.
  event->ignore();
  async::runGuarded(
      [&] {
        if (!isGridAlive()) return;
        const double dx = wheelPixels(event->pixelDelta().x(), event->angleDelta().x());
        const double dy = wheelPixels(event->pixelDelta().y(), event->angleDelta().y());
        // The nearest scroll area around the table on an axis, for what the
        // table itself cannot take.
        const EnclosingScrollCheck enclosing = [this](Axis axis, double delta) -> std::optional<bool> {
          // Only the nearest scroll area decides. The answer is empty when there is none, true
          // when it can still move that way and false at its end.
          for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            auto* area = qobject_cast<QAbstractScrollArea*>(w);
            if (!area) continue;
            QScrollBar* bar = axis == Axis::horizontal ? area->horizontalScrollBar() : area->verticalScrollBar();
            // With a bar at 90 of 100, a delta of 48 is cut to 100 and counts as movement; at 100
            // it stays there and does not.
            const double moved = std::clamp(bar->value() + delta, double(bar->minimum()), double(bar->maximum()));
            return moved != bar->value();
          }
          return std::nullopt;
        };
        const auto decision = scroll_->handlePointerSignal(dx, dy, enclosing);
        // Both claims accept the event, which keeps it from going on to the parent.
        if (decision.claim == PointerScrollClaim::scrollTable || decision.claim == PointerScrollClaim::absorb) {
          event->accept();
        }
      },
      "grid wheel");
}

void SliverVuduriTable::keyPressEvent(QKeyEvent* event) {
  // The table binds no keys: they go on to the widgets around it.
  event->ignore();
}

void SliverVuduriTable::scrollContentsBy(int, int) {
  // The scroll model moves the content; the scroll bars only follow it.
}

void SliverVuduriTable::resizeEvent(QResizeEvent*) {
  async::runGuarded(
      [this] {
        // The model takes the new size first, since followCoverage() compares its extents with the
        // viewport.
        scroll_->setViewportSize(viewport()->width(), viewport()->height());
        followCoverage();
        editor_->updateRectPositions();
      },
      "grid resize");
}

bool SliverVuduriTable::event(QEvent* event) {
  // The label scope is looked up from this widget, so a new parent may bring another one.
  if (event->type() == QEvent::ParentChange) async::runGuarded([this] { followLabelScope(); }, "grid labels");
  return QAbstractScrollArea::event(event);
}

}  // namespace tandrel::data_grid
