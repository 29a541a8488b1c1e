#pragma once

// The reading rules of agent message fields (lenient::agent, beside the
// other lenient policies named in tandrel/common/lenient_numbers.h). Agents are
// lenient writers (a count may arrive as text, a flag as "true"), so these
// readers accept the shapes agents send and give "absent" for the rest; only
// required fields and malformed sub-records fail, with the errors every chat
// client expects:
// ArgumentError named "json" ("missing string field 'key'" ...) whose value is
// the whole object, TypeError for a list element or map value of the wrong
// shape, FormatError for numbers that are not numbers.
//
// A value pointer of nullptr means the key is absent; a JSON null is a value.

#include "core/json.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::lenient::agent {

// The value under `key`, nullptr when absent (a null value is returned).
[[nodiscard]] const Json* lookup(const Json& object, std::string_view key);

// Required fields: ArgumentError("json", "missing <what> field 'key'", the
// whole object as JSON text).
[[noreturn]] void missingField(const Json& object, std::string_view what, std::string_view key);
[[nodiscard]] std::string requiredString(const Json& object, std::string_view key);
[[nodiscard]] const Json& requiredMap(const Json& object, std::string_view key);
[[nodiscard]] std::int64_t requiredInt(const Json& object, std::string_view key);

[[nodiscard]] std::optional<std::string> optionalString(const Json* value);
// Only the boolean true is true.
[[nodiscard]] bool flag(const Json* value);
// Only an actual boolean; anything else is absent.
[[nodiscard]] std::optional<bool> optionalBool(const Json* value);

// An integer; a finite double truncated toward zero (clamped to 64 bits); a
// text holding a decimal or "0x" hexadecimal integer. A non-finite double
// throws UnsupportedError.
[[nodiscard]] std::optional<std::int64_t> intOrNull(const Json* value);
// A number as it is; a text holding an integer (as intOrNull) gives an
// integer, a decimal floating-point literal a double.
[[nodiscard]] std::optional<Json> numOrNull(const Json* value);
[[nodiscard]] std::optional<double> doubleOrNull(const Json* value);

[[nodiscard]] std::optional<Json> dynamicMapOrNull(const Json* value);
// An object of numbers (as doubles); a value whose text form is no number
// (null included) throws FormatError.
[[nodiscard]] std::optional<Json> doubleMapOrNull(const Json* value);
[[nodiscard]] Json doubleMap(const Json* value);
// An object whose values become their text forms; anything else is empty.
[[nodiscard]] Json stringMap(const Json* value);

[[nodiscard]] std::optional<std::vector<std::string>> stringListOrNull(const Json* value);
[[nodiscard]] std::vector<std::string> stringList(const Json* value,
                                                  const std::vector<std::string>& fallback = {});
// An array of objects (each copied); a non-object element throws TypeError.
[[nodiscard]] std::optional<Json> mapListOrNull(const Json* value);

// The object of a list element or map value, or TypeError naming its type.
[[nodiscard]] const Json& castObject(const Json& value);

// Reads each object of an array with `read`; anything but an array is empty.
template <class R, class Read>
[[nodiscard]] std::vector<R> objectList(const Json* value, Read read) {
  std::vector<R> out;
  if (!value || !value->is_array()) return out;
  out.reserve(value->size());
  for (const auto& element : *value) out.push_back(read(castObject(element)));
  return out;
}

// A byte string: JSON binary as it is, an array of integers 0..255, or
// non-empty standard Base64 text (invalid text throws FormatError); anything
// else is empty.
[[nodiscard]] QByteArray bytesOrEmpty(const Json* value);

// The text form of a value (core/json.h).
using json::textForm;

// Parses an integer text as intOrNull does (surrounding whitespace, sign,
// decimal or "0x" hexadecimal); none when it is not one or overflows.
[[nodiscard]] std::optional<std::int64_t> parseIntText(std::string_view text);
// Parses a decimal floating-point literal with optional exponent; none when
// it is not one or is not finite.
[[nodiscard]] std::optional<double> parseDoubleText(std::string_view text);

}  // namespace tandrel::lenient::agent
