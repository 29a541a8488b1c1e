/*
 * Plain arithmetic for the list page, with no widget and no state kept between calls.
 * studioListColumnWidths works in three steps: it settles the columns that have a rule, divides
 * what is left among the others, then stretches one column or shrinks them all so that the sum
 * meets the table's width. The paging and skeleton functions depend just on their arguments.
 */
#include "tandrel_studio/shell/studio_list_layout.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tandrel::studio {

std::vector<double> studioListColumnWidths(const std::vector<StudioListColumnSizing>& columns,
                                           const StudioListConstraints& constraints) {
  // An infinite or NaN width becomes 0: fractions then come to 0 pixels, flexible columns get 160,
  // and the function returns before any fitting.
  const double available = std::isfinite(constraints.maxWidth) ? constraints.maxWidth : 0;
  const auto count = columns.size();
  std::vector<double> widths(count, 0);
  std::vector<bool> flexible(count, true);
  double taken = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!columns[i].width) continue;
    const auto extent = columns[i].width(constraints);
    if (!extent) continue;
    const double pixels = extent->kind == StudioListExtent::Kind::fixed ? extent->value : extent->value * available;
    widths[i] = std::max(0.0, pixels);
    flexible[i] = false;
    taken += widths[i];
  }
  const double fallback = available > 0 ? available / double(count) : 160;
  const double remaining = std::max(0.0, available - taken);
  const auto flexibleCount = std::count(flexible.begin(), flexible.end(), true);
  // With 800 available and one fixed column of 200, two flexible columns get 300 each.
  const double share = flexibleCount > 0 ? remaining / double(flexibleCount) : 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (flexible[i]) widths[i] = share > 0 ? share : fallback;
  }
  // Also keeps count - 1 below from wrapping when there are no columns.
  if (available <= 0 || count == 0) return widths;

  const double total = std::accumulate(widths.begin(), widths.end(), 0.0);
  if (total < available) {
    std::size_t grow = count - 1;
    for (std::size_t i = count; i-- > 0;) {
      if (columns[i].hasHeader) {
        grow = i;
        break;
      }
    }
    widths[grow] += available - total;
  } else if (total > available) {
    // Widths 500 and 200 in 400 become about 286 and 114.
    for (auto& width : widths) width *= available / total;
  }
  return widths;
}

QString PagingRange::text(long long total) const {
  return QStringLiteral("%1 - %2 of %3").arg(first).arg(last).arg(total);
}

PagingRange pagingRange(long long offset, long long shown, long long total) {
  PagingRange range;
  // Offset 50, 25 shown, total 60 gives 51 to 60, with next disabled.
  range.first = total != 0 ? offset + 1 : 0;
  range.last = std::min(offset + shown, total);
  range.previousEnabled = offset > 0;
  range.nextEnabled = shown >= 1 && range.last < total;
  return range;
}

double skeletonBarFraction(int row, int column, std::optional<Qt::Alignment> alignment) {
  if (column == 0 && alignment && *alignment == Qt::Alignment(Qt::AlignCenter)) return 0.35;
  return std::clamp(0.45 + 0.12 * double((column + row) % 4), 0.28, 0.82);
}

}  // namespace tandrel::studio
