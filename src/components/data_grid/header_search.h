#pragma once

// Header math of one axis: which header holds a pixel, where a header
// starts, and which headers a pixel span shows.
//
// Two forms give the same answers. The plain walk goes through the custom
// extents in order and costs their number before the pixel; the searches
// over prefix sums cost a logarithm of it and are what the grid uses. The
// walk stays for axes whose extents defeat a binary search (a negative or
// non-finite extent, a default extent that is not positive) and as the
// reference the searches are measured against. Sums may round differently
// between the two when extents are not exactly representable.

#include "components/data_grid/custom_extents.h"
#include "components/data_grid/range.h"

#include <cstdint>
#include <string>

namespace tandrel::data_grid {

class VuduriHeaderState;

// What the searches read of a header state.
struct HeaderComputationAuxiliaryData final {
  double defaultHeaderExtent = 0;
  std::int64_t totalCount = 0;
  VuduriCustomExtents::Ptr customSizedHeaders = VuduriCustomExtents::empty();
  double frozenExtent = 0;

  [[nodiscard]] static HeaderComputationAuxiliaryData fromHeaderState(const VuduriHeaderState& state);
  // Header edges grow with the index, so the prefix-sum searches apply.
  [[nodiscard]] bool allowsBinarySearch() const;
};

// The header that holds a pixel, and where a second search may resume.
struct IndexFindersAccumulators final {
  std::int64_t index = 0;
  double offsetInHeader = 0;  // the pixel minus the header's start
  std::int64_t indexAccumulatorStart = 0;
  double extentAccumulatorStart = 0;
  std::int64_t customSizesPointerStart = 0;
  bool operator==(const IndexFindersAccumulators&) const = default;
};

struct VirtualizationCalcResult final {
  Range range;
  double displacement = 0;  // 0 or negative
  bool operator==(const VirtualizationCalcResult&) const = default;
  // "VirtualizationCalcResult(range: Range: a -> b, displacement: d)".
  [[nodiscard]] std::string toString() const;
};

// A pixel exactly at a header's start belongs to that header with offset 0.
[[nodiscard]] IndexFindersAccumulators pixelToHeaderIndex(const HeaderComputationAuxiliaryData& aux,
                                                          double pixel);
// The walk over the custom extents in ascending order, resumable.
[[nodiscard]] IndexFindersAccumulators pixelToHeaderIndexByWalk(
    const HeaderComputationAuxiliaryData& aux, double pixel, std::int64_t customSizesPointerStart = 0,
    std::int64_t indexAccumulatorStart = 0, double extentAccumulatorStart = 0);

// The absolute offset of a header; 0 for header 0.
[[nodiscard]] double getAxisHeaderOffset(std::int64_t index, const HeaderComputationAuxiliaryData& aux);
[[nodiscard]] double getAxisHeaderOffsetByWalk(std::int64_t index,
                                               const HeaderComputationAuxiliaryData& aux);

// The headers a viewport from `start` to `end` shows past the frozen ones,
// and how far the first is cut off. The header starting exactly at `end`
// is included, so a span that reaches the table's end gives totalCount + 1.
[[nodiscard]] VirtualizationCalcResult pixelRangeToHeaderRange(const HeaderComputationAuxiliaryData& aux,
                                                               double start, double end);
[[nodiscard]] VirtualizationCalcResult pixelRangeToHeaderRangeByWalk(
    const HeaderComputationAuxiliaryData& aux, double start, double end);

}  // namespace tandrel::data_grid
