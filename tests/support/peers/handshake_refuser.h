#pragma once

// A raw TCP server that refuses every WebSocket upgrade: it reads the request
// head, answers with the chosen HTTP status line (a short text body, then
// "Connection: close") and closes. QWebSocketServer cannot choose the status
// of a refusal; this can (401, 403, 404, 429, 503 ...).

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <memory>
#include <vector>

class QTcpServer;

namespace tandrel::testing {

class HandshakeRefuser final : public QObject {
public:
  // An empty phrase takes the standard one for the status.
  explicit HandshakeRefuser(int status = 403, QByteArray phrase = {});
  ~HandshakeRefuser() override;

  void setStatus(int status, QByteArray phrase = {});
  [[nodiscard]] int status() const { return status_; }

  [[nodiscard]] quint16 port() const;
  // "ws://127.0.0.1:<port>" followed by `pathAndQuery`.
  [[nodiscard]] QUrl url(const QString& pathAndQuery = QStringLiteral("/rooms/test")) const;

  // The request heads received (request line and headers), in order.
  [[nodiscard]] const std::vector<QByteArray>& requests() const { return requests_; }

private:
  void onNewConnection();

  std::unique_ptr<QTcpServer> server_;
  int status_;
  QByteArray phrase_;
  std::vector<QByteArray> requests_;
};

}  // namespace tandrel::testing
