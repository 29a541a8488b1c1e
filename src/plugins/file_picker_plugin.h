#pragma once

// The file picker, on "tandrel/file_picker":
//   "pickFiles" {"allowMultiple": bool, "allowedExtensions": [text] or null,
//       "dialogTitle", "initialDirectory", "withData": bool} → null when
//       cancelled, else [{"path", "name", "size", "bytes" (with data)}]
//   "getDirectoryPath" {"dialogTitle", "initialDirectory"} → path or null
//   "saveFile" {"dialogTitle", "fileName", "initialDirectory",
//       "allowedExtensions", "bytes": bytes or null} → path or null; given
//       bytes are written to the chosen file
// Panels are window-modal over the engine view's window.

#include "engine/method_channel.h"
#include "engine/plugin_registry.h"

#include <QPointer>
#include <QWidget>

namespace tandrel::plugins {

class FilePickerPlugin final : public engine::Plugin {
public:
  static constexpr const char* kChannel = "tandrel/file_picker";

  static void registerWith(engine::PluginRegistrar& registrar);
  FilePickerPlugin(engine::BinaryMessenger& messenger, QWidget* view);
  ~FilePickerPlugin() override;

private:
  async::Future<Json> handle(const engine::MethodCall& call);

  engine::MethodChannel channel_;
  QPointer<QWidget> view_;
};

}  // namespace tandrel::plugins
