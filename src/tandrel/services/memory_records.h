#pragma once

// The records of the room's memory service: what its tools answer (store
// details, optimize, ingest, recall and delete results), what the screens
// send (entity and relationship records, relationship selectors), and the
// decoding of query results with their typed values.
//
// Reading rules shared by all of them: a required text that is absent, null
// or not text, a required object that is not an object, a list that is
// present but not a list (or holds an item of the wrong kind) and a metadata
// map that is not a map of texts fail with the memory error of the tool the
// record belongs to ("Invalid return type from memory.<tool> call"). Counts
// take any number truncated toward zero and are 0 for anything else (a value
// beyond 64 bits included); optional numbers take any number and are none
// otherwise. An optional text present with another type fails with
// TypeError. `toJson` writes every key, none as null, so that reading and
// writing round-trip.

#include "core/json.h"
#include "tandrel/common/record_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

// A store's namespace: path segments, or none for the default one.
using MemoryNamespace = std::optional<std::vector<std::string>>;

enum class MemoryIngestStrategy { heuristic, llm };
// "heuristic" or "llm".
[[nodiscard]] std::string toWire(MemoryIngestStrategy strategy);

struct MemoryDatasetSummary {  // read for "inspect"
  std::string name;
  std::int64_t rows = 0;
  std::vector<std::string> columns;
  [[nodiscard]] static MemoryDatasetSummary fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const MemoryDatasetSummary&) const = default;
};

struct MemoryDetails {  // the answer of "inspect"
  std::string name;
  MemoryNamespace namespace_;
  std::string path;
  std::vector<MemoryDatasetSummary> datasets;
  [[nodiscard]] static MemoryDetails fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const MemoryDetails&) const = default;
};

struct MemoryOptimizeDatasetStats {  // read for "optimize"
  std::string dataset;
  std::int64_t fragmentsAdded = 0;
  std::int64_t fragmentsRemoved = 0;
  std::int64_t filesAdded = 0;
  std::int64_t filesRemoved = 0;
  std::int64_t oldVersionsRemoved = 0;
  std::int64_t bytesRemoved = 0;
  [[nodiscard]] static MemoryOptimizeDatasetStats fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const MemoryOptimizeDatasetStats&) const = default;
};

struct MemoryOptimizeResult {  // the answer of "optimize"
  std::string name;
  std::vector<MemoryOptimizeDatasetStats> datasets;
  [[nodiscard]] static MemoryOptimizeResult fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const MemoryOptimizeResult&) const = default;
};

struct MemoryIngestStats {  // read for "ingest_text"
  std::int64_t entities = 0;
  std::int64_t relationships = 0;
  std::int64_t sources = 0;
  [[nodiscard]] static MemoryIngestStats fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const MemoryIngestStats&) const = default;
};

struct MemoryIngestResult {  // the answer of "ingest_text"
  std::string name;
  MemoryIngestStats stats;  // required
  std::vector<std::string> entityIds;
  [[nodiscard]] static MemoryIngestResult fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const MemoryIngestResult&) const = default;
};

struct MemoryRecallRelationship {  // read for "recall"
  std::string sourceEntityId;
  std::string targetEntityId;
  std::string relationshipType;
  std::optional<std::string> description;
  std::optional<std::string> createdAt;
  std::optional<std::string> validAt;
  std::optional<std::string> expiredAt;
  std::optional<std::string> invalidAt;
  [[nodiscard]] static MemoryRecallRelationship fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const MemoryRecallRelationship&) const = default;
};

struct MemoryRecallItem {  // read for "recall"
  std::string entityId;
  std::string name;
  std::string entityType;
  std::optional<std::string> context;
  std::optional<double> confidence;
  std::optional<std::string> createdAt;
  std::optional<std::string> validAt;
  double score = 0;  // required
  std::vector<MemoryRecallRelationship> relationships;
  [[nodiscard]] static MemoryRecallItem fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const MemoryRecallItem&) const = default;
};

struct MemoryRecallResult {  // the answer of "recall"
  std::string name;
  std::string query;
  std::vector<MemoryRecallItem> items;
  [[nodiscard]] static MemoryRecallResult fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const MemoryRecallResult&) const = default;
};

struct MemoryDeleteEntitiesResult {  // the answer of "delete_entities"
  std::string name;
  std::int64_t deletedEntities = 0;
  std::int64_t deletedRelationships = 0;
  [[nodiscard]] static MemoryDeleteEntitiesResult fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const MemoryDeleteEntitiesResult&) const = default;
};

struct MemoryDeleteRelationshipsResult {  // the answer of "delete_relationships"
  std::string name;
  std::int64_t deletedRelationships = 0;
  [[nodiscard]] static MemoryDeleteRelationshipsResult fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const MemoryDeleteRelationshipsResult&) const = default;
};

// An entity to insert or update ("upsert_nodes").
struct MemoryEntityRecord {
  std::optional<std::string> entityId;
  std::string name;
  std::optional<std::string> entityType;
  std::optional<std::string> context;
  std::optional<double> confidence;
  std::optional<std::string> createdAt;
  std::optional<std::string> validAt;
  std::optional<TextMap> metadata;
  [[nodiscard]] static MemoryEntityRecord fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const MemoryEntityRecord&) const = default;
};

// A relationship to insert or update ("upsert_relationships").
struct MemoryRelationshipRecord {
  static constexpr const char* kDefaultType = "RELATED_TO";

  std::string sourceEntityId;
  std::string targetEntityId;
  // Read as "RELATED_TO" when absent, not text or empty.
  std::string relationshipType = kDefaultType;
  std::optional<std::string> description;
  std::optional<double> confidence;
  std::optional<std::string> createdAt;
  std::optional<std::string> validAt;
  std::optional<std::string> expiredAt;
  std::optional<std::string> invalidAt;
  std::optional<std::string> sourceEntityName;
  std::optional<std::string> targetEntityName;
  std::optional<TextMap> metadata;
  [[nodiscard]] static MemoryRelationshipRecord fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const MemoryRelationshipRecord&) const = default;
};

// Which relationships to delete ("delete_relationships").
struct MemoryRelationshipSelector {
  std::string sourceEntityId;
  std::string targetEntityId;
  std::optional<std::string> relationshipType;
  [[nodiscard]] static MemoryRelationshipSelector fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const MemoryRelationshipSelector&) const = default;
};

// The rows of a "query" answer, each a JSON object from column name to
// value: either {"results": [objects]} as they are, or a rows chunk
// {"kind": "rows", "rows": [{"columns": [{"name", "value"}]}]} whose typed
// values decode to null, booleans, integers (truncated toward zero), floats,
// texts ("text", "date" and "timestamp" keep their text), bytes (a JSON
// binary value, from Base64 "data"), lists ("items") and objects ("fields",
// like a row). A later column of the same name replaces an earlier one. Any
// other shape fails with the memory error for "query"; Base64 that does not
// decode fails with FormatError.
[[nodiscard]] std::vector<Json> decodeMemoryQueryRows(const Json& result);

}  // namespace tandrel
