/*
 * Turns the usage answer's JSON records into typed rows and derives from them what the table and
 * the spend graph show. The main path is buildUsageBody: filter by the search, group and sort for
 * the table, then spread the filtered rows over local hours or days for the graph. Grouping drops
 * the period starts, so the graph has to be fed the rows from before it. No result is kept between
 * calls; the cache of local offsets lives for one bucketing pass. A field of the wrong type
 * throws, while a missing one becomes empty text, zero or none.
 */
#include "tandrel_studio/accounts/llm_proxy/llm_proxy_usage.h"

#include "core/format_exception.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace tandrel::studio {
namespace {

constexpr std::int64_t kUsageHourMicros = 3'600'000'000LL;
// A nominal day, used only to number local days. Midnights themselves come from QDate, because a
// real local day is not always 24 hours long.
constexpr std::int64_t kUsageDayMicros = 24 * kUsageHourMicros;

std::string usageTextField(const Json& object, const char* key) {
  const json::Field field = json::field(object, key);
  if (field.isMissing()) return {};
  if (!field.value->is_string()) {
    throw FormatException(std::string("Usage field \"") + key + "\" is not a text but " + json::typeName(*field.value));
  }
  return field.value->get<std::string>();
}

// The optional keeps a missing number apart from a zero: fromJson needs that to fall back from
// "cost" to "price", and the table to show "-" for a total.
std::optional<double> usageNumberField(const Json& object, const char* key) {
  const json::Field field = json::field(object, key);
  if (field.isMissing()) return std::nullopt;
  if (!field.value->is_number()) {
    throw FormatException(std::string("Usage field \"") + key + "\" is not a number but " +
                          json::typeName(*field.value));
  }
  return field.value->get<double>();
}

// Local offsets, looked up once per UTC hour: a million rows ask for a few
// hundred distinct hours.
class UsageLocalOffsets final {
public:
  [[nodiscard]] std::int64_t offsetMicros(Timestamp time) {
    // Rounds down for times before 1970 too, so that an hour number stands for the same 60 minutes
    // on either side of zero.
    const std::int64_t hour = floorDiv(time.micros(), kUsageHourMicros);
    const auto found = offsets_.find(hour);
    if (found != offsets_.end()) return found->second;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(time.millis(), Qt::LocalTime);
    const std::int64_t offset = std::int64_t(local.offsetFromUtc()) * 1'000'000;
    offsets_.emplace(hour, offset);
    return offset;
  }
  [[nodiscard]] Timestamp startOfHour(Timestamp time) {
    const std::int64_t local = time.micros() + offsetMicros(time);
    // The remainder is measured on the local clock but taken off the UTC instant. At +5:30, 10:10
    // UTC is 15:40 local; taking off 40 minutes gives 09:30 UTC, which is 15:00 local. Cutting at
    // the UTC hour would land on a half hour there.
    return Timestamp::fromMicros(time.micros() - floorMod(local, kUsageHourMicros));
  }
  // The local midnight of the local day `time` falls in.
  [[nodiscard]] Timestamp startOfDay(Timestamp time) {
    // Counts local days from 1 January 1970. At +1:00, 23:30 UTC on that date is 24.5 local hours,
    // so it belongs to day 1, 2 January.
    const std::int64_t day = floorDiv(time.micros() + offsetMicros(time), kUsageDayMicros);
    const auto found = midnights_.find(day);
    if (found != midnights_.end()) return found->second;
    const QDate date = QDate(1970, 1, 1).addDays(day);
    // Must stay the same startOfDay call that emptyUsageBuckets makes for daily bars, since the
    // two results are matched to the microsecond.
    const Timestamp midnight = Timestamp::fromQDateTime(date.startOfDay(Qt::LocalTime));
    midnights_.emplace(day, midnight);
    return midnight;
  }

private:
  // C++ division truncates toward zero, so one is taken off when there is a remainder and the
  // signs differ: -1 / 3600 gives 0 and becomes -1, and floorMod then gives 3599 instead of -1.
  static std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
  static std::int64_t floorMod(std::int64_t a, std::int64_t b) { return a - floorDiv(a, b) * b; }

