/*
 * Pins the text and JSON helpers of the admin pages by calling them directly, with no window or
 * server. Failures are passed as exception pointers, so the kind of exception as well as its
 * message decides the text. The other tests cover service names, scope summaries, deep equality,
 * and annotations in both directions, printed and parsed. Most results are compared with exact
 * strings, so a change of wording or spacing shows up here.
 */
#include "tandrel_studio/accounts/administration_texts.h"

#include "core/errors.h"
#include "core/format_exception.h"
#include "session/utils/service_name.h"
#include "tandrel/account/tandrel_exception.h"

#include <gtest/gtest.h>

#include <vector>

namespace tandrel::studio {
namespace {

// The exception is stored as an E, so a helper that rethrows it can tell the kinds apart. E must
// be constructible from a string.
template <class E>
std::exception_ptr failure(const std::string& message) {
  return std::make_exception_ptr(E(message));
}

// The text after the body marker is kept, then a leading status code is dropped and the ends are
// trimmed: "Status code: 404, body: 404: missing" becomes "404: missing" and then "missing". A
// code means three digits and a colon, so "12:", "1234:" and "123 x" stay. A leading
// "HttpException:" goes once, and a second one further on is kept.
TEST(AdministrationTextsTest, FriendlyApiErrorKeepsTheServersExplanation) {
  const struct {
    std::exception_ptr error;
    const char* text;
  } cases[] = {
      {failure<TandrelException>("Failed to create key. Status code: 400, body:  name taken \n"), "name taken"},
      {failure<NotFoundException>("Failed to get key. Status code: 404, body: 404: missing"), "missing"},
      {failure<TandrelException>("x body=first, then body: second"), "second"},
      {failure<TandrelException>("only body=this"), "this"},
      {failure<TandrelException>("404:   gone"), "gone"},
      {failure<TandrelException>("  HttpException: inner HttpException: twice "), "inner HttpException: twice"},
      {failure<TandrelException>("12: short"), "12: short"},
      {failure<TandrelException>("123 x"), "123 x"},
      {failure<TandrelException>("body: 1234: kept"), "1234: kept"},
      {failure<ForbiddenException>("Failed. Status code: 403, body: {\"detail\":\"no\"}"), "{\"detail\":\"no\"}"},
      // Anything else by its text form.
      {failure<PlainException>("oops"), "Exception: oops"},
      {failure<FormatException>("Annotations must be a JSON object"), "FormatException: Annotations must be a JSON object"},
      {failure<FormatError>("unreadable"), "unreadable"},
      {failure<StateError>("body: 500: down"), "down"},
  };
  for (const auto& c : cases) EXPECT_EQ(friendlyApiError(c.error), c.text) << c.text;
}

TEST(AdministrationTextsTest, FailureTextFormsNameTheirKind) {
  EXPECT_EQ(failureTextForm(failure<PlainException>("oops")), "Exception: oops");
  // The prefix is a fixed label and not the name of the class, so it has to be kept if the class
  // is renamed.
  EXPECT_EQ(failureTextForm(failure<TandrelException>("denied")), "HttpException: denied");
  EXPECT_EQ(failureTextForm(failure<FormatException>("bad")), "FormatException: bad");
  EXPECT_EQ(failureTextForm(failure<FormatError>("bad")), "bad") << "a reader's format error shows its message";
  EXPECT_EQ(failureTextForm(failure<StateError>("late")), "late");
}

// A name has 1 to 63 characters: lower-case letters, digits and hyphens, with no hyphen at either
// end. Doubled hyphens and a leading digit are allowed. Lengths 63 and 64 sit on each side of the
// limit.
TEST(AdministrationTextsTest, ServiceNamesAreShortLowerCaseLabels) {
  for (const std::string& name : std::vector<std::string>{"a", "a-b", "a--b", "9x", std::string(63, 'a')}) {
    EXPECT_TRUE(isValidServiceName(QString::fromStdString(name))) << name;
  }
  for (const std::string& name : std::vector<std::string>{"", "-a", "a-", "Ab", "a_b", " a", "a ", std::string(64, 'a')}) {
    EXPECT_FALSE(isValidServiceName(QString::fromStdString(name))) << name;
  }
}

TEST(AdministrationTextsTest, ScopesAreSummarisedByPresetElseByTheirAreas) {
  EXPECT_EQ(summarizeApiScope(ApiScope::agentDefault()), "Agent Default");
  EXPECT_EQ(summarizeApiScope(ApiScope::userDefault()), "User Default");
  EXPECT_EQ(summarizeApiScope(ApiScope::full()), "Full");
  // Built area by area, equal to a preset: named after it.
  EXPECT_EQ(summarizeApiScope(ApiScope::fromJson(ApiScope::userDefault().toJson())), "User Default");
  // An object without areas is a valid scope and has a name of its own, not an empty summary.
  EXPECT_EQ(summarizeApiScope(ApiScope::fromJson(Json::object())), "None");
  // An area counts by being present, even as an empty object. Storage is written first but named
  // second, so the summary does not follow the order of the input.
  EXPECT_EQ(summarizeApiScope(ApiScope::fromJson({{"storage", Json::object()}, {"containers", Json::object()}})),
            "containers, storage");
}

TEST(AdministrationTextsTest, DeepEqualityIgnoresKeyOrderButNotListOrder) {
  EXPECT_TRUE(apiScopeDeepEquals(Json::parse(R"({"a":1,"b":[1,{"c":2}]})"), Json::parse(R"({"b":[1,{"c":2}],"a":1})")));
  EXPECT_FALSE(apiScopeDeepEquals(Json::parse("[1,2]"), Json::parse("[2,1]")));
  // Both are empty, so a comparison of members alone would call them equal; the kinds must match
  // too.
  EXPECT_FALSE(apiScopeDeepEquals(Json::object(), Json::array()));
  EXPECT_FALSE(apiScopeDeepEquals(Json::parse(R"({"a":1})"), Json::parse(R"({"a":1,"b":2})")));
  // The sizes and values agree and the keys do not, which a check of the size alone would miss.
  EXPECT_FALSE(apiScopeDeepEquals(Json::parse(R"({"a":1})"), Json::parse(R"({"b":1})")));
  EXPECT_TRUE(apiScopeDeepEquals(Json("x"), Json("x")));
}

TEST(AdministrationTextsTest, AnnotationsPrintInTheirOrderWithTwoSpaces) {
  EXPECT_EQ(prettyAnnotations(Json::object()), "{}");
  // The key z stays ahead of a, so the members are not sorted. An empty object is printed on one
  // line.
  EXPECT_EQ(prettyAnnotations(Json::parse(R"({"z":"1","a":"2"})")), "{\n  \"z\": \"1\",\n  \"a\": \"2\"\n}");
}

// Strings are taken without their quotes and with their spaces. Other values become compact JSON
// text: [1,"a"] loses no quotes, and null becomes the word null.
TEST(AdministrationTextsTest, AnnotationsFieldsReadAnObjectsMembersAsText) {
  const TextMap read = parseAnnotations(R"({"team":"design","n":3,"r":1.5,"ok":true,"none":null,
      "list":[1,"a"],"nested":{"k":"v"},"t":"  spaced "})");
  const TextMap expected{{"team", "design"}, {"n", "3"},          {"r", "1.5"},           {"ok", "true"},
                         {"none", "null"},   {"list", "[1,\"a\"]"}, {"nested", "{\"k\":\"v\"}"}, {"t", "  spaced "}};
  EXPECT_EQ(read, expected);
  EXPECT_TRUE(parseAnnotations("{}").empty());
  // These are well-formed JSON but not objects, and they share one message. A try block is used
  // because EXPECT_THROW would not show the text.
  for (const char* text : {"[1]", "\"text\"", "3", "null"}) {
    try {
      (void)parseAnnotations(text);
      // Reached when nothing was thrown.
      ADD_FAILURE() << text;
    } catch (const FormatException&) {
      // The current exception exists only while it is being handled, so its text is taken inside
      // the catch block.
      EXPECT_EQ(failureTextForm(std::current_exception()), "FormatException: Annotations must be a JSON object")
          << text;
    }
  }
  // Broken and empty text raise the same kind of exception as a non-object, so callers need one
  // handler for both.
  EXPECT_THROW((void)parseAnnotations("{\"a\":"), FormatException);
  EXPECT_THROW((void)parseAnnotations(""), FormatException);
}

}  // namespace
}  // namespace tandrel::studio
