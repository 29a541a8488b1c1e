/*
 * Follows LLM proxy usage from raw JSON records to what a user sees. Records are read into rows,
 * and rows are then filtered, grouped and sorted for a table, summed into graph bars, or written
 * as a tab-separated report with its own file name, storage path and link. Bars and number texts
 * depend on the process-wide time zone and default locale, so the fixture pins UTC and en-US, and
 * tests that need another zone nest their own inside it. Number forms, the report's structure and
 * query encoding are also compared with a Node script, so Node must be available to run these
 * tests.
 */
#include "tandrel_studio/accounts/llm_proxy/llm_proxy_usage.h"
#include "tandrel_studio/accounts/llm_proxy/usage_report.h"

#include "auth/key_value_store.h"
#include "core/format_exception.h"
#include "support/node_process.h"
#include "support/scoped_time_zone.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <limits>

namespace tandrel::studio {
namespace {

class UsageLocale {
public:
  // The old default is copied in the initializer, before the body replaces it. Reading it after
  // setDefault would save en-US and leave nothing to restore.
  UsageLocale() : previous_(QLocale()) { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  ~UsageLocale() { QLocale::setDefault(previous_); }

private:
  QLocale previous_;
};

class LlmProxyUsageTest : public ::testing::Test {
protected:
  UsageLocale locale_;
  // Gives tests that name no zone a fixed one. Members are destroyed in reverse order, so the zone
  // ends before the locale, and both end after anything the test body nested.
  testing::ScopedTimeZone zone_{"UTC"};
};

// Gets a second opinion from JavaScript: the mode selects what the script computes, and its output
// must be JSON. A non-zero exit throws with the script's error text, so the calling test fails
// there and not later on a confusing parse error.
Json usageOracle(const char* mode, const QByteArray& input) {
  const auto result = testing::runNode(
      {QString::fromStdString(testing::sourceDir() + "/tests/tandrel_studio/accounts/llm_proxy/usage_oracles.mjs"),
       QString::fromLatin1(mode)},
      input);
  if (result.exitCode != 0) throw std::runtime_error("usage_oracles.mjs: " + result.err);
  return Json::parse(result.out);
}

LlmProxyUsageRow usageRow(std::string provider, std::string model, std::string type, std::optional<double> total,
                          double cost, double fees = 0, std::optional<std::string> start = std::nullopt) {
  // The braces fill the row by position, so reordering the struct's fields would silently move
  // values, for example cost into fees. An absent total stays nullopt and is distinct from 0,
  // which later tests rely on.
  LlmProxyUsageRow row{std::move(provider), std::move(model), std::move(type), total, cost, fees, {}};
  if (start) row.periodStart = Timestamp::parseIso8601(*start);
  return row;
}

TEST_F(LlmProxyUsageTest, PeriodsPickTheirIntervalAndBarsInUtcAndAcrossDaylightSavingChanges) {
  // Both dates are inclusive: 1 to 7 December is seven days, or 7 × 24 = 168 hourly bars, while
  // one more day switches the interval to daily with 8 bars. A change of clocks alters the number
  // of bars but not the choice of interval.
  struct Case {
    const char* zone;
    QDate first;
    QDate last;
    const char* interval;
    std::size_t bars;
  };
  const Case cases[] = {
      {"UTC", {2026, 12, 1}, {2026, 12, 7}, "hour", 168},
      {"UTC", {2026, 12, 1}, {2026, 12, 8}, "day", 8},
      {"UTC", {2026, 12, 5}, {2026, 12, 5}, "hour", 24},
      {"Europe/Berlin", {2026, 12, 1}, {2026, 12, 7}, "hour", 168},
      // Clocks go forward on 29 March and back on 25 October.
      {"Europe/Berlin", {2026, 3, 26}, {2026, 4, 1}, "hour", 167},
      {"Europe/Berlin", {2026, 10, 22}, {2026, 10, 28}, "hour", 169},
      {"Europe/Berlin", {2026, 10, 22}, {2026, 10, 29}, "day", 8},
      {"America/New_York", {2026, 3, 8}, {2026, 3, 8}, "hour", 23},
  };
  for (const auto& c : cases) {
    // Must be in place before the period is used, since its midnights and hours are worked out in
    // the current zone. It lasts for one case, and the next iteration sets its own.
    testing::ScopedTimeZone zone(c.zone);
    const UsagePeriod period{c.first, c.last};
    EXPECT_EQ(period.interval(), c.interval) << c.zone << " " << c.first.toString().toStdString();
    const auto points = usageGraphPoints({}, period);
    EXPECT_EQ(points.size(), c.bars) << c.zone << " " << c.first.toString().toStdString();
    // Query times are written as local wall-clock time without an offset, so both ends read
    // T00:00:00.000 in each of these zones. The end is the midnight after the last day, which
    // keeps the whole last day inside the period.
    EXPECT_EQ(usageQueryTime(period.start()), c.first.toString(Qt::ISODate).toStdString() + "T00:00:00.000");
    EXPECT_EQ(usageQueryTime(period.endExclusive()),
              c.last.addDays(1).toString(Qt::ISODate).toStdString() + "T00:00:00.000")
        << "the next local midnight, whatever the day's length";
  }
  // Each bar is labelled by its local hour: the hour clocks go back over twice.
  testing::ScopedTimeZone berlin("Europe/Berlin");
  const auto points = usageGraphPoints({}, UsagePeriod{{2026, 10, 25}, {2026, 10, 25}});
  // The day has 25 bars because the hour from 2 to 3 AM occurs twice. Index 0 is midnight, so
  // indexes 1 to 4 are 1 AM, both 2 AM hours and 3 AM. The two middle bars share a label but
  // remain separate bars.
  ASSERT_EQ(points.size(), 25u);
  QStringList hours;
  for (std::size_t i = 1; i <= 4; ++i) hours << usagePeriodLabel(points[i].periodStart, true);
  EXPECT_EQ(hours, (QStringList{"Oct 25 1 AM", "Oct 25 2 AM", "Oct 25 2 AM", "Oct 25 3 AM"}));
}

TEST_F(LlmProxyUsageTest, RowsAddTheirCostToTheirLocalHourOrDayAndHighlightOneGroup) {
  testing::ScopedTimeZone zone("Europe/Berlin");
  const UsagePeriod week{{2026, 12, 1}, {2026, 12, 7}};
  // The costs are powers of two, so a wrong sum shows which row was misplaced. Berlin is one hour
  // ahead of UTC in December, so 00:30Z belongs to the 01:00 bar, and a start without a zone is
  // taken as local time already.
  const std::vector<LlmProxyUsageRow> rows = {
      usageRow("openai", "gpt", "input", 10, 1.0, 0, "2026-12-01T00:30:00Z"),   // 01:30 local
      usageRow("openai", "gpt", "input", 10, 2.0, 0.5, "2026-12-01T01:00:00"),  // local 01:00
      usageRow("anthropic", "claude", "output", 5, 4.0, 0, "2026-12-01T00:59:59Z"),
      usageRow("openai", "gpt", "input", 1, 8.0),                               // no period start
      usageRow("openai", "gpt", "input", 1, 16.0, 0, "2026-11-30T22:59:00Z"),   // the day before
      usageRow("openai", "gpt", "input", 1, 32.0, 0, "2026-12-07T22:59:59Z"),   // 23:59 on the 7th
  };
  const auto hourly = usageGraphPoints(rows, week);
  ASSERT_EQ(hourly.size(), 168u);
  EXPECT_DOUBLE_EQ(hourly[1].value, 1.0 + 2.5 + 4.0);
  // The last row starts at 23:59:59 local on the seventh day, so it belongs to bar 6 × 24 + 23 =
  // 167, the final one.
  EXPECT_DOUBLE_EQ(hourly[167].value, 32.0);
  double sum = 0;
  for (const auto& point : hourly) sum += point.value;
  EXPECT_DOUBLE_EQ(sum, 39.5) << "rows without a start or outside the period add nothing";

  // The period begins a day earlier, which makes eight days and therefore daily bars. The row of
  // 30 November, left out before, now fills the first bar with 16.0.
  const auto daily = usageGraphPoints(rows, UsagePeriod{{2026, 11, 30}, {2026, 12, 7}});
  ASSERT_EQ(daily.size(), 8u);
  EXPECT_DOUBLE_EQ(daily[0].value, 16.0);
  EXPECT_DOUBLE_EQ(daily[1].value, 7.5);
  EXPECT_EQ(daily[1].periodStart, Timestamp::parseIso8601("2026-12-01T00:00:00"));

  const auto groups = aggregateUsageRows(rows);
  const std::string gpt = usageRowKey(rows[0]);
  // The highlight is found by key among the groups and then summed from the rows on the same bars
  // as the full graph. In bar 1 the two openai rows give 1.0 + 2.5 = 3.5, and the anthropic row's
  // 4.0 is left out.
  const auto highlighted = highlightedUsageGraphPoints(rows, groups, gpt, week);
  ASSERT_EQ(highlighted.size(), 168u);
  EXPECT_DOUBLE_EQ(highlighted[1].value, 3.5) << "only the highlighted group's part of the bar";
  EXPECT_TRUE(highlightedUsageGraphPoints(rows, groups, std::nullopt, week).empty());
  // Groups come in order of first appearance, so groups[1] is the anthropic one. Passing it alone
  // simulates a highlighted group that is no longer among those on display.
  EXPECT_TRUE(highlightedUsageGraphPoints(rows, {groups[1]}, gpt, week).empty()) << "a key no group shows";
  EXPECT_EQ(startOfLocalHour(*Timestamp::parseIso8601("2026-12-01T05:42:17.5")),
            Timestamp::parseIso8601("2026-12-01T05:00:00"));
}

TEST_F(LlmProxyUsageTest, RecordsAreReadOrRefusedWhole) {
  const std::vector<Json> records = {
      {{"provider", "openai"}, {"model", "gpt"}, {"type", "input_tokens"}, {"total", 12}, {"cost", 0.5}, {"fees", 0.1},
       {"period_start", "2026-12-01T03:00:00"}},
      {{"provider", "openai"}, {"model", "gpt"}, {"type", "x"}, {"cost", nullptr}, {"price", 0.25}},
      {{"provider", nullptr}, {"price", 0.25}, {"period_start", "  "}},
      {{"provider", "free"}, {"cost", 0}, {"fees", 0}},
      {{"provider", "refund"}, {"cost", -2.0}},
      {{"provider", "none"}},
  };
  const auto rows = readUsageRows(records);
  // The first three records survive. A zero cost, a negative cost and a record with neither cost
  // nor price are dropped, and those same three make up the uncosted count below.
  ASSERT_EQ(rows.size(), 3u) << "rows without cost are dropped";
  EXPECT_EQ(rows[0].total, 12.0);
  EXPECT_DOUBLE_EQ(rows[0].totalCost(), 0.6);
  EXPECT_EQ(rows[0].periodStart, Timestamp::parseIso8601("2026-12-01T03:00:00"));
  EXPECT_DOUBLE_EQ(rows[1].cost, 0.25) << "\"price\" stands in for a missing cost";
  EXPECT_FALSE(rows[1].total.has_value());
  EXPECT_EQ(rows[2].provider, "");
  EXPECT_FALSE(rows[2].periodStart.has_value()) << "a blank start is none";
  EXPECT_EQ(countUncostedUsageRecords(records), 3);

  // A wrong type is an error even where an absent or null field would be accepted. The numeric
  // string "12" is not converted to a number, and a start that is present must be a readable time.
  const Json refused[] = {
      {{"provider", 1}, {"cost", 1}},
      {{"total", "12"}, {"cost", 1}},
      {{"cost", "1"}},
      {{"fees", true}, {"cost", 1}},
      {{"cost", 1}, {"period_start", "yesterday"}},
      {{"cost", 1}, {"period_start", 5}},
      Json::array({1}),
  };
  for (const Json& record : refused) {
    // Each record is passed alone, so one bad entry cannot hide that another was accepted. The
    // dump names the record that failed to throw.
    EXPECT_THROW((void)readUsageRows({record}), FormatException) << record.dump();
  }
}

TEST_F(LlmProxyUsageTest, SearchGroupsAndSortsAsTheTableShowsThem) {
  const std::vector<LlmProxyUsageRow> rows = {
      usageRow("OpenAI", "gpt-4", "input_tokens", 100, 1.0),
      usageRow("openai", "gpt-4", "input_tokens", 50, 2.0),
      usageRow("OpenAI", "gpt-4", "input_tokens", std::nullopt, 0.5, 0.25),
      usageRow("anthropic", "claude", "output_tokens", std::nullopt, 3.0),
      usageRow("anthropic", "claude", "output_tokens", std::nullopt, 1.0),
      usageRow("anthropic", "haiku", "cached_read", 1234567.891, 0.125),
  };
  // The key is case-sensitive, so the first and third rows merge while the second stays apart. The
  // merged group has total 100 + 0 and cost 1.0 + 0.5 + 0.25 fees = 1.75.
  const auto groups = aggregateUsageRows(rows);
  ASSERT_EQ(groups.size(), 4u) << "providers differing by case are separate groups";
  EXPECT_EQ(groups[0].provider, "OpenAI");
  EXPECT_EQ(groups[0].total, 100.0) << "a missing total adds 0";
  EXPECT_DOUBLE_EQ(groups[0].totalCost(), 1.75);
  EXPECT_EQ(groups[2].total, 0.0);
  // Grouping turns absent totals into a real 0, so the group shows "0" while one of its own rows
  // still shows "-".
  EXPECT_EQ(usageCellText(LlmProxyUsageColumn::total, groups[2]), "0");
  EXPECT_EQ(usageCellText(LlmProxyUsageColumn::total, rows[3]), "-");
  EXPECT_FALSE(groups[0].periodStart.has_value());

  struct Search {
    const char* query;
    std::size_t kept;
  };
  // The query is trimmed and matched without regard to case against both raw and displayed forms,
  // so "1,234,567" and "1234567.891" find the same row. The search runs on single rows: 1.75 is
  // only a group's sum and matches nothing, while 0.125 is found by its rounded text, 0.13.
  const Search searches[] = {{"", 6},         {"  OPENAI ", 3},  {"input tokens", 3}, {"cached read", 1},
                             {"1,234,567", 1}, {"1234567.891", 1}, {"usd", 6},          {"usd1.75", 0},
                             {"usd0.13", 1},   {"nothing", 0}};
  for (const auto& search : searches) {
    EXPECT_EQ(filterUsageRows(rows, QString::fromLatin1(search.query)).size(), search.kept) << search.query;
  }

  const auto orderOf = [&](LlmProxyUsageSort sort) {
    std::vector<std::string> order;
    for (const auto& row : sortUsageRows(groups, sort)) order.push_back(row.provider + "/" + row.model);
    return order;
  };
  using C = LlmProxyUsageColumn;
  // The default sort puts the largest total cost first: 4.0, 2.0, 1.75, then 0.125.
  EXPECT_EQ(orderOf({}), (std::vector<std::string>{"anthropic/claude", "openai/gpt-4", "OpenAI/gpt-4", "anthropic/haiku"}));
  EXPECT_EQ(orderOf({C::type, true}).front(), "anthropic/haiku") << "by the raw type: cached_read first";
  // The claude group's absent totals became 0 when grouped, so it sorts as the smallest number
  // here: 0, 50, 100, 1234567.891.
  EXPECT_EQ(orderOf({C::total, true}), (std::vector<std::string>{"anthropic/claude", "openai/gpt-4", "OpenAI/gpt-4",
                                                                  "anthropic/haiku"}));
  EXPECT_EQ(orderOf({C::total, false}).front(), "anthropic/haiku");

  // The header's clicks: the same column flips, another starts ascending.
  LlmProxyUsageSort sort;
  // The default sort already is on total cost, descending, so the first click on that header flips
  // it to ascending.
  sort = toggledUsageSort(sort, C::totalCost);
  EXPECT_EQ(sort, (LlmProxyUsageSort{C::totalCost, true}));
  sort = toggledUsageSort(sort, C::model);
  EXPECT_EQ(sort, (LlmProxyUsageSort{C::model, true}));
}

TEST_F(LlmProxyUsageTest, NumbersCompareWithSignedZeroAndNanAndAbsentTotalsLast) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double a;
    double b;
    int order;
  };
  // The built-in < cannot order NaN, and a sort needs a consistent order. Here NaN is above every
  // number and equal to itself, and -0.0 comes just before 0.0.
  const Case cases[] = {{1, 2, -1}, {2, 1, 1}, {-0.0, 0.0, -1}, {0.0, -0.0, 1}, {0.0, 0.0, 0},
                        {nan, 1e300, 1}, {-1e300, nan, -1}, {nan, nan, 0}};
  for (const auto& c : cases) EXPECT_EQ(compareUsageNumber(c.a, c.b), c.order) << c.a << " " << c.b;

