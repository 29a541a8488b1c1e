#include "core/errors.h"
#include "core/json.h"
#include "core/json_list_reader.h"
#include "core/json_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tandrel {
namespace {

// Equal values of equal types all the way down: 1, 1u and 1.0 differ, and so
// do +0.0 and -0.0, and keys keep their order.
bool jsonReaderSameTyped(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::number_float: {
      const double x = a.get<double>();
      const double y = b.get<double>();
      return x == y && std::signbit(x) == std::signbit(y);
    }
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!jsonReaderSameTyped(a[i], b[i])) return false;
      }
      return true;
    }
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        if (x.key() != y.key() || !jsonReaderSameTyped(*x, *y)) return false;
      }
      return true;
    }
    default: return a == b;
  }
}

// The library's verdict: its value, or the text of its error.
struct JsonReaderVerdict {
  std::optional<Json> value;
  std::string error;
};

JsonReaderVerdict jsonReaderLibraryVerdict(const std::string& text) {
  try {
    return {Json::parse(text), {}};
  } catch (const Json::exception& e) {
    return {std::nullopt, e.what()};
  }
}

std::string jsonReaderDeep(std::size_t depth, bool closed) {
  std::string text(depth, '[');
  text += "1";
  if (closed) text += std::string(depth, ']');
  return text;
}

