#pragma once

// The records and enumerations that the datasets client exchanges with the
// room's dataset service.
//
// Readers (`fromJson`) fail with FormatError when a required field is
// missing or a field has the wrong type (a list entry that is not an object,
// a "timestamp" that is not ISO-8601, a "*_json" text that is not JSON);
// they never fail with RoomServerException. Numbers read as integers drop
// their fraction. Times are ISO-8601 texts; one without a zone is UTC.

#include "arrow/data_types.h"
#include "arrow/record_batch.h"
#include "core/json.h"
#include "core/timestamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tandrel {

// The path of nested namespaces; none leaves the choice to the service (the
// default namespace).
using DatasetNamespace = std::optional<std::vector<std::string>>;

// ---- Enumerations. `toString` gives "CreateMode.createIfNotExists" and so
// on; `wireText` the text the service reads.

enum class CreateMode { create, overwrite, createIfNotExists };
enum class DatasetStorageFormat { autoDetect, json, arrow, csv, tsv, parquet, excel };
enum class DatasetImportMode { create, replace, merge };
enum class DatasetTableWatchPhase { initial, delta };

[[nodiscard]] std::string toString(CreateMode mode);
[[nodiscard]] std::string toString(DatasetStorageFormat format);
[[nodiscard]] std::string toString(DatasetImportMode mode);
[[nodiscard]] std::string toString(DatasetTableWatchPhase phase);
// "create", "overwrite", "create_if_not_exists".
[[nodiscard]] std::string wireText(CreateMode mode);
// "auto", "json", "arrow", "csv", "tsv", "parquet", "excel".
[[nodiscard]] std::string wireText(DatasetStorageFormat format);
// "create", "replace", "merge".
[[nodiscard]] std::string wireText(DatasetImportMode mode);
// `delta` for exactly "delta", `initial` for anything else.
[[nodiscard]] DatasetTableWatchPhase watchPhaseFromText(const std::optional<std::string>& text);

// ---- SQL

// One table named in an SQL request; `alias` is the name the query uses.
struct TableRef {
  std::string name;
  DatasetNamespace namespacePath;
  std::optional<std::string> alias;
  std::optional<std::string> branch;
  std::optional<std::int64_t> version;

  // All five keys, nulls included.
  [[nodiscard]] Json toJson() const;
  bool operator==(const TableRef&) const = default;
};

// A running query on the service: the schema of its rows and its id.
struct DatasetSqlQuery {
  ArrowSchema schema;
  std::string queryId;
};

// A statement without rows.
struct DatasetSqlStatement {
  std::int64_t rowsAffected = 0;
};

// What `executeSql` gives.
using DatasetSqlExecution = std::variant<DatasetSqlQuery, DatasetSqlStatement>;

// The acknowledgement of a cancellation: "cancelled", "cancelling" or
// "not_cancellable".
struct DatasetSqlCancelResult {
  std::string status;
};

// ---- Watching

// One event of a table watch, passed through as the service sent it: a data
// event carries a batch (and maybe a change type), a JSON event maybe a
// predicate. Consumers act on: data of phase initial (the snapshot), "ready"
// of phase initial (the end of the snapshot), data of phase delta (upserts
// unless the change type is "delete", "deleted", "remove" or "removed"), and
// "delete" with a predicate such as path = 'value'.
struct DatasetTableWatchEvent {
  std::string event;
  DatasetTableWatchPhase phase = DatasetTableWatchPhase::initial;
  std::optional<ArrowRecordBatch> batch;
  std::optional<std::string> changeType;
  std::optional<std::string> predicate;
};

// ---- Indexes, versions, branches, statistics

struct TableIndex {
  std::vector<std::string> columns;
  std::string name;
  std::string type;
  std::vector<std::int64_t> fields;
  std::optional<std::string> typeUrl;
  std::optional<std::int64_t> numRowsIndexed;
  std::optional<std::int64_t> numSegments;
  std::optional<std::int64_t> totalSizeBytes;
  Json details = Json::object();
  Json statistics = Json::object();

  // "details_json" (a text holding a JSON object) wins over "details", and
  // "statistics_json" over "statistics"; absent gives an empty object.
  [[nodiscard]] static TableIndex fromJson(const Json& object);
  // name, columns, type, fields, type_url, num_rows_indexed, num_segments,
  // total_size_bytes, details, statistics; nulls included.
  [[nodiscard]] Json toJson() const;
};

