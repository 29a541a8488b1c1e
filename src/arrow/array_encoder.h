#pragma once

// The array encoders: the body side of the IPC writer. Given a data type and
// one column's cell values they append the column's field nodes, buffer
// ranges and body bytes in the order of the Arrow columnar format (a parent's
// node and buffers, then its children), converting every accepted kind of
// cell value to the type's physical layout, and they collect the dictionaries
// that dictionary-encoded columns need.
//
// Integers must fit their column: a value outside the range of the column's
// type fails with ArrowIpcFormatException naming the type, and a union routes
// an integer to the first member whose range holds it. A calendar-date text
// ("2024-01-02") is that date in UTC; date-times without a zone are local time.

#include "arrow/data_types.h"
#include "arrow/ipc_writer.h"
#include "arrow/values.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tandrel {

// A column's values as the encoders walk them: references to cells owned
// elsewhere (struct members, list items and union members are gathered
// without copying a cell). Missing cells refer to one shared null. The
// nulls are counted as references are added, while each cell is at hand:
// gathered cells lie scattered in memory, and a second walk only to count
// them costs a cache miss per cell.
class ArrowValueRefs final {
public:
  ArrowValueRefs() = default;
  explicit ArrowValueRefs(const std::vector<ArrowValue>& values);

  [[nodiscard]] std::size_t size() const { return refs_.size(); }
  [[nodiscard]] bool empty() const { return refs_.empty(); }
  [[nodiscard]] std::int64_t nullCount() const { return nulls_; }
  [[nodiscard]] const ArrowValue& operator[](std::size_t i) const { return *refs_[i]; }
  void reserve(std::size_t count) { refs_.reserve(count); }
  void push_back(const ArrowValue& value) {
    refs_.push_back(&value);
    nulls_ += value.isNull();
  }
  void pushNull() {
    refs_.push_back(&null());
    ++nulls_;
  }
  void append(const std::vector<ArrowValue>& values);
  // Grows with nulls (`count` is at least the size).
  void grow(std::size_t count) {
    nulls_ += std::int64_t(count - refs_.size());
    refs_.resize(count, &null());
  }
  void set(std::size_t i, const ArrowValue& value) {
    nulls_ += std::int64_t(value.isNull()) - std::int64_t(refs_[i]->isNull());
    refs_[i] = &value;
  }

  class Iterator {
  public:
    explicit Iterator(const ArrowValue* const* at) : at_(at) {}
    const ArrowValue& operator*() const { return **at_; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return at_ != other.at_; }

  private:
    const ArrowValue* const* at_;
  };
  [[nodiscard]] Iterator begin() const { return Iterator(refs_.data()); }
  [[nodiscard]] Iterator end() const { return Iterator(refs_.data() + refs_.size()); }

private:
  static const ArrowValue& null();
  std::vector<const ArrowValue*> refs_;
  std::int64_t nulls_ = 0;
};

// One dictionary collected while a batch is encoded: its distinct values in
// order of first appearance.
class ArrowEncodedDictionary final {
public:
  ArrowEncodedDictionary(std::int64_t id, ArrowDataTypePtr valueType, const ArrowValueRefs& values);
  // A dictionary of `values` as they are, in their order (repeats and nulls
  // kept): the one a column read from a stream already indexes into.
  ArrowEncodedDictionary(std::int64_t id, ArrowDataTypePtr valueType, std::vector<ArrowValue> values);
  [[nodiscard]] std::int64_t id() const { return id_; }
  [[nodiscard]] const ArrowDataTypePtr& valueType() const { return valueType_; }
  [[nodiscard]] const std::vector<ArrowValue>& values() const { return values_; }
  // Position of the first value equal to `value` (by the encoders' value
  // equality); none when there is none.
  [[nodiscard]] std::optional<std::int64_t> indexOf(const ArrowValue& value) const;

private:
  std::int64_t id_;
  ArrowDataTypePtr valueType_;
  std::vector<ArrowValue> values_;
  std::unordered_map<std::size_t, std::vector<std::int64_t>> positionsByHash_;
};

