#pragma once

// The URL launcher, on "tandrel/url_launcher":
//   "canLaunch" {"url"} → whether the text is an absolute URL the desktop
//       could open
//   "launch" {"url"} → whether the desktop's handler for it was started
// Web addresses open in the browser that "BROWSER" names, else through the
// desktop's URL handlers (xdg-open), as browser_launcher.h says.

#include "engine/method_channel.h"
#include "engine/plugin_registry.h"

namespace tandrel::plugins {

class UrlLauncherPlugin final : public engine::Plugin {
public:
  static constexpr const char* kChannel = "tandrel/url_launcher";

  static void registerWith(engine::PluginRegistrar& registrar);
  explicit UrlLauncherPlugin(engine::BinaryMessenger& messenger);
  ~UrlLauncherPlugin() override;

private:
  engine::MethodChannel channel_;
};

}  // namespace tandrel::plugins
