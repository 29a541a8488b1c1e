/*
 * A small scripted HTTP/1.1 server on a loopback socket. Bytes of each connection gather in a
 * buffer, from which onReadable cuts complete requests, records them and gets an answer from the
 * deferred responder or from choose(); send() writes it. One connection may carry many requests,
 * answered in order: while a deferred answer is due, later ones wait in the buffer. Before its
 * first request is read, a connection may instead be handed whole to the upgrade handler.
 * Everything runs from socket signals, so the event loop must be pumped.
 */
#include "support/peers/test_account_server.h"

#include "support/peers/http_status_phrase.h"
#include "support/test_support.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <stdexcept>

namespace tandrel::testing {

namespace {

// Caps what one request may buffer, so a broken client cannot grow a test
// process without bound.
constexpr qsizetype kMaxRequestSize = qsizetype(64) << 20;

// The first match wins. A missing header and an empty one look the same here; hasHeader tells them
// apart.
QByteArray findHeader(const std::vector<std::pair<QByteArray, QByteArray>>& headers, QByteArrayView name) {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

enum class HeadResult { incomplete, malformed, read };

// Reads the request line and headers of `head` (the bytes before the blank
// line) into `request`.
HeadResult readHead(const QByteArray& head, HttpRequest& request) {
  auto lines = head.split('\n');
  auto requestLine = lines.front().trimmed().split(' ');
  // "GET /a HTTP/1.1" gives three parts; a doubled space gives four and is refused.
  if (requestLine.size() != 3) return HeadResult::malformed;
  request.method = requestLine[0];
  request.target = requestLine[1];
  request.version = requestLine[2];
  for (qsizetype i = 1; i < lines.size(); ++i) {
    auto line = lines[i];
    if (line.endsWith('\r')) line.chop(1);
    auto colon = line.indexOf(':');
    // Lines without a colon or with nothing before it are skipped and do not fail the request.
    if (colon <= 0) continue;
    request.headers.emplace_back(line.left(colon), line.mid(colon + 1).trimmed());
  }
  return HeadResult::read;
}

}  // namespace

// Shared by the read slot and by replies still to come, so it can outlive its socket; the pointer
// is then null and has to be checked.
struct TestAccountServer::Connection {
  QPointer<QTcpSocket> socket;
  QByteArray buffer;
  // Kept so that offerUpgrade can stop the reading before it gives the socket away.
  QMetaObject::Connection readable;
  bool served = false;   // a request was read: no upgrade any more
  bool waiting = false;  // a deferred answer is due before the next request
  // Set once the connection is to end after an answer: whatever arrives later is ignored.
  bool closing = false;
};

// For "/a?x=1" the path is "/a" and the query "x=1", without the question mark.
QByteArray HttpRequest::path() const {
  auto q = target.indexOf('?');
  return q < 0 ? target : target.left(q);
}

QByteArray HttpRequest::query() const {
  auto q = target.indexOf('?');
  return q < 0 ? QByteArray() : target.mid(q + 1);
}

QByteArray HttpRequest::header(QByteArrayView name) const { return findHeader(headers, name); }

bool HttpRequest::hasHeader(QByteArrayView name) const {
  for (const auto& entry : headers) {
    if (entry.first.compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

Json HttpRequest::jsonBody() const { return Json::parse(body.begin(), body.end()); }

HttpAnswer HttpAnswer::json(int status, const Json& body) {
  HttpAnswer a;
  a.status = status;
  a.body = QByteArray::fromStdString(body.dump());
  return a;
}

HttpAnswer HttpAnswer::text(int status, QByteArray body, QByteArray contentType) {
  HttpAnswer a;
  a.status = status;
  a.body = std::move(body);
  a.contentType = std::move(contentType);
  return a;
}

HttpAnswer HttpAnswer::empty(int status) {
  HttpAnswer a;
  a.status = status;
  // With no content type, send() leaves that header out.
  a.contentType.clear();
  return a;
}

TestAccountServer::TestAccountServer() : server_(std::make_unique<QTcpServer>()) {
  // Port 0 lets the system pick a free port, so servers of parallel tests do not collide.
  if (!server_->listen(QHostAddress::LocalHost, 0)) {
    throw std::runtime_error("test account server: " + server_->errorString().toStdString());
  }
  connect(server_.get(), &QTcpServer::newConnection, this, [this] { onNewConnection(); });
}

TestAccountServer::~TestAccountServer() { server_->close(); }

quint16 TestAccountServer::port() const { return server_->serverPort(); }

QString TestAccountServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

void TestAccountServer::answer(const QByteArray& method, const QByteArray& path, HttpAnswer answer) {
  // Matched against the path without its query, and not used up: the same answer serves each
  // matching request until it is replaced or cleared.
  routes_[{method, path}] = std::move(answer);
}

void TestAccountServer::enqueue(HttpAnswer answer) { queue_.push_back(std::move(answer)); }

void TestAccountServer::setResponder(Responder responder) { responder_ = std::move(responder); }

void TestAccountServer::setDeferredResponder(DeferredResponder responder) {
  deferredResponder_ = std::move(responder);
}

void TestAccountServer::setUpgradeHandler(UpgradeHandler handler) { upgradeHandler_ = std::move(handler); }

// The upgrade handler and the recorded requests stay.
void TestAccountServer::clearAnswers() {
  routes_.clear();
  queue_.clear();
  responder_ = {};
  deferredResponder_ = {};
}

const HttpRequest& TestAccountServer::lastRequest() const {
  if (requests_.empty()) throw std::logic_error("test account server: no request received");
  return requests_.back();
}

bool TestAccountServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) {
  return pumpUntil([&] { return requests_.size() >= count; }, timeout);
}

void TestAccountServer::onNewConnection() {
  while (auto* socket = server_->nextPendingConnection()) {
    ++connectionCount_;
    socket->setParent(this);
    auto connection = std::make_shared<Connection>();
    connection->socket = socket;
    connection->readable =
        connect(socket, &QTcpSocket::readyRead, socket, [this, connection] { onReadable(connection); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }
}

// The responder goes first, then the fixed routes, then the queue. Only a request that reaches the
// queue uses up an entry, so one that a route answers leaves the queue as it was.
HttpAnswer TestAccountServer::choose(const HttpRequest& request) {
  if (responder_) {
    if (auto a = responder_(request)) return *a;
  }
  if (auto it = routes_.find({request.method, request.path()}); it != routes_.end()) return it->second;
  if (!queue_.empty()) {
    auto a = std::move(queue_.front());
    queue_.pop_front();
    return a;
  }
  return HttpAnswer::text(404, "no scripted answer for " + request.method + " " + request.target);
}

// Only peeks at the bytes, so after a false onReadable can still read the same request as plain
// HTTP. True means the socket now belongs to the handler and must not be touched here.
bool TestAccountServer::offerUpgrade(const std::shared_ptr<Connection>& connection) {
  QTcpSocket* socket = connection->socket;
  const QByteArray peeked = socket->peek(std::min<qint64>(socket->bytesAvailable(), kMaxRequestSize));
  const auto headEnd = peeked.indexOf("\r\n\r\n");
  if (headEnd < 0) return false;
  HttpRequest head;
  if (readHead(peeked.left(headEnd), head) != HeadResult::read) return false;
  if (head.header("Upgrade").compare("websocket", Qt::CaseInsensitive) != 0) return false;
  // Handed over unread: the new owner reads the handshake itself.
  disconnect(connection->readable);
  // Without a parent the socket no longer dies with this server; its new owner decides.
  socket->setParent(nullptr);
  if (upgradeHandler_(head, socket)) return true;
  // The handler declined: take ownership back and listen again.
  socket->setParent(this);
  connection->readable =
      connect(socket, &QTcpSocket::readyRead, socket, [this, connection] { onReadable(connection); });
  return false;
}

void TestAccountServer::send(const std::shared_ptr<Connection>& connection, const HttpRequest& request,
                             const HttpAnswer& answer) {
  QTcpSocket* socket = connection->socket;
  // The client may have gone while a deferred answer was pending.
  if (!socket) return;
  if (answer.dropConnection) {
    connection->closing = true;
    connection->buffer.clear();
    socket->disconnectFromHost();
    return;
  }
  // The connection stays open unless the answer or the client asks for its end, or the client
  // speaks HTTP/1.0.
  bool close = answer.closeConnection || request.header("Connection").compare("close", Qt::CaseInsensitive) == 0 ||
               request.version == "HTTP/1.0";
  QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + " " +
                   (answer.phrase.isEmpty() ? httpStatusPhrase(answer.status) : answer.phrase) + "\r\n";
  if (!answer.contentType.isEmpty()) out += "Content-Type: " + answer.contentType + "\r\n";
  for (const auto& [name, value] : answer.headers) out += name + ": " + value + "\r\n";
  // On a connection that stays open, the length is what tells the client where the body ends.
  out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
  if (close) out += "Connection: close\r\n";
  out += "\r\n" + answer.body;
  socket->write(out);
  if (close) {
    connection->closing = true;
    // Requests already sent behind this one are dropped. The disconnect still lets the written
    // answer go out first.
    connection->buffer.clear();
    socket->disconnectFromHost();
  }
}

void TestAccountServer::onReadable(const std::shared_ptr<Connection>& connection) {
  QTcpSocket* socket = connection->socket;
  if (!socket || connection->closing) return;
  if (!connection->served && upgradeHandler_ && offerUpgrade(connection)) return;
  connection->buffer.append(socket->readAll());
  QByteArray& buffer = connection->buffer;
  // One read may bring several requests or just part of one, so the loop goes on until the buffer
  // holds no complete request or the connection waits or closes.
  while (!connection->waiting && !connection->closing) {
    auto headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
      if (buffer.size() > kMaxRequestSize) socket->abort();
      return;
    }
    HttpRequest request;
    if (readHead(buffer.left(headEnd), request) != HeadResult::read) {
      socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      socket->disconnectFromHost();
      buffer.clear();
      return;
    }
    bool lengthOk = true;
    auto lengthText = request.header("Content-Length");
    qsizetype length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&lengthOk);
    // Checked before the body is awaited, so an oversized request is cut off by its announced
    // length.
    if (!lengthOk || length < 0 || length > kMaxRequestSize) {
      socket->abort();
      return;
    }
    auto bodyStart = headEnd + 4;
    // With the blank line at 40 and a length of 5, the body starts at 44 and the buffer must hold
    // 49 bytes. Nothing is removed before that, so the head is parsed again on the next read.
    if (buffer.size() - bodyStart < length) return;  // the body is still arriving
    request.body = buffer.mid(bodyStart, length);
    buffer.remove(0, bodyStart + length);
    connection->served = true;

    requests_.push_back(request);
    if (deferredResponder_) {
      // Set before the call because the responder may reply at once: the reply clears it, and the
      // loop goes on with the next request.
      connection->waiting = true;
      auto sent = std::make_shared<bool>(false);
      const Reply reply = [this, connection, request, sent](HttpAnswer answer) {
        // Copies of the reply share this flag, so only the first use of them has an effect.
        if (*sent) return;
        *sent = true;
        connection->waiting = false;
        if (answer.noReply) return;
        send(connection, request, answer);
        // Requests that arrived meanwhile.
        if (connection->socket && !connection->buffer.isEmpty()) {
          // Queued because the reply may be running inside this very loop, which must not be
          // entered again from within.
          QMetaObject::invokeMethod(
              connection->socket, [this, connection] { onReadable(connection); }, Qt::QueuedConnection);
        }
      };
      if (deferredResponder_(request, reply)) continue;
      // The responder passed: the request gets a scripted answer below, and a late use of its
      // reply does nothing.
      connection->waiting = false;
      *sent = true;
    }
    auto answer = choose(request);
    // The client hears nothing, but the connection stays open and its next request is handled.
    if (answer.noReply) continue;
    send(connection, request, answer);
  }
}

}  // namespace tandrel::testing