  std::unordered_map<std::int64_t, std::int64_t> offsets_;
  std::unordered_map<std::int64_t, Timestamp> midnights_;
};

struct UsageBuckets {
  std::vector<UsageGraphPoint> points;
  std::unordered_map<std::int64_t, std::size_t> indexByStart;
  bool hourly = true;
};

UsageBuckets emptyUsageBuckets(const UsagePeriod& period) {
  UsageBuckets buckets;
  buckets.hourly = period.interval() == "hour";
  // An invalid or reversed period yields no bars at all; every row then misses the index and the
  // graph stays empty.
  if (!period.firstDay.isValid() || !period.lastDay.isValid() || period.lastDay < period.firstDay) return buckets;
  if (buckets.hourly) {
    // Real hours from the first local midnight: a local day across a
    // daylight-saving change has 23 or 25 of them.
    const std::int64_t end = Timestamp::fromQDateTime(period.endExclusive()).micros();
    for (std::int64_t at = Timestamp::fromQDateTime(period.start()).micros(); at < end; at += kUsageHourMicros) {
      buckets.points.push_back({Timestamp::fromMicros(at), 0});
    }
  } else {
    // Steps by calendar date, not by a fixed length, so each bar starts at its own local midnight
    // whatever the clock changes in between.
    for (QDate day = period.firstDay; day <= period.lastDay; day = day.addDays(1)) {
      buckets.points.push_back({Timestamp::fromQDateTime(day.startOfDay(Qt::LocalTime)), 0});
    }
  }
  // Asking for twice the number of bars keeps the hash at most half full and avoids rehashing
  // while it is filled.
  buckets.indexByStart.reserve(buckets.points.size() * 2);
  for (std::size_t i = 0; i < buckets.points.size(); ++i) {
    buckets.indexByStart.emplace(buckets.points[i].periodStart.micros(), i);
  }
  return buckets;
}

template <class Keep>
std::vector<UsageGraphPoint> bucketUsageRows(const std::vector<LlmProxyUsageRow>& rows, const UsagePeriod& period,
                                             Keep keep) {
  // One bar is made per hour or day before any row is read, so periods without spend still appear
  // with the value 0. The offset cache is shared by all rows of this pass.
  UsageBuckets buckets = emptyUsageBuckets(period);
  UsageLocalOffsets offsets;
  for (const auto& row : rows) {
    if (!row.periodStart || !keep(row)) continue;
    const Timestamp start = buckets.hourly ? offsets.startOfHour(*row.periodStart) : offsets.startOfDay(*row.periodStart);
    // The rounded start has to equal a bar's start exactly: a row at 14:37 local time goes to the
    // 14:00 bar. A row outside the period finds no bar and adds nothing.
    const auto found = buckets.indexByStart.find(start.micros());
    if (found != buckets.indexByStart.end()) buckets.points[found->second].value += row.totalCost();
  }
  // The explicit move is needed because a member of a local is being returned, which would
  // otherwise be copied.
  return std::move(buckets.points);
}

QString shortestUsageText(double value) { return QString::fromStdString(json::doubleText(value)); }

}  // namespace

std::optional<Timestamp> parseUsagePeriodStart(const Json& object) {
  const json::Field field = json::field(object, "period_start");
  if (field.isMissing()) return std::nullopt;
  if (!field.value->is_string()) {
    throw FormatException(std::string("Usage field \"period_start\" is not a text but ") + json::typeName(*field.value));
  }
  const std::string text = field.value->get<std::string>();
  // Blank text has to be caught before parsing, because text that cannot be parsed fails the load.
  if (QString::fromStdString(text).trimmed().isEmpty()) return std::nullopt;
  const auto parsed = Timestamp::parseIso8601(text);
  if (!parsed) throw FormatException("Invalid date format: " + text);
  return parsed;
}

