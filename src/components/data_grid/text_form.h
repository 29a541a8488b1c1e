#pragma once

// Text forms of the grid's values, for debugging and tests.

#include <string>

namespace tandrel::data_grid {

// A double as the grid's text forms print it: whole numbers keep one decimal
// ("120.0"), others use the shortest text that reads back ("0.5", "1e+21"),
// and the special values read "NaN", "Infinity" and "-Infinity".
[[nodiscard]] std::string doubleText(double value);

[[nodiscard]] inline const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace tandrel::data_grid
