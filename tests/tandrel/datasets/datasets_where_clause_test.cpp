// Filter clauses, filter literals, the value form and column metadata
// entries as the dataset service reads them.

#include "tandrel/datasets/dataset_where_clause.h"

#include "arrow/values.h"
#include "core/errors.h"
#include "tandrel/room/room_server_exception.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

// Checks the pure functions that turn filters and values into the JSON sent to the dataset
// service, with no room or connection involved. A filter becomes a text clause whose terms are
// joined with AND, a single value becomes its tagged value form, and metadata becomes a list of
// key and value entries. The three share their rules for values, so a text-keyed map is refused in
// each of them.
ArrowValue bytesOf(const char* text) { return ArrowValue(ArrowBuffer::copyOf(std::string_view(text))); }

// A map with a text key, the kind of value the encoder refuses.
ArrowValue textMap() {
  ArrowMapBuilder builder;
  builder.set("a", 1);
  return builder.build();
}

TEST(DatasetWhereClause, TextPassesUnchangedAndOtherKindsGiveNoClause) {
  EXPECT_EQ(datasetWhereClause(DatasetWhere("n > 1")), Json("n > 1"));
  EXPECT_EQ(datasetWhereClause(DatasetWhere("")), Json(""));
  EXPECT_EQ(datasetWhereClause(DatasetWhere()), Json(nullptr));
  EXPECT_EQ(datasetWhereClause(std::nullopt), Json(nullptr));
  // An empty set of terms gives empty text, while a filter that is not set gives null.
  EXPECT_EQ(datasetWhereClause(DatasetValues{}), Json(""));
}

TEST(DatasetWhereClause, TermsKeepTheServicesJsonLiteralForm) {
  struct Case {
    const char* name;
    DatasetValues terms;
    std::string clause;
  };
  // At the top of a term a time is a bare quoted string, but inside a list it is wrapped in a
  // "timestamp" object. A cell's zone does not shift the result: second 1 in Europe/Paris is still
  // written as 00:00:01 UTC. The uint64 case is above the signed 64-bit range and must keep all
  // its digits.
  const std::vector<Case> cases = {
      {"text and number", {{"id", "img-1"}, {"n", 3}}, R"(id = "img-1" AND n = 3)"},
      {"json escapes, not SQL quotes", {{"q", "it's \"x\"\\\n"}}, R"(q = "it's \"x\"\\\n")"},
      {"booleans, null, doubles", {{"a", true}, {"b", nullptr}, {"c", 1.5}}, R"(a = true AND b = null AND c = 1.5)"},
      {"time point in UTC with Z", {{"t", Timestamp::fromMillis(1704164645678)}}, R"(t = "2024-01-02T03:04:05.678Z")"},
      {"arrow timestamp cell", {{"t", ArrowTimestampValue(ArrowTimeUnit::second, 1, std::string("Europe/Paris"))}},
       R"(t = "1970-01-01T00:00:01.000Z")"},
      {"bytes", {{"b", bytesOf("hi")}}, R"(b = {"binary":"aGk="})"},
      {"list in value form",
       {{"l", ArrowValue::list({1, "y", bytesOf("\x01"), ArrowValue(Timestamp::fromMillis(0))})}},
       R"(l = {"list":[1,"y",{"binary":"AQ=="},{"timestamp":"1970-01-01T00:00:00.000Z"}]})"},
      {"uint64 cell", {{"u", ArrowValue(BigInt::fromUint64(18446744073709551615ull))}}, "u = 18446744073709551615"},
      {"names written as they are", {{"weird name", 1}}, "weird name = 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(datasetWhereClause(c.terms), Json(c.clause));
  }
}

TEST(DatasetWhereClause, MapsWithTextKeysAreRefusedBeforeAnythingIsSent) {
  // Caught by hand rather than with EXPECT_THROW, so that the message, code and retry flag can be
  // checked.
  try {
    (void)datasetWhereClause(DatasetWhere::equals({{"m", textMap()}}));
    FAIL() << "expected a RoomServerException";
  } catch (const RoomServerException& error) {
    EXPECT_STREQ(error.what(), "dataset object values must use DatasetStruct or DatasetJson");
    EXPECT_FALSE(error.code());
    EXPECT_FALSE(error.retryable());
  }
  // Inside a list too, and as metadata.
  EXPECT_THROW((void)encodeDatasetValue(ArrowValue::list({textMap()})), RoomServerException);
  EXPECT_THROW((void)datasetMetadataEntries(DatasetValues{{"m", textMap()}}), RoomServerException);
  // Values without a JSON form.
  ArrowMapBuilder numberKeys;
  // Number keys fail with a different type, TypeError, than text keys do.
  numberKeys.set(1, 2);
  EXPECT_THROW((void)encodeDatasetValue(numberKeys.build()), TypeError);
  EXPECT_THROW((void)encodeDatasetValue(ArrowDecimalValue(BigInt(5), 2)), TypeError);
}

TEST(DatasetWhereClause, ValueFormAndMetadataEntries) {
  // The fraction has six digits when there are microseconds to show and three otherwise, as in the
  // date below.
  EXPECT_EQ(encodeDatasetValue(ArrowValue(Timestamp::fromMicros(1))), Json({{"timestamp", "1970-01-01T00:00:00.000001Z"}}));
  EXPECT_EQ(encodeDatasetValue(ArrowDateValue(ArrowDateUnit::day, 1)), Json({{"timestamp", "1970-01-02T00:00:00.000Z"}}));
  EXPECT_EQ(encodeDatasetValue("x"), Json("x"));

  EXPECT_EQ(datasetMetadataEntries(std::nullopt), Json(nullptr));
  EXPECT_EQ(datasetMetadataEntries(DatasetValues{}), Json::array());
  // Metadata values are always text: "x" stays as it is, 1 becomes "1", and the list becomes its
  // value form serialized into a string.
  const Json entries = datasetMetadataEntries(DatasetValues{{"a", "x"}, {"b", 1}, {"c", ArrowValue::list({1, "y"})}});
  EXPECT_EQ(entries, Json::parse(R"([{"key":"a","value":"x"},{"key":"b","value":"1"},
                                     {"key":"c","value":"{\"list\":[1,\"y\"]}"}])"));
}

}  // namespace
}  // namespace tandrel
