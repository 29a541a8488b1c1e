#pragma once

// The rules the dataset table view applies to the rows it puts: blank
// inputs, the one filter form it checks on the client (type = '…'), and the
// key by which live rows replace loaded ones.

#include "components/data_grid/dataset/row_blocks.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::data_grid {

// The text trimmed; none when absent or blank.
[[nodiscard]] std::optional<std::string> normalizedText(const std::optional<std::string>& text);

// The value of a filter of the form type = '<value>' (any case, blanks
// around "=", quotes doubled inside); none for any other filter.
[[nodiscard]] std::optional<std::string> typeFilterValue(const std::optional<std::string>& filter);

// The filter as a client-side check of the rows of a batch.
class TypeFilter final {
public:
  explicit TypeFilter(const std::optional<std::string>& filter) : value_(typeFilterValue(normalizedText(filter))) {}
  [[nodiscard]] bool isActive() const { return value_.has_value(); }
  // Batch row `row` passes: no type filter, or its "type" is that text.
  [[nodiscard]] bool passes(const BatchColumns& batch, std::int64_t row) const;
  // One flag per row of `from` … `from + count − 1`: true for rows that fail.
  [[nodiscard]] std::vector<bool> hiddenRows(const BatchColumns& batch, std::int64_t from, std::int64_t count) const;

private:
  std::optional<std::string> value_;
};

// The first of "item_id", "id", "message_id" among the columns.
[[nodiscard]] std::optional<std::string> rowKeyColumn(const std::vector<std::string>& columns);

// "<column>:<text of the value>" when the row has a value there.
[[nodiscard]] std::optional<std::string> rowKey(const BatchColumns& batch, std::int64_t row,
                                                const std::optional<std::string>& keyColumn);

}  // namespace tandrel::data_grid
