/*
 * Runs a WebSocket server on the local host that speaks the room's chunked message format.
 * TestRoomServer collects the HTTP upgrade request of a socket and then passes the socket to a
 * RoomServerConnection. There, bytes gather in inbound_, are cut into WebSocket frames, and the
 * room frames inside are joined into a message, which the server records and gives to a handler; a
 * reply goes back under the message's id. Client protocol errors are collected as violations on
 * the server instead of being thrown. The flags open_, closeSent_ and closeReceived_ decide what
 * may still be written or read.
 */
#include "support/peers/test_room_server.h"

#include "support/test_support.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tandrel::testing {

namespace {

bool roomSocketConnected(const QTcpSocket* socket) {
  return socket && socket->state() == QAbstractSocket::ConnectedState;
}

// Writes the high half first, which equals one big-endian 64-bit number: 0x100000002 becomes 00 00
// 00 01 00 00 00 02.
void putRoomFrameId(char* p, std::uint64_t id) {
  qToBigEndian(quint32(id >> 32), p);
  qToBigEndian(quint32(id), p + 4);
}

}  // namespace

namespace room_frames {

// Bytes 0 to 7 hold the id, 8 to 11 the index, 12 to 15 the number of data frames, and the type
// follows from byte 16. onFrame takes index 0 as the mark of a header.
QByteArray headerFrame(std::uint64_t id, std::int32_t count, QByteArrayView type, std::int32_t index) {
  QByteArray frame(16, '\0');
  putRoomFrameId(frame.data(), id);
  qToBigEndian(qint32(index), frame.data() + 8);
  qToBigEndian(qint32(count), frame.data() + 12);
  frame.append(type);
  return frame;
}

// Data frames have no count, so their bytes begin at 12 rather than 16.
QByteArray dataFrame(std::uint64_t id, std::int32_t index, QByteArrayView bytes) {
  QByteArray frame(12, '\0');
  putRoomFrameId(frame.data(), id);
  qToBigEndian(qint32(index), frame.data() + 8);
  frame.append(bytes);
  return frame;
}

std::vector<QByteArray> messageFrames(std::uint64_t id, QByteArrayView type, QByteArrayView payload) {
  // Rounds up: kChunkSize + 1 bytes need 2 data frames, and an empty payload needs 0, which leaves
  // the header frame as the whole message.
  auto count = std::int32_t((payload.size() + kChunkSize - 1) / kChunkSize);
  std::vector<QByteArray> frames;
  frames.push_back(headerFrame(id, count, type));
  for (std::int32_t k = 1; k <= count; ++k) {
    // Data frames are numbered from 1, so frame k starts at (k - 1) * kChunkSize; only the last
    // may be shorter than a chunk.
    frames.push_back(dataFrame(id, k, payload.sliced((k - 1) * kChunkSize,
                                                     std::min(kChunkSize, payload.size() - (k - 1) * kChunkSize))));
  }
  return frames;
}

// Puts the length of the JSON text in 8 big-endian bytes, then the text, then the tail. The header
// {} with a 3-byte tail gives 8 + 2 + 3 = 13 bytes, with 2 as the length.
QByteArray packed(const Json& header, QByteArrayView tail) {
  auto text = header.dump();
  QByteArray out(8, '\0');
  qToBigEndian(quint32(std::uint64_t(text.size()) >> 32), out.data());
  qToBigEndian(quint32(text.size()), out.data() + 4);
  out.append(text.data(), qsizetype(text.size()));
  out.append(tail);
  return out;
}

// Reverses packed(). A payload that is too short, or whose header is not a JSON object, gives
// nullopt, so callers can try it on payloads of any kind.
std::optional<Packed> unpacked(QByteArrayView payload) {
  if (payload.size() < 8) return std::nullopt;
  auto* p = reinterpret_cast<const uchar*>(payload.data());
  std::uint64_t length = (std::uint64_t(qFromBigEndian<quint32>(p)) << 32) | qFromBigEndian<quint32>(p + 4);
  // The 8 is taken from the size rather than added to the length, since a huge length off the wire
  // would wrap around. After this check the length also fits a qsizetype.
  if (length > std::uint64_t(payload.size() - 8)) return std::nullopt;
  auto text = payload.sliced(8, qsizetype(length));
  // Exceptions are switched off here, so bad JSON comes back as a discarded value.
  auto header = Json::parse(text.begin(), text.end(), nullptr, false);
  if (header.is_discarded() || !header.is_object()) return std::nullopt;
  return Packed{std::move(header), payload.sliced(8 + qsizetype(length)).toByteArray()};
}

}  // namespace room_frames

