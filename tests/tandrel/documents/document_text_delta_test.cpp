/*
 * Applies text deltas to lists of formatted runs and compares the outcome run by run, so a wrong
 * split or join fails even when the plain text is right. Runs and deltas are written as JSON; two
 * small helpers convert runs in and out around applyTextDelta, which edits the list in place. One
 * table covers inserts, deletes, formatting and counting in UTF-16 units. A second covers
 * positions past the end, where the edits made before the error remain. The last test covers how
 * runs are read from JSON and joined into plain text.
 */
#include "tandrel/documents/document_text_delta.h"

#include "core/errors.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

std::vector<TextRun> runsOf(const Json& json) {
  std::vector<TextRun> runs;
  for (const auto& run : json) runs.push_back(TextRun::fromJson(run));
  return runs;
}

// Starts from an explicit array, because a default Json is null and an empty run list would then
// not equal "[]".
Json jsonOf(const std::vector<TextRun>& runs) {
  Json out = Json::array();
  for (const auto& run : runs) out.push_back(run.toJson());
  return out;
}

// One table row. The JSON is kept as text and parsed in the loop, and the name labels a failure.
struct DeltaCase {
  const char* name;
  const char* runs;
  const char* delta;
  const char* expected;
};

// Every case ends with exactly these runs, boundaries and attribute maps
// included (a missing "attributes" differs from an empty one).
const DeltaCase kCases[] = {
    // Inserts.
    {"insert at the end of a run extends it", R"([{"insert": "abc"}])", R"([{"retain": 3}, {"insert": "def"}])",
     R"([{"insert": "abcdef"}])"},
    {"insert into nothing starts a run with its attributes", R"([])",
     R"([{"insert": "Hi", "attributes": {"bold": true}}])", R"([{"insert": "Hi", "attributes": {"bold": true}}])"},
    {"insert without attributes past the runs gets an empty map", R"([])", R"([{"insert": "a"}, {"insert": "b"}])",
     R"([{"insert": "a", "attributes": {}}, {"insert": "b", "attributes": {}}])"},
    {"insert inside a run with the same attributes joins it",
     R"([{"insert": "ab", "attributes": {"a": 1, "b": 2}}])",
     R"([{"retain": 1}, {"insert": "X", "attributes": {"b": 2, "a": 1}}])",
     R"([{"insert": "aXb", "attributes": {"a": 1, "b": 2}}])"},
    {"a formatted insert inside a plain run splits it", R"([{"insert": "ab"}])",
     R"([{"retain": 1}, {"insert": "X", "attributes": {"bold": true}}])",
     R"([{"insert": "a"}, {"insert": "X", "attributes": {"bold": true}}, {"insert": "b"}])"},
    {"a plain insert after a formatted run starts its own", R"([{"insert": "ab", "attributes": {"bold": true}}])",
     R"([{"retain": 2}, {"insert": "c"}])",
     R"([{"insert": "ab", "attributes": {"bold": true}}, {"insert": "c", "attributes": {}}])"},
    {"formatted inserts at the start stay together", R"([{"insert": "ab"}])",
     R"([{"insert": "X", "attributes": {"i": true}}, {"insert": "Y", "attributes": {"i": true}}])",
     R"([{"insert": "XY", "attributes": {"i": true}}, {"insert": "ab"}])"},
    {"an insert item without insert text is skipped", R"([{"insert": "ab"}])",
     R"([{"foo": 1}, {"retain": 1}, {"insert": "x"}, 7])", R"([{"insert": "axb"}])"},
    // Deletes.
    {"delete inside one run", R"([{"insert": "abcdefgh"}])", R"([{"retain": 1}, {"delete": 5}])",
     R"([{"insert": "agh"}])"},
    {"delete across runs, then insert", R"([{"insert": "abc"}, {"insert": "def"}])",
     R"([{"retain": 1}, {"delete": 4}, {"insert": "X"}])", R"([{"insert": "a"}, {"insert": "Xf"}])"},
    {"delete whole runs from the start", R"([{"insert": "a"}, {"insert": "bc"}, {"insert": "d"}])",
     R"([{"delete": 3}])", R"([{"insert": "d"}])"},
    {"delete removes empty runs on its way", R"([{"insert": ""}, {"insert": "ab"}])", R"([{"delete": 1}])",
     R"([{"insert": "b"}])"},
    // Formatting retains.
    {"format the head of a run", R"([{"insert": "abcdef"}])", R"([{"retain": 2, "attributes": {"b": 1}}])",
     R"([{"insert": "ab", "attributes": {"b": 1}}, {"insert": "cdef", "attributes": {}}])"},
    {"format the middle of a run, then insert", R"([{"insert": "abcdef"}])",
     R"([{"retain": 1}, {"retain": 2, "attributes": {"b": 1}}, {"insert": "X"}])",
     R"([{"insert": "a", "attributes": {}}, {"insert": "bc", "attributes": {"b": 1}},
         {"insert": "Xdef", "attributes": {}}])"},
    {"format across two runs merges over each", R"([{"insert": "ab"}, {"insert": "cd", "attributes": {"i": true}}])",
     R"([{"retain": 1}, {"retain": 2, "attributes": {"b": 1}}])",
     R"([{"insert": "a", "attributes": {}}, {"insert": "b", "attributes": {"b": 1}},
         {"insert": "c", "attributes": {"i": true, "b": 1}}, {"insert": "d", "attributes": {"i": true}}])"},
    {"format a whole run in place", R"([{"insert": "ab", "attributes": {"b": 1}}, {"insert": "c"}])",
     R"([{"retain": 2, "attributes": {"b": 2, "u": true}}])",
     R"([{"insert": "ab", "attributes": {"b": 2, "u": true}}, {"insert": "c"}])"},
    {"an empty attribute map still splits", R"([{"insert": "abc"}])", R"([{"retain": 1, "attributes": {}}])",
     R"([{"insert": "a", "attributes": {}}, {"insert": "bc", "attributes": {}}])"},
    {"a null value is stored, not removed", R"([{"insert": "ab", "attributes": {"b": 1}}])",
     R"([{"retain": 2, "attributes": {"b": null}}])", R"([{"insert": "ab", "attributes": {"b": null}}])"},
    // Plain retains move over whole runs.
    {"retain into the second run", R"([{"insert": "ab"}, {"insert": "cd"}])", R"([{"retain": 3}, {"insert": "X"}])",
     R"([{"insert": "ab"}, {"insert": "cXd"}])"},
    {"retain to a run's end stays in it", R"([{"insert": "ab"}, {"insert": "cd"}])",
     R"([{"retain": 2}, {"insert": "X"}])", R"([{"insert": "abX"}, {"insert": "cd"}])"},
    {"counts may be floating point", R"([{"insert": "abc"}])", R"([{"retain": 1.0}, {"delete": 1.9}])",
     R"([{"insert": "ac"}])"},
    // UTF-16 code units.
    {"an astral character counts two units", "[{\"insert\": \"\xF0\x9F\x98\x80\xC3\xA9\"}]",
     R"([{"retain": 2}, {"insert": "x"}])", "[{\"insert\": \"\xF0\x9F\x98\x80x\xC3\xA9\"}]"},
    {"deleting two units removes the astral character", "[{\"insert\": \"\xF0\x9F\x98\x80\xC3\xA9\"}]",
     R"([{"delete": 2}])", "[{\"insert\": \"\xC3\xA9\"}]"},
};

