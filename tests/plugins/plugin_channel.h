#pragma once

// A plugin under test on an engine messenger of its own, called from App's end.

#include "engine/engine_messenger.h"
#include "engine/method_channel.h"
#include "support/test_support.h"

#include <memory>
#include <string>

namespace tandrel::testing {

class PluginChannel {
public:
  explicit PluginChannel(const char* channel) : app_(channel, messenger_.appEnd()) {}

  [[nodiscard]] engine::BinaryMessenger& platform() { return messenger_.platformEnd(); }
  [[nodiscard]] engine::MethodChannel& app() { return app_; }

  // The call's result (rethrowing its failure).
  Json call(const std::string& method, Json arguments = nullptr) {
    return waitFor(app_.invokeMethod(method, std::move(arguments)));
  }
  // The code of the call's PlatformException ("" when it succeeded).
  std::string errorCode(const std::string& method, Json arguments = nullptr) {
    auto future = app_.invokeMethod(method, std::move(arguments));
    errorOf(future);
    if (!future.hasError()) return {};
    if (const auto* e = errorAs<engine::PlatformException>(future.error())) return e->code();
    return "not a platform error: " + describeError(future.error());
  }

private:
  engine::EngineMessenger messenger_;
  engine::MethodChannel app_;
};

}  // namespace tandrel::testing
