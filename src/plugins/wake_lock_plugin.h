#pragma once

// The wake lock, on "tandrel/wake_lock":
//   "toggle" {"enable": bool} → null
//   "isEnabled" → bool
// Enabling asks the desktop's screen saver (org.freedesktop.ScreenSaver on the
// session bus) to stay off until it is disabled again or the plugin goes.
// Without a session bus (headless) the lock is only recorded.

#include "engine/method_channel.h"
#include "engine/plugin_registry.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace tandrel::plugins {

class WakeLockPlugin final : public engine::Plugin {
public:
  static constexpr const char* kChannel = "tandrel/wake_lock";

  static void registerWith(engine::PluginRegistrar& registrar);
  explicit WakeLockPlugin(engine::BinaryMessenger& messenger);
  ~WakeLockPlugin() override;

private:
  void enable();
  void disable();
  static void release(std::uint32_t cookie);

  engine::MethodChannel channel_;
  bool enabled_ = false;
  std::optional<std::uint32_t> cookie_;  // the screen saver's inhibition
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace tandrel::plugins
