// The default query of a table tab and the names in it: identifiers bare or
// quoted, the table's alias, and which columns and how many rows, over
// schemas written here and by apache-arrow.

#include "tandrel_studio/rooms/datasets/default_sql_query.h"

#include "arrow/ipc_reader.h"
#include "arrow/type_syntax.h"
#include "core/json.h"
#include "core/text_codec.h"
#include "support/node_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

ArrowField field(const char* name, const char* type, ArrowMetadata metadata = {}) {
  return ArrowField(name, parseArrowDataType(type), true, std::move(metadata));
}

TEST(DefaultSqlQueryTest, NamesAreBareOnlyWhenPlainLowerCaseAndNoKeyword) {
  const std::vector<std::pair<QString, QString>> cases{
      {"id", "id"},
      {"label", "label"},
      {"order_id", "order_id"},
      {"_hidden", "_hidden"},
      {"OrderId", "\"OrderId\""},
      {"order id", "\"order id\""},
      {"1st", "\"1st\""},
      {"select", "\"select\""},
      {"SELECT", "\"SELECT\""},
      {"current_date", "\"current_date\""},
      {"current_timestamp", "\"current_timestamp\""},
      {"current_user", "\"current_user\""},
      {"user", "\"user\""},
      {"interval", "\"interval\""},
      {"default", "\"default\""},
      {"using", "\"using\""},
      {"natural", "\"natural\""},
      {"window", "\"window\""},
      {"limit", "\"limit\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"", "\"\""},
      {"caf\u00e9", "\"caf\u00e9\""},
  };
  for (const auto& [name, written] : cases) EXPECT_EQ(formatSqlIdentifier(name), written) << name.toStdString();
  EXPECT_EQ(quoteSqlIdentifier("a\"b"), "\"a\"\"b\"");
}

TEST(DefaultSqlQueryTest, TheAliasIsAPlainNameOfTheTable) {
  const std::vector<std::pair<QString, QString>> cases{
      {"orders", "orders"},       {"Orders 2024", "orders_2024"}, {"2024-sales", "table_2024_sales"},
      {"9lives", "table_9lives"}, {"Select", "select_ref"},       {"user", "user_ref"},
      {"", "table_"},             {"my table%", "my_table_"},     {"caf\u00e9", "caf_"},
  };
  for (const auto& [table, alias] : cases) {
    EXPECT_EQ(tableViewerSqlTableAlias(table), alias) << table.toStdString();
    EXPECT_EQ(formatSqlIdentifier(alias), alias) << "an alias is written bare";
  }
}

TEST(DefaultSqlQueryTest, TheDefaultQuerySelectsTheDisplayableColumns) {
  EXPECT_EQ(defaultSqlQueryForSchema(ArrowSchema({field("id", "int64"), field("label", "utf8")}), "orders"),
            "SELECT\n  id,\n  label\nFROM orders\nLIMIT 100");
  EXPECT_EQ(defaultSqlQueryForSchema(ArrowSchema({field("Name", "utf8"), field("default", "bool")}), "select_ref"),
            "SELECT\n  \"Name\",\n  \"default\"\nFROM select_ref\nLIMIT 100");
  EXPECT_EQ(defaultSqlQueryForSchema(ArrowSchema(std::vector<ArrowField>{}), "orders"),
            "SELECT 1 AS \"no_displayable_columns\"\nFROM orders\nLIMIT 100");
}

TEST(DefaultSqlQueryTest, BinaryAndImageRulesHoldForSchemasOtherWritersMade) {
  const auto result = testing::runNodeScript(testing::sourceDir() +
                                             "/tests/tandrel_studio/rooms/datasets/default_sql_fields.mjs");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const Json out = Json::parse(result.out);
  const auto schema = [&](const char* name) {
    return readArrowIpcSchema(base64Decode(out[name].get<std::string>()));
  };

  const ArrowSchema binaryOnly = schema("binaryOnly");
  for (const auto& f : binaryOnly.fields()) EXPECT_TRUE(isDefaultSqlBinaryType(*f.type())) << f.name();
  EXPECT_FALSE(hasDefaultSqlImageField(binaryOnly));
  EXPECT_EQ(defaultSqlQueryForSchema(binaryOnly, "blobs"),
            "SELECT 1 AS \"no_displayable_columns\"\nFROM blobs\nLIMIT 100");

  const ArrowSchema image = schema("image");
  EXPECT_TRUE(isDefaultSqlImageField(image.fields()[1]));
  EXPECT_FALSE(isDefaultSqlImageField(image.fields()[2]));
  EXPECT_EQ(defaultSqlQueryForSchema(image, "photos"), "SELECT\n  id,\n  thumb\nFROM photos\nLIMIT 10");

  // A text column naming an image type is selected as any text column and
  // sets the limit too; a keyword-named column is quoted.
  const ArrowSchema textImage = schema("textImage");
  EXPECT_FALSE(isDefaultSqlBinaryType(*textImage.fields()[0].type()));
  EXPECT_EQ(defaultSqlQueryForSchema(textImage, "links"),
            "SELECT\n  url,\n  \"current_date\"\nFROM links\nLIMIT 10");
}

TEST(DefaultSqlQueryTest, BinaryTypesAreTheBinaryLayoutsAndTheirDictionaries) {
  const std::vector<std::pair<const char*, bool>> cases{
      {"binary", true},          {"large_binary", true}, {"binary_view", true}, {"fixed_size_binary[16]", true},
      {"utf8", false},           {"int64", false},       {"list<binary>", false},
      {"dictionary<int32, binary>", true}, {"dictionary<int32, utf8>", false},
  };
  for (const auto& [type, binary] : cases) {
    EXPECT_EQ(isDefaultSqlBinaryType(*parseArrowDataType(std::string_view(type))), binary) << type;
  }
}

}  // namespace
}  // namespace tandrel::studio
