/*
 * Turns column values into the body of an Arrow record batch or dictionary batch, appended to a
 * QByteArray, and collects the nodes and buffer ranges that describe it. Columns go through one
 * ArrowBatchEncoder, whose write adds a node and then picks a writer by type; nested types gather
 * their child cells and call write again, so parents come before children. A writer depends on
 * addNode having run just before it, because addValidity reads the null count left there.
 * Dictionary columns are written as indices into a dictionary that the context keeps by id, and
 * encodeArrowDictionaryBatch writes that dictionary's values as a separate batch. A value that
 * does not suit its column throws, which can leave the output partly extended.
 */
#include "arrow/array_encoder.h"

#include "arrow/exceptions.h"
#include "arrow/type_syntax.h"
#include "arrow/utf8.h"
#include "core/errors.h"
#include "core/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace tandrel {

namespace {

using Kind = ArrowValue::Kind;
using Values = std::vector<ArrowValue>;
using Refs = ArrowValueRefs;

[[noreturn]] void failEncoding(const std::string& message) { throw ArrowIpcFormatException(message); }

[[noreturn]] void mismatch(const char* expected, const ArrowValue& value) {
  throw TypeError(std::string("expected a ") + expected + " value, received " + value.typeName());
}

bool isNumber(const ArrowValue& v) { return v.kind() == Kind::integer || v.kind() == Kind::floating; }

// A double that holds exactly an int64 value.
std::optional<std::int64_t> exactInteger(double d) {
  // The bounds come first because converting an out-of-range double to int64 is undefined. The
  // negated form also turns away NaN, for which both comparisons are false. The upper bound is
  // exclusive: 2^63 is a valid double but one more than the largest int64. So 3.0 gives 3, while
  // 3.5 and 1e19 give nothing.
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || std::trunc(d) != d) return std::nullopt;
  return std::int64_t(d);
}

// Has to agree with arrowEncoderValuesEqual: values that compare equal there must hash alike, or a
// dictionary lookup searches the wrong positions and misses them.
std::size_t encoderHash(const ArrowValue& v) {
  switch (v.kind()) {
    case Kind::integer: return std::hash<std::int64_t>()(v.integer()) ^ 0x51;
    case Kind::floating:
      // An integral double hashes as its integer, since 1 and 1.0 compare equal. This also gives
      // 0.0 and -0.0 one hash, as both convert to 0.
      if (auto i = exactInteger(v.floating())) return std::hash<std::int64_t>()(*i) ^ 0x51;
      return std::hash<double>()(v.floating());
    case Kind::bytes: return std::hash<std::string_view>()(v.bytes().chars());
    case Kind::list:
    // Lists and maps compare by identity, so the hash uses the same identity and does not walk
    // their contents.
    case Kind::map: return std::hash<const void*>()(v.identity());
    default: return v.hash();
  }
}

bool isNaN(const ArrowValue& v) { return v.kind() == Kind::floating && std::isnan(v.floating()); }


// An integer cell checked against the range of a `bits`-wide column.
BigInt integerOf(const ArrowValue& value) {
  // Null counts as zero, so the slot under a null cell still gets a defined value. The range is
  // not checked here; callers use fitsBits or integerFits for that.
  switch (value.kind()) {
    case Kind::null: return BigInt();
    case Kind::integer: return BigInt(value.integer());
    case Kind::bigInteger: return value.bigInteger();
    default: failEncoding(std::string("expected an integer value, received ") + value.typeName());
  }
}

[[noreturn]] void outOfRange(const std::string& what, const std::string& number, const ArrowDataType& type) {
  failEncoding(what + " " + number + " does not fit " + formatArrowDataType(type));
}

// The size test matters because memcpy must formally not be given a null pointer even for zero
// bytes, and addValidity passes exactly that through addBuffer.
void store(std::uint8_t* at, const void* value, std::size_t size) {
  if (size) std::memcpy(at, value, size);
}

// Goes through memcpy because `at` may not be aligned for T: a body starts wherever the output
// ended before it. The bytes land in host order, which the layout here takes to be little-endian.
template <class T>
void storeAs(std::uint8_t* at, T value) {
  std::memcpy(at, &value, sizeof value);
}

// The builtin reports overflow without performing a signed overflow, which would be undefined. The
// message shows the value before scaling.
std::int64_t checkedMultiply(std::int64_t value, std::int64_t factor) {
  std::int64_t out;
  if (__builtin_mul_overflow(value, factor, &out)) {
    throw RangeError("time value " + std::to_string(value) + " is outside the 64-bit range once scaled");
  }
  return out;
}

// These counts are powers of a thousand, so the larger of two is a whole multiple of the smaller.
// convertUnits depends on that for an exact factor.
std::int64_t unitsPerSecond(ArrowTimeUnit unit) {
  switch (unit) {
    case ArrowTimeUnit::second: return 1;
    case ArrowTimeUnit::millisecond: return 1000;
    case ArrowTimeUnit::microsecond: return 1000000;
    case ArrowTimeUnit::nanosecond: return 1000000000;
  }
  return 1;
}

// value in `from` units as `to` units, truncating toward zero; overflow is a
// RangeError, never a wrapped number.
std::int64_t convertUnits(std::int64_t value, std::int64_t from, std::int64_t to) {
  if (from == to) return value;
  // 5 seconds to milliseconds is 5 * (1000 / 1) = 5000. The other way, 1999 milliseconds is 1999 /
  // (1000 / 1) = 1 second, and -1999 gives -1.
  if (to > from) return checkedMultiply(value, to / from);
  return value / (from / to);
}

// The bytes of a binary cell.
std::string valueBytes(const ArrowValue& value) {
  switch (value.kind()) {
    case Kind::bytes: return std::string(value.bytes().chars());
    case Kind::list: {
      std::string out;
      out.reserve(value.items().size());
      for (const auto& item : value.items()) {
        if (item.kind() == Kind::integer) {
          // Keeps the low eight bits of the integer: 300 becomes 44 and -1 becomes 255.
          out.push_back(char(std::uint8_t(item.integer())));
        } else if (item.kind() == Kind::bigInteger) {
          out.push_back(char(std::uint8_t(item.bigInteger().toInt64Clamped())));
        } else {
          failEncoding(std::string("expected a binary value, received ") + value.typeName());
        }
      }
      return out;
    }
    default: failEncoding(std::string("expected a binary value, received ") + value.typeName());
  }
}

