/*
 * Decides from Arrow field metadata which columns are shown and whether as image, JSON or text.
 * metadataValue normalises the text that the image and JSON tests compare, and the content tests
 * then ask the data's own field first and the display schema's field of the same name second.
 * Column selection and the skipped count share isSkipped, while columnDisplaysForSchema records
 * only images and JSON, leaving displayOf to answer text for the rest.
 */
#include "components/data_grid/dataset/column_display.h"

#include <QString>

#include <algorithm>
#include <set>

namespace tandrel::data_grid {

namespace {

// The metadata value of `key`, trimmed and in lower case; empty when absent.
std::string metadataValue(const ArrowField& field, std::string_view key) {
  const std::string* value = field.metadata().find(key);
  if (!value) return {};
  // Values come out in lower case, so the literals they are compared with must be lower case too.
  return QString::fromStdString(*value).trimmed().toLower().toStdString();
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool endsWith(std::string_view text, std::string_view suffix) {
  // The size check must come first: the subtraction is unsigned and would wrap for a text shorter
  // than the suffix, making substr throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isImageMetadata(const ArrowField& field) { return startsWith(metadataValue(field, "content-type"), "image/"); }

bool isSkipped(const ArrowField& field, const ArrowSchema* displaySchema) {
  return isBinaryColumn(*field.type()) && !isImageContentField(field, displaySchema) &&
         !isJsonContentField(field, displaySchema);
}

}  // namespace

const char* toString(ColumnDisplay display) {
  switch (display) {
    case ColumnDisplay::text: return "text";
    case ColumnDisplay::json: return "json";
    case ColumnDisplay::image: return "image";
  }
  // Reached only by a value outside the enumerators.
  return "text";
}

bool isBinaryColumn(const ArrowDataType& type) {
  if (type.as<ArrowBinaryType>() || type.as<ArrowFixedSizeBinaryType>()) return true;
  if (const auto* dictionary = type.as<ArrowDictionaryType>()) {
    // Recurses, so nested dictionaries are unwrapped down to their innermost value type; a
    // dictionary without a value type counts as not binary.
    return dictionary->valueType() && isBinaryColumn(*dictionary->valueType());
  }
  return false;
}

bool isJsonFieldMetadata(const ArrowField& field) {
  const std::string contentType = metadataValue(field, "content-type");
  // "Application/JSON; charset=utf-8" is lowered and matches by its prefix, "application/geo+json"
  // by its suffix. The semicolon in the prefix keeps out longer names such as "application/jsonl".
  // The extension name is consulted only when the content type doesn't match.
  if (contentType == "application/json" || contentType == "application/x-ndjson" ||
      startsWith(contentType, "application/json;") || endsWith(contentType, "+json")) {
    return true;
  }
  const std::string extension = metadataValue(field, "ARROW:extension:name");
  return extension == "json" || extension == "jsonb" || extension == "arrow.json" || extension == "tandrel.json";
}

const ArrowField* fieldByName(const ArrowSchema* schema, std::string_view name) {
  if (!schema) return nullptr;
  for (const auto& field : schema->fields()) {
    if (field.name() == name) return &field;
  }
  return nullptr;
}

bool isJsonContentField(const ArrowField& field, const ArrowSchema* displaySchema) {
  // The display schema can only add a mark: a field marked as JSON by its own metadata stays JSON
  // whatever the display schema says.
  if (isJsonFieldMetadata(field)) return true;
  const ArrowField* shown = fieldByName(displaySchema, field.name());
  return shown && isJsonFieldMetadata(*shown);
}

bool isImageContentField(const ArrowField& field, const ArrowSchema* displaySchema) {
  if (isImageMetadata(field)) return true;
  const ArrowField* shown = fieldByName(displaySchema, field.name());
  return shown && isImageMetadata(*shown);
}

std::vector<std::string> selectableColumns(const ArrowSchema& schema, const ArrowSchema* displaySchema) {
  std::vector<std::string> names;
  for (const auto& field : schema.fields()) {
    if (!isSkipped(field, displaySchema)) names.push_back(field.name());
  }
  return names;
}

int skippedBinaryColumnCount(const ArrowSchema& schema, const ArrowSchema* displaySchema) {
  // Uses the same test as selectableColumns, so this count and the size of that list add up to the
  // number of fields.
  return int(std::count_if(schema.fields().begin(), schema.fields().end(),
                           [&](const ArrowField& field) { return isSkipped(field, displaySchema); }));
}

ColumnDisplays columnDisplaysForSchema(const ArrowSchema& schema, const std::vector<std::string>& columns,
                                       const ArrowSchema* displaySchema) {
  ColumnDisplays displays;
  if (columns.empty()) return displays;
  // The set holds views into the strings of `columns`, which outlive it; no names are copied.
  const std::set<std::string_view> wanted(columns.begin(), columns.end());
  for (const auto& field : schema.fields()) {
    // Where fields share a name, the first that is an image or JSON decides. A plain one leaves no
    // entry, so a later namesake can still add one.
    if (!wanted.contains(field.name()) || displays.contains(field.name())) continue;
    // Images are tested first: a field with content type "image/png" and extension name "json" is
    // shown as an image.
    if (isImageContentField(field, displaySchema)) {
      displays.emplace(field.name(), ColumnDisplay::image);
    } else if (isJsonContentField(field, displaySchema)) {
      displays.emplace(field.name(), ColumnDisplay::json);
    }
  }
  return displays;
}

bool hasImageColumn(const ColumnDisplays& displays) {
  return std::any_of(displays.begin(), displays.end(),
                     [](const auto& entry) { return entry.second == ColumnDisplay::image; });
}

ColumnDisplay displayOf(const ColumnDisplays& displays, const std::string& column) {
  auto it = displays.find(column);
  return it == displays.end() ? ColumnDisplay::text : it->second;
}

}  // namespace tandrel::data_grid
