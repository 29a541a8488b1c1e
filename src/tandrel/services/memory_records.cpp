/*
 * Turns the JSON answers of the memory tools into typed records and back, and decodes the rows of
 * query answers. Each fromJson sets up a MemoryReader with the name of its tool; the reader checks
 * the shape of required fields, lists and objects first and then leaves the extraction to a
 * RecordReader. A nested record uses the same tool name as the record that holds it, so a fault at
 * either level reads alike. Query answers take a separate path: decodeMemoryQueryRows chooses
 * between two answer forms, and decodeColumns and decodeValue call each other for nested structs.
 */
#include "tandrel/services/memory_records.h"

#include "core/errors.h"
#include "core/text_codec.h"
#include "tandrel/common/lenient_numbers.h"
#include "tandrel/services/memory_errors.h"

#include <utility>

namespace tandrel {

namespace {

// A RecordReader whose shape faults are the memory error of one tool; only
// optional texts of another type keep their TypeError.
class MemoryReader final {
public:
  // tool_ is only a view, so the name must outlive the reader; the callers below pass string
  // literals. The object check runs while reader_ is being initialized, so a non-object never
  // reaches the RecordReader.
  MemoryReader(const Json& object, std::string_view tool) : tool_(tool), reader_(checked(object, tool)) {}

  // Checks presence and type only, so an empty text is accepted as a value.
  [[nodiscard]] std::string text(std::string_view key) const {
    const auto field = reader_.field(key);
    if (!field.isPresent() || !field.value->is_string()) fail();
    return field.value->get<std::string>();
  }
  [[nodiscard]] std::optional<std::string> optText(std::string_view key) const { return reader_.optText(key); }
  // Does not fail on a bad value: 3.9 reads as 3, -3.9 as -3 and the text "3" as 0. A caller
  // therefore cannot tell a reported 0 from an absent or unusable count.
  [[nodiscard]] std::int64_t count(std::string_view key) const {
    return lenient::service::truncated(reader_.field(key)).value_or(0);
  }
  [[nodiscard]] std::optional<double> optNumber(std::string_view key) const {
    return lenient::service::number(reader_.field(key));
  }
  // Reads as leniently as optNumber but turns an empty result into the tool's error, for numbers a
  // record cannot do without.
  [[nodiscard]] double number(std::string_view key) const {
    const auto value = lenient::service::number(reader_.field(key));
    if (!value) fail();
    return *value;
  }
  // Keeps a missing list (none) apart from an empty one; callers that don't need the difference
  // use textList.
  [[nodiscard]] std::optional<std::vector<std::string>> optTextList(std::string_view key) const {
    const auto field = reader_.field(key);
    if (field.isMissing()) return std::nullopt;
    if (!field.value->is_array()) fail();
    // The items are checked before reader_.textList runs, so ["a", 1] raises this tool's error and
    // yields no partial list.
    for (const Json& item : *field.value) {
      if (!item.is_string()) fail();
    }
    return reader_.textList(key);
  }
  [[nodiscard]] std::vector<std::string> textList(std::string_view key) const {
    return optTextList(key).value_or(std::vector<std::string>{});
  }
  // Checks only that the items are objects. What is inside an item is checked by T's own fromJson,
  // which sets up its own MemoryReader.
  template <class T>
  [[nodiscard]] std::vector<T> list(std::string_view key) const {
    const auto field = reader_.field(key);
    if (field.isMissing()) return {};
    if (!field.value->is_array()) fail();
    for (const Json& item : *field.value) {
      if (!item.is_object()) fail();
    }
    return reader_.list<T>(key);
  }
  // Has no fallback, unlike list: a missing object is an error here, not a default-constructed T.
  template <class T>
  [[nodiscard]] T record(std::string_view key) const {
    const auto field = reader_.field(key);
    if (!field.isPresent() || !field.value->is_object()) fail();
    return reader_.record<T>(key);
  }
  // None and an empty map stay distinct. One value that is not text, as in {"a": 1}, rejects the
  // whole map instead of dropping that entry.
  [[nodiscard]] std::optional<TextMap> metadata(std::string_view key) const {
    const auto field = reader_.field(key);
    if (field.isMissing()) return std::nullopt;
    if (!field.value->is_object()) fail();
    for (const auto& [name, value] : field.value->items()) {
      if (!value.is_string()) fail();
    }
    return reader_.optTextMap(key);
  }

private:
  // Static, and given the tool name as a parameter, because it runs during member initialization.
  // It returns its argument so that the check fits into the initializer of reader_.
  static const Json& checked(const Json& object, std::string_view tool) {
    if (!object.is_object()) throw memory_errors::invalidReturnType(tool);
    return object;
  }
  [[noreturn]] void fail() const { throw memory_errors::invalidReturnType(tool_); }

