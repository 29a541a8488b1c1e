/*
 * Turns the dataset service's JSON records into typed values and typed values back into JSON
 * arguments. Decoding runs inside readingFormat, which gives type and range failures a single
 * error type, while small helpers truncate numbers, unpack JSON held in text and parse times. A
 * record is built only after its required parts have been checked, so a failure yields no partial
 * record. Encoding goes through a writer that separates keys always written from keys written only
 * when set. Nothing here keeps state between calls.
 */
#include "tandrel/datasets/datasets_records.h"

#include "core/errors.h"
#include "tandrel/common/record_reader.h"

#include <cmath>
#include <limits>

namespace tandrel {

namespace {

// The service's records are read with the typed readers; their TypeErrors
// (and the range errors of huge numbers) surface as format errors.
template <class F>
auto readingFormat(F&& read) {
  // Runs the reader and rethrows its TypeError or RangeError as a FormatError with the same
  // message. The fromJson methods wrap their whole body in this, so a caller sees one error type
  // for a wrong kind of value. Other exceptions pass through unchanged.
  try {
    return read();
  } catch (const TypeError& error) {
    throw FormatError(error.what());
  } catch (const RangeError& error) {
    throw FormatError(error.what());
  }
}

// A JSON number with its fraction dropped.
std::int64_t truncatedNumber(const Json& value, std::string_view key) {
  // Integers take their own path because a double holds whole numbers exactly only up to 2^53:
  // 9007199254740993 read through a double would come back as 9007199254740992.
  if (value.is_number_integer()) {
    // An unsigned value above INT64_MAX has no signed counterpart; 9223372036854775808 would
    // otherwise turn into a negative number.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) {
      throw FormatError("number out of range for key '" + std::string(key) + "'");
    }
    return value.get<std::int64_t>();
  }
  if (!value.is_number()) record::throwTypeMismatch(&value, "number", "for key '" + std::string(key) + "'");
  // Truncation goes toward zero, so 2.9 gives 2 and -2.7 gives -2.
  const double truncated = std::trunc(value.get<double>());
  // The range is checked before the cast, since converting an out-of-range double to an integer is
  // undefined behaviour. The bounds are -2^63, which is allowed, and 2^63, which is not: INT64_MAX
  // itself has no exact double, so the upper test must use >= on the next power of two.
  if (!std::isfinite(truncated) || truncated < -9.2233720368547758e18 || truncated >= 9.2233720368547758e18) {
    throw FormatError("number out of range for key '" + std::string(key) + "'");
  }
  return std::int64_t(truncated);
}

// Absence gives none, but a value that is present and not a number still fails the record.
std::optional<std::int64_t> optTruncated(const RecordReader& r, std::string_view key) {
  const auto f = r.field(key);
  if (!f.isPresent()) return std::nullopt;
  return truncatedNumber(*f.value, key);
}

// A JSON object decoded from the text under `key`; none when the key holds
// no text.
std::optional<Json> objectFromJsonText(const RecordReader& r, std::string_view key) {
  const auto f = r.field(key);
  // A value of another kind counts as no text instead of an error, which leaves the decision to
  // the caller: objectOrJsonText goes on to the plain key, TableVersion::fromJson rejects the
  // record.
  if (!f.isPresent() || !f.value->is_string()) return std::nullopt;
  Json decoded = json::parse(f.value->get_ref<const std::string&>());
  // Text that parses to something else, such as "[1]", is an error and not a missing value, so it
  // never leads to the fallback key.
  if (!decoded.is_object()) throw FormatError("'" + std::string(key) + "' does not hold a JSON object");
  return decoded;
}

// "<key>_json" decoded when it is a text, else the object under `key`.
std::optional<Json> objectOrJsonText(const RecordReader& r, const std::string& key) {
  // The text form wins when both are there: for "details", a text under "details_json" is used and
  // "details" is not looked at.
  if (auto decoded = objectFromJsonText(r, key + "_json")) return decoded;
  return r.optJsonObject(key);
}

// Puts both the key and the rejected text in the error, so a bad time can be found in the
// service's answer.
Timestamp isoTime(const std::string& text, std::string_view key) {
  auto time = Timestamp::parseIso8601Utc(text);
  if (!time) throw FormatError("'" + std::string(key) + "' is not an ISO-8601 time: " + text);
  return *time;
}

}  // namespace

// ---- Enumerations

