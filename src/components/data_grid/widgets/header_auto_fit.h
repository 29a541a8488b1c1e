#pragma once

// Fitting one header's extent to its content on demand (a double tap on a
// header or its resize handle): the label and the cells of that column or
// row are measured after the next frame through the cell delegate's own
// layouts.
//
// So that a large table never freezes the window, a column's auto-fit
// measures only the rows in view plus the first 1 000 rows of the table,
// and a row's auto-fit the columns in view plus the first 1 000 columns.

#include "async/frame_scheduler.h"
#include "async/future.h"
#include "components/data_grid/axis.h"
#include "components/data_grid/range.h"

#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tandrel::data_grid {

class CellDelegate;
class VuduriCellStore;
class VuduriTableDataController;
struct VuduriStyle;

inline constexpr std::int64_t kAutoFitExtraHeaders = 1000;
inline constexpr double kMinColumnExtent = 40;
inline constexpr double kMinRowExtent = 24;
// Extents closer than this are the same: no new header state for them.
inline constexpr double kSmallestExtentChange = 0.001;

struct VuduriAutoFitMeasurementRequest final {
  // The content's size when at most `maxWidth` wide (none: unconstrained).
  std::function<QSizeF(std::optional<double> maxWidth)> measure;
  std::optional<double> maxWidth;
};

// The label on one line in the header font, inside the column padding.
[[nodiscard]] VuduriAutoFitMeasurementRequest createHeaderAutoFitMeasurementRequest(
    const QString& label, const VuduriStyle& style);

// Measures the requests after the next frame and completes with their sizes
// in order; zero sizes when `context` is already gone.
[[nodiscard]] async::Future<std::vector<QSizeF>> measureAutoFitLayouts(
    QPointer<QWidget> context, std::vector<VuduriAutoFitMeasurementRequest> requests,
    async::FrameScheduler& frames = async::FrameScheduler::instance());

// The header indices across the fitted one whose cells are measured: those
// of `visible` first, then the first 1 000 of the table, each once and
// inside [0, count).
[[nodiscard]] std::vector<std::int64_t> autoFitCrossIndices(const Range& visible, std::int64_t count);

// The fitted extent of header `index` on `axis`: the widest (columns) or
// tallest (rows) content plus 1, at least 40 for a column and the default
// row extent for a row, at most the style's limit, and never below 40 or
// 24. The cells are read now; their layouts are measured after the next
// frame. None when `context` went away meanwhile. `visibleCross` is the
// range of the other axis in view.
[[nodiscard]] async::Future<std::optional<double>> computeHeaderAutoFitExtent(
    Axis axis, const CellDelegate& delegate, const VuduriCellStore& cells, QPointer<QWidget> context,
    const QString& label, std::int64_t index, const VuduriStyle& style,
    const VuduriTableDataController& table, const Range& visibleCross,
    async::FrameScheduler& frames = async::FrameScheduler::instance());

}  // namespace tandrel::data_grid
