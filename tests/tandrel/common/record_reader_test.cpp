/*
 * Checks the reading and writing of records as JSON, where the reader is strict about types and
 * the writer about which keys appear. A record type supplies fromJson, built on RecordReader, and
 * toJson, built on RecordWriter; the list and record reads call the former for each entry, and the
 * writer takes whole records as values. Missing and null count as the same on reading, and a wrong
 * type throws instead of being converted. Key order is kept throughout, so written results are
 * compared as dumped text.
 */
#include "tandrel/common/record_reader.h"

#include "core/errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace tandrel {
namespace {

// A small record using every kind of member, the way real records do.
struct Item {
  std::string name;
  std::optional<bool> flag;

  static Item fromJson(const Json& object) {
    // The reader refuses anything but an object, so an entry of the wrong kind fails here before
    // any member is read.
    RecordReader r(object);
    return {.name = r.text("name"), .flag = r.optBool("flag")};
  }
  [[nodiscard]] Json toJson() const {
    // The name is written even if empty, whereas the flag appears only when it holds a value. A
    // flag of false counts as set.
    return RecordWriter().always("name", name).whenSet("flag", flag).take();
  }
};

TEST(RecordReader, MissingAndNullReadAlikeAndWrongTypesFail) {
  // Every JSON type has a key here, so each read can be tried on a wrong one. The key "absent" is
  // deliberately not among them.
  const Json o = Json::parse(R"({"s": "x", "n": null, "i": 3, "f": 2.5, "b": false, "o": {"k": 1},
                           "l": ["a"], "e": 1e2})");
  RecordReader r(o);
  EXPECT_EQ(r.optText("s"), "x");
  EXPECT_EQ(r.optText("n"), std::nullopt);
  EXPECT_EQ(r.optText("absent"), std::nullopt);
  EXPECT_EQ(r.textOr("n", "d"), "d");
  EXPECT_EQ(r.boolOr("n", true), true);
  EXPECT_EQ(r.boolOr("b", true), false);
  // A whole number satisfies both integer and number, but 2.5 only number; asking integer for it
  // is among the failing reads below.
  EXPECT_EQ(r.integer("i"), 3);
  EXPECT_EQ(r.number("i"), 3.0);
  EXPECT_EQ(r.number("f"), 2.5);
  EXPECT_EQ(r.jsonObjectOr("o"), Json::parse(R"({"k": 1})"));
  EXPECT_EQ(r.jsonObjectOr("n"), Json::object());
  // Even the read that accepts any JSON type reports null as no value, so a caller cannot tell a
  // null from an absent key this way.
  EXPECT_EQ(r.optJson("n"), std::nullopt);
  EXPECT_EQ(r.optJson("i"), Json(3));
  EXPECT_TRUE(r.has("s"));
  EXPECT_FALSE(r.has("n"));

  // Each: a required read of a missing value, or a read of the wrong type.
  const std::vector<std::function<void()>> failing = {
      [&] { (void)r.text("n"); },         [&] { (void)r.text("absent"); },
      [&] { (void)r.text("i"); },         [&] { (void)r.optText("b"); },
      [&] { (void)r.boolean("s"); },      [&] { (void)r.optBool("i"); },
      [&] { (void)r.integer("f"); },      [&] { (void)r.optInt("e"); },  // 1e2 has an exponent
      [&] { (void)r.number("s"); },       [&] { (void)r.optJsonObject("l"); },
      [&] { (void)r.optTextList("o"); },  [&] { (void)r.optTextMap("l"); },
      [&] { (void)r.optList<Item>("o"); }, [&] { (void)r.record<Item>("n"); },
      [&] { (void)r.requiredList<Item>("absent"); },
  };
  // The reads are lambdas without names, so the index in the output is the way to find the one
  // that failed.
  for (std::size_t i = 0; i < failing.size(); ++i) {
    EXPECT_THROW(failing[i](), TypeError) << "case " << i;
  }
}