std::string toString(CreateMode mode) {
  switch (mode) {
    case CreateMode::create: return "CreateMode.create";
    case CreateMode::overwrite: return "CreateMode.overwrite";
    case CreateMode::createIfNotExists: return "CreateMode.createIfNotExists";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast. The switch has no
  // default label, which lets compilers warn when a new enumerator is not handled.
  return "CreateMode.create";
}

// Built from the wire text, so autoDetect prints as "DatasetStorageFormat.auto"; changing a wire
// text changes this output too.
std::string toString(DatasetStorageFormat format) { return "DatasetStorageFormat." + wireText(format); }

std::string toString(DatasetImportMode mode) { return "DatasetImportMode." + wireText(mode); }

std::string toString(DatasetTableWatchPhase phase) {
  return phase == DatasetTableWatchPhase::delta ? "DatasetTableWatchPhase.delta" : "DatasetTableWatchPhase.initial";
}

// These texts go to the service and differ from toString: createIfNotExists is
// "create_if_not_exists" here and keeps its camel case there.
std::string wireText(CreateMode mode) {
  switch (mode) {
    case CreateMode::create: return "create";
    case CreateMode::overwrite: return "overwrite";
    case CreateMode::createIfNotExists: return "create_if_not_exists";
  }
  return "create";
}

std::string wireText(DatasetStorageFormat format) {
  switch (format) {
    case DatasetStorageFormat::autoDetect: return "auto";
    case DatasetStorageFormat::json: return "json";
    case DatasetStorageFormat::arrow: return "arrow";
    case DatasetStorageFormat::csv: return "csv";
    case DatasetStorageFormat::tsv: return "tsv";
    case DatasetStorageFormat::parquet: return "parquet";
    case DatasetStorageFormat::excel: return "excel";
  }
  return "auto";
}

std::string wireText(DatasetImportMode mode) {
  switch (mode) {
    case DatasetImportMode::create: return "create";
    case DatasetImportMode::replace: return "replace";
    case DatasetImportMode::merge: return "merge";
  }
  return "create";
}

// An empty optional never equals "delta", so missing text, unknown text and another casing such as
// "Delta" all give initial without an error.
DatasetTableWatchPhase watchPhaseFromText(const std::optional<std::string>& text) {
  return text == "delta" ? DatasetTableWatchPhase::delta : DatasetTableWatchPhase::initial;
}

// ---- Records

Json TableRef::toJson() const {
  return RecordWriter()
      .always("name", name)
      .always("namespace", namespacePath)
      .always("alias", alias)
      .always("branch", branch)
      .always("version", version)
      .take();
}

// Only columns, name and type are required. Missing fields give an empty list, missing details or
// statistics an empty object, and missing counts stay none, so unknown remains distinct from zero.
TableIndex TableIndex::fromJson(const Json& object) {
  return readingFormat([&] {
    RecordReader r(object);
    auto columns = r.optTextList("columns");
    // Must come before the columns are moved out below, as that dereferences the optional.
    if (!columns) record::throwTypeMismatch(nullptr, "list of texts", "for key 'columns'");
    std::vector<std::int64_t> fields;
    if (const Json* list = r.optArray("fields")) {
      fields.reserve(list->size());
      // Each entry follows the same number rules, so [1, 2.0] reads as 1 and 2, and one entry that
      // is not a number fails the whole record.
      for (const Json& entry : *list) fields.push_back(truncatedNumber(entry, "fields"));
    }
    return TableIndex{
        .columns = std::move(*columns),
        .name = r.text("name"),
        .type = r.text("type"),
        .fields = std::move(fields),
        .typeUrl = r.optText("type_url"),
        .numRowsIndexed = optTruncated(r, "num_rows_indexed"),
        .numSegments = optTruncated(r, "num_segments"),
        .totalSizeBytes = optTruncated(r, "total_size_bytes"),
        .details = objectOrJsonText(r, "details").value_or(Json::object()),
        .statistics = objectOrJsonText(r, "statistics").value_or(Json::object()),
    };
  });
}

// Details and statistics are written as objects under their plain keys, which fromJson accepts
// when no "_json" text is present.
Json TableIndex::toJson() const {
  return RecordWriter()
      .always("name", name)
      .always("columns", columns)
      .always("type", type)
      .always("fields", fields)
      .always("type_url", typeUrl)
      .always("num_rows_indexed", numRowsIndexed)
      .always("num_segments", numSegments)
      .always("total_size_bytes", totalSizeBytes)
      .always("details", details)
      .always("statistics", statistics)
      .take();
}

// Stricter than the other records about its object: metadata must arrive as text under
// "metadata_json", with no fallback to a plain "metadata" key.
TableVersion TableVersion::fromJson(const Json& object) {
  return readingFormat([&] {
    RecordReader r(object);
    const auto version = r.field("version");
    // Guards the dereference of the field's value further down.
    if (!version.isPresent()) record::throwTypeMismatch(nullptr, "number", "for key 'version'");
    auto metadata = objectFromJsonText(r, "metadata_json");
    if (!metadata) record::throwTypeMismatch(r.field("metadata_json").value, "String", "for key 'metadata_json'");
    return TableVersion{
        .version = truncatedNumber(*version.value, "version"),
        .timestamp = isoTime(r.text("timestamp"), "timestamp"),
        .metadata = std::move(*metadata),
    };
  });
}

// The creation time may be missing, but one that is given has to parse, or the whole branch record
// fails.
TableBranch TableBranch::fromJson(const Json& object) {
  return readingFormat([&] {
    RecordReader r(object);
    const auto createdAt = r.optText("created_at");
    return TableBranch{
        .name = r.text("name"),
        .parentBranch = r.optText("parent_branch"),
        .parentVersion = optTruncated(r, "parent_version"),
        .createdAt = createdAt ? std::optional<Timestamp>(isoTime(*createdAt, "created_at")) : std::nullopt,
    };
  });
}

// Both parts are required, each either as a "_json" text or as a plain object.
DatasetTableStats DatasetTableStats::fromJson(const Json& object) {
  return readingFormat([&] {
    RecordReader r(object);
    auto dataset = objectOrJsonText(r, "dataset");
    if (!dataset) record::throwTypeMismatch(nullptr, "Map", "for key 'dataset'");
    auto data = objectOrJsonText(r, "data");
    if (!data) record::throwTypeMismatch(nullptr, "Map", "for key 'data'");
    return DatasetTableStats{.dataset = std::move(*dataset), .data = std::move(*data)};
  });
}

Json DatasetTableStats::toJson() const { return RecordWriter().always("dataset", dataset).always("data", data).take(); }

// A missing compaction or cleanup stays none instead of becoming an empty object, and a missing
// "optimized_indices" reads as false.
DatasetOptimizeResult DatasetOptimizeResult::fromJson(const Json& object) {
  return readingFormat([&] {
    RecordReader r(object);
    return DatasetOptimizeResult{
        .compaction = objectOrJsonText(r, "compaction"),
        .optimizedIndices = r.boolOr("optimized_indices", false),
        .cleanup = objectOrJsonText(r, "cleanup"),
    };
  });
}

Json DatasetOptimizeResult::toJson() const {
  return RecordWriter()
      .always("compaction", compaction)
      .always("optimized_indices", optimizedIndices)
      .always("cleanup", cleanup)
      .take();
}

// Options left unset are omitted instead of sent as null. A new option needs its own line here, or
// setting it has no effect on the request.
Json DatasetOptimizeConfig::toJson() const {
  return RecordWriter()
      .whenSet("compact_files", compactFiles)
      .whenSet("optimize_indices", optimizeIndices)
      .whenSet("cleanup_old_versions", cleanupOldVersions)
      .whenSet("target_rows_per_fragment", targetRowsPerFragment)
      .whenSet("max_rows_per_group", maxRowsPerGroup)
      .whenSet("max_bytes_per_file", maxBytesPerFile)
      .whenSet("materialize_deletions", materializeDeletions)
      .whenSet("materialize_deletions_threshold", materializeDeletionsThreshold)
      .whenSet("defer_index_remap", deferIndexRemap)
      .whenSet("num_threads", numThreads)
      .whenSet("batch_size", batchSize)
      .whenSet("compaction_mode", compactionMode)
      .whenSet("binary_copy_read_batch_bytes", binaryCopyReadBatchBytes)
      .whenSet("num_indices_to_merge", numIndicesToMerge)
      .whenSet("index_names", indexNames)
      .whenSet("retrain", retrain)
      .whenSet("older_than_seconds", olderThanSeconds)
      .whenSet("retain_versions", retainVersions)
      .whenSet("delete_unverified", deleteUnverified)
      .whenSet("error_if_tagged_old_versions", errorIfTaggedOldVersions)
      .whenSet("delete_rate_limit", deleteRateLimit)
      .take();
}

// The column and index type are always written, the rest only when set. Whether an option suits
// the chosen index type is not checked here.
Json DatasetIndexConfig::toJson() const {
  return RecordWriter()
      .always("column", column)
      .always("index_type", indexType)
      .whenSet("name", name)
      .whenSet("metric", metric)
      .whenSet("replace", replace)
      .whenSet("num_partitions", numPartitions)
      .whenSet("num_sub_vectors", numSubVectors)
      .whenSet("accelerator", accelerator)
      .whenSet("index_cache_size", indexCacheSize)
      .whenSet("shuffle_partition_batches", shufflePartitionBatches)
      .whenSet("shuffle_partition_concurrency", shufflePartitionConcurrency)
      .whenSet("ivf_centroids_file", ivfCentroidsFile)
      .whenSet("precomputed_partition_dataset", precomputedPartitionDataset)
      .whenSet("filter_nan", filterNan)
      .whenSet("train", train)
      .whenSet("fragment_ids", fragmentIds)
      .whenSet("index_uuid", indexUuid)
      .whenSet("target_partition_size", targetPartitionSize)
      .whenSet("skip_transpose", skipTranspose)
      .whenSet("num_bits", numBits)
      .whenSet("max_level", maxLevel)
      .whenSet("m", m)
      .whenSet("ef_construction", efConstruction)
      .whenSet("with_position", withPosition)
      .whenSet("memory_limit", memoryLimit)
      .whenSet("num_workers", numWorkers)
      .whenSet("skip_merge", skipMerge)
      .whenSet("base_tokenizer", baseTokenizer)
      .whenSet("language", language)
      .whenSet("max_token_length", maxTokenLength)
      .whenSet("lower_case", lowerCase)
      .whenSet("stem", stem)
      .whenSet("remove_stop_words", removeStopWords)
      .whenSet("custom_stop_words", customStopWords)
      .whenSet("ascii_folding", asciiFolding)
      .take();
}

}  // namespace tandrel
