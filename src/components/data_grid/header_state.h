#pragma once

// The immutable state of one axis: how many headers the data has, how far
// the table may stretch past them (the elastic count), how many leading
// headers stay in place, the default extent and the headers whose extent
// differs from it. Every change is a new state.

#include "components/data_grid/custom_extents.h"
#include "components/data_grid/header_data.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::data_grid {

// The visual state of a header item.
enum class HeaderStyleState { normal, selected, highlighted };
// "HeaderStyleState.normal", …
[[nodiscard]] std::string toString(HeaderStyleState state);

class VuduriHeaderState final {
public:
  // Custom sizes come from `headers` in order, each stored under its own
  // index (a later entry for an index replaces an earlier one), unchanged
  // even when equal to the default. Nothing in the grid freezes headers; the
  // frozen count exists for the computations that support them.
  VuduriHeaderState(std::int64_t count, const std::vector<VuduriHeaderData>& headers,
                    double defaultHeaderExtent, std::int64_t frozenCount = 0);

  // The stored frozen count limited to `count`.
  [[nodiscard]] std::int64_t frozenCount() const;
  [[nodiscard]] double defaultHeaderExtent() const { return defaultHeaderExtent_; }
  [[nodiscard]] std::int64_t elasticCount() const { return elasticCount_; }
  [[nodiscard]] std::int64_t count() const { return count_; }
  // max(count, elasticCount).
  [[nodiscard]] std::int64_t totalCount() const;

  [[nodiscard]] bool hasCustomSizes() const { return !customSizes_->isEmpty(); }
  // The custom sizes in ascending index order (shared, never changed).
  [[nodiscard]] const VuduriCustomExtents& customSizedHeaders() const { return *customSizes_; }
  [[nodiscard]] const VuduriCustomExtents::Ptr& sharedCustomSizes() const { return customSizes_; }
  [[nodiscard]] std::vector<std::int64_t> orderedCustomSizedIndices() const;

  // The custom extent of `index`, else the default; any index is answered.
  [[nodiscard]] double getHeaderExtentFor(std::int64_t index) const;
  // Custom extents of headers at or past totalCount do not count.
  [[nodiscard]] double extent() const;
  [[nodiscard]] double frozenExtent() const;
  // Where header `index` starts, from header 0 (frozen headers included).
  [[nodiscard]] double headerOffset(std::int64_t index) const;

  // A state with header `index` at `extent`: an extent equal to the default
  // drops the entry (a NaN extent counts as different and is kept).
  [[nodiscard]] VuduriHeaderState setHeaderExtent(std::int64_t index, double extent) const;
  // The same custom sizes (shared) with a new elastic count and, optionally,
  // a new count.
  [[nodiscard]] VuduriHeaderState copyWith(std::int64_t elasticCount,
                                           std::optional<std::int64_t> count = {}) const;

  // Same stored frozen count, default extent, count, elastic count and
  // custom sizes (as maps).
  [[nodiscard]] bool operator==(const VuduriHeaderState& other) const;

  // A multi-line text for debugging.
  [[nodiscard]] std::string toString() const;

private:
  std::int64_t frozenCount_ = 0;
  double defaultHeaderExtent_ = 0;
  std::int64_t elasticCount_ = 0;
  std::int64_t count_ = 0;
  VuduriCustomExtents::Ptr customSizes_;
};

}  // namespace tandrel::data_grid
