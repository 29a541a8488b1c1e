/*
 * Models Arrow columns as a tree: a schema holds fields, a field points to a type, and nested
 * types hold further fields. Each concrete type is a final class that hands its own kTypeId to the
 * base constructor, and as<T>() relies on that tag to cast without RTTI. No setter exists on
 * types, fields or schemas, so a type object can be shared by many fields. Only ArrowMetadata
 * changes after construction, through set(), and fields and schemas expose theirs as const.
 */
#pragma once

// The Arrow data types, fields and schemas of the system's in-memory model.
// Types are immutable and shared (`ArrowDataTypePtr`); code dispatches on
// `typeId()` and casts with `as<T>()`. Fields and schemas are plain values.
// Parameters and enumeration values follow the Arrow schema definitions; an
// enumeration's underlying value is the number the Arrow schema uses for it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tandrel {

// The last name carries a suffix because double is a C++ keyword. toString uses the values as
// table indexes, so order matters here and in the enumerations below.
enum class ArrowFloatingPointPrecision : std::uint8_t { half, single, doublePrecision };
enum class ArrowDateUnit : std::uint8_t { day, millisecond };
// Shared by time, timestamp and duration types; from second to nanosecond each step is a thousand
// times finer.
enum class ArrowTimeUnit : std::uint8_t { second, millisecond, microsecond, nanosecond };
// In Arrow these count whole months, days with milliseconds, and months with days and nanoseconds.
// The parts stay separate because a month or day has no fixed length.
enum class ArrowIntervalUnit : std::uint8_t { yearMonth, dayTime, monthDayNano };
// In Arrow a sparse union has children as long as the union itself, while a dense one adds an
// offset per slot into shorter children.
enum class ArrowUnionMode : std::uint8_t { sparse, dense };

// "ArrowTimeUnit.second" and so on.
[[nodiscard]] std::string toString(ArrowFloatingPointPrecision value);
[[nodiscard]] std::string toString(ArrowDateUnit value);
[[nodiscard]] std::string toString(ArrowTimeUnit value);
[[nodiscard]] std::string toString(ArrowIntervalUnit value);
[[nodiscard]] std::string toString(ArrowUnionMode value);

// String-to-string metadata in insertion order; setting a key that is there
// replaces its value in place.
class ArrowMetadata final {
public:
  using Entry = std::pair<std::string, std::string>;
  ArrowMetadata() = default;
  // Applies the pairs in order through set(), so the last value given for a key wins.
  ArrowMetadata(std::initializer_list<Entry> entries);

  // Costs a scan over the entries, which suits the small maps expected of metadata less than large
  // ones.
  void set(std::string key, std::string value);
  // Returns null when the key is absent. The pointer belongs to this object and should not be kept
  // across a set().
  [[nodiscard]] const std::string* find(std::string_view key) const;
  [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  // Compares the entry vectors, so insertion order matters: a, b differs from b, a.
  [[nodiscard]] bool operator==(const ArrowMetadata&) const = default;

private:
  std::vector<Entry> entries_;
};

// The tag that code switches on. Each value belongs to exactly one class below; structType and
// unionType carry a suffix because the bare words are C++ keywords.
enum class ArrowTypeId : std::uint8_t {
  null,
  boolean,
  integer,
  floatingPoint,
  binary,
  utf8,
  fixedSizeBinary,
  date,
  time,
  timestamp,
  duration,
  interval,
  decimal,
  list,
  fixedSizeList,
  structType,
  map,
  unionType,
  dictionary,
  runEndEncoded,
};

// Declared ahead so that the shared pointer alias can be used by the classes that follow.
class ArrowDataType;
using ArrowDataTypePtr = std::shared_ptr<const ArrowDataType>;

// The abstract base of all types.
class ArrowDataType {
public:
  // Virtual, so deleting through a base pointer destroys the derived members as well.
  virtual ~ArrowDataType() = default;
  // Copying through the base would slice off the derived parameters; types are shared by pointer
  // instead.
  ArrowDataType(const ArrowDataType&) = delete;
  ArrowDataType& operator=(const ArrowDataType&) = delete;

