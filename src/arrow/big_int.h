#pragma once

// An immutable arbitrary-precision signed integer: the value of 64-bit Arrow
// integer cells (signed and unsigned) and the unscaled number of decimals (up
// to 256 bits and beyond). Values that fit in 64 signed bits are held inline;
// larger ones share one heap magnitude, so copies are cheap.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

class BigInt final {
public:
  constexpr BigInt() = default;
  constexpr explicit BigInt(std::int64_t value) : small_(value) {}
  [[nodiscard]] static BigInt fromUint64(std::uint64_t value);
  // The little-endian two's-complement integer in `size` bytes.
  [[nodiscard]] static BigInt fromTwosComplement(const std::uint8_t* bytes, std::size_t size);
  // Optional sign, then one or more decimal digits; none otherwise.
  [[nodiscard]] static std::optional<BigInt> parse(std::string_view text);

  [[nodiscard]] bool isNegative() const { return magnitude_ ? negative_ : small_ < 0; }
  [[nodiscard]] bool isZero() const { return !magnitude_ && small_ == 0; }
  [[nodiscard]] bool fitsInt64() const { return !magnitude_; }
  [[nodiscard]] std::optional<std::int64_t> toInt64() const;
  // The value clamped to the 64-bit signed range.
  [[nodiscard]] std::int64_t toInt64Clamped() const;
  [[nodiscard]] std::optional<std::uint64_t> toUint64() const;
  // Whether the value lies in the range of a signed or unsigned integer of
  // `bits` bits.
  [[nodiscard]] bool fitsBits(int bits, bool isSigned) const;
  // Writes the value as little-endian two's complement into `size` bytes;
  // false (and nothing defined written) when it needs more than size × 8
  // signed bits.
  [[nodiscard]] bool toTwosComplement(std::uint8_t* out, std::size_t size) const;

  // Decimal digits with a leading "-" for negative values.
  [[nodiscard]] std::string toString() const;
  [[nodiscard]] double toDouble() const;
  [[nodiscard]] std::size_t hash() const;

  [[nodiscard]] BigInt operator-() const;
  [[nodiscard]] BigInt abs() const { return isNegative() ? -*this : *this; }
  // this × 10^exponent (exponent ≥ 0).
  [[nodiscard]] BigInt timesPowerOfTen(int exponent) const;

  [[nodiscard]] bool operator==(const BigInt& other) const;
  [[nodiscard]] std::strong_ordering operator<=>(const BigInt& other) const;
  [[nodiscard]] bool operator==(std::int64_t other) const { return !magnitude_ && small_ == other; }

private:
  using Limbs = std::vector<std::uint32_t>;  // little-endian base 2^32, no leading zeros
  [[nodiscard]] Limbs limbs() const;
  [[nodiscard]] static BigInt fromLimbs(bool negative, Limbs limbs);

  std::int64_t small_ = 0;                     // the value when magnitude_ is null
  std::shared_ptr<const Limbs> magnitude_;     // |value| when it does not fit int64
  bool negative_ = false;                      // sign when magnitude_ is set
};

}  // namespace tandrel

template <>
struct std::hash<tandrel::BigInt> {
  std::size_t operator()(const tandrel::BigInt& value) const noexcept { return value.hash(); }
};
