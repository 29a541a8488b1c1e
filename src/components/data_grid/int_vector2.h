/*
 * Provides a pair of 64-bit integers with arithmetic, equality and a hash, so that it can serve as
 * a key in the standard unordered containers.
 */
#pragma once

// A cell coordinate or a displacement: x is the column, y the row.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tandrel::data_grid {

struct IntVector2 final {
  std::int64_t x = 0;
  std::int64_t y = 0;

  // Adds per component without an overflow check; signed overflow is undefined, so sums must stay
  // within 64 bits.
  [[nodiscard]] constexpr IntVector2 operator+(IntVector2 other) const {
    return {x + other.x, y + other.y};
  }
  [[nodiscard]] constexpr IntVector2 operator-(IntVector2 other) const {
    return {x - other.x, y - other.y};
  }
  constexpr bool operator==(const IntVector2&) const = default;

  // "IntVector2(x, y)".
  [[nodiscard]] std::string toString() const;
};

// Mixes `value` into `seed`. The two are treated differently, so their order matters.
[[nodiscard]] inline std::size_t hashCombine(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace tandrel::data_grid

template <>
struct std::hash<tandrel::data_grid::IntVector2> {
  // Uses the same two fields as `operator==`, which keeps equal vectors on equal hashes.
  std::size_t operator()(const tandrel::data_grid::IntVector2& v) const noexcept {
    return tandrel::data_grid::hashCombine(std::hash<std::int64_t>{}(v.x),
                                           std::hash<std::int64_t>{}(v.y));
  }
};
