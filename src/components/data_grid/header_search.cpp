/*
 * Converts between pixels and header indices on an axis where some headers have custom extents and
 * the rest share a default. A pixel lies either inside a custom header or in a run of
 * default-sized ones, and a run is solved by division, so the cost does not grow with the total
 * count. A viewport is answered by searching for both its ends and clamping the two results into
 * one half-open range. The searches return their running position, which lets the walk continue
 * for the second end.
 */
#include "components/data_grid/header_search.h"

#include "components/data_grid/header_state.h"
#include "components/data_grid/text_form.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tandrel::data_grid {

namespace {

// floor(value) as an index: NaN is 0 and huge values saturate, so bad
// extents never make an undefined conversion.
std::int64_t floorToIndex(double value) {
  if (std::isnan(value)) return 0;
  // Below the largest 64-bit integer, about 9.22e18, so the conversion stays in range even for
  // infinity.
  constexpr double kLimit = 4.0e18;
  return std::int64_t(std::clamp(std::floor(value), -kLimit, kLimit));
}

std::int64_t addSaturating(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  if (__builtin_add_overflow(a, b, &out)) {
    // An addition overflows only when both operands have the same sign, so the sign of `b` tells
    // the direction.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

// The answer for a pixel in the default-sized run that starts at `runStart`
// (index `runIndex`).
IndexFindersAccumulators inDefaultRun(double pixel, std::int64_t runIndex, double runStart,
                                      std::int64_t pointer, double defaultExtent) {
  // With a run starting at index 3 and pixel 100 and a default extent of 20, pixel 150 is 50 into
  // the run: index 3 + 2 = 5, offset 10.
  const double into = pixel - runStart;
  double offset = std::fmod(into, defaultExtent);
  // fmod keeps the sign of its dividend. 5 pixels before the run gives -5, corrected to 15, which
  // matches the floored index one header earlier.
  if (offset < 0) offset += defaultExtent;
  // A default extent of 0 makes fmod return NaN.
  if (!std::isfinite(offset)) offset = 0;
  return {addSaturating(runIndex, floorToIndex(into / defaultExtent)), offset, runIndex, runStart,
          pointer};
}

VirtualizationCalcResult toRange(const HeaderComputationAuxiliaryData& aux,
                                 const IndexFindersAccumulators& first,
                                 const IndexFindersAccumulators& last) {
  const auto total = std::max<std::int64_t>(aux.totalCount, 0);
  const auto s = std::clamp<std::int64_t>(first.index, 0, total);
  // The last header found is part of the range, hence the 1 added to make the end exclusive: a
  // last index of 7 gives 8.
  const auto e = std::clamp<std::int64_t>(last.index, 0, total) + 1;
  // Negating a zero offset would give -0.0, which prints differently from 0.
  return {{s, e}, first.offsetInHeader == 0 ? 0.0 : -first.offsetInHeader};
}

}  // namespace

HeaderComputationAuxiliaryData HeaderComputationAuxiliaryData::fromHeaderState(
    const VuduriHeaderState& state) {
  return {state.defaultHeaderExtent(), state.totalCount(), state.sharedCustomSizes(),
          state.frozenExtent()};
}

bool HeaderComputationAuxiliaryData::allowsBinarySearch() const {
  return std::isfinite(defaultHeaderExtent) && defaultHeaderExtent > 0 &&
         customSizedHeaders->hasOnlyPlainExtents();
}

std::string VirtualizationCalcResult::toString() const {
  return "VirtualizationCalcResult(range: " + range.toString() +
         ", displacement: " + doubleText(displacement) + ")";
}

IndexFindersAccumulators pixelToHeaderIndexByWalk(const HeaderComputationAuxiliaryData& aux,
                                                  double pixel,
                                                  std::int64_t customSizesPointerStart,
                                                  std::int64_t indexAccumulatorStart,
                                                  double extentAccumulatorStart) {
  const double defaultExtent = aux.defaultHeaderExtent;
  // `d` is the next header not yet counted and `e` the pixel where it starts. A resumed walk needs
  // both, and the cursor position, from an earlier result for the same axis at a pixel no greater
  // than this one, as the cursor only moves forward.
  std::int64_t d = indexAccumulatorStart;
  double e = extentAccumulatorStart;
  const auto& customs = *aux.customSizedHeaders;
  auto cursor = customs.cursorAt(std::size_t(std::max<std::int64_t>(customSizesPointerStart, 0)));
  for (; cursor.valid(); cursor.next()) {
    const auto entry = cursor.entry();
    // With default 20 and header 2 set to 50, header 2 spans 40 to 90. Pixel 60 gives index 2,
    // offset 20; pixel 100 passes it and gives index 3, offset 10.
    const double s = double(entry.index - d) * defaultExtent + e;
    // A pixel exactly at the custom header's start leaves the loop too; the division then arrives
    // at the same index with offset 0.
    if (pixel <= s) break;
    e = s + entry.extent;
    if (pixel < e) {
      return {entry.index, pixel - s, entry.index, s, std::int64_t(cursor.position())};
    }
    d = entry.index + 1;
  }
  return inDefaultRun(pixel, d, e, std::int64_t(cursor.position()), defaultExtent);
}

IndexFindersAccumulators pixelToHeaderIndex(const HeaderComputationAuxiliaryData& aux, double pixel) {
  if (!aux.allowsBinarySearch() || std::isnan(pixel)) return pixelToHeaderIndexByWalk(aux, pixel);
  const double defaultExtent = aux.defaultHeaderExtent;
  const auto& customs = *aux.customSizedHeaders;
  const auto n = customs.size();
  // The walk stops at the first custom header that ends after the pixel, or
  // that has no extent and ends exactly at it.
  auto j = customs.firstEndingAtOrAfter(pixel, defaultExtent);
  if (j < n) {
    const auto entry = customs.at(j);
    // A pixel at the end of a header with an extent belongs to the next header, so step past it.
    if (entry.extent > 0 && customs.startOf(j, defaultExtent) + entry.extent == pixel) ++j;
  }
  if (j < n) {
    const auto entry = customs.at(j);
    const double s = customs.startOf(j, defaultExtent);
    if (pixel > s) return {entry.index, pixel - s, entry.index, s, std::int64_t(j)};
  }
  // The pixel lies before custom header `j`, in the default run that starts at header 0 or right
  // after the previous custom header.
  if (j == 0) return inDefaultRun(pixel, 0, 0, 0, defaultExtent);
  const auto previous = customs.at(j - 1);
  const double previousEnd = customs.startOf(j - 1, defaultExtent) + previous.extent;
  return inDefaultRun(pixel, previous.index + 1, previousEnd, std::int64_t(j), defaultExtent);
}

double getAxisHeaderOffsetByWalk(std::int64_t index, const HeaderComputationAuxiliaryData& aux) {
  if (index == 0) return 0;
  std::int64_t count = 0;
  double sum = 0;
  for (auto cursor = aux.customSizedHeaders->cursorAt(0); cursor.valid(); cursor.next()) {
    const auto entry = cursor.entry();
    if (entry.index >= index) break;
    ++count;
    sum += entry.extent;
  }
  // For index 5 with header 2 set to 50 and default 20, this is 50 + 4 * 20 = 130.
  return sum + double(index - count) * aux.defaultHeaderExtent;
}

double getAxisHeaderOffset(std::int64_t index, const HeaderComputationAuxiliaryData& aux) {
  if (index == 0) return 0;
  return aux.customSizedHeaders->offsetOf(index, aux.defaultHeaderExtent);
}

VirtualizationCalcResult pixelRangeToHeaderRange(const HeaderComputationAuxiliaryData& aux,
                                                 double start, double end) {
  // The frozen headers cover the beginning of the viewport, so only `start` moves: 200 to 700 with
  // 60 frozen is searched as 260 to 700.
  start += aux.frozenExtent;
  // Written as a negation so that NaN, as well as a viewport no larger than its frozen part, gives
  // the empty range.
  if (!(end > start)) return {{0, 0}, 0};
  return toRange(aux, pixelToHeaderIndex(aux, start), pixelToHeaderIndex(aux, end));
}

VirtualizationCalcResult pixelRangeToHeaderRangeByWalk(const HeaderComputationAuxiliaryData& aux,
                                                       double start, double end) {
  start += aux.frozenExtent;
  if (!(end > start)) return {{0, 0}, 0};
  const auto first = pixelToHeaderIndexByWalk(aux, start);
  // Resuming from the first result is valid because `end` lies after `start`.
  const auto last = pixelToHeaderIndexByWalk(aux, end, first.customSizesPointerStart,
                                              first.indexAccumulatorStart,
                                              first.extentAccumulatorStart);
  return toRange(aux, first, last);
}

}  // namespace tandrel::data_grid
