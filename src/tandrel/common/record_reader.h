#pragma once

// The typed readers and writers every wire record is built with.
//
// Reading (`RecordReader`): a record is read from a JSON object. An absent key
// and a key holding null read alike ("missing"). A required value that is
// missing, or a present value of another JSON type than asked for, throws
// TypeError; records read all their members before constructing, so a failed
// read never yields a partial record. Keys a record does not name are ignored.
//
//   required    text(k), boolean(k), integer(k), number(k), truncatedInt(k),
//               record<T>(k), requiredList<T>(k)
//   optional    optText(k), optBool(k), optInt(k), optNumber(k), optRecord<T>(k),
//               optList<T>(k), optTextList(k), optTextMap(k), optJsonObject(k)
//   defaulted   textOr(k, v), boolOr(k, v), list<T>(k), textList(k),
//               textMap(k), jsonObjectOr(k)   (missing gives the default / empty)
//
// "Integer" means a JSON number written without fraction or exponent, held as
// a 64-bit signed integer; "number" is any JSON number. Record types read by
// record<T>/optRecord<T>/list<T> provide `static T fromJson(const Json&)`
// (a `fromJson` returning std::optional<T> is accepted too); every list entry
// must be a JSON object. An optional list that is missing stays distinct from
// an empty one.
//
// Writing (`RecordWriter`): builds a new JSON object whose keys come in the
// order of the calls.
//   always(k, v)        writes the key, an empty optional as null
//   whenSet(k, opt)     leaves the key out when the optional is empty
//   whenNotEmpty(k, v)  leaves the key out when the list / map / object is
//                       empty, or when the optional holding it is empty
//
// Values turn into JSON through `toJsonValue`: text, booleans, integers,
// numbers, Json, TextMap, records with `Json toJson() const`, and
// std::optional / std::vector of any of these.
//
// A record, for example:
//
//   struct Mount {
//     std::string path;
//     std::optional<bool> readOnly;
//
//     static Mount fromJson(const Json& object) {
//       RecordReader r(object);
//       return {.path = r.text("path"), .readOnly = r.optBool("read_only")};
//     }
//     Json toJson() const {
//       return RecordWriter().always("path", path).whenSet("read_only", readOnly).take();
//     }
//   };
//
// For rules of one record only (a key read from one of several names, list
// entries dropped rather than failing) use field(), optArray(), optObject()
// and record::throwTypeMismatch(), which keeps the error texts uniform.

#include "core/json.h"

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tandrel {

using TextList = std::vector<std::string>;

// A map from text to text that keeps its entries in the order they were read
// or added, which is the order they are written back in. Annotation maps and
// header maps of the specification documents are TextMaps.
class TextMap final {
public:
  using Entry = std::pair<std::string, std::string>;

  TextMap() = default;
  TextMap(std::initializer_list<Entry> entries);

  // The value under `key`, or nullptr.
  [[nodiscard]] const std::string* find(std::string_view key) const;
  [[nodiscard]] bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Replaces the value of an existing key in place, else appends the entry.
  void set(std::string key, std::string value);
  // Removes `key`; whether it was there.
  bool erase(std::string_view key);

  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] auto begin() const { return entries_.begin(); }
  [[nodiscard]] auto end() const { return entries_.end(); }

  // A JSON object of the entries, in order.
  [[nodiscard]] Json toJson() const;
  // Reads a JSON object whose every value is text; TypeError otherwise.
  [[nodiscard]] static TextMap fromJson(const Json& object);

  // Same entries in the same order.
  bool operator==(const TextMap&) const = default;

private:
  std::vector<Entry> entries_;
};

namespace record {

// The TypeError of a value of the wrong JSON type (nullptr: missing); `where`
// says where it was found ("for key 'k'"), never quoting the value itself.
[[noreturn]] void throwTypeMismatch(const Json* value, std::string_view expected,
                                    std::string_view where);

// The value's text form for messages: text as is, anything else as compact
// JSON ("3", "true", "null", "[1,2]").
[[nodiscard]] std::string textForm(const Json& value);

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {};

// Reads one record from a JSON object with T::fromJson.
template <class T>
[[nodiscard]] T readRecord(const Json& object) {
  if constexpr (IsOptional<decltype(T::fromJson(object))>::value) {
    auto result = T::fromJson(object);  // an object always gives a record
    return std::move(*result);
  } else {
    return T::fromJson(object);
  }
}

}  // namespace record

// Reads the members of one record from a JSON object. Keeps a reference to
// the object, which must outlive the reader.
class RecordReader final {
public:
  // Throws TypeError unless `object` is a JSON object.
  explicit RecordReader(const Json& object);
  // The reader would outlive a temporary object.
  explicit RecordReader(Json&&) = delete;

  [[nodiscard]] const Json& json() const { return *object_; }
  [[nodiscard]] json::Field field(std::string_view key) const { return json::field(*object_, key); }
  // Present and not null.
  [[nodiscard]] bool has(std::string_view key) const { return field(key).isPresent(); }

