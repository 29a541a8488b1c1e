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

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tandrel {

// One dictionary collected while a batch is encoded: its distinct values in
// order of first appearance.
class ArrowEncodedDictionary final {
public:
  ArrowEncodedDictionary(std::int64_t id, ArrowDataTypePtr valueType, const std::vector<ArrowValue>& values);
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
  const ArrowEncodedDictionary& dictionaryFor(const ArrowDictionaryType& type, const std::vector<ArrowValue>& values);
  [[nodiscard]] const std::vector<std::unique_ptr<ArrowEncodedDictionary>>& dictionaries() const {
    return dictionaries_;
  }

private:
  std::vector<std::unique_ptr<ArrowEncodedDictionary>> dictionaries_;
};

// Encodes the columns of one batch (or one dictionary) into a body.
class ArrowBatchEncoder final {
public:
  explicit ArrowBatchEncoder(ArrowEncoderContext& context) : context_(context) {}

  void writeArray(const ArrowField& field, const std::vector<ArrowValue>& values) {
    writeValues(*field.type(), values);
  }
  void writeValues(const ArrowDataType& type, const std::vector<ArrowValue>& values);
  [[nodiscard]] ArrowEncodedBatch finish(std::int64_t length);

private:
  void addNode(const std::vector<ArrowValue>& values);
  void addBuffer(const std::uint8_t* data, std::size_t size);
  void addBuffer(const std::vector<std::uint8_t>& bytes) { addBuffer(bytes.data(), bytes.size()); }
  void addValidity(const std::vector<ArrowValue>& values);
  void writeFixedWidth(const ArrowDataType& type, const std::vector<ArrowValue>& values);
  void writeVariableBytes(const std::vector<ArrowValue>& values, bool large, bool text, const ArrowDataType& type);
  void writeBinaryView(const std::vector<ArrowValue>& values, bool text);
  void writeList(const ArrowListType& type, const ArrowField& element, const std::vector<ArrowValue>& values,
                 bool large, bool view);
  void writeFixedSizeList(const ArrowFixedSizeListType& type, const std::vector<ArrowValue>& values);
  void writeStruct(const ArrowStructType& type, const std::vector<ArrowValue>& values);
  void writeMap(const ArrowMapType& type, const std::vector<ArrowValue>& values);
  void writeUnion(const ArrowUnionType& type, const std::vector<ArrowValue>& values);
  void writeRunEndEncoded(const ArrowRunEndEncodedType& type, const std::vector<ArrowValue>& values);

  ArrowEncoderContext& context_;
  ArrowEncodedBatch batch_;
};

// The body of a batch: each schema field's column values, in order.
[[nodiscard]] ArrowEncodedBatch encodeArrowRecordBatch(const std::vector<ArrowField>& fields,
                                                      const std::vector<ArrowArrayPtr>& columns,
                                                      ArrowEncoderContext& context);
// The body of one dictionary's DictionaryBatch.
[[nodiscard]] ArrowEncodedBatch encodeArrowDictionaryBatch(const ArrowEncodedDictionary& dictionary);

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
