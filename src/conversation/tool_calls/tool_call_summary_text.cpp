/*
 * Finds, trims and collapses Unicode white space directly on UTF-8 bytes, and answers a few
 * related questions about texts. Everything about white space rests on one recogniser that looks
 * at the bytes from a given position; the backward search calls it too, so both directions agree
 * on the same set. The trimming functions return views into their input, which must outlive them.
 */
#include "conversation/tool_calls/tool_call_summary_text.h"

namespace tandrel::chat {

// `i` must be less than the text's size. A continuation byte matches no case and gives 0, so
// callers may step byte by byte through a character.
std::size_t whiteSpaceLength(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r') ? 1 : 0;
  // Reading past the end gives 0, so a character cut off at the end of the text matches nothing.
  const auto byte = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0; };
  if (c == 0xC2) return byte(i + 1) == 0x85 || byte(i + 1) == 0xA0 ? 2 : 0;
  const unsigned char c1 = byte(i + 1);
  const unsigned char c2 = byte(i + 2);
  if (c == 0xE1) return c1 == 0x9A && c2 == 0x80 ? 3 : 0;
  if (c == 0xE2 && c1 == 0x80) return (c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF ? 3 : 0;
  if (c == 0xE2 && c1 == 0x81) return c2 == 0x9F ? 3 : 0;
  if (c == 0xE3) return c1 == 0x80 && c2 == 0x80 ? 3 : 0;
  if (c == 0xEF) return c1 == 0xBB && c2 == 0xBF ? 3 : 0;
  return 0;
}

std::size_t whiteSpaceLengthBefore(std::string_view text, std::size_t end) {
  if (end == 0) return 0;
  // White space is one, two or three bytes long; a match must end at `end`.
  for (std::size_t length = 1; length <= 3 && length <= end; ++length) {
    // The length must match exactly because the recogniser can read beyond `end`: with U+00A0 cut
    // after its first byte, it reports 2 for a length of 1, and that is no match.
    if (whiteSpaceLength(text, end - length) == length) return length;
  }
  return 0;
}

std::string_view trimWhiteSpaceEnd(std::string_view text) {
  std::size_t end = text.size();
  while (const std::size_t length = whiteSpaceLengthBefore(text, end)) end -= length;
  return text.substr(0, end);
}

std::string_view trimWhiteSpace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t length = whiteSpaceLength(text, begin);
    if (length == 0) break;
    begin += length;
  }
  return trimWhiteSpaceEnd(text.substr(begin));
}

bool isBlank(std::string_view text) { return trimWhiteSpace(text).empty(); }

std::string collapseWhiteSpace(std::string_view text) {
  const std::string_view trimmed = trimWhiteSpace(text);
  std::string out;
  // Enough for any result, since a run of white space never grows when it becomes one space.
  out.reserve(trimmed.size());
  bool inSpace = false;
  for (std::size_t i = 0; i < trimmed.size();) {
    if (const std::size_t length = whiteSpaceLength(trimmed, i)) {
      if (!inSpace) out += ' ';
      inSpace = true;
      i += length;
    } else {
      out += trimmed[i];
      inSpace = false;
      ++i;
    }
  }
  return out;
}

// Lowers ASCII letters alone, independent of the locale; the bytes of other characters stay as
// they are.
std::string lowercaseName(std::string_view name) {
  std::string out(trimWhiteSpace(name));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

bool hasNoLineTerminator(std::string_view text) {
  return text.find_first_of("\r\n") == std::string_view::npos &&
         text.find("\xE2\x80\xA8") == std::string_view::npos && text.find("\xE2\x80\xA9") == std::string_view::npos;
}

// For U+1F600, bytes F0 9F 98 80, the first byte adds two units and the other three add none.
std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;  // a character's first byte
    if (byte >= 0xF0) ++units;           // beyond U+FFFF: a surrogate pair
  }
  return units;
}

}  // namespace tandrel::chat