  [[nodiscard]] std::string text(std::string_view key) const;
  [[nodiscard]] std::optional<std::string> optText(std::string_view key) const;
  [[nodiscard]] std::string textOr(std::string_view key, std::string_view fallback) const;

  [[nodiscard]] bool boolean(std::string_view key) const;
  [[nodiscard]] std::optional<bool> optBool(std::string_view key) const;
  [[nodiscard]] bool boolOr(std::string_view key, bool fallback) const;

  [[nodiscard]] std::int64_t integer(std::string_view key) const;
  [[nodiscard]] std::optional<std::int64_t> optInt(std::string_view key) const;
  [[nodiscard]] double number(std::string_view key) const;
  [[nodiscard]] std::optional<double> optNumber(std::string_view key) const;
  // A required JSON number with any fraction dropped towards zero; a number
  // outside the 64-bit range throws RangeError.
  [[nodiscard]] std::int64_t truncatedInt(std::string_view key) const;

  // A JSON object, whatever it holds.
  [[nodiscard]] std::optional<Json> optJsonObject(std::string_view key) const;
  [[nodiscard]] Json jsonObjectOr(std::string_view key) const;  // {} when missing
  // Any JSON value but null.
  [[nodiscard]] std::optional<Json> optJson(std::string_view key) const;

  // A list whose entries are all text.
  [[nodiscard]] std::optional<std::vector<std::string>> optTextList(std::string_view key) const;
  [[nodiscard]] std::vector<std::string> textList(std::string_view key) const;

  // An object whose values are all text.
  [[nodiscard]] std::optional<TextMap> optTextMap(std::string_view key) const;
  [[nodiscard]] TextMap textMap(std::string_view key) const;

  // The list under `key` (nullptr when missing); TypeError for a non-list.
  [[nodiscard]] const Json* optArray(std::string_view key) const;
  // The object under `key` (nullptr when missing); TypeError for a non-object.
  [[nodiscard]] const Json* optObject(std::string_view key) const;
  // Throws TypeError unless `entry` (an element of the list under `key`) is an object.
  static void requireObjectEntry(const Json& entry, std::string_view key);

  template <class T>
  [[nodiscard]] T record(std::string_view key) const {
    return record::readRecord<T>(json::reqObject(*object_, key));
  }

  template <class T>
  [[nodiscard]] std::optional<T> optRecord(std::string_view key) const {
    const Json* value = optObject(key);
    if (!value) return std::nullopt;
    return record::readRecord<T>(*value);
  }

  // A list of records; every entry must be an object.
  template <class T>
  [[nodiscard]] std::optional<std::vector<T>> optList(std::string_view key) const {
    const Json* list = optArray(key);
    if (!list) return std::nullopt;
    std::vector<T> result;
    result.reserve(list->size());
    for (const Json& entry : *list) {
      requireObjectEntry(entry, key);
      result.push_back(record::readRecord<T>(entry));
    }
    return result;
  }

  // A required list of records.
  template <class T>
  [[nodiscard]] std::vector<T> requiredList(std::string_view key) const {
    const Json& list = json::reqArray(*object_, key);
    std::vector<T> result;
    result.reserve(list.size());
    for (const Json& entry : list) {
      requireObjectEntry(entry, key);
      result.push_back(record::readRecord<T>(entry));
    }
    return result;
  }

  // A list of records, empty when missing.
  template <class T>
  [[nodiscard]] std::vector<T> list(std::string_view key) const {
    auto result = optList<T>(key);
    return result ? std::move(*result) : std::vector<T>{};
  }

private:
  const Json* object_;
};

template <class T>
[[nodiscard]] Json toJsonValue(const T& value) {
  if constexpr (requires { { value.toJson() } -> std::convertible_to<Json>; }) {
    return value.toJson();
  } else if constexpr (record::IsOptional<T>::value) {
    return value ? toJsonValue(*value) : Json(nullptr);
  } else if constexpr (record::IsVector<T>::value) {
    Json list = Json::array();
    for (const auto& entry : value) list.push_back(toJsonValue(entry));
    return list;
  } else {
    return Json(value);
  }
}

// Builds one record's JSON object, keys in call order.
class RecordWriter final {
public:
  template <class T>
  RecordWriter& always(std::string_view key, const T& value) {
    put(key, toJsonValue(value));
    return *this;
  }

  template <class T>
  RecordWriter& whenSet(std::string_view key, const std::optional<T>& value) {
    if (value) put(key, toJsonValue(*value));
    return *this;
  }

  // For vectors, TextMaps, JSON objects and lists, and optionals of these.
  template <class T>
  RecordWriter& whenNotEmpty(std::string_view key, const T& value) {
    if constexpr (record::IsOptional<T>::value) {
      if (value && !value->empty()) put(key, toJsonValue(*value));
    } else {
      if (!value.empty()) put(key, toJsonValue(value));
    }
    return *this;
  }

  // Appends every entry of a JSON object, in its order.
  RecordWriter& entries(const Json& object);

  [[nodiscard]] Json take() { return std::move(object_); }

private:
  void put(std::string_view key, Json value);

  Json object_ = Json::object();
};

}  // namespace tandrel