// The dictionaries of one batch's encoding, in registration order.
class ArrowEncoderContext final {
public:
  // The dictionary of `type`'s id: the one already registered (its values
  // unchanged), else a new one of the distinct non-null `values`.
  const ArrowEncodedDictionary& dictionaryFor(const ArrowDictionaryType& type, const ArrowValueRefs& values);
  // The dictionary `dictionary` as it is, under `type`'s id; none when that
  // id is registered already.
  const ArrowEncodedDictionary* adoptDictionary(const ArrowDictionaryType& type, const ArrowArray& dictionary);
  [[nodiscard]] const std::vector<std::unique_ptr<ArrowEncodedDictionary>>& dictionaries() const {
    return dictionaries_;
  }
  // Drops the dictionaries registered after the first `count`.
  void keepFirst(std::size_t count) { dictionaries_.resize(std::min(count, dictionaries_.size())); }

private:
  std::vector<std::unique_ptr<ArrowEncodedDictionary>> dictionaries_;
};

// Encodes the columns of one batch (or one dictionary) into a body, which
// it appends to `out`: the writer hands it the output stream itself, so that
// the body is written once, where it stays. Buffer offsets count from the
// size `out` had when the encoder was made.
class ArrowBatchEncoder final {
public:
  ArrowBatchEncoder(ArrowEncoderContext& context, QByteArray& out);

  void writeArray(const ArrowField& field, const std::vector<ArrowValue>& values) {
    writeValues(*field.type(), values);
  }
  void writeValues(const ArrowDataType& type, const std::vector<ArrowValue>& values) {
    write(type, ArrowValueRefs(values));
  }
  void write(const ArrowDataType& type, const ArrowValueRefs& values);
  // One column of any kind. Where the column's stored layout is the one
  // `type` writes (decoded arrays of the same type: fixed-width, binary and
  // text, lists with offsets, fixed-size lists, maps, structs, dictionaries,
  // nested in any way), its
  // buffers are copied as they are, checked but not read cell by cell;
  // everything else goes through its cells.
  void writeColumn(const ArrowDataType& type, const ArrowArray& column);
  [[nodiscard]] ArrowEncodedBatch finish(std::int64_t length);

private:
  using Refs = ArrowValueRefs;
  // How far the output had come, to go back to when a column turns out not
  // to be copyable after all.
  struct Mark {
    qsizetype out;
    std::size_t nodes;
    std::size_t buffers;
    std::size_t variadicCounts;
    std::size_t dictionaries;
  };
  [[nodiscard]] Mark mark() const;
  void rewind(const Mark& to);
  // False when some part is not copyable (leaving partial output behind).
  [[nodiscard]] bool copyBuffers(const ArrowDataType& type, const ArrowArray& column);
  // The node of `length` slots and its validity bitmap, copied; false when
  // the bitmap is shorter than it claims.
  [[nodiscard]] bool copyNodeAndValidity(std::int64_t length, const ArrowValidity& validity);
  [[nodiscard]] bool copyFixedWidth(const ArrowDataType& type, const ArrowArray& column);
  // copyFixedWidth with the values copied by `copy` (addCheckedBuffer);
  // false when its check fails.
  template <class CopyChecked>
  [[nodiscard]] bool copyFixedWidthChecked(const ArrowDataType& type, const ArrowArray& column, CopyChecked&& copy);
  // Copies `count` stored offsets (slots + 1), checking as they are copied
  // that they never decrease, and counting them from `first` (the first
  // one); false when they decrease. The caller has checked the ends.
  template <class Offset>
  [[nodiscard]] bool addOffsetsBuffer(const std::uint8_t* data, std::int64_t count, Offset first);
  [[nodiscard]] bool copyVariableBytes(const ArrowDataType& type, const ArrowArray& column);
  // Lists with offsets, fixed-size lists and maps.
  [[nodiscard]] bool copyList(const ArrowDataType& type, const ArrowArray& column);
  // The slots of `array` with `validity` (a map's own, for its entries).
  [[nodiscard]] bool copyListLayout(const ArrowField& element, const ArrowListArray& array,
                                    const ArrowValidity& validity);
  [[nodiscard]] bool copyStruct(const ArrowDataType& type, const ArrowArray& column);
  [[nodiscard]] bool copyDictionary(const ArrowDataType& type, const ArrowArray& column);
  void addNode(const Refs& values);
  void addBuffer(const std::uint8_t* data, std::size_t size);
  void addBuffer(const std::vector<std::uint8_t>& bytes) { addBuffer(bytes.data(), bytes.size()); }
  // Appends a zero-filled buffer of `size` bytes and returns where it
  // starts; the pointer is valid until the next buffer is added.
  std::uint8_t* addZeroedBuffer(std::size_t size);
  // Copies text bytes into a new buffer, checking them in the same loop;
  // false when they are not all ASCII (the buffer is written all the same:
  // the caller rewinds or checks further).
  bool addAsciiBuffer(const std::uint8_t* data, std::size_t size);
  // A new buffer of `size` bytes filled by `copy(to, from, size)`, which
  // copies `data` and checks it in the same loop; false when its check
  // fails (the buffer is written all the same).
  template <class CopyChecked>
  bool addCheckedBuffer(const std::uint8_t* data, std::size_t size, CopyChecked&& copy);
  // The validity bitmap of `values`, the node just added (an empty buffer
  // when it has no nulls): its null count is not counted a second time.
  void addValidity(const Refs& values);
  void writeFixedWidth(const ArrowDataType& type, const Refs& values);
  void writeVariableBytes(const Refs& values, bool large, bool text, const ArrowDataType& type);
  void writeBinaryView(const Refs& values, bool text);
  void writeList(const ArrowField& element, const Refs& values, bool large, bool view);
  void writeFixedSizeList(const ArrowFixedSizeListType& type, const Refs& values);
  void writeStruct(const ArrowStructType& type, const Refs& values);
  void writeMap(const ArrowMapType& type, const Refs& values);
  void writeUnion(const ArrowUnionType& type, const Refs& values);
  void writeRunEndEncoded(const ArrowRunEndEncodedType& type, const Refs& values);

