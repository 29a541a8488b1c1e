/*
 * Carries a URL from one process to another as a single encoded line over a local socket. The
 * sender picks the URL out of its arguments and writes it with blocking waits; the receiver is
 * driven by event-loop signals and calls its handler once a full line is there. Both sides must
 * use the same server name.
 */
#include "plugins/callback_url_relay.h"

#include "core/logging.h"

#include <QLocalSocket>

#include <unistd.h>

namespace tandrel::plugins {

namespace {

// Longer messages are not sign-in redirects.
constexpr qsizetype kMaxUrlBytes = 64 * 1024;

const Logger& relayLogger() {
  static const Logger log("tandrel.plugins.web_auth");
  return log;
}

}  // namespace

QString callbackServerName() { return QStringLiteral("tandrel-studio-callback-%1").arg(getuid()); }

std::optional<QUrl> callbackUrlInArguments(const QStringList& arguments) {
  // Argument 0 is the program itself.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QUrl url(arguments[i], QUrl::StrictMode);
    if (url.isValid() && url.scheme() == QLatin1String(kAppUrlScheme)) return url;
  }
  return std::nullopt;
}

bool forwardCallbackUrl(const QUrl& url, const QString& serverName) {
  // Runs before any event loop, in a process that only forwards: waiting
  // here blocks nothing.
  QLocalSocket socket;
  socket.connectToServer(serverName);
  if (!socket.waitForConnected(2000)) return false;
  // The newline marks the end of the message; the receiver does nothing until it sees one. A true
  // result means the bytes were written, not that the handler ran.
  socket.write(url.toEncoded() + '\n');
  const bool sent = socket.waitForBytesWritten(2000);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(2000);
  return sent;
}

CallbackUrlReceiver::CallbackUrlReceiver(QString serverName, Handler handler) : handler_(std::move(handler)) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  // Listening also fails on a leftover socket, so a probe connection tells it from a live instance
  // before the name is removed.
  if (!server_.listen(serverName)) {
    QLocalSocket probe;
    probe.connectToServer(serverName);
    if (probe.waitForConnected(200)) {
      relayLogger().info("Another instance receives the sign-in redirects");
      return;
    }
    QLocalServer::removeServer(serverName);
    if (!server_.listen(serverName)) {
      relayLogger().warning("Unable to receive sign-in redirects: " + server_.errorString().toStdString());
      return;
    }
  }
  QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] { accept(); });
}

CallbackUrlReceiver::~CallbackUrlReceiver() { server_.close(); }

void CallbackUrlReceiver::accept() {
  // One signal can stand for several waiting connections, so the queue is drained.
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    const auto read = [this, socket] {
      // Tested before the newline, so an unfinished line is dropped once more than 65536 bytes
      // wait.
      if (socket->bytesAvailable() > kMaxUrlBytes) {
        socket->abort();
        return;
      }
      if (!socket->canReadLine()) return;
      const QUrl url = QUrl::fromEncoded(socket->readLine().trimmed(), QUrl::StrictMode);
      socket->disconnectFromServer();
      if (url.isValid() && handler_) handler_(url);
    };
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::readyRead, socket, read);
    read();  // what arrived with the connection
  }
}

}  // namespace tandrel::plugins