  [[nodiscard]] ArrowTypeId typeId() const { return typeId_; }
  // The class name, "ArrowIntType" and so on (used in error texts).
  [[nodiscard]] virtual const char* className() const = 0;
  // Deep equality: same class and equal parameters.
  [[nodiscard]] virtual bool equals(const ArrowDataType& other) const = 0;

  // The type as T, or null when it is of another class.
  template <class T>
  [[nodiscard]] const T* as() const {
    // The static_cast is valid only because an id is used by a single class and that class passes
    // it to the base. A second class with the same id would make the cast undefined behavior.
    return typeId_ == T::kTypeId ? static_cast<const T*>(this) : nullptr;
  }

protected:
  // Protected, so that only derived classes can supply the tag.
  explicit ArrowDataType(ArrowTypeId id) : typeId_(id) {}

private:
  // Set once by the constructor; as<T>() depends on it agreeing with the real class.
  ArrowTypeId typeId_;
};

// Compares the types themselves. Using == on two ArrowDataTypePtr values compares addresses, so
// dereference both for deep equality.
[[nodiscard]] bool operator==(const ArrowDataType& a, const ArrowDataType& b);

// A named, typed column or child column.
class ArrowField final {
public:
  // Takes its arguments by value and moves them in, so callers can give up their strings and
  // pointers without a copy. Fields are nullable unless told otherwise.
  ArrowField(std::string name, ArrowDataTypePtr type, bool nullable = true, ArrowMetadata metadata = {});

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] const ArrowDataTypePtr& type() const { return type_; }
  [[nodiscard]] bool nullable() const { return nullable_; }
  [[nodiscard]] const ArrowMetadata& metadata() const { return metadata_; }
  // The value under "ARROW:extension:name", if any.
  [[nodiscard]] std::optional<std::string> extensionName() const;

  // Compares the types deeply, not by pointer; two null types are equal.
  [[nodiscard]] bool operator==(const ArrowField& other) const;

private:
  std::string name_;
  // Shared, so copying a field copies the pointer and not the type tree.
  ArrowDataTypePtr type_;
  bool nullable_;
  ArrowMetadata metadata_;
};

// The columns of a table, in order, and the table's metadata.
class ArrowSchema final {
public:
  ArrowSchema() = default;
  explicit ArrowSchema(std::vector<ArrowField> fields, ArrowMetadata metadata = {})
      : fields_(std::move(fields)), metadata_(std::move(metadata)) {}

  [[nodiscard]] const std::vector<ArrowField>& fields() const { return fields_; }
  [[nodiscard]] const ArrowMetadata& metadata() const { return metadata_; }
  // Memberwise: fields in column order, each by its own operator==, then the metadata.
  [[nodiscard]] bool operator==(const ArrowSchema&) const = default;

private:
  std::vector<ArrowField> fields_;
  ArrowMetadata metadata_;
};

// --- The type classes -----------------------------------------------------

class ArrowNullType final : public ArrowDataType {
public:
  // Public because as<T>() reads it from outside the class. Every type class declares one and must
  // pass the same value to the base.
  static constexpr ArrowTypeId kTypeId = ArrowTypeId::null;
  ArrowNullType() : ArrowDataType(kTypeId) {}
  // Saves allocating a new object per column. The constructor stays public, so other instances can
  // exist and code must not test for this type by pointer.
  [[nodiscard]] static const std::shared_ptr<const ArrowNullType>& instance();
  [[nodiscard]] const char* className() const override { return "ArrowNullType"; }
  // With no parameters to compare, the same id is full equality.
  [[nodiscard]] bool equals(const ArrowDataType& other) const override { return other.typeId() == kTypeId; }
};

class ArrowBoolType final : public ArrowDataType {
public:
  static constexpr ArrowTypeId kTypeId = ArrowTypeId::boolean;
  ArrowBoolType() : ArrowDataType(kTypeId) {}
  [[nodiscard]] static const std::shared_ptr<const ArrowBoolType>& instance();
  [[nodiscard]] const char* className() const override { return "ArrowBoolType"; }
  // Any two boolean types are equal, whether or not they are the shared instance.
  [[nodiscard]] bool equals(const ArrowDataType& other) const override { return other.typeId() == kTypeId; }
};

