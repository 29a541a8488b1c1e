#pragma once

// Which columns of an Arrow schema the dataset grid shows, and how: plain
// text, highlighted JSON or images. The decision reads the fields' metadata
// (and that of a display schema, which marks columns the data's own schema
// leaves unmarked). Binary columns that are neither JSON nor images are left
// out and counted, so that big payloads are never requested.

#include "arrow/data_types.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::data_grid {

enum class ColumnDisplay { text, json, image };

// Column name → display; a column without an entry shows text.
using ColumnDisplays = std::map<std::string, ColumnDisplay>;

// "text", "json", "image".
[[nodiscard]] const char* toString(ColumnDisplay display);

// Binary and fixed-size binary; a dictionary answers for its value type.
[[nodiscard]] bool isBinaryColumn(const ArrowDataType& type);

// "content-type" (trimmed, any case) is application/json,
// application/x-ndjson, starts with "application/json;" or ends in "+json";
// or "ARROW:extension:name" is json, jsonb, arrow.json or tandrel.json.
[[nodiscard]] bool isJsonFieldMetadata(const ArrowField& field);

// The first field named `name`; null without a schema or such a field.
[[nodiscard]] const ArrowField* fieldByName(const ArrowSchema* schema, std::string_view name);

// The field's metadata, or that of the display schema's field of its name.
[[nodiscard]] bool isJsonContentField(const ArrowField& field, const ArrowSchema* displaySchema);
// A "content-type" starting with "image/", on either field.
[[nodiscard]] bool isImageContentField(const ArrowField& field, const ArrowSchema* displaySchema);

// The field names in schema order without the binary fields that are
// neither images nor JSON.
[[nodiscard]] std::vector<std::string> selectableColumns(const ArrowSchema& schema,
                                                         const ArrowSchema* displaySchema = nullptr);
// How many fields `selectableColumns` leaves out.
[[nodiscard]] int skippedBinaryColumnCount(const ArrowSchema& schema, const ArrowSchema* displaySchema = nullptr);

// For each field among `columns`: image, else JSON, else no entry.
[[nodiscard]] ColumnDisplays columnDisplaysForSchema(const ArrowSchema& schema,
                                                     const std::vector<std::string>& columns,
                                                     const ArrowSchema* displaySchema = nullptr);

[[nodiscard]] bool hasImageColumn(const ColumnDisplays& displays);

// The display of `column` (text when it has no entry).
[[nodiscard]] ColumnDisplay displayOf(const ColumnDisplays& displays, const std::string& column);

}  // namespace tandrel::data_grid
