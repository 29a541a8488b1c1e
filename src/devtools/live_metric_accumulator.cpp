/*
 * Folds metric points into one entry per key and renders an entry as a line of text. addExport
 * walks down to addMetric, which derives a key for each point, gets or makes its entry with
 * entryOf and feeds it the point; snapshots copies the entries out, and LiveMetricSnapshot::format
 * writes the line. An entry keeps delta values in one running total but cumulative values per
 * stream, and joins them only when value or histogram is called, so a newer cumulative point can
 * replace an older one without any subtraction.
 */
#include "devtools/live_metric_accumulator.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tandrel::devtools {
namespace {

std::string metricFixed(double value, int decimals) {
  // The longest finite double has 309 digits before the point, so with a sign, the point and the
  // at most 5 decimals asked for here the text fits, and the error code of to_chars needs no look.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(buffer, result.ptr);
}

// attributeText would write a null as the word "null"; in a key it becomes an empty part instead.
std::string metricAttributeText(const Json& value) { return value.is_null() ? std::string() : attributeText(value); }

// A point stream within an entry: its attribute set (in key order) and start time.
std::string metricStreamKey(const Attributes& attributes, std::int64_t start) {
  // Sorted through pointers, so the same attributes in another order give the same key without
  // copying their values. The sort is stable: attributes that share a key keep their arrival
  // order.
  std::vector<const Attribute*> sorted;
  sorted.reserve(attributes.size());
  for (const auto& attribute : attributes) sorted.push_back(&attribute);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Attribute* a, const Attribute* b) { return a->key < b->key; });
  // The start time is part of the key, so a counter that restarts with a new start time opens a
  // new stream, and its values add to the last value of the old one.
  std::string key = std::to_string(start);
  for (const auto* attribute : sorted) {
    key += '\x1e';
    key += attribute->key;
    key += '\x1f';
    key += attribute->value.dump();
  }
  return key;
}

// An absent side gives way to the other. NaN is tested by hand because std::min compares with <,
// which is false for NaN, so the result would depend on the order of the arguments.
std::optional<double> metricMin(std::optional<double> a, std::optional<double> b) {
  if (!a) return b;
  if (!b) return a;
  if (std::isnan(*a) || std::isnan(*b)) return std::nan("");
  return std::min(*a, *b);
}

std::optional<double> metricMax(std::optional<double> a, std::optional<double> b) {
  if (!a) return b;
  if (!b) return a;
  if (std::isnan(*a) || std::isnan(*b)) return std::nan("");
  return std::max(*a, *b);
}

// The average is a real number even when it comes out whole.
std::string metricRealText(std::optional<double> value) {
  // Skips the whole-number form of formatMetricNumber: 3 becomes "3.0000" and 12.5 becomes
  // "12.50".
  if (!value) return "n/a";
  if (!std::isfinite(*value)) return formatMetricNumber(*value);
  return metricFixed(*value, std::fabs(*value) >= 10 ? 2 : 4);
}

// Unspecified temporality counts as not cumulative, so its points are added up like deltas.
bool metricIsCumulative(AggregationTemporality temporality) { return temporality == AggregationTemporality::cumulative; }

}  // namespace

std::string formatMetricNumber(double value) {
  // Below 9.0e15 a whole double is exact and fits the integer, so the cast changes nothing. Larger
  // whole numbers take the path with decimals.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e15) {
    return std::to_string(std::int64_t(value));
  }
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : value > 0 ? "Infinity" : "-Infinity";
  // The number of decimals is chosen before rounding, so 9.99999 is still written with four, as
  // "10.0000".
  return metricFixed(value, std::fabs(value) >= 10 ? 2 : 4);
}

std::string formatOptionalMetricNumber(std::optional<double> value) {
  return value ? formatMetricNumber(*value) : std::string("n/a");
}

std::string formatBuckets(std::span<const std::int64_t> counts, std::span<const double> bounds) {
  if (counts.empty()) return "[]";
  std::string text = "[";
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (i > 0) text += ", ";
    // Bucket i ends at bound i. A count past the last bound has no upper end and is shown as above
    // that bound.
    if (i < bounds.size()) {
      text += "<=" + formatMetricNumber(bounds[i]);
    } else {
      text += ">" + (bounds.empty() ? std::string("inf") : formatMetricNumber(bounds.back()));
    }
    text += ":" + std::to_string(counts[i]);
  }
  return text + "]";
}

