// The array encoders: layouts, value conversions and the checks that keep
// values from being stored as something else.

#include "arrow/array_encoder.h"

#include "arrow/exceptions.h"
#include "arrow/type_syntax.h"
#include "arrow_test_support.h"
#include "core/errors.h"
#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace tandrel::testing {
namespace {

using Values = std::vector<ArrowValue>;

// A batch's layout with the body the encoder wrote.
struct Encoded : ArrowEncodedBatch {
  // The bytes after the prefix, so that the ranges in the inherited `buffers` can be applied to it
  // directly.
  QByteArray body;
};

// The encoder appends after what the output holds already: the prefix
// shows that offsets count from where the body starts.
Encoded encode(const std::string& typeText, const Values& values) {
  ArrowEncoderContext context;
  QByteArray out("prefix..");
  ArrowBatchEncoder encoder(context, out);
  // The type is parsed from its text for each call, and the values go in without a column around
  // them.
  encoder.writeValues(*parseArrowDataType(typeText), values);
  // The layout fills the base part first; the body can only be cut out once finish() has returned.
  Encoded encoded{encoder.finish(std::int64_t(values.size())), {}};
  // The checks here are EXPECT rather than ASSERT because an ASSERT returns without a value, which
  // a function with a result does not allow.
  EXPECT_TRUE(out.startsWith("prefix.."));
  encoded.body = out.mid(8);
  EXPECT_EQ(encoded.bodyLength, encoded.body.size());
  return encoded;
}

QByteArray bodyOf(const Encoded& batch) { return batch.body; }

// The bytes of buffer `index`.
QByteArray bufferOf(const Encoded& batch, std::size_t index) {
  // at() throws for a buffer the batch does not have, instead of reading past the vector.
  const auto [offset, length] = batch.buffers.at(index);
  return bodyOf(batch).mid(offset, length);
}

// The cells that writing `values` as `typeText` and reading them back gives.
Json roundTrip(const std::string& typeText, const Values& values) {
  // Goes through a whole record batch and its IPC stream, so a result depends on the encoder and
  // the reader together. encode() is the one to use when the exact layout matters.
  const ArrowField field("c", parseArrowDataType(typeText));
  const ArrowRecordBatch batch(ArrowSchema({field}), {std::make_shared<ArrowValueArray>(field, values)});
  Json out = Json::array();
  for (const auto& row : ArrowRecordBatch::fromIpcBytes(batch.ipcBytes()).toRows()) out.push_back(row.toJson()["c"]);
  return out;
}

TEST(ArrowEncoders, Int32ColumnWithNull) {
  const Encoded batch = encode("int32", {1, nullptr, 3});
  EXPECT_EQ(batch.nodes, (std::vector<std::pair<std::int64_t, std::int64_t>>{{3, 1}}));
  // The bitmap takes one byte, but the values start at 8 because buffers are aligned to 8 bytes.
  // The lengths recorded are those without padding: 1 and 12.
  EXPECT_EQ(batch.buffers, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}, {8, 12}}));
  // 05 is the bitmap with slots 0 and 2 set, followed by seven bytes of padding. The null slot is
  // written as zero, and the 12 value bytes are padded to 16.
  EXPECT_EQ(bodyOf(batch).toHex(' '),
            QByteArray::fromHex("0500000000000000 01000000 00000000 03000000 00000000").toHex(' '));
  // Without nulls the validity buffer is empty, not all ones.
  EXPECT_EQ(encode("int32", {1, 2}).buffers.front(), (std::pair<std::int64_t, std::int64_t>{0, 0}));
}

TEST(ArrowEncoders, Utf8ViewLayout) {
  // A view holds up to 12 bytes inline. "abc" fits, while "thirteen char" is 13 bytes long and has
  // to go into a data buffer.
  const Encoded batch = encode("utf8_view", {"abc", "thirteen char"});
  EXPECT_EQ(batch.variadicBufferCounts, (std::vector<std::int64_t>{1}));
  // Both views take 16 bytes. The first is the length 3, the text and zeros up to the end. The
  // second is the length 13, the first four bytes "thir", then data buffer 0 and offset 0.
  EXPECT_EQ(bufferOf(batch, 1).toHex(' '), (QByteArray::fromHex("03000000 616263 000000000000000000") +
                                            QByteArray::fromHex("0d000000 74686972 00000000 00000000"))
                                               .toHex(' '));
  EXPECT_EQ(bufferOf(batch, 2), QByteArray("thirteen char"));
}

