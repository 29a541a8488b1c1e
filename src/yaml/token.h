#pragma once

// Tokens of the YAML scanner. One struct serves every kind; the fields a
// kind does not use stay empty.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::yaml {

// A stretch of the source in UTF-16 offsets; start == end is a point.
struct Span {
  std::int64_t start = 0;
  std::int64_t end = 0;

  [[nodiscard]] static Span point(std::int64_t at) { return {at, at}; }
  [[nodiscard]] Span expand(const Span& other) const {
    return {start < other.start ? start : other.start, end > other.end ? end : other.end};
  }
  friend bool operator==(const Span&, const Span&) = default;
};

enum class TokenType : std::uint8_t {
  streamStart,
  streamEnd,
  versionDirective,
  tagDirective,
  documentStart,
  documentEnd,
  blockSequenceStart,
  blockMappingStart,
  blockEnd,
  flowSequenceStart,
  flowSequenceEnd,
  flowMappingStart,
  flowMappingEnd,
  blockEntry,
  flowEntry,
  key,
  value,
  alias,
  anchor,
  tag,
  scalar,
};

enum class ScalarStyle : std::uint8_t { ANY, PLAIN, SINGLE_QUOTED, DOUBLE_QUOTED, LITERAL, FOLDED };

// "streamStart", "blockMappingStart", ...
[[nodiscard]] const char* tokenTypeName(TokenType type);

struct Token {
  TokenType type = TokenType::streamStart;
  Span span;
  // Scalar: its text after escapes and folding. Anchor and alias: the name.
  // Tag: the suffix. Tag directive: the prefix. A view into the source or
  // into the scanner's texts.
  std::string_view value;
  // Tag: the handle (none for the lone "!", "" for a verbatim tag). Tag
  // directive: the handle.
  std::optional<std::string_view> handle;
  ScalarStyle style = ScalarStyle::ANY;
  // Version directive.
  std::int64_t major = 0;
  std::int64_t minor = 0;

  // "TokenType." + the name of the type.
  [[nodiscard]] std::string toString() const;
};

}  // namespace tandrel::yaml
