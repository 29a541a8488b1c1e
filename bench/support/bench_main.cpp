#include "support/bench_main.h"

#include <cstdlib>

namespace tandrel::bench {

void useOffscreenPlatformByDefault() { setenv("QT_QPA_PLATFORM", "offscreen", 0); }

}  // namespace tandrel::bench
