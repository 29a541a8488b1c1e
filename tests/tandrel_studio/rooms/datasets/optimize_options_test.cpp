#include "tandrel_studio/rooms/datasets/optimize_options.h"

#include "tandrel/room/room_server_exception.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

// The form's first values with `changes` made, as the service would get them.
std::string configOf(const Json& changes) {
  Json values = initialOptimizeValues();
  for (const auto& [key, value] : changes.items()) values[key] = value;
  return readOptimizeConfig(values).toJson().dump();
}

const std::string kUntouched =
    R"({"compact_files":true,"optimize_indices":true,"cleanup_old_versions":false,"materialize_deletions":false,)"
    R"("defer_index_remap":false,"compaction_mode":"reencode","retrain":false,"older_than_seconds":604800.0,)"
    R"("delete_unverified":false,"error_if_tagged_old_versions":true})";

TEST(OptimizeOptions, TheFormReadsAsTheServiceExpects) {
  const struct {
    const char* changes;
    std::string config;
  } cases[] = {
      {"{}", kUntouched},
      {R"({"older_than_seconds": "  "})",
       R"({"compact_files":true,"optimize_indices":true,"cleanup_old_versions":false,"materialize_deletions":false,)"
       R"("defer_index_remap":false,"compaction_mode":"reencode","retrain":false,"delete_unverified":false,)"
       R"("error_if_tagged_old_versions":true})"},
      {R"({"num_threads": " 4 ", "index_names": "idx_a, idx_b,,", "compaction_mode": "try_binary_copy",)"
       R"( "retain_versions": "-2", "materialize_deletions_threshold": "0.25", "delete_rate_limit": "+10",)"
       R"( "retrain": true, "compact_files": false, "older_than_seconds": "1e3"})",
       R"({"compact_files":false,"optimize_indices":true,"cleanup_old_versions":false,"materialize_deletions":false,)"
       R"("materialize_deletions_threshold":0.25,"defer_index_remap":false,"num_threads":4,)"
       R"("compaction_mode":"try_binary_copy","index_names":["idx_a","idx_b"],"retrain":true,)"
       R"("older_than_seconds":1000.0,"retain_versions":-2,"delete_unverified":false,)"
       R"("error_if_tagged_old_versions":true,"delete_rate_limit":10})"},
      // Only commas is an empty list, which is sent; a field that is not text is blank.
      {R"({"index_names": " , ,", "batch_size": 5, "target_rows_per_fragment": "9223372036854775807"})",
       R"({"compact_files":true,"optimize_indices":true,"cleanup_old_versions":false,)"
       R"("target_rows_per_fragment":9223372036854775807,"materialize_deletions":false,)"
       R"("defer_index_remap":false,"compaction_mode":"reencode","index_names":[],"retrain":false,)"
       R"("older_than_seconds":604800.0,"delete_unverified":false,"error_if_tagged_old_versions":true})"},
  };
  for (const auto& c : cases) EXPECT_EQ(configOf(Json::parse(c.changes)), c.config) << c.changes;
}

TEST(OptimizeOptions, NumbersThatDoNotReadFailBeforeSending) {
  const std::pair<const char*, const char*> cases[] = {
      {"num_threads", "four"},        {"num_threads", "4.5"},
      {"batch_size", "0x10"},         {"max_bytes_per_file", "9223372036854775808"},
      {"retain_versions", "+"},       {"num_indices_to_merge", "1 2"},
      {"older_than_seconds", "soon"}, {"materialize_deletions_threshold", "nan"},
      {"older_than_seconds", "inf"},
  };
  for (const auto& [key, text] : cases) {
    try {
      (void)configOf(Json{{key, text}});
      ADD_FAILURE() << key << " " << text << " was read";
    } catch (const RoomServerException& error) {
      EXPECT_NE(std::string(error.what()).find(key), std::string::npos) << error.what();
      EXPECT_FALSE(error.code());
      EXPECT_FALSE(error.retryable());
    }
  }
}

TEST(OptimizeOptions, EveryOptionOnceInTheServicesOrder) {
  std::vector<std::string> keys;
  for (const auto& option : optimizeOptions()) keys.emplace_back(option.key);
  ASSERT_EQ(keys.size(), 21u);
  Json everything = Json::object();
  for (const auto& option : optimizeOptions()) {
    switch (option.kind) {
      case OptimizeOptionKind::checkbox: everything[option.key] = true; break;
      case OptimizeOptionKind::choice: everything[option.key] = "force_binary_copy"; break;
      default: everything[option.key] = "1"; break;
    }
  }
  std::vector<std::string> sent;
  const Json config = readOptimizeConfig(everything).toJson();
  for (const auto& [key, value] : config.items()) sent.push_back(key);
  EXPECT_EQ(sent, keys);
}

}  // namespace
}  // namespace tandrel::studio
