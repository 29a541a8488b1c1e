#pragma once

// The one way a benchmark program runs its benchmarks. Programs with nothing
// to set up link tandrel_bench_main (a QCoreApplication) or
// tandrel_bench_widgets_main (a QApplication on the offscreen platform unless
// QT_QPA_PLATFORM names another) and write no main of their own; programs
// that set up or tear down around the run call runBenchmarks from theirs.

#include "support/bench_ratios.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace tandrel::bench {

// runBenchmarksWithRatios without judged pairs.
inline int runBenchmarks(int argc, char** argv) { return runBenchmarksWithRatios(argc, argv, {}); }

// Widgets draw on the offscreen platform unless the caller chose one.
void useOffscreenPlatformByDefault();

// The process's resident memory now, in bytes (0 where /proc cannot tell).
[[nodiscard]] std::int64_t residentBytes();

// The CPU time the calling thread has used, in ms: what a frame cost on a
// loaded machine, where preemption swells the wall time.
[[nodiscard]] double threadCpuMillis();

// What a shell command printed (empty when it failed), for benchmarks that
// time the same work in node beside ours.
[[nodiscard]] std::string commandOutput(const std::string& command);

// Frame times as the frame benchmarks report them: "longest_frame_ms",
// "mean_frame_ms" and "frames_over_16ms".
class FrameTimes final {
public:
  void add(double ms) {
    longest_ = std::max(longest_, ms);
    total_ += ms;
    ++frames_;
    if (ms > 16) ++over_;
  }
  void report(benchmark::State& state) const {
    state.counters["longest_frame_ms"] = longest_;
    state.counters["mean_frame_ms"] = frames_ ? total_ / frames_ : 0;
    state.counters["frames_over_16ms"] = over_;
  }

private:
  double longest_ = 0;
  double total_ = 0;
  int frames_ = 0;
  int over_ = 0;
};

}  // namespace tandrel::bench
