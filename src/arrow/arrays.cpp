/*
 * Turns Arrow buffers into cell values, one array class per physical layout, decoding a cell when
 * it is asked for and not before. Constructors compare buffer sizes with the claimed length, while
 * what the buffers contain (offsets, view references, type ids, run ends) is checked when a cell
 * is read. A read goes through at(): the nested classes resolve a slot to child slots and call
 * at() on the child, until a buffer-backed, bytes or value array produces the value. List and
 * run-end encoded reads share a per-thread budget, opened by the outermost of them, that bounds
 * how much one cell may expand to. Cells of JSON extension columns are finally passed through
 * decodeArrowExtensionValue.
 */
#include "arrow/arrays.h"

#include "arrow/exceptions.h"
#include "arrow/type_syntax.h"
#include "arrow/utf8.h"
#include "core/errors.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "arrow/unaligned.h"
#include <limits>

namespace tandrel {

// The loads below copy stored bytes straight into native numbers without swapping them, so a
// big-endian build would read wrong values; it is stopped at compile time instead.
static_assert(std::endian::native == std::endian::little, "Arrow buffers are read as little-endian");

namespace {

// Used where a read of a single cell leaves its buffer. Sizes that are wrong for a whole array are
// reported by the require functions as ArrowIpcFormatException when the array is made.
[[noreturn]] void pastEnd(const char* what) {
  throw RangeError(std::string("read past the end of the ") + what + " buffer");
}

// The element of `width` (> 0) bytes at `index` of `buffer`, range-checked.
const std::uint8_t* elementAt(const ArrowBuffer& buffer, std::int64_t index, std::int64_t width, const char* what) {
  // Dividing the size instead of multiplying the index keeps a huge index from overflowing. With
  // 10 bytes and width 4 there are 2 whole elements, so index 2 fails and the 2 trailing bytes are
  // never read.
  if (index < 0 || index >= std::int64_t(buffer.size()) / width) pastEnd(what);
  return buffer.data() + index * width;
}

std::string describeArray(const ArrowField& field) { return "array \"" + field.name() + "\""; }

// Buffers must hold the slots their array claims; checked before anything is
// read or allocated.
void requireElements(const ArrowField& field, std::int64_t count, std::int64_t width, const ArrowBuffer& buffer,
                     const char* what) {
  // A width of 0 means that cells are read without touching the buffer (a zero-width decimal or
  // fixed-size binary) or fail when read (an unsupported integer width). It has to pass here,
  // because the next line divides by it.
  if (width <= 0 || count <= 0) return;
  if (count > std::int64_t(buffer.size()) / width) {
    throw ArrowIpcFormatException(describeArray(field) + " has " + std::to_string(count) + " " + what +
                                  " entries of " + std::to_string(width) + " bytes but its buffer holds only " +
                                  std::to_string(buffer.size()) + " bytes");
  }
}

void requireBits(const ArrowField& field, std::int64_t length, const ArrowBuffer& buffer, const char* what) {
  // Rounds up to whole bytes without adding to length first, which could overflow near the
  // maximum: 9 slots need 9 / 8 = 1 byte plus 1 for the remaining bit, so 2.
  const std::int64_t bytes = length / 8 + (length % 8 ? 1 : 0);
  if (bytes > std::int64_t(buffer.size())) {
    throw ArrowIpcFormatException(describeArray(field) + " has " + std::to_string(length) + " slots but its " +
                                  what + " bitmap holds only " + std::to_string(buffer.size()) + " bytes");
  }
}

// length + 1 offsets, when there is at least one slot.
void requireOffsets(const ArrowField& field, std::int64_t length, std::int64_t width, const ArrowBuffer& buffer) {
  // The >= stands for length + 1 > entries, without computing length + 1. A 12-byte buffer of
  // 4-byte offsets holds 3 of them, so 2 slots pass and 3 slots fail. A zero-length array may come
  // with an empty buffer.
  if (length > 0 && length >= std::int64_t(buffer.size()) / width) {
    throw ArrowIpcFormatException(describeArray(field) + " has " + std::to_string(length) + " slots but its offsets " +
                                  "buffer holds only " + std::to_string(buffer.size()) + " bytes");
  }
}

void requireNonNegative(const ArrowField& field, std::int64_t value, const char* what) {
  if (value < 0) {
    throw ArrowIpcFormatException(describeArray(field) + " has a negative " + what + " " + std::to_string(value));
  }
}

// Splits the IEEE 754 binary16 bits into 1 sign, 5 exponent and 10 mantissa bits and scales the
// mantissa as an integer. Every half value fits a double exactly, so nothing is rounded.
double halfToDouble(std::uint16_t bits) {
  const int sign = bits >> 15;
  const int exponent = (bits >> 10) & 0x1F;
  const int mantissa = bits & 0x3FF;
  double value;
  if (exponent == 0) {
    // Zero and the subnormals, which have no implicit leading bit: the smallest, mantissa 1, is
    // 2^-24.
    value = std::ldexp(double(mantissa), -24);
  } else if (exponent == 31) {
    // All NaN patterns become the one quiet NaN, so a payload is not kept.
    value = mantissa ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
  } else {
    // The implicit leading bit is 0x400, and 25 is the exponent bias 15 plus the 10 mantissa bits.
    // For 0x3C00 the exponent is 15 and the mantissa 0, which gives 1024 * 2^-10 = 1.0.
    value = std::ldexp(double(mantissa | 0x400), exponent - 25);
  }
  // Negating, rather than subtracting from zero, keeps the sign of a stored negative zero.
  return sign ? -value : value;
}

// Bounds the recursion of fromPlainJson, and so its stack use. The root has depth 0, so a value at
// depth 512 is still converted and one at 513 throws.
constexpr int kMaxJsonDepth = 512;

// Rebuilds a parsed JSON tree as Arrow values: arrays become lists and objects become maps with
// text keys. The FormatError for excessive depth abandons the whole conversion, and
// decodeArrowExtensionValue then falls back to the stored value.
ArrowValue fromPlainJson(const Json& json, int depth) {
  if (depth > kMaxJsonDepth) throw FormatError("JSON value is nested too deeply");
  switch (json.type()) {
    case Json::value_t::array: {
      ArrowValue::List items;
      items.reserve(json.size());
      for (const auto& item : json) items.push_back(fromPlainJson(item, depth + 1));
      return ArrowValue::list(std::move(items));
    }
    case Json::value_t::object: {
      ArrowMapBuilder builder;
      for (auto it = json.begin(); it != json.end(); ++it) {
        builder.set(ArrowValue(it.key()), fromPlainJson(it.value(), depth + 1));
      }
      return builder.build();
    }
    case Json::value_t::boolean: return json.get<bool>();
    case Json::value_t::number_integer: return json.get<std::int64_t>();
    case Json::value_t::number_unsigned: return json.get<std::uint64_t>();
    case Json::value_t::number_float: return json.get<double>();
    case Json::value_t::string: return json.get<std::string>();
    // JSON null ends up here and becomes the null value.
    default: return {};
  }
}

// The items one outermost cell read may still materialise; nested list
// reads share the outermost one's budget.
class CellBudget final {
public:
  // Only the outermost object on the thread sets the limit; nested ones just count the depth, so
  // their own limit is ignored. With a limit of 10, a cell of 3 lists of 4 items takes 3, leaving
  // 7, then 4, leaving 3, and the next 4 are refused.
  explicit CellBudget(std::int64_t limit) {
    if (depth_++ == 0) remaining_ = limit;
  }
  // Must run once for each construction, also when a read throws; otherwise depth_ would stay
  // above 0 and later reads would go on with a used-up budget. This is also why copying is
  // deleted: a copy would lower the depth without having raised it.
  ~CellBudget() { --depth_; }
  CellBudget(const CellBudget&) = delete;
  CellBudget& operator=(const CellBudget&) = delete;

