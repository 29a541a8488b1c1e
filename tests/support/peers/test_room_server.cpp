#include "support/peers/test_room_server.h"

#include "support/test_support.h"

#include <QHostAddress>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtEndian>

#include <algorithm>
#include <stdexcept>

namespace tandrel::testing {

namespace room_frames {

namespace {

void putId(char* p, std::uint64_t id) {
  qToBigEndian(quint32(id >> 32), p);
  qToBigEndian(quint32(id), p + 4);
}

}  // namespace

QByteArray headerFrame(std::uint64_t id, std::int32_t count, QByteArrayView type, std::int32_t index) {
  QByteArray frame(16, '\0');
  putId(frame.data(), id);
  qToBigEndian(qint32(index), frame.data() + 8);
  qToBigEndian(qint32(count), frame.data() + 12);
  frame.append(type);
  return frame;
}

QByteArray dataFrame(std::uint64_t id, std::int32_t index, QByteArrayView bytes) {
  QByteArray frame(12, '\0');
  putId(frame.data(), id);
  qToBigEndian(qint32(index), frame.data() + 8);
  frame.append(bytes);
  return frame;
}

std::vector<QByteArray> messageFrames(std::uint64_t id, QByteArrayView type, QByteArrayView payload) {
  auto count = std::int32_t((payload.size() + kChunkSize - 1) / kChunkSize);
  std::vector<QByteArray> frames;
  frames.push_back(headerFrame(id, count, type));
  for (std::int32_t k = 1; k <= count; ++k) {
    frames.push_back(dataFrame(id, k, payload.sliced((k - 1) * kChunkSize,
                                                     std::min(kChunkSize, payload.size() - (k - 1) * kChunkSize))));
  }
  return frames;
}

QByteArray packed(const Json& header, QByteArrayView tail) {
  auto text = header.dump();
  QByteArray out(8, '\0');
  qToBigEndian(quint32(std::uint64_t(text.size()) >> 32), out.data());
  qToBigEndian(quint32(text.size()), out.data() + 4);
  out.append(text.data(), qsizetype(text.size()));
  out.append(tail);
  return out;
}

std::optional<Packed> unpacked(QByteArrayView payload) {
  if (payload.size() < 8) return std::nullopt;
  auto* p = reinterpret_cast<const uchar*>(payload.data());
  std::uint64_t length = (std::uint64_t(qFromBigEndian<quint32>(p)) << 32) | qFromBigEndian<quint32>(p + 4);
  if (length > std::uint64_t(payload.size() - 8)) return std::nullopt;
  auto text = payload.sliced(8, qsizetype(length));
  auto header = Json::parse(text.begin(), text.end(), nullptr, false);
  if (header.is_discarded() || !header.is_object()) return std::nullopt;
  return Packed{std::move(header), payload.sliced(8 + qsizetype(length)).toByteArray()};
}

}  // namespace room_frames

QByteArray RoomHandshake::header(QByteArrayView name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

bool RoomHandshake::hasHeader(QByteArrayView name) const {
  for (const auto& entry : headers) {
    if (entry.first.compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

RoomServerConnection::RoomServerConnection(TestRoomServer& server, QWebSocket* socket, int index)
    : server_(server), socket_(socket), index_(index) {
  socket->setParent(this);
  const auto request = socket->request();
  const auto url = request.url();
  handshake_.target = url.path(QUrl::FullyEncoded).toUtf8();
  if (url.hasQuery()) handshake_.target += "?" + url.query(QUrl::FullyEncoded).toUtf8();
  for (const auto& name : request.rawHeaderList()) handshake_.headers.emplace_back(name, request.rawHeader(name));

  connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& frame) { onFrame(frame); });
  connect(socket, &QWebSocket::textMessageReceived, this,
          [this](const QString& text) { violation("text message from the client: " + text.toStdString()); });
  connect(socket, &QWebSocket::aboutToClose, this, [this] {
    // Fires for either side's closing handshake; only the client's is kept.
    if (open_ && !clientCloseCode_) {
      clientCloseCode_ = int(socket_->closeCode());
      clientCloseReason_ = socket_->closeReason();
    }
  });
  connect(socket, &QWebSocket::disconnected, this, [this] { open_ = false; });
  connect(socket, &QWebSocket::pong, this, [this](quint64, const QByteArray&) { ++pongs_; });
}

void RoomServerConnection::violation(const std::string& text) {
  server_.violations_.push_back("connection " + std::to_string(index_) + ": " + text);
}

void RoomServerConnection::onFrame(const QByteArray& frame) {
  if (frame.size() < 12) {
    violation("frame of " + std::to_string(frame.size()) + " bytes");
    return;
  }
  auto* p = reinterpret_cast<const uchar*>(frame.constData());
  std::uint64_t id = (std::uint64_t(qFromBigEndian<quint32>(p)) << 32) | qFromBigEndian<quint32>(p + 4);
  std::int32_t index = qFromBigEndian<qint32>(p + 8);

  auto complete = [this] {
    RoomServerMessage message;
    message.connection = index_;
    message.id = currentId_;
    message.type = currentType_;
    message.payload = std::move(accumulated_);
    message.frameSizes = std::move(frameSizes_);
    if (auto packed = room_frames::unpacked(message.payload)) {
      message.header = std::move(packed->header);
      message.tail = std::move(packed->tail);
    }
    receiving_ = false;
    accumulated_ = {};
    frameSizes_ = {};
    server_.onMessage(*this, std::move(message));
  };

  if (index == 0) {
    if (frame.size() < 16) {
      violation("header frame of " + std::to_string(frame.size()) + " bytes");
      return;
    }
    if (receiving_) violation("header frame of " + std::to_string(id) + " in the middle of " + std::to_string(currentId_));
    std::int32_t count = qFromBigEndian<qint32>(p + 12);
    if (count < 0) {
      violation("negative chunk count");
      receiving_ = false;
      return;
    }
    receiving_ = true;
    currentId_ = id;
    chunkCount_ = count;
    nextIndex_ = 1;
    currentType_ = frame.sliced(16).toStdString();
    accumulated_ = {};
    // Room for the announced size (bounded: the count comes off the wire), so
    // that the data is copied into place once.
    if (count > 0) accumulated_.reserve(qsizetype(std::min<std::int64_t>(std::int64_t(count) * room_frames::kChunkSize,
                                                                        std::int64_t(64) << 20)));
    frameSizes_ = {frame.size()};
    if (count == 0) complete();
    return;
  }

  if (!receiving_) {
    violation("data frame " + std::to_string(index) + " of " + std::to_string(id) + " outside a message");
    return;
  }
  if (id != currentId_ || index != nextIndex_) {
    violation("data frame " + std::to_string(index) + " of " + std::to_string(id) + " while expecting frame " +
              std::to_string(nextIndex_) + " of " + std::to_string(currentId_));
    receiving_ = false;
    return;
  }
  auto slice = frame.size() - 12;
  bool last = index == chunkCount_;
  if (slice == 0 || slice > room_frames::kChunkSize || (!last && slice != room_frames::kChunkSize)) {
    violation("data frame " + std::to_string(index) + " of " + std::to_string(id) + " carries " +
              std::to_string(slice) + " bytes");
  }
  accumulated_.append(frame.constData() + 12, slice);
  frameSizes_.push_back(frame.size());
  ++nextIndex_;
  if (last) complete();
}

std::uint64_t RoomServerConnection::push(const std::string& type, const QByteArray& payload,
                                         std::optional<std::uint64_t> id) {
  auto messageId = id ? *id : server_.nextServerId();
  sendFrames(room_frames::messageFrames(messageId, QByteArrayView(type.data(), qsizetype(type.size())), payload));
  return messageId;
}

std::uint64_t RoomServerConnection::pushPacked(const std::string& type, const Json& header, const QByteArray& tail) {
  return push(type, room_frames::packed(header, tail));
}

void RoomServerConnection::respond(std::uint64_t id, const QByteArray& payload) { push("__response__", payload, id); }

void RoomServerConnection::sendFrame(const QByteArray& frame) { socket_->sendBinaryMessage(frame); }

void RoomServerConnection::sendFrames(const std::vector<QByteArray>& frames) {
  for (const auto& frame : frames) socket_->sendBinaryMessage(frame);
}

void RoomServerConnection::sendText(const QString& text) { socket_->sendTextMessage(text); }

void RoomServerConnection::close(int code, const QString& reason) {
  open_ = false;
  socket_->close(QWebSocketProtocol::CloseCode(code), reason);
}

void RoomServerConnection::ping(const QByteArray& payload) { socket_->ping(payload); }

bool RoomServerConnection::roundTrip(std::chrono::milliseconds timeout) {
  for (int i = 0; i < 2; ++i) {
    const int seen = pongs_;
    ping();
    if (!pumpUntil([&] { return pongs_ > seen || !open_; }, timeout) || pongs_ == seen) return false;
    runQueued();
  }
  return true;
}

void RoomServerConnection::drop() {
  open_ = false;
  socket_->abort();
}

TestRoomServer::TestRoomServer(Listening listening)
    : tcpServer_(std::make_unique<QTcpServer>()),
      server_(std::make_unique<QWebSocketServer>(QStringLiteral("test room server"), QWebSocketServer::NonSecureMode)) {
  if (listening == Listening::yes && !tcpServer_->listen(QHostAddress::LocalHost, 0)) {
    throw std::runtime_error("test room server: " + tcpServer_->errorString().toStdString());
  }
  connect(tcpServer_.get(), &QTcpServer::newConnection, this, [this] {
    while (auto* socket = tcpServer_->nextPendingConnection()) accept(socket);
  });
  connect(server_.get(), &QWebSocketServer::newConnection, this, [this] { onNewConnection(); });
}

void TestRoomServer::accept(QTcpSocket* socket) {
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  server_->handleConnection(socket);
}

TestRoomServer::~TestRoomServer() {
  tcpServer_->close();
  server_->close();
  connections_.clear();
}

quint16 TestRoomServer::port() const { return tcpServer_->serverPort(); }

QUrl TestRoomServer::url(const QString& pathAndQuery) const {
  return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery));
}

void TestRoomServer::setHandler(const std::string& type, Handler handler) { handlers_[type] = std::move(handler); }

void TestRoomServer::removeHandler(const std::string& type) { handlers_.erase(type); }

void TestRoomServer::setFallbackHandler(Handler handler) { fallback_ = std::move(handler); }

void TestRoomServer::answer(const std::string& type, ContentPtr content) {
  setHandler(type, [content](RoomServerConnection&, const RoomServerMessage&) -> std::optional<RoomReply> {
    return RoomReply::content(*content);
  });
}

void TestRoomServer::setOnConnection(std::function<void(RoomServerConnection&)> onConnection) {
  onConnection_ = std::move(onConnection);
}

std::vector<RoomServerConnection*> TestRoomServer::connections() const {
  std::vector<RoomServerConnection*> out;
  for (const auto& c : connections_) out.push_back(c.get());
  return out;
}

RoomServerConnection* TestRoomServer::connection(int index) const {
  if (index < 0 || std::size_t(index) >= connections_.size()) return nullptr;
  return connections_[std::size_t(index)].get();
}

RoomServerConnection* TestRoomServer::lastConnection() const {
  return connections_.empty() ? nullptr : connections_.back().get();
}

std::vector<RoomServerMessage> TestRoomServer::messagesOfType(const std::string& type) const {
  std::vector<RoomServerMessage> out;
  for (const auto& m : messages_) {
    if (m.type == type) out.push_back(m);
  }
  return out;
}

bool TestRoomServer::waitForConnections(std::size_t count, std::chrono::milliseconds timeout) {
  return pumpUntil([&] { return connections_.size() >= count; }, timeout);
}

bool TestRoomServer::waitForMessages(std::size_t count, std::chrono::milliseconds timeout) {
  return pumpUntil([&] { return messages_.size() >= count; }, timeout);
}

void TestRoomServer::onNewConnection() {
  while (auto* socket = server_->nextPendingConnection()) {
    auto index = int(connections_.size());
    connections_.push_back(std::unique_ptr<RoomServerConnection>(new RoomServerConnection(*this, socket, index)));
    auto& connection = *connections_.back();
    handshakes_.push_back(connection.handshake());
    if (onConnection_) onConnection_(connection);
  }
}

void TestRoomServer::onMessage(RoomServerConnection& connection, RoomServerMessage message) {
  if (keepMessages_) messages_.push_back(message);
  if (messageDelay_.count() <= 0) {
    handle(connection, message);
    return;
  }
  // Equal delays keep the arrival order.
  QTimer::singleShot(messageDelay_, this,
                     [this, peer = QPointer<RoomServerConnection>(&connection), message = std::move(message)] {
                       if (peer) handle(*peer, message);
                     });
}

void TestRoomServer::handle(RoomServerConnection& connection, const RoomServerMessage& message) {
  auto it = handlers_.find(message.type);
  const Handler* handler = it != handlers_.end() ? &it->second : (fallback_ ? &fallback_ : nullptr);
  if (!handler) return;
  auto fn = *handler;  // the handler may replace itself
  if (auto reply = fn(connection, message)) connection.respond(message.id, reply->payload);
}

}  // namespace tandrel::testing
