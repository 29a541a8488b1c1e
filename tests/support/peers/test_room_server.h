#pragma once

// A room server for tests: a WebSocket server (RFC 6455) on 127.0.0.1
// (random port) that speaks the room protocol's framing and packed messages
// with code of its own (written from the frame tables, not with the client's
// Protocol or WebSocket codec), so that the client is checked against an
// independent peer.
//
// The WebSocket side is its own too, over QTcpSocket: the upgrade, masked
// client frames unmasked eight bytes at a time, fragmented messages, ping and
// pong, and the closing handshake. Each room message's frames leave in one
// socket write. A client that breaks the WebSocket protocol (an unmasked
// frame, reserved bits, an unknown opcode, a stray continuation) is recorded
// in `violations` and closed with 1002.
//
// It records every handshake (request target with its query, headers) and
// every complete message the client sends (id, type, payload, frame sizes,
// and the header and tail when the payload is a packed message), and framing
// the client got wrong (`violations`).
//
// Scripting:
// - `setHandler(type, handler)`: called for every complete message of that
//   type; the handler returns nothing or a RoomReply, which is sent as a
//   "__response__" with the message's id. `setFallbackHandler` catches types
//   without a handler. Handlers may keep the connection (a QPointer) and
//   answer or push later.
// - `setOnConnection(fn)`: runs for every accepted connection (say, to send
//   "connected" and "room_ready").
// - On a RoomServerConnection: push a message, respond, send raw frames or a
//   text message, close with a code and reason, or drop TCP abruptly.
// - `setMessageDelay(d)`: every complete message is recorded at once but
//   handled `d` later, in arrival order (a slow room).
//
// Without a port of its own (`Listening::no`) the server takes connections
// that another server accepted and hands over unread (`accept`), so that one
// port can serve HTTP and rooms.
// - `room_frames::*` build well-formed and malformed frames and packed
//   payloads.
//
// Extending: helpers for the room's services (toolkits and their tools,
// streamed tool calls) build on this public API: register their handlers
// with `setHandler` (one dispatcher per message type, such as
// "room.invoke_tool") and send with `push` / `respond` / `pushPacked`.

#include "core/json.h"
#include "tandrel/wire/content.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace tandrel::testing {

namespace room_frames {

inline constexpr qsizetype kChunkSize = 1024;

// A header frame: id (hi, lo), chunk index, chunk count, then the type bytes.
// `index` other than 0 makes a malformed header frame.
[[nodiscard]] QByteArray headerFrame(std::uint64_t id, std::int32_t count, QByteArrayView type,
                                     std::int32_t index = 0);
// A data frame: id (hi, lo), chunk index, then the bytes.
[[nodiscard]] QByteArray dataFrame(std::uint64_t id, std::int32_t index, QByteArrayView bytes);
// Every frame of a well-formed message.
[[nodiscard]] std::vector<QByteArray> messageFrames(std::uint64_t id, QByteArrayView type, QByteArrayView payload);

// A packed payload: 8-byte big-endian header length, the header's JSON, the
// tail.
[[nodiscard]] QByteArray packed(const Json& header, QByteArrayView tail = {});
struct Packed {
  Json header;
  QByteArray tail;
};
// The header (a JSON object) and tail, or none when `payload` is not a packed
// message.
[[nodiscard]] std::optional<Packed> unpacked(QByteArrayView payload);

}  // namespace room_frames

struct RoomHandshake {
  QByteArray target;  // the request target: path and query, percent-encoded
  std::vector<std::pair<QByteArray, QByteArray>> headers;

  // The value of a header (case-insensitive name); empty when absent.
  [[nodiscard]] QByteArray header(QByteArrayView name) const;
  [[nodiscard]] bool hasHeader(QByteArrayView name) const;
};

// One complete message received from the client.
struct RoomServerMessage {
  int connection = 0;  // RoomServerConnection::index()
  std::uint64_t id = 0;
  std::string type;
  QByteArray payload;
  std::vector<qsizetype> frameSizes;  // header frame first
  std::optional<Json> header;         // set when the payload is a packed message
  QByteArray tail;
};

// What a handler answers: the payload of a "__response__" with the message's
// id.
struct RoomReply {
  QByteArray payload;

  [[nodiscard]] static RoomReply content(const Content& content) { return {content.pack()}; }
  [[nodiscard]] static RoomReply raw(QByteArray payload) { return {std::move(payload)}; }
};

class TestRoomServer;

// One accepted client connection. Kept by the server after it closes, so
// that tests can read what happened.
class RoomServerConnection final : public QObject {
public:
  ~RoomServerConnection() override;

  [[nodiscard]] int index() const { return index_; }
  [[nodiscard]] const RoomHandshake& handshake() const { return handshake_; }
  [[nodiscard]] bool isOpen() const { return open_; }

  // Sends a well-formed message; the id defaults to the server's next id
  // (ids start at 2^32 so that both halves of the id field are exercised).
  std::uint64_t push(const std::string& type, const QByteArray& payload,
                     std::optional<std::uint64_t> id = std::nullopt);
  // A message whose payload is a packed message.
  std::uint64_t pushPacked(const std::string& type, const Json& header, const QByteArray& tail = {});
  // A "__response__" to the message `id`.
  void respond(std::uint64_t id, const QByteArray& payload);
  void respond(std::uint64_t id, const Content& content) { respond(id, content.pack()); }

