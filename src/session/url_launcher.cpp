/*
 * Sends the fully percent-encoded address to the host's "launch" method and counts every reply but
 * a JSON true as false.
 */
#include "session/url_launcher.h"

#include "engine/method_channel.h"

namespace tandrel::studio {

async::Future<bool> launchUrl(const QUrl& url) {
  return engine::MethodChannel("tandrel/url_launcher")
      .invokeMethod("launch", Json{{"url", url.toString(QUrl::FullyEncoded).toStdString()}})
      .then([](const Json& launched) { return launched.is_boolean() && launched.get<bool>(); });
}

}  // namespace tandrel::studio
