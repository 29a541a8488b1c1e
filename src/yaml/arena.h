#pragma once

// Memory of one load that is released all at once: nodes, their child
// arrays, and scalar texts that are not a stretch of the source. Everything
// made here must be trivially destructible, since nothing is destroyed one by
// one; that is what makes dropping a large document cheap.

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
  // `expected` bytes, when known, size the first block, so that a large
  // load takes few blocks.
  explicit Arena(std::size_t expected = 0) : memory_(expected > kFirstBlock ? expected : kFirstBlock) {}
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

private:
  static constexpr std::size_t kFirstBlock = 64 * 1024;
  std::pmr::monotonic_buffer_resource memory_;
};

}  // namespace tandrel::yaml
