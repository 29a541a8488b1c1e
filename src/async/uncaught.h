#pragma once

// The sink for failures nobody handles: a failed future that nobody listened
// to, a stream error without an error handler, a callback that threw. They are
// logged as warnings on the root logger ("Uncaught error: ..."), never
// std::terminate. Tests see them through UncaughtErrorCapture; the test main
// fails any test that leaves one uncaptured.

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::async {

void reportUncaught(std::exception_ptr error, std::string_view context = {});

// Runs `fn`, reporting anything it throws as uncaught.
template <class F>
void runGuarded(F&& fn, std::string_view context = {}) noexcept {
  try {
    fn();
  } catch (...) {
    reportUncaught(std::current_exception(), context);
  }
}

// While alive, the innermost capture receives every uncaught error instead of
// the log.
class UncaughtErrorCapture final {
public:
  UncaughtErrorCapture();
  ~UncaughtErrorCapture();
  UncaughtErrorCapture(const UncaughtErrorCapture&) = delete;
  UncaughtErrorCapture& operator=(const UncaughtErrorCapture&) = delete;

  [[nodiscard]] const std::vector<std::exception_ptr>& errors() const { return errors_; }
  // The messages of the captured errors, in order.
  [[nodiscard]] std::vector<std::string> messages() const;
  [[nodiscard]] bool contains(std::string_view text) const;
  void clear() { errors_.clear(); }

private:
  friend void reportUncaught(std::exception_ptr, std::string_view);
  std::vector<std::exception_ptr> errors_;
  UncaughtErrorCapture* outer_;
};

// An observer of errors that reach the log (no capture active); the test main
// uses it to fail the running test.
using UncaughtObserver = std::function<void(const std::string& message)>;
void setUncaughtObserver(UncaughtObserver observer);

}  // namespace tandrel::async
