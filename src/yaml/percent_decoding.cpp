/*
 * Decodes escapes in one pass and then checks the finished bytes as a whole, because one character
 * may be spread over several escapes. hexValue reports a bad digit as -1, isUtf8 validates the
 * result, and percentDecode turns either failure into an exception.
 */
#include "yaml/percent_decoding.h"

#include "core/errors.h"

namespace tandrel::yaml {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms and surrogates decode to a number but are not UTF-8: E0 80 80 yields 0, which
    // is below 0x800, and ED A0 80 yields 0xD800.
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

}  // namespace

std::string percentDecode(std::string_view text) {
  // Text without an escape is returned unchanged, without the UTF-8 check.
  if (text.find('%') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // An escape cut short by the end of the text counts as a bad digit, so "%4" is refused.
    const int hi = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
    const int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
      throw ArgumentError("text", "Illegal percent encoding in URI", std::string(text));
    }
    out += char(hi * 16 + lo);
    i += 2;
  }
  if (!isUtf8(out)) throw ArgumentError("text", "Invalid UTF-8 in percent encoding", std::string(text));
  return out;
}

}  // namespace tandrel::yaml
