#pragma once

// The model-proxy usage of the signed-in user, headless: reading the
// records of the usage query, the query's period and interval, the search,
// the grouping by provider, model and type, the table's sort, the spend
// graph's buckets, and the texts the table and the report show. Everything
// is recomputed from the loaded rows on every build, so it stays cheap:
// buckets are found by their start in a hash, and local offsets are looked
// up once per hour.
//
// Times: the query sends the period as local date-times without a zone
// (the server's contract). Hourly buckets step one real hour from the local
// midnight of the first day to the local midnight after the last, so a week
// across a daylight-saving change has 167 or 169 bars, each labelled by its
// local hour; a week without a change has 168.
//
// Amounts are labelled with one fixed currency code, whatever the locale
// (the server bills in it); only the digits and grouping follow the locale.

#include "core/json.h"
#include "core/timestamp.h"
#include "tandrel_studio/shell/usage_graph.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tandrel::studio {

inline constexpr const char* kUsageCurrencyCode = "USD";

struct LlmProxyUsageRow {
  std::string provider;
  std::string model;
  std::string type;
  std::optional<double> total;
  double cost = 0;
  double fees = 0;
  std::optional<Timestamp> periodStart;

  [[nodiscard]] double totalCost() const { return cost + fees; }

  // One record of the usage answer. A field of another type, or a
  // "period_start" that is not blank and not a date-time, throws
  // FormatException (the whole load fails).
  [[nodiscard]] static LlmProxyUsageRow fromJson(const Json& object);
};

// "period_start": none when absent, null or blank; else the ISO-8601
// date-time (local without a zone); throws FormatException otherwise.
[[nodiscard]] std::optional<Timestamp> parseUsagePeriodStart(const Json& object);

enum class LlmProxyUsageColumn { provider, model, type, total, cost, fees, totalCost };
inline constexpr LlmProxyUsageColumn kLlmProxyUsageColumns[] = {
    LlmProxyUsageColumn::provider, LlmProxyUsageColumn::model, LlmProxyUsageColumn::type,
    LlmProxyUsageColumn::total,    LlmProxyUsageColumn::cost,  LlmProxyUsageColumn::fees,
    LlmProxyUsageColumn::totalCost};

struct LlmProxyUsageSort {
  LlmProxyUsageColumn column = LlmProxyUsageColumn::totalCost;
  bool ascending = false;
  bool operator==(const LlmProxyUsageSort&) const = default;
};

[[nodiscard]] QString usageColumnTitle(LlmProxyUsageColumn column);
// The share of the table's width.
[[nodiscard]] double usageColumnWidthShare(LlmProxyUsageColumn column);
[[nodiscard]] bool usageColumnIsNumeric(LlmProxyUsageColumn column);
// The cell's text: the type in its display form, "-" for an absent total.
[[nodiscard]] QString usageCellText(LlmProxyUsageColumn column, const LlmProxyUsageRow& row);

// The same column flips its direction; another column sorts ascending.
[[nodiscard]] LlmProxyUsageSort toggledUsageSort(LlmProxyUsageSort sort, LlmProxyUsageColumn column);

// Runs of underscores and white space become one space, each word has its
// first character upper-cased and the rest lower-cased: "input_tokens"
// reads "Input Tokens", "_x" reads " X".
[[nodiscard]] QString formatUsageTypeTitle(const QString& text);
[[nodiscard]] QString capitalizeWord(const QString& word);

// The fixed currency code followed by the amount in the locale's digits and
// grouping with two fraction digits ("USD1,234.50" in en_US).
[[nodiscard]] QString formatUsageAmount(double value);
// The locale's decimal form with at most three fraction digits
// ("1,234,567.891" in en_US).
[[nodiscard]] QString formatUsageDecimal(double value);

// The usage query's period: the local midnight of the first day to the
// local midnight after the last day (both local, however long the days).
struct UsagePeriod {
  QDate firstDay;
  QDate lastDay;

  [[nodiscard]] QDateTime start() const;
  [[nodiscard]] QDateTime endExclusive() const;
  // "day" when the period is longer than seven days, otherwise "hour".
  [[nodiscard]] std::string interval() const;
  // The first of today's month to today.
  [[nodiscard]] static UsagePeriod thisMonth(QDate today);
};