class ArrowIntType final : public ArrowDataType {
public:
  static constexpr ArrowTypeId kTypeId = ArrowTypeId::integer;
  // The width is in bits: a signed 32-bit integer is (32, true), an unsigned byte (8, false).
  ArrowIntType(int bitWidth, bool isSigned) : ArrowDataType(kTypeId), bitWidth_(bitWidth), signed_(isSigned) {}
  [[nodiscard]] int bitWidth() const { return bitWidth_; }
  [[nodiscard]] bool isSigned() const { return signed_; }
  [[nodiscard]] const char* className() const override { return "ArrowIntType"; }
  // Both width and signedness must match, so int32 and uint32 differ.
  [[nodiscard]] bool equals(const ArrowDataType& other) const override;

private:
  int bitWidth_;
  bool signed_;
};

class ArrowFloatingPointType final : public ArrowDataType {
public:
  static constexpr ArrowTypeId kTypeId = ArrowTypeId::floatingPoint;
  // Explicit, so a bare precision does not silently turn into a type.
  explicit ArrowFloatingPointType(ArrowFloatingPointPrecision precision)
      : ArrowDataType(kTypeId), precision_(precision) {}
  [[nodiscard]] ArrowFloatingPointPrecision precision() const { return precision_; }
  [[nodiscard]] const char* className() const override { return "ArrowFloatingPointType"; }
  [[nodiscard]] bool equals(const ArrowDataType& other) const override;

private:
  ArrowFloatingPointPrecision precision_;
};

// binary, large binary, binary view.
class ArrowBinaryType final : public ArrowDataType {
public:
  static constexpr ArrowTypeId kTypeId = ArrowTypeId::binary;
  // In Arrow, large means 64-bit offsets instead of 32-bit ones, and view means fixed-size view
  // entries that may point into separate data buffers.
  ArrowBinaryType(bool large, bool view) : ArrowDataType(kTypeId), large_(large), view_(view) {}
  [[nodiscard]] static const std::shared_ptr<const ArrowBinaryType>& plain();
  // The accessor is largeType because large() is already the flag getter.
  [[nodiscard]] static const std::shared_ptr<const ArrowBinaryType>& largeType();
  [[nodiscard]] static const std::shared_ptr<const ArrowBinaryType>& viewType();
  [[nodiscard]] bool large() const { return large_; }
  [[nodiscard]] bool view() const { return view_; }
  [[nodiscard]] const char* className() const override { return "ArrowBinaryType"; }
  [[nodiscard]] bool equals(const ArrowDataType& other) const override;

private:
  bool large_;
  bool view_;
};

// utf8, large utf8, utf8 view.
class ArrowUtf8Type final : public ArrowDataType {
public:
  static constexpr ArrowTypeId kTypeId = ArrowTypeId::utf8;
  // Takes the same flags as ArrowBinaryType, but the separate id keeps text and raw bytes unequal
  // even with matching flags.
  ArrowUtf8Type(bool large, bool view) : ArrowDataType(kTypeId), large_(large), view_(view) {}
  // The three accessors cover (false, false), (true, false) and (false, true).
  [[nodiscard]] static const std::shared_ptr<const ArrowUtf8Type>& plain();
  [[nodiscard]] static const std::shared_ptr<const ArrowUtf8Type>& largeType();
  [[nodiscard]] static const std::shared_ptr<const ArrowUtf8Type>& viewType();
  [[nodiscard]] bool large() const { return large_; }
  [[nodiscard]] bool view() const { return view_; }
  [[nodiscard]] const char* className() const override { return "ArrowUtf8Type"; }
  [[nodiscard]] bool equals(const ArrowDataType& other) const override;

private:
  bool large_;
  bool view_;
};

class ArrowFixedSizeBinaryType final : public ArrowDataType {
public:
  static constexpr ArrowTypeId kTypeId = ArrowTypeId::fixedSizeBinary;
  // The width is in bytes, unlike the bitWidth of the integer, time and decimal types; a 128-bit
  // value is 16.
  explicit ArrowFixedSizeBinaryType(int byteWidth) : ArrowDataType(kTypeId), byteWidth_(byteWidth) {}
  [[nodiscard]] int byteWidth() const { return byteWidth_; }
  [[nodiscard]] const char* className() const override { return "ArrowFixedSizeBinaryType"; }
  [[nodiscard]] bool equals(const ArrowDataType& other) const override;

private:
  int byteWidth_;
};

