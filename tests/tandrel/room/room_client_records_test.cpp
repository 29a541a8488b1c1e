// The room client's records: tool content specs, toolkit descriptions, the
// requirement record, status events and participant attributes.

#include "core/errors.h"
#include "tandrel/room/participant.h"
#include "tandrel/client/room_client.h"
#include "tandrel/room/room_events.h"
#include "tandrel/room/toolkit_description.h"
#include "tandrel/specs/tool_content_spec.h"

#include <gtest/gtest.h>

#include <QUrl>

namespace tandrel {
namespace {

// Pins the exact JSON that the room records read and write, and which errors they raise for input
// they cannot accept. The parse tests feed literal Json in and compare the resulting object, its
// toJson() output or the thrown exception. The tests share no state, so each can run alone. The
// participant test is the one that needs a RoomClient; it never starts it, and counts listener
// calls after successive attribute changes.
TEST(ToolContentSpecRecord, ReadsAndWritesItsThreeKeys) {
  auto spec = ToolContentSpec::fromJson(Json{{"types", {"binary", "json", "text", "file", "link", "empty"}},
                                             {"stream", true},
                                             {"schema", {{"type", "object"}}}});
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->types().size(), 6u);
  EXPECT_TRUE(spec->stream());
  EXPECT_EQ(spec->toJson(), Json({{"types", {"binary", "json", "text", "file", "link", "empty"}},
                                  {"stream", true},
                                  {"schema", {{"type", "object"}}}}));
  EXPECT_EQ(toString(ToolContentType::link), "ToolContentType.link");

  // A "stream" that is not a boolean reads as false instead of failing, and even the number 1 does
  // not count as true. Writing back then gives an explicit false, and leaves "schema" out because
  // none was read.
  for (const Json& streamValue : {Json("yes"), Json(nullptr), Json(1)}) {
    auto lenient = ToolContentSpec::fromJson(Json{{"types", {"text"}}, {"stream", streamValue}});
    EXPECT_FALSE(lenient->stream());
    EXPECT_EQ(lenient->toJson(), Json({{"types", {"text"}}, {"stream", false}}));
  }
  // JSON null stands for "no spec" and gives an empty result. Other non-objects, such as the array
  // in the next test, throw instead.
  EXPECT_FALSE(ToolContentSpec::fromJson(Json(nullptr)));
}

TEST(ToolContentSpecRecord, RejectsMalformedSpecsWithTheirTexts) {
  struct Case {
    Json value;
    std::string name;
    std::string message;
  };
  // Each row holds the input, the argument name the error must carry and its text. "value" is the
  // name both for a non-object and for a type string that is not supported, while the other rows
  // name the offending key. An empty list passes the array check and fails on the minimum of one
  // type.
  const std::vector<Case> cases = {
      {Json::array(), "value", "Tool content type must be a JSON object"},
      {Json{{"stream", true}}, "types", "Tool content type requires a types array"},
      {Json{{"types", "json"}}, "types", "Tool content type requires a types array"},
      {Json{{"types", {1}}}, "types", "Tool content types must be strings"},
      {Json{{"types", {"error"}}}, "value", "Unsupported tool content type"},
      {Json{{"types", {"control"}}}, "value", "Unsupported tool content type"},
      {Json{{"types", {"json"}}, {"schema", "object"}}, "schema", "Tool content type schema must be a JSON object"},
      {Json{{"types", Json::array()}}, "types", "At least one content type is required"},
  };
  for (const auto& c : cases) {
    try {
      (void)ToolContentSpec::fromJson(c.value);
      // Reached only when nothing was thrown. An exception of another type leaves the loop and
      // fails the test as well.
      ADD_FAILURE() << c.value.dump();
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.name(), c.name) << c.value.dump();
      EXPECT_EQ(e.what(), c.message) << c.value.dump();
    }
  }
  // The constructor enforces the minimum too, so a spec built in code cannot skip the rule that
  // parsing applies.
  EXPECT_THROW(ToolContentSpec({}), ArgumentError);
}

