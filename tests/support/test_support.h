#pragma once

// Helpers for tests that run on the event loop: wait for a future or a
// condition while Qt processes events, with a real-time bound.

#include "async/future.h"

#include <QString>

#include <chrono>
#include <functional>
#include <string>

namespace tandrel::testing {

using namespace std::chrono_literals;

// The real-time bound of a wait that should end: generous, since the suite
// runs under the sanitizers on a loaded machine, and a wait that ends costs
// only its own time.
inline constexpr std::chrono::milliseconds kWaitBound = 30s;

// Processes events until `done()` holds or `timeout` (real time) passes;
// returns whether it held.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kWaitBound);

// Processes events for `duration` of real time: only for tests of real
// time itself (and programs that let a screen settle); a test that checks
// that something did not happen waits for a later event that must follow it.
void pumpFor(std::chrono::milliseconds duration);

// Runs what is already queued, without waiting for anything new: the
// microtasks, and the events posted before this call (a marker posted last
// has run), with the microtasks they queued.
void runQueued();

// Waits for the future (real time bound) and returns its value, rethrowing its
// error. Fails the test (and throws) when it times out.
template <class T>
auto waitFor(const async::Future<T>& future, std::chrono::milliseconds timeout = kWaitBound) {
  if (!pumpUntil([&] { return future.isDone(); }, timeout)) {
    throw std::runtime_error("waitFor: timed out");
  }
  if constexpr (std::is_void_v<T>) {
    (void)future.get();
  } else {
    return future.get();
  }
}

// The message of the error the future failed with ("" when it did not fail).
template <class T>
std::string errorOf(const async::Future<T>& future, std::chrono::milliseconds timeout = kWaitBound) {
  pumpUntil([&] { return future.isDone(); }, timeout);
  if (!future.hasError()) return {};
  return describeError(future.error());
}

// The source tree and the build tree (set by CTest).
[[nodiscard]] std::string sourceDir();
[[nodiscard]] std::string binaryDir();

// A fresh temporary directory removed at the end of the test.
class TempDir final {
public:
  TempDir();
  ~TempDir();
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

}  // namespace tandrel::testing