// date32 (day), date64 (millisecond).
class ArrowDateType final : public ArrowDataType {
public:
  static constexpr ArrowTypeId kTypeId = ArrowTypeId::date;
  // The unit alone tells the two date types apart; no separate bit width is kept.
  explicit ArrowDateType(ArrowDateUnit unit) : ArrowDataType(kTypeId), unit_(unit) {}
  [[nodiscard]] ArrowDateUnit unit() const { return unit_; }
  [[nodiscard]] const char* className() const override { return "ArrowDateType"; }
  [[nodiscard]] bool equals(const ArrowDataType& other) const override;

private:
  ArrowDateUnit unit_;
};

class ArrowTimeType final : public ArrowDataType {
public:
  static constexpr ArrowTypeId kTypeId = ArrowTypeId::time;
  // Arrow pairs seconds and milliseconds with 32 bits, microseconds and nanoseconds with 64. The
  // constructor stores the pair as given, so callers must pass a matching one.
  ArrowTimeType(ArrowTimeUnit unit, int bitWidth) : ArrowDataType(kTypeId), unit_(unit), bitWidth_(bitWidth) {}
  [[nodiscard]] ArrowTimeUnit unit() const { return unit_; }
  [[nodiscard]] int bitWidth() const { return bitWidth_; }
  [[nodiscard]] const char* className() const override { return "ArrowTimeType"; }
  // Compares unit and width, without converting between units.
  [[nodiscard]] bool equals(const ArrowDataType& other) const override;

private:
  ArrowTimeUnit unit_;
  int bitWidth_;
};

class ArrowTimestampType final : public ArrowDataType {
public:
  static constexpr ArrowTypeId kTypeId = ArrowTypeId::timestamp;
  // No value means a timestamp without a time zone, which is unequal to one holding an empty
  // string.
  explicit ArrowTimestampType(ArrowTimeUnit unit, std::optional<std::string> timezone = std::nullopt);
  [[nodiscard]] ArrowTimeUnit unit() const { return unit_; }
  [[nodiscard]] const std::optional<std::string>& timezone() const { return timezone_; }
  // The time zone shared with the cells of columns of this type.
  [[nodiscard]] const std::shared_ptr<const std::string>& sharedTimezone() const { return sharedTimezone_; }
  [[nodiscard]] const char* className() const override { return "ArrowTimestampType"; }
  [[nodiscard]] bool equals(const ArrowDataType& other) const override;

private:
  ArrowTimeUnit unit_;
  std::optional<std::string> timezone_;
  // A second copy of timezone_ on the heap, made in the constructor and null exactly when
  // timezone_ has no value. Holders of the pointer keep the text alive even after the type is
  // gone.
  std::shared_ptr<const std::string> sharedTimezone_;
};

class ArrowDurationType final : public ArrowDataType {
public:
  static constexpr ArrowTypeId kTypeId = ArrowTypeId::duration;
  // Uses the same unit enumeration as time and timestamp, yet never equals either, since their ids
  // differ.
  explicit ArrowDurationType(ArrowTimeUnit unit) : ArrowDataType(kTypeId), unit_(unit) {}
  [[nodiscard]] ArrowTimeUnit unit() const { return unit_; }
  [[nodiscard]] const char* className() const override { return "ArrowDurationType"; }
  [[nodiscard]] bool equals(const ArrowDataType& other) const override;

private:
  ArrowTimeUnit unit_;
};

class ArrowIntervalType final : public ArrowDataType {
public:
  static constexpr ArrowTypeId kTypeId = ArrowTypeId::interval;
  // The unit decides which parts a value has, so changing it changes the layout of the cells and
  // not just their scale.
  explicit ArrowIntervalType(ArrowIntervalUnit unit) : ArrowDataType(kTypeId), unit_(unit) {}
  [[nodiscard]] ArrowIntervalUnit unit() const { return unit_; }
  [[nodiscard]] const char* className() const override { return "ArrowIntervalType"; }
  [[nodiscard]] bool equals(const ArrowDataType& other) const override;

private:
  ArrowIntervalUnit unit_;
};