// An empty list passes, so in a union it matches a binary member as well as a list member, and the
// order of the members decides.
bool isListOfIntegers(const ArrowValue& value) {
  if (value.kind() != Kind::list) return false;
  for (const auto& item : value.items()) {
    if (item.kind() != Kind::integer && item.kind() != Kind::bigInteger) return false;
  }
  return true;
}

// Kinds other than the two integer ones give false, null included, so callers deal with null
// beforehand.
bool integerFits(const ArrowValue& value, int bits, bool isSigned) {
  if (value.kind() == Kind::integer) return BigInt(value.integer()).fitsBits(bits, isSigned);
  if (value.kind() == Kind::bigInteger) return value.bigInteger().fitsBits(bits, isSigned);
  return false;
}

}  // namespace

// --- Value conversions --------------------------------------------------------

bool arrowEncoderValuesEqual(const ArrowValue& a, const ArrowValue& b) {
  if (a.kind() == Kind::bytes && b.kind() == Kind::bytes) return a.bytes() == b.bytes();
  if (isNumber(a) && isNumber(b)) {
    if (a.kind() == Kind::integer && b.kind() == Kind::integer) return a.integer() == b.integer();
    // NaN differs from itself here, which is why the dictionary code treats it apart and why each
    // NaN in a run-end encoded column forms a run of its own.
    if (a.kind() == Kind::floating && b.kind() == Kind::floating) return a.floating() == b.floating();
    // A mixed pair is compared as integers. Converting the integer to double could lose bits:
    // 9007199254740993 would round to 9007199254740992.0, and two different values would count as
    // equal.
    const std::int64_t i = a.kind() == Kind::integer ? a.integer() : b.integer();
    const double d = a.kind() == Kind::floating ? a.floating() : b.floating();
    const auto exact = exactInteger(d);
    return exact && *exact == i;
  }
  // Two lists with the same contents are different values unless they are the same object, so a
  // dictionary keeps both.
  if (a.kind() == Kind::list || a.kind() == Kind::map) return a.kind() == b.kind() && a.identity() == b.identity();
  return a == b;
}

// Lets writeUnion find the member for a value. It looks at the cell's kind and, for integers,
// times and durations, its range. The items of a list type and the entries of a struct are not
// examined, so two list members cannot be told apart by contents.
bool arrowValueMatchesType(const ArrowValue& value, const ArrowDataType& type) {
  if (value.isNull()) return true;
  const Kind k = value.kind();
  switch (type.typeId()) {
    case ArrowTypeId::dictionary: return arrowValueMatchesType(value, *type.as<ArrowDictionaryType>()->valueType());
    case ArrowTypeId::map:
    case ArrowTypeId::structType:
    case ArrowTypeId::interval: return k == Kind::map;
    case ArrowTypeId::list:
    case ArrowTypeId::fixedSizeList: return k == Kind::list;
    case ArrowTypeId::decimal:
      return k == Kind::text || isNumber(value) || k == Kind::bigInteger || k == Kind::decimal;
    case ArrowTypeId::integer: {
      const auto& t = *type.as<ArrowIntType>();
      if (k != Kind::integer && k != Kind::bigInteger) return false;
      const int bits = t.bitWidth();
      if (bits != 8 && bits != 16 && bits != 32 && bits != 64) return true;
      return integerFits(value, bits, t.isSigned());
    }
    case ArrowTypeId::time:
      return integerFits(value, type.as<ArrowTimeType>()->bitWidth() == 32 ? 32 : 64, true);
    case ArrowTypeId::duration: return integerFits(value, 64, true);
    case ArrowTypeId::timestamp:
      return k == Kind::text || k == Kind::dateTime || k == Kind::integer || k == Kind::timestamp;
    case ArrowTypeId::date: return k == Kind::text || k == Kind::dateTime || k == Kind::integer || k == Kind::date;
    case ArrowTypeId::binary:
    case ArrowTypeId::fixedSizeBinary: return k == Kind::bytes || isListOfIntegers(value);
    case ArrowTypeId::utf8: return k == Kind::text;
    case ArrowTypeId::floatingPoint: return isNumber(value);
    case ArrowTypeId::boolean: return k == Kind::boolean;
    // These accept whatever comes, so in a union such a member takes every value that no earlier
    // member matched.
    case ArrowTypeId::null:
    case ArrowTypeId::unionType:
    case ArrowTypeId::runEndEncoded: return true;
  }
  return false;
}

// Goes through float and rebiases its exponent: float uses a bias of 127 and half a bias of 15,
// hence the 112. For 1.0 the float's exponent field is 127, which gives 15, a zero mantissa and
// the result 0x3C00.
std::uint16_t arrowDoubleToHalf(double value) {
  if (std::isnan(value)) return 0x7E00;
  if (value == HUGE_VAL) return 0x7C00;
  if (value == -HUGE_VAL) return 0xFC00;
  const float single = float(value);
  std::uint32_t bits;
  std::memcpy(&bits, &single, 4);
  const std::uint32_t sign = (bits >> 16) & 0x8000;
  const int exponent = int((bits >> 23) & 0xFF) - 112;
  std::uint32_t mantissa = bits & 0x7FFFFF;
  // Values here are below 2^-25, half of the smallest subnormal, so they become a signed zero.
  if (exponent < -10) return std::uint16_t(sign);
  if (exponent <= 0) {
    // In the subnormal range the implicit leading one is made explicit and shifted to where a zero
    // exponent field expects it. Adding 0x1000, half of the last kept bit, rounds to nearest with
    // ties away from zero. For 2^-24 the exponent is -9, so 0x800000 >> 10 is 0x2000, and the
    // result is 1.
    mantissa = (mantissa | 0x800000) >> (1 - exponent);
    return std::uint16_t(sign | ((mantissa + 0x1000) >> 13));
  }
  if (exponent >= 31) return std::uint16_t(sign | 0x7C00);
  // The rounded mantissa is added, not ORed, so that a carry moves into the exponent. 65520 has
  // exponent 30 and mantissa 0x7FF000, which rounds up to 0x400; 0x7800 + 0x400 is 0x7C00,
  // infinity.
  return std::uint16_t(sign | ((std::uint32_t(exponent) << 10) + ((mantissa + 0x1000) >> 13)));
}

std::string arrowDoubleText(double value) { return json::doubleText(value); }

