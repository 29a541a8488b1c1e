#pragma once

// Events of the YAML parser: the stream, its documents, and the nodes
// (aliases, scalars, sequences, mappings) in document order.

#include "yaml/token.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::yaml {

enum class EventType : std::uint8_t {
  streamStart,
  streamEnd,
  documentStart,
  documentEnd,
  alias,
  scalar,
  sequenceStart,
  sequenceEnd,
  mappingStart,
  mappingEnd,
};

enum class CollectionStyle : std::uint8_t { ANY, BLOCK, FLOW };

struct TagDirective {
  std::string handle;
  std::string prefix;
};

struct VersionDirective {
  std::int64_t major = 0;
  std::int64_t minor = 0;
};

[[nodiscard]] const char* eventTypeName(EventType type);

struct Event {
  EventType type = EventType::streamStart;
  Span span;
  // Node events.
  // Views into the source or the parser's texts.
  std::optional<std::string_view> anchor;
  std::optional<std::string_view> tag;  // the full, resolved tag
  // Scalar: its text. Alias: the anchor name it refers to.
  std::string_view value;
  ScalarStyle style = ScalarStyle::ANY;
  CollectionStyle collectionStyle = CollectionStyle::ANY;
  // Document start and end. The directives are the parser's, valid until
  // the next document starts; events stay trivially copyable that way.
  bool isImplicit = false;
  const VersionDirective* versionDirective = nullptr;
  std::span<const TagDirective> tagDirectives;

  // For diagnostics: "EventType." + the type, then " &anchor", " tag" and,
  // for a scalar, its value in double quotes.
  [[nodiscard]] std::string toString() const;
};

}  // namespace tandrel::yaml