LlmProxyUsageRow LlmProxyUsageRow::fromJson(const Json& object) {
  if (!object.is_object()) throw FormatException("A usage record is not a map");
  LlmProxyUsageRow row;
  row.provider = usageTextField(object, "provider");
  row.model = usageTextField(object, "model");
  row.type = usageTextField(object, "type");
  row.total = usageNumberField(object, "total");
  std::optional<double> cost = usageNumberField(object, "cost");
  // "price" is read only when "cost" is missing. A cost of 0 is present and wins, so a record with
  // cost 0 and price 2 costs 0.
  if (!cost) cost = usageNumberField(object, "price");
  row.cost = cost.value_or(0);
  row.fees = usageNumberField(object, "fees").value_or(0);
  row.periodStart = parseUsagePeriodStart(object);
  return row;
}

QString usageColumnTitle(LlmProxyUsageColumn column) {
  // There is no default case, so a compiler's switch warning can point out a column added to the
  // enum but not here. The return below serves values outside the enum.
  switch (column) {
    case LlmProxyUsageColumn::provider: return QStringLiteral("Provider");
    case LlmProxyUsageColumn::model: return QStringLiteral("Model");
    case LlmProxyUsageColumn::type: return QStringLiteral("Type");
    case LlmProxyUsageColumn::total: return QStringLiteral("Total");
    case LlmProxyUsageColumn::cost: return QStringLiteral("Cost");
    case LlmProxyUsageColumn::fees: return QStringLiteral("Fees");
    case LlmProxyUsageColumn::totalCost: return QStringLiteral("Total Cost");
  }
  return {};
}

double usageColumnWidthShare(LlmProxyUsageColumn column) {
  // The shares add up to 1; widening one column means narrowing another.
  switch (column) {
    case LlmProxyUsageColumn::provider: return 0.16;
    case LlmProxyUsageColumn::model: return 0.18;
    case LlmProxyUsageColumn::type: return 0.22;
    case LlmProxyUsageColumn::total: return 0.12;
    case LlmProxyUsageColumn::cost: return 0.10;
    case LlmProxyUsageColumn::fees: return 0.10;
    case LlmProxyUsageColumn::totalCost: return 0.12;
  }
  return 0;
}

bool usageColumnIsNumeric(LlmProxyUsageColumn column) {
  // Defined by exclusion: a column added to the enum counts as numeric unless it is named here.
  return column != LlmProxyUsageColumn::provider && column != LlmProxyUsageColumn::model &&
         column != LlmProxyUsageColumn::type;
}

QString usageCellText(LlmProxyUsageColumn column, const LlmProxyUsageRow& row) {
  switch (column) {
    case LlmProxyUsageColumn::provider: return QString::fromStdString(row.provider);
    case LlmProxyUsageColumn::model: return QString::fromStdString(row.model);
    case LlmProxyUsageColumn::type: return formatUsageTypeTitle(QString::fromStdString(row.type));
    // Only an ungrouped row can show "-", since aggregateUsageRows gives every group a total,
    // counting absent ones as 0.
    case LlmProxyUsageColumn::total: return row.total ? formatUsageDecimal(*row.total) : QStringLiteral("-");
    case LlmProxyUsageColumn::cost: return formatUsageAmount(row.cost);
    case LlmProxyUsageColumn::fees: return formatUsageAmount(row.fees);
    case LlmProxyUsageColumn::totalCost: return formatUsageAmount(row.totalCost());
  }
  return {};
}

LlmProxyUsageSort toggledUsageSort(LlmProxyUsageSort sort, LlmProxyUsageColumn column) {
  if (sort.column == column) return {column, !sort.ascending};
  return {column, true};
}

QString capitalizeWord(const QString& word) {
  if (word.isEmpty()) return word;
  return word.left(1).toUpper() + word.mid(1).toLower();
}

QString formatUsageTypeTitle(const QString& text) {
  static const QRegularExpression runs(QStringLiteral("[_\\s]+"));
  QString spaced = text;
  spaced.replace(runs, QStringLiteral(" "));
  // The split keeps empty parts, so a leading or trailing space survives the join; capitalizeWord
  // returns an empty part unchanged.
  QStringList parts = spaced.split(QLatin1Char(' '));
  for (QString& part : parts) part = capitalizeWord(part);
  return parts.join(QLatin1Char(' '));
}

