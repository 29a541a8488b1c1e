#include "support/peers/test_account_server.h"

#include "support/peers/http_status_phrase.h"
#include "support/test_support.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <stdexcept>

namespace tandrel::testing {

namespace {

// Caps what one request may buffer, so a broken client cannot grow a test
// process without bound.
constexpr qsizetype kMaxRequestSize = qsizetype(64) << 20;

QByteArray findHeader(const std::vector<std::pair<QByteArray, QByteArray>>& headers, QByteArrayView name) {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

}  // namespace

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
  a.contentType.clear();
  return a;
}

TestAccountServer::TestAccountServer() : server_(std::make_unique<QTcpServer>()) {
  if (!server_->listen(QHostAddress::LocalHost, 0)) {
    throw std::runtime_error("test account server: " + server_->errorString().toStdString());
  }
  connect(server_.get(), &QTcpServer::newConnection, this, [this] { onNewConnection(); });
}

TestAccountServer::~TestAccountServer() { server_->close(); }

quint16 TestAccountServer::port() const { return server_->serverPort(); }

QString TestAccountServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

void TestAccountServer::answer(const QByteArray& method, const QByteArray& path, HttpAnswer answer) {
  routes_[{method, path}] = std::move(answer);
}

void TestAccountServer::enqueue(HttpAnswer answer) { queue_.push_back(std::move(answer)); }

void TestAccountServer::setResponder(Responder responder) { responder_ = std::move(responder); }

void TestAccountServer::clearAnswers() {
  routes_.clear();
  queue_.clear();
  responder_ = {};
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
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] { onReadable(socket, *buffer); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }
}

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

void TestAccountServer::onReadable(QTcpSocket* socket, QByteArray& buffer) {
  buffer.append(socket->readAll());
  while (true) {
    auto headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
      if (buffer.size() > kMaxRequestSize) socket->abort();
      return;
    }
    HttpRequest request;
    auto lines = buffer.left(headEnd).split('\n');
    auto requestLine = lines.front().trimmed().split(' ');
    if (requestLine.size() != 3) {
      socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      socket->disconnectFromHost();
      buffer.clear();
      return;
    }
    request.method = requestLine[0];
    request.target = requestLine[1];
    request.version = requestLine[2];
    for (qsizetype i = 1; i < lines.size(); ++i) {
      auto line = lines[i];
      if (line.endsWith('\r')) line.chop(1);
      auto colon = line.indexOf(':');
      if (colon <= 0) continue;
      request.headers.emplace_back(line.left(colon), line.mid(colon + 1).trimmed());
    }
    bool lengthOk = true;
    auto lengthText = request.header("Content-Length");
    qsizetype length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&lengthOk);
    if (!lengthOk || length < 0 || length > kMaxRequestSize) {
      socket->abort();
      return;
    }
    auto bodyStart = headEnd + 4;
    if (buffer.size() - bodyStart < length) return;  // the body is still arriving
    request.body = buffer.mid(bodyStart, length);
    buffer.remove(0, bodyStart + length);

    requests_.push_back(request);
    auto answer = choose(request);
    if (answer.noReply) continue;

    bool close = answer.closeConnection || request.header("Connection").compare("close", Qt::CaseInsensitive) == 0 ||
                 request.version == "HTTP/1.0";
    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + " " +
                     (answer.phrase.isEmpty() ? httpStatusPhrase(answer.status) : answer.phrase) + "\r\n";
    if (!answer.contentType.isEmpty()) out += "Content-Type: " + answer.contentType + "\r\n";
    for (const auto& [name, value] : answer.headers) out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    if (close) out += "Connection: close\r\n";
    out += "\r\n" + answer.body;
    socket->write(out);
    if (close) {
      socket->disconnectFromHost();
      buffer.clear();
      return;
    }
  }
}

}  // namespace tandrel::testing