  // The direction reverses only the totals that are present. Simply reversing an ascending result
  // would bring the absent one to the front.
  for (bool ascending : {true, false}) {
    std::vector<LlmProxyUsageRow> rows = {usageRow("a", "", "", std::nullopt, 1), usageRow("b", "", "", 5, 1),
                                          usageRow("c", "", "", 7, 1)};
    const auto sorted = sortUsageRows(rows, {LlmProxyUsageColumn::total, ascending});
    EXPECT_EQ(sorted.back().provider, "a") << "absent last, ascending " << ascending;
    EXPECT_EQ(sorted.front().provider, ascending ? "b" : "c");
  }
  std::vector<LlmProxyUsageRow> costs = {usageRow("nan", "", "", 1, nan), usageRow("neg", "", "", 1, -0.0),
                                         usageRow("zero", "", "", 1, 0.0), usageRow("one", "", "", 1, 1.0)};
  std::vector<std::string> order;
  for (const auto& row : sortUsageRows(costs, {LlmProxyUsageColumn::cost, true})) order.push_back(row.provider);
  EXPECT_EQ(order, (std::vector<std::string>{"neg", "zero", "one", "nan"}));
}

TEST_F(LlmProxyUsageTest, TypeTitlesAndNumberFormsMatchIntlForEnUs) {
  // Words are split at underscores and white space, a run of separators becomes one space, and
  // each word is lowered before its first letter is raised. A leading separator is kept as a
  // space, so "_x" becomes " X". Accented letters follow the same rule, hence the UTF-8 reading.
  const std::pair<const char*, const char*> titles[] = {
      {"input_tokens", "Input Tokens"}, {"CACHED  read", "Cached Read"}, {"_x", " X"}, {"", ""},
      {"a__b\t c", "A B C"},           {"ÉTÉ_été", "Été Été"}};
  for (const auto& [raw, title] : titles) EXPECT_EQ(formatUsageTypeTitle(QString::fromUtf8(raw)), QString::fromUtf8(title)) << raw;
  EXPECT_EQ(capitalizeWord(""), "");

  EXPECT_EQ(formatUsageAmount(1234.5), "USD1,234.50");
  EXPECT_EQ(formatUsageDecimal(1234567.891), "1,234,567.891");
  {
    // Another locale keeps the one currency code; only the digits change.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Only the code and the digits are checked, which leaves the position of the currency and its
    // spacing to the locale.
    EXPECT_TRUE(formatUsageAmount(1234.5).contains("USD")) << formatUsageAmount(1234.5).toStdString();
    EXPECT_TRUE(formatUsageAmount(1234.5).contains("1.234,50")) << formatUsageAmount(1234.5).toStdString();
    // The oracle comparison below expects en-US digits, so the locale has to be put back first.
    // The checks above are EXPECT, which lets a failing one still reach this line.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  // Includes values where rounding matters: 0.125 is halfway at two digits, and 999.9999 carries
  // into a new thousand.
  const std::vector<double> values = {0, 1, 1500, 0.5, 0.125, 0.0005, 1234567.891, 12.3456, 999.9999, 1e9, 42.1};
  const Json oracle = usageOracle("numbers", QByteArray::fromStdString(Json(values).dump()));
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(formatUsageDecimal(values[i]).toStdString(), oracle[i]["decimal"].get<std::string>()) << values[i];
    // The script returns one entry per value in the same order. Its amount has no currency code,
    // so the code is added here.
    EXPECT_EQ(formatUsageAmount(values[i]).toStdString(), "USD" + oracle[i]["amount"].get<std::string>()) << values[i];
  }
}

TEST_F(LlmProxyUsageTest, TheReportHasSevenFieldsPerLineAndShortestNumbers) {
  const std::vector<LlmProxyUsageRow> rows = {
      usageRow("open\tai", "gpt\n4", "input_tokens", 1500, 0.1, 0.2),
      usageRow("x", "y\r", "CACHED  read", std::nullopt, 1e-7, 0),
      usageRow("zero", "", "", 1, 0, 0),
      usageRow("big", "m", "t", 1e21, 2.5, 0),
  };
  const std::string tsv = buildUsageReportTsv(rows);
  // Whole numbers keep a ".0", but exponent forms such as 1e-7 and 1e+21 do not get one. An absent
  // total leaves an empty cell between two tabs, and the row that cost nothing is omitted.
  EXPECT_EQ(tsv,
            "Provider\tModel\tType\tTotal\tCost\tFees\tTotal Cost\n"
            "open ai\tgpt 4\tInput Tokens\t1500.0\t0.1\t0.2\t0.30000000000000004\n"
            "x\ty \tCached Read\t\t1e-7\t0.0\t1e-7\n"
            "big\tm\tT\t1e+21\t2.5\t0.0\t2.5\n");
  EXPECT_EQ(buildUsageReportTsv({}), "Provider\tModel\tType\tTotal\tCost\tFees\tTotal Cost\n");
  const Json parsed = usageOracle("tsv", QByteArray::fromStdString(tsv));
  EXPECT_FALSE(parsed["bom"].get<bool>());
  // The header and three data rows make four lines, so rows[1] is the first data row and index 6
  // its total cost.
  ASSERT_EQ(parsed["rows"].size(), 4u);
  for (const Json& line : parsed["rows"]) EXPECT_EQ(line.size(), 7u) << line.dump();
  EXPECT_EQ(parsed["rows"][1][6], "0.30000000000000004");
}

TEST_F(LlmProxyUsageTest, FileNameStoragePathAndSparkslatesLink) {
  // Each time part is padded to two digits, and hyphens replace the colons that some file systems
  // refuse.
  EXPECT_EQ(usageReportFileName(QDateTime(QDate(2026, 12, 14), QTime(7, 5, 9), Qt::LocalTime)),
            "LLM Usage Report 2026-12-14_07-05-09.tsv");
  // Unsafe characters become a hyphen, with a run of them giving just one, while a run of spaces
  // shrinks to one space. A base with nothing but spaces falls back to a fixed name.
  const std::pair<const char*, const char*> bases[] = {
      {"LLM Usage Report", "LLM Usage Report"}, {"  a/b:c  ", "a-b-c"}, {"a    b", "a b"}, {"a\tb", "a-b"}, {"///", "-"}, {"  ", "usage-report"}};
  for (const auto& [base, safe] : bases) EXPECT_EQ(safeReportFileBase(QString::fromLatin1(base)), safe) << base;

  // Outer spaces and slashes are stripped from the folder, so the path never starts with a slash
  // and "//" means the root.
  const std::pair<const char*, const char*> paths[] = {
      {"/reports/", "reports/r.tsv"}, {"//", "r.tsv"}, {"", "r.tsv"}, {" a/b ", "a/b/r.tsv"}, {"a//", "a/r.tsv"}};
  for (const auto& [folder, path] : paths) EXPECT_EQ(usageReportStoragePath("r.tsv", folder), path) << folder;

  const std::string storagePath = "reports/LLM Usage Report 2026-12-14_07-05-09.tsv";
  const auto link = sparkslatesReportUri(QUrl("https://slates.x.io"), "p1", "my room", storagePath);
  ASSERT_TRUE(link);
  // The two parts of the link are encoded differently: a space is %20 in the path but + in the
  // query, and the slashes of the storage path become %2F.
  EXPECT_EQ(link->toString(QUrl::FullyEncoded),
            "https://slates.x.io/p/p1/r/my%20room?p=reports%2FLLM+Usage+Report+2026-12-14_07-05-09.tsv");
  const auto oracle = testing::runNode(
      {QString::fromStdString(testing::sourceDir() + "/tests/tandrel_studio/accounts/llm_proxy/usage_oracles.mjs"),
       "query"},
      QByteArray::fromStdString(storagePath + " &=+é"));
  ASSERT_EQ(oracle.exitCode, 0) << oracle.err;
  // The added characters matter because a bare & or = would end the value, and a bare + would be
  // read back as a space.
  EXPECT_EQ("p=" + formQueryEncode(QString::fromStdString(storagePath + " &=+é")).toStdString(), oracle.out);
  // The base supplies only the scheme and host; its own path and query are replaced. A slash or
  // question mark within an id is escaped, so it cannot start a new segment or the query.
  EXPECT_EQ(sparkslatesReportUri(QUrl("https://slates.x.io/old/path?q=1"), "p/1", "a?b", "x")->toString(QUrl::FullyEncoded),
            "https://slates.x.io/p/p%2F1/r/a%3Fb?p=x");
  EXPECT_FALSE(sparkslatesReportUri(std::nullopt, "p1", "r", "x"));
}

TEST_F(LlmProxyUsageTest, TheRememberedFolderReadsBackAndUnreadableEntriesMeanTheRoot) {
  auth::MemoryKeyValueStore store;
  // Stands in for the local store until the test ends. Declared after the store it refers to, it
  // is destroyed first.
  auth::ScopedLocalStore scoped(store);
  EXPECT_EQ(loadLastFolderSelection("p1"), ReportFolderSelection{});
  rememberFolderSelection("p1", "my room", "reports/2026");
  EXPECT_EQ(loadLastFolderSelection("p1"), (ReportFolderSelection{"my room", "reports/2026"}));
  EXPECT_EQ(loadLastFolderSelection("p2"), ReportFolderSelection{}) << "kept per project";
  // Pins the stored key and field names, because changing either would lose folders that were
  // remembered earlier.
  EXPECT_EQ(Json::parse(*store.get("llm_proxy_usage_report_folder:p1")),
            Json::parse(R"({"room_name":"my room","folder_path":"reports/2026"})"));
  // Text that is not a JSON object gives the default selection. Inside an object each field is
  // judged alone, so a numeric room name is dropped while its folder "a" is kept.
  const std::pair<const char*, ReportFolderSelection> entries[] = {
      {"", {}},
      {"not json", {}},
      {"[1]", {}},
      {R"({"room_name":5,"folder_path":"a"})", {std::nullopt, "a"}},
      {R"({"room_name":"r","folder_path":null})", {"r", ""}},
  };
  for (const auto& [text, selection] : entries) {
    store.set("llm_proxy_usage_report_folder:p1", text);
    EXPECT_EQ(loadLastFolderSelection("p1"), selection) << text;
  }
}

}  // namespace
}  // namespace tandrel::studio
