// The model-proxy usage body's work as each build of the tab does it: the
// search, the grouping, the sort, the graph's buckets and the highlighted
// bars. Over 1 000 000 loaded hourly rows of 40 days (goal: grouped and
// bucketed in under 200 ms), over the 6 700 rows of a week by the hour (goal:
// a rebuild per keystroke or hover change under 16 ms), and the report text
// of 10 000 groups (goal under 50 ms). The zone is pinned to one with
// daylight-saving time, so offsets are really looked up.

#include "tandrel_studio/accounts/llm_proxy/llm_proxy_usage.h"
#include "tandrel_studio/accounts/llm_proxy/usage_report.h"

#include <benchmark/benchmark.h>

#include <QLocale>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using namespace tandrel;
using namespace tandrel::studio;

void usageBenchZone() {
  static const bool pinned = [] {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return true;
  }();
  (void)pinned;
}

// `perHour` series an hour over `days` days ending on 2026-12-07.
std::vector<LlmProxyUsageRow> usageBenchRows(int days, int perHour) {
  std::vector<LlmProxyUsageRow> rows;
  rows.reserve(std::size_t(days) * 24 * std::size_t(perHour));
  const std::int64_t end = Timestamp::fromQDateTime(QDate(2026, 12, 8).startOfDay()).micros();
  const std::int64_t hour = 3'600'000'000LL;
  for (int h = days * 24; h >= 1; --h) {
    const Timestamp start = Timestamp::fromMicros(end - h * hour + 17 * 60'000'000LL);
    for (int s = 0; s < perHour; ++s) {
      LlmProxyUsageRow row;
      row.provider = s % 2 ? "openai" : "anthropic";
      row.model = "model-" + std::to_string(s % 20);
      row.type = s % 3 ? "input_tokens" : "output_tokens";
      row.total = double((h * 37 + s) % 5000);
      row.cost = 0.0001 * double((h + s) % 97 + 1);
      row.fees = row.cost * 0.05;
      row.periodStart = start;
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

void BM_UsageMillionRowsGroupedAndBucketed(benchmark::State& state) {
  usageBenchZone();
  const auto rows = usageBenchRows(40, 1042);  // 1 000 320 rows
  const UsagePeriod period{QDate(2026, 10, 29), QDate(2026, 12, 7)};
  for (auto _ : state) {
    const UsageBody body = buildUsageBody(rows, QString(), {}, usageRowKey(rows[5]), period);
    benchmark::DoNotOptimize(body.points.data());
  }
  state.counters["rows"] = double(rows.size());
}
BENCHMARK(BM_UsageMillionRowsGroupedAndBucketed)->Unit(benchmark::kMillisecond);

void BM_UsageWeekRebuildPerKeystroke(benchmark::State& state) {
  usageBenchZone();
  const auto rows = usageBenchRows(7, 40);  // 6 720 rows
  const UsagePeriod period{QDate(2026, 12, 1), QDate(2026, 12, 7)};
  const QString searches[] = {QString(), QStringLiteral("o"), QStringLiteral("op"), QStringLiteral("openai")};
  std::size_t i = 0;
  for (auto _ : state) {
    const UsageBody body = buildUsageBody(rows, searches[i++ % 4], {}, std::nullopt, period);
    benchmark::DoNotOptimize(body.displayed.data());
  }
  state.counters["rows"] = double(rows.size());
}
BENCHMARK(BM_UsageWeekRebuildPerKeystroke)->Unit(benchmark::kMillisecond);

void BM_UsageWeekRebuildPerHover(benchmark::State& state) {
  usageBenchZone();
  const auto rows = usageBenchRows(7, 40);
  const UsagePeriod period{QDate(2026, 12, 1), QDate(2026, 12, 7)};
  std::size_t i = 0;
  for (auto _ : state) {
    const UsageBody body = buildUsageBody(rows, QString(), {}, usageRowKey(rows[i++ % 40]), period);
    benchmark::DoNotOptimize(body.highlighted.data());
  }
}
BENCHMARK(BM_UsageWeekRebuildPerHover)->Unit(benchmark::kMillisecond);

void BM_UsageReportOfTenThousandGroups(benchmark::State& state) {
  usageBenchZone();
  std::vector<LlmProxyUsageRow> groups;
  for (int i = 0; i < 10000; ++i) {
    groups.push_back({"provider-" + std::to_string(i % 7), "model\t" + std::to_string(i), "cached_input_tokens",
                      double(i) * 1.5, 0.1 * i + 0.01, 0.2, {}});
  }
  for (auto _ : state) {
    const std::string tsv = buildUsageReportTsv(groups);
    benchmark::DoNotOptimize(tsv.data());
  }
}
BENCHMARK(BM_UsageReportOfTenThousandGroups)->Unit(benchmark::kMillisecond);

}  // namespace