// Returns the number times 10^scale as an integer by joining digits instead of calculating:
// "1.239" at scale 2 joins "1" and "23" to 123, and "-5" gives -500. The sign comes off first and
// is applied last, so surplus digits are truncated toward zero.
BigInt arrowParseScaledDecimal(std::string_view text, int scale) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  const auto point = text.find('.');
  std::string integer(text.substr(0, point));
  std::string fraction;
  if (point != std::string_view::npos) {
    const std::string_view rest = text.substr(point + 1);
    fraction = std::string(rest.substr(0, rest.find('.')));
  }
  // Text such as ".5" has no integer digits; at scale 0 the digit string would otherwise be empty.
  if (integer.empty()) integer = "0";
  std::string digits;
  if (scale >= 0) {
    fraction.resize(std::size_t(scale), '0');  // pads, or drops digits beyond the scale
    digits = integer + fraction;
  } else {
    // A negative scale drops that many integer digits (not rounded).
    const std::size_t drop = std::size_t(-std::int64_t(scale));
    // At scale -2, "1234" becomes "12", while "12" has no digits left and becomes zero.
    digits = integer.size() > drop ? integer.substr(0, integer.size() - drop) : "0";
  }
  const auto parsed = BigInt::parse(digits);
  if (!parsed) throw FormatError("invalid decimal text: " + std::string(text));
  return negative ? -*parsed : *parsed;
}

namespace {

// Outer spaces are trimmed first because a space inside the text marks a date-time. Without the
// trim, " 2024-01-31" would be taken for one and read as local time.
bool isCalendarDate(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text.find_first_of("Tt :") == std::string_view::npos;
}

}  // namespace

// Reduces the accepted kinds to milliseconds since the epoch; a plain integer is taken as
// milliseconds already. Microsecond and nanosecond timestamps lose what lies below a millisecond.
std::int64_t arrowDateMillis(const ArrowValue& value) {
  switch (value.kind()) {
    case Kind::null: return 0;
    case Kind::dateTime: return value.dateTime().millis();
    case Kind::date: {
      const auto& d = value.date();
      // Day 2 becomes 2 * 86400000 = 172800000, with an overflow check; the other unit is
      // milliseconds and needs no scaling.
      return d.unit() == ArrowDateUnit::day ? checkedMultiply(d.value(), 86'400'000) : d.value();
    }
    case Kind::timestamp: {
      const auto& t = value.timestamp();
      return convertUnits(t.value(), unitsPerSecond(t.unit()), 1000);
    }
    case Kind::text: {
      // A calendar date is that date whatever the machine's zone; a date-time
      // without a zone is local time.
      const auto& text = value.text();
      const auto parsed = isCalendarDate(text) ? Timestamp::parseIso8601Utc(text) : Timestamp::parseIso8601(text);
      if (!parsed) throw FormatError("invalid date text: " + text);
      return parsed->millis();
    }
    case Kind::integer: return value.integer();
    default: failEncoding(std::string("expected a date value, received ") + value.typeName());
  }
}

// A plain integer is taken as already in the column's unit, unlike in arrowDateMillis. Timestamps
// convert directly: 1500 microseconds become 1500000 nanoseconds, where a detour through
// milliseconds would leave 1000000. The remaining kinds do take that detour and so carry
// millisecond precision.
std::int64_t arrowTimestampValue(const ArrowValue& value, ArrowTimeUnit unit) {
  switch (value.kind()) {
    case Kind::null: return 0;
    case Kind::integer: return value.integer();
    case Kind::timestamp: {
      const auto& t = value.timestamp();
      return convertUnits(t.value(), unitsPerSecond(t.unit()), unitsPerSecond(unit));
    }
    default: return convertUnits(arrowDateMillis(value), 1000, unitsPerSecond(unit));
  }
}

// --- Dictionaries ---------------------------------------------------------------

ArrowEncodedDictionary::ArrowEncodedDictionary(std::int64_t id, ArrowDataTypePtr valueType, const Refs& values)
    : id_(id), valueType_(std::move(valueType)) {
  // Keeps the first of equal values and drops nulls: [x, null, y, x] gives [x, y] at positions 0
  // and 1. A null cell needs no entry, because write gives it a null index.
  for (const auto& value : values) {
    if (value.isNull()) continue;
    if (isNaN(value)) {
      values_.push_back(value);  // equal to nothing, so never found again
      continue;
    }
    if (indexOf(value)) continue;
    // values_.size() is the position the value is about to take, so this has to come before the
    // push_back.
    positionsByHash_[encoderHash(value)].push_back(std::int64_t(values_.size()));
    values_.push_back(value);
  }
}

ArrowEncodedDictionary::ArrowEncodedDictionary(std::int64_t id, ArrowDataTypePtr valueType, Values values)
    : id_(id), valueType_(std::move(valueType)), values_(std::move(values)) {
  // Lookups find the first of equal values, as in a dictionary built here.
  for (std::size_t i = 0; i < values_.size(); ++i) {
    // Nulls and duplicates stay in values_ and are merely left out of the lookup, because removing
    // one would shift the positions of the values after it.
    const ArrowValue& value = values_[i];
    if (value.isNull() || isNaN(value) || indexOf(value)) continue;
    positionsByHash_[encoderHash(value)].push_back(std::int64_t(i));
  }
}

// Different values can share a hash, so each candidate position is confirmed by comparing the
// value itself.
std::optional<std::int64_t> ArrowEncodedDictionary::indexOf(const ArrowValue& value) const {
  if (isNaN(value)) return std::nullopt;
  const auto it = positionsByHash_.find(encoderHash(value));
  if (it == positionsByHash_.end()) return std::nullopt;
  for (const std::int64_t position : it->second) {
    if (arrowEncoderValuesEqual(values_[std::size_t(position)], value)) return position;
  }
  return std::nullopt;
}

// The first call for an id builds the dictionary; later calls with that id return it unchanged and
// ignore their values. Since write fails on a value the dictionary lacks, the values of the first
// call have to cover those of later ones.
const ArrowEncodedDictionary& ArrowEncoderContext::dictionaryFor(const ArrowDictionaryType& type, const Refs& values) {
  for (const auto& dictionary : dictionaries_) {
    if (dictionary->id() == type.id()) return *dictionary;
  }
  // Held through a pointer, so references returned earlier stay valid when the container grows.
  dictionaries_.push_back(std::make_unique<ArrowEncodedDictionary>(type.id(), type.valueType(), values));
  return *dictionaries_.back();
}

// --- The encoder ------------------------------------------------------------------

ArrowValueRefs::ArrowValueRefs(const Values& values) {
  refs_.reserve(values.size());
  append(values);
}