// The first match wins. A missing header and an empty one both give an empty array; hasHeader
// tells them apart.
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

RoomServerConnection::RoomServerConnection(TestRoomServer& server, QTcpSocket* socket, int index,
                                           RoomHandshake handshake)
    : server_(server), socket_(socket), index_(index), handshake_(std::move(handshake)) {
  // Makes the connection the socket's parent, so the socket is deleted along with it.
  socket->setParent(this);
  connect(socket, &QTcpSocket::readyRead, this, [this] { onReadable(); });
  connect(socket, &QTcpSocket::disconnected, this, [this] { open_ = false; });
  // Whoever handed the socket over may delete it once it has disconnected.
  connect(socket, &QObject::destroyed, this, [this] {
    socket_ = nullptr;
    open_ = false;
  });
}

RoomServerConnection::~RoomServerConnection() {
  if (!socket_) return;
  // The slots are cut first, so that nothing the socket emits from here on reaches a
  // half-destroyed connection.
  QObject::disconnect(socket_, nullptr, this, nullptr);
  // A server going away says so (1001) rather than cut the connection.
  close(1001, QStringLiteral("going away"));
}

void RoomServerConnection::onReadable() {
  if (!socket_) return;
  if (inboundAt_ == inbound_.size()) {
    // With nothing left unread, the new bytes replace the old array instead of being copied behind
    // it.
    inbound_ = socket_->readAll();
    inboundAt_ = 0;
  } else {
    inbound_.append(socket_->readAll());
  }
  // A handler that runs the loop reads what arrived meanwhile from here: the
  // outer reader goes on after it, so only it may move the buffer's start.
  const bool outer = !reading_;
  reading_ = true;
  // One read may bring several frames, or only part of one, so frames are taken until one is
  // incomplete or the connection is ending.
  while (readWebSocketFrame()) {
  }
  if (!outer) return;
  reading_ = false;
  // What is left is a frame's beginning: dropping the bytes before it moves
  // the array's start, not the bytes.
  if (inboundAt_ == inbound_.size()) {
    inbound_.resize(0);
  } else {
    inbound_.remove(0, inboundAt_);
  }
  inboundAt_ = 0;
}