TEST(RecordReader, ReadsOnlyObjects) {
  for (const char* text : {"[]", "1", "\"x\"", "null", "true"}) {
    const Json value = Json::parse(text);
    EXPECT_THROW(RecordReader{value}, TypeError) << text;
  }
}

TEST(RecordReader, TypeMismatchTextsNameTheKeyNotTheValue) {
  // The values are worded so that a message quoting one would stand out. These texts may end up in
  // logs, and only the key and the types belong in them.
  const Json o = Json::parse(R"({"a": "secret-value", "l": ["x", "secret-entry", 7], "m": {"k": 1}})");
  RecordReader r(o);
  auto message = [](const std::function<void()>& read) {
    try {
      read();
    } catch (const TypeError& e) {
      return std::string(e.what());
    }
    // A read that does not throw gives this text, so the comparison fails visibly instead of
    // passing. Exceptions other than TypeError are not caught and fail the test.
    return std::string("no error");
  };
  EXPECT_EQ(message([&] { (void)r.optBool("a"); }),
            "type 'String' is not a subtype of type 'bool' for key 'a'");
  // Entries are checked in order: two are text and pass, and the 7 is reported by its type. The
  // message names the list's key but not the position.
  EXPECT_EQ(message([&] { (void)r.optTextList("l"); }),
            "type 'int' is not a subtype of type 'String' for an entry of key 'l'");
  // The same list read as records already fails at its first entry, "x", so the type named is
  // String and not int.
  EXPECT_EQ(message([&] { (void)r.optList<Item>("l"); }),
            "type 'String' is not a subtype of type 'Map<String, dynamic>' for an entry of key 'l'");
  // For a map the message names the inner key k, not the key m under which the map sits.
  EXPECT_EQ(message([&] { (void)r.optTextMap("m"); }),
            "type 'int' is not a subtype of type 'String' for the value of 'k'");
}

TEST(RecordReader, OptionalListsStayDistinctFromEmptyOnes) {
  const Json o = Json::parse(R"({"empty": [], "items": [{"name": "a"}, {"name": "b", "flag": true}],
                           "n": null})");
  RecordReader r(o);
  EXPECT_EQ(r.optList<Item>("n"), std::nullopt);
  EXPECT_EQ(r.optList<Item>("absent"), std::nullopt);
  // Asserted, not just expected, because the next line dereferences the result. An empty list must
  // come back as a set value, unlike null and absent above.
  ASSERT_TRUE(r.optList<Item>("empty").has_value());
  EXPECT_TRUE(r.optList<Item>("empty")->empty());
  // The plain list read gives up that distinction and turns an absent key into an empty list;
  // requiredList, used next, throws for it.
  EXPECT_TRUE(r.list<Item>("absent").empty());
  const auto items = r.requiredList<Item>("items");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].name, "b");
  EXPECT_EQ(items[1].flag, true);
  EXPECT_EQ(r.optTextList("empty"), TextList{});
  EXPECT_EQ(r.optTextList("n"), std::nullopt);
  // A record entry missing its required member fails the whole list.
  const Json incomplete = Json::parse(R"({"l": [{"name": "a"}, {}]})");
  EXPECT_THROW((void)RecordReader(incomplete).list<Item>("l"), TypeError);
}

TEST(RecordReader, TruncatedIntDropsTheFractionTowardsZero) {
  // The last value is the smallest 64-bit integer. It has to come through exactly, which guards
  // the lower edge of the range check.
  const Json o = Json::parse(R"({"a": 2.9, "b": -2.9, "c": 5, "d": 1e300, "e": "5", "f": -9223372036854775808})");
  RecordReader r(o);
  EXPECT_EQ(r.truncatedInt("a"), 2);
  EXPECT_EQ(r.truncatedInt("b"), -2);
  EXPECT_EQ(r.truncatedInt("c"), 5);
  EXPECT_EQ(r.truncatedInt("f"), std::numeric_limits<std::int64_t>::min());
  // 1e300 has the right type but does not fit in 64 bits, hence a RangeError. Text, even "5", and
  // a missing key are TypeErrors.
  EXPECT_THROW((void)r.truncatedInt("d"), RangeError);
  EXPECT_THROW((void)r.truncatedInt("e"), TypeError);
  EXPECT_THROW((void)r.truncatedInt("absent"), TypeError);
}

