/*
 * Peels the text from the outside in (white space, sign, base prefix) and reads the rest as an
 * unsigned magnitude, to which the sign is applied last.
 */
#include "core/integer_text.h"

#include <charconv>
#include <limits>

namespace tandrel {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::optional<std::int64_t> parseIntegerText(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // Needs a character after the prefix: a bare "0x" is read as decimal and fails at the "x".
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // Reading must reach the end, so "12a" is refused; an unsigned target takes no minus sign, so
  // "--5" is too.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  if (negative) {
    // One past the maximum is allowed, for -9223372036854775808.
    if (magnitude > std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - magnitude);
  }
  if (magnitude > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace tandrel
