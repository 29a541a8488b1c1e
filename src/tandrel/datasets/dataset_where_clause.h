#pragma once

// How the datasets client writes filter values and column metadata for the
// dataset service.
//
// A filter (`DatasetWhere`) is either SQL text, sent unchanged (the user's own
// predicate, such as type = 'x'), or a list of column = value terms. Terms are
// written as the service reads them: the column name, " = " and the value's
// JSON text (a text in double quotes with JSON escapes, not an SQL literal),
// joined with " AND ". The column names are written as they are. Callers that
// build terms from values they did not choose themselves should know that
// nothing here quotes or checks them beyond the JSON encoding.
//
// Value form (`encodeDatasetValue`), first matching rule wins:
//   bytes                    {"binary": standard Base64}
//   time point               {"timestamp": UTC ISO-8601 ending in "Z"}
//                            (also Arrow timestamp and date cells)
//   list                     {"list": [elements in value form]}
//   map with text keys       RoomServerException "dataset object values must
//                            use DatasetStruct or DatasetJson"
//   other map, decimal       TypeError (no JSON form)
//   text, number, boolean, null   unchanged
// A time point in a filter term is written as the JSON text of its ISO text.

#include "arrow/values.h"
#include "core/json.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tandrel {

// Column (or metadata key) to value, in order.
using DatasetValues = std::vector<std::pair<std::string, ArrowValue>>;

class DatasetWhere final {
public:
  // No clause: "where" is sent as null.
  DatasetWhere() = default;
  DatasetWhere(std::nullopt_t) {}
  // SQL text, sent unchanged.
  DatasetWhere(std::string predicate) : value_(std::move(predicate)) {}
  DatasetWhere(const char* predicate) : value_(std::string(predicate)) {}
  // Column = value terms (none gives the empty text).
  DatasetWhere(DatasetValues equals) : value_(std::move(equals)) {}
  [[nodiscard]] static DatasetWhere equals(std::initializer_list<std::pair<std::string, ArrowValue>> terms) {
    return DatasetWhere(DatasetValues(terms));
  }

  [[nodiscard]] bool isNone() const { return std::holds_alternative<std::monostate>(value_); }
  [[nodiscard]] const std::string* predicate() const { return std::get_if<std::string>(&value_); }
  [[nodiscard]] const DatasetValues* terms() const { return std::get_if<DatasetValues>(&value_); }

private:
  std::variant<std::monostate, std::string, DatasetValues> value_;
};

// The "where" value of a request: the clause text, or null for none.
[[nodiscard]] Json datasetWhereClause(const DatasetWhere& where);

// One filter literal: the JSON text of the value form (a time point as the
// JSON text of its ISO text).
[[nodiscard]] std::string datasetSqlLiteral(const ArrowValue& value);

// The value form above.
[[nodiscard]] Json encodeDatasetValue(const ArrowValue& value);

// The "metadata" value of a column metadata update: null for none, else one
// {"key", "value"} per entry in order, the value a text as it is and any
// other value as the JSON text of its value form.
[[nodiscard]] Json datasetMetadataEntries(const std::optional<DatasetValues>& metadata);

}  // namespace tandrel
