#pragma once

// The checks a hosted toolkit applies to every input and output of a tool
// (ValidationMode::full), in this order, each against the tool's content
// specification (none: nothing to check):
//
//   stream mode   "tool '<t>' <d> is <actual> but <d>_spec requires <required> <d>"
//                 (modes written "streamed" or "single-content")
//   content kind  "tool '<t>' <d> content type '<kind>' is not allowed by <d>_spec (<types>)"
//                 (kind: the wire name, or "ErrorContent" / "ControlContent";
//                  types: the spec's wire names joined with ", ")
//   JSON Schema   "tool '<t>' <d> does not match <d>_schema: <first error>"
//                 ("validation failed" when the validator names none)
//
// where <d> is "input" or "output". Each failure is an
// InvalidToolDataException with that text. A schema that cannot be compiled
// fails with the validator's own error instead.
//
// The value a schema checks depends on the content: a JSON content's object,
// a text's text, null for empty content, {"name", "mime_type", "size"} for a
// file, {"name", "url"} for a link, a binary content's headers.

#include "core/json.h"
#include "tandrel/room/room_server_exception.h"
#include "tandrel/specs/tool_content_spec.h"
#include "tandrel/wire/content.h"

#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

// A tool's input or output failed a check; answered to the calling
// participant as error content with the check's text.
class InvalidToolDataException final : public RoomServerException {
public:
  explicit InvalidToolDataException(const std::string& message) : RoomServerException(message) {}
  [[nodiscard]] const char* kind() const noexcept override { return "InvalidToolDataException"; }
};

enum class ToolDataDirection { input, output };

// "input" or "output".
[[nodiscard]] std::string_view directionName(ToolDataDirection direction);

void validateStreamMode(const std::string& tool, ToolDataDirection direction,
                        const std::optional<ToolContentSpec>& spec, bool streamed);
void validateContentType(const std::string& tool, ToolDataDirection direction,
                         const std::optional<ToolContentSpec>& spec, const Content& content);
void validateSchema(const std::string& tool, ToolDataDirection direction, const std::optional<ToolContentSpec>& spec,
                    const Content& content);

// The content kind, then the schema, of one single-content item.
void validateToolContent(const std::string& tool, ToolDataDirection direction,
                         const std::optional<ToolContentSpec>& spec, const Content& content);

// The value a schema checks for this content (see the header comment).
[[nodiscard]] Json schemaValue(const Content& content);

// The first error of validating `value` against `schema` (a JSON Schema,
// draft 7 by default), or none when it is valid. Throws when the schema
// cannot be compiled.
[[nodiscard]] std::optional<std::string> firstSchemaError(const Json& schema, const Json& value);

}  // namespace tandrel
