// The encoder's second input: columns that already hold their values in the
// layout they are written in (arrays decoded from a stream, or built over
// buffers). Their buffers are copied as they stand, after the checks that
// the cell path would make as it reads each cell: offsets in order and
// inside their data, text that is UTF-8, dictionary indices inside their
// dictionary. Anything that fails a check, or that the copy does not cover,
// is written from its cells instead, so the output is the same kind of
// stream either way. Reading cells one by one is what bounds the cell path;
// a copy runs at the rate memory is written.

#include "arrow/array_encoder.h"

#include "arrow/utf8.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <span>
#include <type_traits>
#include <unordered_set>

namespace tandrel {

namespace {

// Copies and their checks run as one loop (load, check, store), at the
// rate of a copy: a check as a pass of its own, before or after the copy,
// waits on memory a second time.
//
// The first and last of the stored offsets of `length` slots (length + 1 of
// them) when the buffer holds them all, the first is not negative and the
// last lies inside `limit`; none otherwise. That none decreases in between
// is checked as they are copied (`addOffsetsBuffer`).
template <class Offset>
std::optional<std::pair<std::int64_t, std::int64_t>> offsetEnds(const ArrowBuffer& buffer, std::int64_t length,
                                                                std::int64_t limit) {
  if (std::int64_t(buffer.size()) < (length + 1) * std::int64_t(sizeof(Offset))) return std::nullopt;
  Offset first;
  Offset last;
  std::memcpy(&first, buffer.data(), sizeof first);
  std::memcpy(&last, buffer.data() + length * std::int64_t(sizeof last), sizeof last);
  if (first < 0 || last > limit) return std::nullopt;
  return std::pair<std::int64_t, std::int64_t>(first, last);
}

// Whether every slot's bytes are text on their own: the whole range is
// UTF-8 and no slot starts inside a character (a continuation byte).
template <class Offset>
bool slotsAreText(const std::uint8_t* data, const std::uint8_t* offsets, std::int64_t length, std::int64_t first,
                  std::int64_t last) {
  const std::string_view all(reinterpret_cast<const char*>(data) + first, std::size_t(last - first));
  if (isArrowAscii(all)) return true;  // no byte continues a character
  if (!isValidArrowUtf8(all)) return false;
  for (std::int64_t i = 1; i < length; ++i) {
    Offset at;
    std::memcpy(&at, offsets + i * std::int64_t(sizeof at), sizeof at);
    if (at < last && (data[at] & 0xC0) == 0x80) return false;
  }
  return true;
}

// Whether every valid slot of `indices` lies in 0 … size − 1.
template <class T>
bool indicesInside(const ArrowBufferBackedArray& indices, std::int64_t size) {
  const std::span<const T> values = indices.valuesAs<T>();
  unsigned outside = 0;
  indices.validity().forEachValidRange(indices.length(), [&](std::int64_t begin, std::int64_t end) {
    // One unsigned comparison per index (a negative one wraps past any
    // size), with no branch, so that the loop runs as vector code.
    for (std::int64_t i = begin; i < end; ++i) {
      const T index = values[std::size_t(i)];
      if constexpr (std::is_signed_v<T>) {
        outside |= unsigned(std::uint64_t(std::int64_t(index)) >= std::uint64_t(size));
      } else {
        outside |= unsigned(std::uint64_t(index) >= std::uint64_t(size));
      }
    }
  });
  return outside == 0 && size >= 0;
}

// Copies `bytes` bytes of indices of type T to `to`; whether they all lie
// in 0 … size − 1 (the check of indices without nulls). They are compared as
// unsigned values of their own width, so that the loop runs as vector code:
// a negative one wraps past every bound a signed index can reach. Kept out
// of line: inlined into the dictionary copy, the loop stays scalar.
template <class T>
Q_NEVER_INLINE bool copyIndicesInside(std::uint8_t* to, const std::uint8_t* from, std::size_t bytes, std::int64_t size) {
  using U = std::make_unsigned_t<T>;
  constexpr std::uint64_t reach =
      std::is_signed_v<T> ? std::uint64_t(std::numeric_limits<T>::max()) + 1 : std::numeric_limits<U>::max();
  const std::size_t count = bytes / sizeof(T);
  bool everyValue = false;  // every value the type holds names an entry
  if constexpr (!std::is_signed_v<T>) everyValue = size >= 0 && std::uint64_t(size) > reach;
  const U bound = U(std::min<std::uint64_t>(std::uint64_t(std::max<std::int64_t>(size, 0)), reach));
  unsigned outside = 0;
  for (std::size_t i = 0; i < count; ++i) {
    U index;
    std::memcpy(&index, from + i * sizeof(T), sizeof index);
    outside |= unsigned(index >= bound);
    std::memcpy(to + i * sizeof(T), &index, sizeof index);
  }
  std::memcpy(to + count * sizeof(T), from + count * sizeof(T), bytes - count * sizeof(T));
  return everyValue || (size >= 0 && outside == 0);
}

bool sameType(const ArrowDataType& type, const ArrowArray& column) { return *column.field().type() == type; }

}  // namespace

const ArrowEncodedDictionary* ArrowEncoderContext::adoptDictionary(const ArrowDictionaryType& type,
                                                                   const ArrowArray& dictionary) {
  for (const auto& known : dictionaries_) {
    if (known->id() == type.id()) return nullptr;
  }
  dictionaries_.push_back(std::make_unique<ArrowEncodedDictionary>(type.id(), type.valueType(), dictionary.values()));
  return dictionaries_.back().get();
}

ArrowBatchEncoder::Mark ArrowBatchEncoder::mark() const {
  return {out_.size(), batch_.nodes.size(), batch_.buffers.size(), batch_.variadicBufferCounts.size(),
          context_.dictionaries().size()};
}

void ArrowBatchEncoder::rewind(const Mark& to) {
  out_.resize(to.out);
  batch_.nodes.resize(to.nodes);
  batch_.buffers.resize(to.buffers);
  batch_.variadicBufferCounts.resize(to.variadicCounts);
  context_.keepFirst(to.dictionaries);
}

void ArrowBatchEncoder::writeColumn(const ArrowDataType& type, const ArrowArray& column) {
  // Columns built from values are encoded from them without a copy.
  const auto* built = dynamic_cast<const ArrowValueArray*>(&column);
  if (const std::vector<ArrowValue>* cells = built ? built->cells() : nullptr) {
    writeValues(type, *cells);
    return;
  }
  const Mark before = mark();
  if (copyBuffers(type, column)) return;
  rewind(before);
  writeValues(type, column.values());
}

bool ArrowBatchEncoder::copyBuffers(const ArrowDataType& type, const ArrowArray& column) {
  // The cell path writes what the extension's cells decode to; stored JSON
  // text is left to it.
  if (!sameType(type, column) || isArrowJsonField(column.field())) return false;
  switch (type.typeId()) {
    case ArrowTypeId::null:
      if (!dynamic_cast<const ArrowValueArray*>(&column)) return false;
      batch_.nodes.emplace_back(column.length(), column.length());  // no buffers
      return true;
    case ArrowTypeId::binary:
    case ArrowTypeId::utf8: return copyVariableBytes(type, column);
    case ArrowTypeId::list:
    case ArrowTypeId::fixedSizeList:
    case ArrowTypeId::map: return copyList(type, column);
    case ArrowTypeId::structType: return copyStruct(type, column);
    case ArrowTypeId::dictionary: return copyDictionary(type, column);
    // Only fixed-width columns are buffer-backed arrays; anything else
    // (unions, run-end encoding, views) goes through its cells.
    default: return copyFixedWidth(type, column);
  }
}

bool ArrowBatchEncoder::copyNodeAndValidity(std::int64_t length, const ArrowValidity& validity) {
  batch_.nodes.emplace_back(length, 0);
  if (validity.allValid() || length == 0) {
    addBuffer(nullptr, 0);
    return true;
  }
  const std::size_t bytes = std::size_t((length + 7) / 8);
  if (validity.bitmap().size() < bytes) return false;
  const qsizetype at = out_.size();
  addBuffer(validity.bitmap().data(), bytes);
  auto* bits = reinterpret_cast<std::uint8_t*>(out_.data()) + at;
  if (length % 8) bits[bytes - 1] &= std::uint8_t((1u << (length % 8)) - 1);  // no stray bits past the end
  // Counted from the bits as written, so that node and bitmap agree whatever
  // the stream claimed.
  std::int64_t valid = 0;
  std::size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bits + i, 8);
    valid += std::popcount(word);
  }
  for (; i < bytes; ++i) valid += std::popcount(bits[i]);
  batch_.nodes.back().second = length - valid;
  return true;
}