// Returns true when a frame was taken and the next may be tried, false when bytes are missing or
// the connection is ending. inboundAt_ moves only once the whole frame is there, so an incomplete
// one is parsed again from its first byte at the next read.
bool RoomServerConnection::readWebSocketFrame() {
  if (closeReceived_ || !roomSocketConnected(socket_)) return false;
  const qsizetype available = inbound_.size() - inboundAt_;
  if (available < 2) return false;
  const auto* p = reinterpret_cast<const uchar*>(inbound_.constData() + inboundAt_);
  const bool fin = p[0] & 0x80;
  const int opcode = p[0] & 0x0f;
  // These three bits belong to WebSocket extensions, and the upgrade answer agrees to none.
  if (p[0] & 0x70) {
    failWebSocket("reserved bits set in a frame");
    return false;
  }
  if (opcode != 0 && opcode != 1 && opcode != 2 && opcode != 8 && opcode != 9 && opcode != 10) {
    failWebSocket("unknown opcode " + std::to_string(opcode));
    return false;
  }
  if (!(p[1] & 0x80)) {
    failWebSocket("a client frame is not masked");
    return false;
  }
  qsizetype headSize = 2;
  // Values up to 125 are the length itself; 126 and 127 announce a 16-bit or 64-bit length. A
  // 300-byte payload has 126 here, then 01 2C, and a head of 4 bytes.
  std::uint64_t length = p[1] & 0x7f;
  if (length == 126) {
    if (available < 4) return false;
    length = qFromBigEndian<quint16>(p + 2);
    headSize = 4;
  } else if (length == 127) {
    if (available < 10) return false;
    length = qFromBigEndian<quint64>(p + 2);
    headSize = 10;
    // Bounded before the length enters signed arithmetic and the allocation below.
    if (length > (std::uint64_t(1) << 32)) {
      failWebSocket("frame of " + std::to_string(length) + " bytes");
      return false;
    }
  }
  if (opcode >= 8 && (length > 125 || !fin)) {
    failWebSocket("fragmented or oversized control frame");
    return false;
  }
  // The 4 bytes are the mask key. This check must come first: the next subtraction is cast to
  // unsigned, and a negative result would look like a huge number of available bytes.
  if (available < headSize + 4) return false;
  if (std::uint64_t(available - headSize - 4) < length) {
    // Room for the rest of a large frame, so that it is appended once.
    if (length > 65536) inbound_.reserve(inboundAt_ + headSize + 4 + qsizetype(length));
    return false;
  }
  // The 4-byte key is doubled so that 8 bytes can be unmasked at once. Key and data are both
  // copied in memory order, so the machine's byte order does not matter.
  uchar mask[8];
  std::memcpy(mask, p + headSize, 4);
  std::memcpy(mask + 4, p + headSize, 4);
  std::uint64_t wideMask;
  std::memcpy(&wideMask, mask, 8);
  const char* source = reinterpret_cast<const char*>(p) + headSize + 4;
  QByteArray payload(qsizetype(length), Qt::Uninitialized);
  char* out = payload.data();
  qsizetype i = 0;
  for (; i + 8 <= qsizetype(length); i += 8) {
    std::uint64_t block;
    std::memcpy(&block, source + i, 8);
    block ^= wideMask;
    std::memcpy(out + i, &block, 8);
  }
  // Takes the remainder: of 13 bytes, one block covers 0 to 7 and this loop 8 to 12. The key still
  // lines up because the blocks end on a multiple of 4.
  for (; i < qsizetype(length); ++i) out[i] = char(uchar(source[i]) ^ mask[i & 3]);
  // The frame counts as consumed before it is acted on, because a handler that runs the loop reads
  // on from here. The payload is a copy, so it outlives changes to inbound_.
  inboundAt_ += headSize + 4 + qsizetype(length);

  switch (opcode) {
    case 9:  // ping
      writeWebSocketFrame(10, payload);
      return true;
    case 10:  // pong
      // roundTrip waits for this count to rise.
      ++pongs_;
      return true;
    case 8:
      onClientClose(payload);
      return false;
    case 0:
      if (!fragmented_) {
        failWebSocket("a continuation frame without a message");
        return false;
      }
      // Control frames are handled above without touching fragments_, so a ping between two
      // fragments does no harm to the message.
      fragments_.append(payload);
      if (!fin) return true;
      // The fragment state is cleared before the message is delivered, so that a nested read can
      // begin another fragmented message.
      fragmented_ = false;
      onWebSocketMessage(fragmentedText_, std::exchange(fragments_, QByteArray()));
      return true;
    default:
      if (fragmented_) {
        failWebSocket("a new message began inside a fragmented one");
        return false;
      }
      if (!fin) {
        fragmented_ = true;
        // Only the first fragment says whether the message is text; the later ones carry opcode 0.
        fragmentedText_ = opcode == 1;
        fragments_ = std::move(payload);
        return true;
      }
      onWebSocketMessage(opcode == 1, std::move(payload));
      return true;
  }
}

void RoomServerConnection::onWebSocketMessage(bool text, QByteArray data) {
  if (text) {
    // Room messages are binary, so text is noted and dropped while the connection goes on.
    violation("text message from the client: " + data.toStdString());
    return;
  }
  onFrame(data);
}