TEST(TextMap, KeepsOrderAndReplacesInPlace) {
  TextMap map{{"b", "1"}, {"a", "2"}};
  // Setting an existing key changes its value but not its place, so b stays first; the new key c
  // goes to the end. Sorting or re-adding would change the dumped text.
  map.set("b", "3");
  map.set("c", "4");
  EXPECT_EQ(json::dump(map.toJson()), R"({"b":"3","a":"2","c":"4"})");
  ASSERT_NE(map.find("a"), nullptr);
  EXPECT_EQ(*map.find("a"), "2");
  EXPECT_TRUE(map.erase("a"));
  EXPECT_FALSE(map.contains("a"));
  const TextMap read = TextMap::fromJson(Json::parse(R"({"z": "1", "y": "2"})"));
  EXPECT_EQ(json::dump(read.toJson()), R"({"z":"1","y":"2"})");
  // A null value is refused here, although a null in place of the whole map reads as absent
  // elsewhere.
  EXPECT_THROW((void)TextMap::fromJson(Json::parse(R"({"z": null})")), TypeError);
}

TEST(RecordWriter, WritesKeysInCallOrderAndLeavesOutWhatIsAbsentOrEmpty) {
  const std::optional<std::string> none;
  const std::optional<TextList> emptyList = TextList{};
  const std::optional<TextList> unsetList;
  // The three ways of writing differ on empty input. An unset optional is written as null by
  // always and left out by whenSet. An empty list inside a set optional is written as [] by
  // whenSet and left out by whenNotEmpty, which also skips empty maps and objects. The keys run
  // from z to a to show that nothing sorts them.
  const Json written = RecordWriter()
                           .always("z", 1)
                           .always("null", none)
                           .whenSet("skipped", none)
                           .whenSet("empty_but_set", emptyList)
                           .whenSet("unset", unsetList)
                           .whenNotEmpty("not_written", std::vector<Item>{})
                           .whenNotEmpty("not_written_either", emptyList)
                           .whenNotEmpty("map", TextMap{})
                           .whenNotEmpty("object", Json::object())
                           .whenNotEmpty("items", std::vector<Item>{{.name = "a"}})
                           .always("a", std::optional<Item>(Item{.name = "b", .flag = false}))
                           .take();
  EXPECT_EQ(json::dump(written),
            R"({"z":1,"null":null,"empty_but_set":[],"items":[{"name":"a"}],)"
            R"("a":{"name":"b","flag":false}})");
}

TEST(RecordWriter, EntriesKeepTheirOrderAheadOfLaterKeys) {
  // The entries go straight into the top level, not under a key of their own. Their order, exp
  // before iat, is kept, and name follows because it was added later.
  const Json written = RecordWriter().entries(Json::parse(R"({"exp": 2, "iat": 1})")).always("name", "n").take();
  EXPECT_EQ(json::dump(written), R"({"exp":2,"iat":1,"name":"n"})");
}

TEST(RecordTextForm, GivesTextAsIsAndOtherValuesAsJson) {
  // Text comes back without quotes, so "8080" gives 8080 just as the number would. The result
  // therefore no longer shows which type it came from, and a null looks like the text null.
  EXPECT_EQ(record::textForm(Json("8080")), "8080");
  EXPECT_EQ(record::textForm(Json(8080.5)), "8080.5");
  EXPECT_EQ(record::textForm(Json(true)), "true");
  EXPECT_EQ(record::textForm(Json(nullptr)), "null");
}

}  // namespace
}  // namespace tandrel
