/*
 * Measures header labels and cell previews with text layout and writes the resulting column widths
 * and row heights into the controller's header state. A full run goes through
 * applyAutoSizingIfNeeded: the column pass comes first and hands its widths to the row pass,
 * because a wrapped preview's height depends on the width it gets. Both passes collect raw extents
 * in a vector indexed by column or row, let resolveMeasuredExtents limit them, and write them in
 * one state update. Nothing is kept here between runs; the controller holds the result.
 */
#include "components/data_grid/widgets/grid_auto_size.h"

#include "components/data_grid/vuduri_controller.h"
#include "components/data_grid/widgets/grid_text.h"
#include "components/data_grid/widgets/header_auto_fit.h"
#include "components/data_grid/widgets/header_labels.h"
#include "components/data_grid/widgets/vuduri_style.h"

#include <algorithm>
#include <cmath>

namespace tandrel::data_grid {

namespace {

constexpr double kCollapsedCellWidth = 50;

double horizontalTotal(const QMarginsF& m) { return m.left() + m.right(); }
double verticalTotal(const QMarginsF& m) { return m.top() + m.bottom(); }

double headerMainAxisExtent(const QString& label, const VuduriStyle& style, Axis axis) {
  const QSizeF size = measureSingleLine(label, style.headerTextStyle);
  if (axis == Axis::horizontal) return size.width() + horizontalTotal(style.columnHeaderPadding);
  // Row headers take a fixed 16 on top of the text height; the style's column header padding plays
  // no part here.
  return size.height() + 16;
}

double singleLineCellExtent(const QString& text, const QFont& font, const QMarginsF& padding, Axis axis) {
  const QSizeF size = measureSingleLine(text, font);
  if (axis == Axis::horizontal) return size.width() + horizontalTotal(padding);
  // Rounded up before the padding is added, as in measureWrappedCellHeight, so a one-line cell and
  // the row minimum built from this agree.
  return std::ceil(size.height()) + verticalTotal(padding);
}

std::vector<double> resolveMeasuredExtents(Axis axis, std::vector<double> extents,
                                           std::optional<double> maximum) {
  const double least = axis == Axis::horizontal ? kMinColumnExtent : kMinRowExtent;
  for (double& extent : extents) {
    // The extra 1 is the grid line, which isCollapsedCell and measureWrappedCellHeight take off
    // again. Callers must pass extents without it.
    extent += 1;
    if (maximum) extent = std::min(extent, *maximum);
    // The minimum is applied last, so it wins over a smaller maximum: a column measured at 20
    // becomes 21, then 40, even if the style's maximum is 30.
    extent = std::max(extent, least);
  }
  return extents;
}

void applyResolvedExtents(VuduriController& controller, Axis axis, const std::vector<double>& extents) {
  controller.tableDataController().headers(axis).updateState([&](const VuduriHeaderState& state) {
    VuduriHeaderState next = state;
    for (std::size_t i = 0; i < extents.size(); ++i) {
      const auto index = std::int64_t(i);
      // Compared one by one, so a pass that finds the same sizes returns an equal state. Indexes
      // past the end of the vector are not touched.
      if (std::fabs(next.getHeaderExtentFor(index) - extents[i]) >= kSmallestExtentChange) {
        next = next.setHeaderExtent(index, extents[i]);
      }
    }
    return next;
  });
}

// The rows a pass reads: the first rows that hold data, at most the bound.
std::int64_t measuredRowCount(std::int64_t rows) { return std::clamp<std::int64_t>(rows, 0, kAutoSizeMeasuredRows); }

}  // namespace

QMarginsF resolveGridCellPaddingForTextLayout(const QMarginsF& padding, bool wrap, const QFont& font,
                                              const QString& text, double width) {
  const double horizontal = horizontalTotal(padding);
  const double half = horizontal / 2;
  const double inner = std::max(0.0, width - horizontal);
  // Negated comparisons also send NaN widths back with the padding unchanged.
  if (!wrap || padding.top() > 0 || padding.bottom() > 0 || !(half > 0) || !(inner > 0)) return padding;
  if (layoutParagraph(text, font, inner).lineCount <= 1) return padding;
  // Left and right stay as they were, so the line count found at the inner width still holds. With
  // 8 on each side and none above or below, a two-line text gets 8 above and 8 below.
  return {padding.left(), half, padding.right(), half};
}

bool isCollapsedCell(double width, const QString& text, const QFont& font, const QMarginsF& padding) {
  if (!std::isfinite(width) || width > kCollapsedCellWidth || text.isEmpty()) return false;
  // The tolerance keeps rounding from collapsing a column sized to its own text: text 30 wide with
  // 16 of padding gives a column of 47, and 30 is not above 47 - 1 - 16 + 0.001.
  return measureSingleLine(text, font).width() > width - 1 - horizontalTotal(padding) + kSmallestExtentChange;
}

double measureWrappedCellHeight(const QString& text, const QMarginsF& padding, const QFont& font,
                                double width, bool wrap) {
  // A collapsed cell is measured as the unwrapped dots, so a long text in a narrow column does not
  // make its row tall.
  const bool collapsed = isCollapsedCell(width, text, font, padding);
  const QString shown = collapsed ? QString::fromLatin1(kGridEllipsis) : text;
  const bool wraps = !collapsed && wrap;
  const double available = std::max(0.0, width - 1);
  const QMarginsF resolved = resolveGridCellPaddingForTextLayout(padding, wraps, font, shown, available);
  const double inner = std::max(0.0, available - horizontalTotal(resolved));
  const ParagraphLayout layout =
      wraps ? layoutParagraph(shown, font, inner) : layoutParagraph(shown, font, 1e9, 1);
  return std::ceil(layout.size.height()) + verticalTotal(resolved);
}

std::vector<double> applyAutoSizeColumns(VuduriController& controller, const GridAutoSizeInput& input,
                                         const VuduriStyle& style) {
  const auto columnCount = std::int64_t(input.columnLabels.size());
  if (columnCount == 0) return {};
  std::vector<double> extents;
  extents.reserve(input.columnLabels.size());
  for (const auto& label : input.columnLabels) {
    extents.push_back(headerMainAxisExtent(label, style, Axis::horizontal));
  }
  const auto& cells = controller.cellsController().cellMatrixReadOnly();
  const Range2D area{{0, 0}, {columnCount, measuredRowCount(input.rowCount)}};
  cells.forEachExistingItemOn(area, [&](const VuduriCellPtr& cell, std::int64_t x, std::int64_t) {
    if (!cell || cell->isEmpty()) return;
    const double e = singleLineCellExtent(input.preview(*cell), input.cellFont, input.cellPadding,
                                          Axis::horizontal);
    auto& slot = extents[std::size_t(x)];
    slot = std::max(slot, e);
  });
  extents = resolveMeasuredExtents(Axis::horizontal, std::move(extents), style.maxColumnWidth);
  applyResolvedExtents(controller, Axis::horizontal, extents);
  return extents;
}

void applyAutoSizeRows(VuduriController& controller, const GridAutoSizeInput& input,
                       const VuduriStyle& style, const std::optional<std::vector<double>>& columnExtents) {
  auto& table = controller.tableDataController();
  // Never more rows than the table has: with 5000 data rows and 3000 table rows, n is 3000 and the
  // first 1000 are measured.
  const std::int64_t n = std::min(input.rowCount, table.rows().value().count());
  if (n <= 0) return;
  const std::int64_t measured = measuredRowCount(n);
  const bool wrap = input.autoSizeRows || input.autoSizeColumns;
  // One less than the default height, since resolveMeasuredExtents adds 1 back: a default of 32
  // goes in as 31 and comes out as 32. Rows whose cells are all empty still get this minimum or
  // their label's height.
  const double least = std::max(table.rows().value().defaultHeaderExtent() - 1,
                                singleLineCellExtent(QStringLiteral("Mg"), input.cellFont,
                                                     input.cellPadding, Axis::vertical));
  std::vector<double> extents;
  extents.reserve(std::size_t(measured));
  for (std::int64_t i = 0; i < measured; ++i) {
    extents.push_back(std::max(
        least, headerMainAxisExtent(generateLabelForIndex(Axis::vertical, i), style, Axis::vertical)));
  }
  const auto columnCount = std::int64_t(input.columnLabels.size());
  const auto& columns = table.columns().value();
  const auto& cells = controller.cellsController().cellMatrixReadOnly();
  const Range2D area{{0, 0}, {columnCount, measured}};
  cells.forEachExistingItemOn(area, [&](const VuduriCellPtr& cell, std::int64_t x, std::int64_t y) {
    if (!cell || cell->isEmpty()) return;
    // Widths from the column pass are used when given; otherwise, the cell wraps at the column's
    // current width.
    const double width = columnExtents && std::size_t(x) < columnExtents->size()
                             ? (*columnExtents)[std::size_t(x)]
                             : columns.getHeaderExtentFor(x);
    const double h = measureWrappedCellHeight(input.preview(*cell), input.cellPadding, input.cellFont,
                                              width, wrap);
    auto& slot = extents[std::size_t(y)];
    slot = std::max(slot, h);
  });
  extents = resolveMeasuredExtents(Axis::vertical, std::move(extents), style.maxRowHeight);
  applyResolvedExtents(controller, Axis::vertical, extents);
}

void applyAutoSizingIfNeeded(VuduriController& controller, const GridAutoSizeInput& input,
                             const VuduriStyle& style) {
  if (!input.autoSizeColumns && !input.autoSizeRows) return;
  std::optional<std::vector<double>> columns;
  if (input.autoSizeColumns) columns = applyAutoSizeColumns(controller, input, style);
  // Runs even when only columns are auto-sized, because new widths change how the previews wrap.
  applyAutoSizeRows(controller, input, style, columns);
}

}  // namespace tandrel::data_grid