// The entries refer to the caller's values, so that vector must outlive this object and must not
// reallocate in the meantime.
void ArrowValueRefs::append(const Values& values) {
  for (const auto& value : values) push_back(value);
}

// One shared null for the whole program: a reference to it stays valid, which one to a temporary
// would not.
const ArrowValue& ArrowValueRefs::null() {
  static const ArrowValue none;
  return none;
}

// The null count is also kept in nodeNulls_ for the addValidity call that follows. A child's write
// overwrites it, so a writer has to add its validity before it descends.
void ArrowBatchEncoder::addNode(const Refs& values) {
  nodeNulls_ = values.nullCount();
  batch_.nodes.emplace_back(std::int64_t(values.size()), nodeNulls_);
}

// Records the offset from the start of the body and the unpadded size. Padding to 8 keeps the next
// offset a multiple of 8: 13 bytes are recorded as 13 but take up 16. `data` must not point into
// out_, since the resize may move it.
void ArrowBatchEncoder::addBuffer(const std::uint8_t* data, std::size_t size) {
  // Only the padding is zeroed: writing the rest twice would double the
  // traffic to memory that large bodies are bound by.
  const qsizetype offset = out_.size() - start_;
  const std::size_t padded = (size + 7) / 8 * 8;
  batch_.buffers.emplace_back(std::int64_t(offset), std::int64_t(size));
  out_.resize(out_.size() + qsizetype(padded));
  auto* at = reinterpret_cast<std::uint8_t*>(out_.data()) + start_ + offset;
  store(at, data, size);
  if (padded > size) std::memset(at + size, 0, padded - size);
}

// Returns whether the bytes were all ASCII. The buffer is appended in either case; a false result
// undoes nothing.
bool ArrowBatchEncoder::addAsciiBuffer(const std::uint8_t* data, std::size_t size) {
  const qsizetype offset = out_.size() - start_;
  const std::size_t padded = (size + 7) / 8 * 8;
  batch_.buffers.emplace_back(std::int64_t(offset), std::int64_t(size));
  out_.resize(out_.size() + qsizetype(padded));
  auto* at = reinterpret_cast<std::uint8_t*>(out_.data()) + start_ + offset;
  // One loop copies and ORs the words together (vector code at the rate of
  // a copy); a check as a pass of its own would wait on memory again.
  std::uint64_t any = 0;
  const std::size_t words = size / 8;
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t word;
    std::memcpy(&word, data + 8 * w, 8);
    any |= word;
    std::memcpy(at + 8 * w, &word, 8);
  }
  for (std::size_t i = 8 * words; i < size; ++i) {
    any |= data[i];
    at[i] = data[i];
  }
  if (padded > size) std::memset(at + size, 0, padded - size);
  // The mask picks the top bit of each of the eight bytes in the word. One input byte of 0x80 or
  // more leaves such a bit set.
  return (any & 0x8080808080808080u) == 0;
}

// The returned pointer leads straight into out_ and may dangle once another buffer is added, so a
// caller finishes writing through it first.
std::uint8_t* ArrowBatchEncoder::addZeroedBuffer(std::size_t size) {
  const qsizetype offset = out_.size() - start_;
  const qsizetype padded = qsizetype((size + 7) / 8 * 8);
  batch_.buffers.emplace_back(std::int64_t(offset), std::int64_t(size));
  out_.resize(out_.size() + padded);  // new bytes are uninitialised
  auto* at = reinterpret_cast<std::uint8_t*>(out_.data()) + start_ + offset;
  if (padded) std::memset(at, 0, std::size_t(padded));
  return at;
}

void ArrowBatchEncoder::addValidity(const Refs& values) {
  if (nodeNulls_ == 0) {
    // Without nulls the bitmap is left out, but an empty buffer is still recorded, because a
    // reader takes a column's buffers by position.
    addBuffer(nullptr, 0);
    return;
  }
  std::uint8_t* bits = addZeroedBuffer((values.size() + 7) / 8);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Bits run from the lowest upward and a set bit means present: row 10 is bit 2 of byte 1.
    if (!values[i].isNull()) bits[i / 8] |= std::uint8_t(1 << (i % 8));
  }
}

void ArrowBatchEncoder::write(const ArrowDataType& type, const Refs& values) {
  // Dictionary columns branch off before addNode, and their indices are written in place of the
  // values: [a, b, a, null] becomes [0, 1, 0, null] when the dictionary is built from this column.
  if (const auto* dictionary = type.as<ArrowDictionaryType>()) {
    const ArrowEncodedDictionary& known = context_.dictionaryFor(*dictionary, values);
    Values indices;
    indices.reserve(values.size());
    for (const auto& value : values) {
      if (value.isNull()) {
        indices.emplace_back();
        continue;
      }
      const auto position = known.indexOf(value);
      if (!position) failEncoding("dictionary value was not registered");
      indices.emplace_back(*position);
    }
    writeValues(*dictionary->indexType(), indices);
    return;
  }
  // Has to precede the writers, which use the count stored here, and the child writes, so that
  // nodes come out parent first. A null column consists of this node and has no buffers.
  addNode(values);
  switch (type.typeId()) {
    case ArrowTypeId::null: return;
    case ArrowTypeId::binary: {
      const auto& t = *type.as<ArrowBinaryType>();
      if (t.view()) return writeBinaryView(values, false);
      return writeVariableBytes(values, t.large(), false, type);
    }
    case ArrowTypeId::utf8: {
      const auto& t = *type.as<ArrowUtf8Type>();
      if (t.view()) return writeBinaryView(values, true);
      return writeVariableBytes(values, t.large(), true, type);
    }
    case ArrowTypeId::list: {
      const auto& t = *type.as<ArrowListType>();
      return writeList(t.field(), values, t.large(), t.view());
    }
    case ArrowTypeId::fixedSizeList: return writeFixedSizeList(*type.as<ArrowFixedSizeListType>(), values);
    case ArrowTypeId::structType: return writeStruct(*type.as<ArrowStructType>(), values);
    case ArrowTypeId::map: return writeMap(*type.as<ArrowMapType>(), values);
    case ArrowTypeId::unionType: return writeUnion(*type.as<ArrowUnionType>(), values);
    case ArrowTypeId::runEndEncoded: return writeRunEndEncoded(*type.as<ArrowRunEndEncodedType>(), values);
    case ArrowTypeId::boolean:
    case ArrowTypeId::integer:
    case ArrowTypeId::floatingPoint:
    case ArrowTypeId::decimal:
    case ArrowTypeId::date:
    case ArrowTypeId::time:
    case ArrowTypeId::timestamp:
    case ArrowTypeId::duration:
    case ArrowTypeId::interval:
    case ArrowTypeId::fixedSizeBinary: return writeFixedWidth(type, values);
    case ArrowTypeId::dictionary: break;
  }
  failEncoding(std::string("unsupported Arrow data type ") + type.className());
}

