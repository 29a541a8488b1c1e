#include "tandrel_studio/rooms/datasets/table_index_options.h"

#include "core/format_exception.h"
#include "tandrel/room/room_server_exception.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

// The form's first values for column "id" with `changes` made, as the
// service would get them.
std::string indexConfigOf(const Json& changes) {
  Json values = initialTableIndexValues(QString("id"));
  for (const auto& [key, value] : changes.items()) values[key] = value;
  return configFromForm(values).toJson().dump();
}

TEST(TableIndexOptions, TheFormReadsIntoTheTypesGroupInTheServiceKeyOrder) {
  const struct {
    const char* changes;
    const char* config;
  } cases[] = {
      {"{}", R"({"column":"id","index_type":"BTREE","replace":false,"train":true})"},
      {R"({"index_type":"IVF_PQ","metric":"cosine","num_partitions":"256"})",
       R"({"column":"id","index_type":"IVF_PQ","metric":"cosine","replace":false,"num_partitions":256,)"
       R"("filter_nan":true,"train":true,"skip_transpose":false})"},
      {R"({"index_type":"FTS","custom_stop_words":" a , the,,","num_partitions":"12x","metric":"dot"})",
       R"({"column":"id","index_type":"FTS","replace":false,"train":true,"with_position":false,)"
       R"("skip_merge":false,"lower_case":false,"stem":false,"remove_stop_words":false,)"
       R"("custom_stop_words":["a","the"],"ascii_folding":false})"},
      // Vector options typed under BTREE are ignored, a number that does not read among them.
      {R"({"num_partitions":"12x","num_bits":"8","name":"  ","index_uuid":" u-1 "})",
       R"({"column":"id","index_type":"BTREE","replace":false,"train":true,"index_uuid":"u-1"})"},
      {R"({"index_type":"IVF_HNSW_SQ","num_bits":"4","accelerator":"cuda","m":"16","ef_construction":" 200 ",)"
       R"("max_level":"-1","ivf_centroids_file":" c.npy ","language":"French","replace":true,"name":"v_idx"})",
       R"({"column":"id","index_type":"IVF_HNSW_SQ","name":"v_idx","replace":true,"accelerator":"cuda",)"
       R"("ivf_centroids_file":"c.npy","filter_nan":true,"train":true,"skip_transpose":false,"num_bits":4,)"
       R"("max_level":-1,"m":16,"ef_construction":200})"},
      {R"({"index_type":"NGRAM","base_tokenizer":"raw","language":"Tamil","max_token_length":"40",)"
       R"("memory_limit":"+512","num_workers":"2","stem":true,"metric":"L2"})",
       R"({"column":"id","index_type":"NGRAM","replace":false,"train":true,"with_position":false,)"
       R"("memory_limit":512,"num_workers":2,"skip_merge":false,"base_tokenizer":"raw","language":"Tamil",)"
       R"("max_token_length":40,"lower_case":false,"stem":true,"remove_stop_words":false,"ascii_folding":false})"},
  };
  for (const auto& c : cases) EXPECT_EQ(indexConfigOf(Json::parse(c.changes)), c.config) << c.changes;
}

TEST(TableIndexOptions, FragmentIdsAreSentForEveryType) {
  for (const QString& type : tableIndexTypes()) {
    const Json config = Json::parse(indexConfigOf(Json{{"index_type", type.toStdString()}, {"fragment_ids", "1, ,2,3"}}));
    EXPECT_EQ(config["fragment_ids"].dump(), "[1,2,3]") << type.toStdString();
  }
}

TEST(TableIndexOptions, NumbersThatDoNotReadFailBeforeSending) {
  const struct {
    const char* type;
    const char* key;
    const char* text;
  } cases[] = {
      {"IVF_PQ", "num_partitions", "12x"},   {"IVF_RQ", "num_sub_vectors", "1.5"},
      {"IVF_PQ", "index_cache_size", "0x10"}, {"IVF_HNSW_PQ", "m", "9223372036854775808"},
      {"FTS", "max_token_length", "+"},       {"INVERTED", "num_workers", "1 2"},
      {"BTREE", "fragment_ids", "1,two,3"},   {"BITMAP", "fragment_ids", "1;2"},
  };
  for (const auto& c : cases) {
    try {
      (void)indexConfigOf(Json{{"index_type", c.type}, {c.key, c.text}});
      ADD_FAILURE() << c.key << " " << c.text;
    } catch (const FormatException& error) {
      EXPECT_NE(std::string(error.what()).find(c.key), std::string::npos) << error.what();
    }
  }
}

TEST(TableIndexOptions, ATableWithoutColumnsCannotBeIndexed) {
  Json values = initialTableIndexValues(std::nullopt);
  EXPECT_TRUE(values["column"].is_null());
  EXPECT_THROW((void)configFromForm(values), RoomServerException);
}

TEST(TableIndexOptions, TheFormOffersEveryTypeLanguageAndField) {
  EXPECT_EQ(tableIndexTypes().size(), 13U);
  EXPECT_EQ(tableIndexTypes().front(), "BTREE");
  EXPECT_EQ(tableIndexTypes().back(), "IVF_RQ");
  EXPECT_EQ(tableIndexLanguages().size(), 18U);
  EXPECT_EQ(tableIndexLanguages().front(), "Arabic");
  EXPECT_EQ(tableIndexLanguages().back(), "Turkish");
  const std::pair<const char*, TableIndexOptionGroup> groups[] = {
      {"BTREE", TableIndexOptionGroup::common},   {"RTREE", TableIndexOptionGroup::common},
      {"BLOOMFILTER", TableIndexOptionGroup::common}, {"IVF_RQ", TableIndexOptionGroup::vector},
      {"IVF_HNSW_PQ", TableIndexOptionGroup::vector}, {"INVERTED", TableIndexOptionGroup::fullText},
      {"NGRAM", TableIndexOptionGroup::fullText},
  };
  for (const auto& [type, group] : groups) EXPECT_EQ(tableIndexGroup(type), group) << type;
  // Every option of the configuration has its field.
  QStringList keys;
  for (const auto& field : tableIndexFields()) keys << field.key;
  EXPECT_EQ(keys.size(), 33);
  EXPECT_EQ(keys.first(), "name");
  EXPECT_EQ(keys.last(), "custom_stop_words");
}

}  // namespace
}  // namespace tandrel::studio
