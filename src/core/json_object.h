#pragma once

// The object type of `Json`: keys kept in the order they were written, as
// nlohmann's ordered_map keeps them, but looked up through a hash index once
// an object holds more than a handful of keys, so that an object of many
// keys from outside parses in linear time instead of quadratic.
//
// Entries live in one vector of pair<const key, value>, exactly what
// basic_json iterates; the index holds positions and hash tags only (no
// pointers), so copies and moves need nothing special. Erasing shifts the
// later entries (as ordered_map does) and rebuilds the index.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tandrel::json {

template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class HashedOrderedObject final {
 public:
  using key_type = Key;
  using mapped_type = T;
  using Container = std::vector<std::pair<const Key, T>, Allocator>;
  using value_type = typename Container::value_type;
  using iterator = typename Container::iterator;
  using const_iterator = typename Container::const_iterator;
  using reverse_iterator = typename Container::reverse_iterator;
  using const_reverse_iterator = typename Container::const_reverse_iterator;
  using size_type = typename Container::size_type;
  using difference_type = typename Container::difference_type;
  using reference = typename Container::reference;
  using const_reference = typename Container::const_reference;
  using allocator_type = Allocator;
  using key_compare = std::equal_to<>;

  // Up to this many keys a linear scan is faster than hashing, and costs
  // no index memory: most objects on the wire are this small.
  static constexpr size_type kLinearKeys = 16;

  HashedOrderedObject() = default;
  explicit HashedOrderedObject(const Allocator& alloc) : entries_(alloc) {}
  template <class It>
  HashedOrderedObject(It first, It last, const Allocator& alloc = Allocator()) : entries_(alloc) {
    insert(first, last);
  }
  HashedOrderedObject(std::initializer_list<value_type> init, const Allocator& alloc = Allocator())
      : entries_(alloc) {
    insert(init.begin(), init.end());
  }

  [[nodiscard]] iterator begin() noexcept { return entries_.begin(); }
  [[nodiscard]] iterator end() noexcept { return entries_.end(); }
  [[nodiscard]] const_iterator begin() const noexcept { return entries_.begin(); }
  [[nodiscard]] const_iterator end() const noexcept { return entries_.end(); }
  [[nodiscard]] const_iterator cbegin() const noexcept { return entries_.cbegin(); }
  [[nodiscard]] const_iterator cend() const noexcept { return entries_.cend(); }
  [[nodiscard]] reverse_iterator rbegin() noexcept { return entries_.rbegin(); }
  [[nodiscard]] reverse_iterator rend() noexcept { return entries_.rend(); }
  [[nodiscard]] const_reverse_iterator rbegin() const noexcept { return entries_.rbegin(); }
  [[nodiscard]] const_reverse_iterator rend() const noexcept { return entries_.rend(); }
  [[nodiscard]] size_type size() const noexcept { return entries_.size(); }
  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
  [[nodiscard]] size_type max_size() const noexcept { return entries_.max_size(); }
  void reserve(size_type count) { entries_.reserve(count); }

  void clear() noexcept {
    entries_.clear();
    index_.clear();
  }

  template <class KeyType>
  std::pair<iterator, bool> emplace(KeyType&& key, T&& value) {
    const auto hash = hashOf(key);
    if (const auto at = locate(key, hash); at != npos) return {begin() + difference_type(at), false};
    entries_.emplace_back(std::forward<KeyType>(key), std::forward<T>(value));
    indexLast(hash);
    return {std::prev(end()), true};
  }

  template <class KeyType>
  T& operator[](KeyType&& key) {
    return emplace(std::forward<KeyType>(key), T{}).first->second;
  }
  template <class KeyType>
  const T& operator[](KeyType&& key) const {
    return at(std::forward<KeyType>(key));
  }

  template <class KeyType>
  T& at(const KeyType& key) {
    const auto found = find(key);
    if (found == end()) throw std::out_of_range("key not found");
    return found->second;
  }
  template <class KeyType>
  const T& at(const KeyType& key) const {
    const auto found = find(key);
    if (found == end()) throw std::out_of_range("key not found");
    return found->second;
  }

  template <class KeyType>
  [[nodiscard]] iterator find(const KeyType& key) {
    const auto at = locate(key, hashOf(key));
    return at == npos ? end() : begin() + difference_type(at);
  }
  template <class KeyType>
  [[nodiscard]] const_iterator find(const KeyType& key) const {
    const auto at = locate(key, hashOf(key));
    return at == npos ? end() : begin() + difference_type(at);
  }
  template <class KeyType>
  [[nodiscard]] size_type count(const KeyType& key) const {
    return locate(key, hashOf(key)) == npos ? 0 : 1;
  }

  std::pair<iterator, bool> insert(value_type&& entry) {
    return emplace(entry.first, std::move(entry.second));
  }
  std::pair<iterator, bool> insert(const value_type& entry) {
    const auto hash = hashOf(entry.first);
    if (const auto at = locate(entry.first, hash); at != npos) {
      return {begin() + difference_type(at), false};
    }
    entries_.push_back(entry);
    indexLast(hash);
    return {std::prev(end()), true};
  }
  template <class InputIt,
            class = std::enable_if_t<std::is_convertible_v<
                typename std::iterator_traits<InputIt>::iterator_category, std::input_iterator_tag>>>
  void insert(InputIt first, InputIt last) {
    for (auto it = first; it != last; ++it) insert(*it);
  }

  template <class KeyType, class = std::enable_if_t<!std::is_convertible_v<KeyType, const_iterator>>>
  size_type erase(const KeyType& key) {
    const auto found = find(key);
    if (found == end()) return 0;
    erase(found);
    return 1;
  }
  iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
  iterator erase(iterator first, iterator last) {
    if (first == last) return first;
    const auto removed = std::distance(first, last);
    const auto offset = std::distance(begin(), first);
    // Keys are const, so the later entries are rebuilt in place rather than
    // assigned.
    for (auto it = first; std::next(it, removed) != end(); ++it) {
      it->~value_type();
      new (&*it) value_type{std::move(*std::next(it, removed))};
    }
    entries_.resize(size() - size_type(removed));
    rebuildIndex();
    return begin() + offset;
  }

  void swap(HashedOrderedObject& other) noexcept {
    entries_.swap(other.entries_);
    index_.swap(other.index_);
  }

  // Equal and ordered as the entry sequences are: two objects with the same
  // keys in another order differ, as they do with ordered_map.
  friend bool operator==(const HashedOrderedObject& a, const HashedOrderedObject& b) {
    return a.entries_ == b.entries_;
  }
  friend auto operator<=>(const HashedOrderedObject& a, const HashedOrderedObject& b) {
    return a.entries_ <=> b.entries_;
  }

 private:
  // A slot holds position + 1 (0 marks it free) and the key's hash, which
  // settles most mismatches without a string compare.
  struct Slot {
    std::uint32_t position = 0;
    std::uint32_t tag = 0;
  };
  static constexpr size_type npos = static_cast<size_type>(-1);

  // 32 bits are plenty for the table's width, and a rebuild reuses the
  // slots' tags instead of hashing every key again.
  template <class KeyType>
  [[nodiscard]] static std::uint32_t hashOf(const KeyType& key) {
    const auto hash = std::hash<std::string_view>{}(std::string_view(key));
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
  }

  template <class KeyType>
  [[nodiscard]] size_type locate(const KeyType& key, std::uint32_t hash) const {
    if (index_.empty()) {
      for (size_type i = 0; i < entries_.size(); ++i) {
        if (entries_[i].first == key) return i;
      }
      return npos;
    }
    const auto mask = index_.size() - 1;
    for (auto i = hash & mask;; i = (i + 1) & mask) {
      const auto& slot = index_[i];
      if (slot.position == 0) return npos;
      if (slot.tag == hash && entries_[slot.position - 1].first == key) return slot.position - 1;
    }
  }

  // Called after an entry was appended; keeps the table at most half full.
  void indexLast(std::uint32_t hash) {
    if (entries_.size() <= kLinearKeys) return;
    if (index_.empty()) {
      rebuildIndex();
      return;
    }
    if (entries_.size() * 2 > index_.size()) widen();
    place(Slot{static_cast<std::uint32_t>(entries_.size()), hash});
  }

  // Twice the width, the same slots.
  void widen() {
    std::vector<Slot> old(index_.size() * 2);
    old.swap(index_);
    for (const auto& slot : old) {
      if (slot.position != 0) place(slot);
    }
  }

  void rebuildIndex() {
    index_.clear();
    if (entries_.size() <= kLinearKeys) {
      index_.shrink_to_fit();
      return;
    }
    std::size_t width = 64;
    while (width < entries_.size() * 4) width *= 2;
    index_.assign(width, Slot{});
    for (size_type i = 0; i < entries_.size(); ++i) {
      place(Slot{static_cast<std::uint32_t>(i + 1), hashOf(entries_[i].first)});
    }
  }

  void place(Slot slot) {
    const auto mask = index_.size() - 1;
    auto i = slot.tag & mask;
    while (index_[i].position != 0) i = (i + 1) & mask;
    index_[i] = slot;
  }

  Container entries_;
  std::vector<Slot> index_;
};

}  // namespace tandrel::json
