#pragma once

// The input schemas of the "ui" toolkit's tools, with their keys in the
// order agents receive them: every object schema "type", "additionalProperties",
// "required", then "description" when it has one, then "properties"; every
// property "type", then "description".

#include "core/json.h"

namespace tandrel::studio {

// "ask_user": "subject", "form" (input, checkbox, radio-group or select
// items) and "help". Built once and shared.
[[nodiscard]] const Json& askUserSchema();
// "ask_user_for_file": "title" and "description". Built once and shared.
[[nodiscard]] const Json& askUserForFileSchema();
// "show_toast": "title" and "description".
[[nodiscard]] Json toastSchema();
// "display_document": "path".
[[nodiscard]] Json pathSchema();

}  // namespace tandrel::studio
