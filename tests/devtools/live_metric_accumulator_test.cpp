// The metrics accumulator as tables of exports and their lines: delta sums
// added, cumulative streams kept at their latest value, gauges at their
// last, histograms with quantiles and a changed bucket layout, keys by
// provider and model, prices; then the number and bucket texts, and the
// viewer's state fed from a room event list.

#include "devtools/live_metric_accumulator.h"
#include "devtools/live_metrics_state.h"

#include <gtest/gtest.h>

namespace tandrel::devtools {
namespace {

// Small factories build metrics in C++, a LiveMetricAccumulator takes them in, and the lines its
// snapshots format are compared as text. Most tables go through linesOf, which uses a fresh
// accumulator for each case so that no total carries over. The times are small numbers chosen for
// their order: the start time tells one run of a cumulative stream from another, and the end time
// says which value is the latest. The last test writes the same metrics to JSON and sends them
// through a RoomEventLog into LiveMetricsState, which keeps the read position and owns an
// accumulator.
NumberDataPoint numberPoint(double value, Attributes attributes = {}, std::int64_t start = 1, std::int64_t time = 2) {
  return {start, time, value, std::move(attributes)};
}

// The default unit "1" is printed after the value, so "c = 7 1" in the tables below means the
// value 7 with unit 1.
Metric sumMetric(std::string name, std::vector<NumberDataPoint> points,
                 AggregationTemporality temporality = AggregationTemporality::delta, std::string unit = "1") {
  Metric metric;
  metric.name = std::move(name);
  metric.unit = std::move(unit);
  metric.sum = Sum{std::move(points), temporality, true};
  return metric;
}

Metric gaugeMetric(std::string name, std::vector<NumberDataPoint> points) {
  Metric metric;
  metric.name = std::move(name);
  metric.unit = "%";
  metric.gauge = Gauge{std::move(points)};
  return metric;
}

// A regular point has one more bucket than bounds, the last bucket being for values above the last
// bound. Nothing here enforces that, and some cases break it on purpose. The start time is fixed
// at 1, so points built here belong to the same stream.
HistogramDataPoint histogramPoint(std::int64_t count, std::optional<double> sum, std::vector<std::int64_t> buckets,
                                  std::vector<double> bounds, std::optional<double> min = std::nullopt,
                                  std::optional<double> max = std::nullopt, std::int64_t time = 2) {
  HistogramDataPoint point;
  point.startTimeUnixNano = 1;
  point.timeUnixNano = time;
  point.count = count;
  point.sum = sum;
  point.min = min;
  point.max = max;
  point.bucketCounts = std::move(buckets);
  point.explicitBounds = std::move(bounds);
  return point;
}

Metric histogramMetric(std::string name, std::vector<HistogramDataPoint> points,
                       AggregationTemporality temporality = AggregationTemporality::delta) {
  Metric metric;
  metric.name = std::move(name);
  metric.unit = "ms";
  metric.histogram = Histogram{std::move(points), temporality};
  return metric;
}

// Metrics are added in the order given, as successive exports would be. A null pricing means that
// there is no price list.
std::vector<std::string> linesOf(const std::vector<Metric>& metrics, const Json* pricing = nullptr) {
  LiveMetricAccumulator accumulator;
  for (const auto& metric : metrics) accumulator.addMetric(metric);
  std::vector<std::string> lines;
  for (const auto& snapshot : accumulator.snapshots()) lines.push_back(snapshot.format(pricing));
  return lines;
}

const Attributes kProviderModel = {{"provider", "p"}, {"model", "m"}};

TEST(LiveMetricAccumulatorTest, LinesOfExports) {
  using T = AggregationTemporality;
  // The route is what makes two streams of one metric, and the fixed start time keeps later values
  // in the same stream.
  const auto cumulativeRequests = [](double value, std::int64_t time, std::string route = "/a") {
    return numberPoint(value, {{"route", route}}, 1, time);
  };
  // Delta values, and those with unspecified temporality, are added up. Cumulative streams keep
  // the value with the latest time and are then summed: route /a goes 5, 8 and then a late 6 from
  // time 15, which is older than 20 and ignored, so 8 + 2 from /b gives 10. After a restart with a
  // new start time, the old total still counts, hence 5 + 1 = 6.
  const struct {
    const char* name;
    // Provider and model together form the key, and other attributes do not split the line: "in"
    // with 1 and "out" with 2 are shown as 3. With a provider alone, the key is just the metric's
    // name.
    std::vector<Metric> metrics;
    // In a histogram line the average is the sum divided by the count, 55 / 10 = 5.5. When the
    // bucket bounds change, the old bucket counts are dropped because they cannot be mapped to the
    // new bounds, but count and sum go on: 4 + 6 points and 20 + 40 still give an average of 6.
    std::vector<std::string> lines;
  } cases[] = {
      {"delta sums add", {sumMetric("c", {numberPoint(3)}), sumMetric("c", {numberPoint(4)})}, {"c = 7 1"}},
      {"unspecified temporality adds too",
       {sumMetric("c", {numberPoint(3)}, T::unspecified), sumMetric("c", {numberPoint(4)}, T::unspecified)}, {"c = 7 1"}},
      {"a real value brings decimals", {sumMetric("c", {numberPoint(3), numberPoint(0.25)})}, {"c = 3.2500 1"}},
      {"cumulative keeps each stream's latest and adds the streams",
       {sumMetric("requests", {cumulativeRequests(5, 10), cumulativeRequests(2, 10, "/b")}, T::cumulative),
        sumMetric("requests", {cumulativeRequests(8, 20)}, T::cumulative),
        sumMetric("requests", {cumulativeRequests(6, 15)}, T::cumulative)},
       {"requests = 10 1"}},
      {"a cumulative stream restarted (another start time) is a stream of its own",
       {sumMetric("requests", {numberPoint(5, {}, 1, 10)}, T::cumulative),
        sumMetric("requests", {numberPoint(1, {}, 11, 12)}, T::cumulative)},
       {"requests = 6 1"}},
      {"a gauge shows its last value", {gaugeMetric("load", {numberPoint(5, {}, 0, 1)}), gaugeMetric("load", {numberPoint(7, {}, 0, 2)})},
       {"load = 7 %"}},
      {"points differing in other attributes share the provider/model line",
       {sumMetric("tokens", {numberPoint(1, {{"provider", "p"}, {"model", "m"}, {"kind", "in"}}),
                             numberPoint(2, {{"provider", "p"}, {"model", "m"}, {"kind", "out"}})})},
       {"p/m/tokens = 3 1"}},
      {"a provider without a model is keyed by the name", {sumMetric("tokens", {numberPoint(1, {{"provider", "p"}})})},
       {"tokens = 1 1"}},
      {"no unit leaves two spaces", {sumMetric("c", {numberPoint(1)}, T::delta, "")}, {"c = 1 "}},
      {"a metric without points has no line", {sumMetric("c", {})}, {}},
      {"lines are sorted by key", {sumMetric("b", {numberPoint(1)}), sumMetric("a", {numberPoint(2)})}, {"a = 2 1", "b = 1 1"}},
      {"a histogram line",
       {histogramMetric("lat", {histogramPoint(10, 55, {5, 3, 2}, {10, 100}, 1, 120)})},
       {"lat count=10 avg=5.5000 ms min=1 max=120 p50=10 p95=100 buckets=[<=10:5, <=100:3, >100:2]"}},
      {"delta histograms add",
       {histogramMetric("lat", {histogramPoint(4, 20, {3, 1}, {10}, 2, 30), histogramPoint(6, 40, {1, 5}, {10}, 1, 50)})},
       {"lat count=10 avg=6.0000 ms min=1 max=50 p50=10 p95=10 buckets=[<=10:4, >10:6]"}},
      {"a changed bucket layout starts the buckets again",
       {histogramMetric("lat", {histogramPoint(4, 20, {3, 1}, {10}), histogramPoint(6, 40, {1, 2, 3}, {5, 50})})},
       {"lat count=10 avg=6.0000 ms min=n/a max=n/a p50=50 p95=n/a buckets=[<=5:1, <=50:2, >50:3]"}},
      {"cumulative histograms keep each stream's latest",
       {histogramMetric("lat", {histogramPoint(4, 20, {3, 1}, {10}, 1, 20, 5)}, T::cumulative),
        histogramMetric("lat", {histogramPoint(6, 33, {4, 2}, {10}, 1, 25, 9)}, T::cumulative)},
       {"lat count=6 avg=5.5000 ms min=1 max=25 p50=10 p95=10 buckets=[<=10:4, >10:2]"}},
      {"without buckets", {histogramMetric("lat", {histogramPoint(2, 3, {}, {})})},
       {"lat count=2 avg=1.5000 ms min=n/a max=n/a p50=n/a p95=n/a buckets=[]"}},
      {"buckets without bounds report max", {histogramMetric("lat", {histogramPoint(2, 3, {2}, {}, 1, 2)})},
       {"lat count=2 avg=1.5000 ms min=1 max=2 p50=2 p95=2 buckets=[>inf:2]"}},
      {"a count of 0", {histogramMetric("lat", {histogramPoint(0, std::nullopt, {0}, {1})})},
       {"lat count=0 avg=n/a ms min=n/a max=n/a p50=n/a p95=n/a buckets=[<=1:0]"}},
  };
  // After a layout change the count of 10 exceeds the 6 points left in the buckets. The median
  // needs 5 and is found in the last bucket, which reports the last bound, 50; p95 needs 9.5, is
  // never reached and falls back to max, which is unknown here.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(linesOf(c.metrics), c.lines);
  }
}

TEST(LiveMetricAccumulatorTest, PricesApplyToTheTotal) {
  // Prices are nested by provider, model and metric name. The entries "free" and 3 are there to
  // end that path in something that is not a number or not an object.
  const Json pricing = {{"p", {{"m", {{"tokens", 0.001}, {"text", "free"}}}, {"flat", 3}}}};
  const struct {
    const char* name;
    std::vector<Metric> metrics;
    const Json* pricing;
    std::string line;
  } cases[] = {
      {"a price", {sumMetric("tokens", {numberPoint(1500, kProviderModel)})}, &pricing, "p/m/tokens = 1500 1 = $1.50000"},
      {"of a cumulative counter's latest value",
       {sumMetric("tokens", {numberPoint(1000, kProviderModel, 1, 1)}, AggregationTemporality::cumulative),
        sumMetric("tokens", {numberPoint(1500, kProviderModel, 1, 2)}, AggregationTemporality::cumulative)},
       &pricing, "p/m/tokens = 1500 1 = $1.50000"},
      {"no price list", {sumMetric("tokens", {numberPoint(1500, kProviderModel)})}, nullptr, "p/m/tokens = 1500 1"},
      {"a price that is not a number", {sumMetric("text", {numberPoint(1, kProviderModel)})}, &pricing, "p/m/text = 1 1"},
      {"a level that is not an object", {sumMetric("x", {numberPoint(1, {{"provider", "p"}, {"model", "flat"}})})},
       &pricing, "p/flat/x = 1 1"},
      {"a name with a slash", {sumMetric("a/b", {numberPoint(1, kProviderModel)})}, &pricing, "p/m/a/b = 1 1"},
  };
  // The price is multiplied with the accumulated total, 1500 * 0.001 = 1.5, and not with each
  // export; the cumulative case would otherwise charge for the first 1000 twice. Where no numeric
  // price is found, the line simply ends after the unit. A slash in the metric's own name also
  // leaves it without a price.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(linesOf(c.metrics, c.pricing), std::vector<std::string>{c.line});
  }
  const Json list = Json::array({1, 2});
  // A price list that is not an object at all gives an empty suffix and does not throw.
  EXPECT_EQ(priceSuffix(&list, "p/m/tokens", 1), "");
}

