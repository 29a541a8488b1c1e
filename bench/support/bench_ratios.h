#pragma once

// Benchmarks are judged against a reference measured in the same process run
// (memcpy of the same bytes, a peer library on the same input), since the
// machine is shared and absolute rates drift from run to run.

#include <string>
#include <vector>

namespace tandrel::bench {

// `ours` and `reference` are benchmark names as registered (the function
// name, plus "/" and the capture name or arguments), without the suffixes
// the library adds ("/iterations:3", "/manual_time").
struct Ratio {
  std::string ours;
  std::string reference;
};

// Runs the benchmarks selected on the command line, reporting each one to
// the console as usual, then prints for every pair of which both ran the rate
// of `ours` divided by that of `reference` (bytes per second, else items per
// second). Returns the process exit code.
int runBenchmarksWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios);

}  // namespace tandrel::bench
