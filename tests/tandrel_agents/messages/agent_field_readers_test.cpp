// The lenient readers agents' numbers and texts go through.

#include "tandrel_agents/messages/agent_field_readers.h"

#include "agent_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tandrel::lenient::agent {
namespace {

using tandrel::testing::errorText;

// Fractions are cut towards zero, so 7.9 gives 7 and -7.9 gives -7, but the text "12.5" gives
// nothing. Text one past the 64-bit range also gives nothing, whereas the double 1e300 is held at
// the largest value. An unsigned number beyond the signed range is refused rather than wrapped to
// a negative one.
TEST(AgentFieldReaders, IntOrNull) {
  struct Case {
    Json value;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {7, 7},
      {7.9, 7},
      {-7.9, -7},
      {"12", 12},
      {" \t12 \n", 12},
      {"+12", 12},
      {"-12", -12},
      {"0x1f", 31},
      {"0X1F", 31},
      {"-0x10", -16},
      {"12.5", std::nullopt},
      {"1e3", std::nullopt},
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {1e300, INT64_MAX},
      {true, std::nullopt},
      {nullptr, std::nullopt},
      {Json::array({1}), std::nullopt},
      {Json(std::uint64_t(18446744073709551615ULL)), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json::dump(c.value));
    EXPECT_EQ(intOrNull(&c.value), c.expected);
  }
  // A null pointer stands for an absent field and reads the same as a JSON null.
  EXPECT_EQ(intOrNull(nullptr), std::nullopt);
  const Json nan = std::numeric_limits<double>::quiet_NaN();
  const Json inf = std::numeric_limits<double>::infinity();
  // NaN and infinity are errors, not empty results, so a caller must be ready for an exception
  // from this reader.
  EXPECT_EQ(errorText([&] { (void)intOrNull(&nan); }), "UnsupportedError: Infinity or NaN toInt");
  EXPECT_EQ(errorText([&] { (void)intOrNull(&inf); }), "UnsupportedError: Infinity or NaN toInt");
}

// Text goes to an integer where it can, including hex, and otherwise to a double: "512" stays
// whole while "5." becomes 5.0. Text too large for a double, such as "1e400", gives nothing
// instead of infinity.
TEST(AgentFieldReaders, NumbersFromText) {
  struct Case {
    Json value;
    std::optional<Json> expected;
  };
  const Case cases[] = {
      {5, Json(5)},
      {2.5, Json(2.5)},
      {"512", Json(512)},
      {"0x10", Json(16)},
      {" 2.5 ", Json(2.5)},
      {"-.5", Json(-0.5)},
      {"5.", Json(5.0)},
      {"1E-3", Json(0.001)},
      {"1e400", std::nullopt},
      {"wide", std::nullopt},
      {"NaN", std::nullopt},
      {"1.2.3", std::nullopt},
      {".", std::nullopt},
      {false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json::dump(c.value));
    auto got = numOrNull(&c.value);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      // The printed forms are compared because 5 and 5.0 are equal as JSON numbers; only the text
      // shows which kind was produced.
      EXPECT_EQ(json::dump(*got), json::dump(*c.expected));
    }
  }
  const Json two = 2;
  EXPECT_EQ(json::dump(Json(*doubleOrNull(&two))), "2.0");
}

// The rows sit on both sides of the switch to exponents: 1e-6 is written out while 1e-7 is not,
// and 1e21 is the first large value with an exponent. Whole doubles keep their ".0", and negative
// zero keeps its sign.
TEST(AgentFieldReaders, TextForms) {
  struct Case {
    Json value;
    const char* text;
  };
  const Case cases[] = {
      {"as is", "as is"},
      {42, "42"},
      {-3, "-3"},
      {1.0, "1.0"},
      {0.25, "0.25"},
      {100.0, "100.0"},
      {1e21, "1e+21"},
      {1.5e22, "1.5e+22"},
      {123456789012345680000.0, "123456789012345680000.0"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {-2.5e-8, "-2.5e-8"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-0.0, "-0.0"},
      {true, "true"},
      {false, "false"},
      {nullptr, "null"},
      {Json::array({1, "a"}), R"([1,"a"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(textForm(c.value), c.text);
  }
}

TEST(AgentFieldReaders, MapsAndLists) {
  const Json mixed = Json::parse(R"({"a":1,"b":"2.5","c":" 3 "})");
  EXPECT_EQ(json::dump(*doubleMapOrNull(&mixed)), R"({"a":1.0,"b":2.5,"c":3.0})");
  const Json notMap = Json::array();
  // For a value that is not a map, the OrNull reader gives nothing and the plain one an empty map.
  // A wrong value inside a map is an error instead.
  EXPECT_FALSE(doubleMapOrNull(&notMap));
  EXPECT_EQ(json::dump(doubleMap(&notMap)), "{}");
  const Json withBool = Json::parse(R"({"a":true})");
  EXPECT_EQ(errorText([&] { (void)doubleMap(&withBool); }), "FormatError: Invalid double: true");

  const Json headers = Json::parse(R"({"n":5,"f":0.5,"s":"x","b":false,"z":null})");
  EXPECT_EQ(json::dump(stringMap(&headers)), R"({"n":"5","f":"0.5","s":"x","b":"false","z":"null"})");

  // An empty list is a valid value and stays empty; the default is used when the value is no list
  // at all, as with "x" below.
  EXPECT_EQ(stringList(&notMap, {"text"}), std::vector<std::string>{});
  const Json absentList = "x";
  EXPECT_EQ(stringList(&absentList, {"text"}), std::vector<std::string>{"text"});

  const Json objects = Json::parse(R"([{"a":1},{}])");
  EXPECT_EQ(json::dump(*mapListOrNull(&objects)), R"([{"a":1},{}])");
  const Json mixedList = Json::parse(R"([{"a":1},"x"])");
  // One element of the wrong type fails the whole list; it is neither skipped nor turned into an
  // empty result.
  EXPECT_EQ(errorText([&] { (void)mapListOrNull(&mixedList); }),
            "TypeError: type 'String' is not a subtype of type 'Map<String, dynamic>' in type cast");
}

TEST(AgentFieldReaders, RequiredFieldsNameTheKeyAndCarryTheObject) {
  const Json object = Json::parse(R"({"a":1,"n":"4.5"})");
  try {
    (void)requiredString(object, "a");
    // Reached only if the call above does not throw, which would otherwise let the test pass
    // without checking anything.
    ADD_FAILURE();
  } catch (const ArgumentError& e) {
    EXPECT_EQ(e.name(), "json");
    EXPECT_STREQ(e.what(), "missing string field 'a'");
    EXPECT_EQ(e.value(), R"({"a":1,"n":"4.5"})");
  }
  EXPECT_EQ(errorText([&] { (void)requiredMap(object, "a"); }), "ArgumentError: missing object field 'a'");
  // A field that is present with an unsuitable value is reported as missing too: "4.5" is text,
  // but not of an integer.
  EXPECT_EQ(errorText([&] { (void)requiredInt(object, "n"); }), "ArgumentError: missing integer field 'n'");
  EXPECT_EQ(requiredInt(object, "a"), 1);
  const Json empty = "";
  // An empty string counts as present, so a required field accepts it.
  EXPECT_EQ(requiredString(Json{{"k", ""}}, "k"), "");
  EXPECT_FALSE(flag(&empty));
}

}  // namespace
}  // namespace tandrel::lenient::agent