TEST(ArrowEncoders, HalfPrecision) {
  struct Case {
    double value;
    // The expected result is compared as bits because a floating-point comparison could not tell
    // -0.0 from 0.0 and would never match a NaN.
    std::uint16_t bits;
  };
  // 65504 is the largest finite half, and 65520, halfway to the next step, becomes infinity.
  // 1.9999 rounds up to 2.0, which carries into the exponent. 2^-24 is the smallest subnormal, and
  // 2^-26 is too small and becomes zero.
  for (const Case& c : {Case{1.0, 0x3C00}, Case{65504, 0x7BFF}, Case{65520, 0x7C00}, Case{1.9999, 0x4000},
                        Case{std::ldexp(1.0, -24), 0x0001}, Case{std::ldexp(1.0, -26), 0x0000}, Case{-0.0, 0x8000},
                        Case{std::nan(""), 0x7E00}, Case{-HUGE_VAL, 0xFC00}}) {
    EXPECT_EQ(arrowDoubleToHalf(c.value), c.bits) << c.value;
  }
}

TEST(ArrowEncoders, Decimals) {
  // The result is the number times 10^scale. The digit that does not fit is dropped here: 12.345
  // at scale 2 gives 1234.
  EXPECT_EQ(arrowParseScaledDecimal("12.345", 2), BigInt(1234));
  EXPECT_EQ(arrowParseScaledDecimal("-0.5", 2), BigInt(-50));
  // Missing digits are filled with zeros, so 7 at scale 2 is 700.
  EXPECT_EQ(arrowParseScaledDecimal("7", 2), BigInt(700));
  EXPECT_EQ(arrowParseScaledDecimal(".5", 1), BigInt(5));
  EXPECT_THROW((void)arrowParseScaledDecimal("1e3", 2), FormatError);
  // An int is a whole number and gets scaled, so 7 reads back as 7.00. A BigInt is taken as the
  // already scaled number, so -1 reads back as -0.01.
  EXPECT_EQ(roundTrip("decimal(10, 2)", {1.5, "12.345", 7, BigInt(-1), ArrowDecimalValue(BigInt(15), 1)}),
            Json::parse(R"([{"$decimal":"1.50"},{"$decimal":"12.34"},{"$decimal":"7.00"},{"$decimal":"-0.01"},
                           {"$decimal":"0.15"}])"));
  const Encoded minusOne = encode("decimal128(38, 0)", {BigInt(-1)});
  // -1 in two's complement is all ones across the 16 bytes.
  EXPECT_EQ(bufferOf(minusOne, 1), QByteArray(16, '\xFF'));
  // Whole doubles keep a ".0". Below, 0.000001 is still written out while 1e-7 takes an exponent.
  EXPECT_EQ(arrowDoubleText(2), "2.0");
  EXPECT_EQ(arrowDoubleText(1e21), "1e+21");
  EXPECT_EQ(arrowDoubleText(1e-7), "1e-7");
  EXPECT_EQ(arrowDoubleText(0.000001), "0.000001");
  EXPECT_EQ(arrowDoubleText(-123.456), "-123.456");
}

TEST(ArrowEncoders, DatesAndTimestamps) {
  // A plain integer counts as milliseconds, so 86,400,000 is day 1. Half a day before the epoch
  // becomes day 0, not -1: the division goes towards zero.
  EXPECT_EQ(roundTrip("date32", {"1970-01-02T00:00:00Z", std::int64_t(86'400'000),
                                 *Timestamp::parseIso8601("1969-12-31T12:00:00Z")}),
            Json::parse(R"([{"$date":1,"unit":"day"},{"$date":1,"unit":"day"},{"$date":0,"unit":"day"}])"));
  // A plain integer is taken in the column's own unit, while a timestamp value is converted: 1500
  // ms become 1,500,000 us. The parsed text ends at 1,000,000, so what lies below the millisecond
  // is not kept.
  EXPECT_EQ(roundTrip("timestamp[us]", {5, ArrowTimestampValue(ArrowTimeUnit::millisecond, 1500),
                                        *Timestamp::parseIso8601("1970-01-01T00:00:01.000999Z")}),
            Json::parse(R"([{"$timestamp":5,"unit":"microsecond"},{"$timestamp":1500000,"unit":"microsecond"},
                           {"$timestamp":1000000,"unit":"microsecond"}])"));
  // Scaling far values fails instead of wrapping.
  EXPECT_THROW((void)encode("timestamp[ns]", {ArrowTimestampValue(ArrowTimeUnit::second, 10'000'000'000'000)}),
               RangeError);
  // The year 9999 is about 2.5 * 10^20 ns after the epoch, beyond the 9.2 * 10^18 a signed 64-bit
  // integer holds.
  EXPECT_THROW((void)encode("timestamp[ns]", {std::string("9999-12-31T00:00:00Z")}), RangeError);
  // A value of the wrong kind and a text that is no date fail with different exception types.
  EXPECT_EQ(ipcErrorOf([] { (void)encode("date32", {true}); }), "expected a date value, received bool");
  EXPECT_THROW((void)encode("date32", {"yesterday"}), FormatError);
}