  // Misbehaviour.
  void sendFrame(const QByteArray& frame);
  void sendFrames(const std::vector<QByteArray>& frames);
  void sendText(const QString& text);
  // A closing handshake with this code and reason.
  void close(int code, const QString& reason = {});
  // Ends the TCP connection without a closing handshake.
  void drop();
  // A WebSocket ping; `pongs()` counts the client's answers.
  void ping(const QByteArray& payload = {});
  [[nodiscard]] int pongs() const { return pongs_; }
  // Two pings in a row, each waited for (real-time bound). The first pong
  // shows that the client has read everything sent before it; the second,
  // that whatever the client sent on reading it has arrived here and been
  // handled (without a message delay). So a test that checks that nothing
  // arrives, on either side, looks after one instead of waiting a while.
  [[nodiscard]] bool roundTrip(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The close code and reason the client sent, once it closed.
  [[nodiscard]] std::optional<int> clientCloseCode() const { return clientCloseCode_; }
  [[nodiscard]] const QString& clientCloseReason() const { return clientCloseReason_; }

private:
  friend class TestRoomServer;
  RoomServerConnection(TestRoomServer& server, QTcpSocket* socket, int index, RoomHandshake handshake);
  void onReadable();
  // Reads the complete WebSocket frames buffered; false once reading stops.
  bool readWebSocketFrame();
  void onWebSocketMessage(bool text, QByteArray data);
  void onClientClose(QByteArrayView payload);
  void failWebSocket(const std::string& text);
  void writeWebSocketFrame(std::uint8_t opcode, QByteArrayView payload);
  void writeOut(const QByteArray& bytes);
  void onFrame(const QByteArray& frame);
  void violation(const std::string& text);

  TestRoomServer& server_;
  QTcpSocket* socket_;
  int index_;
  RoomHandshake handshake_;
  bool open_ = true;
  int pongs_ = 0;
  std::optional<int> clientCloseCode_;
  QString clientCloseReason_;

  // The WebSocket reader: bytes not yet read as frames (from `inboundAt_`
  // on), and the fragments of a message in progress.
  QByteArray inbound_;
  qsizetype inboundAt_ = 0;
  bool reading_ = false;
  bool fragmented_ = false;
  bool fragmentedText_ = false;
  QByteArray fragments_;
  bool closeSent_ = false;
  bool closeReceived_ = false;
  // Frames written since the last socket write.
  QByteArray outbound_;

  // Reassembly of the message in progress.
  bool receiving_ = false;
  std::uint64_t currentId_ = 0;
  std::int32_t chunkCount_ = 0;
  std::int32_t nextIndex_ = 0;
  std::string currentType_;
  QByteArray accumulated_;
  std::vector<qsizetype> frameSizes_;
};

class TestRoomServer final : public QObject {
public:
  using Handler = std::function<std::optional<RoomReply>(RoomServerConnection&, const RoomServerMessage&)>;
  enum class Listening { yes, no };

  explicit TestRoomServer(Listening listening = Listening::yes);
  ~TestRoomServer() override;

  // Takes a TCP connection whose WebSocket handshake has not been read yet.
  void accept(QTcpSocket* socket);
  void setMessageDelay(std::chrono::milliseconds delay) { messageDelay_ = delay; }

  // 0 without a port of its own.
  [[nodiscard]] quint16 port() const;
  // "ws://127.0.0.1:<port>" followed by `pathAndQuery`.
  [[nodiscard]] QUrl url(const QString& pathAndQuery = QStringLiteral("/rooms/test")) const;

  void setHandler(const std::string& type, Handler handler);
  void removeHandler(const std::string& type);
  void setFallbackHandler(Handler handler);
  // Answers every message of `type` with this content.
  void answer(const std::string& type, ContentPtr content);
  void setOnConnection(std::function<void(RoomServerConnection&)> onConnection);

  [[nodiscard]] const std::vector<RoomHandshake>& handshakes() const { return handshakes_; }
  [[nodiscard]] std::vector<RoomServerConnection*> connections() const;
  // The connection with that index (in accept order), or null.
  [[nodiscard]] RoomServerConnection* connection(int index) const;
  [[nodiscard]] RoomServerConnection* lastConnection() const;
  // Every message received, unless `setKeepMessages(false)` (a benchmark
  // that moves gigabytes through the room).
  [[nodiscard]] const std::vector<RoomServerMessage>& messages() const { return messages_; }
  void setKeepMessages(bool keep) { keepMessages_ = keep; }
  [[nodiscard]] std::vector<RoomServerMessage> messagesOfType(const std::string& type) const;
  [[nodiscard]] const std::vector<std::string>& violations() const { return violations_; }

  // Pump the event loop (real-time bound) until the condition holds.
  bool waitForConnections(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool waitForMessages(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  [[nodiscard]] std::uint64_t nextServerId() { return nextServerId_++; }

private:
  friend class RoomServerConnection;
  void onUpgradeReadable(QTcpSocket* socket);
  void onMessage(RoomServerConnection& connection, RoomServerMessage message);
  void handle(RoomServerConnection& connection, const RoomServerMessage& message);

  // Connections are set to low delay: without it every chunk's tail waits
  // for a delayed acknowledgement.
  std::unique_ptr<QTcpServer> tcpServer_;
  // Upgrade requests read so far, per socket still upgrading.
  std::map<QTcpSocket*, QByteArray> upgrading_;
  std::vector<std::unique_ptr<RoomServerConnection>> connections_;
  std::vector<RoomHandshake> handshakes_;
  std::vector<RoomServerMessage> messages_;
  bool keepMessages_ = true;
  std::vector<std::string> violations_;
  std::map<std::string, Handler> handlers_;
  Handler fallback_;
  std::function<void(RoomServerConnection&)> onConnection_;
  std::uint64_t nextServerId_ = std::uint64_t(1) << 32;
  std::chrono::milliseconds messageDelay_{0};
};

}  // namespace tandrel::testing
