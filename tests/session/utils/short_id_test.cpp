/*
 * Checks the conversion of UUIDs to short ids in base 58, and the general alphabet converter
 * beneath it. Fixed values cover the padding and the extremes, bad input must fail in both the
 * throwing and the optional form, and random UUIDs are compared with the same arithmetic done by
 * node.
 */
#include "session/utils/short_id.h"

#include "core/uuid.h"
#include "support/node_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandrel::studio {
namespace {

TEST(ShortIdTest, KnownValues) {
  struct Case {
    const char* uuid;
    std::string shortId;
  };
  // The digit for zero is '1', and short results are padded with it to 22 characters. Hexadecimal
  // 3a is 58, or 1 * 58 + 0, which gives the digits "21".
  const std::vector<Case> cases = {
      {"00000000-0000-0000-0000-000000000000", std::string(22, '1')},
      {"00000000-0000-0000-0000-000000000001", std::string(21, '1') + "2"},
      {"00000000-0000-0000-0000-00000000003a", std::string(20, '1') + "21"},  // 58
      {"ffffffff-ffff-ffff-ffff-ffffffffffff", "xBuEXKpA6iqZQK5Kf2TnkV"},
      {"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", "xBuEXKpA6iqZQK5Kf2TnkV"},
      {"ffffffffffffffffffffffffffffffff", "xBuEXKpA6iqZQK5Kf2TnkV"},
      // Not a UUID, but hexadecimal: converted, and a long result is not cut.
      {"ff", std::string(20, '1') + "5p"},
      {"ffffffffffffffffffffffffffffffffff", "3pwExY4A7toWki99WRWjJcYk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uuid);
    EXPECT_EQ(fromUUID(c.uuid), c.shortId);
  }
  // 128 bits need 22 digits in base 58, since 58^21 is below 2^128 and 58^22 above it.
  EXPECT_EQ(getShortIdLength(58), 22u);
  EXPECT_EQ(Converter("01", "ab").convert(""), "a");
}

TEST(ShortIdTest, NonHexadecimalTextFails) {
  for (const char* text : {"g", "0123-xyz", "12 34", "é"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW((void)fromUUID(text), NonAlphabeticException);
    EXPECT_EQ(maybeFromUUID(text), std::nullopt);
  }
  // The converter itself is case-sensitive, although `fromUUID` takes capitals, as the known
  // values show.
  EXPECT_FALSE(Converter(std::string(kHexAlphabet), std::string(kShortIdAlphabet)).isValid("A"));
}

// node's BigInt, an independent base conversion, for random UUIDs.
TEST(ShortIdTest, AgreesWithABigIntegerConversionInNode) {
  std::vector<std::string> uuids;
  for (int i = 0; i < 40; ++i) uuids.push_back(newUuidV4());
  // The do-while gives a zero value one digit instead of none, and each remainder goes in front
  // because the lowest digit comes out first.
  const auto result = testing::runNodeCode(
      "const a='" + QString::fromUtf8(kShortIdAlphabet.data(), kShortIdAlphabet.size()) +
          "';for(const u of process.argv.slice(1)){let n=BigInt('0x'+u.replace(/-/g,''));"
          "let s='';do{s=a[Number(n%58n)]+s;n/=58n;}while(n>0n);"
          "console.log(s.padStart(22,'1'));}",
      uuids);
  if (result.err == "node is not installed") GTEST_SKIP() << result.err;
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto lines = QString::fromStdString(result.out).split('\n', Qt::SkipEmptyParts);
  // Must stop the test on a mismatch, as the loop below indexes `lines` by the position of each
  // UUID.
  ASSERT_EQ(lines.size(), qsizetype(uuids.size()));
  for (std::size_t i = 0; i < uuids.size(); ++i) EXPECT_EQ(fromUUID(uuids[i]), lines[qsizetype(i)].toStdString());
}

}  // namespace
}  // namespace tandrel::studio
