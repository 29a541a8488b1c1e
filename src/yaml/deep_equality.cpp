/*
 * Compares and hashes nodes so that equal content gives equal hashes. Hashing stops at a fixed
 * depth and item count, and a collision is left to the comparison to settle. DeepEquals walks both
 * nodes in step, keeping the collections it is inside on two parallel stacks, which is how it ends
 * on cyclic nodes.
 */
#include "yaml/deep_equality.h"

#include "yaml/yaml_exception.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace tandrel::yaml {
namespace {

// Every step can be undone, so different inputs never collide here.
std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

constexpr int kHashDepth = 3;
constexpr std::size_t kHashItems = 8;

// Whether the double holds exactly the integer.
bool doubleEqualsInt(double d, std::int64_t i) {
  // Written so that NaN fails as well. The upper bound is excluded because 2^63 does not fit an
  // int64, and the cast below is undefined outside the range.
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
  if (d != std::trunc(d)) return false;
  return static_cast<std::int64_t>(d) == i;
}

bool isNumber(const YamlScalarValue& v) {
  return std::holds_alternative<std::int64_t>(v) || std::holds_alternative<double>(v);
}

// Numeric equality; NaN equals NaN only when `nanEqualsNan`.
bool numbersEqual(const YamlScalarValue& a, const YamlScalarValue& b, bool nanEqualsNan) {
  const auto* ai = std::get_if<std::int64_t>(&a);
  const auto* bi = std::get_if<std::int64_t>(&b);
  if (ai && bi) return *ai == *bi;
  // Compared as integers, since converting to double would round: 9007199254740993 would then
  // equal 9007199254740992.0.
  if (ai) return doubleEqualsInt(std::get<double>(b), *ai);
  if (bi) return doubleEqualsInt(std::get<double>(a), *bi);
  const double ad = std::get<double>(a);
  const double bd = std::get<double>(b);
  if (std::isnan(ad) && std::isnan(bd)) return nanEqualsNan;
  return ad == bd;
}

bool scalarsEqual(const YamlScalarValue& a, const YamlScalarValue& b, bool nanEqualsNan) {
  if (isNumber(a) && isNumber(b)) return numbersEqual(a, b, nanEqualsNan);
  return a == b;
}

std::uint64_t hashAt(const YamlNode& node, int depth) {
  if (const auto* scalar = node.asScalar()) return scalarHash(scalar->value());
  if (const auto* list = node.asList()) {
    auto h = mix(0x6c697374ULL ^ list->size());
    if (depth > 0) {
      const auto n = std::min(list->size(), kHashItems);
      for (std::size_t i = 0; i < n; ++i) h = mix(h * 31 + hashAt(*list->nodes()[i], depth - 1));
    }
    return h;
  }
  const auto* map = node.asMap();
  auto h = mix(0x6d6170ULL ^ map->size());
  // Entry order must not affect the hash, so a larger mapping cannot be sampled by its first
  // entries and is hashed by size alone.
  if (depth > 0 && map->size() <= kHashItems) {
    std::uint64_t keys = 0;
    std::uint64_t values = 0;
    for (const auto& entry : map->nodes()) {
      // Sums ignore order, so {a: 1, b: 2} and {b: 2, a: 1} agree; {a: 2, b: 1} collides with them
      // and is told apart by comparing.
      keys += hashAt(*entry.key, depth - 1);
      values += hashAt(*entry.value, depth - 1);
    }
    h = mix(h ^ keys ^ mix(values));
  }
  return h;
}

}  // namespace

std::uint64_t stringHash(std::string_view text) {
  return mix(std::hash<std::string_view>()(text) ^ 0x737472ULL);
}

std::uint64_t scalarHash(const YamlScalarValue& value) {
  if (std::holds_alternative<std::nullptr_t>(value)) return 0x9e3779b97f4a7c15ULL;
  if (const auto* b = std::get_if<bool>(&value)) return *b ? 0x2545f4914f6cdd1dULL : 0x5851f42d4c957f2dULL;
  if (const auto* i = std::get_if<std::int64_t>(&value)) return mix(std::uint64_t(*i));
  if (const auto* d = std::get_if<double>(&value)) {
    if (std::isnan(*d)) return 0x7ff8000000000000ULL;
    // A whole double hashes as its integer because 2.0 equals 2; -0.0 likewise lands on the hash
    // of 0.
    if (*d >= -9223372036854775808.0 && *d < 9223372036854775808.0 && *d == std::trunc(*d)) {
      return mix(std::uint64_t(static_cast<std::int64_t>(*d)));
    }
    std::uint64_t bits;
    static_assert(sizeof bits == sizeof *d);
    std::memcpy(&bits, d, sizeof bits);
    return mix(bits);
  }
  return stringHash(std::get<std::string_view>(value));
}

std::uint64_t deepHash(const YamlNode& node) { return hashAt(node, kHashDepth); }

bool scalarDeepEquals(const YamlScalarValue& a, const YamlScalarValue& b) {
  return scalarsEqual(a, b, true);
}

bool plainEquals(const YamlNode& a, const YamlNode& b) {
  const auto* sa = a.asScalar();
  const auto* sb = b.asScalar();
  if (sa && sb) return scalarsEqual(sa->value(), sb->value(), false);
  return &a == &b;
}

bool DeepEquals::operator()(const YamlNode& a, const YamlNode& b) {
  // A call that threw leaves its entries on the stacks. The budget is not reset, so it covers all
  // calls on this object.
  left_.clear();
  right_.clear();
  return compare(a, b);
}

bool DeepEquals::compare(const YamlNode& a, const YamlNode& b) {
  if (&a == &b) return true;
  const auto* sa = a.asScalar();
  const auto* sb = b.asScalar();
  if (sa || sb) return sa && sb && scalarDeepEquals(sa->value(), sb->value());
  // Meeting a pair that is already being compared means both sides cycle alike, so it counts as
  // equal and the outer comparison decides. If only one side recurs the shapes differ: with a =
  // [a] and b = [[b]], the second step finds a again but not b.
  for (std::size_t i = 0; i < left_.size(); ++i) {
    const bool onLeft = left_[i] == &a;
    const bool onRight = right_[i] == &b;
    if (onLeft && onRight) return true;
    if (onLeft || onRight) return false;
  }
  if (left_.size() >= kMaxNestingDepth) throw YamlException(kNestingTooDeep, a.span());
  if (budget_ == 0) throw YamlException(kAliasExpansionTooLarge, a.span());
  --budget_;
  left_.push_back(&a);
  right_.push_back(&b);
  const bool equal = compareCollections(a, b);
  left_.pop_back();
  right_.pop_back();
  return equal;
}

bool DeepEquals::compareCollections(const YamlNode& a, const YamlNode& b) {
  const auto* la = a.asList();
  const auto* lb = b.asList();
  if (la && lb) {
    if (la->size() != lb->size()) return false;
    for (std::size_t i = 0; i < la->size(); ++i) {
      if (!compare(*la->nodes()[i], *lb->nodes()[i])) return false;
    }
    return true;
  }
  const auto* ma = a.asMap();
  const auto* mb = b.asMap();
  if (!ma || !mb || ma->size() != mb->size()) return false;
  // hashes_ runs parallel to entries_, which saves rehashing the keys. Entries are found by key,
  // so their order does not matter.
  for (std::size_t i = 0; i < ma->size(); ++i) {
    const auto& entry = ma->entries_[i];
    const auto* other = mb->findPlain(*entry.key, ma->hashes_[i]);
    if (!other || !compare(*entry.value, *other->value)) return false;
  }
  return true;
}

}  // namespace tandrel::yaml
