#pragma once

// ArrowBuffer: a read-only window onto bytes that keeps its storage alive.
// Buffers of decoded arrays and binary cells are windows onto the IPC message
// bytes (or onto a decompressed copy); holding one keeps those bytes alive,
// so a binary cell may outlive the batch it was read from.

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

class ArrowBuffer final {
public:
  ArrowBuffer() = default;
  // Shares the bytes of `bytes` (no copy).
  [[nodiscard]] static ArrowBuffer fromBytes(QByteArray bytes);
  [[nodiscard]] static ArrowBuffer fromVector(std::vector<std::uint8_t> bytes);
  [[nodiscard]] static ArrowBuffer copyOf(const void* data, std::size_t size);
  [[nodiscard]] static ArrowBuffer copyOf(std::string_view bytes) { return copyOf(bytes.data(), bytes.size()); }

  [[nodiscard]] const std::uint8_t* data() const { return data_; }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool isEmpty() const { return size_ == 0; }
  [[nodiscard]] QByteArrayView view() const { return {data_, qsizetype(size_)}; }
  [[nodiscard]] std::string_view chars() const {
    return {reinterpret_cast<const char*>(data_), size_};
  }
  // A copy of the bytes.
  [[nodiscard]] QByteArray toByteArray() const { return view().toByteArray(); }

  // The window [offset, offset + length) of this one, sharing its storage.
  // The range must lie inside the buffer (the caller checks).
  [[nodiscard]] ArrowBuffer slice(std::size_t offset, std::size_t length) const;

  // Same bytes (content, not identity).
  [[nodiscard]] bool operator==(const ArrowBuffer& other) const { return chars() == other.chars(); }

private:
  std::shared_ptr<const void> owner_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace tandrel
