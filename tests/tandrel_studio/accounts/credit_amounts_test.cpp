/*
 * Pins how credit amounts are read from typed text, checked in the purchase and auto-reload
 * fields, and shown. Typed text becomes a whole number of hundredths, so 10.00 is 1000, and
 * showing divides by 100 again. The shown form is compared with what Node prints for the same
 * numbers, so that test needs a working node.
 */
#include "tandrel_studio/accounts/credit_amounts.h"

#include "support/node_process.h"

#include <gtest/gtest.h>

#include <vector>

namespace tandrel::studio {
namespace {

// Spaces around the text and a leading point are fine, but a trailing point, an exponent and a
// thousands comma are not. "10.000" passes because its third decimal is zero, while "1.234" would
// lose value. Twenty nines don't fit in 64 bits and are reported as no number.
TEST(CreditAmountsTest, TypedAmountsReadAsWholeHundredths) {
  const struct {
    const char* text;
    CreditReading reading;
    std::int64_t hundredths;
  } cases[] = {
      {"10.00", CreditReading::amount, 1000},   {"10", CreditReading::amount, 1000},
      {" 0.1 ", CreditReading::amount, 10},     {"0.29", CreditReading::amount, 29},
      {".5", CreditReading::amount, 50},        {"-5", CreditReading::amount, -500},
      {"10.000", CreditReading::amount, 1000},  {"1.234", CreditReading::tooManyDecimals, 0},
      {"abc", CreditReading::notANumber, 0},    {"1e3", CreditReading::notANumber, 0},
      {"", CreditReading::notANumber, 0},       {"5.", CreditReading::notANumber, 0},
      {"1,000", CreditReading::notANumber, 0},  {"-", CreditReading::notANumber, 0},
      {"99999999999999999999", CreditReading::notANumber, 0},
  };
  for (const auto& c : cases) {
    const CreditAmount read = readCreditAmount(c.text);
    EXPECT_EQ(read.reading, c.reading) << c.text;
    // The hundredths are compared only for a real amount; for the other readings the 0 in the
    // table just fills the column.
    if (c.reading == CreditReading::amount) {
      EXPECT_EQ(read.hundredths, c.hundredths) << c.text;
    }
  }
  // Sent as the double of whole hundredths: exactly 1000.0 and 29.0.
  EXPECT_EQ(double(readCreditAmount("10.00").hundredths), 1000.0);
  // As doubles, 0.29 * 100 is 28.999999999999996, which would be cut to 28, so the digits have to
  // be read exactly.
  EXPECT_EQ(double(readCreditAmount("0.29").hundredths), 29.0);
}

TEST(CreditAmountsTest, FieldsRefuseWhatIsNoAmountOrBreaksTheReloadRules) {
  EXPECT_EQ(purchaseAmountError("10.00"), "");
  // "-5" and "0" do read as amounts, but a purchase must be above zero.
  for (const char* text : {"abc", "-5", "1e3", "", "0"}) EXPECT_EQ(purchaseAmountError(text), kEnterCreditsMessage) << text;
  EXPECT_EQ(purchaseAmountError("1.234"), kTwoDecimalsMessage);

  EXPECT_FALSE(autoReloadErrors("5.0", "10.0", "").any());
  // A threshold of zero is allowed. The amount must be strictly above the threshold, which 0.01
  // just is, and equal values are refused below with the message on the amount. An empty budget
  // passes, but a budget of 0 does not.
  EXPECT_FALSE(autoReloadErrors("0", "0.01", "200").any());
  const auto bad = autoReloadErrors("-5", "abc", "1e3");
  EXPECT_EQ(bad.threshold, kThresholdNegativeMessage);
  EXPECT_EQ(bad.amount, kEnterCreditsMessage);
  EXPECT_EQ(bad.monthlyBudget, kMonthlyBudgetMessage);
  EXPECT_EQ(autoReloadErrors("10", "10", "").amount, kAmountNotAboveMessage);
  EXPECT_EQ(autoReloadErrors("10", "5", "").amount, kAmountNotAboveMessage);
  EXPECT_EQ(autoReloadErrors("1.234", "5", "").threshold, kTwoDecimalsMessage);
  EXPECT_EQ(autoReloadErrors("1", "5", "-5").monthlyBudget, kMonthlyBudgetMessage);
  EXPECT_EQ(autoReloadErrors("1", "5", "0").monthlyBudget, kMonthlyBudgetMessage);
  EXPECT_EQ(autoReloadErrors("1", "5", "1.234").monthlyBudget, kTwoDecimalsMessage);
}

// Shown amounts are what JavaScript's Number#toString writes for the amount
// divided by 100, with ".0" added to whole values.
TEST(CreditAmountsTest, ShownAmountsMatchNumberToStringWithAPointKept) {
  const std::vector<double> amounts = {1250, 0, 1000, -250, 1, 33, 123456789, 1e25, 0.5, 4200.5};
  std::vector<std::string> arguments;
  // std::to_string writes six decimals, enough for these values to reach Node unchanged.
  for (double a : amounts) arguments.push_back(std::to_string(a));
  // The ".0" is added only when the text has no point and no exponent: 1000 gives "10" and then
  // "10.0", while 1e25 prints with an e and is left alone.
  const auto node = testing::runNodeCode(
      "for (const a of process.argv.slice(1)) { const t = (Number(a) / 100).toString();"
      " console.log(/[.en]/.test(t) ? t : t + '.0'); }",
      arguments);
  ASSERT_EQ(node.exitCode, 0) << node.err;
  QStringList expected = QString::fromStdString(node.out).split('\n', Qt::SkipEmptyParts);
  // Stops here when a line is missing, because the loop below indexes expected by the position in
  // amounts.
  ASSERT_EQ(expected.size(), qsizetype(amounts.size()));
  for (std::size_t i = 0; i < amounts.size(); ++i) EXPECT_EQ(creditsText(amounts[i]), expected[qsizetype(i)]) << amounts[i];
  EXPECT_EQ(creditsText(1250), "12.5");
  EXPECT_EQ(creditsText(0), "0.0");
}

}  // namespace
}  // namespace tandrel::studio
