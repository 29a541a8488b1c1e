/*
 * Holds cell values behind one tagged variant, reads them by kind, compares and hashes them, and
 * carries them to and from JSON. The variant's index is the kind, so the typed reads, type names,
 * equality and hash rest on the order of its alternatives. Lists and maps sit in shared immutable
 * vectors, which makes copies cheap and lets equal storage settle a comparison early. Maps and
 * rows replace a repeated key or name in place. Times keep their raw count and unit, and are
 * range-checked only when turned into a time point or into ISO text.
 */
#include "arrow/values.h"

#include "core/errors.h"
#include "core/text_codec.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace tandrel {

namespace {

// Equals 100,000,000 days of 86,400,000 ms, so day counts from -100,000,000 to 100,000,000 convert
// and the next one on either side is refused.
constexpr std::int64_t kMaxDateTimeMillis = 8'640'000'000'000'000;
constexpr std::int64_t kMillisPerDay = 86'400'000;

std::size_t combine(std::size_t seed, std::size_t value) {
  // The shifted seed makes the result depend on order, so callers must feed the parts in one fixed
  // order for equal values to hash alike. The added constant keeps a zero value from leaving a
  // zero seed at zero.
  return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// Both limits themselves are accepted. After an overflow the millis argument holds a wrapped
// number that may look valid, so the flag has to be passed along and tested too.
Timestamp checkedDateTime(std::int64_t millis, bool overflowed, const std::string& what) {
  if (overflowed || millis < -kMaxDateTimeMillis || millis > kMaxDateTimeMillis) {
    throw RangeError(what + " is outside the range of a date-time");
  }
  return Timestamp::fromMillis(millis);
}

// These words are also the "unit" texts in JSON, so a change here must be matched in
// timeUnitFromName or written timestamps no longer read back. The error text in dateTime adds an
// "s" to them.
const char* timeUnitName(ArrowTimeUnit unit) {
  switch (unit) {
    case ArrowTimeUnit::second: return "second";
    case ArrowTimeUnit::millisecond: return "millisecond";
    case ArrowTimeUnit::microsecond: return "microsecond";
    case ArrowTimeUnit::nanosecond: return "nanosecond";
  }
  return "second";
}

std::optional<ArrowTimeUnit> timeUnitFromName(std::string_view name) {
  if (name == "second") return ArrowTimeUnit::second;
  if (name == "millisecond") return ArrowTimeUnit::millisecond;
  if (name == "microsecond") return ArrowTimeUnit::microsecond;
  if (name == "nanosecond") return ArrowTimeUnit::nanosecond;
  return std::nullopt;
}

}  // namespace

// --- ArrowDecimalValue ----------------------------------------------------

std::string ArrowDecimalValue::toString() const {
  // Without this exit the code below would end the text with a bare point, "5." for 5.
  if (scale_ == 0) return unscaledValue_.toString();
  const bool negative = unscaledValue_.isNegative();
  // Working on the absolute value keeps padding zeros from landing in front of the minus sign.
  std::string digits = unscaledValue_.abs().toString();
  if (scale_ < 0) {
    // Zero stays "0" instead of growing into "000" with scale -2.
    if (digits == "0") return digits;
    // Widening before the negation matters for the smallest int, whose negative does not fit in an
    // int.
    digits.append(std::size_t(-std::int64_t(scale_)), '0');
    return negative ? "-" + digits : digits;
  }
  const std::size_t scale = std::size_t(scale_);
  // Pads to one digit more than the scale so that something stands before the point. For -5 with
  // scale 3, "5" becomes "0005", which splits into "0" and "005" and gives "-0.005".
  if (digits.size() < scale + 1) digits.insert(0, scale + 1 - digits.size(), '0');
  std::string out = negative ? "-" : "";
  out += digits.substr(0, digits.size() - scale);
  out += '.';
  out += digits.substr(digits.size() - scale);
  return out;
}

// Collects the sign and the digits without the point and counts the digits after it: "-0.005"
// becomes "-0005" with scale 3. A second point, an exponent, a space or any other character gives
// nullopt. The resulting scale is never negative.
std::optional<ArrowDecimalValue> ArrowDecimalValue::parse(std::string_view text) {
  std::string digits;
  int scale = 0;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) digits.push_back(text[i++]);
  bool any = false, point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    digits.push_back(c);
    any = true;
    if (point) ++scale;
  }
  // At least one digit is required, so "-" and "." fail, while "5." (scale 0) and ".5" (scale 1)
  // pass.
  if (!any) return std::nullopt;
  auto unscaled = BigInt::parse(digits);
  if (!unscaled) return std::nullopt;
  return ArrowDecimalValue(*unscaled, scale);
}

