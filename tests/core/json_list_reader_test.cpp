#include "core/errors.h"
#include "core/json.h"
#include "core/json_list_reader.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tandrel {
namespace {

struct ListReaderCase {
  const char* text;
  // The items handed over, as one JSON list, and what the result holds.
  const char* items;
  const char* rest;
};

TEST(JsonListReader, HandsOverTheTopLevelListsItemsAndKeepsTheRest) {
  const ListReaderCase cases[] = {
      // Objects, nested values inside them, scalars of every kind.
      {R"({"total": 3, "users": [{"id": "a", "roles": {"users": [1]}}, [1, [2]], "x", 1.5, -2, 3, true, null],
          "next": {"users": [9]}})",
       R"([{"id":"a","roles":{"users":[1]}},[1,[2]],"x",1.5,-2,3,true,null])",
       R"({"total":3,"users":[],"next":{"users":[9]}})"},
      {R"({"users": []})", "[]", R"({"users":[]})"},
      // The key elsewhere than at the top, or not over a list: nothing handed over.
      {R"({"page": {"users": [1, 2]}})", "[]", R"({"page":{"users":[1,2]}})"},
      {R"({"users": {"a": [1]}, "b": [2]})", "[]", R"({"users":{"a":[1]},"b":[2]})"},
      {R"({"users": null})", "[]", R"({"users":null})"},
      {R"({"user": [1]})", "[]", R"({"user":[1]})"},
      // Not an object: the value whole.
      {R"([{"users": [1]}])", "[]", R"([{"users":[1]}])"},
      {R"("users")", "[]", R"("users")"},
  };
  for (const auto& c : cases) {
    Json items = Json::array();
    const Json rest = json::parseWithListItems(c.text, "users", [&](Json&& item) { items.push_back(std::move(item)); });
    EXPECT_EQ(json::dump(items), c.items) << c.text;
    EXPECT_EQ(json::dump(rest), c.rest) << c.text;
  }
}

// Items are built with room for as many entries as the one before: items of
// other shapes, repeated keys and nesting still come out as the parse makes
// them, keys in their order.
TEST(JsonListReader, ItemsOfEveryShapeAreWhatTheParseMakes) {
  const std::string list = R"([
      {"id": "a", "tags": ["x", "y", "z"], "meta": {"k": 1, "l": [1, {"m": null}]}, "n": 1},
      {"id": "b"},
      {"n": 2, "id": "c", "id": "again", "extra": {}, "more": [], "tags": ["only"], "z": -1.5e300, "u": "\u00e9\ud83d\ude00"},
      [{"a": 1, "b": 2, "c": 3}, {"d": 4}, [], [[1, 2, 3, 4, 5]]],
      {"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k10":10,"k11":11,"k12":12,"k13":13,
       "k14":14,"k15":15,"k16":16,"k17":17,"k3":"last"},
      {"id": "d", "tags": [], "meta": {"k": 2}},
      "text", 18446744073709551615, -9223372036854775808, {}
  ])";
  const Json parsed = Json::parse(list);
  Json items = Json::array();
  (void)json::parseWithListItems(R"({"items": )" + list + "}", "items",
                                 [&](Json&& item) { items.push_back(std::move(item)); });
  ASSERT_EQ(items.size(), parsed.size());
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    EXPECT_EQ(json::dump(items[i]), json::dump(parsed[i])) << i;
    EXPECT_EQ(items[i], parsed[i]) << i;
  }
  EXPECT_EQ(items[4]["k3"], "last");
  EXPECT_EQ(items[4].find("k18"), items[4].end());
}

TEST(JsonListReader, FailsAsTheParseDoesAndPassesAnItemReadersErrorOn) {
  for (const std::string text : {R"({"users": [1, )", R"({"users": [{"a": }]})", R"({"users": [1]} x)", ""}) {
    EXPECT_THROW((void)json::parseWithListItems(text, "users", [](Json&&) {}), FormatError) << text;
  }
  std::string deep = R"({"users": [)";
  for (std::size_t i = 0; i < json::kMaxJsonDepth; ++i) deep += "[";
  try {
    (void)json::parseWithListItems(deep, "users", [](Json&&) {});
    ADD_FAILURE();
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), "invalid JSON: nesting deeper than 512");
  }
  // A reader's own error stops the reading and comes out as it was thrown.
  int read = 0;
  EXPECT_THROW((void)json::parseWithListItems(R"({"users": [1, 2, 3]})", "users",
                                              [&](Json&& item) {
                                                ++read;
                                                if (item == 2) throw std::out_of_range("two");
                                              }),
               std::out_of_range);
  EXPECT_EQ(read, 2);
}

}  // namespace
}  // namespace tandrel
