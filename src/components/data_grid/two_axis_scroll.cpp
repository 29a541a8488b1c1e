/*
 * Lays out a table that scrolls on both axes and tells listeners when the result changes. Changes
 * of the headers, scroll positions, animated extents, viewport size or options lead to relayout(),
 * which runs layoutOnce() until the positions settle. Each pass goes from header extents through
 * animation and scroll clamping to the virtualized ranges, then stores them in one Layout value.
 * The controller must outlive the model, whose destructor still uses it.
 */
#include "components/data_grid/two_axis_scroll.h"

#include "components/data_grid/vuduri_controller.h"

#include <algorithm>

namespace tandrel::data_grid {

double headerWidthForRange(const Range& range) {
  std::int64_t digits = 1;
  // Counts the digits of the end's magnitude. Up to three digits fit in 48; an end of 1000 gives
  // 56 and 12345 gives 64.
  for (auto end = range.end < 0 ? -range.end : range.end; end >= 10; end /= 10) ++digits;
  return 48 + 8 * double(std::max<std::int64_t>(0, digits - 3));
}

namespace {

// The animated extent heading for `target`, made on first use.
double animate(std::optional<TableSizeAnimation>& animation, double target) {
  if (animation) {
    animation->setTarget(target);
  } else {
    animation.emplace(target);
  }
  return animation->value();
}

// The axis's virtualization for new scrolling data and headers, made on
// first use.
void virtualize(std::optional<VirtualizationCalculator>& calculator, Axis axis,
                const ScrollingData& data, double headerSize, const VuduriHeaderState& headers) {
  // Capped so that no more headers are frozen than the axis has.
  const auto frozen = std::min(headers.frozenCount(), headers.count());
  if (calculator) {
    calculator->update(data, headerSize, frozen, headers);
  } else {
    calculator.emplace(axis, data, headerSize, frozen, headers);
  }
}

}  // namespace

TwoAxisScrollModel::TwoAxisScrollModel(VuduriController& controller, Options options)
    : controller_(controller), options_(options) {
  horizontal_.setUserScrollable(options_.horizontallyScrollable);
  // Creates the animations and calculators that the lines below dereference, so it must run before
  // the provider is built and the listeners are added.
  layoutOnce();
  auto& table = controller_.tableDataController();
  listening_.push_back(table.addListener([this] { relayout(); }));
  provider_ = std::make_unique<ViewportContextProvider>(table, horizontalCalculator_->state(),
                                                        verticalCalculator_->state());
  listening_.push_back(horizontal_.addListener([this] { relayout(); }));
  listening_.push_back(vertical_.addListener([this] { relayout(); }));
  listening_.push_back(height_->addListener([this] { relayout(); }));
  listening_.push_back(width_->addListener([this] { relayout(); }));
  controller_.scroll().attach(horizontal_, *provider_, vertical_);
  relayout();
}

TwoAxisScrollModel::~TwoAxisScrollModel() {
  auto& scroll = controller_.scroll();
  // Another model may have attached its own positions since; those must stay attached.
  if (scroll.position(Axis::horizontal) == &horizontal_) scroll.detach();
  listening_.clear();
}

void TwoAxisScrollModel::setViewportSize(double width, double height) {
  viewportWidth_ = std::max(0.0, width);
  viewportHeight_ = std::max(0.0, height);
  relayout();
}

void TwoAxisScrollModel::setOptions(Options options) {
  if (options == options_) return;
  options_ = options;
  horizontal_.setUserScrollable(options_.horizontallyScrollable);
  relayout();
}

void TwoAxisScrollModel::layoutOnce() {
  auto& table = controller_.tableDataController();
  // The vertical axis goes first because the row-header width depends on the visible row range,
  // and the table's total width depends on that.
  const VuduriHeaderState rows = table.rows().value();
  const double height = animate(height_, rows.extent() + kColumnHeaderHeight);
  vertical_.applyContentDimensions(viewportHeight_, height);
  // The offset is read after the new dimensions are applied, since applying them can clamp the
  // position.
  const ScrollingData v({vertical_.pixels(), viewportHeight_, viewportHeight_, 0}, height,
                        kColumnHeaderHeight);
  virtualize(verticalCalculator_, Axis::vertical, v, kColumnHeaderHeight, rows);

  const double rowHeaderWidth = options_.showRowHeaders
                                    ? headerWidthForRange(verticalCalculator_->state().range())
                                    : (options_.outerBorderLine ? 1.0 : 0.0);
  const VuduriHeaderState columns = table.columns().value();
  const double width = animate(width_, columns.extent() + rowHeaderWidth);
  horizontal_.applyContentDimensions(viewportWidth_, width);
  const ScrollingData h({horizontal_.pixels(), viewportWidth_, viewportWidth_, 0}, width,
                        rowHeaderWidth);
  virtualize(horizontalCalculator_, Axis::horizontal, h, rowHeaderWidth, columns);

  const auto& hs = horizontalCalculator_->state();
  const auto& vs = verticalCalculator_->state();
  layout_ = {hs.displacement(),  vs.displacement(), hs.range(),       vs.range(),
             rowHeaderWidth,     width,             height,           horizontal_.pixels(),
             vertical_.pixels(), v.viewportExtent() == 0 || v.constraints().scrollOffset >= rows.extent()};
}

void TwoAxisScrollModel::relayout() {
  // Positions clamp and notify while a layout applies new extents; those
  // changes are taken in by another pass of the same layout.
  if (inRelayout_) {
    dirty_ = true;
    return;
  }
  inRelayout_ = true;
  const Layout before = layout_;
  int passes = 0;
  do {
    dirty_ = false;
    layoutOnce();
  } while (dirty_ && ++passes < 4);
  // Cleared before notifying, so a listener that triggers a relayout gets a full one instead of
  // just setting the dirty flag.
  inRelayout_ = false;
  if (!(layout_ == before)) emitter_.notifyListeners();
}

PointerScrollDecision TwoAxisScrollModel::handlePointerSignal(double dx, double dy,
                                                              const EnclosingScrollCheck& enclosing) {
  // No relayout is requested here, because a position that moves notifies the listeners added in
  // the constructor.
  return PointerScrollHandler::handlePointerSignal(dx, dy, horizontal_, vertical_, enclosing);
}

}  // namespace tandrel::data_grid