TEST(ArrowEncoders, CalendarDatesIgnoreTheMachinesTimeZone) {
  // The zones lie on both sides of UTC. Midnight read as local time would shift the instant in
  // each zone but UTC, and east of it the day number as well.
  for (const char* zone : {"UTC", "Asia/Tokyo", "America/Los_Angeles", "Pacific/Kiritimati"}) {
    SCOPED_TRACE(zone);
    ScopedTimeZone pinned(zone);
    EXPECT_EQ(roundTrip("date32", {"2024-01-02"}), Json::parse(R"([{"$date":19724,"unit":"day"}])"));
    // Day 19724 times 86,400,000 ms is 1,704,153,600,000, so both columns agree on midnight UTC.
    EXPECT_EQ(roundTrip("timestamp[ms]", {"2024-01-02"}),
              Json::parse(R"([{"$timestamp":1704153600000,"unit":"millisecond"}])"));
  }
  // A date-time without a zone stays local time.
  ScopedTimeZone tokyo("Asia/Tokyo");
  // Nine in the morning in Tokyo is midnight UTC, hence the same instant in seconds.
  EXPECT_EQ(roundTrip("timestamp[s]", {"2024-01-02T09:00:00"}),
            Json::parse(R"([{"$timestamp":1704153600,"unit":"second"}])"));
}

