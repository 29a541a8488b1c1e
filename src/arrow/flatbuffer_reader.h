#pragma once

// Bounds-checked access to one FlatBuffer (the metadata of one IPC message).
// Every read is tested against the metadata bounds before it is made; a read
// outside fails with ArrowIpcFormatException "<label> is outside buffer
// bounds". Positions are byte offsets from the start of the metadata.

#include <cstdint>
#include <optional>
#include <string>

namespace tandrel::arrow_fb {

class Buffer final {
public:
  Buffer(const std::uint8_t* data, std::int64_t size) : data_(data), size_(size) {}

  [[nodiscard]] std::int64_t size() const { return size_; }
  // Fails unless [position, position + count) lies inside the buffer.
  void check(std::int64_t position, std::int64_t count, const char* label) const;

  [[nodiscard]] std::uint8_t u8(std::int64_t position, const char* label) const;
  [[nodiscard]] std::int16_t i16(std::int64_t position, const char* label) const;
  [[nodiscard]] std::uint16_t u16(std::int64_t position) const;  // "FlatBuffer uint16"
  [[nodiscard]] std::int32_t i32(std::int64_t position) const;   // "FlatBuffer int32"
  [[nodiscard]] std::uint32_t u32(std::int64_t position) const;  // "FlatBuffer uint32"
  [[nodiscard]] std::int64_t i64(std::int64_t position, const char* label) const;
  [[nodiscard]] const std::uint8_t* bytes(std::int64_t position, std::int64_t count, const char* label) const;

private:
  const std::uint8_t* data_;
  std::int64_t size_;
};

class Vector;

class Table final {
public:
  Table(const Buffer* buffer, std::int64_t position) : buffer_(buffer), position_(position) {}
  // The table at the root offset (position 0).
  [[nodiscard]] static Table root(const Buffer& buffer);

  [[nodiscard]] std::int64_t position() const { return position_; }
  // Position of slot `slot`'s value, 0 when the field is absent.
  [[nodiscard]] std::int64_t fieldPosition(int slot) const;
  [[nodiscard]] bool has(int slot) const { return fieldPosition(slot) != 0; }

  [[nodiscard]] bool boolean(int slot, bool fallback) const;
  [[nodiscard]] std::uint8_t u8(int slot, std::uint8_t fallback) const;
  [[nodiscard]] std::int16_t i16(int slot, std::int16_t fallback) const;
  [[nodiscard]] std::int32_t i32(int slot, std::int32_t fallback) const;
  [[nodiscard]] std::int64_t i64(int slot, std::int64_t fallback) const;
  [[nodiscard]] std::optional<Table> table(int slot) const;
  [[nodiscard]] std::optional<Vector> vector(int slot) const;
  // Strict UTF-8 (FormatError when malformed).
  [[nodiscard]] std::optional<std::string> string(int slot) const;

private:
  [[nodiscard]] std::int64_t reference(std::int64_t fieldPosition) const;

  const Buffer* buffer_;
  std::int64_t position_;
};

class Vector final {
public:
  Vector(const Buffer* buffer, std::int64_t position, std::uint32_t count)
      : buffer_(buffer), position_(position), count_(count) {}

  [[nodiscard]] std::int64_t size() const { return count_; }
  [[nodiscard]] Table table(std::int64_t index) const;
  [[nodiscard]] std::int32_t i32(std::int64_t index) const;
  [[nodiscard]] std::int64_t i64(std::int64_t index) const;
  // Position of a struct element of `width` bytes (its bytes checked).
  [[nodiscard]] std::int64_t structAt(std::int64_t index, std::int64_t width) const;
  // A 64-bit field of a struct element.
  [[nodiscard]] std::int64_t structI64(std::int64_t structPosition, std::int64_t offset) const;

private:
  void checkIndex(std::int64_t index) const;
  // Elements of 64-bit structs and integers start at the first multiple of 8
  // at or after the element area.
  [[nodiscard]] std::int64_t alignedStart() const { return (position_ + 4 + 7) & ~std::int64_t(7); }

  const Buffer* buffer_;
  std::int64_t position_;
  std::uint32_t count_;
};

}  // namespace tandrel::arrow_fb
