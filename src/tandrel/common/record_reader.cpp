/*
 * Reads typed values out of JSON objects and writes them back, with TypeError for values of the
 * wrong type. `RecordReader` keeps a pointer to the object, not a copy, so the object must outlive
 * the reader. It passes plain values to the `json` helpers and checks the entries of lists and
 * text maps itself, through `record::throwTypeMismatch`. The variants with a default build on the
 * optional ones and replace only an empty result, not an exception. `TextMap` is a list of pairs
 * with unique keys, searched from the front.
 */
#include "tandrel/common/record_reader.h"

#include "core/errors.h"

#include <cmath>

namespace tandrel {

// Goes through `set`, so a repeated key keeps its first place and takes the last value: a=1, b=2,
// a=3 gives a=3, b=2.
TextMap::TextMap(std::initializer_list<Entry> entries) {
  for (const auto& [key, value] : entries) set(key, value);
}

// The pointer leads into the map's own storage, so a later `set` or `erase` can invalidate it.
const std::string* TextMap::find(std::string_view key) const {
  for (const auto& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

void TextMap::set(std::string key, std::string value) {
  for (auto& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

bool TextMap::erase(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

Json TextMap::toJson() const {
  Json object = Json::object();
  for (const auto& [key, value] : entries_) object[key] = value;
  return object;
}

// One value that is not text, null included, fails the whole map; no partial result is returned.
TextMap TextMap::fromJson(const Json& object) {
  if (!object.is_object()) record::throwTypeMismatch(&object, "Map<String, String>", "");
  TextMap map;
  map.entries_.reserve(object.size());
  for (const auto& [key, value] : object.items()) {
    if (!value.is_string()) {
      record::throwTypeMismatch(&value, "String", "for the value of '" + key + "'");
    }
    map.entries_.emplace_back(key, value.get<std::string>());  // JSON keys are unique
  }
  return map;
}

namespace record {

// A null pointer stands for an absent value and prints as "null". With expected "String" and where
// "for key 'a'", the text is: type 'null' is not a subtype of type 'String' for key 'a'.
void throwTypeMismatch(const Json* value, std::string_view expected, std::string_view where) {
  std::string message = "type '";
  message += value ? json::typeName(*value) : "null";
  message += "' is not a subtype of type '";
  message += expected;
  message += "'";
  if (!where.empty()) {
    message += ' ';
    message += where;
  }
  throw TypeError(message);
}

// Text comes back bare, without the quotes and escapes that dumping it as JSON would add.
std::string textForm(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return json::dump(value);
}

}  // namespace record

namespace {

std::string forKey(std::string_view key) { return "for key '" + std::string(key) + "'"; }
std::string forEntryOf(std::string_view key) {
  return "for an entry of key '" + std::string(key) + "'";
}

}  // namespace

RecordReader::RecordReader(const Json& object) : object_(&object) {
  if (!object.is_object()) record::throwTypeMismatch(&object, "Map<String, dynamic>", "");
}

std::string RecordReader::text(std::string_view key) const { return json::reqString(*object_, key); }

std::optional<std::string> RecordReader::optText(std::string_view key) const {
  return json::optString(*object_, key);
}

std::string RecordReader::textOr(std::string_view key, std::string_view fallback) const {
  auto value = optText(key);
  return value ? std::move(*value) : std::string(fallback);
}

bool RecordReader::boolean(std::string_view key) const { return json::reqBool(*object_, key); }

std::optional<bool> RecordReader::optBool(std::string_view key) const {
  return json::optBool(*object_, key);
}

bool RecordReader::boolOr(std::string_view key, bool fallback) const {
  return optBool(key).value_or(fallback);
}

std::int64_t RecordReader::integer(std::string_view key) const { return json::reqInt(*object_, key); }

std::optional<std::int64_t> RecordReader::optInt(std::string_view key) const {
  return json::optInt(*object_, key);
}

double RecordReader::number(std::string_view key) const { return json::reqNumber(*object_, key); }

std::optional<double> RecordReader::optNumber(std::string_view key) const {
  return json::optNumber(*object_, key);
}

// Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
std::int64_t RecordReader::truncatedInt(std::string_view key) const {
  auto f = field(key);
  // Integers skip the double, which is exact only up to 2^53: 9007199254740993 would come back as
  // 9007199254740992.
  if (f.isPresent() && f.value->is_number_integer()) return json::reqInt(*object_, key);
  const double value = std::trunc(number(key));
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) {
    // NaN ends up here too: both comparisons are false for it and the condition is negated.
    throw RangeError("number out of range for key '" + std::string(key) + "'");
  }
  return static_cast<std::int64_t>(value);
}

std::optional<Json> RecordReader::optJsonObject(std::string_view key) const {
  const Json* value = optObject(key);
  if (!value) return std::nullopt;
  return *value;
}

// Returns a copy, so changing the result leaves the record untouched.
Json RecordReader::jsonObjectOr(std::string_view key) const {
  const Json* value = optObject(key);
  return value ? *value : Json::object();
}

std::optional<Json> RecordReader::optJson(std::string_view key) const {
  auto f = field(key);
  if (f.isMissing()) return std::nullopt;
  return *f.value;
}

// None means there was no list, while an empty list stays an empty list. A single entry that is
// not text fails the whole read.
std::optional<std::vector<std::string>> RecordReader::optTextList(std::string_view key) const {
  const Json* list = optArray(key);
  if (!list) return std::nullopt;
  std::vector<std::string> result;
  result.reserve(list->size());
  for (const Json& entry : *list) {
    if (!entry.is_string()) record::throwTypeMismatch(&entry, "String", forEntryOf(key));
    result.push_back(entry.get<std::string>());
  }
  return result;
}

// Absent and empty lists look the same here; a caller that must tell them apart needs
// `optTextList`.
std::vector<std::string> RecordReader::textList(std::string_view key) const {
  auto result = optTextList(key);
  return result ? std::move(*result) : std::vector<std::string>{};
}

std::optional<TextMap> RecordReader::optTextMap(std::string_view key) const {
  auto f = field(key);
  if (f.isMissing()) return std::nullopt;
  // `fromJson` makes the same check, but its error would not name the key.
  if (!f.value->is_object()) record::throwTypeMismatch(f.value, "Map<String, String>", forKey(key));
  return TextMap::fromJson(*f.value);
}

TextMap RecordReader::textMap(std::string_view key) const {
  auto result = optTextMap(key);
  return result ? std::move(*result) : TextMap{};
}

const Json* RecordReader::optArray(std::string_view key) const { return json::optArray(*object_, key); }

const Json* RecordReader::optObject(std::string_view key) const {
  return json::optObject(*object_, key);
}

// For callers that walk a list themselves; the error names the list's key, not the entry's
// position.
void RecordReader::requireObjectEntry(const Json& entry, std::string_view key) {
  if (!entry.is_object()) record::throwTypeMismatch(&entry, "Map<String, dynamic>", forEntryOf(key));
}

// Copies the entries over those already written, so a key present in both takes the new value.
// Returns the writer for chaining.
RecordWriter& RecordWriter::entries(const Json& object) {
  for (const auto& [key, value] : object.items()) object_[key] = value;
  return *this;
}

void RecordWriter::put(std::string_view key, Json value) { object_[std::string(key)] = std::move(value); }

}  // namespace tandrel
