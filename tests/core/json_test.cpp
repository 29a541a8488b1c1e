/*
 * Pins how JSON text becomes values and how single fields are read back out. Field readers are
 * tried on small parsed objects, where absent, null and wrongly typed values must stay
 * distinguishable. The parse tests then feed broken, badly encoded and deeply nested text and look
 * at the error type and its message. The nesting tests share a helper that builds text of an exact
 * depth.
 */
#include "core/errors.h"
#include "core/json.h"
#include "core/json_try_parse.h"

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
  // Asking a non-object for a key counts as absent and does not throw.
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
  // An integer is accepted where a number is wanted, though the reverse on line "f" is refused.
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
  // The raw 0xff byte sits inside a closed string, so the fault is the encoding and not the JSON
  // syntax.
  EXPECT_THROW((void)json::parse("\"\xff\""), FormatError);
}

// `depth` containers, arrays and objects in turn, around a 1.
std::string nested(std::size_t depth) {
  std::string open;
  std::string close;
  for (std::size_t i = 0; i < depth; ++i) {
    open += i % 2 ? R"({"k":)" : "[";
    // Closers go in at the front so that the container opened last is closed first: depth 2 gives
    // [{"k":1}].
    close.insert(0, i % 2 ? "}" : "]");
  }
  return open + "1" + close;
}

TEST(JsonField, ParseRefusesNestingBeyondTheLimitWithoutRecursing) {
  // The limit itself is still accepted, so the first refused depth is kMaxJsonDepth + 1.
  const auto deepest = json::parse(nested(json::kMaxJsonDepth));
  EXPECT_EQ(json::dump(deepest), nested(json::kMaxJsonDepth));
  // Far beyond the limit, so that a parse that recursed or a value that was
  // built and then copied would overflow the stack.
  for (const auto depth : {json::kMaxJsonDepth + 1, std::size_t(200'000)}) {
    try {
      (void)json::parse(nested(depth));
      ADD_FAILURE() << depth;
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), "invalid JSON: nesting deeper than 512");
    }
  }
  EXPECT_THROW((void)json::parseWithinDepth(nested(json::kMaxJsonDepth + 1)), FormatError);
  // Broken text still reports the library's error, with its byte.
  try {
    (void)json::parseWithinDepth("[1,");
    ADD_FAILURE();
  } catch (const Json::parse_error& e) {
    // The byte position counts from 1: the three bytes of "[1," are read, and the error is at the
    // fourth, the end of input.
    EXPECT_EQ(e.byte, 4u);
  }
}

TEST(JsonField, TryParseGivesNoneWhereParseThrows) {
  EXPECT_EQ(json::tryParse(R"({"a":[1,2]})"), json::parse(R"({"a":[1,2]})"));
  for (const std::string& text : {std::string("[1,"), std::string(""), std::string("\"\xff\""),
                                  nested(json::kMaxJsonDepth + 1)}) {
    // The message is cut to 16 characters because the nested text runs to about 2,000.
    EXPECT_FALSE(json::tryParse(text).has_value()) << text.substr(0, 16);
  }
}

}  // namespace
}  // namespace tandrel
