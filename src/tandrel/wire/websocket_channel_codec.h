#pragma once

// The WebSocket wire format (RFC 6455) as the client side speaks it: the
// upgrade request and the check of its answer, masked client frames, and an
// incremental reader of server frames. Pure functions and a small state
// machine, so that they can be tested and measured without sockets.

#include <QByteArray>
#include <QByteArrayView>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tandrel::websocket {

enum class Opcode : std::uint8_t { continuation = 0, text = 1, binary = 2, close = 8, ping = 9, pong = 10 };

// Close codes this side sends when it fails a connection.
inline constexpr int kCloseNormal = 1000;
inline constexpr int kCloseProtocolError = 1002;
inline constexpr int kCloseInvalidData = 1007;
inline constexpr int kCloseTooBig = 1009;

// The peer broke the protocol; `closeCode` is what to fail the connection
// with.
struct Violation {
  int closeCode;
  std::string message;
};

// Appends one final client frame, its payload masked with `mask`.
void appendClientFrame(QByteArray& out, Opcode opcode, QByteArrayView payload, std::uint32_t mask);
// The same for a payload given in two parts (head then body), masked as one:
// the frame is written without joining them first.
void appendClientFrame(QByteArray& out, Opcode opcode, QByteArrayView head, QByteArrayView body, std::uint32_t mask);

// The payload of a close frame: the code (big-endian) and the UTF-8 reason.
[[nodiscard]] QByteArray closePayload(int code, QByteArrayView reason = {});

// A close frame's payload read back: no code for an empty payload.
struct CloseInfo {
  std::optional<int> code;
  QByteArray reason;
};
// Fails (returns the violation) for a 1-byte payload, a code that may not be
// sent on the wire, or a reason that is not UTF-8.
[[nodiscard]] std::pair<CloseInfo, std::optional<Violation>> readClosePayload(QByteArrayView payload);

// Whether a close code may appear in a close frame.
[[nodiscard]] bool isValidCloseCode(int code);

// The upgrade request for `url` (ws or wss), with the extra headers.
[[nodiscard]] QByteArray upgradeRequest(const QUrl& url, QByteArrayView key,
                                        const std::vector<std::pair<QByteArray, QByteArray>>& headers);
// The Sec-WebSocket-Accept value expected for `key`.
[[nodiscard]] QByteArray expectedAccept(QByteArrayView key);

// The server's answer to the upgrade: its status and whether it accepted.
struct UpgradeAnswer {
  int status = 0;
  QByteArray phrase;
  // Empty when the upgrade is accepted; otherwise why not.
  std::string failure;
  // The subprotocol the server chose (empty: none).
  QByteArray subprotocol;
};
// Reads a complete answer head (up to and including the blank line). The
// server may choose one of the `offered` subprotocols (compared exactly) or
// none; anything else fails the upgrade.
[[nodiscard]] UpgradeAnswer readUpgradeAnswer(QByteArrayView head, QByteArrayView key,
                                              const std::vector<QByteArray>& offered = {});

// One frame from the server.
struct Frame {
  bool fin = true;
  Opcode opcode = Opcode::binary;
  QByteArray payload;
};

// Reads server frames from the bytes as they arrive. Frame lengths are
// checked against `maxFrameSize` before anything is buffered for them.
class FrameReader final {
public:
  explicit FrameReader(std::int64_t maxFrameSize) : maxFrameSize_(maxFrameSize) {}

  void append(QByteArrayView bytes) { buffer_.append(bytes); }
  // The next complete frame, or none when more bytes are needed; a violation
  // when the bytes break the protocol (the reader is then unusable).
  [[nodiscard]] std::optional<Frame> next(std::optional<Violation>& violation);
  [[nodiscard]] qsizetype buffered() const { return buffer_.size() - offset_; }

private:
  QByteArray buffer_;
  qsizetype offset_ = 0;
  std::int64_t maxFrameSize_;
};

}  // namespace tandrel::websocket
