#pragma once

// Open and save panels, on "tandrel/file_selector":
//   "openFile" {"acceptedTypeGroups": [{"label", "extensions": [text],
//       "mimeTypes": [text]}], "initialDirectory", "confirmButtonText",
//       "multiple": bool} → [path] or null when cancelled
//   "getSavePath" {"acceptedTypeGroups", "initialDirectory",
//       "suggestedName", "confirmButtonText"} → path or null
//   "getDirectoryPath" {"initialDirectory", "confirmButtonText"} → path or null

#include "engine/method_channel.h"
#include "engine/plugin_registry.h"

#include <QPointer>
#include <QWidget>

namespace tandrel::plugins {

class FileSelectorPlugin final : public engine::Plugin {
public:
  static constexpr const char* kChannel = "tandrel/file_selector";

  static void registerWith(engine::PluginRegistrar& registrar);
  FileSelectorPlugin(engine::BinaryMessenger& messenger, QWidget* view);
  ~FileSelectorPlugin() override;

private:
  async::Future<Json> handle(const engine::MethodCall& call);

  engine::MethodChannel channel_;
  QPointer<QWidget> view_;
};

}  // namespace tandrel::plugins
