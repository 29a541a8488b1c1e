#pragma once

// The clipboard and file drops, on "tandrel/native_extensions".
// App calls:
//   "writeClipboard" {"items": [{"representations": [{"format": MIME type,
//       "text": text | "data": bytes}]}]} → null. The desktop clipboard holds
//       one item: the representations of all items are merged, the first
//       one of a format winning.
//   "readClipboardFormats" → [MIME type]
//   "readClipboard" {"format"} → text for text formats, bytes otherwise, or
//       null when the clipboard lacks the format
// The plugin calls App with:
//   "onDrop" {"x", "y", "paths": [text], "uris": [text]} when files or links
//       are dropped on the engine view and no view of App took them.

#include "engine/method_channel.h"
#include "engine/plugin_registry.h"

#include <QObject>
#include <QPointer>

namespace tandrel::plugins {

class NativeExtensionsPlugin final : public engine::Plugin, public QObject {
public:
  static constexpr const char* kChannel = "tandrel/native_extensions";

  static void registerWith(engine::PluginRegistrar& registrar);
  NativeExtensionsPlugin(engine::BinaryMessenger& messenger, QWidget* dropTarget);
  ~NativeExtensionsPlugin() override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  async::Future<Json> handle(const engine::MethodCall& call);

  engine::MethodChannel channel_;
  QPointer<QWidget> dropTarget_;
};

}  // namespace tandrel::plugins
