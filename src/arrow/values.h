#pragma once

// Cell values of Arrow data.
//
// `ArrowValue` is the one dynamic value type that cells, rows and the array
// encoders use: null (an absent cell), bool, a 64-bit integer, an
// arbitrary-precision integer (`BigInt`: every 64-bit Arrow integer cell,
// signed or unsigned), a double, UTF-8 text, bytes (an `ArrowBuffer` window,
// kept alive by the value), a list, a map (insertion-ordered, keys of any
// kind; struct cells are maps with text keys), and the three value classes
// below. A time point (`Timestamp`) is accepted as input by the encoders.
// Values are immutable; copying one shares its lists, maps and bytes.
//
// Columns of 8-, 16- and 32-bit integers, floats, times and durations give
// integers and doubles; dates, timestamps and decimals give the value classes.
//
// JSON form (`toJson` / `fromJson`; the test tools print it): null, booleans,
// integers, doubles and text as themselves; a list as an array; a map whose
// keys are all text as an object; any other map as {"$map": [[key, value],
// …]}; and tagged objects for the rest:
//   {"$bigint": "123"}                 arbitrary-precision integer
//   {"$double": "NaN"}                 also "Infinity", "-Infinity"
//   {"$bytes": "AAE="}                 bytes, standard Base64
//   {"$decimal": "-0.005"}             decimal text form (scale = digits after ".")
//   {"$timestamp": 1, "unit": "millisecond", "timezone": "UTC"}   (timezone only when set)
//   {"$date": 19000, "unit": "day"}    or "millisecond"
//   {"$datetime": "2024-01-02T03:04:05.000Z"}

#include "arrow/big_int.h"
#include "arrow/buffer.h"
#include "arrow/data_types.h"
#include "core/json.h"
#include "core/timestamp.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tandrel {

// A decimal: unscaledValue × 10^−scale.
class ArrowDecimalValue final {
public:
  ArrowDecimalValue(BigInt unscaledValue, int scale) : unscaledValue_(std::move(unscaledValue)), scale_(scale) {}
  [[nodiscard]] const BigInt& unscaledValue() const { return unscaledValue_; }
  [[nodiscard]] int scale() const { return scale_; }
  // "123.45", "-0.005"; scale 0 gives the integer alone; a negative scale
  // appends zeros ("500" for 5 with scale −2).
  [[nodiscard]] std::string toString() const;
  // Parses the text form back: the scale is the number of digits after ".".
  [[nodiscard]] static std::optional<ArrowDecimalValue> parse(std::string_view text);
  // Equal unscaled value and equal scale (1.0 with scale 1 ≠ 1.00 with scale 2).
  [[nodiscard]] bool operator==(const ArrowDecimalValue&) const = default;
  [[nodiscard]] std::size_t hash() const;

private:
  BigInt unscaledValue_;
  int scale_;
};

// A count of `unit`s since 1970-01-01T00:00:00 UTC, with the column's time
// zone (if any).
class ArrowTimestampValue final {
public:
  ArrowTimestampValue(ArrowTimeUnit unit, std::int64_t value, std::shared_ptr<const std::string> timezone = {})
      : unit_(unit), value_(value), timezone_(std::move(timezone)) {}
  ArrowTimestampValue(ArrowTimeUnit unit, std::int64_t value, std::optional<std::string> timezone);
  [[nodiscard]] ArrowTimeUnit unit() const { return unit_; }
  [[nodiscard]] std::int64_t value() const { return value_; }
  [[nodiscard]] std::optional<std::string> timezone() const;
  // The UTC time point, truncated toward zero to whole milliseconds. Fails
  // with RangeError when it lies beyond ±8,640,000,000,000,000 ms.
  [[nodiscard]] Timestamp dateTime() const;
  // The ISO-8601 UTC text of dateTime(), "2024-01-02T03:04:05.678Z".
  [[nodiscard]] std::string toString() const;
  [[nodiscard]] bool operator==(const ArrowTimestampValue& other) const;
  [[nodiscard]] std::size_t hash() const;

private:
  ArrowTimeUnit unit_;
  std::int64_t value_;
  std::shared_ptr<const std::string> timezone_;
};

// Days or milliseconds since 1970-01-01 UTC.
class ArrowDateValue final {
public:
  ArrowDateValue(ArrowDateUnit unit, std::int64_t value) : unit_(unit), value_(value) {}
  [[nodiscard]] ArrowDateUnit unit() const { return unit_; }
  [[nodiscard]] std::int64_t value() const { return value_; }
  // Midnight UTC of that day (or that millisecond); RangeError as above.
  [[nodiscard]] Timestamp dateTime() const;
  [[nodiscard]] std::string toString() const;
  [[nodiscard]] bool operator==(const ArrowDateValue&) const = default;
  [[nodiscard]] std::size_t hash() const;

private:
  ArrowDateUnit unit_;
  std::int64_t value_;
};

struct ArrowMapEntry;

class ArrowValue final {
public:
  enum class Kind : std::uint8_t {
    null,
    boolean,
    integer,
    bigInteger,
    floating,
    text,
    bytes,
    list,
    map,
    decimal,
    timestamp,
    date,
    dateTime,
  };
  using List = std::vector<ArrowValue>;
  using Map = std::vector<ArrowMapEntry>;

