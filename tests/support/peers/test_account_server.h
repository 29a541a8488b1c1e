#pragma once

// A raw HTTP/1.1 server for tests of the account client, on QTcpServer at
// 127.0.0.1 (random port). It records each request byte for byte (method,
// the raw request target exactly as sent — "%2F", "+", a double slash stay as
// they are —, headers in order, body) and answers from a script.
//
// Answers are chosen in this order:
//   1. the responder (`setResponder`), when set and it returns an answer;
//   2. the answer for the request's method and path (`answer`; the path is the
//      raw target up to "?"), which serves every matching request;
//   3. the next answer of the queue (`enqueue`);
//   4. 404 with the text body "no scripted answer for <method> <target>".
// An answer with `noReply` is never sent (the connection stays open), for
// time-out tests.
//
// Request bodies are read by Content-Length. Connections are kept alive
// (HTTP/1.1) unless the request says "Connection: close" or the answer sets
// `closeConnection`.

#include "core/json.h"

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace tandrel::testing {

struct HttpRequest {
  QByteArray method;
  QByteArray target;  // raw, as on the request line
  QByteArray version;
  std::vector<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;

  // The target up to "?", and after it (empty when there is no "?").
  [[nodiscard]] QByteArray path() const;
  [[nodiscard]] QByteArray query() const;
  [[nodiscard]] bool hasQuery() const { return target.contains('?'); }
  // A header's value (case-insensitive name; the first of repeated ones);
  // empty when absent.
  [[nodiscard]] QByteArray header(QByteArrayView name) const;
  [[nodiscard]] bool hasHeader(QByteArrayView name) const;
  // The body parsed as JSON (throws on invalid JSON).
  [[nodiscard]] Json jsonBody() const;
};

struct HttpAnswer {
  int status = 200;
  QByteArray phrase;  // empty: the standard phrase
  // Sent as "Content-Type" unless empty, exactly as given (with or without a
  // charset).
  QByteArray contentType = "application/json";
  QByteArray body;
  std::vector<std::pair<QByteArray, QByteArray>> headers;  // further headers
  bool closeConnection = false;
  bool noReply = false;

  [[nodiscard]] static HttpAnswer json(int status, const Json& body);
  [[nodiscard]] static HttpAnswer text(int status, QByteArray body, QByteArray contentType = "text/plain");
  [[nodiscard]] static HttpAnswer empty(int status);
};

class TestAccountServer final : public QObject {
public:
  using Responder = std::function<std::optional<HttpAnswer>(const HttpRequest&)>;

  TestAccountServer();
  ~TestAccountServer() override;

  [[nodiscard]] quint16 port() const;
  // "http://127.0.0.1:<port>" (no trailing slash).
  [[nodiscard]] QString baseUrl() const;

  void answer(const QByteArray& method, const QByteArray& path, HttpAnswer answer);
  void enqueue(HttpAnswer answer);
  void setResponder(Responder responder);
  void clearAnswers();

  [[nodiscard]] const std::vector<HttpRequest>& requests() const { return requests_; }
  [[nodiscard]] const HttpRequest& lastRequest() const;
  // How many TCP connections were accepted (keep-alive shows as fewer).
  [[nodiscard]] int connectionCount() const { return connectionCount_; }

  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
  void onNewConnection();
  void onReadable(QTcpSocket* socket, QByteArray& buffer);
  HttpAnswer choose(const HttpRequest& request);

  std::unique_ptr<QTcpServer> server_;
  std::map<std::pair<QByteArray, QByteArray>, HttpAnswer> routes_;
  std::deque<HttpAnswer> queue_;
  Responder responder_;
  std::vector<HttpRequest> requests_;
  int connectionCount_ = 0;
};

}  // namespace tandrel::testing
