#pragma once

// Memory of one load that is released all at once: nodes, their child
// arrays, and scalar texts that are not a stretch of the source. Everything
// made here must be trivially destructible, since nothing is destroyed one by
// one; that is what makes dropping a large document cheap.
//
// The first block is sized from what the load expects and, once the arena is
// released, kept for the next load on the same thread (one block, at most
// kKeptBlockLimit): a program that reads documents one after another then
// reuses memory that is already mapped instead of faulting in fresh pages for
// every load. Only the pages a load touched count towards what stays resident.

#include <cstddef>
#include <cstring>
#include <memory_resource>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tandrel::yaml {

class Arena final {
public:
  static constexpr std::size_t kMinBlock = 64 * 1024;
  static constexpr std::size_t kKeptBlockLimit = 64 * 1024 * 1024;

  // `expected` bytes size the first block.
  explicit Arena(std::size_t expected = 0);
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  template <class T, class... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>);
    return new (memory_.allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  }

  // A copy of `items`, here.
  template <class T>
  std::span<const T> copy(std::span<const T> items) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (items.empty()) return {};
    auto* out = static_cast<T*>(memory_.allocate(items.size_bytes(), alignof(T)));
    std::memcpy(out, items.data(), items.size_bytes());
    return {out, items.size()};
  }

  std::string_view copy(std::string_view text) {
    if (text.empty()) return {};
    auto* out = static_cast<char*>(memory_.allocate(text.size(), 1));
    std::memcpy(out, text.data(), text.size());
    return {out, text.size()};
  }

  struct Block {
    void* data = nullptr;
    std::size_t size = 0;
  };

private:
  Block first_;
  std::pmr::monotonic_buffer_resource memory_;
};

}  // namespace tandrel::yaml
