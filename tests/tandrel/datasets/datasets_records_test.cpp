// The dataset service's records: readers with their defaults and failures,
// writers with their key order, and the enumerations' texts.

#include "tandrel/datasets/datasets_records.h"

#include "core/errors.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

// Checks how the dataset records are read from JSON and written back, without a client or a
// service. Readers get literal JSON, and the tests compare the resulting fields, then often the
// written form, where the order of keys counts; `keysOf` lists keys in the order the object yields
// them for that purpose. Two rules recur: readers cut fractions from whole-number fields and fill
// in absent optional parts, while a missing or malformed required part is a format error. Records
// write unset fields as null or false, whereas configurations leave them out.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(DatasetsRecords, EnumerationsPrintTheirNameAndSendTheirWireText) {
  EXPECT_EQ(toString(CreateMode::createIfNotExists), "CreateMode.createIfNotExists");
  EXPECT_EQ(wireText(CreateMode::createIfNotExists), "create_if_not_exists");
  EXPECT_EQ(wireText(CreateMode::overwrite), "overwrite");
  // The printed name is `auto`, which differs from the enumerator `autoDetect`, so the text cannot
  // be derived from the C++ name.
  EXPECT_EQ(toString(DatasetStorageFormat::autoDetect), "DatasetStorageFormat.auto");
  EXPECT_EQ(wireText(DatasetStorageFormat::excel), "excel");
  EXPECT_EQ(wireText(DatasetImportMode::merge), "merge");
  EXPECT_EQ(toString(DatasetTableWatchPhase::delta), "DatasetTableWatchPhase.delta");
  EXPECT_EQ(watchPhaseFromText("delta"), DatasetTableWatchPhase::delta);
  // Matching is case-sensitive, and a text that does not match falls back to `initial` without an
  // error, just as an absent one does.
  EXPECT_EQ(watchPhaseFromText("DELTA"), DatasetTableWatchPhase::initial);
  EXPECT_EQ(watchPhaseFromText(std::nullopt), DatasetTableWatchPhase::initial);
}

TEST(DatasetsRecords, TableRefWritesAllFiveKeys) {
  // Unset parts are written as null, so the object has the same keys in the same order whether or
  // not they were given.
  EXPECT_EQ(TableRef{.name = "t"}.toJson().dump(),
            R"({"name":"t","namespace":null,"alias":null,"branch":null,"version":null})");
  const TableRef full{.name = "t", .namespacePath = std::vector<std::string>{"a", "b"}, .alias = "x", .branch = "dev",
                      .version = 3};
  EXPECT_EQ(full.toJson().dump(), R"({"name":"t","namespace":["a","b"],"alias":"x","branch":"dev","version":3})");
}

TEST(DatasetsRecords, TableIndexReadsDefaultsAndJsonTexts) {
  // Only the name, columns and type are given here. The details and statistics then become empty
  // objects, not null, so they can be searched without a check.
  const auto bare = TableIndex::fromJson(Json::parse(R"({"name":"i","columns":["a"],"type":"BTREE"})"));
  EXPECT_TRUE(bare.fields.empty());
  EXPECT_EQ(bare.details, Json::object());
  EXPECT_EQ(bare.statistics, Json::object());
  EXPECT_FALSE(bare.typeUrl);

  const auto full = TableIndex::fromJson(Json::parse(R"({
    "name": "i", "columns": ["a", "b"], "type": "IVF_PQ", "fields": [1, 2.7], "type_url": "u",
    "num_rows_indexed": 41.9, "num_segments": 2, "total_size_bytes": 1e3,
    "details_json": "{}", "details": {"ignored": true},
    "statistics_json": 7, "statistics": {"s": 1}})"));
  // Whole-number fields accept any JSON number and lose the fraction: 2.7 becomes 2, 41.9 becomes
  // 41, and `1e3` is read as 1000.
  EXPECT_EQ(full.fields, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(full.numRowsIndexed, 41);
  EXPECT_EQ(full.totalSizeBytes, 1000);
  EXPECT_EQ(full.details, Json::object());  // the text wins over the map
  // `statistics_json` holds the number 7, not text, so it is passed over and the plain
  // `statistics` map is used.
  EXPECT_EQ(full.statistics, Json({{"s", 1}}));
  // Writing uses the plain `details` and `statistics` keys even when the value was read from a
  // `_json` text.
  EXPECT_EQ(keysOf(full.toJson()), (std::vector<std::string>{"name", "columns", "type", "fields", "type_url",
                                                             "num_rows_indexed", "num_segments", "total_size_bytes",
                                                             "details", "statistics"}));
  EXPECT_EQ(bare.toJson()["type_url"], Json(nullptr));
}

TEST(DatasetsRecords, MalformedRecordsAreFormatErrors) {
  // Each reader is wrapped in a function so that it runs inside the throw check and not while the
  // table is built. The cases cover missing keys, wrong element types, embedded text that is no
  // JSON or no object, and times that cannot be parsed.
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"index without type", [] { (void)TableIndex::fromJson(Json::parse(R"({"name":"i","columns":[]})")); }},
      {"index column not text", [] { (void)TableIndex::fromJson(Json::parse(R"({"name":"i","columns":[1],"type":"x"})")); }},
      {"index details_json not json",
       [] { (void)TableIndex::fromJson(Json::parse(R"({"name":"i","columns":[],"type":"x","details_json":"{"})")); }},
      {"index details_json not an object",
       [] { (void)TableIndex::fromJson(Json::parse(R"({"name":"i","columns":[],"type":"x","details_json":"[]"})")); }},
      {"branch without name", [] { (void)TableBranch::fromJson(Json::parse(R"({"parent_branch":"main"})")); }},
      {"branch time not ISO", [] { (void)TableBranch::fromJson(Json::parse(R"({"name":"b","created_at":"yesterday"})")); }},
      {"stats without dataset", [] { (void)DatasetTableStats::fromJson(Json::parse(R"({"data":{}})")); }},
      {"version time not ISO",
       [] { (void)TableVersion::fromJson(Json::parse(R"({"version":1,"timestamp":"x","metadata_json":"{}"})")); }},
      {"not an object", [] { (void)TableBranch::fromJson(Json::array()); }},
  };
  for (const auto& [name, read] : cases) {
    SCOPED_TRACE(name);
    // The exact error type matters: an error leaking out of the JSON library would fail here, and
    // so would a reader that returns normally.
    EXPECT_THROW(read(), FormatError);
  }
}