QString formatUsageAmount(double value) {
  const QLocale locale;
  return locale.toCurrencyString(value, QString::fromLatin1(kUsageCurrencyCode), 2);
}

QString formatUsageDecimal(double value) {
  const QLocale locale;
  // Always writes three fraction digits; the zeros at the end are then cut. "1.500" becomes "1.5".
  QString text = locale.toString(value, 'f', 3);
  const QString point = locale.decimalPoint();
  const qsizetype at = text.lastIndexOf(point);
  if (at >= 0) {
    qsizetype end = text.size();
    while (end > at + point.size() && text.at(end - 1) == locale.zeroDigit().at(0)) --end;
    // When only zeros followed the decimal point, the point goes too: "100.000" becomes "100". The
    // scan above stops at the point, so zeros of the whole part are never cut.
    if (end == at + point.size()) end = at;
    text.truncate(end);
  }
  return text;
}

QDateTime UsagePeriod::start() const { return firstDay.startOfDay(Qt::LocalTime); }

QDateTime UsagePeriod::endExclusive() const {
  // The next local midnight: a day's seconds after the last midnight would
  // miss it by an hour on a daylight-saving change.
  return lastDay.addDays(1).startOfDay(Qt::LocalTime);
}

std::string UsagePeriod::interval() const { return usageReportInterval(start(), endExclusive()); }

UsagePeriod UsagePeriod::thisMonth(QDate today) { return {QDate(today.year(), today.month(), 1), today}; }

std::string usageReportInterval(const QDateTime& start, const QDateTime& end) {
  // Wall-clock seconds, so a week across a daylight-saving change is still
  // a week.
  const auto wall = [](const QDateTime& time) {
    const QDateTime local = time.toLocalTime();
    // Relabels the local clock reading as UTC, which has no clock changes. Seven local days with
    // an extra hour last 608,400 real seconds, but measure 604,800 here and stay hourly.
    return QDateTime(local.date(), local.time(), Qt::UTC);
  };
  // Exactly seven days is still "hour": the 1st to the 7th ends at the midnight of the 8th,
  // 604,800 seconds on. Adding the 8th makes it "day".
  return wall(start).secsTo(wall(end)) > 604'800 ? "day" : "hour";
}

std::string usageQueryTime(const QDateTime& time) {
  return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
}

Timestamp startOfLocalHour(Timestamp time) {
  // The cache lasts for this one call only; a loop over many times gains from sharing one, as
  // bucketUsageRows does.
  UsageLocalOffsets offsets;
  return offsets.startOfHour(time);
}

std::vector<LlmProxyUsageRow> readUsageRows(const std::vector<Json>& records) {
  std::vector<LlmProxyUsageRow> rows;
  rows.reserve(records.size());
  for (const Json& record : records) {
    LlmProxyUsageRow row = LlmProxyUsageRow::fromJson(record);
    // Applied to each record before grouping, so a credit of -2 is left out and does not lower its
    // group's sum. One malformed record throws out of the loop and no rows are returned.
    if (row.totalCost() > 0) rows.push_back(std::move(row));
  }
  return rows;
}

int countUncostedUsageRecords(const std::vector<Json>& records) {
  int count = 0;
  for (const Json& record : records) {
    // Has to stay the opposite of the test in readUsageRows, or the count would disagree with the
    // rows left out there.
    if (LlmProxyUsageRow::fromJson(record).totalCost() <= 0) ++count;
  }
  return count;
}

std::string usageRowKey(const LlmProxyUsageRow& row) {
  std::string key;
  key.reserve(row.provider.size() + row.model.size() + row.type.size() + 2);
  key += row.provider;
  // The separator keeps different rows apart: without it, "ab" with "c" and "a" with "bc" would
  // give the same key. aggregateUsageRows writes the same layout into its own buffer, so change
  // both together.
  key += '\x1f';
  key += row.model;
  key += '\x1f';
  key += row.type;
  return key;
}

