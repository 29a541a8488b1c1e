// Without this valijson aborts the process on a schema it cannot read.
#define VALIJSON_USE_EXCEPTIONS 1

#include "tandrel/room/tool_validation.h"

#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

#include <algorithm>

namespace tandrel {

namespace {

std::string modeName(bool streamed) { return streamed ? "streamed" : "single-content"; }

// The content's kind as a tool specification names it; none for error and
// control content.
std::optional<ToolContentType> toolContentType(const Content& content) {
  switch (content.kind()) {
    case ContentKind::empty: return ToolContentType::empty;
    case ContentKind::json: return ToolContentType::json;
    case ContentKind::text: return ToolContentType::text;
    case ContentKind::file: return ToolContentType::file;
    case ContentKind::link: return ToolContentType::link;
    case ContentKind::binary: return ToolContentType::binary;
    case ContentKind::error:
    case ContentKind::control: return std::nullopt;
  }
  // Reached only by a value outside the enum. The switch has no default label, so compilers can
  // warn when a new kind is not handled.
  return std::nullopt;
}

// Gives error and control content a name as well, since a refusal has to say what was received.
std::string kindText(const Content& content) {
  if (auto type = toolContentType(content)) return std::string(wireName(*type));
  return content.kind() == ContentKind::error ? "ErrorContent" : "ControlContent";
}

// Two types come out as "first, second" and an empty list as an empty text.
std::string joinedTypes(const ToolContentSpec& spec) {
  std::string out;
  for (auto type : spec.types()) {
    if (!out.empty()) out += ", ";
    out += wireName(type);
  }
  return out;
}

}  // namespace

std::string_view directionName(ToolDataDirection direction) {
  return direction == ToolDataDirection::input ? "input" : "output";
}

// No specification means either mode is accepted. For a tool t whose input is streamed against a
// single-content specification, the text reads: tool 't' input is streamed but input_spec requires
// single-content input.
void validateStreamMode(const std::string& tool, ToolDataDirection direction,
                        const std::optional<ToolContentSpec>& spec, bool streamed) {
  if (!spec || spec->stream() == streamed) return;
  const std::string d(directionName(direction));
  throw InvalidToolDataException("tool '" + tool + "' " + d + " is " + modeName(streamed) + " but " + d +
                                 "_spec requires " + modeName(spec->stream()) + " " + d);
}

void validateContentType(const std::string& tool, ToolDataDirection direction,
                         const std::optional<ToolContentSpec>& spec, const Content& content) {
  if (!spec) return;
  // Error and control content have no type here, so any specification refuses them, whatever types
  // it lists.
  const auto type = toolContentType(content);
  if (type && std::find(spec->types().begin(), spec->types().end(), *type) != spec->types().end()) return;
  const std::string d(directionName(direction));
  throw InvalidToolDataException("tool '" + tool + "' " + d + " content type '" + kindText(content) +
                                 "' is not allowed by " + d + "_spec (" + joinedTypes(*spec) + ")");
}

// Only a mismatch becomes InvalidToolDataException. A schema the validator cannot read throws from
// firstSchemaError and passes through unchanged.
void validateSchema(const std::string& tool, ToolDataDirection direction, const std::optional<ToolContentSpec>& spec,
                    const Content& content) {
  if (!spec || !spec->schema()) return;
  const auto error = firstSchemaError(*spec->schema(), schemaValue(content));
  if (!error) return;
  const std::string d(directionName(direction));
  throw InvalidToolDataException("tool '" + tool + "' " + d + " does not match " + d + "_schema: " + *error);
}

// The type is checked first, so a kind that is not allowed is reported as such. It also keeps
// error and control content from reaching the schema as null, where they would look like empty
// content. The stream mode is not checked here.
void validateToolContent(const std::string& tool, ToolDataDirection direction,
                         const std::optional<ToolContentSpec>& spec, const Content& content) {
  validateContentType(tool, direction, spec, content);
  validateSchema(tool, direction, spec, content);
}

// The JSON a schema is matched against. Each cast relies on kind() naming the content's real
// class.
Json schemaValue(const Content& content) {
  switch (content.kind()) {
    case ContentKind::json: return static_cast<const JsonContent&>(content).json();
    case ContentKind::text: return static_cast<const TextContent&>(content).text();
    case ContentKind::empty: return nullptr;
    case ContentKind::file: {
      const auto& file = static_cast<const FileContent&>(content);
      Json value = Json::object();
      value["name"] = file.name();
      value["mime_type"] = file.mimeType();
      // Only the size stands for the bytes: a 3-byte a.txt is matched as its name, its MIME type
      // and size 3.
      value["size"] = file.data().size();
      return value;
    }
    case ContentKind::link: {
      const auto& link = static_cast<const LinkContent&>(content);
      Json value = Json::object();
      value["name"] = link.name();
      value["url"] = link.url();
      return value;
    }
    // The schema sees the headers alone; the binary data takes no part in validation.
    case ContentKind::binary: return static_cast<const BinaryContent&>(content).headers();
    case ContentKind::error:
    case ContentKind::control: return nullptr;
  }
  return nullptr;
}

// Returns nothing when the value fits, otherwise one error text. The schema is compiled anew on
// each call.
std::optional<std::string> firstSchemaError(const Json& schema, const Json& value) {
  // The validator's adapter reads nlohmann's unordered json; order does not
  // matter to a schema.
  const nlohmann::json schemaDocument = schema;
  // Both documents are named locals because the adapters refer to them without copying, so they
  // must live until validation is done.
  const nlohmann::json target = value;
  valijson::Schema compiled;
  valijson::SchemaParser parser;
  valijson::adapters::NlohmannJsonAdapter schemaAdapter(schemaDocument);
  // No document fetcher: a remote "$ref" fails instead of reaching out.
  parser.populateSchema(schemaAdapter, compiled);
  valijson::Validator validator;
  valijson::ValidationResults results;
  valijson::adapters::NlohmannJsonAdapter targetAdapter(target);
  if (validator.validate(compiled, targetAdapter, &results)) return std::nullopt;
  // Errors are popped in the order they were recorded and only the first is used. A missing or
  // blank description falls back to a fixed text, so a failure always has something to show.
  valijson::ValidationResults::Error first;
  if (results.popError(first) && !first.description.empty()) return first.description;
  return std::string("validation failed");
}

}  // namespace tandrel
