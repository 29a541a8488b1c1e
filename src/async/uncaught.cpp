#include "async/uncaught.h"

#include "async/errors.h"
#include "core/errors.h"
#include "core/logging.h"

#include <algorithm>

namespace tandrel::async {

namespace {
UncaughtErrorCapture*& innermost() {
  static UncaughtErrorCapture* capture = nullptr;
  return capture;
}
UncaughtObserver& observer() {
  static UncaughtObserver o;
  return o;
}
}  // namespace

void reportUncaught(std::exception_ptr error, std::string_view context) {
  // An abandoned completer only unwinds its waiters. Coroutines, continuations
  // and completers hand its error on as a plain failure, so it is told apart
  // here, wherever it ends up unobserved.
  if (errorAs<AbandonedError>(error)) return;
  if (auto* capture = innermost()) {
    capture->errors_.push_back(error);
    return;
  }
  std::string message = "Uncaught error";
  if (!context.empty()) {
    message += " in ";
    message += context;
  }
  message += ": ";
  message += describeError(error);
  rootLogger().warning(message);
  if (auto& o = observer()) o(message);
}

UncaughtErrorCapture::UncaughtErrorCapture() : outer_(innermost()) { innermost() = this; }
UncaughtErrorCapture::~UncaughtErrorCapture() { innermost() = outer_; }

std::vector<std::string> UncaughtErrorCapture::messages() const {
  std::vector<std::string> out;
  out.reserve(errors_.size());
  for (auto& e : errors_) out.push_back(describeError(e));
  return out;
}

bool UncaughtErrorCapture::contains(std::string_view text) const {
  auto m = messages();
  return std::any_of(m.begin(), m.end(),
                     [&](const std::string& s) { return s.find(text) != std::string::npos; });
}

void setUncaughtObserver(UncaughtObserver o) { observer() = std::move(o); }

}  // namespace tandrel::async