class ArrowDecimalType final : public ArrowDataType {
public:
  static constexpr ArrowTypeId kTypeId = ArrowTypeId::decimal;
  // A decimal is an integer of bitWidth bits divided by ten to the power of scale: 12345 with
  // scale 2 reads as 123.45. Precision is the number of decimal digits.
  ArrowDecimalType(int bitWidth, int precision, int scale)
      : ArrowDataType(kTypeId), bitWidth_(bitWidth), precision_(precision), scale_(scale) {}
  [[nodiscard]] int bitWidth() const { return bitWidth_; }
  [[nodiscard]] int precision() const { return precision_; }
  [[nodiscard]] int scale() const { return scale_; }
  [[nodiscard]] const char* className() const override { return "ArrowDecimalType"; }
  // All three parameters must match; 1.5 and 1.50 style differences in scale make distinct types.
  [[nodiscard]] bool equals(const ArrowDataType& other) const override;

private:
  int bitWidth_;
  int precision_;
  int scale_;
};

// list, large list, list view, large list view.
class ArrowListType final : public ArrowDataType {
public:
  static constexpr ArrowTypeId kTypeId = ArrowTypeId::list;
  // The flags combine freely, giving the four variants. In Arrow a plain list derives lengths from
  // neighboring offsets, while a view stores an offset and a size for each list.
  explicit ArrowListType(ArrowField field, bool large = false, bool view = false)
      : ArrowDataType(kTypeId), field_(std::move(field)), large_(large), view_(view) {}
  [[nodiscard]] const ArrowField& field() const { return field_; }
  [[nodiscard]] bool large() const { return large_; }
  [[nodiscard]] bool view() const { return view_; }
  [[nodiscard]] const char* className() const override { return "ArrowListType"; }
  [[nodiscard]] bool equals(const ArrowDataType& other) const override;

private:
  // Held by value, but its type is a shared pointer, so nesting does not copy subtrees.
  ArrowField field_;
  bool large_;
  bool view_;
};

class ArrowFixedSizeListType final : public ArrowDataType {
public:
  static constexpr ArrowTypeId kTypeId = ArrowTypeId::fixedSizeList;
  // Arrow needs no offsets here because position gives the range: with listSize 3, list 2 covers
  // child values 6 to 8.
  ArrowFixedSizeListType(ArrowField field, int listSize)
      : ArrowDataType(kTypeId), field_(std::move(field)), listSize_(listSize) {}
  [[nodiscard]] const ArrowField& field() const { return field_; }
  [[nodiscard]] int listSize() const { return listSize_; }
  [[nodiscard]] const char* className() const override { return "ArrowFixedSizeListType"; }
  [[nodiscard]] bool equals(const ArrowDataType& other) const override;

private:
  ArrowField field_;
  int listSize_;
};

class ArrowStructType final : public ArrowDataType {
public:
  static constexpr ArrowTypeId kTypeId = ArrowTypeId::structType;
  // Child order is part of the type, and equality respects it.
  explicit ArrowStructType(std::vector<ArrowField> fields) : ArrowDataType(kTypeId), fields_(std::move(fields)) {}
  [[nodiscard]] const std::vector<ArrowField>& fields() const { return fields_; }
  [[nodiscard]] const char* className() const override { return "ArrowStructType"; }
  [[nodiscard]] bool equals(const ArrowDataType& other) const override;

private:
  std::vector<ArrowField> fields_;
};

// `entries` is a field whose type is a struct of a key and a value field.
class ArrowMapType final : public ArrowDataType {
public:
  static constexpr ArrowTypeId kTypeId = ArrowTypeId::map;
  // keysSorted records a claim about the data; nothing is sorted or verified here.
  explicit ArrowMapType(ArrowField entries, bool keysSorted = false)
      : ArrowDataType(kTypeId), entries_(std::move(entries)), keysSorted_(keysSorted) {}
  [[nodiscard]] const ArrowField& entries() const { return entries_; }
  [[nodiscard]] bool keysSorted() const { return keysSorted_; }
  [[nodiscard]] const char* className() const override { return "ArrowMapType"; }
  // The flag counts, so a sorted and an unsorted map over equal entries are different types.
  [[nodiscard]] bool equals(const ArrowDataType& other) const override;

private:
  ArrowField entries_;
  bool keysSorted_;
};

