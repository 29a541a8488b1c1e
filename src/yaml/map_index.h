#pragma once

// The index of a mapping's keys: open addressing over the keys' hashes, from
// kMapIndexFrom entries on (smaller mappings compare hashes one by one). A
// slot holds an entry index + 1; 0 is empty. The loader grows it while a
// mapping is read, and the finished mapping keeps a copy for its lookups.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tandrel::yaml {

inline constexpr std::size_t kMapIndexFrom = 8;

// The first entry whose hash is `hash` and for which `match(index)` holds,
// as an index, or -1.
template <class Match>
[[nodiscard]] std::ptrdiff_t probeMapIndex(std::span<const std::uint64_t> hashes,
                                           std::span<const std::uint32_t> table,
                                           std::uint64_t hash, Match&& match) {
  if (table.empty()) {
    for (std::size_t i = 0; i < hashes.size(); ++i) {
      if (hashes[i] == hash && match(i)) return std::ptrdiff_t(i);
    }
    return -1;
  }
  const auto mask = table.size() - 1;
  for (auto slot = std::size_t(hash) & mask; table[slot] != 0; slot = (slot + 1) & mask) {
    const auto index = table[slot] - 1;
    if (hashes[index] == hash && match(index)) return std::ptrdiff_t(index);
  }
  return -1;
}

// Takes in the last of `hashes` (just added), building or growing the index
// once the mapping is large enough for one.
inline void addToMapIndex(std::span<const std::uint64_t> hashes, std::vector<std::uint32_t>& table) {
  const auto count = hashes.size();
  if (count < kMapIndexFrom) return;
  if (table.empty() || count * 2 > table.size()) {
    std::size_t capacity = 16;
    while (capacity < count * 4) capacity *= 2;
    table.assign(capacity, 0);
    const auto mask = capacity - 1;
    for (std::size_t i = 0; i < count; ++i) {
      auto slot = std::size_t(hashes[i]) & mask;
      while (table[slot] != 0) slot = (slot + 1) & mask;
      table[slot] = std::uint32_t(i + 1);
    }
    return;
  }
  const auto mask = table.size() - 1;
  auto slot = std::size_t(hashes[count - 1]) & mask;
  while (table[slot] != 0) slot = (slot + 1) & mask;
  table[slot] = std::uint32_t(count);
}

}  // namespace tandrel::yaml
