/*
 * Entries sit in a linked list in insertion order, and a hash index maps each key to its list
 * node. Lookups go through the index and iteration through the list, so every insertion and
 * removal must update both. List nodes do not move, so a pointer from `find` or `put` stays good
 * until its own entry is removed.
 */
#pragma once

// A hash map that iterates in insertion order. Replacing a value keeps its
// place; removing one is constant time and keeps the order of the others.

#include <cstddef>
#include <iterator>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

namespace tandrel::data_grid {

template <class K, class V>
class InsertionOrderedMap final {
public:
  using Entry = std::pair<K, V>;

  InsertionOrderedMap() = default;
  InsertionOrderedMap(const InsertionOrderedMap& other) { *this = other; }
  // Rebuilt entry by entry, since copied index iterators would still point into the other map's
  // list.
  InsertionOrderedMap& operator=(const InsertionOrderedMap& other) {
    if (this == &other) return *this;
    clear();
    for (const auto& [k, v] : other.entries_) put(k, v);
    return *this;
  }
  // Moving a list keeps its iterators valid, so the moved index still fits.
  InsertionOrderedMap(InsertionOrderedMap&&) noexcept = default;
  InsertionOrderedMap& operator=(InsertionOrderedMap&&) noexcept = default;

  [[nodiscard]] V* find(const K& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }
  [[nodiscard]] const V* find(const K& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }
  [[nodiscard]] bool contains(const K& key) const { return index_.count(key) != 0; }

  // Stores `value` under `key`; an existing key keeps its place.
  V& put(const K& key, V value) {
    if (auto* existing = find(key)) {
      *existing = std::move(value);
      return *existing;
    }
    entries_.emplace_back(key, std::move(value));
    auto last = std::prev(entries_.end());
    index_.emplace(key, last);
    return last->second;
  }

  std::optional<V> remove(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    // The value is moved out before its node is erased.
    std::optional<V> out(std::move(it->second->second));
    entries_.erase(it->second);
    index_.erase(it);
    return out;
  }

  template <class Pred>
  void removeWhere(Pred&& pred) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (pred(it->first, it->second)) {
        // The index goes first: the key passed to it lives in the node that the next line
        // destroys.
        index_.erase(it->first);
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void clear() {
    entries_.clear();
    index_.clear();
  }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] auto begin() const { return entries_.begin(); }
  [[nodiscard]] auto end() const { return entries_.end(); }
  // Values may be changed while iterating, but keys must not be: the index would still hold the
  // old key.
  [[nodiscard]] auto begin() { return entries_.begin(); }
  [[nodiscard]] auto end() { return entries_.end(); }

private:
  std::list<Entry> entries_;
  std::unordered_map<K, typename std::list<Entry>::iterator> index_;
};

}  // namespace tandrel::data_grid