template <class CopyChecked>
bool ArrowBatchEncoder::addCheckedBuffer(const std::uint8_t* data, std::size_t size, CopyChecked&& copy) {
  const qsizetype offset = out_.size() - start_;
  const std::size_t padded = (size + 7) / 8 * 8;
  batch_.buffers.emplace_back(std::int64_t(offset), std::int64_t(size));
  out_.resize(out_.size() + qsizetype(padded));
  auto* at = reinterpret_cast<std::uint8_t*>(out_.data()) + start_ + offset;
  const bool passed = size == 0 || copy(at, data, size);  // an empty buffer may have no bytes at all
  if (padded > size) std::memset(at + size, 0, padded - size);
  return passed;
}

template <class Offset>
bool ArrowBatchEncoder::addOffsetsBuffer(const std::uint8_t* data, std::int64_t count, Offset first) {
  constexpr std::size_t width = sizeof(Offset);
  return addCheckedBuffer(data, std::size_t(count) * width, [first, count](std::uint8_t* to, const std::uint8_t* from,
                                                                    std::size_t) {
    // Locals, not the closure's members: the stores below could change
    // those as far as the compiler knows, which keeps the loop scalar.
    const std::int64_t n = count;
    const Offset base = first;
    const auto read = [from](std::int64_t i) {
      Offset value;
      std::memcpy(&value, from + i * std::int64_t(width), width);
      return value;
    };
    // Each pair on its own (no value carried from one step to the next), so
    // that the loop runs as vector code. The data is written from `first`
    // on, so the offsets count from there.
    unsigned descending = 0;
    for (std::int64_t i = 0; i + 1 < n; ++i) {
      const Offset value = read(i);
      descending |= unsigned(read(i + 1) < value);
      const Offset rebased = Offset(value - base);
      std::memcpy(to + i * std::int64_t(width), &rebased, width);
    }
    const Offset last = Offset(read(n - 1) - base);
    std::memcpy(to + (n - 1) * std::int64_t(width), &last, width);
    return descending == 0;
  });
}