// Covers the same two fields as equality; a negative scale merely wraps to a large unsigned
// number, the same one each time.
std::size_t ArrowDecimalValue::hash() const { return combine(unscaledValue_.hash(), std::size_t(scale_)); }

// --- ArrowTimestampValue ----------------------------------------------------

ArrowTimestampValue::ArrowTimestampValue(ArrowTimeUnit unit, std::int64_t value, std::optional<std::string> timezone)
    : unit_(unit), value_(value) {
  // Without a zone the pointer stays null, which equality and hash treat as different from every
  // zone that is set.
  if (timezone) timezone_ = std::make_shared<const std::string>(std::move(*timezone));
}

std::optional<std::string> ArrowTimestampValue::timezone() const {
  if (!timezone_) return std::nullopt;
  return *timezone_;
}

Timestamp ArrowTimestampValue::dateTime() const {
  // Scaled straight to milliseconds, so that values far from 1970 in coarse
  // units cannot overflow on the way.
  std::int64_t millis = 0;
  bool overflowed = false;
  switch (unit_) {
    // Seconds are the only unit that is multiplied, hence the only one that can overflow here. The
    // divisions drop the remainder toward zero: -1500 microseconds become -1 ms. Nanoseconds can't
    // leave the range, since the largest 64-bit count is about 9.2e12 ms.
    case ArrowTimeUnit::second: overflowed = __builtin_mul_overflow(value_, std::int64_t(1000), &millis); break;
    case ArrowTimeUnit::millisecond: millis = value_; break;
    case ArrowTimeUnit::microsecond: millis = value_ / 1000; break;
    case ArrowTimeUnit::nanosecond: millis = value_ / 1000000; break;
  }
  return checkedDateTime(millis, overflowed,
                         "timestamp " + std::to_string(value_) + " " + timeUnitName(unit_) + "s");
}

// Goes through dateTime(), so a value out of range throws RangeError here as well.
std::string ArrowTimestampValue::toString() const { return dateTime().toIso8601(); }

bool ArrowTimestampValue::operator==(const ArrowTimestampValue& other) const {
  if (unit_ != other.unit_ || value_ != other.value_) return false;
  // Two missing zones are equal and one missing zone is not. Otherwise the texts are compared, not
  // the pointers, because equal zones may be stored separately.
  if (!timezone_ || !other.timezone_) return !timezone_ && !other.timezone_;
  return *timezone_ == *other.timezone_;
}

std::size_t ArrowTimestampValue::hash() const {
  std::size_t h = combine(std::hash<std::int64_t>()(value_), std::size_t(unit_));
  return combine(h, timezone_ ? std::hash<std::string>()(*timezone_) : 0);
}

// --- ArrowDateValue ---------------------------------------------------------

Timestamp ArrowDateValue::dateTime() const {
  // A millisecond date passes through unchanged; only a day count is multiplied below.
  std::int64_t millis = value_;
  bool overflowed = false;
  if (unit_ == ArrowDateUnit::day) overflowed = __builtin_mul_overflow(value_, kMillisPerDay, &millis);
  return checkedDateTime(millis, overflowed,
                         "date " + std::to_string(value_) + (unit_ == ArrowDateUnit::day ? " days" : " milliseconds"));
}

std::string ArrowDateValue::toString() const { return dateTime().toIso8601(); }

std::size_t ArrowDateValue::hash() const { return combine(std::hash<std::int64_t>()(value_), std::size_t(unit_)); }

