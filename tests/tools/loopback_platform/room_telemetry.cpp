/*
 * Plays the part of a room that emits telemetry, driven by one repeating timer. Each tick finds
 * the log calls whose input is still open, builds the exports due at that moment once, and sends
 * the same ones to every such call. Recorded exports are read at construction and kept unchanged;
 * copies are given new times, and for traces new ids, before they go out. The counters for
 * records, traces and metrics advance only when something is sent, while the tick counter runs on
 * without listeners and sets the rhythm.
 */
#include "tools/loopback_platform/room_telemetry.h"

#include "core/timestamp.h"

#include <QFile>
#include <QString>

#include <array>
#include <string>

namespace tandrel::loopback {
namespace {

// Samples for a terminal-style view: basic, 256-colour and 24-bit escape sequences, bold, italic
// and underline, and one line that overwrites itself with carriage returns. Plain text comes last.
constexpr std::array<const char*, 8> kTelemetryLines = {
    "\x1b[32mready\x1b[0m: listening on \x1b[1m:8080\x1b[0m",
    "GET /rooms/ops/files \x1b[32m200\x1b[0m in \x1b[38;5;244m12 ms\x1b[0m",
    "\x1b[1;33mslow request\x1b[0m POST /messages took \x1b[38;5;208m1250 ms\x1b[0m",
    "\x1b[31;1merror\x1b[0m \x1b[4mconnection refused\x1b[24m by 10.0.0.7:5432 (retrying in 2 s)",
    "sync: 3 documents merged, \x1b[36m1 conflict\x1b[0m resolved",
    "download progress 10%\rdownload progress 55%\rdownload progress 100%",
    "\x1b[38;2;120;200;255magent\x1b[0m replied in thread \x1b[3mweekly sync\x1b[0m",
    "cache miss for key user:1842, fetching from the store",
};

// Returns an empty list for an empty path, a file that won't open, invalid JSON or JSON that isn't
// an array. The last argument of parse turns exceptions off, so bad content ends up in the
// is_array test instead of stopping the start.
std::vector<Json> readRecordedExports(const char* path) {
  QFile file(QString::fromUtf8(path));
  if (path[0] != 0 && file.open(QIODevice::ReadOnly)) {
    const Json parsed = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (parsed.is_array()) return parsed.get<std::vector<Json>>();
  }
  return {};
}

#ifndef TANDREL_OTEL_LOG_FIXTURES
#define TANDREL_OTEL_LOG_FIXTURES ""
#endif
#ifndef TANDREL_OTEL_TRACE_FIXTURES
#define TANDREL_OTEL_TRACE_FIXTURES ""
#endif
#ifndef TANDREL_OTEL_METRIC_FIXTURES
#define TANDREL_OTEL_METRIC_FIXTURES ""
#endif

// A nanosecond time in the text form the serializer writes, moved by `shift`
// (a time of 0, a span still running, stays 0).
void shiftedTime(Json& value, std::int64_t shift) {
  if (!value.is_string()) return;
  const std::int64_t at = std::stoll(value.get<std::string>());
  if (at != 0) value = std::to_string(at + shift);
}

// The earliest time of a trace fixture, so that a round starts at now.
std::int64_t earliestSpanStart(const std::vector<Json>& exports) {
  // Zero means that no start was found yet, so it's also the result for exports without a dated
  // span. Starts of 0, 500 and 300 give 300.
  std::int64_t earliest = 0;
  for (const auto& exported : exports) {
    for (const auto& resource : exported.value("resourceSpans", Json::array())) {
      for (const auto& scope : resource.value("scopeSpans", Json::array())) {
        for (const auto& span : scope.value("spans", Json::array())) {
          const auto at = std::stoll(span.value("startTimeUnixNano", std::string("0")));
          if (at != 0 && (earliest == 0 || at < earliest)) earliest = at;
        }
      }
    }
  }
  return earliest;
}

// The recorded export with its records' times moved to `unixNano`.
Json restamped(Json exported, std::int64_t unixNano) {
  for (auto& resource : exported["resourceLogs"]) {
    for (auto& scope : resource["scopeLogs"]) {
      for (auto& record : scope["logRecords"]) {
        record["timeUnixNano"] = std::to_string(unixNano);
        record["observedTimeUnixNano"] = std::to_string(unixNano);
      }
    }
  }
  return exported;
}

// The clock is read in microseconds, so the last three digits are always 0.
std::int64_t nowUnixNano() { return Timestamp::systemNow().micros() * 1000; }

}  // namespace

// The timer starts right away and ticks as soon as an event loop runs. The toolkit is held by
// reference and must outlive this object.
RoomTelemetrySource::RoomTelemetrySource(testing::TestDeveloperToolkit& developer, QObject* parent)
    : QObject(parent),
      developer_(developer),
      sdkExports_(readRecordedExports(TANDREL_OTEL_LOG_FIXTURES)),
      traceExports_(readRecordedExports(TANDREL_OTEL_TRACE_FIXTURES)),
      metricExports_(readRecordedExports(TANDREL_OTEL_METRIC_FIXTURES)) {
  timer_.setInterval(kTickMs);
  connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
  timer_.start();
}

Json RoomTelemetrySource::ownExport(std::uint64_t first, int count, std::int64_t unixNano) {
  Json records = Json::array();
  for (std::uint64_t i = first; i < first + std::uint64_t(count); ++i) {
    // Since 5 and 24 share no factor, any 24 records in a row cover each severity from 1 to 24
    // once: record 0 gets 1, record 1 gets 6, record 5 gets 2. The number in the text and in
    // request.id makes gaps or repeats visible to the receiver.
    records.push_back({{"timeUnixNano", std::to_string(unixNano)},
                       {"severityNumber", int(1 + (i * 5) % 24)},
                       {"body", {{"stringValue", std::string(kTelemetryLines[i % kTelemetryLines.size()]) +
                                                     " #" + std::to_string(i)}}},
                       {"attributes",
                        {{{"key", "request.id"}, {"value", {{"stringValue", "r-" + std::to_string(i)}}}},
                         {{"key", "attempt"}, {"value", {{"intValue", int(i % 3)}}}}}}});
  }
  return {{"resourceLogs",
           {{{"resource", {{"attributes", {{{"key", "service.name"}, {"value", {{"stringValue", "loopback-room"}}}}}}}},
             {"scopeLogs", {{{"scope", {{"name", "loopback.toolkit"}}}, {"logRecords", records}}}}}}}};
}

// Splits n into a position in the recording and a round. With 4 recorded exports, n = 9 is export
// 1 of round 2. The empty check also guards the remainder against division by zero.
Json RoomTelemetrySource::traceExport(std::uint64_t n, std::int64_t unixNano) const {
  if (traceExports_.empty()) return Json::object();
  Json exported = traceExports_[n % traceExports_.size()];
  const auto round = n / traceExports_.size();
  // A round's spans start now, measured from the first export of the round.
  const std::int64_t shift = unixNano - earliestSpanStart({traceExports_.front()}) -
                             std::int64_t(n % traceExports_.size()) * kTickMs * 5 * 1'000'000;
  for (auto& resource : exported["resourceSpans"]) {
    for (auto& scope : resource["scopeSpans"]) {
      for (auto& span : scope["spans"]) {
        const std::string traceId = span.value("traceId", std::string());
        // The round replaces the first 8 hex digits, so round 10 starts with 0000000a. The rest
        // stays, which keeps an id's length and keeps the spans of one trace together across a
        // round's exports.
        span["traceId"] = QStringLiteral("%1").arg(round, 8, 16, QChar('0')).toStdString() +
                          (traceId.size() > 8 ? traceId.substr(8) : traceId);
        shiftedTime(span["startTimeUnixNano"], shift);
        shiftedTime(span["endTimeUnixNano"], shift);
      }
    }
  }
  return exported;
}

Json RoomTelemetrySource::metricExport(std::uint64_t n, std::int64_t unixNano) const {
  if (metricExports_.empty()) return Json::object();
  Json exported = metricExports_[n % metricExports_.size()];
  const auto round = std::int64_t(n / metricExports_.size());
  for (auto& resource : exported["resourceMetrics"]) {
    for (auto& scope : resource["scopeMetrics"]) {
      for (auto& metric : scope["metrics"]) {
        for (const char* kind : {"sum", "gauge", "histogram"}) {
          if (!metric.contains(kind)) continue;
          auto& data = metric[kind];
          // In OTLP the value 2 stands for cumulative. Gauges carry no such field and fall back to
          // 0, so their points get a new time only.
          const bool cumulative = data.value("aggregationTemporality", 0) == 2;
          for (auto& point : data["dataPoints"]) {
            point["timeUnixNano"] = std::to_string(unixNano);
            // A cumulative counter goes on growing from round to round.
            if (cumulative && point.contains("asDouble")) point["asDouble"] = point["asDouble"].get<double>() * double(round + 1);
          }
        }
      }
    }
  }
  return exported;
}

void RoomTelemetrySource::tick() {
  ++ticks_;
  std::vector<testing::HostedToolCall*> listening;
  for (const auto& call : developer_.logCalls()) {
    if (!call->isInputClosed()) listening.push_back(call.get());
  }
  // Returning before the counters move means that record numbers go on without a gap when the next
  // client listens.
  if (listening.empty()) return;
  const std::int64_t now = nowUnixNano();
  std::vector<Json> exports;
  if (burst_) {
    // 100 000 lines a second at 100 ms a tick make 10 000 lines, sent as ten exports of 1 000.
    const int perTick = kBurstLinesPerSecond * kTickMs / 1000;
    for (int done = 0; done < perTick; done += kBurstExportRecords) {
      exports.push_back(ownExport(sent_, kBurstExportRecords, now));
      sent_ += kBurstExportRecords;
    }
  } else {
    // Two lines a tick, and every second one of the SDK's exports.
    exports.push_back(ownExport(sent_, 2, now));
    sent_ += 2;
    if (!sdkExports_.empty() && ticks_ % 10 == 0) {
      exports.push_back(restamped(sdkExports_[(ticks_ / 10) % sdkExports_.size()], now));
    }
  }
  std::vector<std::pair<const char*, Json>> others;
  if (!traceExports_.empty() && ticks_ % 5 == 0) others.emplace_back("otel.trace", traceExport(tracesSent_++, now));
  // The remainder 5 puts metrics on ticks 5, 15, 25, half a second away from the SDK's log exports
  // on 10, 20, 30. Traces and metrics go on during a burst.
  if (!metricExports_.empty() && ticks_ % 10 == 5) others.emplace_back("otel.metric", metricExport(metricsSent_++, now));
  for (auto* call : listening) {
    for (const auto& exported : exports) testing::TestDeveloperToolkit::sendRecord(*call, "otel.log", exported);
    for (const auto& [type, exported] : others) testing::TestDeveloperToolkit::sendRecord(*call, type, exported);
  }
}

}  // namespace tandrel::loopback
