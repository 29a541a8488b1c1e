#pragma once

// The room protocol's WebSocket transport.
//
// `connectWebSocketChannel` opens a client WebSocket (RFC 6455, ws or wss)
// with the header "Authorization: Bearer <token>" and returns at once; binary
// messages sent before the socket is open are held and sent, in order, once
// it is. What arrives is a single-subscription stream of messages that ends
// when the connection closes; a failure (a refused upgrade, a socket error, a
// peer breaking the WebSocket protocol) is an error item followed by the end.
//
// The client side of the WebSocket protocol is our own, on QTcpSocket /
// QSslSocket: QWebSocket (Qt 6.4) turns every received close code between
// 1012 and 2999 — 1013 "try again later" among them — into 1002, which the
// room client cannot do without.
//
// Close codes: `closeCode`/`closeReason` are those of the server's close
// frame. A connection that ends without one (the TCP connection dropped, a
// failed connection), or whose close frame carries no code, has no close
// code, so it reads as a normal end rather than an abnormal close.
//
// A refused upgrade fails with WebSocketChannelException carrying the HTTP
// status the server answered (401, 403, 404, 429, 503 ...), so that callers
// can tell them apart.
//
// Plain ws: is used only for loopback hosts (token_transport.h): any other
// host fails before a connection is made, so the token never leaves;
// constructing a WebSocketProtocolChannel for such a URL throws
// ArgumentError at once.
//
// Other endpoints (the agent chat socket) connect with
// WebSocketConnectOptions: no bearer header, subprotocols offered instead.

#include "async/clock.h"
#include "async/stream.h"
#include "core/errors.h"
#include "tandrel/wire/protocol.h"
#include "tandrel/wire/websocket_channel_codec.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QUrl>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QObject;
class QTcpSocket;

namespace tandrel {

// A failed WebSocket connection.
class WebSocketChannelException final : public Error {
public:
  explicit WebSocketChannelException(std::string message, std::optional<int> httpStatus = std::nullopt);
  [[nodiscard]] const char* kind() const noexcept override { return "WebSocketChannelException"; }
  // The HTTP status of a refused upgrade; none for other failures.
  [[nodiscard]] std::optional<int> httpStatus() const noexcept { return httpStatus_; }

private:
  std::optional<int> httpStatus_;
};

struct WebSocketMessage {
  QByteArray data;
  bool isText = false;  // data is then UTF-8 text (checked)
};

// How to open a client WebSocket.
struct WebSocketConnectOptions {
  // Sent as "Authorization: Bearer <token>" when set.
  std::optional<std::string> bearerToken;
  // Offered in "Sec-WebSocket-Protocol", in order; the server may choose one
  // of them or none.
  std::vector<std::string> subprotocols;
  std::int64_t maxIncomingMessageSize = ProtocolLimits::kDefaultMaxMessageSize;
};

// One client WebSocket; see the header comment. Destroying it closes the
// connection (code 1000) if it is still open.
class WebSocketConnection final {
public:
  WebSocketConnection(const QUrl& url, const std::string& token, std::int64_t maxIncomingMessageSize);
  WebSocketConnection(const QUrl& url, WebSocketConnectOptions options);
  ~WebSocketConnection();
  WebSocketConnection(const WebSocketConnection&) = delete;
  WebSocketConnection& operator=(const WebSocketConnection&) = delete;

  [[nodiscard]] async::Stream<WebSocketMessage> messages() const { return messages_.stream(); }
  // Completes once the upgrade is accepted; fails with the connection's
  // failure when it ends before. Nobody has to wait for it.
  [[nodiscard]] async::Future<void> opened() const { return opened_.future(); }
  // The subprotocol the server chose; empty when none.
  [[nodiscard]] const std::string& subprotocol() const { return subprotocol_; }

  // Sends one binary message; held while connecting, dropped once closing
  // has begun or the peer has cut the socket (what was not sent is lost with
  // the connection). A write the socket refuses fails the connection.
  void sendBinary(QByteArrayView data);
  // One binary message given in two parts, masked straight from both.
  void sendBinary(QByteArrayView head, QByteArrayView body);
  // The same, collected behind what was queued before and written by the
  // next `flush` (or the next message sent otherwise): the frames of one
  // room message then leave in one socket write.
  void queueBinary(QByteArrayView head, QByteArrayView body);
  // Writes what was queued and hands it to the system now rather than on the
  // loop's next turn.
  void flush();

  // Starts the closing handshake (or abandons a connection still being
  // made).
  void close(int code = websocket::kCloseNormal, QByteArrayView reason = {});

