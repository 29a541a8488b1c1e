/*
 * Runs one browser sign-in at a time: authenticate opens the address and returns a future that
 * stays pending until a callback URL, a cancel, a time-out, a newer sign-in or the plugin's end
 * settles it. receiver_ hands callback URLs to finish(); the other cases go through cancel(). Both
 * empty pending_ before settling, so whichever comes first decides the result.
 */
#include "plugins/web_authentication_plugin.h"

#include "core/errors.h"
#include "plugins/browser_launcher.h"
#include "plugins/plugin_support.h"

#include <chrono>
#include <cmath>

namespace tandrel::plugins {

void WebAuthenticationPlugin::registerWith(engine::PluginRegistrar& registrar) {
  registrar.addPlugin(std::make_unique<WebAuthenticationPlugin>(registrar.messenger(), callbackServerName()));
}

WebAuthenticationPlugin::WebAuthenticationPlugin(engine::BinaryMessenger& messenger, const QString& serverName)
    : channel_(kChannel, messenger), receiver_(serverName, [this](const QUrl& url) { finish(url); }) {
  channel_.setMethodCallHandler([this](const engine::MethodCall& call) { return handle(call); });
}

WebAuthenticationPlugin::~WebAuthenticationPlugin() {
  channel_.setMethodCallHandler({});
  cancel("The sign-in window closed");
}

async::Future<Json> WebAuthenticationPlugin::handle(const engine::MethodCall& call) {
  if (call.method == "cancel") {
    cancel("The sign-in was cancelled");
    return answer();
  }
  if (call.method != "authenticate") throw engine::MethodNotImplemented();
  const Json& args = argumentMap(call);
  const QUrl url(textArgument(args, "url"), QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
    throw ArgumentError("url", "The sign-in address must be an http or https URL");
  }
  // Lowered here and in finish(), so "MyApp" matches a callback with "myapp".
  const QString scheme = textArgument(args, "callbackUrlScheme").toLower();
  if (scheme.isEmpty()) throw ArgumentError("callbackUrlScheme", "The callback scheme is missing");
  const double timeout = json::optNumber(args, "timeoutSeconds").value_or(300);
  if (!std::isfinite(timeout) || timeout <= 0) throw ArgumentError("timeoutSeconds", "The time-out must be positive");

  // Placed after the argument checks, so an invalid call leaves a running sign-in alone.
  cancel("Another sign-in started");
  if (!openInBrowser(url)) {
    throw engine::PlatformException("LAUNCH_FAILED", "Unable to open the browser for the sign-in");
  }
  // Filled only once the browser has opened, so a failed launch leaves nothing pending.
  pending_.emplace();
  pending_->scheme = scheme;
  pending_->timeout = async::Timer::singleShot(
      std::chrono::duration_cast<async::Duration>(std::chrono::duration<double>(timeout)),
      [this] { cancel("The sign-in timed out"); });
  return pending_->completer.future();
}

void WebAuthenticationPlugin::finish(const QUrl& url) {
  // A URL with another scheme is dropped and the sign-in keeps waiting.
  if (!pending_ || url.scheme().toLower() != pending_->scheme) return;  // nobody asked for it
  // Taken out first because the reset destroys the pending entry. Settling comes last, so code
  // that runs on completion finds no sign-in pending.
  auto completer = pending_->completer;
  pending_.reset();
  completer.tryComplete(url.toString(QUrl::FullyEncoded).toStdString());
}

void WebAuthenticationPlugin::cancel(const std::string& message) {
  // Does nothing without a pending sign-in, so callers need not check first.
  if (!pending_) return;
  auto completer = pending_->completer;
  pending_.reset();
  completer.tryCompleteError(std::make_exception_ptr(engine::PlatformException("CANCELED", message)));
}

}  // namespace tandrel::plugins
