/*
 * Answers shareFiles by opening the folder of the first path with the desktop's handler; the other
 * arguments are not read.
 */
#include "plugins/share_plugin.h"

#include "core/errors.h"
#include "plugins/plugin_support.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace tandrel::plugins {

void SharePlugin::registerWith(engine::PluginRegistrar& registrar) {
  registrar.addPlugin(std::make_unique<SharePlugin>(registrar.messenger()));
}

SharePlugin::SharePlugin(engine::BinaryMessenger& messenger) : channel_(kChannel, messenger) {
  channel_.setMethodCallHandler([](const engine::MethodCall& call) -> async::Future<Json> {
    if (call.method != "shareFiles") throw engine::MethodNotImplemented();
    const Json& paths = json::reqArray(argumentMap(call), "paths");
    // Later entries are neither checked nor used, so files from several folders show just the
    // folder of the first.
    if (paths.empty() || !paths[0].is_string()) throw ArgumentError("paths", "No file to share");
    const QFileInfo first(QString::fromStdString(paths[0].get<std::string>()));
    // absolutePath() leaves out the file name: /tmp/a/b.pdf opens /tmp/a. A missing file gives
    // "unavailable" without opening anything.
    const bool shown = first.exists() && QDesktopServices::openUrl(QUrl::fromLocalFile(first.absolutePath()));
    return answer({{"status", shown ? "success" : "unavailable"}});
  });
}

SharePlugin::~SharePlugin() { channel_.setMethodCallHandler({}); }

}  // namespace tandrel::plugins
