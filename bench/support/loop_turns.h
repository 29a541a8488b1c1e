#pragma once

// What a long job costs the event loop's thread while it waits for the job:
// the loop turns (events and microtasks) until `done`, each timed in the
// thread's CPU time, so that waiting for the worker costs nothing and a
// preempted turn is not counted as a stall.

#include "async/event_loop.h"
#include "support/bench_main.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <functional>

namespace tandrel::bench {

struct LoopTurns {
  double longestMs = 0;  // the longest turn
  double totalMs = 0;    // the thread's CPU time in all of them
};

// Turns the loop until `done`; `first`, timed as a turn of its own, starts
// the job.
inline LoopTurns turnLoopUntil(const std::function<void()>& first, const std::function<bool()>& done) {
  LoopTurns turns;
  const auto timed = [&](const std::function<void()>& turn) {
    const double start = threadCpuMillis();
    turn();
    const double ms = threadCpuMillis() - start;
    turns.longestMs = std::max(turns.longestMs, ms);
    turns.totalMs += ms;
  };
  timed(first);
  while (!done()) {
    timed([] {
      async::drainMicrotasks();
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
      async::drainMicrotasks();
    });
  }
  return turns;
}

}  // namespace tandrel::bench