void RoomServerConnection::onClientClose(QByteArrayView payload) {
  closeReceived_ = true;
  // No code in the frame is 1005, "no status received".
  int code = 1005;
  QString reason;
  if (payload.size() == 1) {
    violation("WebSocket: close frame with a 1-byte payload");
    code = 1002;
  } else if (payload.size() >= 2) {
    code = qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(payload.data()));
    reason = QString::fromUtf8(payload.sliced(2));
  }
  // Kept only when the client began the closing handshake.
  if (open_ && !clientCloseCode_) {
    clientCloseCode_ = code;
    clientCloseReason_ = reason;
  }
  open_ = false;
  if (!closeSent_) {
    QByteArray answer;
    // Echoes the status code without the reason; a close frame that had no code is answered with
    // an empty one.
    if (payload.size() >= 2) answer = payload.first(2).toByteArray();
    writeWebSocketFrame(8, answer);
    // Set after the write, since writeWebSocketFrame drops everything once this flag is up.
    closeSent_ = true;
  }
  // The server ends TCP once both close frames have passed.
  if (socket_) socket_->disconnectFromHost();
}

void RoomServerConnection::failWebSocket(const std::string& text) {
  violation("WebSocket: " + text);
  close(1002, QString::fromStdString(text));
  // Set without waiting for the client's close frame, which stops readWebSocketFrame from taking
  // anything more out of the buffer.
  closeReceived_ = true;
  if (socket_) socket_->disconnectFromHost();
}

namespace {

// Appends one unmasked, final server frame of `head` then `body`.
void appendRoomServerFrame(QByteArray& out, std::uint8_t opcode, QByteArrayView head, QByteArrayView body = {}) {
  // Head and body form a single WebSocket payload. They are passed apart so that a chunk need not
  // be joined to its frame head first.
  const qsizetype length = head.size() + body.size();
  uchar header[10];
  qsizetype headerSize = 2;
  header[0] = uchar(0x80 | opcode);
  // 125 bytes still fit the 2-byte header, 126 to 65535 take 4 bytes, and 65536 or more take 10.
  if (length < 126) {
    header[1] = uchar(length);
  } else if (length <= 0xffff) {
    header[1] = 126;
    qToBigEndian(quint16(length), header + 2);
    headerSize = 4;
  } else {
    header[1] = 127;
    qToBigEndian(quint64(length), header + 2);
    headerSize = 10;
  }
  out.append(reinterpret_cast<const char*>(header), headerSize);
  out.append(head);
  out.append(body);
}

}  // namespace

void RoomServerConnection::writeWebSocketFrame(std::uint8_t opcode, QByteArrayView payload) {
  // Nothing may follow a close frame, so later writes are dropped without an error.
  if (closeSent_ || !roomSocketConnected(socket_)) return;
  outbound_.resize(0);
  appendRoomServerFrame(outbound_, opcode, payload);
  writeOut(outbound_);
}

void RoomServerConnection::writeOut(const QByteArray& bytes) {
  socket_->write(bytes);
  // Handed to the system now: left to the socket, it goes out only on the
  // loop's next turn, a wait the client would count in every round trip.
  socket_->flush();
}

void RoomServerConnection::violation(const std::string& text) {
  server_.violations_.push_back("connection " + std::to_string(index_) + ": " + text);
}

// Joins room frames into one message: a header with count 2 must be followed by data frames 1 and
// 2 of the same id. Messages cannot interleave, as there is one set of receiving state per
// connection.
void RoomServerConnection::onFrame(const QByteArray& frame) {
  // Id and index, the part common to both kinds of frame, take 12 bytes.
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
    // A payload that is not in packed form leaves header and tail as they were made; the full
    // payload is kept either way.
    if (auto packed = room_frames::unpacked(message.payload)) {
      message.header = std::move(packed->header);
      message.tail = std::move(packed->tail);
    }
    // The receiving state is reset before the server sees the message, because its handler may run
    // the loop and let the next message in.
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
    // The new header still takes over, and what had been gathered of the earlier message is
    // discarded.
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
    // No data frame will follow an empty message, so it is complete now.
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
    // One wrong frame drops the whole message. Its remaining frames are then each reported as
    // outside a message until the next header.
    receiving_ = false;
    return;
  }
  auto slice = frame.size() - 12;
  bool last = index == chunkCount_;
  // Every data frame but the last must be exactly full, and the last must hold at least one byte.
  // A wrong size is noted, but the bytes are still added.
  if (slice == 0 || slice > room_frames::kChunkSize || (!last && slice != room_frames::kChunkSize)) {
    violation("data frame " + std::to_string(index) + " of " + std::to_string(id) + " carries " +
              std::to_string(slice) + " bytes");
  }
  accumulated_.append(frame.constData() + 12, slice);
  frameSizes_.push_back(frame.size());
  ++nextIndex_;
  if (last) complete();
}

