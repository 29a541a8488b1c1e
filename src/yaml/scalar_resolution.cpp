/*
 * Decides from the spelling whether a text is null, a boolean, an integer or a double.
 * tryParseScalar picks one parser by the first character and, for words, the length; the parsers
 * can also be called directly, where parseNumber lets the caller rule out integers or doubles. An
 * empty optional means no match, while an optional holding nullptr is a recognised null, so
 * callers must test the optional itself.
 */
#include "yaml/scalar_resolution.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tandrel::yaml {
namespace {

bool isDigit(int c) { return c >= '0' && c <= '9'; }

int digitValue(char c, int radix) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'z') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'Z') v = c - 'A' + 10;
  // The -1 of an unknown character passes through; a digit too big for the radix, such as 8 in
  // octal, becomes -1 here.
  return v < radix ? v : -1;
}

// Unsigned digits in a radix that fit a non-negative int64.
std::optional<std::int64_t> parseDigits(std::string_view digits, int radix) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr auto max = std::uint64_t(std::numeric_limits<std::int64_t>::max());
  for (char c : digits) {
    const int d = digitValue(c, radix);
    if (d < 0) return std::nullopt;
    // Tested ahead of the multiplication, which could go past the limit: in 0x8000000000000000 the
    // last digit meets a value of 0x800000000000000, above max / 16, and the text is refused.
    if (value > (max - std::uint64_t(d)) / std::uint64_t(radix)) return std::nullopt;
    value = value * std::uint64_t(radix) + std::uint64_t(d);
  }
  return std::int64_t(value);
}

