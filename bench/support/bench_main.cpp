/*
 * Independent helpers over the environment, the thread's CPU clock, /proc and a shell pipe; they
 * share no state.
 */
#include "support/bench_main.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

namespace tandrel::bench {

// The final 0 keeps a value already set. Call it before constructing QApplication, which reads the
// variable.
void useOffscreenPlatformByDefault() { setenv("QT_QPA_PLATFORM", "offscreen", 0); }

double threadCpuMillis() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

std::int64_t residentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The figure is in kB: 1234 gives 1263616 bytes.
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;  // "VmRSS:   1234 kB"
  }
  return 0;
}

std::string commandOutput(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  // A failing exit status discards even partial output.
  if (pclose(pipe) != 0) output.clear();
  return output;
}

}  // namespace tandrel::bench