bool usageRowMatches(const LlmProxyUsageRow& row, const QString& lowerQuery) {
  // Only the term is lower-cased here. The query must arrive in lower case, as filterUsageRows
  // passes it; a capital letter in it would never match.
  const auto has = [&lowerQuery](const QString& term) { return term.toLower().contains(lowerQuery); };
  const QString type = QString::fromStdString(row.type);
  // The type is tried raw and titled, so both "input_tokens" and "input tokens" find it.
  if (has(QString::fromStdString(row.provider)) || has(QString::fromStdString(row.model)) || has(type) ||
      has(formatUsageTypeTitle(type))) {
    return true;
  }
  // Numbers are tried in plain and in locale form, so in en_US a total of 1234.5 is also found as
  // "1,234.5". Of the amounts only the sum of cost and fees is searched, not either part.
  if (row.total && (has(shortestUsageText(*row.total)) || has(formatUsageDecimal(*row.total)))) return true;
  return has(shortestUsageText(row.totalCost())) || has(formatUsageAmount(row.totalCost()));
}

std::vector<LlmProxyUsageRow> filterUsageRows(const std::vector<LlmProxyUsageRow>& rows, const QString& search) {
  const QString query = search.trimmed().toLower();
  if (query.isEmpty()) return rows;
  std::vector<LlmProxyUsageRow> kept;
  for (const auto& row : rows) {
    if (usageRowMatches(row, query)) kept.push_back(row);
  }
  return kept;
}

std::vector<LlmProxyUsageRow> aggregateUsageRows(const std::vector<LlmProxyUsageRow>& rows) {
  std::vector<LlmProxyUsageRow> groups;
  std::unordered_map<std::string, std::size_t> indexByKey;
  std::string key;  // one buffer for every row's key: no allocation per row
  for (const auto& row : rows) {
    key.clear();
    key += row.provider;
    key += '\x1f';
    key += row.model;
    key += '\x1f';
    key += row.type;
    auto found = indexByKey.find(key);
    const bool added = found == indexByKey.end();
    // The map holds positions, not pointers, because groups may move its elements as it grows. It
    // stores its own copy of the key, which leaves the buffer free for the next row.
    if (added) found = indexByKey.emplace(key, groups.size()).first;
    if (added) {
      // The total is always set, which the unchecked read of group.total below relies on. The
      // period start is left empty, as a group can span many hours.
      LlmProxyUsageRow group{row.provider, row.model, row.type, row.total.value_or(0), row.cost, row.fees, {}};
      groups.push_back(std::move(group));
      continue;
    }
    LlmProxyUsageRow& group = groups[found->second];
    group.total = *group.total + row.total.value_or(0);
    group.cost += row.cost;
    group.fees += row.fees;
  }
  // Written as "not above 0" so that a NaN sum is dropped as well.
  std::erase_if(groups, [](const LlmProxyUsageRow& group) { return !(group.totalCost() > 0); });
  return groups;
}

