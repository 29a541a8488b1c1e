/*
 * Runs the registered benchmarks through a console reporter that also keeps a rate per benchmark
 * name, then prints how the requested pairs compare. The rates are filled in while the benchmarks
 * run, so the pairs are looked up only afterwards. The ratios are informative and do not change
 * the exit code.
 */
#include "support/bench_ratios.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace tandrel::bench {

namespace {

// Joins only function and arguments, as in BM_StudioListFirstPaint/100; suffixes for iterations or
// timing mode are left out, so pairs must be named without them.
std::string registeredName(const benchmark::BenchmarkReporter::Run& run) {
  const auto& name = run.run_name;
  return name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
}

double rateOf(const benchmark::BenchmarkReporter::Run& run) {
  // Bytes win when a run reports both; a run with neither gets 0.
  for (const char* counter : {"bytes_per_second", "items_per_second"}) {
    const auto it = run.counters.find(counter);
    if (it != run.counters.end()) return it->second.value;
  }
  return 0;
}

// The console reporter, noting each run's rate on the way.
class RateRecorder final : public benchmark::ConsoleReporter {
public:
  // Plain text, as the default reporter writes into a log.
  RateRecorder() : ConsoleReporter(OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Aggregates such as means are passed over, and a repeated benchmark keeps its last rate.
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) rates_[registeredName(run)] = rateOf(run);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  [[nodiscard]] const std::map<std::string, double>& rates() const { return rates_; }

private:
  std::map<std::string, double> rates_;
};

}  // namespace

int runBenchmarksWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RateRecorder reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  bool header = false;
  for (const Ratio& ratio : ratios) {
    const auto ours = reporter.rates().find(ratio.ours);
    const auto reference = reporter.rates().find(ratio.reference);
    // Skips pairs that a filter or an error left without a rate, and avoids dividing by zero.
    if (ours == reporter.rates().end() || reference == reporter.rates().end() || reference->second <= 0) continue;
    if (!header) {
      std::printf("\nRatios in this run (rate of the first / rate of the second):\n");
      header = true;
    }
    std::printf("  %-34s / %-40s %7.2f x\n", ratio.ours.c_str(), ratio.reference.c_str(),
                ours->second / reference->second);
  }
  return 0;
}

}  // namespace tandrel::bench
