#pragma once

// The loopback room's telemetry: while a client listens to the developer
// log stream, the room streams OTLP log exports to it at a steady rate:
// its own records (terminal colours, every severity) mixed with exports
// that npm's OpenTelemetry SDK wrote (recorded at build time; re-stamped to
// now). With the burst switch on, it streams 100 000 lines a second in
// exports of 1 000 records.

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

  // One of the room's own exports of `count` records, numbered from `first`.
  [[nodiscard]] static Json ownExport(std::uint64_t first, int count, std::int64_t unixNano);

private:
  void tick();

  testing::TestDeveloperToolkit& developer_;
  QTimer timer_;
  std::vector<Json> sdkExports_;
  std::uint64_t sent_ = 0;
  std::uint64_t ticks_ = 0;
  bool burst_ = false;
};

}  // namespace tandrel::loopback