int compareUsageText(const std::string& a, const std::string& b) {
  const QString left = QString::fromStdString(a).toLower();
  const QString right = QString::fromStdString(b).toLower();
  // Orders by character code after lower-casing, not by the locale's alphabet. Names that differ
  // only in case compare equal and keep their earlier order in the stable sort.
  const int order = QString::compare(left, right, Qt::CaseSensitive);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

int compareUsageNumber(double a, double b) {
  const bool aNan = std::isnan(a);
  const bool bNan = std::isnan(b);
  // NaN needs a fixed place: plain < and > are both false for it, so it would seem equal to every
  // number and break the ordering std::stable_sort requires.
  if (aNan || bNan) return aNan == bNan ? 0 : aNan ? 1 : -1;
  if (a < b) return -1;
  if (a > b) return 1;
  // Equal values: −0.0 before 0.0.
  const bool aNegative = std::signbit(a);
  const bool bNegative = std::signbit(b);
  if (aNegative == bNegative) return 0;
  return aNegative ? -1 : 1;
}

int compareUsageNullableNumber(const std::optional<double>& a, const std::optional<double>& b, bool ascending) {
  if (!a && !b) return 0;
  // The direction is applied by the caller; absent stays last in both.
  if (!a) return ascending ? 1 : -1;
  // With b absent in a descending sort this gives 1, which compareUsageRows negates to -1, so the
  // present a still comes first.
  if (!b) return ascending ? -1 : 1;
  return compareUsageNumber(*a, *b);
}

int compareUsageRows(const LlmProxyUsageRow& a, const LlmProxyUsageRow& b, LlmProxyUsageColumn column,
                     bool ascending) {
  int order = 0;
  switch (column) {
    case LlmProxyUsageColumn::provider: order = compareUsageText(a.provider, b.provider); break;
    case LlmProxyUsageColumn::model: order = compareUsageText(a.model, b.model); break;
    case LlmProxyUsageColumn::type: order = compareUsageText(a.type, b.type); break;
    case LlmProxyUsageColumn::total: order = compareUsageNullableNumber(a.total, b.total, ascending); break;
    case LlmProxyUsageColumn::cost: order = compareUsageNumber(a.cost, b.cost); break;
    case LlmProxyUsageColumn::fees: order = compareUsageNumber(a.fees, b.fees); break;
    case LlmProxyUsageColumn::totalCost: order = compareUsageNumber(a.totalCost(), b.totalCost()); break;
  }
  // Reversing the sign instead of the finished list leaves equal rows at 0, so they keep their
  // order in both directions.
  return ascending ? order : -order;
}

std::vector<LlmProxyUsageRow> sortUsageRows(std::vector<LlmProxyUsageRow> rows, LlmProxyUsageSort sort) {
  // Stability makes ties predictable: groups with equal values stay in the order in which their
  // keys first occurred.
  std::stable_sort(rows.begin(), rows.end(), [sort](const LlmProxyUsageRow& a, const LlmProxyUsageRow& b) {
    return compareUsageRows(a, b, sort.column, sort.ascending) < 0;
  });
  return rows;
}

std::vector<UsageGraphPoint> usageGraphPoints(const std::vector<LlmProxyUsageRow>& rows, const UsagePeriod& period) {
  return bucketUsageRows(rows, period, [](const LlmProxyUsageRow&) { return true; });
}

std::vector<UsageGraphPoint> highlightedUsageGraphPoints(const std::vector<LlmProxyUsageRow>& filtered,
                                                         const std::vector<LlmProxyUsageRow>& displayed,
                                                         const std::optional<std::string>& highlightedKey,
                                                         const UsagePeriod& period) {
  if (!highlightedKey) return {};
  // A key can outlive its group, for instance when a new search removes it. This check also
  // guarantees that the loop below finds a sample.
  const bool shown = std::any_of(displayed.begin(), displayed.end(),
                                 [&](const LlmProxyUsageRow& row) { return usageRowKey(row) == *highlightedKey; });
  if (!shown) return {};
  const LlmProxyUsageRow* sample = nullptr;
  for (const auto& row : displayed) {
    if (usageRowKey(row) == *highlightedKey) sample = &row;
  }
  // Compares the three fields directly, which spares building a key string for every row. The bars
  // come from the same period as usageGraphPoints, so both lists have the same bars in the same
  // order.
  return bucketUsageRows(filtered, period, [sample](const LlmProxyUsageRow& row) {
    return row.type == sample->type && row.model == sample->model && row.provider == sample->provider;
  });
}

UsageBody buildUsageBody(const std::vector<LlmProxyUsageRow>& loaded, const QString& search, LlmProxyUsageSort sort,
                         const std::optional<std::string>& highlightedKey, const UsagePeriod& period) {
  UsageBody body;
  // Without a search the loaded rows are the filtered ones: no copy.
  body.unfiltered = search.trimmed().isEmpty();
  if (!body.unfiltered) body.filtered = filterUsageRows(loaded, search);
  // Refers either to the caller's rows or to the member of body, so body.filtered must not be
  // changed or moved from before the last use below.
  const std::vector<LlmProxyUsageRow>& filtered = body.unfiltered ? loaded : body.filtered;
  body.displayed = sortUsageRows(aggregateUsageRows(filtered), sort);
  body.points = usageGraphPoints(filtered, period);
  // Needs body.displayed to be finished, because the key is looked up among the groups shown.
  body.highlighted = highlightedUsageGraphPoints(filtered, body.displayed, highlightedKey, period);
  return body;
}

}  // namespace tandrel::studio