  [[nodiscard]] bool isOpen() const { return phase_ == Phase::open; }
  [[nodiscard]] bool isEnded() const { return phase_ == Phase::ended; }
  // Known once the stream has ended.
  [[nodiscard]] std::optional<int> closeCode() const { return closeCode_; }
  [[nodiscard]] std::optional<std::string> closeReason() const { return closeReason_; }
  // Whether the server sent a close frame (with or without a code).
  [[nodiscard]] bool closeFrameReceived() const { return closeReceived_; }

private:
  enum class Phase { connecting, upgrading, open, closing, ended };

  void onTransportReady();
  void onReadable();
  void onSocketError(QAbstractSocket::SocketError error);
  void readFrames(QByteArrayView bytes);
  void onFrame(websocket::Frame frame);
  void deliver(websocket::Opcode opcode, QByteArray data);
  void fail(const std::string& message, std::optional<int> httpStatus = std::nullopt);
  void failConnection(const websocket::Violation& violation);
  void writeFrame(websocket::Opcode opcode, QByteArrayView payload);
  void writeFrame(websocket::Opcode opcode, QByteArrayView head, QByteArrayView body);
  // Adds a frame to the write buffer; false when the socket is gone.
  bool appendFrame(websocket::Opcode opcode, QByteArrayView head, QByteArrayView body);
  void writeOut(bool now);
  void sendClose(int code, QByteArrayView reason, bool withCode = true);
  void scheduleFinish();
  void finish();
  void release();
  void armCloseTimer();

  QUrl url_;
  QByteArray key_;
  std::vector<std::pair<QByteArray, QByteArray>> headers_;
  std::vector<QByteArray> subprotocols_;
  std::string subprotocol_;
  std::int64_t maxMessageSize_;
  QTcpSocket* socket_ = nullptr;
  std::unique_ptr<QObject> context_;  // receiver of the socket's signals
  // Cuts a closing handshake the peer never finishes.
  async::Timer closeTimer_;
  Phase phase_ = Phase::connecting;
  QByteArray upgradeAnswer_;
  websocket::FrameReader reader_;
  // Frames not yet handed to the socket. The socket keeps a large buffer
  // without copying it; once it has written it the buffer is ours again.
  QByteArray writeBuffer_;
  std::vector<QByteArray> held_;
  bool assembling_ = false;
  websocket::Opcode assemblingOpcode_ = websocket::Opcode::binary;
  QByteArray assembled_;
  bool closeSent_ = false;
  bool closeReceived_ = false;
  bool failed_ = false;
  std::optional<int> closeCode_;
  std::optional<std::string> closeReason_;
  async::StreamController<WebSocketMessage> messages_;
  async::Completer<void> opened_;
};

[[nodiscard]] std::unique_ptr<WebSocketConnection> connectWebSocketChannel(
    const QUrl& url, const std::string& token,
    std::int64_t maxIncomingMessageSize = ProtocolLimits::kDefaultMaxMessageSize);
[[nodiscard]] std::unique_ptr<WebSocketConnection> connectWebSocketChannel(const QUrl& url,
                                                                           WebSocketConnectOptions options);

// The protocol channel over a WebSocket to a room URL.
//
// `start` opens the room URL with its query replaced by the single parameter
// "v" = kProtocolVersion. Incoming binary messages go to the data callback; a
// text message is not a frame: it is reported to the uncaught-error sink and
// ignored. When the socket's stream ends: no close code or 1000 calls the
// done callback, any other code the error callback with a
// ProtocolCloseException; a failure of the socket goes to the error callback
// as it is (a WebSocketChannelException).
class WebSocketProtocolChannel final : public ProtocolChannel {
public:
  static constexpr const char* kProtocolVersion = "0.44.13";

  WebSocketProtocolChannel(QUrl url, std::string token,
                           std::int64_t maxIncomingMessageSize = ProtocolLimits::kDefaultMaxMessageSize);
  ~WebSocketProtocolChannel() override;

  void start(DataCallback onData, DoneCallback onDone, ErrorCallback onError) override;
  // Does nothing before start or after dispose.
  void sendData(const QByteArray& frame) override;
  void sendFrame(QByteArrayView head, QByteArrayView body) override;
  void flushFrames() override;
  // Closes the socket with 1000 and no reason and stops all callbacks.
  void dispose() override;

  [[nodiscard]] const QUrl& url() const { return url_; }
  [[nodiscard]] const std::string& token() const { return token_; }
  // The URL that `start` opens.
  [[nodiscard]] static QUrl versionedUrl(const QUrl& roomUrl);
  // The open connection (null before start and after dispose).
  [[nodiscard]] const WebSocketConnection* connection() const { return connection_.get(); }

private:
  void onStreamEnd();

  QUrl url_;
  std::string token_;
  std::int64_t maxIncomingMessageSize_;
  std::unique_ptr<WebSocketConnection> connection_;
  Subscription subscription_;
  DataCallback onData_;
  DoneCallback onDone_;
  ErrorCallback onError_;
};

}  // namespace tandrel