// `typeIds` has one id per child field, in child order.
class ArrowUnionType final : public ArrowDataType {
public:
  static constexpr ArrowTypeId kTypeId = ArrowTypeId::unionType;
  // A slot's type id is looked up in typeIds to find its child: with ids 5 and 7, a slot marked 7
  // takes its value from fields[1]. The ids therefore need not equal child positions.
  ArrowUnionType(ArrowUnionMode mode, std::vector<std::int32_t> typeIds, std::vector<ArrowField> fields)
      : ArrowDataType(kTypeId), mode_(mode), typeIds_(std::move(typeIds)), fields_(std::move(fields)) {}
  [[nodiscard]] ArrowUnionMode mode() const { return mode_; }
  [[nodiscard]] const std::vector<std::int32_t>& typeIds() const { return typeIds_; }
  [[nodiscard]] const std::vector<ArrowField>& fields() const { return fields_; }
  [[nodiscard]] const char* className() const override { return "ArrowUnionType"; }
  [[nodiscard]] bool equals(const ArrowDataType& other) const override;

private:
  ArrowUnionMode mode_;
  // Runs parallel to fields_; both vectors must keep the same length and order.
  std::vector<std::int32_t> typeIds_;
  std::vector<ArrowField> fields_;
};

// A dictionary-encoded column: indices of `indexType` into a dictionary of
// `valueType` values, sent separately under `id`.
class ArrowDictionaryType final : public ArrowDataType {
public:
  static constexpr ArrowTypeId kTypeId = ArrowTypeId::dictionary;
  // Both type pointers must be set, because equals dereferences them without a check.
  ArrowDictionaryType(std::int64_t id, std::shared_ptr<const ArrowIntType> indexType, ArrowDataTypePtr valueType,
                      bool ordered = false)
      : ArrowDataType(kTypeId), id_(id), indexType_(std::move(indexType)), valueType_(std::move(valueType)),
        ordered_(ordered) {}
  [[nodiscard]] std::int64_t id() const { return id_; }
  // Typed as ArrowIntType, so the compiler already rules out other index types.
  [[nodiscard]] const std::shared_ptr<const ArrowIntType>& indexType() const { return indexType_; }
  [[nodiscard]] const ArrowDataTypePtr& valueType() const { return valueType_; }
  [[nodiscard]] bool ordered() const { return ordered_; }
  [[nodiscard]] const char* className() const override { return "ArrowDictionaryType"; }
  [[nodiscard]] bool equals(const ArrowDataType& other) const override;

private:
  std::int64_t id_;
  std::shared_ptr<const ArrowIntType> indexType_;
  ArrowDataTypePtr valueType_;
  // In Arrow, true says that the order of dictionary values is meaningful, so indices can be
  // compared in place of values.
  bool ordered_;
};

class ArrowRunEndEncodedType final : public ArrowDataType {
public:
  static constexpr ArrowTypeId kTypeId = ArrowTypeId::runEndEncoded;
  // Run ends are cumulative positions, not lengths: ends 3, 5 with values a, b decode to a, a, a,
  // b, b.
  ArrowRunEndEncodedType(ArrowField runEnds, ArrowField values)
      : ArrowDataType(kTypeId), runEnds_(std::move(runEnds)), values_(std::move(values)) {}
  [[nodiscard]] const ArrowField& runEnds() const { return runEnds_; }
  [[nodiscard]] const ArrowField& values() const { return values_; }
  [[nodiscard]] const char* className() const override { return "ArrowRunEndEncodedType"; }
  [[nodiscard]] bool equals(const ArrowDataType& other) const override;

private:
  // In Arrow this child and values_ have one entry per run, so both are usually shorter than the
  // column they describe.
  ArrowField runEnds_;
  ArrowField values_;
};

}  // namespace tandrel
