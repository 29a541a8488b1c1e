/*
 * Checks that parseIntegerText reads decimal and 0x text with white space around it, and gives no
 * value for overflow or stray characters.
 */
#include "core/integer_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace tandrel {
namespace {

TEST(IntegerText, ReadsTheWholeTextWithinSixtyFourBits) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> value;
  };
  // The limit depends on the sign: 0x8000000000000000 is one past INT64_MAX, but its negative is
  // exactly INT64_MIN.
  const Case cases[] = {
      {"\v\f 42\r\n", 42},
      {"-0x8000000000000000", INT64_MIN},
      {"0x7FFFFFFFFFFFFFFF", INT64_MAX},
      {"0x8000000000000000", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"12abc", std::nullopt},
      {"1 2", std::nullopt},
      {"- 5", std::nullopt},
      {"+-5", std::nullopt},
      {"0x-5", std::nullopt},
      {"0xg", std::nullopt},
      {"-", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseIntegerText(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace tandrel
