/*
 * Formats a double as text, choosing between fixed and shortest notation by its value.
 */
#include "components/data_grid/text_form.h"

#include <array>
#include <charconv>
#include <cmath>

namespace tandrel::data_grid {

std::string doubleText(double value) {
  // Handled first because to_chars would write "nan" and "inf".
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  std::array<char, 64> buffer{};
  // Below 1e21 the fixed form has at most 21 digits and a sign, so it fits the buffer; negative
  // zero gives "-0.0".
  if (value == std::trunc(value) && std::fabs(value) < 1e21) {
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                   std::chars_format::fixed, 0);
    (void)ec;
    return std::string(buffer.data(), end) + ".0";
  }
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  (void)ec;
  return std::string(buffer.data(), end);
}

}  // namespace tandrel::data_grid
