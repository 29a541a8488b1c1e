/*
 * Converts an axis's scroll offset and remaining content extent into a range of headers and a
 * displacement, and publishes both through the state. Each update first tests whether its inputs
 * changed, then goes through a memo holding the latest search result.
 */
#include "components/data_grid/virtualization_calculator.h"

namespace tandrel::data_grid {

VirtualizationCalculator::VirtualizationCalculator(Axis axis, const ScrollingData& scrollingData,
                                                   double headerSize, std::int64_t frozenCount,
                                                   const VuduriHeaderState& headers)
    : state_(axis) {
  update(scrollingData, headerSize, frozenCount, headers);
}

VirtualizationCalculator::~VirtualizationCalculator() { state_.range_.dispose(); }

VirtualizationCalcResult VirtualizationCalculator::calcVirtualizationMemoized(
    double scrollOffset, double remainingContentExtent, const VuduriHeaderState& headers) {
  if (memo_ && memo_->scrollOffset == scrollOffset &&
      memo_->remainingContentExtent == remainingContentExtent && memo_->headers == headers) {
    return memo_->result;
  }
  const auto aux = HeaderComputationAuxiliaryData::fromHeaderState(headers);
  auto result = pixelRangeToHeaderRange(aux, scrollOffset, scrollOffset + remainingContentExtent);
  memo_ = Memo{scrollOffset, remainingContentExtent, headers, result};
  return result;
}

bool VirtualizationCalculator::update(const ScrollingData& scrollingData, double headerSize,
                                      std::int64_t frozenCount, const VuduriHeaderState& headers) {
  // Stored ahead of the early return, so a new header size takes effect even when nothing else
  // changed; it does not count as a change in the return value.
  state_.headerSize_ = headerSize;
  if (headers_ && scrollingData == state_.scrollingData_ && frozenCount == frozenCount_ &&
      headers == *headers_) {
    return false;
  }
  state_.scrollingData_ = scrollingData;
  frozenCount_ = frozenCount;
  headers_ = headers;
  const auto result = calcVirtualizationMemoized(scrollingData.constraints().scrollOffset,
                                                 scrollingData.remainingContentExtent(), headers);
  // Compared before the state is overwritten below.
  const bool changed =
      result.range != state_.range_.value() || result.displacement != state_.displacement_;
  // The displacement goes in before the range, because setting the range notifies listeners, who
  // would otherwise read the old displacement. When only the displacement changes no listener is
  // told, and the return value is the caller's only sign.
  state_.displacement_ = result.displacement;
  state_.range_.setValue(result.range);
  return changed;
}

}  // namespace tandrel::data_grid
