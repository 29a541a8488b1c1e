/*
 * Checks the JSONL reader, the batch planner and the JSON field helpers as plain functions, with
 * neither a window nor a server. Text goes in as byte literals, and the results are compared as
 * parsed values, offsets or complete error texts. Parsing, UTF-8 checking and batching are tested
 * apart here; an import relies on all three.
 */
#include "tandrel_studio/accounts/feeds/feed_messages.h"
#include "tandrel_studio/accounts/feeds/feed_subscription_dialogs.h"

#include "core/format_exception.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

std::vector<Json> allOf(const JsonlMessages& messages) { return messages.values(0, messages.size()); }

// Turns a FormatException into its text so that a case fits in one comparison. Another exception
// type is not caught and fails the test, and a call that throws nothing yields a text that no
// expected message matches.
std::string formatFailure(const std::function<void()>& run) {
  try {
    run();
  } catch (const FormatException& e) {
    return e.textForm();
  }
  return "no failure";
}

TEST(ParseJsonl, LinesAtEveryKindOfEndBlankLinesSkippedEachJsonKind) {
  const struct {
    std::string text;
    std::vector<Json> values;
  } cases[] = {
      {"{\"a\":1}\n{\"a\":2}\n", {Json{{"a", 1}}, Json{{"a", 2}}}},
      {"{\"a\":1}\r\n{\"a\":2}\r\n", {Json{{"a", 1}}, Json{{"a", 2}}}},
      {"1\r2\n3\r\n4", {Json(1), Json(2), Json(3), Json(4)}},
      {"\n  \n\t\n[1,2]\n\r\n\"text\"\nnull\ntrue\n  3.5  \n", {Json::array({1, 2}), Json("text"), Json(), Json(true), Json(3.5)}},
      {"", {}},
      {"\r\n \r\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(allOf(parseJsonl(c.text)), c.values) << c.text;
}

TEST(ParseJsonl, TheFirstBadLineFailsWithTheReadersMessage) {
  const std::string failure = formatFailure([] { (void)parseJsonl("{\"a\":1}\n{\"a\":\n{\"b\":2}\n"); });
  EXPECT_TRUE(failure.starts_with("FormatException: [json.exception.parse_error")) << failure;
  EXPECT_NE(failure.find("line 1"), std::string::npos) << "the position within that line: " << failure;
}

TEST(ReadJsonlFile, EmptyFilesAndMalformedUtf8AreRefused) {
  EXPECT_EQ(formatFailure([] { (void)readJsonlFile(""); }), "FormatException: The JSONL file is empty");
  EXPECT_EQ(formatFailure([] { (void)readJsonlFile("\n \r\n\t\n"); }), "FormatException: The JSONL file is empty");
  // The offset counts bytes from the start of the file: "ok" with its quotes takes 0 to 3, the
  // newline 4, the quote 5, b 6, so the bad lead byte is at 7.
  EXPECT_EQ(formatFailure([] { (void)readJsonlFile("\"ok\"\n\"b\xc3\x28\"\n"); }),
            "FormatException: Invalid UTF-8 byte sequence (at offset 7)");
  EXPECT_EQ(readJsonlFile("\"\xc3\xa9t\xc3\xa9\"\n").size(), 1u);

  // The offset names the first byte of the bad sequence, not the byte where decoding stopped: a
  // sequence cut short after "ab" gives 2.
  const struct {
    std::string bytes;
    std::optional<std::size_t> offset;
  } cases[] = {
      {"plain", std::nullopt},          {"\xe2\x82\xac", std::nullopt},   {"\xf0\x9f\x98\x80", std::nullopt},
      {"a\x80", 1},                     {"\xc0\xaf", 0},                  {"\xe0\x80\xaf", 0},
      {"\xed\xa0\x80", 0},              {"\xf4\x90\x80\x80", 0},          {"ab\xe2\x82", 2},
      {"\xff", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(firstMalformedUtf8(c.bytes), c.offset) << c.bytes;
}

TEST(JsonlBatchPlan, ConsecutiveBatchesOfAtMostAHundred) {
  EXPECT_EQ(jsonlBatchPlan(250), (std::vector<JsonlBatch>{{0, 100}, {100, 100}, {200, 50}}));
  EXPECT_EQ(jsonlBatchPlan(100), (std::vector<JsonlBatch>{{0, 100}}));
  EXPECT_EQ(jsonlBatchPlan(1), (std::vector<JsonlBatch>{{0, 1}}));
  EXPECT_TRUE(jsonlBatchPlan(0).empty());
  EXPECT_EQ(jsonlBatchPlan(100000).size(), 1000u);
  const auto messages = parseJsonl("1\n2\n3\n4\n5\n");
  // A count that runs past the end is cut: from index 3 of five values, 100 asked for gives two.
  EXPECT_EQ(messages.values(3, 100), (std::vector<Json>{Json(4), Json(5)}));
}

TEST(FeedJsonFields, OptionalSchemaPrettyJsonAndTheSubscriptionFormat) {
  EXPECT_EQ(parseOptionalJson("  \n"), std::nullopt);
  EXPECT_EQ(parseOptionalJson("[1]"), Json::array({1}));
  EXPECT_EQ(parseOptionalJson("{}"), Json::object());
  EXPECT_TRUE(formatFailure([] { (void)parseOptionalJson("{broken"); }).starts_with("FormatException: [json.exception"));
  EXPECT_EQ(prettyJson(std::nullopt), "");
  EXPECT_EQ(prettyJson(Json{{"type", "object"}}), "{\n  \"type\": \"object\"\n}");
  // With true a blank format is dropped, with false it becomes the empty text; other text is
  // trimmed.
  EXPECT_EQ(subscriptionFormatToSend("  ", true), std::nullopt);
  EXPECT_EQ(subscriptionFormatToSend("  ", false), std::optional<std::string>(""));
  EXPECT_EQ(subscriptionFormatToSend(" YYYY/MM ", true), std::optional<std::string>("YYYY/MM"));
}

}  // namespace
}  // namespace tandrel::studio
