/*
 * Turns a UUID into a short id by treating its hex digits as one large number and rewriting that
 * number in the 58-character alphabet. The UUID is stripped of dashes and lower-cased first, then
 * converted, then padded to a fixed length.
 */
#include "session/utils/short_id.h"

#include <cmath>
#include <vector>

namespace tandrel::studio {

Converter::Converter(std::string sourceAlphabet, std::string targetAlphabet)
    : source_(std::move(sourceAlphabet)), target_(std::move(targetAlphabet)) {}

bool Converter::isValid(std::string_view text) const {
  for (char c : text) {
    if (source_.find(c) == std::string::npos) return false;
  }
  return true;
}

std::string Converter::convert(std::string_view text) const {
  if (!isValid(text)) throw NonAlphabeticException();
  const std::size_t from = source_.size();
  const std::size_t to = target_.size();
  std::vector<std::size_t> digits;
  digits.reserve(text.size());
  for (char c : text) digits.push_back(source_.find(c));
  std::string result;
  std::size_t length = digits.size();
  // Each pass divides the whole number by the target base and yields one digit, the lowest first.
  // "ff" leaves 255 = 4 * 58 + 23, giving "p", then 4, giving "5p". Running at least once makes
  // empty input yield the zero digit.
  do {
    std::size_t remainder = 0;
    std::size_t newLength = 0;
    for (std::size_t i = 0; i < length; ++i) {
      remainder = remainder * from + digits[i];
      if (remainder >= to) {
        // The quotient overwrites `digits` in place; newLength never passes i, so no unread digit
        // is lost.
        digits[newLength++] = remainder / to;
        remainder %= to;
      } else if (newLength > 0) {
        // Zeros inside the quotient must be kept, while leading ones are dropped so that the
        // number shrinks to nothing.
        digits[newLength++] = 0;
      }
    }
    length = newLength;
    result.insert(result.begin(), target_[remainder]);
  } while (length != 0);
  return result;
}

Translator anyBase() {
  return [converter = Converter(std::string(kHexAlphabet), std::string(kShortIdAlphabet))](std::string_view text) {
    return converter.convert(text);
  };
}

std::size_t getShortIdLength(std::size_t alphabetLength) {
  // For 58 characters this is 128 / 5.858, about 21.85, rounded up to 22.
  return std::size_t(std::ceil(std::log(std::pow(2.0, 128)) / std::log(double(alphabetLength))));
}

// "1" is the alphabet's zero digit, so padding with it leaves the number unchanged.
UuidOptions paddingParams() { return UuidOptions{true, getShortIdLength(kShortIdAlphabet.size()), '1'}; }

std::string shortenUUID(std::string_view uuid, const Translator& translator, const UuidOptions& options) {
  std::string hex;
  hex.reserve(uuid.size());
  for (char c : uuid) {
    if (c == '-') continue;
    // The source alphabet has lower-case letters only, so an upper-case digit would otherwise be
    // refused.
    hex.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
  }
  std::string translated = translator(hex);
  if (options.consistentLength && translated.size() < options.shortIdLength) {
    translated.insert(0, options.shortIdLength - translated.size(), options.paddingChar);
  }
  return translated;
}

std::string fromUUID(std::string_view uuid) {
  static const Translator translator = anyBase();
  return shortenUUID(uuid, translator, paddingParams());
}

std::optional<std::string> maybeFromUUID(std::string_view uuid) {
  try {
    return fromUUID(uuid);
  } catch (const NonAlphabeticException&) {
    return std::nullopt;
  }
}

}  // namespace tandrel::studio