// What the reader makes of each text is what nlohmann's parser makes of it:
// the same value of the same types, or a refusal wherever it refuses, with
// its error text.
TEST(JsonReader, ReadsAndRefusesExactlyAsTheLibrary) {
  const std::vector<std::string> texts = {
      // Containers, space, duplicates (the first place, the later value).
      "{}", "[]", " \t\n\r [ 1 , [ ] , { } ] \r\n", R"({"a":1,"b":{"a":[]},"a":3,"c":[{"a":1,"a":{}}]})",
      R"({"\u0061":1,"a":2})", "\xEF\xBB\xBF{\"bom\":true}", jsonReaderDeep(2000, true),
      // Numbers: kinds, limits, exponents, rounding, underflow.
      "0", "-0", "-0.0", "0.0", "1.5", "-2", "1e5", "1E+5", "1e-5", "-1.25e-300", "1.7976931348623157e308",
      "4.9e-324", "2.4e-324", "1e-400", "-1e-400", "0.1", "3.141592653589793238462643383279502884197",
      "9007199254740993", "18446744073709551615", "18446744073709551616", "9223372036854775807",
      "9223372036854775808", "-9223372036854775808", "-9223372036854775809", "123456789012345678901234567890",
      "-123456789012345678901234567890e-10", "1.0e0", "10E-1",
      // Strings: escapes, code points, surrogate pairs, raw UTF-8.
      R"("")", R"("\"\\\/\b\f\n\r\t")", R"("\u0000")", R"("a\u0000b")", R"("\u00e9\u00E9\uD83D\uDE00\uffff")",
      R"("\u007f\u0080\u07ff\u0800")", "\"\x7f\"", "\"\xC3\xA9\xF0\x9F\x98\x80\xE2\x82\xAC\xF4\x8F\xBF\xBF\"",
      std::string("\"") + std::string(100, 'x') + "\\n" + std::string(100, 'y') + "\"",
      "true", "false", "null", R"([true,false,null,"x",1,-1,1.5])",
      // Refused: structure.
      "", " ", "[1,]", R"({"a":1,})", R"({"a"})", "{a:1}", "[1 2]", "[1]]", "{}{}", "[1,2", R"({"a":1)", "{\"a\":1}x",
      R"({"a" 1})", R"({,"a":1})", "[,1]", jsonReaderDeep(2000, false), "/*c*/1", "// c\n1", "\xEF\xBB{}",
      "\xEF\xBB\xBF", "\xEF\xBB\xBF\xEF\xBB\xBF" "1", "\xC3\xA9",
      // Refused: numbers.
      "01", "-01", "00", "1.", ".5", "-", "+1", "1e", "1e+", "--1", "0x10", "NaN", "Infinity", "-Infinity", "1e400",
      "-1e400", "1.5e99999", "1.2.3", "1e5e5",
      // Refused: literals.
      "tru", "truex", "nul", "nulll", "False", "t",
      // Refused: strings.
      R"("abc)", "\"\x01\"", "\"a\tb\"", R"("\u12")", R"("\u12G4")", R"("\uD83D")", R"("\uD83Dx")",
      R"("\uD83D\u0041")", R"("\uD83D\\uDE00")", R"("\uDE00")", R"("\uDE00\uD83D")", R"("\q")", R"("\)", "\"\xC3\"",
      "\"\xC3\x28\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xC0\xAF\"", "\"\xE0\x80\xAF\"", "\"\xF8\x88\x80\x80\x80\"",
      "\"\xFF\"", "\"\x80\"", "\"\xE2\x82\"",
  };
  // Each kind of byte a string's plain run stops at, at every place in and
  // around the eight bytes the reader takes at once.
  std::vector<std::string> cases = texts;
  for (std::size_t before = 0; before <= 17; ++before) {
    for (const char* stop : {"\"", "\\n", "\\u00e9", "\x01", "\x1f", "\x7f", "\xC3\xA9", "\xFF", "\xC3"}) {
      cases.push_back("\"" + std::string(before, 'a') + stop + "bcdefghijklmnop\"");
    }
  }
  for (const auto& text : cases) {
    const auto expected = jsonReaderLibraryVerdict(text);
    Json read;
    nlohmann::detail::json_sax_dom_parser<Json> builder(read, false);
    const auto outcome = json::readJson(text, builder);
    const auto shown = text.substr(0, 60);
    if (expected.value) {
      ASSERT_EQ(outcome, json::ReadOutcome::read) << shown;
      EXPECT_TRUE(jsonReaderSameTyped(read, *expected.value)) << shown << " read as " << json::dump(read);
    } else {
      ASSERT_EQ(outcome, json::ReadOutcome::malformed) << shown;
      try {
        json::throwLibraryParseError(text);
        ADD_FAILURE() << "accepted: " << shown;
      } catch (const Json::exception& e) {
        EXPECT_EQ(std::string(e.what()), expected.error) << shown;
      }
    }

    // The same as a list's items, and as the list itself when it is broken
    // (json::parse, with its nesting limit, is the reference there).
    const std::string listed = R"({"total":1,"items":[)" + text + "," + text + "]}";
    JsonReaderVerdict expectedList;
    try {
      expectedList.value = json::parse(listed);
    } catch (const FormatError& e) {
      expectedList.error = e.what();
    }
    std::vector<Json> items;
    try {
      const Json rest = json::parseWithListItems(listed, "items", [&](Json&& item) { items.push_back(std::move(item)); });
      ASSERT_TRUE(expectedList.value) << "accepted: " << shown;
      ASSERT_EQ(items.size(), 2u) << shown;
      for (const auto& item : items) EXPECT_TRUE(jsonReaderSameTyped(item, (*expectedList.value)["items"][0])) << shown;
      EXPECT_EQ(json::dump(rest), R"({"total":1,"items":[]})");
    } catch (const FormatError& e) {
      ASSERT_FALSE(expectedList.value) << shown << ": " << e.what();
      EXPECT_EQ(std::string(e.what()), expectedList.error) << shown;
    }
  }
}

// Nesting is the handler's to limit: past 512 the list reader refuses as
// json::parse does, whatever follows; at 512 it reads.
TEST(JsonReader, ListReaderRefusesNestingAsParseDoes) {
  for (const auto& [depth, closed] : std::vector<std::pair<std::size_t, bool>>{
           {json::kMaxJsonDepth - 2, true}, {json::kMaxJsonDepth - 1, true}, {json::kMaxJsonDepth, true},
           {json::kMaxJsonDepth + 1, true}, {json::kMaxJsonDepth, false}, {100000, false}}) {
    const std::string text = R"({"items":[)" + jsonReaderDeep(depth - 2, closed) + (closed ? "]}" : "");
    std::optional<std::string> expected;
    try {
      (void)json::parse(text);
    } catch (const FormatError& e) {
      expected = e.what();
    }
    std::optional<std::string> got;
    try {
      (void)json::parseWithListItems(text, "items", [](Json&&) {});
    } catch (const FormatError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, expected) << depth << (closed ? " closed" : " open");
  }
}

}  // namespace
}  // namespace tandrel
