#pragma once

// One header (column or row) whose extent is set explicitly.

#include <cstdint>
#include <string>

namespace tandrel::data_grid {

struct VuduriHeaderData final {
  std::int64_t index = 0;
  double extent = 0;  // logical pixels

  [[nodiscard]] constexpr VuduriHeaderData copyWith(double newExtent) const {
    return {index, newExtent};
  }
  constexpr bool operator==(const VuduriHeaderData&) const = default;

  // "VuduriHeaderData(index, extent, false)": the third field is a flag this
  // system never sets.
  [[nodiscard]] std::string toString() const;
};

}  // namespace tandrel::data_grid