// An optional sign and decimal digits whose value fits 64 bits.
std::optional<std::int64_t> parseDecimalInt(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  // The negative side reaches one further, so -9223372036854775808 is an integer while
  // 9223372036854775808 is not.
  const std::uint64_t limit = negative ? std::uint64_t(1) << 63 : (std::uint64_t(1) << 63) - 1;
  for (char c : text) {
    if (!isDigit(c)) return std::nullopt;
    const auto d = std::uint64_t(c - '0');
    if (value > (limit - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  // Unsigned subtraction wraps, which gives the smallest int64 for 2^63, where negating a signed
  // value would overflow.
  return negative ? std::int64_t(0 - value) : std::int64_t(value);
}

// Sign, then digits with an optional point and optional digits, or a point
// and digits, then an optional exponent.
std::optional<double> parseDecimalFloat(std::string_view text) {
  std::size_t i = 0;
  const auto n = text.size();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const auto mantissaStart = i;
  std::size_t intDigits = 0;
  while (i < n && isDigit(text[i])) ++i, ++intDigits;
  std::size_t fracDigits = 0;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && isDigit(text[i])) ++i, ++fracDigits;
  }
  // One digit is needed on either side of the point: "1." and ".5" pass, "." does not.
  if (intDigits == 0 && fracDigits == 0) return std::nullopt;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    const auto expStart = i;
    while (i < n && isDigit(text[i])) ++i;
    if (i == expStart) return std::nullopt;
  }
  if (i != n) return std::nullopt;

  // from_chars refuses a leading plus, so the sign is left out and applied at the end. The shape
  // was checked above, so spellings that from_chars knows but these rules do not, such as "inf",
  // cannot get here.
  const auto body = text.substr(mantissaStart);
  double value = 0;
  const auto result = std::from_chars(body.data(), body.data() + body.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: decide by the decimal exponent.
    const auto e = body.find_first_of("eE");
    const auto mantissa = body.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
      auto digits = body.substr(e + 1);
      const bool expNegative = !digits.empty() && digits[0] == '-';
      if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
      // The cap keeps a very long exponent from overflowing and still leaves it far beyond the
      // range of a double.
      for (char c : digits) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
      if (expNegative) exponent = -exponent;
    }
    // Position of the first significant digit relative to the point.
    long long magnitude = 0;
    // magnitude is the count of integer digits from the first non-zero one, or minus the number of
    // zeros after the point: 12.5 gives 2 and 0.003 gives -2.
    const auto point = mantissa.find('.');
    const auto intPart = mantissa.substr(0, point);
    const auto firstNonZero = intPart.find_first_not_of('0');
    if (firstNonZero != std::string_view::npos) {
      magnitude = static_cast<long long>(intPart.size() - firstNonZero);
    } else if (point != std::string_view::npos) {
      const auto frac = mantissa.substr(point + 1);
      const auto nz = frac.find_first_not_of('0');
      magnitude = nz == std::string_view::npos ? -1'000'000'000 : -static_cast<long long>(nz);
    }
    // 1e400 gives 1 + 400 and becomes infinity; 1e-400 gives 1 - 400 and becomes zero.
    value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (result.ec != std::errc() || result.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

bool oneOf(std::string_view text, std::initializer_list<std::string_view> options) {
  for (auto option : options) {
    if (text == option) return true;
  }
  return false;
}

}  // namespace

std::optional<YamlScalarValue> parseNull(std::string_view text) {
  if (text.empty() || oneOf(text, {"~", "null", "Null", "NULL"})) return YamlScalarValue(nullptr);
  return std::nullopt;
}

std::optional<YamlScalarValue> parseBool(std::string_view text) {
  if (oneOf(text, {"true", "True", "TRUE"})) return YamlScalarValue(true);
  if (oneOf(text, {"false", "False", "FALSE"})) return YamlScalarValue(false);
  return std::nullopt;
}

std::optional<YamlScalarValue> parseNumber(std::string_view text, bool allowInt, bool allowFloat) {
  if (text.empty()) return std::nullopt;
  const auto n = text.size();
  const char c0 = text[0];
  const int c1 = n > 1 ? text[1] : -1;

  // A lone character is settled here when integers are allowed; with doubles alone, "5" goes on to
  // become 5.0.
  if (allowInt && n == 1) {
    if (isDigit(c0)) return YamlScalarValue(std::int64_t(c0 - '0'));
    return std::nullopt;
  }
  // No sign is accepted before a radix prefix, and a bare "0x" has no digits and is refused. 0o17
  // gives 15, while 017 has no prefix and is read as decimal 17.
  if (allowInt && c0 == '0' && (c1 == 'x' || c1 == 'o')) {
    auto value = parseDigits(text.substr(2), c1 == 'x' ? 16 : 8);
    if (value) return YamlScalarValue(*value);
    return std::nullopt;
  }
  if (isDigit(c0) || ((c0 == '+' || c0 == '-') && isDigit(c1))) {
    // The integer is tried first, so 12 stays an integer; one too large for int64 falls through to
    // the double when that is allowed.
    if (allowInt) {
      if (auto value = parseDecimalInt(text)) return YamlScalarValue(*value);
    }
    if (allowFloat) {
      if (auto value = parseDecimalFloat(text)) return YamlScalarValue(*value);
    }
    return std::nullopt;
  }
  if (!allowFloat) return std::nullopt;
  constexpr auto inf = std::numeric_limits<double>::infinity();
  if ((c0 == '.' && isDigit(c1)) || ((c0 == '+' || c0 == '-') && c1 == '.')) {
    // Decimals such as "+.125" are five characters long too, so a mismatch goes on to the decimal
    // parser.
    if (n == 5) {
      if (oneOf(text, {"+.inf", "+.Inf", "+.INF"})) return YamlScalarValue(inf);
      if (oneOf(text, {"-.inf", "-.Inf", "-.INF"})) return YamlScalarValue(-inf);
    }
    if (auto value = parseDecimalFloat(text)) return YamlScalarValue(*value);
    return std::nullopt;
  }
  if (n == 4 && c0 == '.') {
    if (oneOf(text, {".inf", ".Inf", ".INF"})) return YamlScalarValue(inf);
    if (oneOf(text, {".nan", ".NaN", ".NAN"})) {
      return YamlScalarValue(std::numeric_limits<double>::quiet_NaN());
    }
  }
  return std::nullopt;
}

std::optional<YamlScalarValue> tryParseScalar(std::string_view text) {
  const auto n = text.size();
  if (n == 0) return YamlScalarValue(nullptr);
  const char c0 = text[0];
  switch (c0) {
    case '~':
      if (n == 1) return YamlScalarValue(nullptr);
      return std::nullopt;
    case 'n': case 'N':
      if (n == 4) return parseNull(text);
      return std::nullopt;
    case 't': case 'T':
      if (n == 4) return parseBool(text);
      return std::nullopt;
    case 'f': case 'F':
      if (n == 5) return parseBool(text);
      return std::nullopt;
    case '+': case '-': case '.':
      return parseNumber(text, true, true);
    default:
      if (isDigit(c0)) return parseNumber(text, true, true);
      return std::nullopt;
  }
}

}  // namespace tandrel::yaml