// Gives the bytes per cell, or 0 where there is no fixed byte width. Boolean falls under the
// latter because its cells are single bits, which writeFixedWidth packs separately.
std::size_t arrowFixedWidthBytes(const ArrowDataType& type) {
  switch (type.typeId()) {
    case ArrowTypeId::integer: return std::size_t(std::max(type.as<ArrowIntType>()->bitWidth(), 0) / 8);
    // Depends on the precision values running from 0 for half to 2 for double: 2 << 0, 2 << 1 and
    // 2 << 2 give 2, 4 and 8.
    case ArrowTypeId::floatingPoint: return std::size_t(2) << int(type.as<ArrowFloatingPointType>()->precision());
    case ArrowTypeId::decimal: {
      const int bits = type.as<ArrowDecimalType>()->bitWidth();
      return bits <= 0 || bits % 8 ? 0 : std::size_t(bits / 8);
    }
    case ArrowTypeId::date: return type.as<ArrowDateType>()->unit() == ArrowDateUnit::day ? 4 : 8;
    case ArrowTypeId::time: return type.as<ArrowTimeType>()->bitWidth() == 32 ? 4 : 8;
    case ArrowTypeId::timestamp:
    case ArrowTypeId::duration: return 8;
    case ArrowTypeId::interval:
      switch (type.as<ArrowIntervalType>()->unit()) {
        case ArrowIntervalUnit::yearMonth: return 4;
        case ArrowIntervalUnit::dayTime: return 8;
        case ArrowIntervalUnit::monthDayNano: return 16;
      }
      return 0;
    case ArrowTypeId::fixedSizeBinary: return std::size_t(std::max(type.as<ArrowFixedSizeBinaryType>()->byteWidth(), 0));
    default: return 0;
  }
}

// The buffer starts out zeroed, so the slot of a null cell ends up as zeros whether its case
// stores a zero or just breaks out.
void ArrowBatchEncoder::writeFixedWidth(const ArrowDataType& type, const Refs& values) {
  addValidity(values);
  const std::size_t n = values.size();
  if (type.typeId() == ArrowTypeId::boolean) {
    std::uint8_t* bits = addZeroedBuffer((n + 7) / 8);
    for (std::size_t i = 0; i < n; ++i) {
      if (values[i].kind() == Kind::boolean && values[i].boolean()) bits[i / 8] |= std::uint8_t(1 << (i % 8));
    }
    return;
  }
  if (type.typeId() == ArrowTypeId::decimal) {
    const int bits = type.as<ArrowDecimalType>()->bitWidth();
    // Has to be caught before the loop, because arrowFixedWidthBytes gives 0 for such a width and
    // the cells would overlap.
    if (bits <= 0 || bits % 8) failEncoding("unsupported decimal bit width " + std::to_string(bits));
  }
  const std::size_t width = arrowFixedWidthBytes(type);
  std::uint8_t* const bytes = addZeroedBuffer(width * n);
  for (std::size_t i = 0; i < n; ++i) {
    const ArrowValue& value = values[i];
    std::uint8_t* at = bytes + width * i;
    switch (type.typeId()) {
      case ArrowTypeId::integer: {
        const auto& t = *type.as<ArrowIntType>();
        const int bits = t.bitWidth();
        if (bits != 8 && bits != 16 && bits != 32 && bits != 64) {
          failEncoding("unsupported integer bit width " + std::to_string(bits));
        }
        // Unsigned 64-bit columns take the BigInt path below, because their limit of 2^64 cannot
        // be written as an int64. Null and big integer cells go there too.
        if (value.kind() == Kind::integer && (bits < 64 || t.isSigned())) {
          // The common case, without a BigInt.
          const std::int64_t raw = value.integer();
          // For 8 bits this accepts -128 to 127 signed and 0 to 255 unsigned. The 64-bit test
          // comes first: any int64 fits, and 2^63 is not a positive int64 to compare with.
          const bool fits = bits == 64 || (t.isSigned() ? raw >= -(std::int64_t(1) << (bits - 1)) &&
                                                              raw < (std::int64_t(1) << (bits - 1))
                                                        : raw >= 0 && raw < (std::int64_t(1) << bits));
          if (!fits) outOfRange("integer value", std::to_string(raw), type);
          store(at, &raw, width);
          break;
        }
        const BigInt v = integerOf(value);
        if (!v.fitsBits(bits, t.isSigned())) outOfRange("integer value", v.toString(), type);
        if (bits == 64 && !t.isSigned()) {
          // Values from 2^63 upward do not fit an int64, so this combination needs its own
          // conversion.
          storeAs<std::uint64_t>(at, *v.toUint64());
        } else {
          const std::int64_t raw = *v.toInt64();
          store(at, &raw, width);  // little-endian: the low bytes
        }
        break;
      }
      case ArrowTypeId::floatingPoint: {
        double d = 0;
        if (value.kind() == Kind::integer) d = double(value.integer());
        else if (value.kind() == Kind::floating) d = value.floating();
        else if (!value.isNull()) mismatch("number", value);
        switch (type.as<ArrowFloatingPointType>()->precision()) {
          case ArrowFloatingPointPrecision::half: storeAs<std::uint16_t>(at, arrowDoubleToHalf(d)); break;
          case ArrowFloatingPointPrecision::single: storeAs<float>(at, float(d)); break;
          case ArrowFloatingPointPrecision::doublePrecision: storeAs<double>(at, d); break;
        }
        break;
      }
      case ArrowTypeId::decimal: {
        // Text, integers and doubles are scaled here, while a decimal's unscaled value and a big
        // integer are stored as they are. At scale 2 the integer 5 becomes 500, but a big integer
        // 5 stays 5, which reads as 0.05.
        const int scale = type.as<ArrowDecimalType>()->scale();
        BigInt unscaled;
        switch (value.kind()) {
          case Kind::null: break;
          case Kind::decimal: unscaled = value.decimal().unscaledValue(); break;
          case Kind::bigInteger: unscaled = value.bigInteger(); break;
          case Kind::text: unscaled = arrowParseScaledDecimal(value.text(), scale); break;
          case Kind::integer: unscaled = arrowParseScaledDecimal(std::to_string(value.integer()), scale); break;
          case Kind::floating: unscaled = arrowParseScaledDecimal(arrowDoubleText(value.floating()), scale); break;
          default: throw FormatError(std::string("cannot read a decimal from a ") + value.typeName());
        }
        if (!unscaled.toTwosComplement(at, width)) outOfRange("decimal value", unscaled.toString(), type);
        break;
      }
      case ArrowTypeId::date: {
        const std::int64_t millis = arrowDateMillis(value);
        if (width == 4) {
          const std::int64_t days = millis / 86'400'000;
          // The largest int64 in milliseconds is about 1.07e11 days, far beyond int32, so the
          // quotient is checked before it is narrowed.
          if (days < INT32_MIN || days > INT32_MAX) outOfRange("date value", std::to_string(days), type);
          storeAs<std::int32_t>(at, std::int32_t(days));
        } else {
          storeAs<std::int64_t>(at, millis);
        }
        break;
      }
      case ArrowTypeId::time:
      case ArrowTypeId::duration: {
        if (value.isNull()) break;
        if (value.kind() != Kind::integer && value.kind() != Kind::bigInteger) mismatch("int", value);
        const int bits = width == 4 ? 32 : 64;
        if (!integerFits(value, bits, true)) outOfRange("integer value", integerOf(value).toString(), type);
        // Dereferencing relies on integerFits having accepted the value just above.
        const std::int64_t raw = *integerOf(value).toInt64();
        store(at, &raw, width);
        break;
      }
      case ArrowTypeId::timestamp:
        storeAs<std::int64_t>(at, arrowTimestampValue(value, type.as<ArrowTimestampType>()->unit()));
        break;
      case ArrowTypeId::interval: {
        // Reads one named entry of the cell's map; a missing or null entry counts as 0. `wide`
        // skips the int32 check for the part that is stored in 64 bits.
        auto part = [&](const char* name, bool wide) -> std::int64_t {
          if (value.kind() != Kind::map) return 0;
          const ArrowValue* entry = value.find(name);
          if (!entry || entry->isNull()) return 0;
          if (entry->kind() != Kind::integer) mismatch("int", *entry);
          const std::int64_t v = entry->integer();
          if (!wide && (v < INT32_MIN || v > INT32_MAX)) {
            outOfRange(std::string("interval ") + name, std::to_string(v), type);
          }
          return v;
        };
        switch (type.as<ArrowIntervalType>()->unit()) {
          case ArrowIntervalUnit::yearMonth: storeAs<std::int32_t>(at, std::int32_t(part("months", false))); break;
          case ArrowIntervalUnit::dayTime:
            storeAs<std::int32_t>(at, std::int32_t(part("days", false)));
            storeAs<std::int32_t>(at + 4, std::int32_t(part("milliseconds", false)));
            break;
          case ArrowIntervalUnit::monthDayNano:
            // The 16 bytes hold months at 0, days at 4 and nanoseconds at 8.
            storeAs<std::int32_t>(at, std::int32_t(part("months", false)));
            storeAs<std::int32_t>(at + 4, std::int32_t(part("days", false)));
            storeAs<std::int64_t>(at + 8, part("nanoseconds", true));
            break;
        }
        break;
      }
      case ArrowTypeId::fixedSizeBinary: {
        if (value.isNull()) break;
        const std::string data = valueBytes(value);
        // Slots carry no length of their own and the next cell starts at a fixed place, so a
        // shorter or longer value is refused.
        if (data.size() != width) {
          failEncoding("fixed size binary value has " + std::to_string(data.size()) + " bytes, expected " +
               std::to_string(width));
        }
        store(at, data.data(), width);
        break;
      }
      default: break;
    }
  }
}

