#include "core/errors.h"
#include "core/json.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

TEST(JsonField, TellsAbsentNullAndPresentApart) {
  auto obj = Json::parse(R"({"a": null, "b": 1})");
  EXPECT_TRUE(json::field(obj, "x").isAbsent());
  EXPECT_TRUE(json::field(obj, "a").isNull());
  EXPECT_TRUE(json::field(obj, "a").isMissing());
  ASSERT_TRUE(json::field(obj, "b").isPresent());
  EXPECT_EQ(*json::field(obj, "b").value, 1);
  EXPECT_TRUE(json::field(Json::array(), "b").isAbsent());
}

TEST(JsonField, OptionalReadersGiveNoneForAbsentOrNullAndThrowOnWrongType) {
  auto obj = Json::parse(R"({"s": "x", "n": null, "i": 3, "f": 2.5, "b": true, "o": {}, "l": []})");
  EXPECT_EQ(json::optString(obj, "s"), "x");
  EXPECT_EQ(json::optString(obj, "n"), std::nullopt);
  EXPECT_EQ(json::optString(obj, "missing"), std::nullopt);
  EXPECT_THROW((void)json::optString(obj, "i"), TypeError);
  EXPECT_EQ(json::optInt(obj, "i"), 3);
  EXPECT_THROW((void)json::optInt(obj, "f"), TypeError);  // 2.5 is not an int
  EXPECT_EQ(json::optNumber(obj, "i"), 3.0);
  EXPECT_EQ(json::optBool(obj, "b"), true);
  EXPECT_NE(json::optObject(obj, "o"), nullptr);
  EXPECT_THROW((void)json::optArray(obj, "o"), TypeError);
  EXPECT_THROW((void)json::reqString(obj, "n"), TypeError);
  EXPECT_THROW((void)json::reqString(obj, "missing"), TypeError);
  EXPECT_EQ(json::reqArray(obj, "l").size(), 0u);
}

TEST(JsonField, KeepsKeyOrderAndIntegerVersusFloat) {
  Json obj;
  obj["z"] = 1;
  obj["a"] = 2500.0;
  obj["m"] = "é";
  EXPECT_EQ(json::dump(obj), R"({"z":1,"a":2500.0,"m":"é"})");
}

TEST(JsonField, ParseFailsWithFormatError) {
  EXPECT_THROW((void)json::parse("{"), FormatError);
  EXPECT_THROW((void)json::parse("\"\xff\""), FormatError);
}

}  // namespace
}  // namespace tandrel