TEST(DatasetsRecords, VersionsBranchesStatsAndOptimizeResults) {
  // The version may be written as 3.0. `metadata_json` is JSON inside a JSON string, so it is
  // parsed a second time to give the object with `k` set to 1.
  const auto version = TableVersion::fromJson(
      Json::parse(R"({"version":3.0,"timestamp":"2024-01-02T03:04:05Z","metadata_json":"{\"k\":1}"})"));
  EXPECT_EQ(version.version, 3);
  EXPECT_EQ(version.timestamp.toIso8601(), "2024-01-02T03:04:05.000Z");
  EXPECT_EQ(version.metadata, Json({{"k", 1}}));

  const auto branch = TableBranch::fromJson(
      Json::parse(R"({"name":"dev","parent_branch":"main","parent_version":4.5,"created_at":"2024-01-02T03:04:05.5+01:00",
                      "manifest_size":10})"));
  // The fraction is cut, so 4.5 becomes 4.
  EXPECT_EQ(branch.parentVersion, 4);
  // Times are converted to UTC: 03:04:05.5 at one hour ahead is 02:04:05.500Z.
  EXPECT_EQ(branch.createdAt->toIso8601(), "2024-01-02T02:04:05.500Z");
  // A null `created_at` is read like an absent one, while a text that is not a time is an error.
  const auto bare = TableBranch::fromJson(Json::parse(R"({"name":"b","created_at":null})"));
  EXPECT_FALSE(bare.parentBranch);
  EXPECT_FALSE(bare.createdAt);

  // One part comes as embedded text and the other as a plain map; the form is chosen for each part
  // separately, so a record may mix them.
  const auto stats = DatasetTableStats::fromJson(Json::parse(R"({"dataset_json":"{\"rows\":2}","data":{"c":1}})"));
  EXPECT_EQ(stats.toJson(), Json::parse(R"({"dataset":{"rows":2},"data":{"c":1}})"));

  // No key is required here, so even an empty object is a valid result. It is written back with
  // its keys present as null or false.
  const auto none = DatasetOptimizeResult::fromJson(Json::object());
  EXPECT_FALSE(none.compaction);
  EXPECT_FALSE(none.optimizedIndices);
  EXPECT_FALSE(none.cleanup);
  EXPECT_EQ(none.toJson().dump(), R"({"compaction":null,"optimized_indices":false,"cleanup":null})");
  const auto result = DatasetOptimizeResult::fromJson(
      Json::parse(R"({"compaction_json":"{\"f\":1}","optimized_indices":true,"cleanup":{"removed":2}})"));
  EXPECT_EQ(result.compaction, Json({{"f", 1}}));
  EXPECT_EQ(result.cleanup, Json({{"removed", 2}}));
}

TEST(DatasetsRecords, ConfigurationsWriteOnlyWhatIsSet) {
  EXPECT_EQ(DatasetOptimizeConfig{}.toJson(), Json::object());
  // Options left unset here, such as the one for optimizing indices, must not appear in the output
  // at all.
  const DatasetOptimizeConfig optimize{.compactFiles = true,
                                       .materializeDeletionsThreshold = 0.25,
                                       .indexNames = std::vector<std::string>{"i"},
                                       .olderThanSeconds = 1.5,
                                       .deleteRateLimit = 9};
  EXPECT_EQ(optimize.toJson().dump(),
            R"({"compact_files":true,"materialize_deletions_threshold":0.25,"index_names":["i"],)"
            R"("older_than_seconds":1.5,"delete_rate_limit":9})");

  EXPECT_EQ((DatasetIndexConfig{.column = "v", .indexType = "BTREE"}.toJson().dump()),
            R"({"column":"v","index_type":"BTREE"})");
  // `asciiFolding` is set to false and is still written. Being set decides, not being true, so an
  // explicit false stays distinct from an option that was never given.
  const DatasetIndexConfig index{.column = "v",
                                 .indexType = "IVF_PQ",
                                 .name = "idx",
                                 .numPartitions = 8,
                                 .fragmentIds = std::vector<std::int64_t>{1, 2},
                                 .m = 16,
                                 .customStopWords = std::vector<std::string>{"a"},
                                 .asciiFolding = false};
  EXPECT_EQ(index.toJson().dump(),
            R"({"column":"v","index_type":"IVF_PQ","name":"idx","num_partitions":8,"fragment_ids":[1,2],"m":16,)"
            R"("custom_stop_words":["a"],"ascii_folding":false})");
}

}  // namespace
}  // namespace tandrel
