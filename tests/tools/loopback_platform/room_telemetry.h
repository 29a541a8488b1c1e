#pragma once

// The loopback room's telemetry: while a client listens to the developer
// log stream, the room streams OTLP log exports to it at a steady rate:
// its own records (terminal colours, every severity) mixed with exports
// that npm's OpenTelemetry SDK wrote (recorded at build time; re-stamped to
// now). With the burst switch on, it streams 100 000 lines a second in
// exports of 1 000 records. It also replays the trace exports (a request
// fan-out over three traces, some spans sent while running, re-sent,
// restated or re-parented; one export every half second, new trace ids
// each round) and the metric exports (delta token counters, a cumulative
// request counter that grows each round, a gauge, a latency histogram;
// one every second) that the SDKs wrote, their times moved to now.

#include "core/json.h"
#include "support/peers/test_developer_toolkit.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <vector>

namespace tandrel::loopback {

class RoomTelemetrySource final : public QObject {
public:
  static constexpr int kTickMs = 100;
  static constexpr int kBurstLinesPerSecond = 100'000;
  static constexpr int kBurstExportRecords = 1'000;

  explicit RoomTelemetrySource(testing::TestDeveloperToolkit& developer, QObject* parent = nullptr);

  void setBurst(bool burst) { burst_ = burst; }
  [[nodiscard]] bool isBurst() const { return burst_; }
  // The exports recorded from the SDK (empty when the build had no node).
  [[nodiscard]] const std::vector<Json>& sdkExports() const { return sdkExports_; }
  [[nodiscard]] const std::vector<Json>& traceExports() const { return traceExports_; }
  [[nodiscard]] const std::vector<Json>& metricExports() const { return metricExports_; }

  // The n-th trace export sent (round n / count, with its own trace ids)
  // and the n-th metric export, their times moved to `unixNano`.
  [[nodiscard]] Json traceExport(std::uint64_t n, std::int64_t unixNano) const;
  [[nodiscard]] Json metricExport(std::uint64_t n, std::int64_t unixNano) const;

  // One of the room's own exports of `count` records, numbered from `first`.
  [[nodiscard]] static Json ownExport(std::uint64_t first, int count, std::int64_t unixNano);

private:
  void tick();

  testing::TestDeveloperToolkit& developer_;
  QTimer timer_;
  std::vector<Json> sdkExports_;
  std::vector<Json> traceExports_;
  std::vector<Json> metricExports_;
  std::uint64_t tracesSent_ = 0;
  std::uint64_t metricsSent_ = 0;
  std::uint64_t sent_ = 0;
  std::uint64_t ticks_ = 0;
  bool burst_ = false;
};

}  // namespace tandrel::loopback
