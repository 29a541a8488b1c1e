/*
 * Checks how a list of email addresses typed as one text is split into names and addresses, how
 * one address is written back as text, and which values count as a single address.
 */
#include "components/forms/email_list.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

TEST(EmailListTest, ParsesNamesAddressesAndSeparators) {
  using A = Address;
  // A comma splits entries except inside quotes or angle brackets, and a semicolon splits too.
  // Text ending in ", " yields a last entry with an empty address, while empty text yields no
  // entry.
  const struct {
    const char* text;
    std::vector<Address> expected;
  } cases[] = {
      {"ann@x.com", {A{std::nullopt, "ann@x.com"}}},
      {"Ann Lee <ann@x.com>", {A{"Ann Lee", "ann@x.com"}}},
      {"\"Ann Lee\" <ann@x.com>", {A{"Ann Lee", "ann@x.com"}}},
      {"\"Lee, Ann\" <ann@x.com>, bob@y.org", {A{"Lee, Ann", "ann@x.com"}, A{std::nullopt, "bob@y.org"}}},
      {"a@x.com; b@y.com", {A{std::nullopt, "a@x.com"}, A{std::nullopt, "b@y.com"}}},
      {"<a,b@x.com>", {A{std::nullopt, "a,b@x.com"}}},
      {"\"only a name\"", {}},
      {"a@x.com, ", {A{std::nullopt, "a@x.com"}, A{std::nullopt, ""}}},
      {"\"Q \\\"x\\\" R\" <q@x.com>", {A{"Q \"x\" R", "q@x.com"}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseEmailList(c.text), c.expected) << c.text;
  EXPECT_EQ((Address{"Ann", "a@x.com"}).toString(), "Ann <a@x.com>");
  EXPECT_EQ((Address{std::nullopt, "a@x.com"}).toString(), "a@x.com");
}

TEST(EmailListTest, TheWholeValueMustMatchThePattern) {
  for (const char* ok : {"a@x.co", "first.last@sub.example.org", "ü@例え.jp"}) EXPECT_TRUE(matchesEmailRegex(ok)) << ok;
  // The values ending in a newline or a no-break space would pass a pattern that is merely
  // searched for within the text.
  for (const char* bad : {"", "a@x", "a@@x.com", "a b@x.com", "@x.com", "a@x.com\n", "a@x.com\u00a0", "hello"}) {
    EXPECT_FALSE(matchesEmailRegex(QString::fromUtf8(bad))) << bad;
  }
}

}  // namespace
}  // namespace tandrel::studio