// Without an id the message takes the server's next one; a reply passes the id of its request. The
// id is returned even when the connection can no longer be written to.
std::uint64_t RoomServerConnection::push(const std::string& type, const QByteArray& payload,
                                         std::optional<std::uint64_t> id) {
  auto messageId = id ? *id : server_.nextServerId();
  if (closeSent_ || !roomSocketConnected(socket_)) return messageId;
  // Every frame of the message, written to the socket at once.
  const auto count = std::int32_t((payload.size() + room_frames::kChunkSize - 1) / room_frames::kChunkSize);
  QByteArray out;
  out.reserve(payload.size() + qsizetype(count + 1) * 16 + qsizetype(type.size()) + 16);
  // One head serves all frames: the id stays, and bytes 8 to 11 are rewritten for each. The header
  // frame sends all 16 bytes, data frames only the first 12.
  char head[16];
  putRoomFrameId(head, messageId);
  qToBigEndian(qint32(0), head + 8);
  qToBigEndian(qint32(count), head + 12);
  appendRoomServerFrame(out, 2, QByteArrayView(head, 16), QByteArrayView(type.data(), qsizetype(type.size())));
  for (std::int32_t k = 1; k <= count; ++k) {
    const qsizetype offset = qsizetype(k - 1) * room_frames::kChunkSize;
    qToBigEndian(qint32(k), head + 8);
    appendRoomServerFrame(out, 2, QByteArrayView(head, 12),
                          QByteArrayView(payload).sliced(offset, std::min(room_frames::kChunkSize, payload.size() - offset)));
  }
  writeOut(out);
  return messageId;
}

std::uint64_t RoomServerConnection::pushPacked(const std::string& type, const Json& header, const QByteArray& tail) {
  return push(type, room_frames::packed(header, tail));
}

// The type is the same for every reply, so the id alone ties it to the request.
void RoomServerConnection::respond(std::uint64_t id, const QByteArray& payload) { push("__response__", payload, id); }

// The frame goes out as given, without a check of its id, index or size, so a test can also send
// sequences that break the format.
void RoomServerConnection::sendFrame(const QByteArray& frame) { writeWebSocketFrame(2, frame); }

void RoomServerConnection::sendFrames(const std::vector<QByteArray>& frames) {
  if (closeSent_ || !roomSocketConnected(socket_)) return;
  // Gathers the frames into one write, each still a WebSocket frame of its own.
  QByteArray out;
  for (const auto& frame : frames) appendRoomServerFrame(out, 2, frame);
  writeOut(out);
}

void RoomServerConnection::sendText(const QString& text) { writeWebSocketFrame(1, text.toUtf8()); }

void RoomServerConnection::close(int code, const QString& reason) {
  open_ = false;
  if (closeSent_) return;
  QByteArray payload(2, '\0');
  qToBigEndian(quint16(code), payload.data());
  // A control frame carries at most 125 bytes: 2 for the code and 123 for the reason.
  payload.append(reason.toUtf8().left(123));
  writeWebSocketFrame(8, payload);
  closeSent_ = true;
  // The client answers with its close frame, upon which TCP ends; one that
  // never answers is cut.
  if (!socket_) return;
  // The socket is the timer's context and the lambda holds only a guarded pointer to it, so the
  // timer does not depend on the connection still existing.
  QTimer::singleShot(std::chrono::seconds(5), socket_, [socket = QPointer<QTcpSocket>(socket_)] {
    if (socket && socket->state() != QAbstractSocket::UnconnectedState) socket->abort();
  });
}

void RoomServerConnection::ping(const QByteArray& payload) { writeWebSocketFrame(9, payload); }