TEST(LiveMetricAccumulatorTest, NumberAndBucketTexts) {
  const struct {
    double value;
    const char* text;
  } numbers[] = {{12.5, "12.50"}, {0.25, "0.2500"}, {7, "7"}, {-3, "-3"}, {-12.5, "-12.50"}, {1e20, "100000000000000000000.00"}};
  // Whole numbers are printed without decimals, small fractions with four and 12.5 with two. 1e20
  // is whole as well but does not fit a 64-bit integer, and it takes the form with decimals.
  for (const auto& n : numbers) EXPECT_EQ(formatMetricNumber(n.value), n.text) << n.value;
  EXPECT_EQ(formatOptionalMetricNumber(std::nullopt), "n/a");
  const std::vector<std::int64_t> counts = {3, 2, 1};
  EXPECT_EQ(formatBuckets(counts, std::vector<double>{5, 10}), "[<=5:3, <=10:2, >10:1]");
  // Buckets beyond the last bound are all labelled with that bound, so two spare buckets both read
  // ">0.5000".
  EXPECT_EQ(formatBuckets(counts, std::vector<double>{0.5}), "[<=0.5000:3, >0.5000:2, >0.5000:1]");
  // The counts decide what is listed; a bound without counts shows nothing.
  EXPECT_EQ(formatBuckets({}, std::vector<double>{1}), "[]");
  EXPECT_EQ(metricKeyFromMap("n", {{"provider", "p"}, {"model", "m"}}), "p/m/n");
  // When an attribute key occurs twice, the last value wins.
  EXPECT_EQ(metricKey("n", {{"provider", "a"}, {"model", "m"}, {"provider", "b"}}), "b/m/n");
  // A key that is present with a null value is not the same as a missing one: it leaves an empty
  // part before the slash. A numeric model is written as text.
  EXPECT_EQ(metricKey("n", {{"provider", nullptr}, {"model", 4}}), "/4/n");
}

