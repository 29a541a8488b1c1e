/*
 * Decides whether a credential may be sent to an address and refuses by throwing.
 * requireSecureTokenTransport looks only at the scheme and the host, and asks isLoopbackHost about
 * the host when the scheme is ws or http.
 */
#include "tandrel/common/token_transport.h"

#include "core/errors.h"

#include <QHostAddress>

#include <string>

namespace tandrel {

bool isLoopbackHost(const QString& host) {
  const QString name = host.toLower();
  if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost"))) return true;
  QHostAddress address;
  return address.setAddress(host) && address.isLoopback();
}

void requireSecureTokenTransport(const QUrl& url, std::string_view credential) {
  const QString scheme = url.scheme().toLower();
  const bool plainWs = scheme == QLatin1String("ws");
  if (!plainWs && scheme != QLatin1String("http")) return;
  if (!url.host().isEmpty() && isLoopbackHost(url.host())) return;
  // Only scheme and host are shown: the rest of an address may carry data.
  QString host = url.host(QUrl::FullyEncoded);
  if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
  const std::string where = scheme.toStdString() + "://" + host.toStdString();
  const std::string plain = plainWs ? "ws:" : "http:";
  const std::string secure = plainWs ? "wss:" : "https:";
  throw ArgumentError("url",
                      "refusing to send " + std::string(credential) + " to " + where + ": plain " + plain +
                          " is only used for loopback hosts; use " + secure,
                      where);
}

}  // namespace tandrel