bool ArrowBatchEncoder::copyFixedWidth(const ArrowDataType& type, const ArrowArray& column) {
  return copyFixedWidthChecked(type, column, [](std::uint8_t* to, const std::uint8_t* from, std::size_t bytes) {
    std::memcpy(to, from, bytes);
    return true;
  });
}

template <class CopyChecked>
bool ArrowBatchEncoder::copyFixedWidthChecked(const ArrowDataType& type, const ArrowArray& column, CopyChecked&& copy) {
  const auto* array = dynamic_cast<const ArrowBufferBackedArray*>(&column);
  if (!array) return false;
  const std::int64_t length = array->length();
  const ArrowBuffer& values = array->valuesBuffer();
  const bool bits = type.typeId() == ArrowTypeId::boolean;
  const std::size_t width = arrowFixedWidthBytes(type);
  if (!bits && width == 0) return false;
  if (type.typeId() == ArrowTypeId::integer) {
    const int bitWidth = type.as<ArrowIntType>()->bitWidth();
    if (bitWidth != 8 && bitWidth != 16 && bitWidth != 32 && bitWidth != 64) return false;
  }
  const std::size_t size = bits ? std::size_t((length + 7) / 8) : width * std::size_t(length);
  if (values.size() < size) return false;
  if (!copyNodeAndValidity(length, array->validity())) return false;
  const qsizetype at = out_.size();
  if (!addCheckedBuffer(values.data(), size, copy)) return false;
  if (bits && length % 8) {
    auto* last = reinterpret_cast<std::uint8_t*>(out_.data()) + at + qsizetype(size) - 1;
    *last &= std::uint8_t((1u << (length % 8)) - 1);
  }
  return true;
}

