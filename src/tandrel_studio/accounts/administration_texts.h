#pragma once

// The text routines the administration pages share, headless: the short
// failure text of a save alert, the JSON text of an annotation map, the
// one-line summary of a permission set, and the reader of an annotations
// field.

#include "core/json.h"
#include "tandrel/common/record_reader.h"
#include "tandrel/specs/api_scope.h"

#include <exception>
#include <string>

namespace tandrel::studio {

// The account server's explanation of a failure: a TandrelException's
// message (any other failure's text form) cut to what follows "body: " (or,
// without that, "body="), without a leading "123:" status and the first
// "HttpException: ", trimmed.
[[nodiscard]] std::string friendlyApiError(const std::exception_ptr& failure);

// A JSON object as two-space indented JSON, members in the object's order;
// "{}" when it is empty.
[[nodiscard]] std::string prettyAnnotations(const Json& map);

// "Agent Default", "User Default" or "Full" for a preset, else the grant
// areas present, sorted and joined with ", "; "None" when there are none.
[[nodiscard]] std::string summarizeApiScope(const ApiScope& scope);

// Maps equal whatever their key order, lists element by element, anything
// else by plain equality; a map never equals a list.
[[nodiscard]] bool apiScopeDeepEquals(const Json& a, const Json& b);

// An annotations field's text: a JSON object becomes its members with their
// values printed (texts as they are, null as "null", everything else as
// `json::textForm` prints it). Other JSON fails with "Annotations must be a
// JSON object", text that is not JSON with the reader's message (both a
// FormatException, whose text form is "FormatException: " and the message).
[[nodiscard]] TextMap parseAnnotations(const std::string& text);

}  // namespace tandrel::studio
