#pragma once

// The browser-based web-authentication broker, on "tandrel/web_auth":
//   "authenticate" {"url": http(s) address, "callbackUrlScheme": text,
//       "timeoutSeconds": number or null} → the redirect URL, once the
//       browser returns to that scheme
//   "cancel" → null
// The address opens in the system browser (browser_launcher.h: the
// "BROWSER" convention first). The redirect comes back through
// the desktop's scheme handler (CallbackUrlReceiver). Only a redirect with
// the awaited scheme, while a sign-in is under way, completes it; a new
// sign-in, "cancel" and the time-out end the previous one with the error
// "CANCELED". Embedded web views and ephemeral sessions are not offered here.

#include "async/clock.h"
#include "async/future.h"
#include "engine/method_channel.h"
#include "engine/plugin_registry.h"
#include "plugins/callback_url_relay.h"

#include <optional>

namespace tandrel::plugins {

class WebAuthenticationPlugin final : public engine::Plugin {
public:
  static constexpr const char* kChannel = "tandrel/web_auth";

  static void registerWith(engine::PluginRegistrar& registrar);
  WebAuthenticationPlugin(engine::BinaryMessenger& messenger, const QString& serverName);
  ~WebAuthenticationPlugin() override;

private:
  struct Pending {
    async::Completer<Json> completer;
    QString scheme;
    async::Timer timeout;
  };

  async::Future<Json> handle(const engine::MethodCall& call);
  void finish(const QUrl& url);
  void cancel(const std::string& message);

  engine::MethodChannel channel_;
  CallbackUrlReceiver receiver_;
  std::optional<Pending> pending_;
};

}  // namespace tandrel::plugins
