#pragma once

// The web-authentication broker: opens an authorization address in the
// browser and completes with the address of the redirect that came back to
// the application's URL scheme. The desktop's broker is the native plugin on
// "tandrel/web_auth" (system browser, scheme handler, hand-over to the running
// instance); it fails with a PlatformException whose code is "CANCELED" when
// the sign-in was cancelled or timed out. It offers neither embedded web views
// nor ephemeral sessions, so those wishes of a request go unused there.

#include "async/clock.h"
#include "async/future.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <string>

namespace tandrel::studio {

struct WebAuthenticationRequest {
  QUrl url;
  QString callbackUrlScheme;
  bool preferEphemeral = false;
  async::Duration timeout = std::chrono::seconds(300);
  bool useWebview = true;
  bool silentAuthentication = false;
};

class WebAuthBroker {
public:
  virtual ~WebAuthBroker() = default;
  [[nodiscard]] virtual async::Future<std::string> authenticate(const WebAuthenticationRequest& request) = 0;
};

// The broker over the native plugin's method channel.
class ChannelWebAuthBroker final : public WebAuthBroker {
public:
  [[nodiscard]] async::Future<std::string> authenticate(const WebAuthenticationRequest& request) override;
};

// The process's broker (the channel one).
[[nodiscard]] WebAuthBroker& defaultWebAuthBroker();

// The landing page that a broker with its own browser view shows once the
// redirect arrived: "Access Granted", closing itself after 1 ms.
[[nodiscard]] const QString& signInLandingPageHtml();

}  // namespace tandrel::studio
