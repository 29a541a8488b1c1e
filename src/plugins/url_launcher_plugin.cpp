/*
 * Tells App whether a text is an absolute URL and opens such URLs through openInBrowser(). Both
 * calls go through launchable(), so launch refuses whatever canLaunch denies.
 */
#include "plugins/url_launcher_plugin.h"

#include "plugins/browser_launcher.h"
#include "plugins/plugin_support.h"

#include <QUrl>

namespace tandrel::plugins {

namespace {

// An empty QUrl stands for "not launchable": "docs/a.html" has no scheme, is therefore relative
// and gives an empty one. StrictMode makes malformed text invalid instead of repairing it.
QUrl launchable(const Json& args) {
  const QUrl url(textArgument(args, "url"), QUrl::StrictMode);
  return url.isValid() && !url.isRelative() ? url : QUrl();
}

}  // namespace

void UrlLauncherPlugin::registerWith(engine::PluginRegistrar& registrar) {
  registrar.addPlugin(std::make_unique<UrlLauncherPlugin>(registrar.messenger()));
}

UrlLauncherPlugin::UrlLauncherPlugin(engine::BinaryMessenger& messenger) : channel_(kChannel, messenger) {
  channel_.setMethodCallHandler([](const engine::MethodCall& call) -> async::Future<Json> {
    if (call.method == "canLaunch") return answer(!launchable(argumentMap(call)).isEmpty());
    if (call.method == "launch") {
      const QUrl url = launchable(argumentMap(call));
      // The emptiness test comes first, so a refused URL never reaches openInBrowser().
      return answer(!url.isEmpty() && openInBrowser(url));
    }
    throw engine::MethodNotImplemented();
  });
}

UrlLauncherPlugin::~UrlLauncherPlugin() { channel_.setMethodCallHandler({}); }

}  // namespace tandrel::plugins
