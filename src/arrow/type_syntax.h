#pragma once

// The Arrow type text syntax: a forgiving parser (aliases, "[" or "("
// brackets, comments, quoted names) and a formatter that always writes one
// canonical text, e.g. "list<item int32>", "timestamp[ms, \"UTC\"]",
// "dictionary<int32, utf8, id=0>". Parsing the canonical text of a type gives
// an equal type, except for the few forms the syntax cannot express (unions
// without members, children named like types, time zones with quotes or
// backslashes, maps beyond key and value, unusual bit widths, metadata).

#include "arrow/data_types.h"

#include <QString>

#include <string>
#include <string_view>

namespace tandrel {

// One type; malformed text throws ArrowSchemaParseException whose message
// ends with " at offset N" (N counts UTF-16 code units) for most failures.
[[nodiscard]] ArrowDataTypePtr parseArrowDataType(const QString& text);
[[nodiscard]] ArrowDataTypePtr parseArrowDataType(std::string_view utf8Text);
[[nodiscard]] inline ArrowDataTypePtr parseArrowDataType(const char* utf8Text) {
  return parseArrowDataType(std::string_view(utf8Text));
}

// The canonical text of a type. Never fails.
[[nodiscard]] std::string formatArrowDataType(const ArrowDataType& type);
// Each field as "name type" (with " not null" when not nullable), joined by
// ",\n"; metadata is not written.
[[nodiscard]] std::string formatArrowSchema(const ArrowSchema& schema);
// A field in that form.
[[nodiscard]] std::string formatArrowField(const ArrowField& field);

}  // namespace tandrel