// --- ArrowValue -------------------------------------------------------------

ArrowValue::ArrowValue(BigInt value) : data_(std::move(value)) {}

// The vector is moved into shared const storage, so later copies of the value point at the same
// items and none can change them.
ArrowValue ArrowValue::list(List items) {
  ArrowValue out;
  out.data_ = std::make_shared<const List>(std::move(items));
  return out;
}

ArrowValue ArrowValue::map(Map entries) {
  ArrowValue out;
  out.data_ = std::make_shared<const Map>(std::move(entries));
  return out;
}

// Never returns, which is why the typed reads below can end with this call and no return
// statement.
void ArrowValue::wrongKind(const char* expected) const {
  throw TypeError(std::string("type '") + typeName() + "' is not a subtype of type '" + expected + "'");
}

bool ArrowValue::boolean() const {
  if (auto* v = std::get_if<bool>(&data_)) return *v;
  wrongKind("bool");
}
// Matches the stored kind exactly: a BigInt throws here even when it would fit. asInt64() accepts
// both.
std::int64_t ArrowValue::integer() const {
  if (auto* v = std::get_if<std::int64_t>(&data_)) return *v;
  wrongKind("int");
}
const BigInt& ArrowValue::bigInteger() const {
  if (auto* v = std::get_if<BigInt>(&data_)) return *v;
  wrongKind("BigInt");
}
double ArrowValue::floating() const {
  if (auto* v = std::get_if<double>(&data_)) return *v;
  wrongKind("double");
}
const std::string& ArrowValue::text() const {
  if (auto* v = std::get_if<std::string>(&data_)) return *v;
  wrongKind("String");
}
const ArrowBuffer& ArrowValue::bytes() const {
  if (auto* v = std::get_if<ArrowBuffer>(&data_)) return *v;
  wrongKind("Uint8List");
}
// The reference points into the shared vector, so it stays valid as long as some copy of this
// value holds that storage.
const ArrowValue::List& ArrowValue::items() const {
  if (auto* v = std::get_if<std::shared_ptr<const List>>(&data_)) return **v;
  wrongKind("List");
}
const ArrowValue::Map& ArrowValue::entries() const {
  if (auto* v = std::get_if<std::shared_ptr<const Map>>(&data_)) return **v;
  wrongKind("Map");
}
const ArrowDecimalValue& ArrowValue::decimal() const {
  if (auto* v = std::get_if<ArrowDecimalValue>(&data_)) return *v;
  wrongKind("ArrowDecimalValue");
}
const ArrowTimestampValue& ArrowValue::timestamp() const {
  if (auto* v = std::get_if<ArrowTimestampValue>(&data_)) return *v;
  wrongKind("ArrowTimestampValue");
}
const ArrowDateValue& ArrowValue::date() const {
  if (auto* v = std::get_if<ArrowDateValue>(&data_)) return *v;
  wrongKind("ArrowDateValue");
}
Timestamp ArrowValue::dateTime() const {
  if (auto* v = std::get_if<Timestamp>(&data_)) return *v;
  wrongKind("DateTime");
}

// A double gives nullopt even when it is a whole number.
std::optional<std::int64_t> ArrowValue::asInt64() const {
  if (auto* v = std::get_if<std::int64_t>(&data_)) return *v;
  if (auto* v = std::get_if<BigInt>(&data_)) return v->toInt64();
  return std::nullopt;
}

std::optional<double> ArrowValue::asDouble() const {
  if (auto* v = std::get_if<double>(&data_)) return *v;
  // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
  if (auto* v = std::get_if<std::int64_t>(&data_)) return double(*v);
  if (auto* v = std::get_if<BigInt>(&data_)) return v->toDouble();
  return std::nullopt;
}

// Scans the entries in order and skips keys that are not text. A key stored with a null value
// gives a pointer to that null value, not nullptr. The pointer refers to the map's shared storage.
const ArrowValue* ArrowValue::find(std::string_view key) const {
  auto* map = std::get_if<std::shared_ptr<const Map>>(&data_);
  if (!map) return nullptr;
  for (const auto& entry : **map) {
    if (auto* k = std::get_if<std::string>(&entry.key.data_); k && *k == key) return &entry.value;
  }
  return nullptr;
}

