/*
 * Runs the client side of a WebSocket over a Qt TCP or TLS socket and fits it to the room
 * protocol's channel interface. A connection goes from connecting through upgrading, open and
 * closing to ended, driven by socket signals on the event loop. Incoming bytes pass from
 * `onReadable` through the frame reader to `onFrame` and `deliver`, which puts whole messages on
 * the `messages_` stream; `fail` reports errors on that stream, and `finish` closes it once the
 * socket is down. Outgoing frames gather in the shared `writeBuffer_` until `writeOut`, so queued
 * frames need a flush or a later write. `WebSocketProtocolChannel` turns the stream's messages,
 * errors and end into its three callbacks.
 */
#include "tandrel/wire/websocket_channel.h"

#include "async/clock.h"
#include "async/uncaught.h"
#include "core/text_codec.h"
#include "tandrel/common/token_transport.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrlQuery>

#include <chrono>

namespace tandrel {

namespace {

using websocket::Opcode;

// An upgrade answer longer than this is not a WebSocket server.
constexpr qsizetype kMaxUpgradeAnswer = 64 * 1024;
// How long a closing handshake may take before the connection is cut.
constexpr auto kCloseTimeout = std::chrono::seconds(5);

bool isSecure(const QUrl& url) { return url.scheme().compare(QLatin1String("wss"), Qt::CaseInsensitive) == 0; }

// A socket whose owner went away: the close frame already written still goes
// out, then the socket ends and is deleted (or is cut after a while).
void retire(QTcpSocket* socket) {
  // Drops the socket's signal connections first, so that nothing below can call back into the
  // owner that is going away.
  socket->disconnect();
  // An unconnected socket will not emit `disconnected`, so waiting for that signal would leak it.
  if (socket->state() == QAbstractSocket::UnconnectedState) {
    socket->deleteLater();
    return;
  }
  // With the application as parent, the socket is still deleted if the program ends before the
  // disconnect completes.
  if (auto* app = QCoreApplication::instance()) socket->setParent(app);
  QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
  QPointer<QTcpSocket> guard(socket);
  // The socket's own connection keeps the time-out armed as long as the
  // socket lives.
  auto cut = std::make_shared<async::Timer>(async::Timer::singleShot(kCloseTimeout, [guard] {
    if (!guard) return;
    guard->abort();
    guard->deleteLater();
  }));
  QObject::connect(socket, &QObject::destroyed, [cut] { cut->cancel(); });
  // Unlike `abort`, this lets bytes already written to the socket drain before it closes.
  socket->disconnectFromHost();
}

}  // namespace

WebSocketChannelException::WebSocketChannelException(std::string message, std::optional<int> httpStatus)
    : Error(std::move(message)), httpStatus_(httpStatus) {}

WebSocketConnection::WebSocketConnection(const QUrl& url, const std::string& token,
                                         std::int64_t maxIncomingMessageSize)
    : WebSocketConnection(url, WebSocketConnectOptions{token, {}, maxIncomingMessageSize}) {}

// A URL or token that cannot be used does not throw here: the failure goes to `opened_` and
// `messages_`, and the end follows on a later pass of the loop. A size limit under 125 is raised
// to 125, the largest payload a control frame may carry, because the frame reader works with the
// same limit.
WebSocketConnection::WebSocketConnection(const QUrl& url, WebSocketConnectOptions options)
    : url_(url),
      maxMessageSize_(std::max<std::int64_t>(options.maxIncomingMessageSize, 125)),
      context_(std::make_unique<QObject>()),
      reader_(maxMessageSize_) {
  // Callers that never look at it must not see its failure reported.
  opened_.future().ignore();
  // Four 32-bit values make the 16 random bytes the handshake key must have, 24 characters in
  // base64. The key is kept because the server's answer is checked against it.
  quint32 keyBytes[4];
  QRandomGenerator::system()->fillRange(keyBytes);
  key_ = QByteArray(reinterpret_cast<const char*>(keyBytes), sizeof keyBytes).toBase64();
  if (options.bearerToken) {
    headers_.emplace_back("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(*options.bearerToken));
  }
  if (!options.subprotocols.empty()) {
    QByteArray offered;
    // Offers keep the caller's order: "a" and "b" become "a, b". The list is kept as well, to
    // check which one the server picks.
    for (const auto& protocol : options.subprotocols) {
      subprotocols_.push_back(QByteArray::fromStdString(protocol));
      if (!offered.isEmpty()) offered += ", ";
      offered += subprotocols_.back();
    }
    headers_.emplace_back("Sec-WebSocket-Protocol", offered);
  }

  const bool secure = isSecure(url);
  const bool plain = url.scheme().compare(QLatin1String("ws"), Qt::CaseInsensitive) == 0;
  if ((!secure && !plain) || url.host().isEmpty()) {
    fail("unsupported WebSocket URL: " + url.toString().toStdString());
    scheduleFinish();
    return;
  }
  try {
    requireSecureTokenTransport(url, "the bearer token");
  } catch (const ArgumentError& refused) {
    fail(refused.what());
    scheduleFinish();
    return;
  }
  if (secure && !QSslSocket::supportsSsl()) {
    fail("TLS is not available for " + url.toString().toStdString());
    scheduleFinish();
    return;
  }

  socket_ = secure ? new QSslSocket() : new QTcpSocket();
  // Receiver of the socket connections below and of queued `finish` calls. Destroying it cuts them
  // all off at once, which is what makes the captured `this` usable in the lambdas.
  auto* ctx = context_.get();
  QObject::connect(socket_, &QIODevice::readyRead, ctx, [this] { onReadable(); });
  QObject::connect(socket_, &QAbstractSocket::errorOccurred, ctx,
                   [this](QAbstractSocket::SocketError error) { onSocketError(error); });
  // The end is taken up on the next pass of the loop, so that an error the
  // socket reports along with its state change still comes first.
  QObject::connect(socket_, &QAbstractSocket::disconnected, ctx, [this] { scheduleFinish(); });
  // A connection attempt that fails returns to the unconnected state without emitting
  // `disconnected`. Where both signals come, `finish` runs twice and the second run does nothing.
  QObject::connect(socket_, &QAbstractSocket::stateChanged, ctx, [this](QAbstractSocket::SocketState state) {
    if (state == QAbstractSocket::UnconnectedState) scheduleFinish();
  });

  const auto port = quint16(url.port(secure ? 443 : 80));
  if (secure) {
    auto* ssl = static_cast<QSslSocket*>(socket_);
    // Waits for `encrypted`, not `connected`: the upgrade request carries the bearer token and
    // must not be written before the TLS handshake is done.
    QObject::connect(ssl, &QSslSocket::encrypted, ctx, [this] { onTransportReady(); });
    ssl->connectToHostEncrypted(url.host(), port);
  } else {
    QObject::connect(socket_, &QAbstractSocket::connected, ctx, [this] { onTransportReady(); });
    socket_->connectToHost(url.host(), port);
  }
}

WebSocketConnection::~WebSocketConnection() { release(); }

// The order matters: the close frame needs the socket still attached, the context must go before
// the socket changes state again, and `retire` then owns the socket until its bytes are out. No
// `finish` runs after this, so the stream gets no end from it.
void WebSocketConnection::release() {
  if (socket_ && !closeSent_ && (phase_ == Phase::open || phase_ == Phase::closing)) {
    sendClose(websocket::kCloseNormal, {});
  }
  context_.reset();
  closeTimer_.cancel();
  if (socket_) {
    retire(socket_);
    socket_ = nullptr;
  }
}

// Starting again replaces the running time-out. If `close` is called at 0 s and the server's close
// frame comes at 3 s, the cut moves from 5 s to 8 s. The abort makes the socket unconnected, which
// leads to `finish`.
void WebSocketConnection::armCloseTimer() {
  closeTimer_.cancel();
  closeTimer_ = async::Timer::singleShot(kCloseTimeout, [this] {
    if (socket_) socket_->abort();
  });
}

void WebSocketConnection::onTransportReady() {
  // Messages are framed and written whole; without low delay the tail of
  // each one waits for the peer's delayed acknowledgement (~40 ms a chunk).
  socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  phase_ = Phase::upgrading;
  socket_->write(websocket::upgradeRequest(url_, key_, headers_));
}

void WebSocketConnection::onReadable() {
  if (!socket_) return;
  auto bytes = socket_->readAll();
  if (phase_ == Phase::upgrading) {
    // The answer may arrive in pieces, so they are collected until the blank line that ends the
    // HTTP headers.
    upgradeAnswer_.append(bytes);
    auto end = upgradeAnswer_.indexOf("\r\n\r\n");
    if (end < 0) {
      if (upgradeAnswer_.size() > kMaxUpgradeAnswer) {
        fail("the WebSocket upgrade answer is too long");
        socket_->abort();
      }
      return;
    }
    // `end` is where the four-byte terminator starts. If it is 120, the answer is the first 124
    // bytes and whatever starts at byte 124 already belongs to WebSocket frames.
    auto answer = websocket::readUpgradeAnswer(QByteArrayView(upgradeAnswer_).first(end + 4), key_, subprotocols_);
    if (!answer.failure.empty()) {
      // A refusal such as 401 is passed on as the HTTP status. An answer with status 101 that
      // fails another check has none, since 101 would not explain the failure.
      fail(answer.failure, answer.status >= 200 ? std::optional<int>(answer.status) : std::nullopt);
      socket_->abort();
      return;
    }
    auto rest = upgradeAnswer_.mid(end + 4);
    upgradeAnswer_ = QByteArray();
    subprotocol_ = answer.subprotocol.toStdString();
    phase_ = Phase::open;
    opened_.tryComplete();
    // The phase must be open by now, or `sendBinary` would put these messages straight back into
    // `held_`. They go out in the order they were sent.
    auto held = std::move(held_);
    held_.clear();
    for (const auto& data : held) sendBinary(data);
    // The server may send frames in the same packet as its answer; no further `readyRead` would
    // announce these bytes.
    if (!rest.isEmpty()) readFrames(rest);
    return;
  }
  if (phase_ == Phase::open || phase_ == Phase::closing) readFrames(bytes);
}

void WebSocketConnection::readFrames(QByteArrayView bytes) {
  reader_.append(bytes);
  // The conditions are tested again after each frame, because handling one can fail the
  // connection. An incomplete frame stays in `reader_` until more bytes arrive.
  while (socket_ && !failed_ && phase_ != Phase::ended) {
    std::optional<websocket::Violation> violation;
    auto frame = reader_.next(violation);
    if (violation) {
      failConnection(*violation);
      return;
    }
    if (!frame) return;
    onFrame(std::move(*frame));
  }
}

void WebSocketConnection::onFrame(websocket::Frame frame) {
  switch (frame.opcode) {
    case Opcode::ping:
      // The pong returns the ping's payload. After our close frame no further frame may be sent,
      // so a late ping goes unanswered.
      if (!closeSent_) writeFrame(Opcode::pong, frame.payload);
      return;
    case Opcode::pong:
      return;
    case Opcode::close: {
      auto [info, violation] = websocket::readClosePayload(frame.payload);
      if (violation) {
        failConnection(*violation);
        return;
      }
      closeReceived_ = true;
      closeCode_ = info.code;
      if (info.code) closeReason_ = info.reason.toStdString();
      // Answers with the server's own code: 1001 is answered with 1001, and a close frame without
      // a code with an empty one. If our close frame went out first, this one completes the
      // handshake and needs no answer.
      if (!closeSent_) sendClose(info.code.value_or(websocket::kCloseNormal), {}, info.code.has_value());
      phase_ = Phase::closing;
      // The server ends TCP now; if it does not, cut it.
      armCloseTimer();
      return;
    }
    case Opcode::text:
    case Opcode::binary:
      // Control frames may come between the fragments of a message, but a second text or binary
      // frame may not.
      if (assembling_) {
        failConnection({websocket::kCloseProtocolError, "a new message began inside a fragmented one"});
        return;
      }
      if (frame.fin) {
        deliver(frame.opcode, std::move(frame.payload));
      } else {
        assembling_ = true;
        assemblingOpcode_ = frame.opcode;
        assembled_ = std::move(frame.payload);
      }
      return;
    case Opcode::continuation:
      if (!assembling_) {
        failConnection({websocket::kCloseProtocolError, "a continuation frame without a message"});
        return;
      }
      // Checked before appending, so the buffer does not outgrow the limit: with a limit of 1000,
      // 900 bytes held and a fragment of 200, the connection fails at 1100.
      if (std::int64_t(assembled_.size()) + frame.payload.size() > maxMessageSize_) {
        failConnection({websocket::kCloseTooBig, "message exceeds the limit of " + std::to_string(maxMessageSize_) +
                                                     " bytes"});
        return;
      }
      assembled_.append(frame.payload);
      if (frame.fin) {
        assembling_ = false;
        deliver(assemblingOpcode_, std::exchange(assembled_, QByteArray()));
      }
      return;
  }
}

// Takes whole messages only, because a fragment may end in the middle of a UTF-8 character: the
// two bytes of "é" can arrive in different frames. Data that follows the server's close frame is
// dropped.
void WebSocketConnection::deliver(Opcode opcode, QByteArray data) {
  if (closeReceived_) return;
  const bool text = opcode == Opcode::text;
  if (text && !isValidUtf8(data)) {
    failConnection({websocket::kCloseInvalidData, "a text message that is not UTF-8"});
    return;
  }
  messages_.add(WebSocketMessage{std::move(data), text});
}

// The first failure wins and later calls do nothing, so the stream carries one error. This neither
// closes the socket nor ends the stream: callers see to the socket, and `finish` ends the stream.
void WebSocketConnection::fail(const std::string& message, std::optional<int> httpStatus) {
  if (failed_ || phase_ == Phase::ended) return;
  failed_ = true;
  WebSocketChannelException error(message, httpStatus);
  opened_.tryCompleteError(std::make_exception_ptr(error));
  messages_.addError(std::move(error));
}

void WebSocketConnection::failConnection(const websocket::Violation& violation) {
  if (!closeSent_ && socket_) {
    sendClose(violation.closeCode, QByteArrayView(violation.message.data(), qsizetype(violation.message.size())));
  }
  fail("WebSocket protocol error from the server: " + violation.message);
  // A graceful disconnect, since `abort` would discard the close frame that tells the server the
  // reason.
  if (socket_) socket_->disconnectFromHost();
}

void WebSocketConnection::writeFrame(Opcode opcode, QByteArrayView payload) { writeFrame(opcode, payload, {}); }

void WebSocketConnection::writeFrame(Opcode opcode, QByteArrayView head, QByteArrayView body) {
  if (appendFrame(opcode, head, body)) writeOut(false);
}

bool WebSocketConnection::appendFrame(Opcode opcode, QByteArrayView head, QByteArrayView body) {
  // Writes happen inside socket and timer handlers and in disposal, where
  // nothing could catch a throw. A socket the peer has already cut refuses
  // the write: the connection is ending, and its end (or this failure) reaches
  // the reader through the stream.
  if (socket_->state() != QAbstractSocket::ConnectedState) {
    writeBuffer_.resize(0);
    return false;
  }
  // Client frames must be masked, with a fresh 32-bit key for each frame. The frame is added
  // behind those already waiting in the buffer.
  websocket::appendClientFrame(writeBuffer_, opcode, head, body, QRandomGenerator::global()->generate());
  return true;
}

void WebSocketConnection::writeOut(bool now) {
  if (writeBuffer_.isEmpty() || !socket_) return;
  // The socket buffers what it accepts, so a short count or -1 is a failed write, not a reason to
  // retry.
  if (socket_->write(writeBuffer_) != writeBuffer_.size()) {
    writeBuffer_.resize(0);
    fail("failed to write to the WebSocket: " + socket_->errorString().toStdString());
    socket_->abort();
    return;
  }
  // Flushing comes before the check below: once the socket has passed the bytes on it may have let
  // go of the shared buffer, which can then be reused with its capacity.
  if (now) socket_->flush();
  if (writeBuffer_.isDetached()) {
    writeBuffer_.resize(0);
  } else {
    // Still queued in the socket, which shares it: the next frames go to a
    // buffer of their own instead of detaching a copy of these.
    const qsizetype capacity = writeBuffer_.capacity();
    writeBuffer_ = QByteArray();
    writeBuffer_.reserve(capacity);
  }
}

// The flag is set first, so that no data message is accepted after the close frame. Frames still
// waiting in `writeBuffer_` go out ahead of it in the same write. Without `withCode` the payload
// is empty and `code` is ignored.
void WebSocketConnection::sendClose(int code, QByteArrayView reason, bool withCode) {
  closeSent_ = true;
  writeFrame(Opcode::close, withCode ? websocket::closePayload(code, reason) : QByteArray());
}

void WebSocketConnection::sendBinary(QByteArrayView data) { sendBinary(data, {}); }

// Once the connection has failed, ended or sent its close frame, data is dropped without an error.
// Before the upgrade is done it is copied into `held_`, because the views may not outlive the
// call.
void WebSocketConnection::sendBinary(QByteArrayView head, QByteArrayView body) {
  if (phase_ == Phase::ended || closeSent_ || failed_) return;
  if (phase_ != Phase::open) {
    QByteArray joined;
    joined.reserve(head.size() + body.size());
    joined.append(head).append(body);
    held_.push_back(std::move(joined));
    return;
  }
  writeFrame(Opcode::binary, head, body);
}

// Leaves the frame in `writeBuffer_`: three queued frames and a `flush` make one socket write. A
// pong or close frame sent in between takes the waiting frames out with it, in order.
void WebSocketConnection::queueBinary(QByteArrayView head, QByteArrayView body) {
  if (phase_ != Phase::open || closeSent_ || failed_) {
    sendBinary(head, body);
    return;
  }
  appendFrame(Opcode::binary, head, body);
}

void WebSocketConnection::flush() {
  if (phase_ == Phase::ended) return;
  writeOut(true);
}

// Returns at once; the end arrives through `messages_`. Before the upgrade is done there is no
// WebSocket to close, so the socket is aborted and `finish` reports that as a failure. While
// closing or after the end, a call changes nothing.
void WebSocketConnection::close(int code, QByteArrayView reason) {
  if (!socket_ || phase_ == Phase::ended) return;
  if (phase_ == Phase::open) {
    sendClose(code, reason);
    phase_ = Phase::closing;
    armCloseTimer();
  } else if (phase_ != Phase::closing) {
    socket_->abort();
  }
}

void WebSocketConnection::scheduleFinish() {
  if (!context_) return;
  QMetaObject::invokeMethod(context_.get(), [this] { finish(); }, Qt::QueuedConnection);
}

void WebSocketConnection::onSocketError(QAbstractSocket::SocketError error) {
  if (phase_ == Phase::ended || !socket_) return;
  // The server ending TCP on an open connection (after a closing handshake or
  // without one) is an end, not a failure.
  if (error == QAbstractSocket::RemoteHostClosedError && (phase_ == Phase::open || phase_ == Phase::closing)) return;
  fail(socket_->errorString().toStdString());
  // Covers errors reported when the socket is already down, where no further state change may
  // follow. An extra `finish` is harmless.
  if (socket_->state() == QAbstractSocket::UnconnectedState) scheduleFinish();
}

// May be called repeatedly: it waits for the socket to be down and acts once. A connection that
// failed before it had a socket passes the second check and ends here too.
void WebSocketConnection::finish() {
  if (phase_ == Phase::ended) return;
  if (socket_ && socket_->state() != QAbstractSocket::UnconnectedState) return;
  if (phase_ == Phase::connecting || phase_ == Phase::upgrading) {
    fail("the connection closed before the WebSocket upgrade completed");
  }
  phase_ = Phase::ended;
  held_.clear();
  closeTimer_.cancel();
  // A failure outranks a close code received earlier. The channel's `onStreamEnd` then sees no
  // code and calls `onDone_` after the error, instead of reporting a second error.
  if (failed_) {
    closeCode_.reset();
    closeReason_.reset();
  }
  // Comes last, because listeners read the close code and reason when the stream ends.
  messages_.close();
}

std::unique_ptr<WebSocketConnection> connectWebSocketChannel(const QUrl& url, const std::string& token,
                                                             std::int64_t maxIncomingMessageSize) {
  return std::make_unique<WebSocketConnection>(url, token, maxIncomingMessageSize);
}

std::unique_ptr<WebSocketConnection> connectWebSocketChannel(const QUrl& url, WebSocketConnectOptions options) {
  return std::make_unique<WebSocketConnection>(url, std::move(options));
}

WebSocketProtocolChannel::WebSocketProtocolChannel(QUrl url, std::string token, std::int64_t maxIncomingMessageSize)
    : url_(std::move(url)), token_(std::move(token)), maxIncomingMessageSize_(maxIncomingMessageSize) {
  // Refused before anything opens: the token would travel in the clear.
  requireSecureTokenTransport(url_, "the participant token");
}

// The subscription goes first, so that tearing down the connection cannot call into a channel
// being destroyed.
WebSocketProtocolChannel::~WebSocketProtocolChannel() {
  subscription_.cancel();
  connection_.reset();
}

// Replaces the whole query: a room URL ending in "?x=1" ends in "?v=" and the protocol version
// afterwards.
QUrl WebSocketProtocolChannel::versionedUrl(const QUrl& roomUrl) {
  QUrl url = roomUrl;
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("v"), QString::fromLatin1(kProtocolVersion));
  url.setQuery(query);
  return url;
}

void WebSocketProtocolChannel::start(DataCallback onData, DoneCallback onDone, ErrorCallback onError) {
  onData_ = std::move(onData);
  onDone_ = std::move(onDone);
  onError_ = std::move(onError);
  connection_ = connectWebSocketChannel(versionedUrl(url_), token_, maxIncomingMessageSize_);
  // Subscribing in the same turn as connecting means the end cannot be missed: `finish` runs from
  // a queued call at the earliest.
  subscription_ = connection_->messages().listen(
      [this](const WebSocketMessage& message) {
        if (message.isText) {
          async::reportUncaught(
              std::make_exception_ptr(TypeError("a text WebSocket message is not a room protocol frame")),
              "room protocol channel");
          return;
        }
        // Calls a copy, because the callback may call `dispose`, which clears `onData_` while it
        // is still running. The error and done callbacks are copied for the same reason.
        if (auto cb = onData_) cb(message.data);
      },
      [this](std::exception_ptr error) {
        if (auto cb = onError_) cb(error);
      },
      [this] { onStreamEnd(); });
}

// No close code, or 1000, counts as the normal end, so a server that drops TCP without a close
// frame leads to `onDone_`. A code such as 1001 becomes a `ProtocolCloseException` instead.
void WebSocketProtocolChannel::onStreamEnd() {
  auto code = connection_ ? connection_->closeCode() : std::nullopt;
  if (!code || *code == websocket::kCloseNormal) {
    if (auto cb = onDone_) cb();
    return;
  }
  auto reason = connection_->closeReason();
  if (auto cb = onError_) cb(std::make_exception_ptr(ProtocolCloseException(*code, reason)));
}

// Before `start` and after `dispose` there is no connection, and the frame is dropped without an
// error.
void WebSocketProtocolChannel::sendData(const QByteArray& frame) {
  if (connection_) connection_->sendBinary(frame);
}

void WebSocketProtocolChannel::sendFrame(QByteArrayView head, QByteArrayView body) {
  if (connection_) connection_->queueBinary(head, body);
}

void WebSocketProtocolChannel::flushFrames() {
  if (connection_) connection_->flush();
}

// Callbacks are silenced before the connection is closed, so the closing itself is not reported.
// The reset does not wait for the server: the destructor finds the close frame already sent, sends
// no second one, and leaves the socket to `retire`.
void WebSocketProtocolChannel::dispose() {
  subscription_.cancel();
  onData_ = {};
  onDone_ = {};
  onError_ = {};
  if (connection_) {
    connection_->close(websocket::kCloseNormal);
    connection_.reset();
  }
}

}  // namespace tandrel