void ArrowBatchEncoder::writeVariableBytes(const Refs& values, bool large, bool text, const ArrowDataType& type) {
  addValidity(values);
  // Offsets first (checking every value's kind), then the data, both written
  // in place.
  std::uint8_t* offsets = addZeroedBuffer((values.size() + 1) * (large ? 8 : 4));
  // There is one more offset than rows: "ab", null, "cde" gives 0, 2, 2, 5. A null shows as two
  // equal offsets, and the validity bit tells it from an empty value.
  std::int64_t total = 0;
  auto writeOffset = [&](std::size_t i) {
    if (large) {
      storeAs<std::int64_t>(offsets + 8 * i, total);
    } else {
      // Tested at each offset, so the column is refused at the first one that no longer fits
      // instead of wrapping.
      if (total > INT32_MAX) failEncoding("the data of a " + formatArrowDataType(type) + " column exceeds 2147483647 bytes");
      storeAs<std::int32_t>(offsets + 4 * i, std::int32_t(total));
    }
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    writeOffset(i);
    const ArrowValue& value = values[i];
    if (value.isNull()) continue;
    if (text) {
      if (value.kind() != Kind::text) mismatch("String", value);
      total += std::int64_t(value.text().size());
    } else if (value.kind() == Kind::bytes) {
      total += std::int64_t(value.bytes().size());
    } else {
      total += std::int64_t(valueBytes(value).size());
    }
  }
  // This is the last write through `offsets`; adding the data buffer next may move out_ and leave
  // that pointer dangling.
  writeOffset(values.size());
  std::uint8_t* data = addZeroedBuffer(std::size_t(total));
  // Walks the values in the order of the first pass and skips the same nulls, so the copied
  // lengths add up to `total`.
  for (const auto& value : values) {
    if (value.isNull()) continue;
    if (text) {
      store(data, value.text().data(), value.text().size());
      data += value.text().size();
    } else if (value.kind() == Kind::bytes) {
      store(data, value.bytes().data(), value.bytes().size());
      data += value.bytes().size();
    } else {
      const std::string bytes = valueBytes(value);
      store(data, bytes.data(), bytes.size());
      data += bytes.size();
    }
  }
}

