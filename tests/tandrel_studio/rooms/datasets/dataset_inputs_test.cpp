/*
 * Checks how typed dataset paths and table names become request values, and how JSON results
 * become display text.
 */
#include "tandrel_studio/rooms/datasets/dataset_inputs.h"

#include "tandrel/room/room_server_exception.h"
#include "tandrel_studio/rooms/datasets/json_value_text.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using Segments = std::vector<std::string>;

TEST(DatasetInputs, NamespacesDropEmptySegments) {
  // Only the whole input is trimmed, so "sales / eu" keeps the blanks inside its segments. Input
  // without segments gives nullopt, not an empty list.
  const std::pair<const char*, DatasetNamespace> cases[] = {
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"/", std::nullopt},
      {"sales", Segments{"sales"}},
      {" sales/eu ", Segments{"sales", "eu"}},
      {"sales//eu/", Segments{"sales", "eu"}},
      {"sales / eu", Segments{"sales ", " eu"}},
  };
  for (const auto& [text, namespacePath] : cases) EXPECT_EQ(namespaceFromInput(text), namespacePath) << text;
}

TEST(DatasetInputs, TableNamesAreTrimmedAndRequired) {
  EXPECT_EQ(requireTableName("  orders v2 "), "orders v2");
  // Tabs and newlines count as blank too.
  for (const char* blank : {"", "   ", "\t\n"}) {
    try {
      (void)requireTableName(blank);
      ADD_FAILURE() << "blank name accepted";
    } catch (const RoomServerException& error) {
      EXPECT_STREQ(error.what(), "Table name is required");
    }
  }
}

TEST(JsonValueText, IndentsByTwoAndNeverFails) {
  EXPECT_EQ(jsonValueToString(Json::parse(R"({"dataset":{"num_rows":3},"data":[1,"a"]})")).toStdString(),
            "{\n  \"dataset\": {\n    \"num_rows\": 3\n  },\n  \"data\": [\n    1,\n    \"a\"\n  ]\n}");
  EXPECT_EQ(jsonValueToString(Json("x")), "\"x\"");
  // The byte 0xFF is not valid UTF-8; it comes out as the replacement character U+FFFD, bytes EF
  // BF BD, instead of raising an error.
  EXPECT_EQ(jsonValueToString(Json{{"bad", std::string("a\xFF")}}).toStdString(), "{\n  \"bad\": \"a\xEF\xBF\xBD\"\n}");
}

}  // namespace
}  // namespace tandrel::studio
