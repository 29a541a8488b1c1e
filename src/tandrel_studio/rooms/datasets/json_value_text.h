#pragma once

// The text the workbench and the memory screens show a record in: its JSON
// with two spaces per level. It never fails: a value that does not encode
// (a text that is not UTF-8) is shown with the bad bytes replaced.

#include "core/json.h"

#include <QString>

namespace tandrel::studio {

[[nodiscard]] QString jsonValueToString(const Json& value);

}  // namespace tandrel::studio
