// BigInt, the value classes and the JSON form of cell values.

#include "arrow/values.h"

#include "core/errors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tandrel {
namespace {

// The texts sit around the edges where one machine word stops being enough: 2^63 - 1, -2^63, 2^63,
// 2^64, then -2^128 and 2^256 - 1. Each must come back from parsing unchanged.
TEST(ArrowBigInt, TextAndTwosComplement) {
  for (const char* text : {"0", "-1", "9223372036854775807", "-9223372036854775808", "9223372036854775808",
                           "18446744073709551616", "-340282366920938463463374607431768211456",
                           "115792089237316195423570985008687907853269984665640564039457584007913129639935"}) {
    SCOPED_TRACE(text);
    const auto value = BigInt::parse(text);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->toString(), text);
  }
  // Malformed text gives an empty result rather than an exception. A plus sign and leading zeros
  // are accepted but not kept, so "+007" prints as "7".
  EXPECT_FALSE(BigInt::parse(""));
  EXPECT_FALSE(BigInt::parse("-"));
  EXPECT_FALSE(BigInt::parse("1e3"));
  EXPECT_EQ(BigInt::parse("+007")->toString(), "7");

  std::uint8_t bytes[16];
  // In two's complement -1 has every bit set at any width, so this check holds whatever the byte
  // order.
  ASSERT_TRUE(BigInt(-1).toTwosComplement(bytes, 16));
  for (auto b : bytes) EXPECT_EQ(b, 0xFF);
  EXPECT_EQ(BigInt::fromTwosComplement(bytes, 16), BigInt(-1));
  // The lowest value that 16 bytes can hold; its negation is one past the highest.
  const BigInt big = *BigInt::parse("-170141183460469231731687303715884105728");  // -2^127
  ASSERT_TRUE(big.toTwosComplement(bytes, 16));
  EXPECT_EQ(BigInt::fromTwosComplement(bytes, 16), big);
  EXPECT_FALSE((-big).toTwosComplement(bytes, 16));  // 2^127 needs 129 signed bits
}

TEST(ArrowBigInt, Ranges) {
  struct Case {
    const char* value;
    int bits;
    bool isSigned;
    bool fits;
  };
  // The cases pair the last value that fits with the first that doesn't: 8 signed bits hold -128
  // to 127, 8 unsigned bits 0 to 255. A negative value fits no unsigned width, however small it
  // is.
  for (const Case& c : {Case{"127", 8, true, true}, Case{"128", 8, true, false}, Case{"-128", 8, true, true},
                        Case{"-129", 8, true, false}, Case{"255", 8, false, true}, Case{"256", 8, false, false},
                        Case{"-1", 32, false, false}, Case{"18446744073709551615", 64, false, true},
                        Case{"18446744073709551616", 64, false, false}, Case{"9223372036854775808", 64, true, false},
                        Case{"-9223372036854775808", 64, true, true}}) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(BigInt::parse(c.value)->fitsBits(c.bits, c.isSigned), c.fits);
  }
  // About 10^20 in magnitude, while an int64 ends near 9.2 * 10^18, so the result stops at the
  // limit instead of wrapping.
  EXPECT_EQ(BigInt::parse("99999999999999999999")->toInt64Clamped(), INT64_MAX);
  EXPECT_EQ(BigInt::parse("-99999999999999999999")->toInt64Clamped(), INT64_MIN);
  EXPECT_EQ(BigInt(12).timesPowerOfTen(20).toString(), "1200000000000000000000");
  // Guards the sign in comparisons: by magnitude alone the 20-digit number would be the greater
  // one.
  EXPECT_LT(*BigInt::parse("-99999999999999999999"), BigInt(-5));
}

TEST(ArrowValues, DecimalText) {
  struct Case {
    std::int64_t unscaled;
    int scale;
    const char* text;
  };
  // The value is unscaled * 10^-scale. So -5 at scale 3 is padded to "-0.005", zero at scale 2
  // keeps both decimals, and 5 at scale -2 gains two zeros and prints "500".
  for (const Case& c : {Case{-5, 3, "-0.005"}, Case{12345, 2, "123.45"}, Case{12345, 0, "12345"}, Case{0, 2, "0.00"},
                        Case{5, -2, "500"}, Case{-123, 1, "-12.3"}}) {
    EXPECT_EQ(ArrowDecimalValue(BigInt(c.unscaled), c.scale).toString(), c.text);
  }
  // Both are numerically 1, as "1.0" and "1.00", but equality takes the scale into account.
  EXPECT_NE(ArrowDecimalValue(BigInt(10), 1), ArrowDecimalValue(BigInt(100), 2));
  EXPECT_EQ(*ArrowDecimalValue::parse("-0.005"), ArrowDecimalValue(BigInt(-5), 3));
}