// "day" when end − start is more than 604 800 seconds of local wall-clock
// time, otherwise "hour".
[[nodiscard]] std::string usageReportInterval(const QDateTime& start, const QDateTime& end);
// The local date-time as the query sends it: "2026-12-01T00:00:00.000".
[[nodiscard]] std::string usageQueryTime(const QDateTime& time);
// The same local hour with minutes, seconds and fractions at zero.
[[nodiscard]] Timestamp startOfLocalHour(Timestamp time);
// The rows whose cost + fees is greater than 0, in the answer's order.
[[nodiscard]] std::vector<LlmProxyUsageRow> readUsageRows(const std::vector<Json>& records);

// Provider, model and type joined with U+001F.
[[nodiscard]] std::string usageRowKey(const LlmProxyUsageRow& row);

// The rows whose search terms contain the trimmed, lower-cased query; an
// empty query keeps every row.
[[nodiscard]] std::vector<LlmProxyUsageRow> filterUsageRows(const std::vector<LlmProxyUsageRow>& rows,
                                                            const QString& search);
[[nodiscard]] bool usageRowMatches(const LlmProxyUsageRow& row, const QString& lowerQuery);

// One group per key in the order the keys first occur, totals summed
// (absent as 0), keeping the groups whose cost + fees is greater than 0.
[[nodiscard]] std::vector<LlmProxyUsageRow> aggregateUsageRows(const std::vector<LlmProxyUsageRow>& rows);

// Negative when a sorts before b in ascending order.
[[nodiscard]] int compareUsageText(const std::string& a, const std::string& b);
// −0.0 before 0.0, NaN after everything.
[[nodiscard]] int compareUsageNumber(double a, double b);
// Absent after present whatever the direction.
[[nodiscard]] int compareUsageNullableNumber(const std::optional<double>& a, const std::optional<double>& b,
                                             bool ascending);
[[nodiscard]] int compareUsageRows(const LlmProxyUsageRow& a, const LlmProxyUsageRow& b, LlmProxyUsageColumn column,
                                   bool ascending);
[[nodiscard]] std::vector<LlmProxyUsageRow> sortUsageRows(std::vector<LlmProxyUsageRow> rows, LlmProxyUsageSort sort);

// One bar per local hour (hourly periods) or local day, value 0 at first;
// each row with a period start inside adds its cost + fees to its bar.
[[nodiscard]] std::vector<UsageGraphPoint> usageGraphPoints(const std::vector<LlmProxyUsageRow>& rows,
                                                            const UsagePeriod& period);
// The bars of the rows of the highlighted key; none without a key or when
// no displayed group has it.
[[nodiscard]] std::vector<UsageGraphPoint> highlightedUsageGraphPoints(
    const std::vector<LlmProxyUsageRow>& filtered, const std::vector<LlmProxyUsageRow>& displayed,
    const std::optional<std::string>& highlightedKey, const UsagePeriod& period);

// How many loaded records the table leaves out because their cost + fees
// is not above 0 (credits, refunds, free rows).
[[nodiscard]] int countUncostedUsageRecords(const std::vector<Json>& records);

// Everything the usage body shows, from the loaded rows.
struct UsageBody {
  // The rows the search kept; empty when there is no search (`unfiltered`:
  // then every loaded row counts, see filteredOf).
  std::vector<LlmProxyUsageRow> filtered;
  bool unfiltered = false;
  [[nodiscard]] const std::vector<LlmProxyUsageRow>& filteredOf(const std::vector<LlmProxyUsageRow>& loaded) const {
    return unfiltered ? loaded : filtered;
  }
  std::vector<LlmProxyUsageRow> displayed;
  std::vector<UsageGraphPoint> points;
  std::vector<UsageGraphPoint> highlighted;
};
[[nodiscard]] UsageBody buildUsageBody(const std::vector<LlmProxyUsageRow>& loaded, const QString& search,
                                       LlmProxyUsageSort sort, const std::optional<std::string>& highlightedKey,
                                       const UsagePeriod& period);

}  // namespace tandrel::studio