std::string priceSuffix(const Json* pricing, const std::string& key, double value) {
  if (!pricing) return {};
  std::vector<std::string> parts;
  // Cuts at every slash and also keeps the piece after the last one, so a name without a slash is
  // one part and gets no price.
  for (std::size_t from = 0;;) {
    const auto slash = key.find('/', from);
    parts.push_back(key.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  if (parts.size() != 3) return {};
  const Json* level = pricing;
  // Goes down one level of the price table per part: provider, model, name. A missing step ends
  // with no suffix; with a price of 0.5 a total of 3 gives " = $1.50000".
  for (const auto& part : parts) {
    if (!level->is_object()) return {};
    const auto it = level->find(part);
    if (it == level->end()) return {};
    level = &*it;
  }
  if (!level->is_number()) return {};
  return " = $" + metricFixed(value * level->get<double>(), 5);
}

std::string metricKeyFromMap(const std::string& name, const std::map<std::string, std::string>& values) {
  const auto provider = values.find("provider");
  const auto model = values.find("model");
  if (provider == values.end() || model == values.end()) return name;
  return provider->second + "/" + model->second + "/" + name;
}

std::string metricKey(const std::string& name, const Attributes& attributes) {
  // The last attribute of a key wins, as in a map built from the list.
  const Attribute* provider = nullptr;
  const Attribute* model = nullptr;
  for (const auto& attribute : attributes) {
    if (attribute.key == "provider") provider = &attribute;
    if (attribute.key == "model") model = &attribute;
  }
  if (!provider || !model) return name;
  return metricAttributeText(provider->value) + "/" + metricAttributeText(model->value) + "/" + name;
}

void LiveHistogramState::add(const HistogramDataPoint& point) {
  count += point.count;
  sum += point.sum.value_or(0);
  min = metricMin(min, point.min);
  max = metricMax(max, point.max);
  // Compared before the next line overwrites the held bounds. A point without bounds is no change
  // and leaves the held ones in place.
  const bool boundsChanged = !point.explicitBounds.empty() && !explicitBounds.empty() && point.explicitBounds != explicitBounds;
  if (!point.explicitBounds.empty()) explicitBounds = point.explicitBounds;
  // Equal sizes are needed by the loop below, which indexes both lists. Held buckets [1, 2] and a
  // point with [1, 0, 4] restart at three zeros and end as [1, 0, 4].
  if (bucketCounts.size() != point.bucketCounts.size() || boundsChanged) {
    bucketCounts.assign(point.bucketCounts.size(), 0);
  }
  for (std::size_t i = 0; i < point.bucketCounts.size(); ++i) bucketCounts[i] += point.bucketCounts[i];
}

void LiveHistogramState::merge(const LiveHistogramState& other) {
  count += other.count;
  sum += other.sum;
  min = metricMin(min, other.min);
  max = metricMax(max, other.max);
  // A stream without buckets has added its count and sum by now and leaves the held buckets as
  // they are.
  if (other.bucketCounts.empty()) return;
  // Also the way the first stream gets into an empty state: the sizes differ, so its buckets and
  // bounds are copied whole.
  if (bucketCounts.size() != other.bucketCounts.size() ||
      (!other.explicitBounds.empty() && other.explicitBounds != explicitBounds)) {
    bucketCounts = other.bucketCounts;
    explicitBounds = other.explicitBounds;
    return;
  }
  for (std::size_t i = 0; i < other.bucketCounts.size(); ++i) bucketCounts[i] += other.bucketCounts[i];
}

std::optional<double> LiveMetricSnapshot::average() const {
  if (!count || *count == 0 || !sum) return std::nullopt;
  return *sum / double(*count);
}

std::optional<double> LiveMetricSnapshot::estimateQuantile(double q) const {
  if (!count || *count <= 0 || bucketCounts.empty()) return std::nullopt;
  // With buckets [5, 3, 2], bounds [10, 100] and count 10, q 0.5 aims at 5, reached in the first
  // bucket: 10. q 0.95 aims at 9.5, reached only in the overflow bucket, which answers with the
  // last bound, 100.
  const double target = double(*count) * q;
  double running = 0;
  for (std::size_t i = 0; i < bucketCounts.size(); ++i) {
    running += double(bucketCounts[i]);
    if (running >= target) {
      if (i < explicitBounds.size()) return explicitBounds[i];
      if (!explicitBounds.empty()) return explicitBounds.back();
      return max;
    }
  }
  // Reached when the buckets hold fewer points than count, as after a layout change restarted them
  // while count went on.
  return max;
}

std::string LiveMetricSnapshot::format(const Json* pricing) const {
  if (kind == LiveMetricKind::sum) {
    const double total = value.value_or(0);
    return key + " = " + formatMetricNumber(total) + " " + unit + priceSuffix(pricing, key, total);
  }
  return key + " count=" + std::to_string(count.value_or(0)) + " avg=" + metricRealText(average()) + " " +
         unit + " min=" + formatOptionalMetricNumber(min) + " max=" + formatOptionalMetricNumber(max) +
         " p50=" + formatOptionalMetricNumber(estimateQuantile(0.5)) +
         " p95=" + formatOptionalMetricNumber(estimateQuantile(0.95)) + " buckets=" + formatBuckets(bucketCounts, explicitBounds);
}

void LiveMetricEntry::addSumPoint(const NumberDataPoint& point, AggregationTemporality temporality) {
  if (!metricIsCumulative(temporality)) {
    delta_ += point.value;
    return;
  }
  auto& latest = cumulative_[metricStreamKey(point.attributes, point.startTimeUnixNano)];
  // A point that arrives late with an older time is ignored; with equal times the later arrival
  // wins. A new stream starts at time 0, so a point without a time is taken too.
  if (point.timeUnixNano >= latest.time) latest = {point.timeUnixNano, point.value};
}

void LiveMetricEntry::addGaugePoint(const NumberDataPoint& point) {
  // One gauge value is held per entry: points that differ only in attributes outside the key
  // replace one another by time.
  if (!gauge_ || point.timeUnixNano >= gauge_->time) gauge_ = Latest{point.timeUnixNano, point.value};
}

void LiveMetricEntry::addHistogramFields(const HistogramDataPoint& point) { deltaHistogram_.add(point); }

void LiveMetricEntry::addHistogramPoint(const HistogramDataPoint& point, AggregationTemporality temporality) {
  if (!metricIsCumulative(temporality)) {
    addHistogramFields(point);
    return;
  }
  auto& latest = cumulativeHistograms_[metricStreamKey(point.attributes, point.startTimeUnixNano)];
  if (point.timeUnixNano < latest.time) return;
  // A cumulative point holds its stream's whole state.
  latest.time = point.timeUnixNano;
  // Cleared before the add, or the point's totals would be counted on top of those of the stream's
  // earlier point.
  latest.state = {};
  latest.state.add(point);
}

double LiveMetricEntry::value() const {
  // Sum and gauge points share the sum kind and may meet under one key, so all three sources are
  // added.
  double total = delta_;
  for (const auto& [stream, latest] : cumulative_) total += latest.value;
  if (gauge_) total += gauge_->value;
  return total;
}

LiveHistogramState LiveMetricEntry::histogram() const {
  LiveHistogramState state = deltaHistogram_;
  // Streams merge in the order of their map keys, so when layouts differ the last stream in that
  // order decides the buckets, whatever the order of arrival.
  for (const auto& [stream, latest] : cumulativeHistograms_) state.merge(latest.state);
  return state;
}

LiveMetricSnapshot LiveMetricEntry::snapshot() const {
  LiveMetricSnapshot snapshot;
  snapshot.key = key_;
  snapshot.unit = unit_;
  snapshot.kind = kind_;
  if (kind_ == LiveMetricKind::sum) {
    snapshot.value = value();
    return snapshot;
  }
  auto state = histogram();
  snapshot.count = state.count;
  snapshot.sum = state.sum;
  snapshot.min = state.min;
  snapshot.max = state.max;
  snapshot.bucketCounts = std::move(state.bucketCounts);
  snapshot.explicitBounds = std::move(state.explicitBounds);
  return snapshot;
}

LiveMetricEntry& LiveMetricAccumulator::entryOf(std::string key, const std::string& unit, LiveMetricKind kind) {
  const auto found = index_.find(key);
  // Unit and kind stay those of the first point seen for the key; the arguments of later calls are
  // not used.
  if (found != index_.end()) return entries_[found->second];
  // Records the position the new entry is about to take, so it has to come before the
  // emplace_back. The returned reference holds only until the next new entry, which may move the
  // vector; callers use it at once.
  index_.emplace(key, entries_.size());
  return entries_.emplace_back(std::move(key), unit, kind);
}

bool LiveMetricAccumulator::addMetric(const Metric& metric) {
  const std::string unit = metric.unit.value_or("");
  bool added = false;
  if (metric.sum) {
    for (const auto& point : metric.sum->dataPoints) {
      entryOf(metricKey(metric.name, point.attributes), unit, LiveMetricKind::sum)
          .addSumPoint(point, metric.sum->aggregationTemporality);
      added = true;
    }
  }
  if (metric.gauge) {
    for (const auto& point : metric.gauge->dataPoints) {
      entryOf(metricKey(metric.name, point.attributes), unit, LiveMetricKind::sum).addGaugePoint(point);
      added = true;
    }
  }
  if (metric.histogram) {
    for (const auto& point : metric.histogram->dataPoints) {
      entryOf(metricKey(metric.name, point.attributes), unit, LiveMetricKind::histogram)
          .addHistogramPoint(point, metric.histogram->aggregationTemporality);
      added = true;
    }
  }
  return added;
}

bool LiveMetricAccumulator::addExport(const OtlpMetricExport& exported) {
  bool added = false;
  for (const auto& resource : exported.resourceMetrics) {
    for (const auto& scope : resource.scopeMetrics) {
      // The call stands left of the ||, so it still runs once added is true.
      for (const auto& metric : scope.metrics) added = addMetric(metric) || added;
    }
  }
  return added;
}

void LiveMetricAccumulator::clear() {
  // The two go together: index_ holds positions in entries_.
  entries_.clear();
  index_.clear();
}

std::vector<LiveMetricSnapshot> LiveMetricAccumulator::snapshots() const {
  std::vector<LiveMetricSnapshot> all;
  all.reserve(entries_.size());
  for (const auto& entry : entries_) all.push_back(entry.snapshot());
  std::sort(all.begin(), all.end(), [](const LiveMetricSnapshot& a, const LiveMetricSnapshot& b) { return a.key < b.key; });
  return all;
}

}  // namespace tandrel::devtools
