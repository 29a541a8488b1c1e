/*
 * Decodes tables, vectors and strings of a FlatBuffer on demand by following offsets inside a
 * bounded byte range. Table looks a slot up through the vtable and then either reads a value in
 * place or follows a reference to another Table, a Vector or a string. Each of these holds a
 * pointer to the same Buffer, which must outlive them, and the reads go through its bounds check.
 */
#include "arrow/flatbuffer_reader.h"

#include "arrow/exceptions.h"
#include "arrow/unaligned.h"
#include "arrow/utf8.h"
#include "core/errors.h"

#include <cstring>

namespace tandrel::arrow_fb {

// The tests run in this order so that nothing overflows: once `position` is known to lie in
// 0..size_, `size_ - position` is exact, whereas `position + count` could wrap for a huge `count`.
void Buffer::check(std::int64_t position, std::int64_t count, const char* label) const {
  if (position < 0 || count < 0 || position > size_ || count > size_ - position) {
    throw ArrowIpcFormatException(std::string(label) + " is outside buffer bounds");
  }
}

std::uint8_t Buffer::u8(std::int64_t position, const char* label) const {
  check(position, 1, label);
  return data_[position];
}

std::int16_t Buffer::i16(std::int64_t position, const char* label) const {
  check(position, 2, label);
  return loadUnaligned<std::int16_t>(data_ + position);
}

std::uint16_t Buffer::u16(std::int64_t position) const {
  check(position, 2, "FlatBuffer uint16");
  return loadUnaligned<std::uint16_t>(data_ + position);
}

std::int32_t Buffer::i32(std::int64_t position) const {
  check(position, 4, "FlatBuffer int32");
  return loadUnaligned<std::int32_t>(data_ + position);
}

std::uint32_t Buffer::u32(std::int64_t position) const {
  check(position, 4, "FlatBuffer uint32");
  return loadUnaligned<std::uint32_t>(data_ + position);
}

std::int64_t Buffer::i64(std::int64_t position, const char* label) const {
  check(position, 8, label);
  return loadUnaligned<std::int64_t>(data_ + position);
}

const std::uint8_t* Buffer::bytes(std::int64_t position, std::int64_t count, const char* label) const {
  check(position, count, label);
  return data_ + position;
}

// Only the root offset is checked here; a root position outside the buffer fails at the first
// field lookup.
Table Table::root(const Buffer& buffer) { return Table(&buffer, buffer.u32(0)); }

// The vtable starts with its own size in bytes. A slot beyond that size, or one whose entry is 0,
// is absent: with size 8, slot 2 would sit at entry 8 and counts as missing. Zero can signal
// absence because a present value lies at least one byte past its table.
std::int64_t Table::fieldPosition(int slot) const {
  const std::int64_t vtable = position_ - buffer_->i32(position_);
  const std::int64_t entry = 4 + 2 * std::int64_t(slot);
  if (entry >= buffer_->u16(vtable)) return 0;
  const std::uint16_t offset = buffer_->u16(vtable + entry);
  return offset == 0 ? 0 : position_ + offset;
}

bool Table::boolean(int slot, bool fallback) const {
  const auto at = fieldPosition(slot);
  return at ? buffer_->u8(at, "FlatBuffer bool field") != 0 : fallback;
}

std::uint8_t Table::u8(int slot, std::uint8_t fallback) const {
  const auto at = fieldPosition(slot);
  return at ? buffer_->u8(at, "FlatBuffer uint8 field") : fallback;
}

std::int16_t Table::i16(int slot, std::int16_t fallback) const {
  const auto at = fieldPosition(slot);
  return at ? buffer_->i16(at, "FlatBuffer int16 field") : fallback;
}

std::int32_t Table::i32(int slot, std::int32_t fallback) const {
  const auto at = fieldPosition(slot);
  return at ? buffer_->i32(at) : fallback;
}

std::int64_t Table::i64(int slot, std::int64_t fallback) const {
  const auto at = fieldPosition(slot);
  return at ? buffer_->i64(at, "FlatBuffer int64 field") : fallback;
}

// The offset is unsigned, so a reference cannot lead backwards.
std::int64_t Table::reference(std::int64_t at) const { return at + buffer_->u32(at); }

std::optional<Table> Table::table(int slot) const {
  const auto at = fieldPosition(slot);
  if (!at) return std::nullopt;
  return Table(buffer_, reference(at));
}

std::optional<Vector> Table::vector(int slot) const {
  const auto at = fieldPosition(slot);
  if (!at) return std::nullopt;
  const std::int64_t position = reference(at);
  // The count is taken as stored. Item reads are checked one by one, so an exaggerated count fails
  // at the first item that lies outside.
  return Vector(buffer_, position, buffer_->u32(position));
}

std::optional<std::string> Table::string(int slot) const {
  const auto at = fieldPosition(slot);
  if (!at) return std::nullopt;
  const std::int64_t position = reference(at);
  const std::uint32_t length = buffer_->u32(position);
  // The whole text range is checked before a view of it is formed.
  const auto* bytes = buffer_->bytes(position + 4, length, "FlatBuffer string");
  return decodeArrowUtf8(std::string_view(reinterpret_cast<const char*>(bytes), length));
}

void Vector::checkIndex(std::int64_t index) const {
  if (index < 0 || index >= std::int64_t(count_)) {
    // This is a RangeError rather than a format exception, so callers that promise a single error
    // kind must convert it.
    throw RangeError("Index out of range (index): index should be less than " + std::to_string(count_) + ": " +
                     std::to_string(index));
  }
}

Table Vector::table(std::int64_t index) const {
  checkIndex(index);
  const std::int64_t slot = position_ + 4 + 4 * index;
  return Table(buffer_, slot + buffer_->u32(slot));
}

std::int32_t Vector::i32(std::int64_t index) const {
  checkIndex(index);
  return buffer_->i32(position_ + 4 + 4 * index);
}

// The count at position 8 puts the element area at 12, and the items then start at 16. With the
// count at 12 the area is already aligned and nothing is skipped.
std::int64_t Vector::i64(std::int64_t index) const {
  checkIndex(index);
  return buffer_->i64(alignedStart() + 8 * index, "FlatBuffer int64 vector item");
}

// Checks the full width once and returns a position, which the caller passes to structI64 to read
// single fields.
std::int64_t Vector::structAt(std::int64_t index, std::int64_t width) const {
  checkIndex(index);
  const std::int64_t position = alignedStart() + width * index;
  buffer_->check(position, width, "FlatBuffer struct vector item");
  return position;
}

std::int64_t Vector::structI64(std::int64_t structPosition, std::int64_t offset) const {
  return buffer_->i64(structPosition + offset, "FlatBuffer struct int64 field");
}

}  // namespace tandrel::arrow_fb
