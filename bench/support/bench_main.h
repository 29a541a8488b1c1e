#pragma once

// The one way a benchmark program runs its benchmarks. Programs with nothing
// to set up link tandrel_bench_main (a QCoreApplication) or
// tandrel_bench_widgets_main (a QApplication on the offscreen platform unless
// QT_QPA_PLATFORM names another) and write no main of their own; programs
// that set up or tear down around the run call runBenchmarks from theirs.

#include "support/bench_ratios.h"

#include <cstdint>

namespace tandrel::bench {

// runBenchmarksWithRatios without judged pairs.
inline int runBenchmarks(int argc, char** argv) { return runBenchmarksWithRatios(argc, argv, {}); }

// Widgets draw on the offscreen platform unless the caller chose one.
void useOffscreenPlatformByDefault();

// The process's resident memory now, in bytes (0 where /proc cannot tell).
[[nodiscard]] std::int64_t residentBytes();

}  // namespace tandrel::bench