void ArrowBatchEncoder::writeBinaryView(const Refs& values, bool text) {
  addValidity(values);
  // Each view takes 16 bytes: the length at 0, then either up to 12 bytes of data, or a 4-byte
  // prefix at 4, a buffer index at 8 and an offset at 12. The zero fill serves null rows and the
  // unused tail of short values.
  std::vector<std::uint8_t> views(values.size() * 16, 0);
  std::vector<std::string> dataBuffers;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const ArrowValue& value = values[i];
    if (value.isNull()) continue;
    std::string bytes;
    if (text) {
      if (value.kind() != Kind::text) mismatch("String", value);
      bytes = value.text();
    } else {
      bytes = valueBytes(value);
    }
    if (bytes.size() > std::size_t(INT32_MAX)) failEncoding("a view value exceeds 2147483647 bytes");
    std::uint8_t* view = views.data() + 16 * i;
    storeAs<std::int32_t>(view, std::int32_t(bytes.size()));
    if (bytes.size() <= 12) {
      store(view + 4, bytes.data(), bytes.size());
    } else {
      // The prefix is copied before `bytes` is moved away, and the index is taken before the push.
      // Each long value gets its own data buffer, so its offset is 0 and the zero fill already
      // holds it.
      store(view + 4, bytes.data(), 4);
      storeAs<std::int32_t>(view + 8, std::int32_t(dataBuffers.size()));
      dataBuffers.push_back(std::move(bytes));
    }
  }
  addBuffer(views);
  // Recorded even when it is 0: the number of data buffers varies by column, and a reader learns
  // it from this list.
  batch_.variadicBufferCounts.push_back(std::int64_t(dataBuffers.size()));
  for (const auto& buffer : dataBuffers) addBuffer(reinterpret_cast<const std::uint8_t*>(buffer.data()), buffer.size());
}

// For [[1, 2], null, [3]] the plain form has offsets 0, 2, 2, 3, while the view form has offsets
// 0, 2, 2 and sizes 2, 0, 1. The items of all rows are joined into one child column, which is
// written after the parent's buffers.
void ArrowBatchEncoder::writeList(const ArrowField& element, const Refs& values, bool large, bool view) {
  addValidity(values);
  const std::size_t width = large ? 8 : 4;
  const std::size_t entries = view ? values.size() : values.size() + 1;
  std::vector<std::uint8_t> offsets(entries * width);
  std::vector<std::uint8_t> sizes(view ? values.size() * width : 0);
  Refs children;
  std::int64_t total = 0;
  auto put = [&](std::vector<std::uint8_t>& buffer, std::size_t i, std::int64_t v) {
    if (large) {
      storeAs<std::int64_t>(buffer.data() + 8 * i, v);
    } else {
      if (v > INT32_MAX) failEncoding("a list column holds more than 2147483647 child values");
      storeAs<std::int32_t>(buffer.data() + 4 * i, std::int32_t(v));
    }
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    put(offsets, i, total);
    std::int64_t count = 0;
    if (values[i].kind() == Kind::list) {
      const auto& items = values[i].items();
      children.append(items);
      count = std::int64_t(items.size());
    }
    if (view) put(sizes, i, count);
    total += count;
  }
  if (!view) put(offsets, values.size(), total);
  addBuffer(offsets);
  if (view) addBuffer(sizes);
  write(*element.type(), children);
}

void ArrowBatchEncoder::writeFixedSizeList(const ArrowFixedSizeListType& type, const Refs& values) {
  addValidity(values);
  const std::size_t size = std::size_t(std::max(type.listSize(), 0));
  Refs children;
  children.reserve(values.size() * size);
  for (const auto& value : values) {
    if (value.isNull()) {
      // A null list still takes up `size` child slots, because a reader looks for the items of row
      // i at i * size.
      children.grow(children.size() + size);
      continue;
    }
    const std::size_t count = value.kind() == Kind::list ? value.items().size() : 0;
    if (count != size) {
      failEncoding("fixed size list has " + std::to_string(count) + " values, expected " + std::to_string(type.listSize()));
    }
    children.append(value.items());
  }
  write(*type.field().type(), children);
}

void ArrowBatchEncoder::writeStruct(const ArrowStructType& type, const Refs& values) {
  addValidity(values);
  // Every member's cells in one walk over the rows, so that each row's map
  // is fetched once.
  const auto& members = type.fields();
  // Each column gets one entry per row. A null row, or a map without the member's name, adds a
  // null; skipping it would slide later cells onto the wrong row.
  std::vector<Refs> columns(members.size());
  for (auto& column : columns) column.reserve(values.size());
  for (const auto& row : values) {
    const bool isMap = row.kind() == Kind::map;
    for (std::size_t m = 0; m < members.size(); ++m) {
      const ArrowValue* cell = isMap ? row.find(members[m].name()) : nullptr;
      if (cell) columns[m].push_back(*cell);
      else columns[m].pushNull();
    }
  }
  for (std::size_t m = 0; m < members.size(); ++m) write(*members[m].type(), columns[m]);
}

void ArrowBatchEncoder::writeMap(const ArrowMapType& type, const Refs& values) {
  // Map cells become lists of {"key", "value"} maps; lists are taken as
  // lists of entries.
  Values converted;
  converted.reserve(values.size());  // never reallocates: refs point into it
  Refs lists;
  lists.reserve(values.size());
  for (const auto& value : values) {
    if (value.kind() != Kind::map) {
      // Nulls pass through here as well, so `lists` has as many nulls as `values`, and the count
      // addNode stored for the map still holds in writeList.
      lists.push_back(value);
      continue;
    }
    ArrowValue::List entries;
    entries.reserve(value.entries().size());
    for (const auto& entry : value.entries()) {
      entries.push_back(ArrowValue::map({{ArrowValue("key"), entry.key}, {ArrowValue("value"), entry.value}}));
    }
    converted.push_back(ArrowValue::list(std::move(entries)));
    lists.push_back(converted.back());
  }
  writeList(type.entries(), lists, false, false);
}

void ArrowBatchEncoder::writeUnion(const ArrowUnionType& type, const Refs& values) {
  const auto& members = type.fields();
  // Protects children[chosen] below: without members there is no element 0 to fall back on.
  if (members.empty() && !values.empty()) failEncoding("union type has no members");
  const bool dense = type.mode() == ArrowUnionMode::dense;
  std::vector<std::uint8_t> typeIds(values.size());
  std::vector<std::uint8_t> offsets(dense ? values.size() * 4 : 0);
  std::vector<Refs> children(members.size());
  if (!dense) {
    // In a sparse union each child is as long as the union, and the value of row i sits at i in
    // the chosen child.
    for (auto& child : children) child.grow(values.size());
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Nulls go to the first member. So does a value that matches no member, and that member's
    // writer then has to deal with it.
    std::size_t chosen = 0;
    if (!values[i].isNull()) {
      for (std::size_t c = 0; c < members.size(); ++c) {
        // The first match wins: with members int8 and int32, 5 goes to int8 and 300 to int32.
        if (arrowValueMatchesType(values[i], *members[c].type())) {
          chosen = c;
          break;
        }
      }
    }
    // A member's id may differ from its position; the position serves where the type lists no id.
    const std::int32_t id = chosen < type.typeIds().size() ? type.typeIds()[chosen] : std::int32_t(chosen);
    typeIds[i] = std::uint8_t(id);
    if (dense) {
      // The child's size before the push is where this value lands. With an integer and a text
      // member, [1, "a", 2] gives offsets 0, 0, 1.
      storeAs<std::int32_t>(offsets.data() + 4 * i, std::int32_t(children[chosen].size()));
      children[chosen].push_back(values[i]);
    } else {
      children[chosen].set(i, values[i]);
    }
  }
  // A union has no validity buffer; its nulls are marked in the children.
  addBuffer(typeIds);
  if (dense) addBuffer(offsets);
  for (std::size_t c = 0; c < members.size(); ++c) write(*members[c].type(), children[c]);
}

