/*
 * Fits a column or row to its content in two phases. The first runs at once: it turns the label
 * and the non-empty cells across the fitted header into measurement requests that own what they
 * need. The second runs in a post-frame callback, which measures the requests in order and
 * completes a future. A continuation on that future then reduces the sizes to one extent, or to
 * none if the widget has gone meanwhile.
 */
#include "components/data_grid/widgets/header_auto_fit.h"

#include "components/data_grid/cell_store.h"
#include "components/data_grid/table_data_controller.h"
#include "components/data_grid/widgets/cell_delegate.h"
#include "components/data_grid/widgets/grid_text.h"
#include "components/data_grid/widgets/vuduri_style.h"

#include <algorithm>
#include <memory>

namespace tandrel::data_grid {

VuduriAutoFitMeasurementRequest createHeaderAutoFitMeasurementRequest(const QString& label,
                                                                      const VuduriStyle& style) {
  // Font and padding are copied into the closure because it runs after this call, when the style
  // may have changed or gone. The width limit is ignored, as a label stays on one line.
  const QFont font = style.headerTextStyle;
  const QMarginsF padding = style.columnHeaderPadding;
  return {[label, font, padding](std::optional<double>) {
            return measureSingleLine(label, font).grownBy(padding);
          },
          std::nullopt};
}

async::Future<std::vector<QSizeF>> measureAutoFitLayouts(
    QPointer<QWidget> context, std::vector<VuduriAutoFitMeasurementRequest> requests,
    async::FrameScheduler& frames) {
  if (requests.empty()) return async::Future<std::vector<QSizeF>>::value({});
  if (!context) return async::Future<std::vector<QSizeF>>::value(std::vector<QSizeF>(requests.size()));
  // Shared ownership keeps the requests and the completer alive until the callback runs, after
  // this function has returned.
  auto pending = std::make_shared<std::vector<VuduriAutoFitMeasurementRequest>>(std::move(requests));
  auto done = std::make_shared<async::Completer<std::vector<QSizeF>>>();
  frames.addPostFrameCallback([pending, done] {
    try {
      std::vector<QSizeF> sizes;
      sizes.reserve(pending->size());
      for (const auto& request : *pending) sizes.push_back(request.measure(request.maxWidth));
      done->complete(std::move(sizes));
    } catch (...) {
      // Passing the exception on settles the future, so a failing layout does not leave its waiter
      // hanging.
      done->completeError(std::current_exception());
    }
  });
  return done->future();
}

// With 998 to 1001 in view of 5000, the result is 998, 999, 1000, 1001, then 0 to 997. A count of
// zero or less gives an empty list.
std::vector<std::int64_t> autoFitCrossIndices(const Range& visible, std::int64_t count) {
  std::vector<std::int64_t> out;
  const Range shown = visible & Range(0, std::max<std::int64_t>(count, 0));
  for (std::int64_t i = shown.start; i < shown.end; ++i) out.push_back(i);
  const std::int64_t leading = std::min(count, kAutoFitExtraHeaders);
  for (std::int64_t i = 0; i < leading; ++i) {
    if (!shown.contains(i)) out.push_back(i);
  }
  return out;
}

async::Future<std::optional<double>> computeHeaderAutoFitExtent(
    Axis axis, const CellDelegate& delegate, const VuduriCellStore& cells, QPointer<QWidget> context,
    const QString& label, std::int64_t index, const VuduriStyle& style,
    const VuduriTableDataController& table, const Range& visibleCross, async::FrameScheduler& frames) {
  std::vector<VuduriAutoFitMeasurementRequest> requests;
  // The label always goes in, so a header without cells is still fitted to it.
  requests.push_back(createHeaderAutoFitMeasurementRequest(label, style));
  // Each cell's layout is made now, while the store is certain to be there;
  // the request keeps it until it is measured.
  auto addCell = [&](const VuduriCellPtr& cell, std::optional<double> maxWidth) {
    if (!cell || cell->isEmpty()) return;
    std::shared_ptr<CellLayout> layout = delegate.getCellLayout(cell);
    requests.push_back(
        {[layout](std::optional<double> width) { return layout->measure(width); }, maxWidth});
  };
  const auto& columns = table.columns().value();
  const auto& rows = table.rows().value();
  if (axis == Axis::horizontal) {
    const std::int64_t column[] = {index};
    cells.forEachExistingItemOn(column, autoFitCrossIndices(visibleCross, rows.totalCount()),
                                [&](const VuduriCellPtr& cell, std::int64_t, std::int64_t) {
                                  addCell(cell, std::nullopt);
                                });
  } else {
    const std::int64_t row[] = {index};
    cells.forEachExistingItemOn(autoFitCrossIndices(visibleCross, columns.totalCount()), row,
                                [&](const VuduriCellPtr& cell, std::int64_t x, std::int64_t) {
                                  // Row cells wrap at one less than their column's extent, the
                                  // same 1 that fitting adds to content; the clamp keeps narrow
                                  // columns from giving a negative width.
                                  addCell(cell, std::max(0.0, columns.getHeaderExtentFor(x) - 1));
                                });
  }
  const double floor = axis == Axis::vertical ? rows.defaultHeaderExtent() : kMinColumnExtent;
  const std::optional<double> maximum = axis == Axis::horizontal ? style.maxColumnWidth : style.maxRowHeight;
  const double least = axis == Axis::horizontal ? kMinColumnExtent : kMinRowExtent;
  auto measured = measureAutoFitLayouts(context, std::move(requests), frames);
  // Only values are captured, so the table and style need not outlive the call.
  return measured.then([axis, context, floor, maximum, least](const std::vector<QSizeF>& sizes) {
    if (!context) return std::optional<double>();
    double content = 0;
    for (const auto& size : sizes) {
      content = std::max(content, axis == Axis::horizontal ? size.width() : size.height());
    }
    double extent = std::max(content + 1, floor);
    if (maximum) extent = std::min(extent, *maximum);
    // The minimum is applied last and beats the style's limit: column content of 120.5 gives
    // 121.5, a limit of 100 cuts that to 100, but a limit of 30 still yields 40.
    return std::optional<double>(std::max(extent, least));
  });
}

}  // namespace tandrel::data_grid
