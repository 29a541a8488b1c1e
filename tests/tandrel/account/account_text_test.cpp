// Path, query and response-text rules of the account client, and its JSON
// helpers.

#include "tandrel/account/account_json.h"
#include "tandrel/account/http_text.h"

#include "core/errors.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandrel {
namespace {

// Node's encodeURIComponent keeps exactly the characters the path rule keeps.
TEST(AccountPathEncoding, MatchesNodeEncodeUriComponent) {
  // The samples mix characters the rule keeps, such as !~*'(), with ones it escapes: separators, a
  // tab, quotes, and text of two, three and four UTF-8 bytes per character.
  const std::vector<std::string> samples = {
      "plain", "with space", "a/b", "100%", "?&=#+", "!~*'()-_.", "ümlaut", "日本語", "emoji 😀",
      "tab\there", "semi;colon,comma", "@:$[]{}|\\^`\"<>"};
  Json input = samples;
  QProcess node;
  // The script gathers its whole input before parsing, and writes the encoded samples back as a
  // JSON array in the same order. Going through stdin avoids quoting the samples for a command
  // line. The test needs node on the search path.
  node.start("node", {"-e",
                      "let s='';process.stdin.on('data',d=>s+=d).on('end',()=>"
                      "process.stdout.write(JSON.stringify(JSON.parse(s).map(encodeURIComponent))))"});
  ASSERT_TRUE(node.waitForStarted());
  node.write(QByteArray::fromStdString(input.dump()));
  // Closing the input is what makes node see its end and start encoding. Without it the script
  // would wait for more and the test would run into the 30 second limit below.
  node.closeWriteChannel();
  ASSERT_TRUE(node.waitForFinished(30000));
  const Json expected = Json::parse(node.readAllStandardOutput().toStdString());
  // The sizes are asserted first because the loop indexes both lists together.
  ASSERT_EQ(expected.size(), samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(encodeUriComponent(samples[i]), expected[i].get<std::string>()) << samples[i];
  }
}

// This rule is stricter than the path rule: it escapes !*'() and writes a space as a plus sign. A
// real plus must then be escaped, as %2B, or it would read back as a space. Letters outside ASCII
// are escaped byte by byte, so é gives %C3%A9.
TEST(AccountQueryEncoding, KeysAndValues) {
  struct Case {
    std::string in, out;
  };
  for (const auto& c : std::vector<Case>{{"a b", "a+b"},
                                         {"-._~", "-._~"},
                                         {"!*'()", "%21%2A%27%28%29"},
                                         {".tandrel/project-settings.json", ".tandrel%2Fproject-settings.json"},
                                         {"é+&=", "%C3%A9%2B%26%3D"}}) {
    EXPECT_EQ(encodeQueryComponent(c.in), c.out) << c.in;
  }
  // Pairs keep the order they are given in, and an empty value leaves the key alone without an
  // equals sign.
  EXPECT_EQ(encodeQuery({{"limit", "10"}, {"room_id", ""}, {"filter", "x y"}}), "limit=10&room_id&filter=x+y");
  EXPECT_EQ(encodeQuery({}), "");
}

TEST(AccountResponseText, DecodesByTheNamedCharset) {
  // The same word in two encodings: é is the single byte E9 here and the pair C3 A9 below. E9 at
  // the end of the text is not valid UTF-8, which lets the rows below provoke a format error.
  const QByteArray latin1Bytes("caf\xE9", 4);
  const QByteArray utf8Bytes("caf\xC3\xA9", 5);
  struct Case {
    const char* contentType;
    QByteArray body;
    std::string text;  // empty: a format error
  };
  // A named charset decides first, whatever its case or quotes. Without one, JSON is read as UTF-8
  // and everything else, even an empty type, as Latin-1, so UTF-8 bytes sent as text/plain come
  // out as cafÃ©. ASCII refuses the byte E9. An unsupported name such as koi8-r falls back to
  // Latin-1, even for JSON.
  for (const auto& c : std::vector<Case>{
           {"application/json", utf8Bytes, "café"},
           {"Application/JSON ; foo=bar", utf8Bytes, "café"},
           {"application/json", latin1Bytes, ""},
           {"text/plain", utf8Bytes, "cafÃ©"},
           {"", latin1Bytes, "café"},
           {"text/plain; charset=UTF-8", utf8Bytes, "café"},
           {"text/plain; charset=\"utf-8\"", latin1Bytes, ""},
           {"application/json; charset=iso-8859-1", latin1Bytes, "café"},
           {"application/json; charset=latin1", latin1Bytes, "café"},
           {"text/html; charset=us-ascii", latin1Bytes, ""},
           {"text/html; charset=us-ascii", QByteArray("cafe"), "cafe"},
           {"application/json; charset=koi8-r", latin1Bytes, "café"},
       }) {
    // Empty text marks a row that must throw, so a body that decodes to nothing cannot be tested
    // through this table.
    if (c.text.empty()) {
      EXPECT_THROW((void)decodeResponseText(c.body, c.contentType), FormatError) << c.contentType;
    } else {
      EXPECT_EQ(decodeResponseText(c.body, c.contentType), c.text) << c.contentType;
    }
  }
}

TEST(AccountJson, ParseIntNeverFails) {
  struct Case {
    Json in;
    std::int64_t out;
  };
  // Numbers lose their fraction towards zero, so -7.9 gives -7. Text may have blanks around it, a
  // sign or a 0x prefix, but "7.5" is not a whole number and gives 0. Overflow depends on the
  // type: twenty nines as text give 0, while the number 1e300 stops at INT64_MAX.
  for (const auto& c : std::vector<Case>{{7, 7},
                                         {-7.9, -7},
                                         {7.9, 7},
                                         {"7", 7},
                                         {" -12 ", -12},
                                         {"+5", 5},
                                         {"0x1F", 31},
                                         {"7.5", 0},
                                         {"", 0},
                                         {"abc", 0},
                                         {"99999999999999999999", 0},
                                         {true, 0},
                                         {nullptr, 0},
                                         {Json::array({1}), 0},
                                         {Json::object(), 0},
                                         {1e300, INT64_MAX}}) {
    EXPECT_EQ(lenient::account::parseInt(c.in), c.out) << c.in.dump();
  }
  EXPECT_EQ(lenient::account::pageTotal(Json::object()), 0);
}

TEST(AccountJson, WithoutNullsAtEveryDepth) {
  const Json in = Json::parse(R"({"a": null, "b": {"c": null}, "d": [1, null, {"e": null}], "f": 0})");
  // Nulls are removed from arrays as well, so later elements move up: [1,null,{"e":null}] becomes
  // [1,{}]. Objects emptied this way stay, and 0 is not taken for null.
  EXPECT_EQ(account::jsonWithoutNulls(in).dump(), R"({"b":{},"d":[1,{}],"f":0})");
  // A null at the top has no parent to be removed from, so it is returned as it is.
  EXPECT_TRUE(account::jsonWithoutNulls(Json(nullptr)).is_null());
}

TEST(AccountJson, PageItemsSkipNonObjects) {
  const Json page = Json::parse(R"({"items": ["text", {"a": 1}, 3, {"b": 2}]})");
  // Of the four entries the text and the number are dropped without an error. The plain form
  // treats a null list as empty, and the required form throws when the key is missing.
  EXPECT_EQ(lenient::account::objectsUnder(page, "items").size(), 2u);
  EXPECT_TRUE(lenient::account::objectsUnder(Json::parse(R"({"items": null})"), "items").empty());
  EXPECT_THROW((void)lenient::account::requiredObjectsUnder(Json::object(), "items"), TypeError);
  EXPECT_THROW((void)account::expectObject(Json::array()), TypeError);
}

}  // namespace
}  // namespace tandrel