const char* ArrowValue::typeName() const {
  // Indexed by the variant's position, so this order must match both Data and Kind; a new kind
  // needs its entry at the same place in all three.
  static const char* names[] = {"Null", "bool",    "int", "BigInt", "double", "String", "Uint8List", "List", "Map",
                                "ArrowDecimalValue", "ArrowTimestampValue", "ArrowDateValue", "DateTime"};
  return names[data_.index()];
}

// Copies of one list give the same address, while two lists built separately differ even when
// their contents are equal.
const void* ArrowValue::identity() const {
  if (auto* v = std::get_if<std::shared_ptr<const List>>(&data_)) return v->get();
  if (auto* v = std::get_if<std::shared_ptr<const Map>>(&data_)) return v->get();
  return nullptr;
}

Json ArrowValue::toJson() const {
  switch (kind()) {
    case Kind::null: return nullptr;
    case Kind::boolean: return boolean();
    case Kind::integer: return integer();
    case Kind::bigInteger: return Json{{"$bigint", bigInteger().toString()}};
    case Kind::floating: {
      const double v = floating();
      // JSON numbers can't express NaN or the infinities, so these are written as tagged text.
      if (std::isnan(v)) return Json{{"$double", "NaN"}};
      if (std::isinf(v)) return Json{{"$double", v > 0 ? "Infinity" : "-Infinity"}};
      return v;
    }
    case Kind::text: return text();
    case Kind::bytes: return Json{{"$bytes", base64Encode(bytes().view())}};
    case Kind::list: {
      Json out = Json::array();
      for (const auto& item : items()) out.push_back(item.toJson());
      return out;
    }
    case Kind::map: {
      const auto& map = entries();
      // Starts true, so an empty map is written as {} and reads back as an empty map. One key that
      // isn't text switches the whole map to the pair form.
      bool textKeys = true;
      for (const auto& entry : map) textKeys = textKeys && entry.key.kind() == Kind::text;
      if (textKeys) {
        Json out = Json::object();
        for (const auto& entry : map) out[entry.key.text()] = entry.value.toJson();
        return out;
      }
      Json pairs = Json::array();
      // Json::array is spelled out because a bare two-element list that starts with a string would
      // be taken for an object member.
      for (const auto& entry : map) pairs.push_back(Json::array({entry.key.toJson(), entry.value.toJson()}));
      return Json{{"$map", std::move(pairs)}};
    }
    case Kind::decimal: return Json{{"$decimal", decimal().toString()}};
    case Kind::timestamp: {
      const auto& t = timestamp();
      Json out{{"$timestamp", t.value()}, {"unit", timeUnitName(t.unit())}};
      if (auto tz = t.timezone()) out["timezone"] = *tz;
      return out;
    }
    case Kind::date: {
      const auto& d = date();
      return Json{{"$date", d.value()}, {"unit", d.unit() == ArrowDateUnit::day ? "day" : "millisecond"}};
    }
    case Kind::dateTime: return Json{{"$datetime", dateTime().toIso8601()}};
  }
  return nullptr;
}

namespace {

[[noreturn]] void badTag(const std::string& tag) { throw FormatError("malformed " + tag + " value"); }

std::int64_t tagInteger(const Json& json, const std::string& tag) {
  const Json& v = json.at(tag);
  // Refuses fractions and text, and also unsigned numbers above the signed 64-bit maximum, which
  // the signed read below would wrap to negative.
  if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX))) {
    badTag(tag);
  }
  return v.get<std::int64_t>();
}

}  // namespace

