#pragma once

// The texts of the memory detail viewer: the latency of an action, a query
// row's label, the selected row as it is shown.

#include "async/clock.h"
#include "core/json.h"

#include <QString>

#include <cstddef>
#include <optional>

namespace tandrel::studio {

// Whole milliseconds: "250 ms" below a second, else seconds with two
// decimals below ten ("1.23 s"; 9999 ms rounds to "10.00 s") and one from
// ten on ("12.3 s").
[[nodiscard]] QString formatActionLatency(async::Duration elapsed);
// "source [TYPE] target" for a relationship row (type "RELATED_TO" when
// none), else its name, else its id, else "Row <position + 1>".
[[nodiscard]] QString queryRowLabel(const Json& row, std::size_t position);
// The selection when it is a row of `rowCount`, else none.
[[nodiscard]] std::optional<std::size_t> normalizedSelectedQueryRowIndex(std::optional<std::ptrdiff_t> selected,
                                                                         std::size_t rowCount);

}  // namespace tandrel::studio