TEST(LiveMetricAccumulatorTest, Quantiles) {
  LiveMetricSnapshot snapshot;
  snapshot.kind = LiveMetricKind::histogram;
  snapshot.count = 10;
  snapshot.max = 120;
  snapshot.bucketCounts = {5, 3, 2};
  snapshot.explicitBounds = {10, 100};
  EXPECT_EQ(snapshot.estimateQuantile(0.5), 10);
  // The quantile is the upper bound of the bucket in which the running total reaches its share of
  // the count. For 0.95 that is 9.5 of 10, past the 5 + 3 in the first two buckets; the last
  // bucket has no upper bound, so the last bound stands in, although max is 120.
  EXPECT_EQ(snapshot.estimateQuantile(0.95), 100);
  EXPECT_EQ(snapshot.estimateQuantile(0), 10);
  snapshot.count = 20;  // more points than the buckets hold: never reached
  // 0.95 of 20 is 19, but the buckets hold only 10 points, so the answer is max.
  EXPECT_EQ(snapshot.estimateQuantile(0.95), 120);
  snapshot.count = 0;
  // With no points there is no quantile, even though the buckets are still filled.
  EXPECT_EQ(snapshot.estimateQuantile(0.5), std::nullopt);
}

// The export goes through toJson, so the state has to parse it as it would a real event.
RoomEventPtr metricEvent(const std::vector<Metric>& metrics) {
  OtlpMetricExport exported;
  exported.resourceMetrics.push_back({{}, {{{"scope"}, metrics}}});
  return std::make_shared<RoomLogEvent>("otel.metric", exported.toJson());
}

