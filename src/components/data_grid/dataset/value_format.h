#pragma once

// How dataset values become text in the grid: the text a cell shows and
// copies, the JSON of JSON columns (compact for cells, indented for the
// viewer), the bytes of image cells, and byte sizes.
//
// A value's JSON form is the plain one a JSON column holds: bytes as an
// array of numbers, maps with text keys as objects, 64-bit integers as
// numbers. Values without one (a timestamp, a decimal, a map with other
// keys, a non-finite number, or a list or map holding one) fall back to
// their own text form: lists as "[a, b]", maps as "{k: v}", timestamps and
// dates as ISO-8601 text, decimals as fixed-point text. Nothing here fails.

#include "arrow/buffer.h"
#include "arrow/values.h"
#include "core/json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace tandrel::data_grid {

// The plain JSON form; none when the value has none.
[[nodiscard]] std::optional<Json> plainJsonOf(const ArrowValue& value);
// The value's own text form (texts as they are, without quotes).
[[nodiscard]] std::string ownTextForm(const ArrowValue& value);

// Integers of any width and floating-point numbers.
[[nodiscard]] bool isNumericValue(const ArrowValue& value);
// Bytes, or a non-empty list whose items are all integers.
[[nodiscard]] bool isBytesLike(const ArrowValue& value);

// "null", a text as it is, numbers and booleans in their ordinary form,
// anything else as compact JSON or, without a JSON form, its own text form.
[[nodiscard]] std::string stringifyTableValue(const ArrowValue& value);

// A JSON cell's value as JSON: bytes (and lists of integers) as their UTF-8
// text (malformed sequences replaced) and, with `decode`, that text or a
// text value parsed; anything else as its plain JSON form. None when it has
// no JSON form or, with `decode`, the text is not JSON.
[[nodiscard]] std::optional<Json> jsonValueFromCellValue(const ArrowValue& value, bool decode);

// The compact JSON text of a JSON cell, else its raw JSON text.
[[nodiscard]] std::optional<std::string> jsonCompactTextForCellValue(const ArrowValue& value);
// "null"; a text as it is, bytes as their UTF-8 text (none when blank);
// anything else as its JSON indented by two spaces, else its own text form
// (none when blank).
[[nodiscard]] std::optional<std::string> rawJsonTextForCellValue(const ArrowValue& value);
// The same JSON indented by two spaces, for the JSON viewer: decoded first,
// the raw text on failure.
[[nodiscard]] std::optional<std::string> indentedJsonTextForCellValue(const ArrowValue& value);

// Bytes as they are, a list of integers as bytes (each taken modulo 256);
// none otherwise.
[[nodiscard]] std::optional<ArrowBuffer> imageBytesFromValue(const ArrowValue& value);

// "1023 B", "1.50 KB", "10.0 KB", up to "TB".
[[nodiscard]] QString formatBytes(std::int64_t bytes);

}  // namespace tandrel::data_grid
