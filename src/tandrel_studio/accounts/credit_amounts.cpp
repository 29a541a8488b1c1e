/*
 * Parses typed credit amounts into whole hundredths, formats hundredths as text and words the
 * errors of the purchase and auto-reload fields. readCreditAmount does the parsing and returns a
 * reading beside the value; the validators turn a bad reading into a message before they compare
 * hundredths. The value stays 0 unless the reading is an amount, so the reading has to be looked
 * at first.
 */
#include "tandrel_studio/accounts/credit_amounts.h"

#include "core/json.h"

#include <limits>

namespace tandrel::studio {

CreditAmount readCreditAmount(const QString& text) {
  const QString trimmed = text.trimmed();
  CreditAmount out;
  qsizetype i = 0;
  bool negative = false;
  if (i < trimmed.size() && (trimmed[i] == '-' || trimmed[i] == '+')) negative = trimmed[i++] == '-';
  std::int64_t whole = 0;
  int wholeDigits = 0;
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000;
  for (; i < trimmed.size() && trimmed[i] >= '0' && trimmed[i] <= '9'; ++i, ++wholeDigits) {
    if (whole > limit) return out;
    whole = whole * 10 + (trimmed[i].unicode() - '0');
  }
  std::int64_t fraction = 0;
  int fractionDigits = 0;
  bool tooPrecise = false;
  if (i < trimmed.size() && trimmed[i] == '.') {
    for (++i; i < trimmed.size() && trimmed[i] >= '0' && trimmed[i] <= '9'; ++i, ++fractionDigits) {
      // Only the first two decimals enter the value; "1.239" is marked too precise, not rounded.
      if (fractionDigits < 2) {
        fraction = fraction * 10 + (trimmed[i].unicode() - '0');
      } else if (trimmed[i] != '0') {
        tooPrecise = true;  // "10.000" is still ten
      }
    }
    if (fractionDigits == 0) return out;
  }
  // Leftover characters are tested before precision: "1.234x" is not a number, while "1.234" has
  // too many decimals.
  if (i != trimmed.size() || wholeDigits + fractionDigits == 0) return out;
  if (tooPrecise) {
    out.reading = CreditReading::tooManyDecimals;
    return out;
  }
  // A single decimal means tenths: "12.5" gives whole 12 and fraction 5, which becomes 50, so the
  // result is 1250.
  if (fractionDigits == 1) fraction *= 10;
  out.reading = CreditReading::amount;
  // The sign is applied last because a whole part of 0 cannot carry it: "-0.50" gives -50.
  out.hundredths = (negative ? -1 : 1) * (whole * 100 + fraction);
  return out;
}

QString creditsText(double hundredths) {
  std::string text = json::doubleText(hundredths / 100);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return QString::fromStdString(text);
}

namespace {

// The message of a field that must hold an amount: `base` when it does not
// read, the decimals message when it has too many.
QString unreadable(const CreditAmount& read, const QString& base) {
  if (read.reading == CreditReading::notANumber) return base;
  if (read.reading == CreditReading::tooManyDecimals) return kTwoDecimalsMessage;
  return {};
}

}  // namespace

QString purchaseAmountError(const QString& text) {
  const CreditAmount read = readCreditAmount(text);
  if (QString problem = unreadable(read, kEnterCreditsMessage); !problem.isEmpty()) return problem;
  return read.hundredths > 0 ? QString() : kEnterCreditsMessage;
}

AutoReloadErrors autoReloadErrors(const QString& threshold, const QString& amount, const QString& monthlyBudget) {
  AutoReloadErrors errors;
  const CreditAmount below = readCreditAmount(threshold);
  const CreditAmount upTo = readCreditAmount(amount);
  errors.threshold = unreadable(below, kEnterCreditsMessage);
  if (errors.threshold.isEmpty() && below.hundredths < 0) errors.threshold = kThresholdNegativeMessage;
  errors.amount = unreadable(upTo, kEnterCreditsMessage);
  // Compared only when both fields are valid, since a failed reading leaves 0 behind. Equal is
  // refused too: "10" and "10.00" are both 1000.
  if (errors.amount.isEmpty() && errors.threshold.isEmpty() && upTo.hundredths <= below.hundredths) {
    errors.amount = kAmountNotAboveMessage;
  }
  if (!monthlyBudget.trimmed().isEmpty()) {
    const CreditAmount budget = readCreditAmount(monthlyBudget);
    errors.monthlyBudget = unreadable(budget, kMonthlyBudgetMessage);
    if (errors.monthlyBudget.isEmpty() && budget.hundredths <= 0) errors.monthlyBudget = kMonthlyBudgetMessage;
  }
  return errors;
}

}  // namespace tandrel::studio
