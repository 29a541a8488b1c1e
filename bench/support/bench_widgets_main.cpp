/*
 * Runs benchmarks under a QApplication, whose constructor loads the platform plugin, so the
 * default is set first.
 */
#include "support/bench_main.h"

#include <QApplication>

int main(int argc, char** argv) {
  tandrel::bench::useOffscreenPlatformByDefault();
  QApplication app(argc, argv);
  return tandrel::bench::runBenchmarks(argc, argv);
}
