#pragma once

// Cell data and a block of rows for the grid's tests.

#include "components/data_grid/cell_data.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tandrel::data_grid::testing {

// A cell holding a text; an empty text is an empty cell.
class TextCell final : public VuduriCellData {
public:
  TextCell(IntVector2 position, std::string text)
      : id_(std::to_string(position.y) + ":" + std::to_string(position.x)),
        position_(position),
        text_(std::move(text)) {}

  [[nodiscard]] const std::string& id() const override { return id_; }
  [[nodiscard]] IntVector2 position() const override { return position_; }
  [[nodiscard]] bool isEmpty() const override { return text_.empty(); }
  [[nodiscard]] const std::string& text() const { return text_; }

protected:
  [[nodiscard]] bool sameContent(const VuduriCellData& other) const override {
    return static_cast<const TextCell&>(other).text_ == text_;
  }
  [[nodiscard]] std::size_t contentHash() const override { return std::hash<std::string>{}(text_); }

private:
  std::string id_;
  IntVector2 position_;
  std::string text_;
};

[[nodiscard]] inline VuduriCellPtr cell(std::int64_t x, std::int64_t y, std::string text) {
  return std::make_shared<TextCell>(IntVector2{x, y}, std::move(text));
}

// The text of the cell at a place, "" when there is none.
[[nodiscard]] inline std::string textOf(const VuduriCellPtr& c) {
  return c ? static_cast<const TextCell&>(*c).text() : std::string();
}

// Rows of texts starting at `firstRow`, one column per text; it counts how
// many cells it was asked to make.
class TextRowsBlock final : public VuduriCellBlock {
public:
  TextRowsBlock(std::int64_t firstRow, std::int64_t columns, std::vector<std::vector<std::string>> rows)
      : firstRow_(firstRow), columns_(columns), rows_(std::move(rows)) {}

  [[nodiscard]] Range2D area() const override {
    return {{0, firstRow_}, {columns_, firstRow_ + std::int64_t(rows_.size())}};
  }
  [[nodiscard]] VuduriCellPtr cellAt(std::int64_t x, std::int64_t y) const override {
    ++made;
    const auto& row = rows_[std::size_t(y - firstRow_)];
    if (std::size_t(x) >= row.size()) return nullptr;
    return cell(x, y, row[std::size_t(x)]);
  }

  mutable int made = 0;

private:
  std::int64_t firstRow_;
  std::int64_t columns_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace tandrel::data_grid::testing

#include "components/data_grid/header_search.h"
#include "components/data_grid/range2d.h"

#include <ostream>

namespace tandrel::data_grid {

// Readable failures for the grid's values.
inline void PrintTo(const IntVector2& v, std::ostream* os) { *os << v.toString(); }
inline void PrintTo(const Range& r, std::ostream* os) { *os << r.toString(); }
inline void PrintTo(const Range2D& r, std::ostream* os) { *os << r.toString(); }
inline void PrintTo(const VirtualizationCalcResult& r, std::ostream* os) { *os << r.toString(); }
inline void PrintTo(const IndexFindersAccumulators& r, std::ostream* os) {
  *os << "{index " << r.index << ", offset " << r.offsetInHeader << ", from index "
      << r.indexAccumulatorStart << ", from extent " << r.extentAccumulatorStart << ", pointer "
      << r.customSizesPointerStart << "}";
}

}  // namespace tandrel::data_grid
