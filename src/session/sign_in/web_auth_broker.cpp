/*
 * Hands a sign-in request to the native plugin as one method call and turns its reply into the
 * redirect address, with a single shared broker for the process.
 */
#include "session/sign_in/web_auth_broker.h"

#include "core/json.h"
#include "engine/method_channel.h"

namespace tandrel::studio {

async::Future<std::string> ChannelWebAuthBroker::authenticate(const WebAuthenticationRequest& request) {
  const Json arguments = {
      {"url", request.url.toString(QUrl::FullyEncoded).toStdString()},
      {"callbackUrlScheme", request.callbackUrlScheme.toStdString()},
      {"timeoutSeconds", std::chrono::duration_cast<std::chrono::seconds>(request.timeout).count()},
  };
  return engine::MethodChannel("tandrel/web_auth").invokeMethod("authenticate", arguments).then([](const Json& url) {
    // Throwing inside the continuation fails the returned future, so a reply that is not a text
    // reaches the caller like the plugin's own errors.
    if (!url.is_string()) throw TypeError("The web-authentication broker returned no address");
    return url.get<std::string>();
  });
}

WebAuthBroker& defaultWebAuthBroker() {
  // Constructed at the first call and kept until the process ends, so callers may hold on to the
  // reference.
  static ChannelWebAuthBroker broker;
  return broker;
}

const QString& signInLandingPageHtml() {
  static const QString html = QStringLiteral(
      "<!DOCTYPE html><html><head><title>Access Granted</title></head>"
      "<body style=\"font-family: system-ui, sans-serif; font-size: 2em; text-align: center; "
      "display: flex; flex-direction: column; justify-content: center; height: 90vh;\">"
      "<div>This page should automatically close.</div><div>You may also close this page manually now.</div>"
      "<script>setTimeout(function () { window.close(); }, 1);</script></body></html>");
  return html;
}

}  // namespace tandrel::studio