  ArrowValue() = default;
  ArrowValue(std::nullptr_t) {}
  ArrowValue(bool value) : data_(value) {}
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  ArrowValue(T value) : data_(fromIntegral(value)) {}
  ArrowValue(double value) : data_(value) {}
  ArrowValue(BigInt value);
  ArrowValue(std::string value) : data_(std::move(value)) {}
  ArrowValue(std::string_view value) : data_(std::string(value)) {}
  ArrowValue(const char* value) : data_(std::string(value)) {}
  ArrowValue(ArrowBuffer value) : data_(std::move(value)) {}
  ArrowValue(ArrowDecimalValue value) : data_(std::move(value)) {}
  ArrowValue(ArrowTimestampValue value) : data_(std::move(value)) {}
  ArrowValue(ArrowDateValue value) : data_(value) {}
  ArrowValue(Timestamp value) : data_(value) {}
  [[nodiscard]] static ArrowValue list(List items);
  [[nodiscard]] static ArrowValue map(Map entries);

  [[nodiscard]] Kind kind() const { return Kind(data_.index()); }
  [[nodiscard]] bool isNull() const { return data_.index() == 0; }

  // Typed reads; a value of another kind throws TypeError.
  [[nodiscard]] bool boolean() const;
  [[nodiscard]] std::int64_t integer() const;
  [[nodiscard]] const BigInt& bigInteger() const;
  [[nodiscard]] double floating() const;
  [[nodiscard]] const std::string& text() const;
  [[nodiscard]] const ArrowBuffer& bytes() const;
  [[nodiscard]] const List& items() const;
  [[nodiscard]] const Map& entries() const;
  [[nodiscard]] const ArrowDecimalValue& decimal() const;
  [[nodiscard]] const ArrowTimestampValue& timestamp() const;
  [[nodiscard]] const ArrowDateValue& date() const;
  [[nodiscard]] Timestamp dateTime() const;

  // Conversions that readers often want: an integer or a BigInt that fits;
  // any number as a double.
  [[nodiscard]] std::optional<std::int64_t> asInt64() const;
  [[nodiscard]] std::optional<double> asDouble() const;
  // The value under a text key of a map (null when there is none or this is
  // not a map).
  [[nodiscard]] const ArrowValue* find(std::string_view key) const;

  // The kind's name as used in error texts: "Null", "bool", "int", "BigInt",
  // "double", "String", "Uint8List", "List", "Map", "ArrowDecimalValue",
  // "ArrowTimestampValue", "ArrowDateValue", "DateTime".
  [[nodiscard]] const char* typeName() const;

  [[nodiscard]] Json toJson() const;
  // The inverse of toJson (integers beyond the 64-bit range as BigInt);
  // malformed tagged objects throw FormatError.
  [[nodiscard]] static ArrowValue fromJson(const Json& json);

  // Structural equality: same kind and same content (bytes by content, lists
  // and maps element by element; NaN is not equal to itself).
  [[nodiscard]] bool operator==(const ArrowValue& other) const;
  [[nodiscard]] std::size_t hash() const;

  // Identity of a list or map (shared storage); null otherwise.
  [[nodiscard]] const void* identity() const;

private:
  using Data = std::variant<std::monostate, bool, std::int64_t, BigInt, double, std::string, ArrowBuffer,
                            std::shared_ptr<const List>, std::shared_ptr<const Map>, ArrowDecimalValue,
                            ArrowTimestampValue, ArrowDateValue, Timestamp>;
  template <class T>
  static Data fromIntegral(T value) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= 8) {
      if (value > std::uint64_t(INT64_MAX)) return BigInt::fromUint64(value);
    }
    return std::int64_t(value);
  }
  [[noreturn]] void wrongKind(const char* expected) const;

  Data data_;
};

}  // namespace tandrel

template <>
struct std::hash<tandrel::ArrowValue> {
  std::size_t operator()(const tandrel::ArrowValue& value) const noexcept { return value.hash(); }
};

namespace tandrel {

struct ArrowMapEntry {
  ArrowValue key;
  ArrowValue value;
  [[nodiscard]] bool operator==(const ArrowMapEntry&) const = default;
};

// Builds map values: a repeated key keeps its first position and takes the
// later value.
class ArrowMapBuilder final {
public:
  void set(ArrowValue key, ArrowValue value);
  void reserve(std::size_t count) { entries_.reserve(count); }
  [[nodiscard]] ArrowValue build() { return ArrowValue::map(std::move(entries_)); }

private:
  ArrowValue::Map entries_;
  std::unordered_map<ArrowValue, std::size_t> index_;  // key → position, built once the map grows
};

// One row: column names (shared by the rows of one batch) and cell values.
// A null cell, and a cell past the end of a shorter column, is null.
class ArrowRow final {
public:
  ArrowRow() = default;
  ArrowRow(std::shared_ptr<const std::vector<std::string>> names, std::vector<ArrowValue> values)
      : names_(std::move(names)), values_(std::move(values)) {}
  [[nodiscard]] static ArrowRow of(std::vector<std::pair<std::string, ArrowValue>> cells);

  [[nodiscard]] std::size_t size() const { return values_.size(); }
  [[nodiscard]] const std::string& name(std::size_t i) const { return (*names_)[i]; }
  [[nodiscard]] const ArrowValue& value(std::size_t i) const { return values_[i]; }
  [[nodiscard]] const std::vector<ArrowValue>& values() const { return values_; }
  // The cell under `name`; null when there is no such column.
  [[nodiscard]] const ArrowValue* find(std::string_view name) const;
  [[nodiscard]] const ArrowValue& operator[](std::string_view name) const;
  [[nodiscard]] bool contains(std::string_view name) const { return find(name) != nullptr; }
  // An object from column name to the cell's JSON form.
  [[nodiscard]] Json toJson() const;

private:
  std::shared_ptr<const std::vector<std::string>> names_;
  std::vector<ArrowValue> values_;
};

}  // namespace tandrel