bool ArrowBatchEncoder::copyVariableBytes(const ArrowDataType& type, const ArrowArray& column) {
  const auto* array = dynamic_cast<const ArrowVariableBytesArray*>(&column);
  if (!array) return false;
  const bool large = array->isLarge();
  const std::int64_t length = array->length();
  const ArrowBuffer& offsets = array->offsetsBuffer();
  const ArrowBuffer& data = array->dataBuffer();
  const auto range = large ? offsetEnds<std::int64_t>(offsets, length, std::int64_t(data.size()))
                           : offsetEnds<std::int32_t>(offsets, length, std::int64_t(data.size()));
  if (!range) return false;
  const auto [first, last] = *range;
  if (!copyNodeAndValidity(length, array->validity())) return false;
  const bool ordered = large ? addOffsetsBuffer<std::int64_t>(offsets.data(), length + 1, first)
                             : addOffsetsBuffer<std::int32_t>(offsets.data(), length + 1, std::int32_t(first));
  if (!ordered) return false;
  if (type.typeId() != ArrowTypeId::utf8) {
    addBuffer(data.data() + first, std::size_t(last - first));
    return true;
  }
  // Text is checked as it is copied; only text that is not all ASCII needs
  // the full check (a failure rewinds what was written).
  if (addAsciiBuffer(data.data() + first, std::size_t(last - first))) return true;
  return large ? slotsAreText<std::int64_t>(data.data(), offsets.data(), length, first, last)
               : slotsAreText<std::int32_t>(data.data(), offsets.data(), length, first, last);
}

bool ArrowBatchEncoder::copyList(const ArrowDataType& type, const ArrowArray& column) {
  if (const auto* map = dynamic_cast<const ArrowMapArray*>(&column)) {
    // Entries as stored, a repeated key included (a map cell keeps one).
    const auto& entries = map->entries();
    return type.typeId() == ArrowTypeId::map && entries && entries->length() == map->length() &&
           copyListLayout(type.as<ArrowMapType>()->entries(), *entries, map->validity());
  }
  const auto* array = dynamic_cast<const ArrowListArray*>(&column);
  if (!array) return false;
  if (const auto* fixed = type.as<ArrowFixedSizeListType>()) {
    const std::int64_t size = fixed->listSize();
    if (array->layout() != ArrowListArray::Layout::fixedSize || !array->child() || size < 0 ||
        array->child()->length() != array->length() * size) {
      return false;
    }
    return copyNodeAndValidity(array->length(), array->validity()) &&
           copyBuffers(*fixed->field().type(), *array->child());
  }
  const auto& listType = *type.as<ArrowListType>();
  return !listType.view() && copyListLayout(listType.field(), *array, array->validity());
}

bool ArrowBatchEncoder::copyListLayout(const ArrowField& element, const ArrowListArray& array,
                                       const ArrowValidity& validity) {
  const bool large = array.layout() == ArrowListArray::Layout::offsets64;
  if (!array.child() || (!large && array.layout() != ArrowListArray::Layout::offsets32)) return false;
  const std::int64_t length = array.length();
  const ArrowArray& child = *array.child();
  const auto range = large ? offsetEnds<std::int64_t>(array.offsetsBuffer(), length, child.length())
                           : offsetEnds<std::int32_t>(array.offsetsBuffer(), length, child.length());
  // The child is written whole, so the offsets must count from its start.
  if (!range || range->first != 0) return false;
  if (!copyNodeAndValidity(length, validity)) return false;
  const std::uint8_t* offsets = array.offsetsBuffer().data();
  const bool ordered = large ? addOffsetsBuffer<std::int64_t>(offsets, length + 1, 0)
                             : addOffsetsBuffer<std::int32_t>(offsets, length + 1, 0);
  return ordered && copyBuffers(*element.type(), child);
}