void ArrowBatchEncoder::writeRunEndEncoded(const ArrowRunEndEncodedType& type, const Refs& values) {
  Values runEnds;
  Refs runValues;
  if (!values.empty()) {
    // Values are compared with the first of the current run, and the run closes at the index where
    // a different one appears: [a, a, b] gives ends 2, 3 and values a, b. The last end equals the
    // row count. 1 and 1.0 share a run, which keeps whichever came first.
    const ArrowValue* current = &values[0];
    for (std::size_t i = 1; i < values.size(); ++i) {
      if (!arrowEncoderValuesEqual(values[i], *current)) {
        runEnds.emplace_back(std::int64_t(i));
        runValues.push_back(*current);
        current = &values[i];
      }
    }
    runEnds.emplace_back(std::int64_t(values.size()));
    runValues.push_back(*current);
  }
  // Both children are written for an empty column too, so the layout still has the two columns the
  // type calls for.
  writeValues(*type.runEnds().type(), runEnds);
  write(*type.values().type(), runValues);
}

// start_ marks where this body begins, so `out` may already hold other bytes; the recorded offsets
// count from here.
ArrowBatchEncoder::ArrowBatchEncoder(ArrowEncoderContext& context, QByteArray& out)
    : context_(context), out_(out), start_(out.size()) {}

// Moves the collected batch out, so the encoder is finished afterwards. The body length includes
// the padding of the last buffer.
ArrowEncodedBatch ArrowBatchEncoder::finish(std::int64_t length) {
  batch_.length = length;
  batch_.bodyLength = out_.size() - start_;
  return std::move(batch_);
}

ArrowEncodedBatch encodeArrowRecordBatch(const std::vector<ArrowField>& fields, const std::vector<ArrowArrayPtr>& columns,
                                         ArrowEncoderContext& context, QByteArray& out) {
  ArrowBatchEncoder encoder(context, out);
  for (std::size_t i = 0; i < fields.size() && i < columns.size(); ++i) {
    encoder.writeColumn(*fields[i].type(), *columns[i]);
  }
  // The batch takes its row count from the first column, so the columns have to be of equal
  // length.
  return encoder.finish(columns.empty() ? 0 : columns.front()->length());
}

namespace {

// The bytes a column's buffers hold, where it has them (at most what a copy
// writes, plus padding), else a typical size per cell.
std::size_t estimateColumnBytes(const ArrowArray& column) {
  // Allows for the padding of a buffer, which is at most 7 bytes.
  constexpr std::size_t pad = 8;
  if (const auto* a = dynamic_cast<const ArrowBufferBackedArray*>(&column)) {
    return a->validityBuffer().size() + a->valuesBuffer().size() + 2 * pad;
  }
  if (const auto* a = dynamic_cast<const ArrowVariableBytesArray*>(&column)) {
    return a->validity().bitmap().size() + a->offsetsBuffer().size() + a->dataBuffer().size() + 3 * pad;
  }
  if (const auto* a = dynamic_cast<const ArrowListArray*>(&column); a && a->child()) {
    return a->validity().bitmap().size() + a->offsetsBuffer().size() + 2 * pad + estimateColumnBytes(*a->child());
  }
  if (const auto* a = dynamic_cast<const ArrowStructArray*>(&column)) {
    std::size_t sum = a->validity().bitmap().size() + pad;
    for (const auto& child : a->children()) {
      if (child) sum += estimateColumnBytes(*child);
    }
    return sum;
  }
  if (const auto* a = dynamic_cast<const ArrowMapArray*>(&column); a && a->entries()) {
    return estimateColumnBytes(*a->entries());
  }
  // The indices alone count, as the dictionary's values go into a batch of their own.
  if (const auto* a = dynamic_cast<const ArrowDictionaryArray*>(&column); a && a->indices()) {
    return estimateColumnBytes(*a->indices());
  }
  const auto typeId = column.field().type()->typeId();
  if (const auto* a = dynamic_cast<const ArrowValueArray*>(&column);
      a && a->cells() && (typeId == ArrowTypeId::utf8 || typeId == ArrowTypeId::binary)) {
    // Text and bytes cells are counted whole: a body that outgrows its
    // estimate is copied again, with all the room reserved before it.
    std::size_t sum = std::size_t(column.length()) * 16;
    for (const auto& cell : *a->cells()) {
      if (cell.kind() == ArrowValue::Kind::text) sum += cell.text().size();
      else if (cell.kind() == ArrowValue::Kind::bytes) sum += std::size_t(cell.bytes().size());
    }
    return sum;
  }
  return std::size_t(column.length()) * 16;
}

}  // namespace

// A low figure costs a reallocation and a high one some memory; the encoding does not depend on
// it. The 64 is slack, and also the result when there are no columns.
std::size_t estimateArrowBodySize(const std::vector<ArrowArrayPtr>& columns) {
  std::size_t estimate = 64;
  for (const auto& column : columns) estimate += estimateColumnBytes(*column);
  return estimate;
}

ArrowEncodedBatch encodeArrowDictionaryBatch(const ArrowEncodedDictionary& dictionary, QByteArray& out) {
  // A new context keeps this batch apart from the one used for record batches, so a dictionary
  // nested in the value type would be built here from these values.
  ArrowEncoderContext fresh;
  ArrowBatchEncoder encoder(fresh, out);
  // Values go out in their stored order, so a position returned by indexOf is the row number in
  // this batch.
  encoder.writeArray(ArrowField("dictionary", dictionary.valueType(), false), dictionary.values());
  return encoder.finish(std::int64_t(dictionary.values().size()));
}

}  // namespace tandrel