TEST(ArrowEncoders, IntegersMustFitTheirColumn) {
  struct Case {
    const char* type;
    ArrowValue value;
    const char* message;
  };
  // The large literals sit just past a limit or well over it: 2^32 for uint32, 2^70 for int64,
  // 2^64 for uint64 and 2^127 for the 16-byte decimal. "no error" is what ipcErrorOf() gives when
  // nothing is thrown.
  const Case cases[] = {
      {"int8", 300, "integer value 300 does not fit int8"},
      {"int8", -129, "integer value -129 does not fit int8"},
      {"uint8", -1, "integer value -1 does not fit uint8"},
      {"uint32", std::int64_t(4294967296), "integer value 4294967296 does not fit uint32"},
      {"int64", *BigInt::parse("1180591620717411303424"), "integer value 1180591620717411303424 does not fit int64"},
      {"uint64", *BigInt::parse("18446744073709551616"), "integer value 18446744073709551616 does not fit uint64"},
      {"time32[s]", std::int64_t(1) << 40, "integer value 1099511627776 does not fit time32[s]"},
      {"decimal(5, 0)", *BigInt::parse("170141183460469231731687303715884105728"),
       "decimal value 170141183460469231731687303715884105728 does not fit decimal128(5, 0)"},
      {"dictionary<int8, int32>", 0, "no error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(ipcErrorOf([&] { (void)encode(c.type, {c.value}); }), c.message);
  }
  // The edges fit.
  EXPECT_EQ(roundTrip("uint64", {*BigInt::parse("18446744073709551615")}),
            Json::parse(R"([{"$bigint":"18446744073709551615"}])"));
  EXPECT_EQ(roundTrip("int8", {-128, 127}), Json::parse("[-128,127]"));
  // More dictionary entries than the index type can count.
  Values many;
  // 200 distinct values need the indices 0 to 199. int8 ends at 127, so the 129th entry, index
  // 128, is the first to fail.
  for (int i = 0; i < 200; ++i) many.emplace_back(i);
  EXPECT_EQ(ipcErrorOf([&] { (void)encode("dictionary<int8, int32>", many); }),
            "integer value 128 does not fit int8");
  // Text is not parsed for an integer column, even if it spells a number.
  EXPECT_EQ(ipcErrorOf([] { (void)encode("int32", {"7"}); }), "expected an integer value, received String");
  EXPECT_EQ(ipcErrorOf([] { (void)encode("int32", {}); }), "no error");
}

TEST(ArrowEncoders, UnionsRouteIntegersByRange) {
  // The match looks at the value and not only its kind: 2^40 is an integer but lies outside int32.
  EXPECT_EQ(arrowValueMatchesType(ArrowValue(std::int64_t(1) << 40), *parseArrowDataType("int32")), false);
  EXPECT_EQ(arrowValueMatchesType(ArrowValue(5), *parseArrowDataType("int32")), true);
  // 5 fits member 0. 2^40 does not and moves on to the int64 member.
  const Encoded batch = encode("union<dense, 0 a int32, 1 b int64>", {5, std::int64_t(1) << 40, nullptr});
  EXPECT_EQ(bufferOf(batch, 0), QByteArray::fromHex("000100"));  // null goes to member 0
  EXPECT_EQ(roundTrip("union<sparse, 0 a int32, 1 b int64>", {5, std::int64_t(1) << 40, nullptr}),
            Json::parse(R"([5,{"$bigint":"1099511627776"},null])"));
  // Other kinds go to the first member that takes them.
  EXPECT_EQ(roundTrip("union<dense, 0 a int32, 1 s utf8, 2 d float64>", {"x", 1.5, 2}),
            Json::parse(R"(["x",1.5,2])"));
}

TEST(ArrowEncoders, NestedValues) {
  // A list cell that is no list is an empty list; a struct row that is no
  // map has null members.
  EXPECT_EQ(roundTrip("list<int32>", {ArrowValue::list({1, 2}), 5, nullptr}), Json::parse("[[1,2],[],null]"));
  EXPECT_EQ(roundTrip("list_view<int32>", {ArrowValue::list({1}), ArrowValue::list({}), nullptr}),
            Json::parse("[[1],[],null]"));
  EXPECT_EQ(roundTrip("large_list_view<utf8>", {ArrowValue::list({"a", "b"})}), Json::parse(R"([["a","b"]])"));
  // A key missing from the map gives a null member. The second row stays a struct with null
  // members and does not become a null row.
  EXPECT_EQ(roundTrip("struct<a int32, b utf8>", {ArrowValue::map({{"a", 1}}), "not a map"}),
            Json::parse(R"([{"a":1,"b":null},{"a":null,"b":null}])"));
  // Unlike the variable lists above, a fixed-size list cannot take another length without shifting
  // all later rows, so it is an error.
  EXPECT_EQ(ipcErrorOf([] { (void)encode("fixed_size_list[2]<int32>", {ArrowValue::list({1})}); }),
            "fixed size list has 1 values, expected 2");
  EXPECT_EQ(ipcErrorOf([] { (void)encode("fixed_size_binary[3]", {ArrowBuffer::copyOf("ab")}); }),
            "fixed size binary value has 2 bytes, expected 3");
  EXPECT_EQ(ipcErrorOf([] { (void)encode("binary", {7}); }), "expected a binary value, received int");
  EXPECT_THROW((void)encode("utf8", {7}), TypeError);
  // Maps: a list of entries is taken as such.
  EXPECT_EQ(roundTrip("map<utf8, int32>", {ArrowValue::map({{"k", 1}}),
                                           ArrowValue::list({ArrowValue::map({{"key", "j"}, {"value", 2}})})}),
            Json::parse(R"([{"k":1},{"j":2}])"));
}

TEST(ArrowEncoders, RunEndEncoding) {
  const Encoded batch = encode("ree<int32, utf8>", {"a", "a", "b", nullptr, nullptr});
  // The parent counts its two null rows, but in the values child they are a single null run. The
  // run ends have no nulls.
  EXPECT_EQ(batch.nodes, (std::vector<std::pair<std::int64_t, std::int64_t>>{{5, 2}, {3, 0}, {3, 1}}));
  // The runs are two "a", one "b" and two nulls, ending at 2, 3 and 5. The parent has no buffers
  // of its own, so buffer 0 is the validity of the run ends and buffer 1 their values.
  EXPECT_EQ(bufferOf(batch, 1), le<std::int32_t>({2, 3, 5}));
  EXPECT_EQ(roundTrip("ree<int16, utf8>", {"a", "a", "b", nullptr, nullptr}),
            Json::parse(R"(["a","a","b",null,null])"));
  EXPECT_EQ(roundTrip("ree<int32, int64>", {}), Json::parse("[]"));
}

TEST(ArrowEncoders, Dictionaries) {
  // Both fields name dictionary 5 but use different index widths.
  const ArrowField a("a", parseArrowDataType("dictionary<int32, utf8, id=5>"));
  const ArrowField b("b", parseArrowDataType("dictionary<int8, utf8, id=5>"));
  auto column = [](const ArrowField& f, Values v) { return std::make_shared<ArrowValueArray>(f, std::move(v)); };
  // A second column with the same id is indexed against the first one's.
  const ArrowRecordBatch shared(ArrowSchema({a, b}), {column(a, {"x", "y"}), column(b, {"y", "x"})});
  // The second column's "y" and "x" become indices 1 and 0 into the entries "x", "y" that the
  // first column registered.
  EXPECT_EQ(rowsJson(shared.ipcBytes()), Json::parse(R"([{"a":"x","b":"y"},{"a":"y","b":"x"}])"));
  const ArrowRecordBatch unknown(ArrowSchema({a, b}), {column(a, {"x", "y"}), column(b, {"z", "x"})});
  // "z" is not among the first column's entries. Building the batch succeeds; the error comes when
  // it is written.
  EXPECT_EQ(ipcErrorOf([&] { (void)unknown.ipcBytes(); }), "dictionary value was not registered");
  // NaN does not equal itself, so the lookup cannot find the entry made for it.
  EXPECT_EQ(ipcErrorOf([] { (void)encode("dictionary<int32, float64>", {1.0, std::nan("")}); }),
            "dictionary value was not registered");
  // Values equal by the encoders' rule share an entry: 1 and 1.0, bytes by content.
  EXPECT_TRUE(arrowEncoderValuesEqual(ArrowValue(1), ArrowValue(1.0)));
  // 2^53 + 1 has no exact double and would round to 2^53 if converted, so the comparison must not
  // go through a double.
  EXPECT_FALSE(arrowEncoderValuesEqual(ArrowValue(std::int64_t(9007199254740993)), ArrowValue(9007199254740992.0)));
  EXPECT_TRUE(arrowEncoderValuesEqual(ArrowValue(ArrowBuffer::copyOf("ab")), ArrowValue(ArrowBuffer::copyOf("ab"))));
  // Lists are not compared by content, so even two with the same items count as different.
  EXPECT_FALSE(arrowEncoderValuesEqual(ArrowValue::list({1}), ArrowValue::list({1})));
  EXPECT_EQ(roundTrip("dictionary<int8, float64>", {1, 1.0, 2.5, nullptr}), Json::parse("[1.0,1.0,2.5,null]"));
}

TEST(ArrowEncoders, IntervalsAndTimes) {
  // A member the map lacks is 0, and a value that is no map gives zeros throughout. Only null
  // gives a null cell.
  EXPECT_EQ(roundTrip("interval[day_time]", {ArrowValue::map({{"days", 2}}), nullptr, 5}),
            Json::parse(R"([{"days":2,"milliseconds":0},null,{"days":0,"milliseconds":0}])"));
  EXPECT_THROW((void)encode("interval[year_month]", {ArrowValue::map({{"months", "x"}})}), TypeError);
  // 2^40 months exceed the 32 bits that the interval has for them.
  EXPECT_EQ(ipcErrorOf([] { (void)encode("interval[year_month]", {ArrowValue::map({{"months", std::int64_t(1) << 40}})}); }),
            "interval months 1099511627776 does not fit interval[year_month]");
  EXPECT_THROW((void)encode("time64[us]", {"noon"}), TypeError);
  // Integer widths the format does not have fail for each value.
  ArrowEncoderContext context;
  QByteArray out;
  ArrowBatchEncoder encoder(context, out);
  EXPECT_EQ(ipcErrorOf([&] { encoder.writeValues(ArrowIntType(24, true), {nullptr}); }),
            "unsupported integer bit width 24");
  EXPECT_EQ(ipcErrorOf([&] { encoder.writeValues(ArrowIntType(24, true), {}); }), "no error");
}

}  // namespace
}  // namespace tandrel::testing
