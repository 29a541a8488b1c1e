#include "support/bench_main.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace tandrel::bench {

void useOffscreenPlatformByDefault() { setenv("QT_QPA_PLATFORM", "offscreen", 0); }

std::int64_t residentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;  // "VmRSS:   1234 kB"
  }
  return 0;
}

}  // namespace tandrel::bench
