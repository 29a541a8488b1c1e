/*
 * Keeps the header geometry of one axis as a value: the counts, the default extent and a shared
 * set of custom extents. Changes return a modified copy, and a new extent puts a different set
 * into that copy, so the original keeps its own. Offsets, the frozen extent and the whole extent
 * all rest on the custom set's offset calculation.
 */
#include "components/data_grid/header_state.h"

#include "components/data_grid/text_form.h"

#include <algorithm>

namespace tandrel::data_grid {

std::string toString(HeaderStyleState state) {
  switch (state) {
    case HeaderStyleState::normal: return "HeaderStyleState.normal";
    case HeaderStyleState::selected: return "HeaderStyleState.selected";
    case HeaderStyleState::highlighted: return "HeaderStyleState.highlighted";
  }
  // Reached only by a value outside the enumeration.
  return "HeaderStyleState";
}

VuduriHeaderState::VuduriHeaderState(std::int64_t count,
                                     const std::vector<VuduriHeaderData>& headers,
                                     double defaultHeaderExtent, std::int64_t frozenCount)
    : frozenCount_(frozenCount),
      defaultHeaderExtent_(defaultHeaderExtent),
      count_(count),
      customSizes_(VuduriCustomExtents::fromHeaders(headers)) {}

// The stored number may exceed the count: 5 frozen over 3 headers reads as 3.
std::int64_t VuduriHeaderState::frozenCount() const { return std::min(frozenCount_, count_); }

// The elastic count can lengthen the axis but not shorten it: count 100 gives 120 with elastic
// count 120, and stays 100 with elastic count 50.
std::int64_t VuduriHeaderState::totalCount() const { return std::max(count_, elasticCount_); }

std::vector<std::int64_t> VuduriHeaderState::orderedCustomSizedIndices() const {
  return customSizes_->orderedIndices();
}

double VuduriHeaderState::getHeaderExtentFor(std::int64_t index) const {
  return customSizes_->extentOf(index).value_or(defaultHeaderExtent_);
}

double VuduriHeaderState::headerOffset(std::int64_t index) const {
  // Header 0 starts at 0 by definition, whereas the custom set's offset for 0 can include entries
  // below 0, which frozenExtent() subtracts.
  if (index == 0) return 0;
  return customSizes_->offsetOf(index, defaultHeaderExtent_);
}

// The offset of the index just past the last header equals the sum of all extents: 3 headers of 20
// give 60.
double VuduriHeaderState::extent() const { return headerOffset(totalCount()); }

double VuduriHeaderState::frozenExtent() const {
  const auto frozen = frozenCount();
  if (frozen <= 0) return 0;
  // Headers 0 … frozen - 1 only, whatever custom entries lie below 0.
  return customSizes_->offsetOf(frozen, defaultHeaderExtent_) -
         customSizes_->offsetOf(0, defaultHeaderExtent_);
}

VuduriHeaderState VuduriHeaderState::setHeaderExtent(std::int64_t index, double extent) const {
  VuduriHeaderState next = *this;
  // The copy stores the limited number. With 5 frozen over 3 headers it keeps 3, even if its count
  // grows later.
  next.frozenCount_ = frozenCount();
  // An extent equal to the default removes the entry, so a header set back to its default leaves
  // no custom size behind to make otherwise equal states differ.
  next.customSizes_ = extent == defaultHeaderExtent_ ? customSizes_->without(index)
                                                     : customSizes_->with(index, extent);
  return next;
}

VuduriHeaderState VuduriHeaderState::copyWith(std::int64_t elasticCount,
                                              std::optional<std::int64_t> count) const {
  VuduriHeaderState next = *this;
  // Limited by the old count, before the new one is applied below: 5 frozen over 3 headers stays 3
  // when the count becomes 10.
  next.frozenCount_ = frozenCount();
  next.elasticCount_ = elasticCount;
  // Without a count the old one stays. The elastic count has no such default, so a caller who
  // wants to keep it must pass the current value.
  if (count) next.count_ = *count;
  return next;
}

bool VuduriHeaderState::operator==(const VuduriHeaderState& other) const {
  // Compares the stored frozen count, not the limited one that frozenCount() returns.
  return frozenCount_ == other.frozenCount_ &&
         defaultHeaderExtent_ == other.defaultHeaderExtent_ && count_ == other.count_ &&
         elasticCount_ == other.elasticCount_ && customSizes_->equals(*other.customSizes_);
}

std::string VuduriHeaderState::toString() const {
  std::string indices = "[";
  std::string headers = "{";
  bool first = true;
  // One pass fills both texts, so the indices and the entries appear in the same order.
  for (auto cursor = customSizes_->cursorAt(0); cursor.valid(); cursor.next()) {
    const auto entry = cursor.entry();
    if (!first) {
      indices += ", ";
      headers += ", ";
    }
    first = false;
    indices += std::to_string(entry.index);
    headers += std::to_string(entry.index) + ": " + entry.toString();
  }
  indices += "]";
  headers += "}";
  const std::string pad = "      ";
  return "    VuduriHeaderState(\n" + pad + "defaultHeaderExtent: " + doubleText(defaultHeaderExtent_) +
         ",\n" + pad + "count: " + std::to_string(count_) + ",\n" + pad +
         "elasticCount: " + std::to_string(elasticCount_) + ",\n" + pad +
         "orderedCustomSizedIndices: " + indices + ",\n" + pad +
         "hasCustomSizes: " + boolText(hasCustomSizes()) + ",\n" + pad +
         "customSizedHeaders: " + headers + ",\n" + pad + "extent: " + doubleText(extent()) +
         ",\n" + pad + "frozenCount: " + std::to_string(frozenCount()) + ",\n    )";
}

}  // namespace tandrel::data_grid
