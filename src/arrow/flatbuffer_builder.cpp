/*
 * Appends FlatBuffer objects to one growing byte string and completes them by overwriting bytes
 * reserved earlier. ForwardBuilder lays out a zeroed table or table vector and hands back a small
 * writer holding its position. The writer's setters then patch values and references through the
 * builder's ByteWriter. Writers hold byte positions, not addresses, so they stay valid while the
 * string grows, but they need the builder to stay alive and in place.
 */
#include "arrow/flatbuffer_builder.h"

#include <cstring>

namespace tandrel::arrow_fb {

void ByteWriter::write(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + size);
}

void ByteWriter::patch(std::int64_t position, const void* data, std::size_t size) {
  std::memcpy(bytes_.data() + position, data, size);
}

std::int32_t ByteWriter::readInt32(std::int64_t position) const {
  std::int32_t value;
  std::memcpy(&value, bytes_.data() + position, 4);
  return value;
}

// The table's first four bytes hold its distance back to the vtable. With the vtable at 4 and the
// table at 16 that number is 12; for index 1 and layout {4, 8} the entry at 4 + 4 + 2 = 10 is set
// to 8 and the value goes at 24.
std::int64_t TableWriter::fieldPosition(int index) {
  ByteWriter& out = builder_->out();
  const std::int64_t vtable = position_ - out.readInt32(position_);
  out.patchInt16(vtable + 4 + 2 * index, std::int16_t(layout_[std::size_t(index)]));
  return position_ + layout_[std::size_t(index)];
}

// The stored offset is relative to the field itself, not to the table: a field at 24 that refers
// to 40 holds 16.
void TableWriter::setUOffset(int index, std::int64_t target) {
  const std::int64_t at = fieldPosition(index);
  builder_->out().patchInt32(at, std::int32_t(target - at));
}

void TableWriter::setBool(int index, bool value) { builder_->out().patchBool(fieldPosition(index), value); }
void TableWriter::setUint8(int index, std::uint8_t value) { builder_->out().patchUint8(fieldPosition(index), value); }
void TableWriter::setInt16(int index, std::int16_t value) { builder_->out().patchInt16(fieldPosition(index), value); }
void TableWriter::setInt32(int index, std::int32_t value) { builder_->out().patchInt32(fieldPosition(index), value); }
void TableWriter::setInt64(int index, std::int64_t value) { builder_->out().patchInt64(fieldPosition(index), value); }

void TableVectorWriter::set(int index, std::int64_t target) {
  const std::int64_t slot = position_ + 4 + 4 * std::int64_t(index);
  builder_->out().patchInt32(slot, std::int32_t(target - slot));
}

TableWriter ForwardBuilder::table(int count, int size, std::vector<std::uint16_t> layout, int alignment) {
  const std::int64_t vtable = out_.size();
  out_.writeInt16(std::int16_t(4 + 2 * count));
  out_.writeInt16(std::int16_t(size));
  // Zeroed entries mean "absent", so a field that no setter touches is read back as its default.
  out_.writeZeros(std::size_t(2 * count));
  out_.padTo(std::size_t(alignment));
  const std::int64_t position = out_.size();
  out_.writeInt32(std::int32_t(position - vtable));
  // The four bytes just written count towards `size`, so `size` must be at least 4 or the
  // subtraction wraps to a huge count.
  out_.writeZeros(std::size_t(size - 4));
  return TableWriter(this, position, std::move(layout));
}

std::int64_t ForwardBuilder::emptyTable() { return table(0, 4, {}, 4).position(); }

std::int64_t ForwardBuilder::string(std::string_view text) {
  out_.padTo(4);
  const std::int64_t position = out_.size();
  out_.writeInt32(std::int32_t(text.size()));
  out_.writeBytes(text.data(), text.size());
  // The closing zero byte is not part of the stored length.
  out_.writeZeros(1);
  out_.padTo(4);
  return position;
}

TableVectorWriter ForwardBuilder::tableVector(int count) {
  out_.padTo(4);
  const std::int64_t position = out_.size();
  out_.writeInt32(count);
  out_.writeZeros(std::size_t(4 * count));
  return TableVectorWriter(this, position, count);
}

std::int64_t ForwardBuilder::int32Vector(std::span<const std::int32_t> values) {
  out_.padTo(4);
  const std::int64_t position = out_.size();
  out_.writeInt32(std::int32_t(values.size()));
  for (auto v : values) out_.writeInt32(v);
  return position;
}

// Pads until the count sits 4 bytes before a multiple of 8, so that the items after it are
// 8-aligned: from size 16 it pads to 20, and the items start at 24.
std::int64_t ForwardBuilder::int64Vector(std::span<const std::int64_t> values) {
  while ((out_.size() + 4) % 8) out_.writeZeros(1);
  const std::int64_t position = out_.size();
  out_.writeInt32(std::int32_t(values.size()));
  for (auto v : values) out_.writeInt64(v);
  return position;
}

std::int64_t ForwardBuilder::fieldNodeVector(std::span<const std::pair<std::int64_t, std::int64_t>> pairs) {
  while ((out_.size() + 4) % 8) out_.writeZeros(1);
  const std::int64_t position = out_.size();
  out_.writeInt32(std::int32_t(pairs.size()));
  for (const auto& [a, b] : pairs) {
    out_.writeInt64(a);
    out_.writeInt64(b);
  }
  return position;
}

}  // namespace tandrel::arrow_fb
