/*
 * Turns typed Arrow values into the JSON and the clause text sent to the dataset service.
 * encodeDatasetValue is the base: it maps one value by its kind and calls itself for list
 * elements. datasetSqlLiteral dumps that form as text, except for time points, and
 * datasetWhereClause joins such literals into a filter. datasetMetadataEntries uses the same form
 * for metadata. A value without a form throws, so no partial clause or list is returned.
 */
#include "tandrel/datasets/dataset_where_clause.h"

#include "core/errors.h"
#include "core/text_codec.h"
#include "tandrel/room/room_server_exception.h"

namespace tandrel {

namespace {

// True for an empty map too, which therefore gets the RoomServerException and not the TypeError.
bool hasOnlyTextKeys(const ArrowValue::Map& entries) {
  for (const auto& entry : entries) {
    if (entry.key.kind() != ArrowValue::Kind::text) return false;
  }
  return true;
}

Json timestampObject(const Timestamp& time) {
  Json object = Json::object();
  object["timestamp"] = time.toIso8601();
  return object;
}

}  // namespace

Json encodeDatasetValue(const ArrowValue& value) {
  using Kind = ArrowValue::Kind;
  switch (value.kind()) {
    case Kind::bytes: {
      Json object = Json::object();
      object["binary"] = base64Encode(value.bytes().view());
      return object;
    }
    case Kind::dateTime:
      return timestampObject(value.dateTime());
    case Kind::timestamp:
      return timestampObject(value.timestamp().dateTime());
    case Kind::date:
      return timestampObject(value.date().dateTime());
    case Kind::list: {
      Json items = Json::array();
      // Elements follow the same rules at every depth: [[1]] becomes {"list":[{"list":[1]}]}, and
      // a map or decimal inside fails the whole list.
      for (const auto& item : value.items()) items.push_back(encodeDatasetValue(item));
      Json object = Json::object();
      object["list"] = std::move(items);
      return object;
    }
    case Kind::map:
      if (hasOnlyTextKeys(value.entries())) {
        throw RoomServerException("dataset object values must use DatasetStruct or DatasetJson");
      }
      throw TypeError("a map with keys other than text has no dataset value form");
    case Kind::decimal:
      throw TypeError("a decimal has no dataset value form");
    case Kind::null:
      return nullptr;
    case Kind::boolean:
      return value.boolean();
    case Kind::integer:
      return value.integer();
    case Kind::bigInteger: {
      // Signed is tried first, then unsigned: 9223372036854775808 (2^63) fits only the second, and
      // 2^64 fits neither and throws.
      if (auto small = value.bigInteger().toInt64()) return *small;
      if (auto large = value.bigInteger().toUint64()) return *large;
      throw RangeError("integer value out of range for a dataset value");
    }
    case Kind::floating:
      return value.floating();
    case Kind::text:
      return value.text();
  }
  return nullptr;
}

std::string datasetSqlLiteral(const ArrowValue& value) {
  using Kind = ArrowValue::Kind;
  // A time point is written as bare quoted text here. One inside a list still goes through
  // encodeDatasetValue and keeps its {"timestamp": ...} object.
  switch (value.kind()) {
    case Kind::dateTime: return json::dump(Json(value.dateTime().toIso8601()));
    case Kind::timestamp: return json::dump(Json(value.timestamp().dateTime().toIso8601()));
    case Kind::date: return json::dump(Json(value.date().dateTime().toIso8601()));
    default: return json::dump(encodeDatasetValue(value));
  }
}

Json datasetWhereClause(const DatasetWhere& where) {
  if (const auto* predicate = where.predicate()) return *predicate;
  const auto* terms = where.terms();
  if (!terms) return nullptr;
  std::string clause;
  // The terms a = 1 and b = text x give: a = 1 AND b = "x".
  for (const auto& [column, value] : *terms) {
    if (!clause.empty()) clause += " AND ";
    clause += column;
    clause += " = ";
    clause += datasetSqlLiteral(value);
  }
  return clause;
}

Json datasetMetadataEntries(const std::optional<DatasetValues>& metadata) {
  if (!metadata) return nullptr;
  Json entries = Json::array();
  for (const auto& [key, value] : *metadata) {
    Json entry = Json::object();
    entry["key"] = key;
    // Text is stored without quotes, the number 5 becomes the text 5, and a time point keeps its
    // timestamp object, unlike in a filter.
    entry["value"] = value.kind() == ArrowValue::Kind::text ? value.text() : json::dump(encodeDatasetValue(value));
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace tandrel