TEST(ArrowValues, JsonFormRoundTrips) {
  // The byte buffer needs its explicit length of 3, because a plain literal would end at its
  // leading zero byte. The last map has an integer and a null key, which a JSON object can't use
  // as keys directly.
  const ArrowValue values[] = {
      ArrowValue(),
      ArrowValue(true),
      ArrowValue(-7),
      ArrowValue(*BigInt::parse("123456789012345678901234567890")),
      ArrowValue(1.5),
      ArrowValue(std::nan("")),
      ArrowValue(-HUGE_VAL),
      ArrowValue("text"),
      ArrowValue(ArrowBuffer::copyOf(std::string_view("\x00\x01\xff", 3))),
      ArrowValue(ArrowDecimalValue(BigInt(-5), 3)),
      ArrowValue(ArrowTimestampValue(ArrowTimeUnit::nanosecond, 5, std::optional<std::string>("UTC"))),
      ArrowValue(ArrowTimestampValue(ArrowTimeUnit::second, -1)),
      ArrowValue(ArrowDateValue(ArrowDateUnit::day, 19000)),
      ArrowValue(Timestamp::fromMicros(1)),
      ArrowValue::list({ArrowValue(1), ArrowValue("a"), ArrowValue()}),
      ArrowValue::map({{ArrowValue("k"), ArrowValue(1)}}),
      ArrowValue::map({{ArrowValue(1), ArrowValue("one")}, {ArrowValue(), ArrowValue(2.5)}}),
  };
  for (const auto& value : values) {
    SCOPED_TRACE(json::dump(value.toJson()));
    const ArrowValue back = ArrowValue::fromJson(value.toJson());
    // Compares the JSON forms, not the values, because the NaN entry would be unequal even to
    // itself.
    EXPECT_EQ(back.toJson(), value.toJson());
    EXPECT_EQ(back.kind(), value.kind());
  }
  // A value built from a BigInt keeps the tagged form even when it would fit an int64, with its
  // digits as a string.
  EXPECT_EQ(ArrowValue(*BigInt::parse("5")).toJson(), Json::parse(R"({"$bigint":"5"})"));
  // 2^64 - 1 is too large for an int64, so a bare number of that size is read as a big integer.
  EXPECT_EQ(ArrowValue::fromJson(Json::parse("18446744073709551615")).kind(), ArrowValue::Kind::bigInteger);
  EXPECT_THROW((void)ArrowValue::fromJson(Json::parse(R"({"$bigint":"x"})")), FormatError);
}

TEST(ArrowValues, MapBuilderKeepsFirstPositionTakesLaterValue) {
  for (int size : {3, 40}) {
    ArrowMapBuilder builder;
    for (int i = 0; i < size; ++i) builder.set(ArrowValue(i), ArrowValue("first"));
    // Key 1 is already present, so the size stays the same and the entry remains at index 1
    // instead of moving to the end.
    builder.set(ArrowValue(1), ArrowValue("later"));
    const ArrowValue map = builder.build();
    ASSERT_EQ(map.entries().size(), std::size_t(size));
    EXPECT_EQ(map.entries()[1].key, ArrowValue(1));
    EXPECT_EQ(map.entries()[1].value, ArrowValue("later"));
  }
}

TEST(ArrowValues, EqualityAndKinds) {
  // An integer and a double are different kinds and never equal here, even for the same number.
  EXPECT_NE(ArrowValue(1), ArrowValue(1.0));
  EXPECT_NE(ArrowValue(std::nan("")), ArrowValue(std::nan("")));
  EXPECT_EQ(ArrowValue(ArrowBuffer::copyOf("ab")), ArrowValue(ArrowBuffer::copyOf("ab")));
  EXPECT_EQ(ArrowValue::list({ArrowValue(1)}), ArrowValue::list({ArrowValue(1)}));
  // Equal values must hash alike, the time zone included, or a hashed lookup would miss a key that
  // is present.
  EXPECT_EQ(ArrowValue(ArrowTimestampValue(ArrowTimeUnit::second, 1, std::optional<std::string>("UTC"))).hash(),
            ArrowValue(ArrowTimestampValue(ArrowTimeUnit::second, 1, std::optional<std::string>("UTC"))).hash());
  EXPECT_STREQ(ArrowValue(ArrowBuffer()).typeName(), "Uint8List");
  EXPECT_THROW((void)ArrowValue(1).text(), TypeError);
  EXPECT_EQ(ArrowValue(*BigInt::parse("42")).asInt64(), 42);
}

}  // namespace
}  // namespace tandrel
