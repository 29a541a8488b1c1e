#pragma once

// JSON for wire data. Objects keep their keys in the order written (the wire
// depends on it) with hashed lookup (json_object.h), and 10 stays distinct
// from 10.0. Never use QJsonObject for wire data.
//
// The readers below tell an absent key, a null and a value of the wrong type
// apart; record readers build their typed helpers on them.

#include "core/json_object.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

using Json = nlohmann::basic_json<json::HashedOrderedObject>;

namespace json {

enum class Presence { absent, null, present };

// A looked-up key: whether it is there, null, or holds `value`.
struct Field {
  Presence presence = Presence::absent;
  const Json* value = nullptr;  // set when present (not null)

  [[nodiscard]] bool isAbsent() const { return presence == Presence::absent; }
  [[nodiscard]] bool isNull() const { return presence == Presence::null; }
  [[nodiscard]] bool isPresent() const { return presence == Presence::present; }
  // Absent and null read alike for most records.
  [[nodiscard]] bool isMissing() const { return presence != Presence::present; }
};

// Looks up `key` in `object`; a non-object gives absent.
[[nodiscard]] Field field(const Json& object, std::string_view key);

// The JSON type's name as used in error texts: "null", "bool", "int",
// "double", "String", "List", "Map", "binary".
[[nodiscard]] const char* typeName(const Json& value);

// Typed reads of an optional key: none when absent or null; a value of
// another type throws TypeError naming the key and the expected type.
[[nodiscard]] std::optional<std::string> optString(const Json& object, std::string_view key);
[[nodiscard]] std::optional<bool> optBool(const Json& object, std::string_view key);
[[nodiscard]] std::optional<std::int64_t> optInt(const Json& object, std::string_view key);
[[nodiscard]] std::optional<double> optNumber(const Json& object, std::string_view key);
[[nodiscard]] const Json* optObject(const Json& object, std::string_view key);
[[nodiscard]] const Json* optArray(const Json& object, std::string_view key);

// Required reads: absent, null or another type throw TypeError.
[[nodiscard]] std::string reqString(const Json& object, std::string_view key);
[[nodiscard]] bool reqBool(const Json& object, std::string_view key);
[[nodiscard]] std::int64_t reqInt(const Json& object, std::string_view key);
[[nodiscard]] double reqNumber(const Json& object, std::string_view key);
[[nodiscard]] const Json& reqObject(const Json& object, std::string_view key);
[[nodiscard]] const Json& reqArray(const Json& object, std::string_view key);

// Containers nested deeper than this are refused while JSON text is parsed,
// before anything that walks a value recursively (a copy, a dump, a record
// reader) can meet them: outside text could otherwise exhaust the stack.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Parses JSON text; invalid text (or invalid UTF-8) throws FormatError, and
// so does nesting deeper than kMaxJsonDepth ("invalid JSON: nesting deeper
// than 512"). Every reader of JSON from outside goes through this or
// parseWithinDepth.
[[nodiscard]] Json parse(std::string_view text);
// The same parse for callers that word their own errors: broken text throws
// the library's Json::parse_error (its byte says where, its text quotes the
// input), nesting too deep throws FormatError "nesting deeper than 512"
// (which quotes nothing).
[[nodiscard]] Json parseWithinDepth(std::string_view text);
// Compact JSON text, UTF-8, non-ASCII written as is.
[[nodiscard]] std::string dump(const Json& value);

// Doubles as the shortest digits that read back, laid out like the number
// texts agents and their peers print: fixed notation from 1e-6 up to 1e21
// (whole values keep ".0"), exponent notation outside it.
[[nodiscard]] std::string doubleText(double d);

// The text form of a value: a string as it is, integers in decimal, doubles
// in their shortest form that reads back ("1.0", "0.25", "1e+21"), "true",
// "false", "null"; arrays and objects as JSON text.
[[nodiscard]] std::string textForm(const Json& value);

}  // namespace json
}  // namespace tandrel
