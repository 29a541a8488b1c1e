#pragma once

// The options of a new table index as the "Create Index" dialog asks for
// them: every field is always on the form, identified by its option key,
// and the index type decides which of them are read into the
// DatasetIndexConfig (the common ones always, then those of its group).

#include "core/json.h"
#include "tandrel/datasets/datasets_records.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::studio {

enum class TableIndexOptionGroup { common, vector, fullText };

enum class TableIndexFieldKind { select, text, checkbox };

// One field of the form, in the order the dialog shows them.
struct TableIndexField {
  const char* key;
  TableIndexFieldKind kind;
  // Checkboxes: the first value; selects: the options (the column's come
  // from the schema) and the placeholder shown while none is chosen.
  bool initiallyChecked = false;
  std::vector<QString> options;
  QString placeholder;
};

// "BTREE" first, then the other twelve types of the service.
[[nodiscard]] const std::vector<QString>& tableIndexTypes();
// The eighteen stemming languages of a full-text index.
[[nodiscard]] const std::vector<QString>& tableIndexLanguages();
[[nodiscard]] TableIndexOptionGroup tableIndexGroup(const QString& indexType);
// Every field but "column" and "index_type", in the dialog's order.
[[nodiscard]] const std::vector<TableIndexField>& tableIndexFields();
// The checkboxes' first values, "index_type" "BTREE" and `column`.
[[nodiscard]] Json initialTableIndexValues(const std::optional<QString>& column);

// Readers of the form's values (keyed by field): the trimmed text, none for
// a blank field or one that holds no text; a whole number (a FormError
// naming the field for other text); the comma-separated texts without
// blanks; and the comma-separated whole numbers.
[[nodiscard]] std::optional<std::string> formText(const Json& values, const char* key);
[[nodiscard]] std::optional<std::int64_t> formInt(const Json& values, const char* key);
[[nodiscard]] std::optional<std::vector<std::string>> formStringList(const Json& values, const char* key);
[[nodiscard]] std::optional<std::vector<std::int64_t>> formIntList(const Json& values, const char* key);

// The configuration the form asks for. Options outside the type's group
// stay unset however they are filled in; a number that does not read and a
// missing column fail before anything is sent.
[[nodiscard]] DatasetIndexConfig configFromForm(const Json& values);

}  // namespace tandrel::studio
