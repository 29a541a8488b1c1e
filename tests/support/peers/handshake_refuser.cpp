/*
 * Listens on a loopback port and turns away each WebSocket handshake with a plain HTTP status, so
 * a client sees its upgrade refused. Each connection collects its request until the head is
 * complete, records it, answers and closes. The status is read when the answer is built, so
 * setStatus also affects connections already open but not yet answered.
 */
#include "support/peers/handshake_refuser.h"

#include "support/peers/http_status_phrase.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <stdexcept>

namespace tandrel::testing {

HandshakeRefuser::HandshakeRefuser(int status, QByteArray phrase) : server_(std::make_unique<QTcpServer>()) {
  setStatus(status, std::move(phrase));
  // Port 0 lets the system pick a free port, which port() and url() then report.
  if (!server_->listen(QHostAddress::LocalHost, 0)) {
    throw std::runtime_error("handshake refuser: " + server_->errorString().toStdString());
  }
  connect(server_.get(), &QTcpServer::newConnection, this, [this] { onNewConnection(); });
}

HandshakeRefuser::~HandshakeRefuser() { server_->close(); }

void HandshakeRefuser::setStatus(int status, QByteArray phrase) {
  status_ = status;
  phrase_ = phrase.isEmpty() ? httpStatusPhrase(status) : std::move(phrase);
}

quint16 HandshakeRefuser::port() const { return server_->serverPort(); }

QUrl HandshakeRefuser::url(const QString& pathAndQuery) const {
  return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery));
}

void HandshakeRefuser::onNewConnection() {
  while (auto* socket = server_->nextPendingConnection()) {
    // Pending sockets start as children of the server; this object takes them over, since their
    // handlers use its members.
    socket->setParent(this);
    // The request may arrive in several reads, so the buffer lives in the handler and lasts as
    // long as the connection.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
      buffer->append(socket->readAll());
      auto end = buffer->indexOf("\r\n\r\n");
      if (end < 0) return;
      // The 4 keeps the blank line's "\r\n\r\n" in the recorded head.
      requests_.push_back(buffer->left(end + 4));
      // Status 403 with phrase "Forbidden" gives "403 Forbidden\n", a Content-Length of 14.
      QByteArray body = QByteArray::number(status_) + " " + phrase_ + "\n";
      QByteArray answer = "HTTP/1.1 " + QByteArray::number(status_) + " " + phrase_ + "\r\n" +
                          "Content-Type: text/plain\r\n" + "Content-Length: " + QByteArray::number(body.size()) +
                          "\r\n" + "Connection: close\r\n\r\n" + body;
      socket->write(answer);
      // disconnectFromHost sends pending bytes before closing, so the answer is not cut off.
      socket->disconnectFromHost();
      buffer->clear();
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }
}

}  // namespace tandrel::testing
