#pragma once

// A sparse grid of items, one at most per (x, y): a map from row index to a
// row, each row a map from column index to its item, both in insertion
// order. Memory follows the occupied cells, and a visible window is visited
// in the window's size, not the table's.

#include "components/data_grid/insertion_ordered_map.h"
#include "components/data_grid/int_vector2.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tandrel::data_grid {

template <class T>
class MatrixMap final {
public:
  using Row = InsertionOrderedMap<std::int64_t, T>;

  // Replaces any item at (x, y) in its place; a new row goes last.
  void put(T item, std::int64_t x, std::int64_t y) {
    Row* row = rows_.find(y);
    if (!row) row = &rows_.put(y, Row());
    row->put(x, std::move(item));
  }
  void set(IntVector2 at, T item) { put(std::move(item), at.x, at.y); }

  // The item at (x, y), or null.
  [[nodiscard]] const T* elementAt(std::int64_t x, std::int64_t y) const {
    const Row* row = rows_.find(y);
    return row ? row->find(x) : nullptr;
  }
  [[nodiscard]] T* elementAt(std::int64_t x, std::int64_t y) {
    Row* row = rows_.find(y);
    return row ? row->find(x) : nullptr;
  }
  [[nodiscard]] const T* operator[](IntVector2 at) const { return elementAt(at.x, at.y); }

  // Removes and returns the item at (x, y); a row left empty goes too.
  std::optional<T> remove(std::int64_t x, std::int64_t y) {
    Row* row = rows_.find(y);
    if (!row) return std::nullopt;
    auto out = row->remove(x);
    if (row->empty()) rows_.remove(y);
    return out;
  }

  // Removes each item for which test(x, y, item) holds. Rows left without
  // items stay (so `isEmpty` may be false while nothing is visited).
  template <class Test>
  void removeWhere(Test&& test) {
    for (auto& [y, row] : rows_) {
      row.removeWhere([&](std::int64_t x, const T& item) { return test(x, y, item); });
    }
  }

  // action(item, x, y) for every item, rows in insertion order and items in
  // their row's insertion order.
  template <class Action>
  void forEach(Action&& action) const {
    for (const auto& [y, row] : rows_) {
      for (const auto& [x, item] : row) action(item, x, y);
    }
  }

  template <class Action>
  void forEachInRow(std::int64_t y, Action&& action) const {
    if (const Row* row = rows_.find(y)) {
      for (const auto& [x, item] : *row) action(item, x, y);
    }
  }

  // For each row index in the given order that has a row, each column index
  // in the given order that has an item there; other indices are skipped.
  template <class Columns, class Rows, class Action>
  void forEachExistingItemOn(const Columns& columns, const Rows& rows, Action&& action) const {
    for (std::int64_t y : rows) {
      const Row* row = rows_.find(y);
      if (!row) continue;
      for (std::int64_t x : columns) {
        if (const T* item = row->find(x)) action(*item, x, y);
      }
    }
  }

  // The row at y, or null.
  [[nodiscard]] const Row* row(std::int64_t y) const { return rows_.find(y); }
  // action(y, row) for every row in insertion order.
  template <class Action>
  void forEachRow(Action&& action) const {
    for (const auto& [y, row] : rows_) action(y, row);
  }
  [[nodiscard]] bool hasRow(std::int64_t y) const { return rows_.contains(y); }
  [[nodiscard]] std::size_t rowCount() const { return rows_.size(); }
  [[nodiscard]] bool isEmpty() const { return rows_.empty(); }
  void clear() { rows_.clear(); }

  // "MatrixMap:" and, per row, "      row y: {x: item, …}\n      ".
  [[nodiscard]] std::string toString(const std::function<std::string(const T&)>& itemText) const {
    std::string out = "MatrixMap:";
    for (const auto& [y, row] : rows_) {
      out += "      row " + std::to_string(y) + ": {";
      bool first = true;
      for (const auto& [x, item] : row) {
        if (!first) out += ", ";
        first = false;
        out += std::to_string(x) + ": " + itemText(item);
      }
      out += "}\n      ";
    }
    return out;
  }

private:
  InsertionOrderedMap<std::int64_t, Row> rows_;
};

}  // namespace tandrel::data_grid
