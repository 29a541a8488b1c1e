/*
 * Implements signed integers of any size in two forms: values that fit int64 sit inline in small_,
 * larger ones as a sign plus a shared vector of base 2^32 limbs, least significant first.
 * Decoding, parsing, scaling and negation build a limb vector with the helpers and hand it to
 * fromLimbs, which trims it and goes back to the inline form whenever the value fits. Each value
 * therefore has exactly one form, and equality, hashing, range checks and int64 conversion rely on
 * that. Shared limbs are never modified; methods that need to change them work on a copy.
 */
#include "arrow/big_int.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tandrel {

namespace {

using Limbs = std::vector<std::uint32_t>;

void trim(Limbs& limbs) {
  while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
}

// Zero gives an empty vector, the trimmed form of zero. 2^32 gives {0, 1}: the low limb is pushed
// even when its bits are zero, because the test is on the whole magnitude.
Limbs limbsOf(std::uint64_t magnitude) {
  Limbs out;
  if (magnitude) out.push_back(std::uint32_t(magnitude));
  if (magnitude >> 32) out.push_back(std::uint32_t(magnitude >> 32));
  return out;
}

// limbs = limbs × factor + addend
void multiplyAdd(Limbs& limbs, std::uint32_t factor, std::uint32_t addend) {
  std::uint64_t carry = addend;
  for (auto& limb : limbs) {
    // Cannot overflow: (2^32 − 1) × (2^32 − 1) + (2^32 − 1) is still below 2^64, and the carry
    // stays below 2^32, so one extra limb at the end is enough.
    std::uint64_t v = std::uint64_t(limb) * factor + carry;
    limb = std::uint32_t(v);
    carry = v >> 32;
  }
  if (carry) limbs.push_back(std::uint32_t(carry));
}

// limbs /= divisor, returns the remainder.
std::uint32_t divide(Limbs& limbs, std::uint32_t divisor) {
  std::uint64_t rem = 0;
  // Long division from the top limb down. The remainder is below the divisor, so each quotient
  // digit fits 32 bits.
  for (std::size_t i = limbs.size(); i-- > 0;) {
    std::uint64_t cur = (rem << 32) | limbs[i];
    limbs[i] = std::uint32_t(cur / divisor);
    rem = cur % divisor;
  }
  // Dropping emptied top limbs is what lets the loop in toString end.
  trim(limbs);
  return std::uint32_t(rem);
}

// Both sides must be trimmed, since the longer vector is taken as the larger number.
int compareMagnitude(const Limbs& a, const Limbs& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// Needs a trimmed input: {0, 1} has 32 + 1 = 33 bits.
std::size_t bitLength(const Limbs& limbs) {
  if (limbs.empty()) return 0;
  std::uint32_t top = limbs.back();
  std::size_t bits = 0;
  while (top) {
    ++bits;
    top >>= 1;
  }
  return (limbs.size() - 1) * 32 + bits;
}

bool isPowerOfTwo(const Limbs& limbs) {
  if (limbs.empty()) return false;
  for (std::size_t i = 0; i + 1 < limbs.size(); ++i) {
    if (limbs[i]) return false;
  }
  std::uint32_t top = limbs.back();
  return (top & (top - 1)) == 0;
}

}  // namespace

BigInt BigInt::fromUint64(std::uint64_t value) {
  if (value <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
    return BigInt(std::int64_t(value));
  }
  return fromLimbs(false, limbsOf(value));
}

BigInt BigInt::fromTwosComplement(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return BigInt();
  const bool negative = (bytes[size - 1] & 0x80) != 0;
  if (size <= 8) {
    // Starting from all ones sign-extends a short negative input: the single byte 0xFE replaces
    // the low byte and leaves −2.
    std::uint64_t v = negative ? ~std::uint64_t(0) : 0;
    for (std::size_t i = 0; i < size; ++i) {
      v &= ~(std::uint64_t(0xFF) << (8 * i));
      v |= std::uint64_t(bytes[i]) << (8 * i);
    }
    return BigInt(std::int64_t(v));
  }
  Limbs limbs((size + 3) / 4, 0);
  for (std::size_t i = 0; i < size; ++i) {
    limbs[i / 4] |= std::uint32_t(bytes[i]) << (8 * (i % 4));
  }
  if (negative) {
    // Sign-extend the top limb, then negate: magnitude = ~v + 1.
    if (size % 4) limbs.back() |= ~std::uint32_t(0) << (8 * (size % 4));
    std::uint64_t carry = 1;
    for (auto& limb : limbs) {
      std::uint64_t v = std::uint64_t(~limb) + carry;
      limb = std::uint32_t(v);
      carry = v >> 32;
    }
  }
  trim(limbs);
  // A wide encoding of a small number ends up inline: nine 0xFF bytes negate to magnitude 1 and
  // come back as −1.
  return fromLimbs(negative, std::move(limbs));
}

std::optional<BigInt> BigInt::parse(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  Limbs limbs;
  std::size_t i = 0;
  // Nine digits at a time.
  std::size_t first = text.size() % 9 ? text.size() % 9 : 9;
  // The short chunk comes first so that every later one is exactly nine digits: 13 digits split
  // into 4 and 9. Nine is the most that keeps both the chunk and its factor, up to 10^9, within 32
  // bits.
  while (i < text.size()) {
    std::size_t n = i == 0 ? first : 9;
    std::uint32_t chunk = 0, factor = 1;
    for (std::size_t k = 0; k < n; ++k) {
      chunk = chunk * 10 + std::uint32_t(text[i + k] - '0');
      factor *= 10;
    }
    multiplyAdd(limbs, factor, chunk);
    i += n;
  }
  trim(limbs);
  return fromLimbs(negative, std::move(limbs));
}

std::optional<std::int64_t> BigInt::toInt64() const {
  if (magnitude_) return std::nullopt;
  return small_;
}

std::int64_t BigInt::toInt64Clamped() const {
  if (!magnitude_) return small_;
  return negative_ ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

std::optional<std::uint64_t> BigInt::toUint64() const {
  if (!magnitude_) {
    if (small_ < 0) return std::nullopt;
    return std::uint64_t(small_);
  }
  if (negative_ || magnitude_->size() > 2) return std::nullopt;
  std::uint64_t v = (*magnitude_)[0];
  if (magnitude_->size() == 2) v |= std::uint64_t((*magnitude_)[1]) << 32;
  return v;
}

bool BigInt::fitsBits(int bits, bool isSigned) const {
  if (bits <= 0) return isZero();
  if (!isSigned) {
    if (isNegative()) return false;
    // Handled apart because shifting a 64-bit one by 64 or more is undefined.
    if (bits >= 64) {
      if (!magnitude_) return true;
      return bitLength(*magnitude_) <= std::size_t(bits);
    }
    return std::uint64_t(small_) < (std::uint64_t(1) << bits) && !magnitude_;
  }
  if (!magnitude_) {
    if (bits >= 64) return true;
    const std::int64_t limit = std::int64_t(1) << (bits - 1);
    return small_ >= -limit && small_ < limit;
  }
  // |v| < 2^(bits-1), or v == -2^(bits-1).
  const std::size_t length = bitLength(*magnitude_);
  if (length < std::size_t(bits)) return true;
  // The negative range reaches one further: −2^127 has a 128-bit magnitude and fits 128 signed
  // bits, while +2^127 does not.
  return negative_ && length == std::size_t(bits) && isPowerOfTwo(*magnitude_);
}

bool BigInt::toTwosComplement(std::uint8_t* out, std::size_t size) const {
  if (!fitsBits(int(std::min<std::size_t>(size * 8, std::size_t(std::numeric_limits<int>::max()))), true)) {
    return false;
  }
  if (!magnitude_) {
    std::uint64_t v = std::uint64_t(small_);
    for (std::size_t i = 0; i < size; ++i) {
      out[i] = i < 8 ? std::uint8_t(v >> (8 * i)) : (small_ < 0 ? 0xFF : 0x00);
    }
    return true;
  }
  Limbs limbs = *magnitude_;
  // Widening before the negation turns the added zero limbs into 0xFFFFFFFF, which is the sign
  // extension of a negative value.
  limbs.resize(std::max(limbs.size(), (size + 3) / 4), 0);
  if (negative_) {
    std::uint64_t carry = 1;
    for (auto& limb : limbs) {
      std::uint64_t v = std::uint64_t(~limb) + carry;
      limb = std::uint32_t(v);
      carry = v >> 32;
    }
  }
  for (std::size_t i = 0; i < size; ++i) out[i] = std::uint8_t(limbs[i / 4] >> (8 * (i % 4)));
  return true;
}

std::string BigInt::toString() const {
  if (!magnitude_) return std::to_string(small_);
  Limbs limbs = *magnitude_;
  std::string digits;
  while (!limbs.empty()) {
    std::uint32_t rem = divide(limbs, 1000000000u);
    for (int k = 0; k < 9; ++k) {
      digits.push_back(char('0' + rem % 10));
      rem /= 10;
      // Only the most significant chunk may stop early; zeros inside lower chunks are real digits.
      // For 10^19 two chunks give nine zeros each, and the last, 10, gives '0' then '1' before the
      // reversal.
      if (limbs.empty() && rem == 0) break;
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  if (negative_) digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

double BigInt::toDouble() const {
  if (!magnitude_) return double(small_);
  double v = 0;
  // Horner's rule from the top limb, rounding to double precision as it goes.
  for (std::size_t i = magnitude_->size(); i-- > 0;) v = v * 4294967296.0 + (*magnitude_)[i];
  return negative_ ? -v : v;
}

std::size_t BigInt::hash() const {
  if (!magnitude_) return std::hash<std::int64_t>()(small_);
  std::size_t h = negative_ ? 0x9e3779b97f4a7c15ull : 0;
  for (auto limb : *magnitude_) h = (h ^ limb) * 0x100000001b3ull;
  return h;
}

BigInt BigInt::operator-() const {
  if (!magnitude_) {
    // Negating the smallest int64 would overflow, so 2^63 is built as limbs. The reverse case,
    // −(2^63), returns to the inline form through fromLimbs.
    if (small_ == std::numeric_limits<std::int64_t>::min()) {
      return fromLimbs(false, limbsOf(std::uint64_t(1) << 63));
    }
    return BigInt(-small_);
  }
  return fromLimbs(!negative_, *magnitude_);
}

BigInt BigInt::timesPowerOfTen(int exponent) const {
  if (exponent <= 0 || isZero()) return *this;
  Limbs limbs = this->limbs();
  while (exponent > 0) {
    // 10^9 is the largest power of ten that fits a 32-bit factor, so an exponent of 20 takes steps
    // of 9, 9 and 2.
    int step = std::min(exponent, 9);
    std::uint32_t factor = 1;
    for (int k = 0; k < step; ++k) factor *= 10;
    multiplyAdd(limbs, factor, 0);
    exponent -= step;
  }
  return fromLimbs(isNegative(), std::move(limbs));
}

bool BigInt::operator==(const BigInt& other) const {
  // An inline value never equals one with limbs, as the latter lies outside int64.
  if (!magnitude_ || !other.magnitude_) return !magnitude_ && !other.magnitude_ && small_ == other.small_;
  return negative_ == other.negative_ && *magnitude_ == *other.magnitude_;
}

std::strong_ordering BigInt::operator<=>(const BigInt& other) const {
  if (!magnitude_ && !other.magnitude_) return small_ <=> other.small_;
  const bool an = isNegative(), bn = other.isNegative();
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  int c = compareMagnitude(limbs(), other.limbs());
  // Between two negatives the larger magnitude is the smaller value.
  if (an) c = -c;
  return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

BigInt::Limbs BigInt::limbs() const {
  if (magnitude_) return *magnitude_;
  // Negated as unsigned, so the smallest int64 yields 2^63 without signed overflow.
  const std::uint64_t m = small_ < 0 ? ~std::uint64_t(small_) + 1 : std::uint64_t(small_);
  return limbsOf(m);
}

// Keeps the rule that magnitude_ is set only for values outside int64; results computed as limbs
// must pass through here.
BigInt BigInt::fromLimbs(bool negative, Limbs limbs) {
  trim(limbs);
  if (limbs.size() <= 2) {
    std::uint64_t m = limbs.empty() ? 0 : limbs[0];
    if (limbs.size() == 2) m |= std::uint64_t(limbs[1]) << 32;
    if (!negative && m <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) return BigInt(std::int64_t(m));
    // The bound is 2^63 itself, not 2^63 − 1, so the smallest int64 stays inline; a negative zero
    // becomes plain 0.
    if (negative && m <= (std::uint64_t(1) << 63)) return BigInt(std::int64_t(~m + 1));
  }
  BigInt out;
  out.negative_ = negative;
  out.magnitude_ = std::make_shared<const Limbs>(std::move(limbs));
  return out;
}

}  // namespace tandrel