// Plain JSON types map directly, and arrays and objects recurse. An object is read as a tagged
// value only if its first key is a known "$" tag.
ArrowValue ArrowValue::fromJson(const Json& json) {
  switch (json.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded: return {};
    case Json::value_t::boolean: return json.get<bool>();
    case Json::value_t::number_integer: return json.get<std::int64_t>();
    // Goes through the integral constructor: 9223372036854775807 becomes a plain integer,
    // 9223372036854775808 a BigInt.
    case Json::value_t::number_unsigned: return json.get<std::uint64_t>();
    case Json::value_t::number_float: return json.get<double>();
    case Json::value_t::string: return json.get<std::string>();
    case Json::value_t::binary: {
      const auto& bin = json.get_binary();
      return ArrowBuffer::copyOf(bin.data(), bin.size());
    }
    case Json::value_t::array: {
      List items;
      items.reserve(json.size());
      for (const auto& item : json) items.push_back(fromJson(item));
      return list(std::move(items));
    }
    case Json::value_t::object: break;
  }
  // Only the first key is looked at, so the tag has to come before companions such as "unit". An
  // unknown "$" key matches no branch and the object is read as an ordinary map.
  if (!json.empty() && json.begin().key().starts_with("$")) {
    const std::string tag = json.begin().key();
    const Json& v = json.begin().value();
    if (tag == "$bigint") {
      if (!v.is_string()) badTag(tag);
      auto parsed = BigInt::parse(v.get<std::string>());
      if (!parsed) badTag(tag);
      return *parsed;
    }
    if (tag == "$double") {
      // Comparing the JSON value itself needs no type check: a number or null equals none of the
      // three texts and ends in badTag.
      if (v == "NaN") return std::nan("");
      if (v == "Infinity") return HUGE_VAL;
      if (v == "-Infinity") return -HUGE_VAL;
      badTag(tag);
    }
    if (tag == "$bytes") {
      if (!v.is_string()) badTag(tag);
      return ArrowBuffer::fromBytes(base64Decode(v.get<std::string>()));
    }
    if (tag == "$decimal") {
      if (!v.is_string()) badTag(tag);
      auto parsed = ArrowDecimalValue::parse(v.get<std::string>());
      if (!parsed) badTag(tag);
      return *parsed;
    }
    if (tag == "$timestamp") {
      // The contains() checks must come first, because operator[] on a const object may not be
      // used with a missing key.
      auto unit = json.contains("unit") && json["unit"].is_string()
                      ? timeUnitFromName(json["unit"].get<std::string>())
                      : std::optional<ArrowTimeUnit>();
      if (!unit) badTag(tag);
      std::optional<std::string> tz;
      if (json.contains("timezone") && json["timezone"].is_string()) tz = json["timezone"].get<std::string>();
      return ArrowTimestampValue(*unit, tagInteger(json, tag), tz);
    }
    if (tag == "$date") {
      // A missing unit becomes JSON null, which fails both comparisons and is reported as
      // malformed.
      const Json unit = json.value("unit", Json());
      if (unit != "day" && unit != "millisecond") badTag(tag);
      return ArrowDateValue(unit == "day" ? ArrowDateUnit::day : ArrowDateUnit::millisecond, tagInteger(json, tag));
    }
    if (tag == "$datetime") {
      if (!v.is_string()) badTag(tag);
      auto parsed = Timestamp::parseIso8601(v.get<std::string>());
      if (!parsed) badTag(tag);
      return *parsed;
    }
    if (tag == "$map") {
      if (!v.is_array()) badTag(tag);
      // Repeated keys in the pair list follow the builder's rule, so the last pair's value stands
      // at the first pair's position.
      ArrowMapBuilder builder;
      for (const auto& pair : v) {
        if (!pair.is_array() || pair.size() != 2) badTag(tag);
        builder.set(fromJson(pair[0]), fromJson(pair[1]));
      }
      return builder.build();
    }
  }
  ArrowMapBuilder builder;
  for (auto it = json.begin(); it != json.end(); ++it) builder.set(ArrowValue(it.key()), fromJson(it.value()));
  return builder.build();
}

