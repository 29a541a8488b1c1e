#pragma once

// A forward FlatBuffer builder for IPC metadata: each object is appended
// after the one that refers to it and the reference is patched afterwards, so
// every offset points forward. Every table gets its own vtable. The byte
// layout is fixed (the writer's output is compared byte for byte).

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace tandrel::arrow_fb {

// An appendable byte string; numbers are little-endian two's complement, and
// a patch overwrites bytes already written.
class ByteWriter final {
public:
  // Starts with `zeros` zero bytes.
  explicit ByteWriter(std::size_t zeros = 0) : bytes_(zeros, std::uint8_t(0)) {}
  void writeInt16(std::int16_t value) { write(&value, 2); }
  void writeInt32(std::int32_t value) { write(&value, 4); }
  void writeInt64(std::int64_t value) { write(&value, 8); }
  void writeBytes(const void* data, std::size_t size) { write(data, size); }
  void writeZeros(std::size_t count) { bytes_.insert(bytes_.end(), count, std::uint8_t(0)); }
  void padTo(std::size_t alignment) {
    while (bytes_.size() % alignment) bytes_.push_back(0);
  }
  void patchInt16(std::int64_t position, std::int16_t value) { patch(position, &value, 2); }
  void patchInt32(std::int64_t position, std::int32_t value) { patch(position, &value, 4); }
  void patchInt64(std::int64_t position, std::int64_t value) { patch(position, &value, 8); }
  void patchBool(std::int64_t position, bool value) { bytes_[std::size_t(position)] = value ? 1 : 0; }
  void patchUint8(std::int64_t position, std::uint8_t value) { bytes_[std::size_t(position)] = value; }
  [[nodiscard]] std::int32_t readInt32(std::int64_t position) const;
  [[nodiscard]] std::int64_t size() const { return std::int64_t(bytes_.size()); }
  [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  [[nodiscard]] std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
  void write(const void* data, std::size_t size);
  void patch(std::int64_t position, const void* data, std::size_t size);

  std::vector<std::uint8_t> bytes_;
};

class ForwardBuilder;

class TableWriter final {
public:
  TableWriter(ForwardBuilder* builder, std::int64_t position, std::vector<std::uint16_t> layout)
      : builder_(builder), position_(position), layout_(std::move(layout)) {}
  [[nodiscard]] std::int64_t position() const { return position_; }

  void setUOffset(int index, std::int64_t target);
  void setBool(int index, bool value);
  void setUint8(int index, std::uint8_t value);
  void setInt16(int index, std::int16_t value);
  void setInt32(int index, std::int32_t value);
  void setInt64(int index, std::int64_t value);

private:
  // Marks the field present in the vtable and returns where its value goes.
  std::int64_t fieldPosition(int index);

  ForwardBuilder* builder_;
  std::int64_t position_;
  std::vector<std::uint16_t> layout_;
};

class TableVectorWriter final {
public:
  TableVectorWriter(ForwardBuilder* builder, std::int64_t position, int count)
      : builder_(builder), position_(position), count_(count) {}
  [[nodiscard]] std::int64_t position() const { return position_; }
  [[nodiscard]] int count() const { return count_; }
  // Points slot `index` at the table at `target`.
  void set(int index, std::int64_t target);

private:
  ForwardBuilder* builder_;
  std::int64_t position_;
  int count_;
};

class ForwardBuilder final {
public:
  ForwardBuilder() : out_(4) {}  // the root offset, set at the end

  // A table of `count` declared fields and `size` inline bytes (including
  // its leading vtable offset); layout[i] is field i's in-table offset.
  TableWriter table(int count, int size, std::vector<std::uint16_t> layout, int alignment = 8);
  std::int64_t emptyTable();
  std::int64_t string(std::string_view text);
  TableVectorWriter tableVector(int count);
  std::int64_t int32Vector(std::span<const std::int32_t> values);
  std::int64_t int64Vector(std::span<const std::int64_t> values);
  std::int64_t fieldNodeVector(std::span<const std::pair<std::int64_t, std::int64_t>> pairs);
  void setRoot(std::int64_t position) { out_.patchInt32(0, std::int32_t(position)); }
  [[nodiscard]] std::vector<std::uint8_t> toBytes() const { return out_.bytes(); }

  [[nodiscard]] ByteWriter& out() { return out_; }

private:
  ByteWriter out_;
};

}  // namespace tandrel::arrow_fb