// Two rows show where an insert lands at a boundary. Retaining 2 over "ab", "cd" stays at the end
// of the first run, so X gives "abX". Retaining 1 and deleting 4 over "abc", "def" leaves "a" and
// "f" with the position at the start of "f", so X gives "Xf".
TEST(TextDelta, AppliesEveryCase) {
  for (const auto& c : kCases) {
    auto runs = runsOf(Json::parse(c.runs));
    // Counts are cut to whole numbers: over "abc", a retain of 1.0 and a delete of 1.9 remove one
    // unit and leave "ac". They are UTF-16 units, so the four-byte emoji counts as 2, and a retain
    // of 2 puts the x right behind it.
    applyTextDelta(runs, Json::parse(c.delta));
    // Formatting splits a run and gives the pieces a map even where there was none. Formatting the
    // first 2 units of "abcdef" leaves "cdef" with an empty map, while a plain insert or delete
    // inside that run leaves the attributes missing.
    EXPECT_EQ(jsonOf(runs), Json::parse(c.expected)) << c.name;
  }
}

// A delta is not applied as a unit: a RangeError can leave the list partly edited, so a caller
// that needs the old text must keep a copy.
TEST(TextDelta, RefusesPositionsBeyondTheText) {
  struct ErrorCase {
    const char* delta;
    const char* runsAfter;  // what was applied before the error stays
  };
  const ErrorCase cases[] = {
      {R"([{"retain": 3}])", R"([{"insert": "ab"}])"},
      {R"([{"retain": 1}, {"delete": 2}])", R"([{"insert": "a"}])"},
      {R"([{"insert": "x"}, {"retain": 4}])", R"([{"insert": "xab"}])"},
      {R"([{"retain": 3, "attributes": {"b": 1}}])", R"([{"insert": "ab", "attributes": {"b": 1}}])"},
      {R"([{"retain": -1}])", R"([{"insert": "ab"}])"},
      {R"([{"delete": 1e300}])", R"([{"insert": "ab"}])"},
  };
  for (const auto& c : cases) {
    // A fresh list for every case, since the failed call before may have changed its own.
    auto runs = runsOf(Json::parse(R"([{"insert": "ab"}])"));
    EXPECT_THROW(applyTextDelta(runs, Json::parse(c.delta)), RangeError) << c.delta;
    // With "ab", retain 1 and delete 2 removes the b and then runs out, leaving "a". Inserting x
    // and retaining 4 keeps "xab", as only 2 units follow the x. A formatting retain of 3 has
    // already formatted both units when it fails. The negative count and 1e300 are refused before
    // anything changes.
    EXPECT_EQ(jsonOf(runs), Json::parse(c.runsAfter)) << c.delta;
  }
  auto runs = runsOf(Json::parse(R"([{"insert": "ab"}])"));
  // An insert that is present but not text is an error, whereas the table above has items with no
  // insert at all, even a bare 7, being skipped.
  EXPECT_THROW(applyTextDelta(runs, Json::parse(R"([{"insert": {"image": "x"}}])")), TypeError);
  // Counts must be JSON numbers; a numeric string is not converted.
  EXPECT_THROW(applyTextDelta(runs, Json::parse(R"([{"retain": "1"}])")), TypeError);
  // The delta must be an array, so a single item without its brackets is refused.
  EXPECT_THROW(applyTextDelta(runs, Json::parse(R"({"retain": 1})")), TypeError);
  // Retaining nothing over no text is fine.
  std::vector<TextRun> empty;
  applyTextDelta(empty, Json::parse(R"([{"retain": 0}])"));
  // A retain of 0 must not add an empty run either.
  EXPECT_TRUE(empty.empty());
}

TEST(TextDelta, RunsFromJson) {
  const auto runs = runsOf(Json::parse(R"([{"insert": "a", "attributes": null}, {"attributes": {"b": 1}},
                                          {"insert": 5}])"));
  // Fatal, because the lines below index into the list.
  ASSERT_EQ(runs.size(), 3u);
  // A null attribute map reads as a missing one, not as an empty map.
  EXPECT_EQ(runs[0], (TextRun{"a", std::nullopt}));
  // A run without insert keeps its attributes and gets empty text.
  EXPECT_EQ(runs[1], (TextRun{"", Json{{"b", 1}}}));
  // Reading a run is more lenient than applying a delta: the number 5 becomes empty text here
  // instead of raising a TypeError.
  EXPECT_EQ(runs[2].insert, "");
  EXPECT_EQ(plainText(runsOf(Json::parse(R"([{"insert": "ab"}, {"insert": "c"}])"))), "abc");
}

}  // namespace
}  // namespace tandrel
