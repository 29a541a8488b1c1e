#pragma once

// The desktop updater's native side, on the method channel
// "tandrel_desktop_updater":
//   "checkAndDownloadUpdate" {"updateUrl": text, "channel": text or null}
//   "restartToUpdate" (no arguments)
// This desktop has no updater that could fetch and install a build yet, so
// both answer the error "unsupported" once their arguments check out; App
// does not call them here, as it knows the platform has no desktop updates.

#include "engine/method_channel.h"
#include "engine/plugin_registry.h"

namespace tandrel::plugins {

class TandrelDesktopUpdaterPlugin final : public engine::Plugin {
public:
  static constexpr const char* kChannel = "tandrel_desktop_updater";

  static void registerWith(engine::PluginRegistrar& registrar);
  explicit TandrelDesktopUpdaterPlugin(engine::BinaryMessenger& messenger);
  ~TandrelDesktopUpdaterPlugin() override;

private:
  async::Future<Json> handle(const engine::MethodCall& call);

  engine::MethodChannel channel_;
};

}  // namespace tandrel::plugins
