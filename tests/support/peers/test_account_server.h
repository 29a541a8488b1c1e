#pragma once

// A raw HTTP/1.1 server for tests of the account client, on QTcpServer at
// 127.0.0.1 (random port). It records each request byte for byte (method,
// the raw request target exactly as sent — "%2F", "+", a double slash stay as
// they are —, headers in order, body) and answers from a script.
//
// Answers are chosen in this order:
//   0. the deferred responder (`setDeferredResponder`), when set and it takes
//      the request: it answers through the Reply it is given, now or later
//      (a slow or held answer); the connection answers nothing else before it;
//   1. the responder (`setResponder`), when set and it returns an answer;
//   2. the answer for the request's method and path (`answer`; the path is the
//      raw target up to "?"), which serves every matching request;
//   3. the next answer of the queue (`enqueue`);
//   4. 404 with the text body "no scripted answer for <method> <target>".
// An answer with `noReply` is never sent (the connection stays open), for
// time-out tests; one with `dropConnection` closes the connection instead.
//
// Request bodies are read by Content-Length. Connections are kept alive
// (HTTP/1.1) unless the request says "Connection: close" or the answer sets
// `closeConnection`.
//
// WebSocket upgrades: with an upgrade handler set, a connection whose first
// request asks to upgrade to "websocket" is offered to it, unread (its bytes
// stay in the socket), before it is recorded or answered; a handler that
// takes the socket owns it from then on (say, a TestRoomServer's `accept`).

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
  // The connection is closed instead of answered (a peer that went away).
  bool dropConnection = false;

  [[nodiscard]] static HttpAnswer json(int status, const Json& body);
  [[nodiscard]] static HttpAnswer text(int status, QByteArray body, QByteArray contentType = "text/plain");
  [[nodiscard]] static HttpAnswer empty(int status);
};

class TestAccountServer final : public QObject {
public:
  using Responder = std::function<std::optional<HttpAnswer>(const HttpRequest&)>;
  // Sends the answer of a deferred request; calls after the connection went,
  // and second calls, do nothing.
  using Reply = std::function<void(HttpAnswer answer)>;
  // Returns whether it took the request (and so will call the Reply).
  using DeferredResponder = std::function<bool(const HttpRequest&, const Reply& reply)>;
  // Returns whether it took the socket; `head` is the upgrade request.
  using UpgradeHandler = std::function<bool(const HttpRequest& head, QTcpSocket* socket)>;

  TestAccountServer();
  ~TestAccountServer() override;

  [[nodiscard]] quint16 port() const;
  // "http://127.0.0.1:<port>" (no trailing slash).
  [[nodiscard]] QString baseUrl() const;

  void answer(const QByteArray& method, const QByteArray& path, HttpAnswer answer);
  void enqueue(HttpAnswer answer);
  void setResponder(Responder responder);
  void setDeferredResponder(DeferredResponder responder);
  void setUpgradeHandler(UpgradeHandler handler);
  void clearAnswers();

  [[nodiscard]] const std::vector<HttpRequest>& requests() const { return requests_; }
  [[nodiscard]] const HttpRequest& lastRequest() const;
  // How many TCP connections were accepted (keep-alive shows as fewer).
  [[nodiscard]] int connectionCount() const { return connectionCount_; }

  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
  struct Connection;

  void onNewConnection();
  void onReadable(const std::shared_ptr<Connection>& connection);
  [[nodiscard]] bool offerUpgrade(const std::shared_ptr<Connection>& connection);
  void send(const std::shared_ptr<Connection>& connection, const HttpRequest& request, const HttpAnswer& answer);
  HttpAnswer choose(const HttpRequest& request);

  std::unique_ptr<QTcpServer> server_;
  std::map<std::pair<QByteArray, QByteArray>, HttpAnswer> routes_;
  std::deque<HttpAnswer> queue_;
  Responder responder_;
  DeferredResponder deferredResponder_;
  UpgradeHandler upgradeHandler_;
  std::vector<HttpRequest> requests_;
  int connectionCount_ = 0;
};

}  // namespace tandrel::testing