struct TableVersion {
  std::int64_t version = 0;
  Timestamp timestamp;
  Json metadata = Json::object();

  // "version" (a number), "timestamp" (ISO-8601) and "metadata_json" (a
  // text holding a JSON object).
  [[nodiscard]] static TableVersion fromJson(const Json& object);
};

struct TableBranch {
  std::string name;
  std::optional<std::string> parentBranch;
  std::optional<std::int64_t> parentVersion;
  std::optional<Timestamp> createdAt;

  [[nodiscard]] static TableBranch fromJson(const Json& object);
};

struct DatasetTableStats {
  Json dataset = Json::object();
  Json data = Json::object();

  // Each from its "*_json" text when that is a text, else from its object;
  // both required.
  [[nodiscard]] static DatasetTableStats fromJson(const Json& object);
  // {"dataset", "data"}.
  [[nodiscard]] Json toJson() const;
};

struct DatasetOptimizeResult {
  std::optional<Json> compaction;
  bool optimizedIndices = false;
  std::optional<Json> cleanup;

  [[nodiscard]] static DatasetOptimizeResult fromJson(const Json& object);
  // compaction, optimized_indices, cleanup; nulls included.
  [[nodiscard]] Json toJson() const;
};

// ---- Configurations; `toJson` writes only what is set.

struct DatasetOptimizeConfig {
  std::optional<bool> compactFiles;
  std::optional<bool> optimizeIndices;
  std::optional<bool> cleanupOldVersions;
  std::optional<std::int64_t> targetRowsPerFragment;
  std::optional<std::int64_t> maxRowsPerGroup;
  std::optional<std::int64_t> maxBytesPerFile;
  std::optional<bool> materializeDeletions;
  std::optional<double> materializeDeletionsThreshold;
  std::optional<bool> deferIndexRemap;
  std::optional<std::int64_t> numThreads;
  std::optional<std::int64_t> batchSize;
  std::optional<std::string> compactionMode;
  std::optional<std::int64_t> binaryCopyReadBatchBytes;
  std::optional<std::int64_t> numIndicesToMerge;
  std::optional<std::vector<std::string>> indexNames;
  std::optional<bool> retrain;
  std::optional<double> olderThanSeconds;
  std::optional<std::int64_t> retainVersions;
  std::optional<bool> deleteUnverified;
  std::optional<bool> errorIfTaggedOldVersions;
  std::optional<std::int64_t> deleteRateLimit;

  [[nodiscard]] Json toJson() const;
};

struct DatasetIndexConfig {
  std::string column;
  std::string indexType;
  std::optional<std::string> name;
  std::optional<std::string> metric;
  std::optional<bool> replace;
  std::optional<std::int64_t> numPartitions;
  std::optional<std::int64_t> numSubVectors;
  std::optional<std::string> accelerator;
  std::optional<std::int64_t> indexCacheSize;
  std::optional<std::int64_t> shufflePartitionBatches;
  std::optional<std::int64_t> shufflePartitionConcurrency;
  std::optional<std::string> ivfCentroidsFile;
  std::optional<std::string> precomputedPartitionDataset;
  std::optional<bool> filterNan;
  std::optional<bool> train;
  std::optional<std::vector<std::int64_t>> fragmentIds;
  std::optional<std::string> indexUuid;
  std::optional<std::int64_t> targetPartitionSize;
  std::optional<bool> skipTranspose;
  std::optional<std::int64_t> numBits;
  std::optional<std::int64_t> maxLevel;
  std::optional<std::int64_t> m;
  std::optional<std::int64_t> efConstruction;
  std::optional<bool> withPosition;
  std::optional<std::int64_t> memoryLimit;
  std::optional<std::int64_t> numWorkers;
  std::optional<bool> skipMerge;
  std::optional<std::string> baseTokenizer;
  std::optional<std::string> language;
  std::optional<std::int64_t> maxTokenLength;
  std::optional<bool> lowerCase;
  std::optional<bool> stem;
  std::optional<bool> removeStopWords;
  std::optional<std::vector<std::string>> customStopWords;
  std::optional<bool> asciiFolding;

  // "column" and "index_type" first, then the options that are set.
  [[nodiscard]] Json toJson() const;
};

}  // namespace tandrel
