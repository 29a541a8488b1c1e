/*
 * Writes a scalar value as text by testing the variant's alternatives in turn, with the string
 * view as what remains.
 */
#include "yaml/scalar_text.h"

#include <charconv>
#include <cmath>

namespace tandrel::yaml {

std::string scalarText(const YamlScalarValue& value) {
  if (std::holds_alternative<std::nullptr_t>(value)) return "null";
  if (const auto* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
  if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&value)) {
    // NaN and the infinities leave first; to_chars would spell them "nan" and "inf".
    if (std::isnan(*d)) return "NaN";
    if (std::isinf(*d)) return *d > 0 ? "Infinity" : "-Infinity";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, *d);
    std::string text(buffer, result.ptr);
    // Integral doubles keep a fraction so they read as doubles.
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
  }
  return std::string(std::get<std::string_view>(value));
}

}  // namespace tandrel::yaml
