/*
 * Answers the channel's two update calls with the error "unsupported" and keeps no state besides
 * the channel. Other method names get MethodNotImplemented, so a caller can tell a known but
 * unavailable call from an unknown one.
 */
#include "plugins/desktop_updater_plugin.h"

#include "plugins/plugin_support.h"

namespace tandrel::plugins {

namespace {

engine::PlatformException unsupported() {
  return engine::PlatformException("unsupported", "Desktop updates are not supported on this platform");
}

}  // namespace

void TandrelDesktopUpdaterPlugin::registerWith(engine::PluginRegistrar& registrar) {
  registrar.addPlugin(std::make_unique<TandrelDesktopUpdaterPlugin>(registrar.messenger()));
}

TandrelDesktopUpdaterPlugin::TandrelDesktopUpdaterPlugin(engine::BinaryMessenger& messenger)
    : channel_(kChannel, messenger) {
  channel_.setMethodCallHandler([this](const engine::MethodCall& call) { return handle(call); });
}

// The handler holds `this` and must not outlive the plugin.
TandrelDesktopUpdaterPlugin::~TandrelDesktopUpdaterPlugin() { channel_.setMethodCallHandler({}); }

async::Future<Json> TandrelDesktopUpdaterPlugin::handle(const engine::MethodCall& call) {
  if (call.method == "checkAndDownloadUpdate") {
    // Both values are dropped; reading them first lets a malformed call fail on its arguments
    // before "unsupported" is thrown.
    const Json& args = argumentMap(call);
    (void)json::reqString(args, "updateUrl");
    (void)json::optString(args, "channel");
    throw unsupported();
  }
  if (call.method == "restartToUpdate") throw unsupported();
  throw engine::MethodNotImplemented();
}

}  // namespace tandrel::plugins