TEST(ToolkitDescriptionRecord, WritesToolsAsAListAndIndexesByName) {
  // The JSON has no "name"; the second argument of fromJson supplies it. Both tools are called
  // "stat" on purpose, to separate the list, which keeps both, from the lookup by name, which can
  // return just one.
  const Json listed = {{"title", "Storage"},
                       {"tools",
                        Json::array({Json{{"name", "stat"}, {"title", "Stat"}, {"description", "first"}},
                                     Json{{"name", "stat"},
                                          {"title", "Stat 2"},
                                          {"description", "second"},
                                          {"input_spec", {{"types", {"json"}}}},
                                          {"defs", {{"a", 1}}}}})}};
  auto toolkit = ToolkitDescription::fromJson(listed, "storage");
  ASSERT_EQ(toolkit.tools().size(), 2u);
  ASSERT_TRUE(toolkit["stat"]);
  EXPECT_EQ(toolkit["stat"]->description, "second");  // a later tool of the same name wins
  EXPECT_EQ(toolkit["missing"], nullptr);
  // Absent values are written as null rather than left out, both tools stay in their order, and
  // the input_spec gains the "stream": false it was read with.
  EXPECT_EQ(toolkit.toJson(),
            Json({{"name", "storage"},
                  {"description", nullptr},
                  {"title", "Storage"},
                  {"tools",
                   Json::array({Json{{"name", "stat"},
                                     {"title", "Stat"},
                                     {"description", "first"},
                                     {"input_spec", nullptr},
                                     {"output_spec", nullptr},
                                     {"defs", nullptr}},
                                Json{{"name", "stat"},
                                     {"title", "Stat 2"},
                                     {"description", "second"},
                                     {"input_spec", {{"types", {"json"}}, {"stream", false}}},
                                     {"output_spec", nullptr},
                                     {"defs", {{"a", 1}}}}})}}));
  // Written with its name, a description reads back the same.
  EXPECT_EQ(ToolkitDescription::fromJson(toolkit.toJson()), toolkit);
  // "tools" of another type: no tools; a tool without a title fails.
  EXPECT_TRUE(ToolkitDescription::fromJson(Json{{"name", "x"}, {"tools", 3}}).tools().empty());
  // Neither the JSON nor a second argument gives a name here, and the call throws.
  EXPECT_THROW(ToolkitDescription::fromJson(Json{{"tools", Json::object()}}), TypeError);
  // The name comes from the second argument, so what is left to fail is the tool. Here "tools" is
  // an object keyed by tool name, and "stat" has a description but no title.
  EXPECT_THROW(ToolkitDescription::fromJson(Json{{"tools", {{"stat", {{"description", "d"}}}}}}, "x"), TypeError);
}

TEST(RequiredToolkitRecord, WritesItsThreeKeys) {
  // With no participant given, the key is still written, as null.
  EXPECT_EQ(RequiredToolkit("storage", {"stat", "list"}).toJson(),
            Json({{"toolkit", "storage"}, {"tools", {"stat", "list"}}, {"participant_name", nullptr}}));
}

TEST(RoomStatusEventRecord, NeedsBothTexts) {
  auto event = RoomStatusEvent::fromJson(Json{{"status", "busy"}, {"message", "m"}});
  // The event's name is its status text, so listeners see "busy" and not a fixed event name.
  EXPECT_EQ(event.name(), "busy");
  EXPECT_EQ(event.message(), "m");
  EXPECT_THROW((void)RoomStatusEvent::fromJson(Json{{"status", "busy"}}), TypeError);
  EXPECT_THROW((void)RoomStatusEvent::fromJson(Json{{"status", 1}, {"message", "m"}}), TypeError);
  EXPECT_EQ(RoomLogEvent("otel.log", Json::object()).name(), "otel.log");
  EXPECT_EQ(FileMovedEvent().name(), "file moved");
}

TEST(RoomServerExceptionType, ItsTextIsItsMessage) {
  const RoomServerException error("gone", 1013, true);
  EXPECT_STREQ(error.what(), "gone");
  EXPECT_EQ(error.code(), 1013);
  EXPECT_TRUE(error.retryable());
  EXPECT_FALSE(RoomServerException("x").retryable());
}

TEST(ParticipantAttributes, NotifyOnlyForChangesAndScalarEquality) {
  // The participant needs a client to belong to; start is not called on it.
  RoomClient room(WebSocketClientProtocol::createFactory(QUrl("ws://127.0.0.1:1/rooms/x"), "t"));
  LocalParticipant participant(room, "p-1");
  int notified = 0;
  auto listener = participant.addListener([&] { ++notified; });
  // Two attributes set in one call give one notification, not two.
  participant.applyAttributes(Json{{"name", "Ada"}, {"tags", {"a"}}});
  EXPECT_EQ(notified, 1);
  participant.applyAttributes(Json{{"name", "Ada"}});
  EXPECT_EQ(notified, 1);
  participant.applyAttributes(Json{{"tags", {"a"}}});  // lists always count as changed
  EXPECT_EQ(notified, 2);
  // The last call carried only "tags", yet "name" is still there: applyAttributes merges into what
  // is held.
  EXPECT_EQ(participant.getAttribute("name"), Json("Ada"));
  EXPECT_EQ(participant.getAttribute("none"), std::nullopt);

  participant.replaceIdentity(Json{{"name", "Ada"}, {"tags", {"a"}}}, "p-1");  // a list differs
  EXPECT_EQ(notified, 3);
  // Here the missing "tags" is itself a change, because replaceIdentity drops attributes that are
  // not in the new set.
  participant.replaceIdentity(Json{{"name", "Ada"}}, "p-1");
  EXPECT_EQ(notified, 4);
  participant.replaceIdentity(Json{{"name", "Ada"}}, "p-1");
  EXPECT_EQ(notified, 4);
  // The attributes are equal, so the new id alone raises the count from 4 to 5.
  participant.replaceIdentity(Json{{"name", "Ada"}}, "p-2");
  EXPECT_EQ(notified, 5);
  EXPECT_EQ(participant.id(), "p-2");

  // Before start, an attribute change is sent on the protocol start opens.
  participant.setAttribute("name", "Ada");
  // The value set equals the one already held, and the count stays at 5.
  EXPECT_EQ(notified, 5);
  room.dispose();
}

}  // namespace
}  // namespace tandrel
