/*
 * Converts a JSON number to an integer count, with one branch for each way the library stores
 * numbers, so the range check runs before the cast to qsizetype.
 */
#include "tandrel/documents/document_delta_count.h"

#include "core/errors.h"

#include <cmath>
#include <string>

namespace tandrel {

namespace {

constexpr std::int64_t kMaxCount = std::int64_t(1) << 53;

[[noreturn]] void outOfRange(std::string_view key) {
  throw RangeError("Invalid count for '" + std::string(key) + "' in a change delta");
}

}  // namespace

qsizetype deltaCount(const Json& value, std::string_view key) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > std::uint64_t(kMaxCount)) outOfRange(key);
    return qsizetype(n);
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < 0 || n > kMaxCount) outOfRange(key);
    return qsizetype(n);
  }
  if (value.is_number_float()) {
    // Truncation comes before the range check, so 2.9 gives 2 and -0.5 passes as 0; NaN and
    // infinity survive it and are refused below.
    const double n = std::trunc(value.get<double>());
    if (!std::isfinite(n) || n < 0 || n > double(kMaxCount)) outOfRange(key);
    return qsizetype(n);
  }
  throw TypeError(std::string("type '") + json::typeName(value) + "' is not a subtype of type 'num' for key '" +
                  std::string(key) + "'");
}

}  // namespace tandrel