// Different kinds are never equal, so integer 1 differs from BigInt 1. Lists and maps need their
// own cases because comparing the variants would compare pointers. Entry order counts for maps.
// Shared storage settles the answer at once, so a list holding NaN equals its own copy but not a
// rebuilt one.
bool ArrowValue::operator==(const ArrowValue& other) const {
  if (data_.index() != other.data_.index()) return false;
  switch (kind()) {
    case Kind::list: return identity() == other.identity() || items() == other.items();
    case Kind::map: return identity() == other.identity() || entries() == other.entries();
    default: return data_ == other.data_;
  }
}

std::size_t ArrowValue::hash() const {
  // Starting from the kind's index separates equal-looking values of different kinds, in line with
  // operator==. Any change to equality must be mirrored here, as ArrowMapBuilder looks up keys by
  // this hash.
  std::size_t h = data_.index();
  switch (kind()) {
    case Kind::null: return h;
    case Kind::boolean: return combine(h, boolean());
    case Kind::integer: return combine(h, std::hash<std::int64_t>()(integer()));
    case Kind::bigInteger: return combine(h, bigInteger().hash());
    case Kind::floating: return combine(h, std::hash<double>()(floating()));
    case Kind::text: return combine(h, std::hash<std::string>()(text()));
    case Kind::bytes: return combine(h, std::hash<std::string_view>()(bytes().chars()));
    case Kind::list:
      for (const auto& item : items()) h = combine(h, item.hash());
      return h;
    case Kind::map:
      for (const auto& entry : entries()) h = combine(combine(h, entry.key.hash()), entry.value.hash());
      return h;
    case Kind::decimal: return combine(h, decimal().hash());
    case Kind::timestamp: return combine(h, timestamp().hash());
    case Kind::date: return combine(h, date().hash());
    case Kind::dateTime: return combine(h, std::hash<std::int64_t>()(dateTime().micros()));
  }
  return h;
}

// --- ArrowMapBuilder --------------------------------------------------------

void ArrowMapBuilder::set(ArrowValue key, ArrowValue value) {
  constexpr std::size_t kLinearLimit = 16;
  // An empty index means the map is still small and is searched linearly. The 17th distinct key
  // triggers indexing of all entries, and from then on lookups go through the hash.
  if (index_.empty()) {
    for (auto& entry : entries_) {
      if (entry.key == key) {
        entry.value = std::move(value);
        return;
      }
    }
    entries_.push_back({std::move(key), std::move(value)});
    if (entries_.size() > kLinearLimit) {
      for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].key, i);
    }
    return;
  }
  auto it = index_.find(key);
  if (it != index_.end()) {
    entries_[it->second].value = std::move(value);
    return;
  }
  // The order matters: the size before the push is the new entry's position, and the key must be
  // copied into the index before it is moved away.
  index_.emplace(key, entries_.size());
  entries_.push_back({std::move(key), std::move(value)});
}

// --- ArrowRow ---------------------------------------------------------------

ArrowRow ArrowRow::of(std::vector<std::pair<std::string, ArrowValue>> cells) {
  auto names = std::make_shared<std::vector<std::string>>();
  std::vector<ArrowValue> values;
  for (auto& [name, value] : cells) {
    bool replaced = false;
    for (std::size_t i = 0; i < names->size(); ++i) {
      if ((*names)[i] == name) {
        values[i] = std::move(value);
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      names->push_back(std::move(name));
      values.push_back(std::move(value));
    }
  }
  return ArrowRow(std::move(names), std::move(values));
}

const ArrowValue* ArrowRow::find(std::string_view name) const {
  // Bounded by the values, so a default-built row never touches its null name list. The names must
  // be at least as many as the values. The first match wins.
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if ((*names_)[i] == name) return &values_[i];
  }
  return nullptr;
}

const ArrowValue& ArrowRow::operator[](std::string_view name) const {
  // One shared null value gives the returned reference something lasting to point at. A missing
  // column and a null cell look the same here; contains() tells them apart.
  static const ArrowValue none;
  const ArrowValue* v = find(name);
  return v ? *v : none;
}

Json ArrowRow::toJson() const {
  Json out = Json::object();
  for (std::size_t i = 0; i < values_.size(); ++i) out[(*names_)[i]] = values_[i].toJson();
  return out;
}

}  // namespace tandrel