TEST(LiveMetricsStateTest, FeedsEachEventOnceAndStartsOverForAnotherList) {
  RoomEventLog log;
  LiveMetricsState state;
  log.append(metricEvent({sumMetric("c", {numberPoint(3)})}));
  log.append(std::make_shared<RoomLogEvent>("otel.metric", Json{{"resourceMetrics", "not a list"}}));
  log.append(std::make_shared<RoomLogEvent>("otel.trace", Json::object()));
  // The return value says whether any points were added, not whether events were read. The
  // unreadable export is counted and does not hide the good one before it.
  EXPECT_TRUE(state.processPendingEvents(&log));
  EXPECT_EQ(state.unreadableCount(), 1u);
  EXPECT_FALSE(state.processPendingEvents(&log));
  log.append(metricEvent({sumMetric("c", {numberPoint(4)})}));
  log.append(metricEvent({sumMetric("c", {})}));
  // One event with points is enough for true, even when the event after it brings none.
  EXPECT_TRUE(state.processPendingEvents(&log));
  EXPECT_EQ(state.accumulator().snapshots().at(0).format(nullptr), "c = 7 1");
  log.append(metricEvent({sumMetric("c", {})}));
  EXPECT_FALSE(state.processPendingEvents(&log)) << "an export without points adds nothing";
  // Unreadable events and other kinds are included: three events, then two, then one.
  EXPECT_EQ(state.processedCount(), 6u);

  // A rebuild empties the accumulator before it reads the list from the start; adding on top would
  // show 14.
  state.rebuildMetrics(&log);
  EXPECT_EQ(state.accumulator().snapshots().at(0).format(nullptr), "c = 7 1");
  RoomEventLog other;
  other.append(metricEvent({sumMetric("d", {numberPoint(1)})}));
  // The other list is recognised without a call to rebuildMetrics, and the metric "c" of the first
  // list must be gone.
  EXPECT_TRUE(state.processPendingEvents(&other));
  ASSERT_EQ(state.accumulator().size(), 1u);
  EXPECT_EQ(state.accumulator().snapshots().at(0).key, "d");
}

}  // namespace
}  // namespace tandrel::devtools
