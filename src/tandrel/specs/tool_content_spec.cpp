/*
 * Reads and writes the description of a tool's content, with one name table serving both
 * directions. fromJson checks the JSON shape and turns each name into its enum value, then leaves
 * the rule that at least one type is needed to the constructor, so specs built in code obey it
 * too.
 */
#include "tandrel/specs/tool_content_spec.h"

#include "core/errors.h"
#include "tandrel/common/record_reader.h"

#include <array>
#include <utility>

namespace tandrel {

namespace {

// A new content type needs a row here and a larger array size; without the row, wireName returns
// an empty view and reading rejects the name.
constexpr std::array<std::pair<ToolContentType, std::string_view>, 6> kWireNames{{
    {ToolContentType::binary, "binary"},
    {ToolContentType::json, "json"},
    {ToolContentType::text, "text"},
    {ToolContentType::file, "file"},
    {ToolContentType::link, "link"},
    {ToolContentType::empty, "empty"},
}};

}  // namespace

std::string_view wireName(ToolContentType type) {
  for (const auto& [value, name] : kWireNames) {
    if (value == type) return name;
  }
  return {};
}

std::optional<ToolContentType> toolContentTypeFromWire(std::string_view name) {
  for (const auto& [value, wire] : kWireNames) {
    if (wire == name) return value;
  }
  return std::nullopt;
}

std::string toString(ToolContentType type) { return "ToolContentType." + std::string(wireName(type)); }

ToolContentSpec::ToolContentSpec(std::vector<ToolContentType> types, bool stream, std::optional<Json> schema)
    : types_(std::move(types)), stream_(stream), schema_(std::move(schema)) {
  // Tests the member, because the parameter has already been moved from.
  if (types_.empty()) throw ArgumentError("types", "At least one content type is required", "[]");
}

std::optional<ToolContentSpec> ToolContentSpec::fromJson(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_object()) {
    throw ArgumentError("value", "Tool content type must be a JSON object", record::textForm(value));
  }
  const auto types = json::field(value, "types");
  if (!types.isPresent() || !types.value->is_array()) {
    throw ArgumentError("types", "Tool content type requires a types array",
                        types.isPresent() ? record::textForm(*types.value) : "null");
  }
  std::vector<ToolContentType> kinds;
  kinds.reserve(types.value->size());
  for (const Json& entry : *types.value) {
    if (!entry.is_string()) {
      throw ArgumentError("types", "Tool content types must be strings", record::textForm(entry));
    }
    auto kind = toolContentTypeFromWire(entry.get_ref<const std::string&>());
    if (!kind) throw ArgumentError("value", "Unsupported tool content type", entry.get<std::string>());
    // Order and duplicates are kept: ["text", "json", "text"] gives three entries.
    kinds.push_back(*kind);
  }
  const auto stream = json::field(value, "stream");
  // The boolean test must come before get<bool>; a "stream" of 1 or "true" therefore reads as
  // false instead of throwing.
  const bool streamed = stream.isPresent() && stream.value->is_boolean() && stream.value->get<bool>();
  std::optional<Json> schema;
  // A null schema counts as missing, so toJson later leaves the key out.
  if (const auto field = json::field(value, "schema"); field.isPresent()) {
    if (!field.value->is_object()) {
      throw ArgumentError("schema", "Tool content type schema must be a JSON object", record::textForm(*field.value));
    }
    schema = *field.value;
  }
  // An empty "types" array passes the loop above and is rejected here, by the constructor's
  // ArgumentError.
  return ToolContentSpec(std::move(kinds), streamed, std::move(schema));
}

Json ToolContentSpec::toJson() const {
  Json names = Json::array();
  for (auto type : types_) names.push_back(std::string(wireName(type)));
  return RecordWriter().always("types", names).always("stream", stream_).whenSet("schema", schema_).take();
}

}  // namespace tandrel
