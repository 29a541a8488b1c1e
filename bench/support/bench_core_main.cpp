/*
 * Runs the linked benchmarks under a QCoreApplication, without judged ratios.
 */
#include "support/bench_main.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return tandrel::bench::runBenchmarks(argc, argv);
}
