#include "tools/loopback_platform/room_telemetry.h"

#include "core/timestamp.h"

#include <QFile>

#include <array>
#include <string>

namespace tandrel::loopback {
namespace {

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

std::vector<Json> readSdkExports() {
#ifdef TANDREL_OTEL_LOG_FIXTURES
  QFile file(QStringLiteral(TANDREL_OTEL_LOG_FIXTURES));
  if (file.open(QIODevice::ReadOnly)) {
    const Json parsed = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (parsed.is_array()) return parsed.get<std::vector<Json>>();
  }
#endif
  return {};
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

std::int64_t nowUnixNano() { return Timestamp::systemNow().micros() * 1000; }

}  // namespace

RoomTelemetrySource::RoomTelemetrySource(testing::TestDeveloperToolkit& developer, QObject* parent)
    : QObject(parent), developer_(developer), sdkExports_(readSdkExports()) {
  timer_.setInterval(kTickMs);
  connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
  timer_.start();
}

Json RoomTelemetrySource::ownExport(std::uint64_t first, int count, std::int64_t unixNano) {
  Json records = Json::array();
  for (std::uint64_t i = first; i < first + std::uint64_t(count); ++i) {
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

void RoomTelemetrySource::tick() {
  ++ticks_;
  std::vector<testing::HostedToolCall*> listening;
  for (const auto& call : developer_.logCalls()) {
    if (!call->isInputClosed()) listening.push_back(call.get());
  }
  if (listening.empty()) return;
  const std::int64_t now = nowUnixNano();
  std::vector<Json> exports;
  if (burst_) {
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
  for (auto* call : listening) {
    for (const auto& exported : exports) testing::TestDeveloperToolkit::sendRecord(*call, "otel.log", exported);
  }
}

}  // namespace tandrel::loopback