// Frames keep their order, so a pong shows that the client has read what was sent before the ping.
// Queued work then runs, and the second pong arrives behind whatever the client wrote before
// sending it.
bool RoomServerConnection::roundTrip(std::chrono::milliseconds timeout) {
  for (int i = 0; i < 2; ++i) {
    const int seen = pongs_;
    ping();
    // The wait also ends when the connection closes, so the count is compared once more to see
    // whether a pong really came.
    if (!pumpUntil([&] { return pongs_ > seen || !open_; }, timeout) || pongs_ == seen) return false;
    runQueued();
  }
  return true;
}

// Cuts TCP without a close frame. Marking the close as received keeps frames already buffered from
// being handled.
void RoomServerConnection::drop() {
  open_ = false;
  closeReceived_ = true;
  if (socket_) socket_->abort();
}

TestRoomServer::TestRoomServer(Listening listening) : tcpServer_(std::make_unique<QTcpServer>()) {
  // Port 0 lets the system pick a free port, which port() then reports, so servers can run side by
  // side.
  if (listening == Listening::yes && !tcpServer_->listen(QHostAddress::LocalHost, 0)) {
    throw std::runtime_error("test room server: " + tcpServer_->errorString().toStdString());
  }
  // One signal may stand for several waiting sockets, hence the loop.
  connect(tcpServer_.get(), &QTcpServer::newConnection, this, [this] {
    while (auto* socket = tcpServer_->nextPendingConnection()) accept(socket);
  });
}

void TestRoomServer::accept(QTcpSocket* socket) {
  socket->setParent(this);
  // Sends small frames at once instead of holding them back to be merged with later ones.
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  // Creates the empty request buffer. An entry in upgrading_ means that the socket is still in its
  // HTTP phase and is the server's to delete.
  upgrading_[socket];
  connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onUpgradeReadable(socket); });
  connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
    if (upgrading_.erase(socket)) socket->deleteLater();
  });
  // A socket handed over may hold its whole request already.
  if (socket->bytesAvailable() > 0) {
    // Queued, so the upgrade runs from the event loop and not inside accept. If readyRead gets
    // there first, the upgrade may be over by then, and the lookup in onUpgradeReadable ends the
    // call.
    QMetaObject::invokeMethod(
        socket, [this, socket] { onUpgradeReadable(socket); }, Qt::QueuedConnection);
  }
}

namespace {

constexpr qsizetype kRoomUpgradeHeadLimit = 16 * 1024;

// The header may list several tokens, as in "keep-alive, Upgrade", so each one is compared on its
// own and without regard to case.
bool roomUpgradeListHas(const QByteArray& list, QByteArrayView token) {
  for (const auto& part : list.split(',')) {
    if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

}  // namespace

// Gathers the request over as many reads as it takes until the blank line, then either refuses it
// or turns the socket into a connection.
void TestRoomServer::onUpgradeReadable(QTcpSocket* socket) {
  auto pending = upgrading_.find(socket);
  if (pending == upgrading_.end()) return;
  QByteArray& head = pending->second;
  head.append(socket->readAll());
  const auto end = head.indexOf("\r\n\r\n");
  auto refuse = [&](QByteArray status, QByteArray extra = {}) {
    // This also destroys the buffer that `head` refers to, so callers must return right after
    // refusing.
    upgrading_.erase(pending);
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->write("HTTP/1.1 " + status + "\r\n" + extra + "Content-Length: 0\r\nConnection: close\r\n\r\n");
    socket->disconnectFromHost();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  };
  if (end < 0) {
    if (head.size() > kRoomUpgradeHeadLimit) refuse("431 Request Header Fields Too Large");
    return;
  }
  // Bytes behind the blank line are already WebSocket frames. They are copied out because the
  // buffer goes away with its entry below.
  const QByteArray rest = head.mid(end + 4);
  const auto lines = head.left(end).split('\n');
  const auto requestLine = lines.front().trimmed().split(' ');
  RoomHandshake handshake;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    // Lines are split at the line feed, so trimming also removes the carriage return.
    const QByteArray line = lines[i].trimmed();
    const auto colon = line.indexOf(':');
    if (colon <= 0) continue;
    handshake.headers.emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
  }
  if (requestLine.size() != 3 || requestLine[0] != "GET" || !requestLine[2].startsWith("HTTP/1.")) {
    refuse("400 Bad Request");
    return;
  }
  handshake.target = requestLine[1];
  const QByteArray key = handshake.header("Sec-WebSocket-Key");
  if (handshake.header("Upgrade").compare("websocket", Qt::CaseInsensitive) != 0 ||
      !roomUpgradeListHas(handshake.header("Connection"), "upgrade") ||
      QByteArray::fromBase64(key).size() != 16) {
    refuse("400 Bad Request");
    return;
  }
  if (handshake.header("Sec-WebSocket-Version") != "13") {
    refuse("426 Upgrade Required", "Sec-WebSocket-Version: 13\r\n");
    return;
  }
  // The entry and the server's slots go first, so that from here on only the connection reads the
  // socket and decides about it.
  upgrading_.erase(pending);
  QObject::disconnect(socket, nullptr, this, nullptr);
  // The client compares this hash with its own to see that the server understood its upgrade
  // request.
  const QByteArray accept =
      QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
  socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");

  // The index is the place in connections_, by which connection() finds it and violations name it.
  const auto index = int(connections_.size());
  connections_.push_back(
      std::unique_ptr<RoomServerConnection>(new RoomServerConnection(*this, socket, index, handshake)));
  auto& connection = *connections_.back();
  handshakes_.push_back(std::move(handshake));
  // Set before the callback, so that if it runs the loop, newly read bytes are added behind these.
  connection.inbound_ = rest;
  if (socket->state() != QAbstractSocket::ConnectedState) connection.open_ = false;
  if (onConnection_) onConnection_(connection);
  // Frames sent right behind the request.
  if (!connection.inbound_.isEmpty() || socket->bytesAvailable() > 0) connection.onReadable();
}

TestRoomServer::~TestRoomServer() {
  tcpServer_->close();
  // Connections refer back to the server, so they are destroyed here while its other members still
  // exist.
  connections_.clear();
}

quint16 TestRoomServer::port() const { return tcpServer_->serverPort(); }

QUrl TestRoomServer::url(const QString& pathAndQuery) const {
  return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery));
}

