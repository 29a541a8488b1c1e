#pragma once

// An agent's WebSocket for the chat client tests: a QWebSocketServer on
// 127.0.0.1 (random port, or none: a front door hands it connections with
// `accept`) that chooses the subprotocol "tandrel-msgpack",
// records every handshake's offered subprotocols and every frame the client
// sends (binary frames decoded from MessagePack), and sends what a test
// scripts: agent messages, raw frames, text, a close with a code, or an
// abrupt end without a close frame. `pause` stops accepting connections
// (attempts are refused) until `resume`.

#include "core/json.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace tandrel::testing {

class TestAgentSocketServer;

class AgentSocketConnection final {
public:
  [[nodiscard]] bool isOpen() const { return open_; }
  // "Sec-WebSocket-Protocol" as offered, and the one chosen.
  [[nodiscard]] const QByteArray& offeredProtocols() const { return offered_; }
  [[nodiscard]] const QString& chosenProtocol() const { return chosen_; }
  [[nodiscard]] bool hasAuthorizationHeader() const { return hasAuthorization_; }
  [[nodiscard]] const std::vector<Json>& received() const { return received_; }
  [[nodiscard]] std::vector<Json> receivedOf(const std::string& type) const;
  // The client's close frame, once the connection has ended.
  [[nodiscard]] std::optional<int> clientCloseCode() const { return clientCloseCode_; }

  void send(const Json& message);
  void sendBinary(const QByteArray& frame);
  void sendText(const QString& text);
  void close(int code, const QString& reason = {});
  // Ends TCP without a close frame.
  void drop();

private:
  friend class TestAgentSocketServer;
  QPointer<QWebSocket> socket_;
  bool open_ = true;
  QByteArray offered_;
  QString chosen_;
  bool hasAuthorization_ = false;
  std::vector<Json> received_;
  std::optional<int> clientCloseCode_;
};

class TestAgentSocketServer final : public QObject {
public:
  using MessageHandler = std::function<void(AgentSocketConnection&, const Json&)>;

  enum class Listening { yes, no };

  explicit TestAgentSocketServer(Listening listening = Listening::yes);
  ~TestAgentSocketServer() override;

  // A connection whose opening handshake is still unread.
  void accept(QTcpSocket* socket);

  [[nodiscard]] QUrl url(const QString& path = QStringLiteral("/agent")) const;
  void setOnMessage(MessageHandler handler) { onMessage_ = std::move(handler); }
  void setOnConnection(std::function<void(AgentSocketConnection&)> handler) { onConnection_ = std::move(handler); }

  // Refuses connections from now on; `resume` listens on the same port again.
  void pause();
  void resume();

  [[nodiscard]] std::size_t connectionCount() const { return connections_.size(); }
  [[nodiscard]] AgentSocketConnection& connection(std::size_t index) { return *connections_.at(index); }
  [[nodiscard]] AgentSocketConnection& last() { return *connections_.back(); }
  // Processes events until that many connections were accepted (real time
  // bound).
  bool waitForConnections(std::size_t count);
  // Sends to the newest open connection.
  void send(const Json& message);

private:
  void onNewConnection();

  std::unique_ptr<QWebSocketServer> server_;
  quint16 port_ = 0;
  std::vector<std::unique_ptr<AgentSocketConnection>> connections_;
  MessageHandler onMessage_;
  std::function<void(AgentSocketConnection&)> onConnection_;
};

}  // namespace tandrel::testing