bool ArrowBatchEncoder::copyStruct(const ArrowDataType& type, const ArrowArray& column) {
  const auto* array = dynamic_cast<const ArrowStructArray*>(&column);
  const auto& members = type.as<ArrowStructType>()->fields();
  if (!array || array->children().size() != members.size()) return false;
  // The cell path looks members up by name: with a repeated name, or a
  // member shorter than the rows, the cells differ from the children.
  std::unordered_set<std::string_view> names;
  for (std::size_t m = 0; m < members.size(); ++m) {
    if (!names.insert(members[m].name()).second) return false;
    if (!array->children()[m] || array->children()[m]->length() != array->length()) return false;
  }
  if (!copyNodeAndValidity(array->length(), array->validity())) return false;
  for (std::size_t m = 0; m < members.size(); ++m) {
    if (!copyBuffers(*members[m].type(), *array->children()[m])) return false;
  }
  return true;
}

bool ArrowBatchEncoder::copyDictionary(const ArrowDataType& type, const ArrowArray& column) {
  const auto* array = dynamic_cast<const ArrowDictionaryArray*>(&column);
  const auto& dictionaryType = *type.as<ArrowDictionaryType>();
  if (!array || !array->indices() || !array->dictionary()) return false;
  const auto* indices = dynamic_cast<const ArrowBufferBackedArray*>(array->indices().get());
  if (!indices || indices->field().type()->typeId() != ArrowTypeId::integer) return false;
  if (isArrowJsonField(array->dictionary()->field())) return false;
  // Every valid index must name a value of the dictionary.
  const std::int64_t size = array->dictionary()->length();
  const auto& indexType = *indices->field().type()->as<ArrowIntType>();
  if (indices->validity().allValid() && sameType(*dictionaryType.indexType(), *indices) &&
      !isArrowJsonField(indices->field())) {
    // Without nulls every index is checked, in the loop that copies it.
    if (!context_.adoptDictionary(dictionaryType, *array->dictionary())) return false;
    const auto copyChecked = [&](auto index) {
      using T = decltype(index);
      return copyFixedWidthChecked(*dictionaryType.indexType(), *indices,
                                   [size](std::uint8_t* to, const std::uint8_t* from, std::size_t bytes) {
                                     return copyIndicesInside<T>(to, from, bytes, size);
                                   });
    };
    switch (indexType.bitWidth()) {
      case 8: return indexType.isSigned() ? copyChecked(std::int8_t()) : copyChecked(std::uint8_t());
      case 16: return indexType.isSigned() ? copyChecked(std::int16_t()) : copyChecked(std::uint16_t());
      case 32: return indexType.isSigned() ? copyChecked(std::int32_t()) : copyChecked(std::uint32_t());
      case 64: return indexType.isSigned() ? copyChecked(std::int64_t()) : copyChecked(std::uint64_t());
      default: return false;
    }
  }
  bool inside = false;
  switch (indexType.bitWidth()) {
    case 8: inside = indexType.isSigned() ? indicesInside<std::int8_t>(*indices, size) : indicesInside<std::uint8_t>(*indices, size); break;
    case 16:
      inside = indexType.isSigned() ? indicesInside<std::int16_t>(*indices, size) : indicesInside<std::uint16_t>(*indices, size);
      break;
    case 32:
      inside = indexType.isSigned() ? indicesInside<std::int32_t>(*indices, size) : indicesInside<std::uint32_t>(*indices, size);
      break;
    case 64:
      inside = indexType.isSigned() ? indicesInside<std::int64_t>(*indices, size) : indicesInside<std::uint64_t>(*indices, size);
      break;
    default: return false;
  }
  if (!inside) return false;
  if (!context_.adoptDictionary(dictionaryType, *array->dictionary())) return false;
  return copyBuffers(*dictionaryType.indexType(), *indices);
}

}  // namespace tandrel
