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

// What readListItemFields hands over, as text: "{" and "}" around an item,
// "name=value" for its members, "answer name=value" for the answer's.
class ListFieldsRecorder final : public json::ListItemFields {
public:
  std::string events;
  int stopAtItem = -1;  // the item whose end throws

  void beginItem() override { events += "{"; }
  void field(std::string_view name, json::FieldValue& value) override {
    events += std::string(name) + "=" + json::dump(value.toJson()) + " ";
  }
  void endItem() override {
    events += "} ";
    if (++items_ == stopAtItem) throw std::out_of_range("stop");
  }
  void answerField(std::string_view name, json::FieldValue& value) override {
    events += "answer " + std::string(name) + "=" + json::dump(value.toJson()) + " ";
  }

private:
  int items_ = 0;
};

TEST(JsonListReader, ReadsTheListsItemsFieldByFieldWithoutBuildingThem) {
  struct FieldsCase {
    const char* text;
    const char* events;
    Json::value_t root;
  };
  const FieldsCase cases[] = {
      // Scalars of every kind, containers by their kind with a list's texts.
      {R"({"total": 2, "users": [{"id": "a", "n": -2, "u": 18446744073709551615, "r": 1.5, "b": true, "z": null,
          "tags": ["x", 1, ["y"], {"k": "w"}, "\u00e9"], "meta": {"id": "m", "l": [[]]}}, {}], "next": "n"})",
       R"(answer total=2 answer users=[] {id="a" n=-2 u=18446744073709551615 r=1.5 b=true z=null tags=["x","é"] )"
       R"(meta={} } {} answer next="n" )",
       Json::value_t::object},
      // Elements that are not objects are skipped whole, nested lists too.
      {R"({"users": [1, "x", null, [{"id": "b"}, [2]], {"id": "c"}]})", R"(answer users=[] {id="c" } )",
       Json::value_t::object},
      // The key elsewhere than at the top, or not over a list: no items.
      {R"({"page": {"users": [{"id": "a"}]}, "users": {"a": [1]}})", R"(answer page={} answer users={} )",
       Json::value_t::object},
      {R"({"users": null, "users": [{"id": "a"}], "users": ["x"]})",
       R"(answer users=null answer users=[] {id="a" } answer users=[] )", Json::value_t::object},
      // Names and texts with escapes, a name decoded before a text that is.
      {R"({"us\u0065rs": [{"i\u0064": "\u0061b", "t\u0061gs": ["\u0078", "y"], "n": "\"q\""}]})",
       R"(answer users=[] {id="ab" tags=["x","y"] n="\"q\"" } )", Json::value_t::object},
      // Repeated names come as they are, in order.
      {R"({"users": [{"id": "a", "id": 2}]})", R"(answer users=[] {id="a" id=2 } )", Json::value_t::object},
      // Not an object: nothing but its kind.
      {R"([{"users": [{"id": "a"}]}])", "", Json::value_t::array},
      {R"("users")", "", Json::value_t::string},
      {"3", "", Json::value_t::number_unsigned},
      {"{}", "", Json::value_t::object},
  };
  for (const auto& c : cases) {
    ListFieldsRecorder recorder;
    EXPECT_EQ(json::readListItemFields(c.text, "users", recorder), c.root) << c.text;
    EXPECT_EQ(recorder.events, c.events) << c.text;
  }
}

TEST(JsonListReader, FieldByFieldFailsAsTheItemsReadDo) {
  const auto failure = [](const auto& read) -> std::string {
    try {
      read();
    } catch (const FormatError& e) {
      return e.what();
    }
    return "read";
  };
  std::string deep = R"({"users": [{"a": )";
  for (std::size_t i = 0; i < json::kMaxJsonDepth; ++i) deep += "[";
  for (const std::string& text : {std::string(R"({"users": [1, )"), std::string(R"({"users": [{"a": }]})"),
                                 std::string(R"({"users": [{"a": [1}]})"), std::string(R"({"users": [1]} x)"),
                                 std::string(""), std::string("\xEF\xBB"), deep}) {
    const std::string expected = failure([&] { (void)json::parseWithListItems(text, "users", [](Json&&) {}); });
    ASSERT_NE(expected, "read") << text;
    ListFieldsRecorder recorder;
    EXPECT_EQ(failure([&] { (void)json::readListItemFields(text, "users", recorder); }), expected) << text;
  }
  // An item's own error stops the reading, even before a malformed text.
  ListFieldsRecorder recorder;
  recorder.stopAtItem = 2;
  EXPECT_THROW((void)json::readListItemFields(R"({"users": [{"id": 1}, {"id": 2}, {"id": 3}, )", "users", recorder),
               std::out_of_range);
  EXPECT_EQ(recorder.events, "answer users=[] {id=1 } {id=2 } ");
}

}  // namespace
}  // namespace tandrel