  std::string_view tool_;
  RecordReader reader_;
};

// ---- Query values

[[noreturn]] void queryError() { throw memory_errors::invalidReturnType("query"); }

// The result refers into the caller's document and is not a copy, so it must not be used after
// that document is gone.
const Json& member(const Json& object, const char* key) {
  const auto field = json::field(object, key);
  if (!field.isPresent()) queryError();
  return *field.value;
}

// Declared ahead because decodeValue needs it for structs, while it needs decodeValue for each
// column.
Json decodeColumns(const Json& columns);

// Picks the decoding by the "type" text and recurses into lists and structs. For example {"type":
// "list", "items": [{"type": "int", "value": 2.7}, {"type": "null"}]} becomes [2, null].
Json decodeValue(const Json& typed) {
  if (!typed.is_object()) queryError();
  const Json& type = member(typed, "type");
  if (!type.is_string()) queryError();
  // Binding a reference avoids a copy; get_ref throws a JSON library error on another type, so the
  // string check has to come first.
  const auto& name = type.get_ref<const std::string&>();
  if (name == "null") return nullptr;
  if (name == "bool") {
    const Json& value = member(typed, "value");
    if (!value.is_boolean()) queryError();
    return value;
  }
  if (name == "int") {
    // An integer that cannot be read, one beyond 64 bits included, is an error here, whereas
    // MemoryReader::count would turn it into 0.
    const auto value = lenient::service::truncated(json::field(typed, "value"));
    if (!value) queryError();
    return *value;
  }
  if (name == "float") {
    const auto value = lenient::service::number(json::field(typed, "value"));
    if (!value) queryError();
    return *value;
  }
  // Dates and timestamps are not parsed or validated, and the result no longer shows which of the
  // three types the value had.
  if (name == "text" || name == "date" || name == "timestamp") {
    const Json& value = member(typed, "value");
    if (!value.is_string()) queryError();
    return value;
  }
  if (name == "binary") {
    const Json& data = member(typed, "data");
    if (!data.is_string()) queryError();
    const QByteArray bytes = base64Decode(data.get_ref<const std::string&>());
    // Stored as the JSON library's binary kind, so a consumer can tell the bytes from a text or an
    // array of numbers.
    return Json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }
  if (name == "list") {
    const Json& items = member(typed, "items");
    if (!items.is_array()) queryError();
    // Starts as an array and not as a null value, so that empty "items" decode to [].
    Json list = Json::array();
    for (const Json& item : items) list.push_back(decodeValue(item));
    return list;
  }
  if (name == "struct") return decodeColumns(member(typed, "fields"));
  // An unknown type name is an error and not a null, so a new value type needs its own branch
  // above.
  queryError();
}

// Serves both whole rows and struct fields, as the two have the same shape. Columns "a" = 1 and
// then "a" = "x" give {"a": "x"}, because the assignment below overwrites.
Json decodeColumns(const Json& columns) {
  if (!columns.is_array()) queryError();
  // Starting from an object makes a row without columns {} and not null.
  Json row = Json::object();
  for (const Json& column : columns) {
    if (!column.is_object()) queryError();
    const Json& name = member(column, "name");
    if (!name.is_string()) queryError();
    row[name.get<std::string>()] = decodeValue(member(column, "value"));
  }
  return row;
}

}  // namespace

// Tests for llm alone, so another strategy added to the enum would be written as "heuristic" until
// it gets its own case.
std::string toWire(MemoryIngestStrategy strategy) {
  return strategy == MemoryIngestStrategy::llm ? "llm" : "heuristic";
}

// A dataset without "columns" reads as one with an empty list; "name" is the one field that must
// be there.
MemoryDatasetSummary MemoryDatasetSummary::fromJson(const Json& object) {
  const MemoryReader r(object, "inspect");
  return {.name = r.text("name"), .rows = r.count("rows"), .columns = r.textList("columns")};
}

Json MemoryDatasetSummary::toJson() const {
  return RecordWriter().always("name", name).always("rows", rows).always("columns", columns).take();
}

// The namespace goes through optTextList so that none, the default namespace, is not confused with
// an empty path. A missing "datasets" simply gives no datasets.
MemoryDetails MemoryDetails::fromJson(const Json& object) {
  const MemoryReader r(object, "inspect");
  return {.name = r.text("name"),
          .namespace_ = r.optTextList("namespace"),
          .path = r.text("path"),
          .datasets = r.list<MemoryDatasetSummary>("datasets")};
}

Json MemoryDetails::toJson() const {
  return RecordWriter()
      .always("name", name)
      .always("namespace", namespace_)
      .always("path", path)
      .always("datasets", datasets)
      .take();
}

// {"dataset": "d", "files_added": 2.9} reads as filesAdded 2 with the other counters at 0.
MemoryOptimizeDatasetStats MemoryOptimizeDatasetStats::fromJson(const Json& object) {
  const MemoryReader r(object, "optimize");
  return {.dataset = r.text("dataset"),
          .fragmentsAdded = r.count("fragments_added"),
          .fragmentsRemoved = r.count("fragments_removed"),
          .filesAdded = r.count("files_added"),
          .filesRemoved = r.count("files_removed"),
          .oldVersionsRemoved = r.count("old_versions_removed"),
          .bytesRemoved = r.count("bytes_removed")};
}

Json MemoryOptimizeDatasetStats::toJson() const {
  return RecordWriter()
      .always("dataset", dataset)
      .always("fragments_added", fragmentsAdded)
      .always("fragments_removed", fragmentsRemoved)
      .always("files_added", filesAdded)
      .always("files_removed", filesRemoved)
      .always("old_versions_removed", oldVersionsRemoved)
      .always("bytes_removed", bytesRemoved)
      .take();
}

// One malformed dataset entry fails the whole result; it is not skipped.
MemoryOptimizeResult MemoryOptimizeResult::fromJson(const Json& object) {
  const MemoryReader r(object, "optimize");
  return {.name = r.text("name"), .datasets = r.list<MemoryOptimizeDatasetStats>("datasets")};
}

Json MemoryOptimizeResult::toJson() const {
  return RecordWriter().always("name", name).always("datasets", datasets).take();
}

// No field is required, so {} reads as three zeros and only a value that is not an object fails.
MemoryIngestStats MemoryIngestStats::fromJson(const Json& object) {
  const MemoryReader r(object, "ingest_text");
  return {.entities = r.count("entities"), .relationships = r.count("relationships"), .sources = r.count("sources")};
}

Json MemoryIngestStats::toJson() const {
  return RecordWriter()
      .always("entities", entities)
      .always("relationships", relationships)
      .always("sources", sources)
      .take();
}

// "stats" must be an object even though all its counts may be absent: {"name": "m", "stats": {}}
// is accepted, {"name": "m"} is not.
MemoryIngestResult MemoryIngestResult::fromJson(const Json& object) {
  const MemoryReader r(object, "ingest_text");
  return {.name = r.text("name"),
          .stats = r.record<MemoryIngestStats>("stats"),
          .entityIds = r.textList("entity_ids")};
}

Json MemoryIngestResult::toJson() const {
  return RecordWriter().always("name", name).always("stats", stats).always("entity_ids", entityIds).take();
}

// Both ends and the type are required, unlike in MemoryRelationshipRecord, which falls back to a
// default type. The times are kept as text and not parsed.
MemoryRecallRelationship MemoryRecallRelationship::fromJson(const Json& object) {
  const MemoryReader r(object, "recall");
  return {.sourceEntityId = r.text("source_entity_id"),
          .targetEntityId = r.text("target_entity_id"),
          .relationshipType = r.text("relationship_type"),
          .description = r.optText("description"),
          .createdAt = r.optText("created_at"),
          .validAt = r.optText("valid_at"),
          .expiredAt = r.optText("expired_at"),
          .invalidAt = r.optText("invalid_at")};
}

Json MemoryRecallRelationship::toJson() const {
  return RecordWriter()
      .always("source_entity_id", sourceEntityId)
      .always("target_entity_id", targetEntityId)
      .always("relationship_type", relationshipType)
      .always("description", description)
      .always("created_at", createdAt)
      .always("valid_at", validAt)
      .always("expired_at", expiredAt)
      .always("invalid_at", invalidAt)
      .take();
}

// A "confidence" that is not a number reads as none, while the same value in "score" fails the
// item. Braced initializers run in order, so with several faults the first field listed decides
// which error is raised.
MemoryRecallItem MemoryRecallItem::fromJson(const Json& object) {
  const MemoryReader r(object, "recall");
  return {.entityId = r.text("entity_id"),
          .name = r.text("name"),
          .entityType = r.text("entity_type"),
          .context = r.optText("context"),
          .confidence = r.optNumber("confidence"),
          .createdAt = r.optText("created_at"),
          .validAt = r.optText("valid_at"),
          .score = r.number("score"),
          .relationships = r.list<MemoryRecallRelationship>("relationships")};
}

Json MemoryRecallItem::toJson() const {
  return RecordWriter()
      .always("entity_id", entityId)
      .always("name", name)
      .always("entity_type", entityType)
      .always("context", context)
      .always("confidence", confidence)
      .always("created_at", createdAt)
      .always("valid_at", validAt)
      .always("score", score)
      .always("relationships", relationships)
      .take();
}

// An answer without "items" is a valid recall that found nothing, but the name and the query must
// be there.
MemoryRecallResult MemoryRecallResult::fromJson(const Json& object) {
  const MemoryReader r(object, "recall");
  return {.name = r.text("name"), .query = r.text("query"), .items = r.list<MemoryRecallItem>("items")};
}

Json MemoryRecallResult::toJson() const {
  return RecordWriter().always("name", name).always("query", query).always("items", items).take();
}

// An omitted counter looks the same as nothing deleted, since both read as 0.
MemoryDeleteEntitiesResult MemoryDeleteEntitiesResult::fromJson(const Json& object) {
  const MemoryReader r(object, "delete_entities");
  return {.name = r.text("name"),
          .deletedEntities = r.count("deleted_entities"),
          .deletedRelationships = r.count("deleted_relationships")};
}

Json MemoryDeleteEntitiesResult::toJson() const {
  return RecordWriter()
      .always("name", name)
      .always("deleted_entities", deletedEntities)
      .always("deleted_relationships", deletedRelationships)
      .take();
}

// Shares its tool name with MemoryRelationshipSelector, so a bad answer and a bad selector raise
// the same text.
MemoryDeleteRelationshipsResult MemoryDeleteRelationshipsResult::fromJson(const Json& object) {
  const MemoryReader r(object, "delete_relationships");
  return {.name = r.text("name"), .deletedRelationships = r.count("deleted_relationships")};
}

Json MemoryDeleteRelationshipsResult::toJson() const {
  return RecordWriter().always("name", name).always("deleted_relationships", deletedRelationships).take();
}

// Only "name" is required; an entity may come without an id. A wrong type in "context" raises
// TypeError, while one in "metadata" raises the memory error.
MemoryEntityRecord MemoryEntityRecord::fromJson(const Json& object) {
  const MemoryReader r(object, "upsert_nodes");
  return {.entityId = r.optText("entity_id"),
          .name = r.text("name"),
          .entityType = r.optText("entity_type"),
          .context = r.optText("context"),
          .confidence = r.optNumber("confidence"),
          .createdAt = r.optText("created_at"),
          .validAt = r.optText("valid_at"),
          .metadata = r.metadata("metadata")};
}

Json MemoryEntityRecord::toJson() const {
  return RecordWriter()
      .always("entity_id", entityId)
      .always("name", name)
      .always("entity_type", entityType)
      .always("context", context)
      .always("confidence", confidence)
      .always("created_at", createdAt)
      .always("valid_at", validAt)
      .always("metadata", metadata)
      .take();
}

MemoryRelationshipRecord MemoryRelationshipRecord::fromJson(const Json& object) {
  const MemoryReader r(object, "upsert_relationships");
  auto source = r.text("source_entity_id");
  auto target = r.text("target_entity_id");
  // Looked up directly and not through the reader: text would fail on an absent type and optText
  // on one that is not text, and here both cases take the default.
  const auto type = json::field(object, "relationship_type");
  std::string relationshipType = kDefaultType;
  // The type check must stay ahead of get_ref. "KNOWS" is kept, 5 and "" give the default, and a
  // blank " " counts as a type.
  if (type.isPresent() && type.value->is_string() && !type.value->get_ref<const std::string&>().empty()) {
    relationshipType = type.value->get<std::string>();
  }
  return {.sourceEntityId = std::move(source),
          .targetEntityId = std::move(target),
          .relationshipType = std::move(relationshipType),
          .description = r.optText("description"),
          .confidence = r.optNumber("confidence"),
          .createdAt = r.optText("created_at"),
          .validAt = r.optText("valid_at"),
          .expiredAt = r.optText("expired_at"),
          .invalidAt = r.optText("invalid_at"),
          .sourceEntityName = r.optText("source_entity_name"),
          .targetEntityName = r.optText("target_entity_name"),
          .metadata = r.metadata("metadata")};
}

Json MemoryRelationshipRecord::toJson() const {
  return RecordWriter()
      .always("source_entity_id", sourceEntityId)
      .always("target_entity_id", targetEntityId)
      .always("relationship_type", relationshipType)
      .always("description", description)
      .always("confidence", confidence)
      .always("created_at", createdAt)
      .always("valid_at", validAt)
      .always("expired_at", expiredAt)
      .always("invalid_at", invalidAt)
      .always("source_entity_name", sourceEntityName)
      .always("target_entity_name", targetEntityName)
      .always("metadata", metadata)
      .take();
}

// A missing type stays none and is not replaced by "RELATED_TO", so the selector can express that
// no type was given.
MemoryRelationshipSelector MemoryRelationshipSelector::fromJson(const Json& object) {
  const MemoryReader r(object, "delete_relationships");
  return {.sourceEntityId = r.text("source_entity_id"),
          .targetEntityId = r.text("target_entity_id"),
          .relationshipType = r.optText("relationship_type")};
}

Json MemoryRelationshipSelector::toJson() const {
  return RecordWriter()
      .always("source_entity_id", sourceEntityId)
      .always("target_entity_id", targetEntityId)
      .always("relationship_type", relationshipType)
      .take();
}

std::vector<Json> decodeMemoryQueryRows(const Json& result) {
  std::vector<Json> rows;
  // This form wins even if "rows" is present too. A "results" that is not an array does not fail
  // at once but falls through to the rows form below.
  if (const auto results = json::field(result, "results"); results.isPresent() && results.value->is_array()) {
    for (const Json& row : *results.value) {
      if (!row.is_object()) queryError();
      // Copied without decoding: a value that looks like {"type": "int", "value": 1} stays that
      // object.
      rows.push_back(row);
    }
    return rows;
  }
  const auto kind = json::field(result, "kind");
  const auto list = json::field(result, "rows");
  // The presence tests come before the dereferences they guard. An empty "rows" array passes and
  // gives no rows, which is different from an error.
  if (!kind.isPresent() || *kind.value != "rows" || !list.isPresent() || !list.value->is_array()) queryError();
  for (const Json& row : *list.value) {
    if (!row.is_object()) queryError();
    rows.push_back(decodeColumns(member(row, "columns")));
  }
  return rows;
}

}  // namespace tandrel
