/*
 * Answers getAll with four strings read from the Qt application object at each call, so nothing is
 * cached and a value set late still shows up.
 */
#include "plugins/package_info_plugin.h"

#include "plugins/plugin_support.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace tandrel::plugins {

void PackageInfoPlugin::registerWith(engine::PluginRegistrar& registrar) {
  registrar.addPlugin(std::make_unique<PackageInfoPlugin>(registrar.messenger()));
}

PackageInfoPlugin::PackageInfoPlugin(engine::BinaryMessenger& messenger) : channel_(kChannel, messenger) {
  channel_.setMethodCallHandler([](const engine::MethodCall& call) -> async::Future<Json> {
    if (call.method != "getAll") throw engine::MethodNotImplemented();
    // Qt has no accessor for a build number, so it is read as a property of that name; an unset
    // property and a missing application object both give an empty text.
    const auto* app = QCoreApplication::instance();
    return answer({{"appName", QCoreApplication::applicationName().toStdString()},
                   {"packageName", QGuiApplication::desktopFileName().toStdString()},
                   {"version", QCoreApplication::applicationVersion().toStdString()},
                   {"buildNumber", app ? app->property("buildNumber").toString().toStdString() : std::string()}});
  });
}

PackageInfoPlugin::~PackageInfoPlugin() { channel_.setMethodCallHandler({}); }

}  // namespace tandrel::plugins
