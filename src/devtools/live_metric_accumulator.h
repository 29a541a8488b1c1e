#pragma once

// The live metrics viewer's running totals, without its widgets: every
// metric export folded into one entry per metric key (provider/model/name
// when the point names both, else the name), shown as one text line each.
//
// Totals follow the points' temporality: delta sums (and sums of
// unspecified temporality) add up; a cumulative sum keeps the latest value
// of each point stream (its key, attribute set and start time) and the
// entry shows the sum of the streams' latest values; a gauge shows its
// latest value. Histograms follow the same rule; a stream whose bucket
// layout changes starts its buckets again while count, sum, min and max
// go on. A price is applied to the total so made.
//
// A whole number is written as its digits, another with 2 decimals from 10
// up and 4 below ("12.50", "0.2500", "7"); an average always has decimals.

#include "core/json.h"
#include "devtools/otlp_records.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace tandrel::devtools {

enum class LiveMetricKind { sum, histogram };

[[nodiscard]] std::string formatMetricNumber(double value);
// "n/a" when absent.
[[nodiscard]] std::string formatOptionalMetricNumber(std::optional<double> value);
// "[<=10:5, <=100:3, >100:2]"; ">inf" for the bucket past no bounds; "[]".
[[nodiscard]] std::string formatBuckets(std::span<const std::int64_t> counts, std::span<const double> bounds);
// " = $" and value × pricing[provider][model][name] with 5 decimals, for a
// key of exactly three parts with a numeric price; else "". Levels that
// are not objects and prices that are not numbers price nothing.
[[nodiscard]] std::string priceSuffix(const Json* pricing, const std::string& key, double value);

// A point's key: provider/model/name when its attributes hold both
// "provider" and "model" (the last of each, as text), else the name.
[[nodiscard]] std::string metricKey(const std::string& name, const Attributes& attributes);
[[nodiscard]] std::string metricKeyFromMap(const std::string& name, const std::map<std::string, std::string>& values);

// A histogram's running state.
struct LiveHistogramState {
  std::int64_t count = 0;
  double sum = 0;
  std::optional<double> min;
  std::optional<double> max;
  std::vector<std::int64_t> bucketCounts;
  std::vector<double> explicitBounds;

  // Adds one point; a changed bucket layout (another number of buckets, or
  // other bounds) starts the buckets again.
  void add(const HistogramDataPoint& point);
  // Adds another stream's state, whose layout wins when the two differ.
  void merge(const LiveHistogramState& other);
};

struct LiveMetricSnapshot {
  std::string key;
  std::string unit;
  LiveMetricKind kind = LiveMetricKind::sum;
  std::optional<double> value;  // sums
  std::optional<std::int64_t> count;  // histograms, as the next four
  std::optional<double> sum;
  std::optional<double> min;
  std::optional<double> max;
  std::vector<std::int64_t> bucketCounts;
  std::vector<double> explicitBounds;

  // sum / count, when count is not 0.
  [[nodiscard]] std::optional<double> average() const;
  // The upper bound of the bucket holding the q-th share of the points
  // (the last bound for the overflow bucket, max without bounds).
  [[nodiscard]] std::optional<double> estimateQuantile(double q) const;
  // The line: "key = total unit[ = $cost]" or "key count=… avg=… unit min=…
  // max=… p50=… p95=… buckets=[…]". `pricing` may be null.
  [[nodiscard]] std::string format(const Json* pricing) const;
};

class LiveMetricEntry final {
public:
  LiveMetricEntry(std::string key, std::string unit, LiveMetricKind kind)
      : key_(std::move(key)), unit_(std::move(unit)), kind_(kind) {}

  [[nodiscard]] const std::string& key() const { return key_; }
  [[nodiscard]] const std::string& unit() const { return unit_; }
  [[nodiscard]] LiveMetricKind kind() const { return kind_; }

  void addSumPoint(const NumberDataPoint& point, AggregationTemporality temporality);
  void addGaugePoint(const NumberDataPoint& point);
  // A delta histogram point.
  void addHistogramFields(const HistogramDataPoint& point);
  void addHistogramPoint(const HistogramDataPoint& point, AggregationTemporality temporality);

  // The sum entry's total: delta points added, each cumulative stream's
  // latest value, the gauge's latest.
  [[nodiscard]] double value() const;
  [[nodiscard]] LiveHistogramState histogram() const;
  [[nodiscard]] LiveMetricSnapshot snapshot() const;

private:
  struct Latest {
    std::int64_t time = 0;
    double value = 0;
  };
  struct LatestHistogram {
    std::int64_t time = 0;
    LiveHistogramState state;
  };

  std::string key_;
  std::string unit_;
  LiveMetricKind kind_;
  double delta_ = 0;
  std::map<std::string, Latest> cumulative_;
  std::optional<Latest> gauge_;
  LiveHistogramState deltaHistogram_;
  std::map<std::string, LatestHistogram> cumulativeHistograms_;
};

class LiveMetricAccumulator final {
public:
  // Adds every metric of every scope of every resource; true when any data
  // point was added.
  bool addExport(const OtlpMetricExport& exported);
  // One metric's points; true when there were any.
  bool addMetric(const Metric& metric);
  void clear();

  // One per key, sorted by key.
  [[nodiscard]] std::vector<LiveMetricSnapshot> snapshots() const;
  [[nodiscard]] std::size_t size() const { return entries_.size(); }

private:
  LiveMetricEntry& entryOf(std::string key, const std::string& unit, LiveMetricKind kind);

  std::vector<LiveMetricEntry> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace tandrel::devtools