void TestRoomServer::setHandler(const std::string& type, Handler handler) { handlers_[type] = std::move(handler); }

void TestRoomServer::removeHandler(const std::string& type) { handlers_.erase(type); }

void TestRoomServer::setFallbackHandler(Handler handler) { fallback_ = std::move(handler); }

// The reply is built anew for each message from the shared content, which must not be null because
// it is dereferenced there.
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

// Counts finished upgrades since the start; a refused request never becomes a connection.
bool TestRoomServer::waitForConnections(std::size_t count, std::chrono::milliseconds timeout) {
  return pumpUntil([&] { return connections_.size() >= count; }, timeout);
}

bool TestRoomServer::waitForMessages(std::size_t count, std::chrono::milliseconds timeout) {
  return pumpUntil([&] { return messages_.size() >= count; }, timeout);
}

void TestRoomServer::onMessage(RoomServerConnection& connection, RoomServerMessage message) {
  // Recorded on arrival, before any delay. waitForMessages and messagesOfType look only at what is
  // kept here.
  if (keepMessages_) messages_.push_back(message);
  if (messageDelay_.count() <= 0) {
    handle(connection, message);
    return;
  }
  // Equal delays keep the arrival order.
  QTimer::singleShot(messageDelay_, this,
                     [this, peer = QPointer<RoomServerConnection>(&connection), message = std::move(message)] {
                       // The connection may have been destroyed during the delay; its message is
                       // then not handled.
                       if (peer) handle(*peer, message);
                     });
}

void TestRoomServer::handle(RoomServerConnection& connection, const RoomServerMessage& message) {
  auto it = handlers_.find(message.type);
  // A handler for the exact type comes before the fallback; with neither, the message stays
  // unanswered.
  const Handler* handler = it != handlers_.end() ? &it->second : (fallback_ ? &fallback_ : nullptr);
  if (!handler) return;
  auto fn = *handler;  // the handler may replace itself
  // A handler that returns nothing leaves the request open, and it can be answered later with
  // respond() and the message's id.
  if (auto reply = fn(connection, message)) connection.respond(message.id, reply->payload);
}

}  // namespace tandrel::testing
