#pragma once

// What a tool accepts or returns: the content kinds, whether they come as a
// stream of items, and an optional JSON Schema for the value. Toolkit
// listings carry one for a tool's input and one for its output.

#include "core/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

// The content kinds a tool can accept or return, in wire order. Error and
// control content have none.
enum class ToolContentType { binary, json, text, file, link, empty };

// The wire name: "binary", "json", ...
[[nodiscard]] std::string_view wireName(ToolContentType type);
// The value of a wire name, or none.
[[nodiscard]] std::optional<ToolContentType> toolContentTypeFromWire(std::string_view name);
// "ToolContentType." followed by the value's name.
[[nodiscard]] std::string toString(ToolContentType type);

class ToolContentSpec final {
public:
  // ArgumentError ("types", "At least one content type is required") when
  // `types` is empty. `schema`, when given, is a JSON object.
  explicit ToolContentSpec(std::vector<ToolContentType> types, bool stream = false,
                           std::optional<Json> schema = std::nullopt);

  [[nodiscard]] const std::vector<ToolContentType>& types() const { return types_; }
  [[nodiscard]] bool stream() const { return stream_; }
  [[nodiscard]] const std::optional<Json>& schema() const { return schema_; }

  // Null gives none. Anything but an object, a "types" that is not a list of
  // known wire names, or a "schema" that is neither missing, null nor an
  // object throws ArgumentError; "stream" is taken only when it is a boolean.
  [[nodiscard]] static std::optional<ToolContentSpec> fromJson(const Json& value);
  // {"types", "stream", "schema" (only when present)}.
  [[nodiscard]] Json toJson() const;

  bool operator==(const ToolContentSpec&) const = default;

private:
  std::vector<ToolContentType> types_;
  bool stream_;
  std::optional<Json> schema_;
};

}  // namespace tandrel