  ArrowEncoderContext& context_;
  QByteArray& out_;
  qsizetype start_;
  std::int64_t nodeNulls_ = 0;  // null count of the node just added
  ArrowEncodedBatch batch_;
};

// The body of a batch, appended to `out`: each schema field's column values,
// in order.
[[nodiscard]] ArrowEncodedBatch encodeArrowRecordBatch(const std::vector<ArrowField>& fields,
                                                      const std::vector<ArrowArrayPtr>& columns,
                                                      ArrowEncoderContext& context, QByteArray& out);
// Room for a typical body of `columns`, to reserve up front: untouched
// reserved memory costs nothing, while growing moves what was written.
[[nodiscard]] std::size_t estimateArrowBodySize(const std::vector<ArrowArrayPtr>& columns);
// The body of one dictionary's DictionaryBatch, appended to `out`.
[[nodiscard]] ArrowEncodedBatch encodeArrowDictionaryBatch(const ArrowEncodedDictionary& dictionary,
                                                          QByteArray& out);

// Bytes per slot of a fixed-width type; 0 for booleans (bits) and for
// widths that are not whole bytes.
[[nodiscard]] std::size_t arrowFixedWidthBytes(const ArrowDataType& type);

// Value conversions of the encoders, exposed for tests.
// Equality of the encoders: bytes by content, numbers by numeric value (an
// integer equals a double of the same value), lists and maps by identity; NaN
// equals nothing.
[[nodiscard]] bool arrowEncoderValuesEqual(const ArrowValue& a, const ArrowValue& b);
// Whether a union member of `type` accepts `value`.
[[nodiscard]] bool arrowValueMatchesType(const ArrowValue& value, const ArrowDataType& type);
// IEEE 754 binary16 bits of `value` (ties away from zero).
[[nodiscard]] std::uint16_t arrowDoubleToHalf(double value);
// The unscaled integer of decimal text at `scale` (digits beyond it dropped).
[[nodiscard]] BigInt arrowParseScaledDecimal(std::string_view text, int scale);
// Milliseconds since the epoch of a date-like value.
[[nodiscard]] std::int64_t arrowDateMillis(const ArrowValue& value);
// The stored integer of a timestamp-like value in `unit`.
[[nodiscard]] std::int64_t arrowTimestampValue(const ArrowValue& value, ArrowTimeUnit unit);
// The shortest text that reads back to `value`, with at least one fraction
// digit, exponent form from 1e21 and below 1e-6 ("2.0", "1e+21", "1e-7").
[[nodiscard]] std::string arrowDoubleText(double value);

}  // namespace tandrel
