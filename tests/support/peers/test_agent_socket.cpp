/*
 * Accepts agent WebSocket connections and keeps one record per connection, which stays in
 * `connections_` after its socket has closed, so a test can still read what arrived.
 * `onNewConnection` fills the record from the handshake and hooks the socket's signals, which
 * append frames and note the close. Tests act through the record or through the server's `send`,
 * and the record's sending methods do nothing once the socket object is gone. All of this runs on
 * the Qt event loop, so a test must process events to see progress.
 */
#include "support/peers/test_agent_socket.h"

#include "support/test_support.h"
#include "tandrel_agents/messages/agent_message_pack.h"

#include <QHostAddress>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>

namespace tandrel::testing {

std::vector<Json> AgentSocketConnection::receivedOf(const std::string& type) const {
  std::vector<Json> out;
  std::copy_if(received_.begin(), received_.end(), std::back_inserter(out),
               [&](const Json& m) { return m.value("type", "") == type; });
  return out;
}

void AgentSocketConnection::send(const Json& message) { sendBinary(jsonToMessagePack(message)); }

void AgentSocketConnection::sendBinary(const QByteArray& frame) {
  if (socket_) socket_->sendBinaryMessage(frame);
}

void AgentSocketConnection::sendText(const QString& text) {
  if (socket_) socket_->sendTextMessage(text);
}

void AgentSocketConnection::close(int code, const QString& reason) {
  if (socket_) socket_->close(QWebSocketProtocol::CloseCode(code), reason);
}

void AgentSocketConnection::drop() {
  if (socket_) socket_->abort();
}

TestAgentSocketServer::TestAgentSocketServer(Listening listening)
    : server_(std::make_unique<QWebSocketServer>(QStringLiteral("test agent"), QWebSocketServer::NonSecureMode)) {
  server_->setSupportedSubprotocols({QStringLiteral("tandrel-msgpack")});
  QObject::connect(server_.get(), &QWebSocketServer::newConnection, this, [this] { onNewConnection(); });
  // Without listening `port_` stays 0, and connections come in through `accept` alone.
  if (listening == Listening::no) return;
  if (!server_->listen(QHostAddress::LocalHost)) throw std::runtime_error("test agent socket: cannot listen");
  port_ = server_->serverPort();
}

void TestAgentSocketServer::accept(QTcpSocket* socket) { server_->handleConnection(socket); }

TestAgentSocketServer::~TestAgentSocketServer() {
  for (auto& connection : connections_) {
    if (connection->socket_) {
      // Signals are cut first, because `abort` would otherwise run the `disconnected` handler
      // during teardown.
      connection->socket_->disconnect();
      connection->socket_->abort();
      delete connection->socket_.data();
    }
  }
}

QUrl TestAgentSocketServer::url(const QString& path) const {
  return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port_).arg(path));
}

void TestAgentSocketServer::pause() { server_->close(); }

void TestAgentSocketServer::resume() {
  if (!server_->isListening() && !server_->listen(QHostAddress::LocalHost, port_)) {
    throw std::runtime_error("test agent socket: cannot listen again");
  }
}

bool TestAgentSocketServer::waitForConnections(std::size_t count) {
  return pumpUntil([&] { return connections_.size() >= count; });
}

void TestAgentSocketServer::send(const Json& message) {
  // Newest first, so after a reconnect the message goes to the current connection. With no open
  // connection it is dropped silently.
  for (auto it = connections_.rbegin(); it != connections_.rend(); ++it) {
    if ((*it)->open_) {
      (*it)->send(message);
      return;
    }
  }
}

void TestAgentSocketServer::onNewConnection() {
  while (auto* socket = server_->nextPendingConnection()) {
    auto connection = std::make_unique<AgentSocketConnection>();
    // The raw pointer stays valid for the lambdas: growing the vector moves the `unique_ptr`s, not
    // the records, and no record is removed before destruction.
    auto* c = connection.get();
    c->socket_ = socket;
    const auto request = socket->request();
    c->offered_ = request.rawHeader("Sec-WebSocket-Protocol");
    c->hasAuthorization_ = request.hasRawHeader("Authorization");
    c->chosen_ = socket->subprotocol();
    // Stored before `onConnection_` runs, so that the handler already finds this connection
    // through `last()`.
    connections_.push_back(std::move(connection));
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this, [this, c](const QByteArray& frame) {
      Json message;
      try {
        message = messagePackToJson(frame);
      } catch (const std::exception& e) {
        // A frame that does not decode is recorded as an object with the error text instead of
        // being lost, so a test can assert on it.
        message = {{"undecodable", e.what()}};
      }
      c->received_.push_back(message);
      if (onMessage_) onMessage_(*c, message);
    });
    QObject::connect(socket, &QWebSocket::disconnected, this, [c] {
      c->open_ = false;
      if (c->socket_) c->clientCloseCode_ = int(c->socket_->closeCode());
    });
    if (onConnection_) onConnection_(*c);
  }
}

}  // namespace tandrel::testing
