#pragma once

// The share sheet, on "tandrel/share":
//   "shareFiles" {"paths": [text], "mimeTypes": [text] or null, "subject",
//       "text"} → {"status": "success" | "unavailable"}
// This desktop has no share sheet: the files are shown in their folder in
// the file manager, from where the user passes them on.

#include "engine/method_channel.h"
#include "engine/plugin_registry.h"

namespace tandrel::plugins {

class SharePlugin final : public engine::Plugin {
public:
  static constexpr const char* kChannel = "tandrel/share";

  static void registerWith(engine::PluginRegistrar& registrar);
  explicit SharePlugin(engine::BinaryMessenger& messenger);
  ~SharePlugin() override;

private:
  engine::MethodChannel channel_;
};

}  // namespace tandrel::plugins
