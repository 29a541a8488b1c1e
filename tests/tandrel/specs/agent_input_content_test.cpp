/*
 * Checks how agent input content moves between JSON and its typed form. The "type" member picks
 * the text or file reader, and writing back gives a fixed key order without unknown or null
 * members. The failure cases separate an unsupported type from a bad member of a supported one.
 */
#include "tandrel/specs/agent_input_content.h"

#include "core/errors.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

TEST(AgentInputContent, ReadsBothKindsAndWritesThemBack) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"type": "text", "text": "hi", "extra": 1})", R"({"type":"text","text":"hi"})"},
      {R"({"url": "https://x/f.png", "type": "file", "name": "f.png"})",
       R"({"type":"file","url":"https://x/f.png","name":"f.png"})"},
      {R"({"type": "file", "url": "u", "name": null})", R"({"type":"file","url":"u"})"},
  };
  // Comparing dumped text rather than JSON values also pins the key order.
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(json::dump(AgentInputContent::fromJson(Json::parse(in)).toJson()), out) << in;
  }
  const auto file = AgentInputContent::fromJson(Json::parse(R"({"type": "file", "url": "u"})"));
  ASSERT_NE(file.file(), nullptr);
  EXPECT_EQ(file.text(), nullptr);
  EXPECT_EQ(file.file()->name, std::nullopt);
  // The kinds' own readers do not look at "type".
  EXPECT_EQ(AgentTextContent::fromJson(Json::parse(R"({"type": "file", "text": "t"})")).text, "t");
}

TEST(AgentInputContent, RejectsUnknownTypesAndMissingMembers) {
  const std::pair<const char*, const char*> unsupported[] = {
      {R"({"type": "Text", "text": "t"})", "Text"},
      {R"({"text": "t"})", "null"},
      {R"({"type": null, "text": "t"})", "null"},
      {R"({"type": 1})", "1"},
      {R"({"type": "image"})", "image"},
  };
  for (const auto& [in, value] : unsupported) {
    try {
      (void)AgentInputContent::fromJson(Json::parse(in));
      // Reached only when the reader accepts the input, which would otherwise pass unnoticed.
      ADD_FAILURE() << in;
    } catch (const ArgumentError& e) {
      EXPECT_STREQ(e.what(), "unsupported agent input content type");
      EXPECT_EQ(e.name(), "json[type]");
      // A string value is reported bare, other values as JSON text, and a missing type as "null".
      EXPECT_EQ(e.value(), value);
    }
  }
  // Here the type is known or the input is no object, so the error is a TypeError, not an
  // ArgumentError.
  for (const char* in : {R"({"type": "text"})", R"({"type": "text", "text": 1})", R"({"type": "file"})",
                         R"({"type": "file", "url": "u", "name": 3})", "[]"}) {
    EXPECT_THROW((void)AgentInputContent::fromJson(Json::parse(in)), TypeError) << in;
  }
}

}  // namespace
}  // namespace tandrel
