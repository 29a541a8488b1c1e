#pragma once

// Credit amounts as the billing page reads and shows them. The account
// server counts in hundredths of a credit; what the user types is a decimal
// number of credits with at most two decimals, read exactly (never through
// a binary fraction), so "10.00" goes out as 1000, not 1000.0000000001.

#include <QString>

#include <cstdint>
#include <optional>

namespace tandrel::studio {

enum class CreditReading { amount, notANumber, tooManyDecimals };

struct CreditAmount {
  CreditReading reading = CreditReading::notANumber;
  std::int64_t hundredths = 0;  // when read as an amount
};

// Digits with an optional sign and an optional point followed by digits,
// white space around allowed; no exponent, no thousands separators.
[[nodiscard]] CreditAmount readCreditAmount(const QString& text);

// An amount in hundredths as credits: the shortest decimal that reads back,
// with at least one digit after the point (1250 "12.5", 1000 "10.0").
[[nodiscard]] QString creditsText(double hundredths);

// The field messages (empty: valid). A purchase must be more than zero.
[[nodiscard]] QString purchaseAmountError(const QString& text);

struct AutoReloadErrors {
  QString threshold;
  QString amount;
  QString monthlyBudget;
  [[nodiscard]] bool any() const { return !threshold.isEmpty() || !amount.isEmpty() || !monthlyBudget.isEmpty(); }
};
// The threshold at least zero, the amount above the threshold, a budget (if
// given) above zero.
[[nodiscard]] AutoReloadErrors autoReloadErrors(const QString& threshold, const QString& amount,
                                                const QString& monthlyBudget);

inline const QString kEnterCreditsMessage = QStringLiteral("You must enter an amount of credits");
inline const QString kTwoDecimalsMessage = QStringLiteral("Enter an amount with at most two decimals");
inline const QString kMonthlyBudgetMessage = QStringLiteral("Enter a valid monthly budget or leave it blank");
inline const QString kThresholdNegativeMessage = QStringLiteral("The balance to reload at cannot be negative");
inline const QString kAmountNotAboveMessage = QStringLiteral("Must be more than the balance to reload at");

}  // namespace tandrel::studio
