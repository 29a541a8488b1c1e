/*
 * Tests the controller behind a schema form that has two modes. In form mode a column's type is a
 * draft of separate text inputs; in advanced mode it is one type text. Switching on writes the
 * drafts out as text, and switching off parses the texts back into drafts, so either direction can
 * fail on bad input. toSchema reads whichever form is current and throws when it does not convert,
 * which the tests turn into a message to compare.
 */
#include "tandrel_studio/rooms/datasets/arrow_schema_editor_controller.h"

#include "arrow/exceptions.h"
#include "arrow/type_syntax.h"
#include "tandrel/room/room_server_exception.h"

#include <gtest/gtest.h>

#include <functional>

namespace tandrel::studio {
namespace {

std::vector<std::string> namesOf(const ArrowSchemaEditorController& controller) {
  std::vector<std::string> names;
  for (const auto& field : controller.fields) names.push_back(field->name.toStdString());
  return names;
}

// Turns a throw into text so that tables can compare it; an empty result means nothing was thrown.
// Exceptions of other types pass through and fail the test.
std::string failureOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const RoomServerException& error) {
    return error.message();
  } catch (const Error& error) {
    return error.what();
  }
  return {};
}

TEST(ArrowSchemaEditorController, ColumnsAddedAndRemoved) {
  struct Case {
    const char* name;
    std::function<void(ArrowSchemaEditorController&)> edit;
    std::vector<std::string> names;
    std::string failure;  // of toSchema
  };
  // The number in a new name is the count of columns after adding: with "id" present the first
  // call gives column_2 and the next column_3.
  const auto add = [](ArrowSchemaEditorController& c) { appendFieldDraft(c.fields, "column_"); };
  const Case cases[] = {
      {"new", [](auto&) {}, {"id"}, ""},
      {"add twice",
       [&](auto& c) {
         add(c);
         add(c);
       },
       {"id", "column_2", "column_3"},
       ""},
      {"remove the first of three and add",
       [&](auto& c) {
         add(c);
         add(c);
         c.fields.erase(c.fields.begin());
         // Two columns are left after the removal, so this one is numbered 3 and repeats column_3.
         // toSchema accepts the duplicate, as the empty failure shows.
         add(c);
       },
       {"column_2", "column_3", "column_3"},
       ""},
      {"remove all", [](auto& c) { c.fields.clear(); }, {}, "At least one column is required"},
      // Field conversions run before the empty check.
      {"bad byte width",
       [](auto& c) {
         c.fields[0]->type->setKey("fixed_size_binary");
         // Numbers are held as text, as typed in the form, so a bad one is found at conversion and
         // not when it is set.
         c.fields[0]->type->byteWidth = "0";
       },
       {"id"},
       "byte width must be a positive integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new controller for each case, because the edits change its columns.
    ArrowSchemaEditorController controller;
    c.edit(controller);
    EXPECT_EQ(namesOf(controller), c.names);
    EXPECT_EQ(failureOf([&] { (void)controller.toSchema(); }), c.failure);
  }
  ArrowSchemaEditorController controller;
  const auto schema = controller.toSchema();
  ASSERT_EQ(schema.fields().size(), 1u);
  // An untouched controller holds one int64 column named id.
  EXPECT_EQ(formatArrowSchema(schema), "id int64");
}

TEST(ArrowSchemaEditorController, AdvancedModeSwitches) {
  {
    // On: a byte width that does not convert keeps form mode.
    ArrowSchemaEditorController controller;
    controller.fields[0]->type->setKey("fixed_size_binary");
    controller.fields[0]->type->byteWidth = "0";
    int notified = 0;
    auto listening = controller.modeChanged().addListener([&] { ++notified; });
    // The drafts are converted before the mode changes, so a failure leaves the mode alone and the
    // listener is not called.
    EXPECT_EQ(failureOf([&] { controller.switchAdvancedMode(true); }), "byte width must be a positive integer");
    EXPECT_FALSE(controller.advancedMode());
    EXPECT_EQ(notified, 0);
    controller.fields[0]->type->byteWidth = "4";
    controller.switchAdvancedMode(true);
    EXPECT_TRUE(controller.advancedMode());
    EXPECT_EQ(notified, 1);
    // The text is written from the draft: key fixed_size_binary with width 4 gives
    // fixed_size_binary[4].
    EXPECT_EQ(controller.fields[0]->type->advancedSource, "fixed_size_binary[4]");
  }
  {
    // In advanced mode the texts are the types; off rebuilds the drafts.
    ArrowSchemaEditorController controller;
    appendFieldDraft(controller.fields, "column_");
    controller.switchAdvancedMode(true);
    // Spaces around the text are allowed, and the formatted schema below does not contain them.
    controller.fields[0]->type->advancedSource = " list<item int64> ";
    controller.fields[1]->type->advancedSource = "struct<";
    // One text that does not parse fails the whole schema, even with a good first column.
    EXPECT_THROW((void)controller.toSchema(), ArrowSchemaParseException);
    controller.fields[1]->type->advancedSource = "map<utf8, int32>";
    EXPECT_EQ(formatArrowSchema(controller.toSchema()), "id list<item int64>,\ncolumn_2 map<utf8, int32>");
    controller.fields[1]->type->advancedSource = "struct<";
    // Remembers the address of the second draft, so that the check below can tell an untouched
    // draft from one rebuilt with the same content.
    const auto* second = controller.fields[1]->type.get();
    EXPECT_NE(failureOf([&] { controller.switchAdvancedMode(false); }).find("ArrowSchemaParseException"),
              std::string::npos);
    // Columns are rebuilt in order and the mode changes after the last one. A failure partway
    // therefore stays in advanced mode, where the text can be corrected and the switch tried
    // again.
    EXPECT_TRUE(controller.advancedMode());
    // The first column is already rebuilt from its text; the second is not.
    EXPECT_EQ(controller.fields[0]->type->typeKey, "list");
    EXPECT_EQ(controller.fields[0]->type->itemType->typeKey, "int64");
    EXPECT_EQ(controller.fields[1]->type.get(), second);
    controller.fields[1]->type->advancedSource = "decimal128(9, 2)";
    // A second attempt works although the first column was already rebuilt by the failed one.
    controller.switchAdvancedMode(false);
    EXPECT_FALSE(controller.advancedMode());
    EXPECT_EQ(controller.fields[1]->type->typeKey, "decimal128");
    // The parsed number goes back into the form as text.
    EXPECT_EQ(controller.fields[1]->type->precision, "9");
  }
  {
    // Nested metadata does not survive type text; top-level metadata does.
    ArrowSchemaEditorController controller;
    auto& column = *controller.fields[0];
    // Choosing struct also creates a first child field, which the next line relies on.
    column.type->setKey("struct");
    setCompression(*column.type->fields[0], "zstd");
    setCompression(column, "zstd");
    controller.switchAdvancedMode(true);
    // The column's own metadata sits beside its type and is untouched by the round trip. The child
    // is part of the type, so it is made anew from text that carries no metadata.
    controller.switchAdvancedMode(false);
    EXPECT_EQ(compressionOf(*controller.fields[0]), "zstd");
    EXPECT_EQ(compressionOf(*controller.fields[0]->type->fields[0]), "default");
  }
}

TEST(ArrowSchemaEditorController, CompressionWritesOnlyItsKey) {
  ArrowFieldDraft field{"c", true, ArrowMetadata{{"a", "1"}, {"b", "2"}}};
  EXPECT_EQ(compressionOf(field), "default");
  setCompression(field, "zstd");
  EXPECT_EQ(compressionOf(field), "zstd");
  EXPECT_EQ(field.metadata, (ArrowMetadata{{"a", "1"}, {"b", "2"}, {kLanceCompressionKey, "zstd"}}));
  // Choosing "default" removes the key instead of storing the word, so the metadata is back to the
  // two entries it began with.
  setCompression(field, "default");
  EXPECT_EQ(compressionOf(field), "default");
  EXPECT_EQ(field.metadata, (ArrowMetadata{{"a", "1"}, {"b", "2"}}));
  // Another value under the key is not zstd.
  field.metadata.set(kLanceCompressionKey, "lz4");
  EXPECT_EQ(compressionOf(field), "default");
}

}  // namespace
}  // namespace tandrel::studio
