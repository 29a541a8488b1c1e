#pragma once

// The application's package information, on "tandrel/package_info":
//   "getAll" → {"appName", "packageName", "version", "buildNumber"}
// read from the application object (names and version set by the host).

#include "engine/method_channel.h"
#include "engine/plugin_registry.h"

namespace tandrel::plugins {

class PackageInfoPlugin final : public engine::Plugin {
public:
  static constexpr const char* kChannel = "tandrel/package_info";

  static void registerWith(engine::PluginRegistrar& registrar);
  explicit PackageInfoPlugin(engine::BinaryMessenger& messenger);
  ~PackageInfoPlugin() override;

private:
  engine::MethodChannel channel_;
};

}  // namespace tandrel::plugins