  // Draws on whichever budget is open on this thread, so callers need a CellBudget alive further
  // up the stack. A refused request takes nothing, and an accepted one is not given back until a
  // new outermost read starts.
  static bool take(std::int64_t count) {
    if (count > remaining_) return false;
    remaining_ -= count;
    return true;
  }

private:
  // Kept per thread, so that reads of the same array on several threads do not use up each other's
  // budget.
  static inline thread_local int depth_ = 0;
  static inline thread_local std::int64_t remaining_ = 0;
};

}  // namespace

// --- ArrowArray ---------------------------------------------------------------

ArrowArray::ArrowArray(ArrowField field, std::int64_t length) : field_(std::move(field)), length_(length) {
  // Being in the base constructor, this runs before the derived constructors do their size checks,
  // which can therefore rely on a length that is not negative.
  requireNonNegative(field_, length, "length");
}

void ArrowArray::checkIndex(std::int64_t index) const {
  if (index < 0) throw RangeError("Index out of range (index): index must not be negative: " + std::to_string(index));
  if (index >= length_) {
    throw RangeError("Index out of range (index): index should be less than " + std::to_string(length_) + ": " +
                     std::to_string(index));
  }
}

// Decodes every slot anew through the virtual at(). A list column read this way opens a new budget
// for each cell, so the cell limit does not bound the column as a whole.
std::vector<ArrowValue> ArrowArray::values() const {
  std::vector<ArrowValue> out;
  out.reserve(std::size_t(length_));
  for (std::int64_t i = 0; i < length_; ++i) out.push_back(at(i));
  return out;
}

// The null count is taken as given, not counted from the bitmap. A count of 0 makes all slots
// valid whatever the bits say, and so does an empty bitmap whatever the count says. Only in the
// remaining case is the bitmap consulted, so only then must it be long enough. allValid_ looks at
// the member bitmap_, as the parameter has been moved from by then.
ArrowValidity::ArrowValidity(const ArrowField& field, std::int64_t length, ArrowBuffer bitmap, std::int64_t nullCount)
    : bitmap_(std::move(bitmap)), nullCount_(nullCount), allValid_(nullCount == 0 || bitmap_.isEmpty()) {
  requireNonNegative(field, nullCount, "null count");
  if (!allValid_) requireBits(field, length, bitmap_, "validity");
}

// --- ArrowValueArray ------------------------------------------------------------

ArrowValueArray::ArrowValueArray(ArrowField field, std::vector<ArrowValue> values)
    : ArrowArray(std::move(field), std::int64_t(values.size())), values_(std::move(values)),
      json_(isArrowJsonField(this->field())) {}

// Leaves values_ empty while the length may be anything, so an array of nulls takes no storage per
// slot. at() recognises this form by the empty vector.
ArrowValueArray::ArrowValueArray(ArrowField field, std::int64_t length)
    : ArrowArray(std::move(field), length), json_(false) {}

std::shared_ptr<const ArrowValueArray> ArrowValueArray::nulls(ArrowField field, std::int64_t length) {
  return std::shared_ptr<const ArrowValueArray>(new ArrowValueArray(std::move(field), length));
}

ArrowValue ArrowValueArray::at(std::int64_t index) const {
  checkIndex(index);
  // An array made from values has length values_.size(), so with no values checkIndex has already
  // thrown. Getting here with an empty vector therefore means the all-null form.
  if (values_.empty()) return {};
  const ArrowValue& value = values_[std::size_t(index)];
  return json_ ? decodeArrowExtensionValue(field(), value) : value;
}

// --- ArrowBufferBackedArray -------------------------------------------------

enum class ArrowBufferBackedArray::Decoder : std::uint8_t {
  boolean,
  int8,
  uint8,
  int16,
  uint16,
  int32,
  uint32,
  int64,
  uint64,
  unsupportedInt,
  float16,
  float32,
  float64,
  decimal,
  date32,
  date64,
  time32,
  time64,
  timestamp,
  duration,
  intervalYearMonth,
  intervalDayTime,
  intervalMonthDayNano,
  fixedSizeBinary,
};

// Resolves the type once into decoder_ and width_, so that reading a cell is a single switch with
// no casts of the type. Each case that breaks out of the switch must leave width_ right, because
// the size check and the alignment test after it depend on it.
ArrowBufferBackedArray::ArrowBufferBackedArray(ArrowField field, std::int64_t length, ArrowBuffer validity,
                                               ArrowBuffer values, std::int64_t nullCount)
    : ArrowArray(std::move(field), length), validity_(this->field(), length, std::move(validity), nullCount),
      values_(std::move(values)), json_(isArrowJsonField(this->field())) {
  const ArrowDataType& type = *this->field().type();
  switch (type.typeId()) {
    case ArrowTypeId::boolean:
      decoder_ = Decoder::boolean;
      // Booleans are bits, so they are checked here and return before the byte-width check. An
      // empty values buffer is accepted for any length, and decode() then reads each valid slot as
      // false.
      if (!values_.isEmpty()) requireBits(this->field(), length, values_, "values");
      return;
    case ArrowTypeId::integer: {
      const auto& t = *type.as<ArrowIntType>();
      // Kept so that decode() can name the width when it refuses an unsupported one.
      bitWidth_ = t.bitWidth();
      switch (t.bitWidth()) {
        case 8: decoder_ = t.isSigned() ? Decoder::int8 : Decoder::uint8; width_ = 1; break;
        case 16: decoder_ = t.isSigned() ? Decoder::int16 : Decoder::uint16; width_ = 2; break;
        case 32: decoder_ = t.isSigned() ? Decoder::int32 : Decoder::uint32; width_ = 4; break;
        case 64: decoder_ = t.isSigned() ? Decoder::int64 : Decoder::uint64; width_ = 8; break;
        default: decoder_ = Decoder::unsupportedInt; break;  // fails when a cell is read
      }
      break;
    }
    case ArrowTypeId::floatingPoint:
      switch (type.as<ArrowFloatingPointType>()->precision()) {
        case ArrowFloatingPointPrecision::half: decoder_ = Decoder::float16; width_ = 2; break;
        case ArrowFloatingPointPrecision::single: decoder_ = Decoder::float32; width_ = 4; break;
        case ArrowFloatingPointPrecision::doublePrecision: decoder_ = Decoder::float64; width_ = 8; break;
      }
      break;
    case ArrowTypeId::decimal: {
      const auto& t = *type.as<ArrowDecimalType>();
      // A negative width would slip through requireElements, which skips widths of 0 and below,
      // and later reach decode() as a byte count, so it is refused here.
      if (t.bitWidth() < 0) {
        throw ArrowIpcFormatException("unsupported decimal bit width " + std::to_string(t.bitWidth()));
      }
      decoder_ = Decoder::decimal;
      // 128 bits give 16 bytes. A width under 8 bits gives 0, which decode() answers with an
      // unscaled value of zero, without reading the buffer.
      width_ = t.bitWidth() / 8;
      scale_ = t.scale();
      break;
    }
    case ArrowTypeId::date:
      if (type.as<ArrowDateType>()->unit() == ArrowDateUnit::day) {
        decoder_ = Decoder::date32;
        width_ = 4;
      } else {
        decoder_ = Decoder::date64;
        width_ = 8;
      }
      break;
    case ArrowTypeId::time:
      // Any bit width other than 32 is read as 64-bit slots.
      if (type.as<ArrowTimeType>()->bitWidth() == 32) {
        decoder_ = Decoder::time32;
        width_ = 4;
      } else {
        decoder_ = Decoder::time64;
        width_ = 8;
      }
      break;
    case ArrowTypeId::timestamp: {
      const auto& t = *type.as<ArrowTimestampType>();
      decoder_ = Decoder::timestamp;
      width_ = 8;
      timeUnit_ = t.unit();
      timezone_ = t.sharedTimezone();
      break;
    }
    case ArrowTypeId::duration: decoder_ = Decoder::duration; width_ = 8; break;
    case ArrowTypeId::interval:
      switch (type.as<ArrowIntervalType>()->unit()) {
        case ArrowIntervalUnit::yearMonth: decoder_ = Decoder::intervalYearMonth; width_ = 4; break;
        case ArrowIntervalUnit::dayTime: decoder_ = Decoder::intervalDayTime; width_ = 8; break;
        case ArrowIntervalUnit::monthDayNano: decoder_ = Decoder::intervalMonthDayNano; width_ = 16; break;
      }
      break;
    case ArrowTypeId::fixedSizeBinary: {
      const int byteWidth = type.as<ArrowFixedSizeBinaryType>()->byteWidth();
      decoder_ = Decoder::fixedSizeBinary;
      // Zero and negative widths both become 0, for which decode() returns an empty buffer.
      width_ = byteWidth < 1 ? 0 : byteWidth;
      break;
    }
    default:
      throw ArrowIpcFormatException(std::string("unsupported Arrow data type ") + type.className());
  }
  requireElements(this->field(), length, width_, values_, "values");
  // `valuesAs` hands out typed pointers, which must be aligned. Buffers of a
  // stream that starts at an aligned address are; a window at an odd address
  // (a stream written without padding, or kept inside other bytes) is copied
  // once, here, rather than read element by element.
  if (storedAs() && reinterpret_cast<std::uintptr_t>(values_.data()) % std::uintptr_t(width_) != 0) {
    // storedAs() answers only for decoders whose width_ is 1, 2, 4 or 8, so the modulo above
    // cannot divide by zero. Layouts without a typed pointer, such as decimals and intervals, stay
    // where they are and are read with unaligned loads.
    values_ = ArrowBuffer::copyOf(values_.data(), values_.size());
  }
}

// Describes the slots as plain C++ numbers: floating or not, signed or not, and bytes per slot.
// Dates, times, timestamps and durations answer as the signed integers they are stored as, so the
// unit has to come from the type. Booleans, half floats, decimals, intervals and fixed-size binary
// have no such form and give none.
std::optional<ArrowBufferBackedArray::StoredType> ArrowBufferBackedArray::storedAs() const {
  switch (decoder_) {
    case Decoder::int8: return StoredType{false, true, 1};
    case Decoder::uint8: return StoredType{false, false, 1};
    case Decoder::int16: return StoredType{false, true, 2};
    case Decoder::uint16: return StoredType{false, false, 2};
    case Decoder::int32:
    case Decoder::date32:
    case Decoder::time32: return StoredType{false, true, 4};
    case Decoder::uint32: return StoredType{false, false, 4};
    case Decoder::int64:
    case Decoder::date64:
    case Decoder::time64:
    case Decoder::timestamp:
    case Decoder::duration: return StoredType{false, true, 8};
    case Decoder::uint64: return StoredType{false, false, 8};
    case Decoder::float32: return StoredType{true, true, 4};
    case Decoder::float64: return StoredType{true, true, 8};
    default: return std::nullopt;
  }
}

// Asks for an exact match, since a typed pointer reinterprets the slots and converts nothing: a
// 32-bit column asked for as 64-bit integers would join neighbouring cells and run past the end.
void ArrowBufferBackedArray::requireStoredAs(bool floating, bool isSigned, std::size_t width) const {
  const auto stored = storedAs();
  if (stored && stored->floating == floating && stored->isSigned == isSigned && stored->width == width) return;
  const std::string asked = floating ? std::to_string(width * 8) + "-bit floats"
                                     : std::to_string(width * 8) + "-bit " + (isSigned ? "signed" : "unsigned") +
                                           " integers";
  throw TypeError(describeArray(field()) + " of type " + formatArrowDataType(*field().type()) +
                  " does not store " + asked);
}

const std::uint8_t* ArrowBufferBackedArray::element(std::int64_t index, std::int64_t width) const {
  return elementAt(values_, index, width, "values");
}

bool ArrowBufferBackedArray::isNull(std::int64_t index) const {
  checkIndex(index);
  return !validity_.isValid(index);
}

ArrowValue ArrowBufferBackedArray::at(std::int64_t index) const {
  checkIndex(index);
  // Tested before decoding, so whatever bytes lie under a null slot are neither interpreted nor
  // able to raise an error.
  if (!validity_.isValid(index)) return {};
  if (json_) return decodeArrowExtensionValue(field(), decode(index));
  return decode(index);
}

// The integer in a slot without building an ArrowValue for the plain integer types, which matters
// because dictionary lookups and run searches call it for each step. None means that the slot is
// null or holds no integer.
std::optional<std::int64_t> ArrowBufferBackedArray::integerAt(std::int64_t index) const {
  checkIndex(index);
  if (!validity_.isValid(index)) return std::nullopt;
  // The cell of a JSON column is the decoded JSON, not the stored number, so such columns must
  // take the slower way through at().
  if (!json_) {
    switch (decoder_) {
      case Decoder::int8: return loadUnaligned<std::int8_t>(element(index, 1));
      case Decoder::uint8: return loadUnaligned<std::uint8_t>(element(index, 1));
      case Decoder::int16: return loadUnaligned<std::int16_t>(element(index, 2));
      case Decoder::uint16: return loadUnaligned<std::uint16_t>(element(index, 2));
      case Decoder::int32: return loadUnaligned<std::int32_t>(element(index, 4));
      case Decoder::uint32: return loadUnaligned<std::uint32_t>(element(index, 4));
      case Decoder::int64: return loadUnaligned<std::int64_t>(element(index, 8));
      case Decoder::uint64: {
        const auto v = loadUnaligned<std::uint64_t>(element(index, 8));
        // Clamped, since a plain cast would turn large values negative. As a dictionary position
        // INT64_MAX is beyond any dictionary, so the slot reads as null.
        return v > std::uint64_t(INT64_MAX) ? INT64_MAX : std::int64_t(v);
      }
      default: break;
    }
  }
  const ArrowValue value = at(index);
  if (value.kind() == ArrowValue::Kind::integer) return value.integer();
  if (value.kind() == ArrowValue::Kind::bigInteger) return value.bigInteger().toInt64Clamped();
  return std::nullopt;
}

// Expects a slot that the caller has already checked for range and validity; it does not look at
// the bitmap itself.
ArrowValue ArrowBufferBackedArray::decode(std::int64_t i) const {
  switch (decoder_) {
    case Decoder::boolean: {
      if (values_.isEmpty()) return false;
      // Bits are numbered from the least significant one of each byte: slot 10 is bit 2 (10 & 7)
      // of byte 1 (10 >> 3).
      return bool((*elementAt(values_, i >> 3, 1, "values") >> (i & 7)) & 1);
    }
    case Decoder::int8: return loadUnaligned<std::int8_t>(element(i, 1));
    case Decoder::uint8: return loadUnaligned<std::uint8_t>(element(i, 1));
    case Decoder::int16: return loadUnaligned<std::int16_t>(element(i, 2));
    case Decoder::uint16: return loadUnaligned<std::uint16_t>(element(i, 2));
    case Decoder::int32: return loadUnaligned<std::int32_t>(element(i, 4));
    case Decoder::uint32: return loadUnaligned<std::uint32_t>(element(i, 4));
    // Signed and unsigned 64-bit columns give BigInt cells, while narrower integers, and the
    // time64 and duration cells below, start from plain integers. Code that takes integer cells
    // has to accept both kinds, as indexAt and runEndAt do.
    case Decoder::int64: return BigInt(loadUnaligned<std::int64_t>(element(i, 8)));
    case Decoder::uint64: return BigInt::fromUint64(loadUnaligned<std::uint64_t>(element(i, 8)));
    case Decoder::unsupportedInt:
      throw ArrowIpcFormatException("unsupported integer bit width " + std::to_string(bitWidth_));
    case Decoder::float16: return halfToDouble(loadUnaligned<std::uint16_t>(element(i, 2)));
    case Decoder::float32: return double(loadUnaligned<float>(element(i, 4)));
    case Decoder::float64: return loadUnaligned<double>(element(i, 8));
    case Decoder::decimal:
      // elementAt divides by the width, so a zero-width decimal must be answered before it is
      // called.
      if (width_ == 0) return ArrowDecimalValue(BigInt(), scale_);
      return ArrowDecimalValue(BigInt::fromTwosComplement(element(i, width_), std::size_t(width_)), scale_);
    case Decoder::date32: return ArrowDateValue(ArrowDateUnit::day, loadUnaligned<std::int32_t>(element(i, 4)));
    case Decoder::date64: return ArrowDateValue(ArrowDateUnit::millisecond, loadUnaligned<std::int64_t>(element(i, 8)));
    case Decoder::time32: return loadUnaligned<std::int32_t>(element(i, 4));
    case Decoder::time64: return loadUnaligned<std::int64_t>(element(i, 8));
    case Decoder::timestamp: return ArrowTimestampValue(timeUnit_, loadUnaligned<std::int64_t>(element(i, 8)), timezone_);
    case Decoder::duration: return loadUnaligned<std::int64_t>(element(i, 8));
    case Decoder::intervalYearMonth: {
      const auto* p = element(i, 4);
      return ArrowValue::map({{"months", loadUnaligned<std::int32_t>(p)}});
    }
    case Decoder::intervalDayTime: {
      const auto* p = element(i, 8);
      return ArrowValue::map({{"days", loadUnaligned<std::int32_t>(p)}, {"milliseconds", loadUnaligned<std::int32_t>(p + 4)}});
    }
    case Decoder::intervalMonthDayNano: {
      // One 16-byte slot holds three fields: months in bytes 0 to 3, days in 4 to 7 and
      // nanoseconds in 8 to 15. They stay separate in the map because months and days have no
      // fixed length.
      const auto* p = element(i, 16);
      return ArrowValue::map({{"months", loadUnaligned<std::int32_t>(p)},
                              {"days", loadUnaligned<std::int32_t>(p + 4)},
                              {"nanoseconds", loadUnaligned<std::int64_t>(p + 8)}});
    }
    case Decoder::fixedSizeBinary:
      if (width_ == 0) return ArrowBuffer();
      // element() does the range check, and the pointer difference turns its result back into an
      // offset: slot 3 of width 5 is the slice of 5 bytes from offset 15.
      return values_.slice(std::size_t(element(i, width_) - values_.data()), std::size_t(width_));
  }
  return {};
}

// --- ArrowVariableBytesArray ------------------------------------------------

ArrowVariableBytesArray::ArrowVariableBytesArray(ArrowField field, std::int64_t length, ArrowBuffer validity,
                                                 ArrowBuffer offsets, ArrowBuffer data, std::int64_t nullCount,
                                                 bool large, bool text)
    : ArrowArray(std::move(field), length), validity_(this->field(), length, std::move(validity), nullCount),
      offsets_(std::move(offsets)), data_(std::move(data)), large_(large), text_(text),
      json_(isArrowJsonField(this->field())) {
  // Only the number of offsets is checked here. Where they point is checked by viewAt for the cell
  // being read, so a bad offset fails that cell and not the whole column.
  requireOffsets(this->field(), length, large ? 8 : 4, offsets_);
}

bool ArrowVariableBytesArray::isNull(std::int64_t index) const {
  checkIndex(index);
  return !validity_.isValid(index);
}

std::string_view ArrowVariableBytesArray::viewAt(std::int64_t index) const {
  checkIndex(index);
  if (!validity_.isValid(index)) return {};
  std::int64_t start, end;
  if (large_) {
    start = loadUnaligned<std::int64_t>(elementAt(offsets_, index, 8, "offsets"));
    end = loadUnaligned<std::int64_t>(elementAt(offsets_, index + 1, 8, "offsets"));
  } else {
    start = loadUnaligned<std::int32_t>(elementAt(offsets_, index, 4, "offsets"));
    end = loadUnaligned<std::int32_t>(elementAt(offsets_, index + 1, 4, "offsets"));
  }
  // Covers empty cells and also offsets that decrease. The empty view is cut from data_ instead of
  // being a default one, because bytesAt subtracts the start of data_ from its pointer.
  if (end <= start) return data_.chars().substr(0, 0);
  // Since end > start at this point, testing start from below and end from above covers the whole
  // range. Offsets 4 and 9 in 10 bytes of data give the 5 bytes from 4.
  if (start < 0 || end > std::int64_t(data_.size())) pastEnd("data");
  return data_.chars().substr(std::size_t(start), std::size_t(end - start));
}

ArrowBuffer ArrowVariableBytesArray::bytesAt(std::int64_t index) const {
  const std::string_view bytes = viewAt(index);
  // Has to come before the subtraction: for a null slot viewAt returns a view that does not point
  // into data_. The index itself was checked inside viewAt.
  if (!validity_.isValid(index)) return {};
  return data_.slice(std::size_t(bytes.data() - data_.chars().data()), bytes.size());
}

ArrowValue ArrowVariableBytesArray::at(std::int64_t index) const {
  checkIndex(index);
  if (!validity_.isValid(index)) return {};
  ArrowValue value = text_ ? ArrowValue(decodeArrowUtf8(viewAt(index))) : ArrowValue(bytesAt(index));
  return json_ ? decodeArrowExtensionValue(field(), std::move(value)) : value;
}

// --- ArrowBinaryViewArray ---------------------------------------------------

ArrowBinaryViewArray::ArrowBinaryViewArray(ArrowField field, std::int64_t length, ArrowBuffer validity,
                                           ArrowBuffer views, std::vector<ArrowBuffer> dataBuffers,
                                           std::int64_t nullCount, bool text)
    : ArrowArray(std::move(field), length), validity_(this->field(), length, std::move(validity), nullCount),
      views_(std::move(views)), dataBuffers_(std::move(dataBuffers)), text_(text),
      json_(isArrowJsonField(this->field())) {
  // Checks that there are 16 bytes of view for each slot. The data buffers a view refers to are
  // checked in locate() when that cell is read.
  requireElements(this->field(), length, 16, views_, "view");
}

bool ArrowBinaryViewArray::isNull(std::int64_t index) const {
  checkIndex(index);
  return !validity_.isValid(index);
}

std::string_view ArrowBinaryViewArray::viewAt(std::int64_t index) const {
  const auto [buffer, offset, size] = locate(index);
  // No buffer means a null slot, while an empty value has a buffer and size 0. viewAt returns an
  // empty view for both, so callers that must tell them apart use isNull.
  if (!buffer) return {};
  return buffer->chars().substr(offset, size);
}

ArrowBuffer ArrowBinaryViewArray::bytesAt(std::int64_t index) const {
  const auto [buffer, offset, size] = locate(index);
  if (!buffer) return {};
  return buffer->slice(offset, size);
}

// Finds the bytes of a slot as buffer, offset and size, so that viewAt and bytesAt share one set
// of checks. The first 4 bytes of a 16-byte view are the size, which decides how the other 12 are
// read.
ArrowBinaryViewArray::Location ArrowBinaryViewArray::locate(std::int64_t index) const {
  checkIndex(index);
  if (!validity_.isValid(index)) return {};
  const std::uint8_t* view = elementAt(views_, index, 16, "views");
  const std::int32_t size = loadUnaligned<std::int32_t>(view);
  if (size > 12) {
    // A value longer than 12 bytes lies in a separate data buffer: bytes 8 to 11 of the view give
    // the buffer's index and bytes 12 to 15 the offset in it. Bytes 4 to 7, a copy of the value's
    // prefix, are not needed here.
    const std::int32_t bufferIndex = loadUnaligned<std::int32_t>(view + 8);
    if (bufferIndex < 0 || std::size_t(bufferIndex) >= dataBuffers_.size()) {
      throw ArrowIpcFormatException("binary view references an unknown data buffer");
    }
    const std::int32_t offset = loadUnaligned<std::int32_t>(view + 12);
    const ArrowBuffer& data = dataBuffers_[std::size_t(bufferIndex)];
    // The sum is taken in 64 bits, as an offset and a size that each fit 32 bits can overflow when
    // added.
    if (offset < 0 || std::int64_t(offset) + size > std::int64_t(data.size())) pastEnd("view data");
    return {&data, std::size_t(offset), std::size_t(size)};
  }
  // A negative size is not above 12 either, so it arrives here and must be stopped before it is
  // converted to an unsigned one.
  if (size < 0) pastEnd("views");
  // Short values are stored inside the view after the size, so the location points into views_
  // itself: slot 2 starts at byte 32, and with size 5 its value is bytes 36 to 40.
  return {&views_, std::size_t(view + 4 - views_.data()), std::size_t(size)};
}

ArrowValue ArrowBinaryViewArray::at(std::int64_t index) const {
  checkIndex(index);
  if (!validity_.isValid(index)) return {};
  ArrowValue value = text_ ? ArrowValue(decodeArrowUtf8(viewAt(index))) : ArrowValue(bytesAt(index));
  return json_ ? decodeArrowExtensionValue(field(), std::move(value)) : value;
}

// --- ArrowListArray ---------------------------------------------------------

ArrowListArray::ArrowListArray(ArrowField field, std::int64_t length, ArrowValidity validity, Layout layout,
                               ArrowBuffer offsets, ArrowBuffer sizes, std::int64_t listSize, ArrowArrayPtr child,
                               std::int64_t cellLimit)
    : ArrowArray(std::move(field), length), validity_(std::move(validity)), layout_(layout),
      offsets_(std::move(offsets)), sizes_(std::move(sizes)), listSize_(listSize), child_(std::move(child)),
      cellLimit_(cellLimit) {
  // Views store an offset and a size for each slot, so they need length entries of both, while
  // plain offsets need one more than length. The child's length is not compared here for any
  // layout; itemRange does that for each cell.
  switch (layout_) {
    case Layout::offsets32:
    case Layout::offsets64: requireOffsets(this->field(), length, layout_ == Layout::offsets64 ? 8 : 4, offsets_); break;
    case Layout::views32:
    case Layout::views64: {
      const std::int64_t width = layout_ == Layout::views64 ? 8 : 4;
      requireElements(this->field(), length, width, offsets_, "offset");
      requireElements(this->field(), length, width, sizes_, "size");
      break;
    }
    case Layout::fixedSize: requireNonNegative(this->field(), listSize_, "list size"); break;
  }
}

std::shared_ptr<const ArrowListArray> ArrowListArray::withOffsets(ArrowField field, std::int64_t length,
                                                                  ArrowValidity validity, ArrowBuffer offsets,
                                                                  bool large, ArrowArrayPtr child,
                                                                  std::int64_t cellLimit) {
  // The parts a layout does not use are passed empty or as 0: sizes belong to views, and listSize
  // to fixed-size lists. start() and size() choose by layout_ and so never look at them.
  return std::make_shared<const ArrowListArray>(std::move(field), length, std::move(validity),
                                                large ? Layout::offsets64 : Layout::offsets32, std::move(offsets),
                                                ArrowBuffer(), 0, std::move(child), cellLimit);
}

std::shared_ptr<const ArrowListArray> ArrowListArray::withViews(ArrowField field, std::int64_t length,
                                                                ArrowValidity validity, ArrowBuffer offsets,
                                                                ArrowBuffer sizes, bool large, ArrowArrayPtr child,
                                                                std::int64_t cellLimit) {
  return std::make_shared<const ArrowListArray>(std::move(field), length, std::move(validity),
                                                large ? Layout::views64 : Layout::views32, std::move(offsets),
                                                std::move(sizes), 0, std::move(child), cellLimit);
}

std::shared_ptr<const ArrowListArray> ArrowListArray::fixedSize(ArrowField field, std::int64_t length,
                                                                ArrowValidity validity, std::int64_t listSize,
                                                                ArrowArrayPtr child, std::int64_t cellLimit) {
  return std::make_shared<const ArrowListArray>(std::move(field), length, std::move(validity), Layout::fixedSize,
                                                ArrowBuffer(), ArrowBuffer(), listSize, std::move(child), cellLimit);
}

std::int64_t ArrowListArray::start(std::int64_t index) const {
  switch (layout_) {
    case Layout::offsets32:
    case Layout::views32: return loadUnaligned<std::int32_t>(elementAt(offsets_, index, 4, "offsets"));
    case Layout::offsets64:
    case Layout::views64: return loadUnaligned<std::int64_t>(elementAt(offsets_, index, 8, "offsets"));
    case Layout::fixedSize: {
      std::int64_t start;
      // List size and index are both 64-bit, so their product can overflow; that is reported as a
      // read past the child, which it would be. With a list size of 3, slot 4 starts at child slot
      // 12.
      if (__builtin_mul_overflow(listSize_, index, &start)) pastEnd("child");
      return start;
    }
  }
  return 0;
}

// Child slots the list claims to span, as stored: decreasing offsets or a negative stored size
// give a negative result, which itemRange treats as an empty list.
std::int64_t ArrowListArray::size(std::int64_t index) const {
  switch (layout_) {
    case Layout::offsets32:
      // Widened before subtracting, because the difference of two 32-bit offsets need not fit 32
      // bits.
      return std::int64_t(loadUnaligned<std::int32_t>(elementAt(offsets_, index + 1, 4, "offsets"))) -
             loadUnaligned<std::int32_t>(elementAt(offsets_, index, 4, "offsets"));
    case Layout::offsets64: {
      std::int64_t size;
      // The 64-bit offsets have no wider type to subtract in, so overflow is detected instead.
      if (__builtin_sub_overflow(loadUnaligned<std::int64_t>(elementAt(offsets_, index + 1, 8, "offsets")),
                                 loadUnaligned<std::int64_t>(elementAt(offsets_, index, 8, "offsets")), &size)) {
        pastEnd("child");
      }
      return size;
    }
    case Layout::views32: return loadUnaligned<std::int32_t>(elementAt(sizes_, index, 4, "sizes"));
    case Layout::views64: return loadUnaligned<std::int64_t>(elementAt(sizes_, index, 8, "sizes"));
    case Layout::fixedSize: return listSize_;
  }
  return 0;
}

bool ArrowListArray::isNull(std::int64_t index) const {
  checkIndex(index);
  return !validity_.isValid(index);
}

namespace {

// The child slots of a valid list slot: checked against the child before
// anything is allocated, and charged to the cell's budget.
std::pair<std::int64_t, std::int64_t> itemRange(const ArrowListArray& list, std::int64_t index) {
  const std::int64_t first = list.start(index);
  const std::int64_t count = list.size(index);
  // Tested before the start is looked at, so an empty list is accepted wherever its offset points,
  // and takes nothing from the budget.
  if (count < 1) return {first, 0};
  const std::int64_t childLength = list.child()->length();
  // Written as a subtraction because first + count could overflow. With 10 child slots, a list of
  // 3 from slot 8 fails, as 8 > 10 - 3.
  if (first < 0 || first > childLength - count) {
    throw RangeError("Index out of range (index): list slot " + std::to_string(index) + " spans " +
                     std::to_string(count) + " child slots from " + std::to_string(first) + ", the child has " +
                     std::to_string(childLength));
  }
  if (!CellBudget::take(count)) {
    throw ArrowIpcFormatException("list slot " + std::to_string(index) + " holds " + std::to_string(count) +
                                  " values, more than a cell may hold (" + std::to_string(list.cellLimit()) +
                                  " in all)");
  }
  return {first, count};
}

}  // namespace

ArrowValue ArrowListArray::at(std::int64_t index) const {
  // Must stay alive through the loop below: nested lists draw on it from their own at(), which is
  // how the limit covers the cell as a whole and not each level.
  const CellBudget budget(cellLimit_);
  checkIndex(index);
  if (!validity_.isValid(index)) return {};
  const auto [first, count] = itemRange(*this, index);
  ArrowValue::List items;
  items.reserve(std::size_t(count));
  for (std::int64_t k = 0; k < count; ++k) items.push_back(child_->at(first + k));
  return ArrowValue::list(std::move(items));
}

// --- ArrowStructArray -------------------------------------------------------

ArrowStructArray::ArrowStructArray(ArrowField field, std::int64_t length, ArrowValidity validity,
                                   std::vector<ArrowArrayPtr> children)
    : ArrowArray(std::move(field), length), validity_(std::move(validity)), children_(std::move(children)) {}

bool ArrowStructArray::isNull(std::int64_t index) const {
  checkIndex(index);
  return !validity_.isValid(index);
}

ArrowValue ArrowStructArray::at(std::int64_t index) const {
  // A struct opens no budget of its own. Read on its own, each list among its children starts a
  // fresh one; read inside a list, they all share that list's.
  checkIndex(index);
  if (!validity_.isValid(index)) return {};
  ArrowMapBuilder builder;
  builder.reserve(children_.size());
  for (const auto& child : children_) {
    // Children are indexed by the struct's own slot. A child shorter than the struct gives null
    // for the missing slots instead of failing the row.
    builder.set(ArrowValue(child->name()), index < child->length() ? child->at(index) : ArrowValue());
  }
  return builder.build();
}

// --- ArrowMapArray ----------------------------------------------------------

ArrowMapArray::ArrowMapArray(ArrowField field, std::int64_t length, ArrowValidity validity,
                             std::shared_ptr<const ArrowListArray> entries)
    : ArrowArray(std::move(field), length), validity_(std::move(validity)), entries_(std::move(entries)) {}

bool ArrowMapArray::isNull(std::int64_t index) const {
  checkIndex(index);
  return !validity_.isValid(index);
}

// The entries of one slot in stored order, with repeated keys kept. None means a null map, and an
// empty vector an empty one. Validity exists twice, on the map and on its entries list: a slot
// that is null only in the latter gives an empty vector.
std::optional<std::vector<ArrowMapEntry>> ArrowMapArray::entriesAt(std::int64_t index) const {
  checkIndex(index);
  if (!validity_.isValid(index)) return std::nullopt;
  std::vector<ArrowMapEntry> out;
  if (const auto* rows = dynamic_cast<const ArrowStructArray*>(entries_->child().get())) {
    // The entries read straight from the key and value children, as the
    // struct rows would give them (the later of two children with one name
    // wins); other children are still read, so that their failures show.
    const CellBudget budget(entries_->cellLimit());
    if (!entries_->isNull(index)) {
      const auto [first, count] = itemRange(*entries_, index);
      const ArrowArray* key = nullptr;
      const ArrowArray* value = nullptr;
      // Runs through all children without stopping at a match, since a later child of the same
      // name has to replace an earlier one.
      for (const auto& child : rows->children()) {
        if (child->name() == "key") key = child.get();
        if (child->name() == "value") value = child.get();
      }
      // Gives null when the entries have no such child, or when that child ends before this row.
      auto cell = [](const ArrowArray* child, std::int64_t row) {
        return child && row < child->length() ? child->at(row) : ArrowValue();
      };
      out.reserve(std::size_t(count));
      for (std::int64_t row = first; row < first + count; ++row) {
        // Null entry rows are left out, as they are in the general path below, where a null item
        // is not a map.
        if (rows->isNull(row)) continue;
        for (const auto& child : rows->children()) {
          if (child.get() != key && child.get() != value && row < child->length()) (void)child->at(row);
        }
        out.push_back({cell(key, row), cell(value, row)});
      }
    }
    return out;
  }
  // Entries that are not a plain struct array, for instance dictionary-encoded ones, are read as
  // whole cells. This must give the same result as the direct path above, so a change to one
  // belongs in the other.
  const ArrowValue cell = entries_->at(index);
  if (cell.kind() != ArrowValue::Kind::list) return out;
  out.reserve(cell.items().size());
  for (const auto& item : cell.items()) {
    if (item.kind() != ArrowValue::Kind::map) continue;
    const ArrowValue* key = item.find("key");
    const ArrowValue* value = item.find("value");
    out.push_back({key ? *key : ArrowValue(), value ? *value : ArrowValue()});
  }
  return out;
}

ArrowValue ArrowMapArray::at(std::int64_t index) const {
  // Moves the entries into a map builder. Callers that need repeated keys as separate entries use
  // entriesAt.
  auto entries = entriesAt(index);
  if (!entries) return {};
  ArrowMapBuilder builder;
  builder.reserve(entries->size());
  for (auto& entry : *entries) builder.set(std::move(entry.key), std::move(entry.value));
  return builder.build();
}

// --- ArrowUnionArray --------------------------------------------------------

ArrowUnionArray::ArrowUnionArray(ArrowField field, std::int64_t length, ArrowBuffer typeIds, ArrowBuffer offsets,
                                 std::vector<ArrowArrayPtr> children)
    : ArrowArray(std::move(field), length), typeIds_(std::move(typeIds)), offsets_(std::move(offsets)),
      children_(std::move(children)) {
  const auto* type = this->field().type()->as<ArrowUnionType>();
  // A field whose type is not a union leaves the array sparse and the table below without entries,
  // so its slots read as null.
  dense_ = type && type->mode() == ArrowUnionMode::dense;
  requireElements(this->field(), length, 1, typeIds_, "type id");
  if (dense_) requireElements(this->field(), length, 4, offsets_, "offset");
  // The table is indexed by type id + 128, so that ids from -128 to 127 map to 0 to 255, and -1
  // marks an id without a child. For the ids 5 and 7, entries 133 and 135 hold the child positions
  // 0 and 1.
  childOfTypeId_.fill(-1);
  if (type) {
    const auto& ids = type->typeIds();
    // The upper bound keeps each position within the 16-bit entries of the table.
    for (std::size_t p = 0; p < ids.size() && p < 0x7FFF; ++p) {
      if (ids[p] < -128 || ids[p] > 127) continue;
      auto& slot = childOfTypeId_[std::size_t(ids[p] + 128)];
      // When an id is repeated, the first child that has it is kept.
      if (slot < 0) slot = std::int16_t(p);
    }
  }
}

ArrowValue ArrowUnionArray::at(std::int64_t index) const {
  checkIndex(index);
  const std::int8_t typeId = loadUnaligned<std::int8_t>(elementAt(typeIds_, index, 1, "type ids"));
  const std::int16_t position = childOfTypeId_[std::size_t(typeId + 128)];
  // An id without a child reads as null instead of throwing, and so does a slot outside the child
  // below. Unions have no validity bitmap here; other nulls come from the child's own cell.
  if (position < 0 || std::size_t(position) >= children_.size()) return {};
  const ArrowArray& child = *children_[std::size_t(position)];
  // Dense children hold only their own values, so the slot comes from the offsets; sparse children
  // are as long as the union and use the same index.
  const std::int64_t slot = dense_ ? loadUnaligned<std::int32_t>(elementAt(offsets_, index, 4, "offsets")) : index;
  if (slot < 0 || slot >= child.length()) return {};
  return child.at(slot);
}

// --- ArrowDictionaryArray ---------------------------------------------------

ArrowDictionaryArray::ArrowDictionaryArray(ArrowField field, ArrowArrayPtr indices, ArrowArrayPtr dictionary)
    : ArrowArray(std::move(field), indices->length()), indices_(std::move(indices)),
      dictionary_(std::move(dictionary)) {}

// The dictionary position stored in a slot, or none for a null or non-integer index. Buffer-backed
// indices skip building a value; other arrays go through at() and may give either integer kind.
std::optional<std::int64_t> ArrowDictionaryArray::indexAt(std::int64_t index) const {
  if (const auto* leaf = dynamic_cast<const ArrowBufferBackedArray*>(indices_.get())) return leaf->integerAt(index);
  const ArrowValue value = indices_->at(index);
  if (value.kind() == ArrowValue::Kind::integer) return value.integer();
  if (value.kind() == ArrowValue::Kind::bigInteger) return value.bigInteger().toInt64Clamped();
  return std::nullopt;
}

ArrowValue ArrowDictionaryArray::at(std::int64_t index) const {
  const auto position = indexAt(index);
  // Positions outside the dictionary read as null, like missing ones. That includes unsigned
  // indices clamped to INT64_MAX.
  if (!position || *position < 0 || *position >= dictionary_->length()) return {};
  return dictionary_->at(*position);
}

// --- ArrowRunEndEncodedArray ------------------------------------------------

ArrowRunEndEncodedArray::ArrowRunEndEncodedArray(ArrowField field, std::int64_t length, ArrowArrayPtr runEnds,
                                                 ArrowArrayPtr values, std::int64_t cellLimit)
    : ArrowArray(std::move(field), length), runEnds_(std::move(runEnds)), values_(std::move(values)),
      cellLimit_(cellLimit) {}

namespace {

std::optional<std::int64_t> runEndAt(const ArrowArray& runEnds, std::int64_t k) {
  if (const auto* leaf = dynamic_cast<const ArrowBufferBackedArray*>(&runEnds)) return leaf->integerAt(k);
  const ArrowValue value = runEnds.at(k);
  if (value.kind() == ArrowValue::Kind::integer) return value.integer();
  if (value.kind() == ArrowValue::Kind::bigInteger) return value.bigInteger().toInt64Clamped();
  return std::nullopt;
}

}  // namespace

// Run ends are cumulative and exclusive, so a slot belongs to the first run whose end is greater
// than it: with ends 3, 5 and 9, slot 3 is in run 1.
std::optional<std::int64_t> ArrowRunEndEncodedArray::runOf(std::int64_t index) const {
  const std::int64_t runs = runEnds_->length();
  // A scan reads up to all run ends for one cell, so it costs as much budget as there are runs.
  // This stops nested run-end encoded arrays from multiplying scans without limit.
  auto chargeScan = [&] {
    if (!CellBudget::take(runs)) {
      throw ArrowIpcFormatException("run-end encoded slot " + std::to_string(index) + " scans " +
                                    std::to_string(runs) + " runs, more than a cell may read (" +
                                    std::to_string(cellLimit_) + " in all)");
    }
  };
  // The order of the ends is examined once and remembered. When the budget refuses the scan, the
  // exception leaves ascending_ unset, and the next read tries again.
  if (!ascending_) {
    chargeScan();
    // Ends that are all integers and never decrease: the first run whose end
    // exceeds the slot is then found by binary search, with the same result
    // as the scan.
    bool ascending = true;
    std::int64_t previous = INT64_MIN;
    for (std::int64_t k = 0; k < runs && ascending; ++k) {
      const auto end = runEndAt(*runEnds_, k);
      // A null or non-integer end counts as not ascending, which is what lets the binary search
      // dereference every end. Equal ends are allowed: they make an empty run, which the search
      // passes over.
      ascending = end && *end >= previous;
      if (end) previous = *end;
    }
    ascending_ = ascending;
  }
  if (*ascending_) {
    // Finds the first end above index in [lo, hi). For ends 3, 5, 9 and slot 4: mid 1 has end 5,
    // so hi becomes 1; mid 0 has end 3, so lo becomes 1, and run 1 is the answer.
    std::int64_t lo = 0, hi = runs;
    while (lo < hi) {
      const std::int64_t mid = lo + (hi - lo) / 2;
      if (*runEndAt(*runEnds_, mid) > index) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    // When no end exceeds the slot, lo reaches runs and there is no run; at() then returns null.
    if (lo < runs) return lo;
    return std::nullopt;
  }
  // Ends out of order need a scan for every read. The first such read pays twice, once for the
  // order check above and once here.
  chargeScan();
  for (std::int64_t k = 0; k < runs; ++k) {
    const auto end = runEndAt(*runEnds_, k);
    // Ends that are null or not integers are passed over, so the runs after them can still be
    // found.
    if (end && index < *end) return k;
  }
  return std::nullopt;
}

ArrowValue ArrowRunEndEncodedArray::at(std::int64_t index) const {
  // Opened before runOf, which charges its scans to it; the same budget then covers whatever the
  // run's value expands to.
  const CellBudget budget(cellLimit_);
  const auto run = runOf(index);
  // The run number is also the position in values_. A run beyond the end of the values reads as
  // null.
  if (!run || *run >= values_->length()) return {};
  return values_->at(*run);
}

// --- Extension values -------------------------------------------------------

bool isArrowJsonField(const ArrowField& field) {
  // Array constructors keep this answer in json_, so that cells of ordinary columns are read
  // without searching the metadata.
  const std::string* name = field.metadata().find("ARROW:extension:name");
  return name && *name == "arrow.json";
}

// Accepts the storage forms JSON may arrive in: text, bytes, or a list of byte values. Other kinds
// come back unchanged, and null stays null.
ArrowValue decodeArrowExtensionValue(const ArrowField& field, ArrowValue value) {
  if (value.isNull() || !isArrowJsonField(field)) return value;
  try {
    switch (value.kind()) {
      case ArrowValue::Kind::text: return fromPlainJson(json::parse(value.text()), 0);
      case ArrowValue::Kind::bytes: {
        const ArrowBuffer& bytes = value.bytes();
        return fromPlainJson(json::parse(decodeArrowUtf8(bytes.chars())), 0);
      }
      case ArrowValue::Kind::list: {
        std::string bytes;
        for (const auto& item : value.items()) {
          const auto byte = item.asInt64();
          // Every item must be a plain integer from 0 to 255; otherwise the list is not a byte
          // string and is returned as it is. The list [123, 125] becomes the text {} and so an
          // empty map.
          if (item.kind() != ArrowValue::Kind::integer || !byte || *byte < 0 || *byte > 255) return value;
          bytes.push_back(char(*byte));
        }
        return fromPlainJson(json::parse(decodeArrowUtf8(bytes)), 0);
      }
      default: return value;
    }
  } catch (const FormatError&) {
    // One cell that cannot be converted, for instance because it is nested too deeply, must not
    // make the column unreadable, so the reader gets the stored value. It is still whole here,
    // because the conversions above only read from it.
    return value;
  }
}

}  // namespace tandrel
