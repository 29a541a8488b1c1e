/*
 * Builds and checks the bytes of a client WebSocket connection without touching a socket. The key
 * that goes out through upgradeRequest must be passed again to readUpgradeAnswer, which recomputes
 * the accept value from it. Once the answer has no failure, outgoing payloads are appended as
 * masked frames to a buffer the caller owns, and incoming bytes are appended to a FrameReader and
 * taken out by repeated calls to next. Close payloads are packed and unpacked by their own pair of
 * functions. Only FrameReader keeps state between calls.
 */
#include "tandrel/wire/websocket_channel_codec.h"

#include "core/errors.h"
#include "core/text_codec.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace tandrel::websocket {

namespace {

// Fixed by RFC 6455. The server hashes the same text, so changing one character makes each accept
// check fail.
constexpr QByteArrayView kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// XORs `n` bytes of `src` with the 4-byte mask into `dst`, eight at a time.
void maskInto(char* dst, const char* src, qsizetype n, const uchar mask[4]) {
  // The mask is repeated into eight bytes and loaded with memcpy, as the data is, so neither byte
  // order nor alignment matters.
  std::uint64_t wide;
  uchar pattern[8] = {mask[0], mask[1], mask[2], mask[3], mask[0], mask[1], mask[2], mask[3]};
  std::memcpy(&wide, pattern, 8);
  qsizetype i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t block;
    std::memcpy(&block, src + i, 8);
    block ^= wide;
    std::memcpy(dst + i, &block, 8);
  }
  // The wide loop stops at a multiple of 8, so i & 3 starts again at mask byte 0 and the pattern
  // continues unbroken.
  for (; i < n; ++i) dst[i] = char(uchar(src[i]) ^ mask[i & 3]);
}

// Compares whole trimmed items, so "keep-alive, Upgrade" contains "upgrade" but "upgrade-x" does
// not.
bool tokenListContains(QByteArrayView list, QByteArrayView token) {
  for (auto part : QByteArray(list.data(), list.size()).split(',')) {
    if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

}  // namespace

// 1004, 1005 and 1006 fall inside the accepted range but are reserved and must not be sent. 1013
// passes, while 1015 and 2999 do not.
bool isValidCloseCode(int code) {
  return (code >= 1000 && code <= 1014 && code != 1004 && code != 1005 && code != 1006) ||
         (code >= 3000 && code <= 4999);
}

void appendClientFrame(QByteArray& out, Opcode opcode, QByteArrayView payload, std::uint32_t mask) {
  appendClientFrame(out, opcode, payload, {}, mask);
}

void appendClientFrame(QByteArray& out, Opcode opcode, QByteArrayView head, QByteArrayView body, std::uint32_t mask) {
  const qsizetype length = head.size() + body.size();
  // Room for the longest header: 2 fixed bytes, 8 of extended length and 4 of mask.
  uchar header[14];
  qsizetype headerSize = 2;
  header[0] = uchar(0x80 | std::uint8_t(opcode));
  // Picks the shortest length form: 125 fits in the second byte, 300 becomes the marker 126
  // followed by 0x01 0x2C, and 65536 needs the marker 127 and eight bytes. The 0x80 beside each is
  // the mask bit, which client frames must set.
  if (length < 126) {
    header[1] = uchar(0x80 | length);
  } else if (length <= 0xffff) {
    header[1] = 0x80 | 126;
    qToBigEndian(quint16(length), header + 2);
    headerSize = 4;
  } else {
    header[1] = 0x80 | 127;
    qToBigEndian(quint64(length), header + 2);
    headerSize = 10;
  }
  uchar* maskBytes = header + headerSize;
  // The payload is masked with these same stored bytes, so the key on the wire and the masking
  // agree on any machine.
  qToBigEndian(quint32(mask), maskBytes);
  headerSize += 4;

  const qsizetype start = out.size();
  // May reallocate the buffer, so neither head nor body may point into `out`. Frames already in it
  // are kept, which lets several be collected for one write.
  out.resize(start + headerSize + length);
  char* p = out.data() + start;
  std::memcpy(p, header, size_t(headerSize));
  maskInto(p + headerSize, head.data(), head.size(), maskBytes);
  // The body goes on where the head's mask left off.
  const qsizetype shift = head.size() & 3;
  // With a 5-byte head the shift is 1: the body's first byte is payload byte 5, which needs mask
  // byte 5 & 3 = 1.
  const uchar bodyMask[4] = {maskBytes[shift & 3], maskBytes[(shift + 1) & 3], maskBytes[(shift + 2) & 3],
                             maskBytes[(shift + 3) & 3]};
  maskInto(p + headerSize + head.size(), body.data(), body.size(), bodyMask);
}

QByteArray closePayload(int code, QByteArrayView reason) {
  // The code takes two bytes, which leaves 123 for the reason; anything longer is cut.
  QByteArray out(2, '\0');
  qToBigEndian(quint16(code), out.data());
  // A control frame carries at most 125 bytes.
  out.append(reason.first(std::min<qsizetype>(reason.size(), 123)));
  return out;
}

// The info is filled in only after both the code and the reason pass, so a violation always comes
// with an empty CloseInfo.
std::pair<CloseInfo, std::optional<Violation>> readClosePayload(QByteArrayView payload) {
  CloseInfo info;
  if (payload.isEmpty()) return {info, std::nullopt};
  if (payload.size() == 1) return {info, Violation{kCloseProtocolError, "close frame with a 1-byte payload"}};
  int code = qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(payload.data()));
  if (!isValidCloseCode(code)) {
    return {info, Violation{kCloseProtocolError, "invalid close code " + std::to_string(code)}};
  }
  auto reason = payload.sliced(2);
  if (!isValidUtf8(reason)) return {info, Violation{kCloseInvalidData, "close reason is not UTF-8"}};
  info.code = code;
  info.reason = reason.toByteArray();
  return {info, std::nullopt};
}

QByteArray upgradeRequest(const QUrl& url, QByteArrayView key,
                          const std::vector<std::pair<QByteArray, QByteArray>>& headers) {
  QByteArray resource = url.path(QUrl::FullyEncoded).toUtf8();
  // A request line needs a path, so a URL with only the query v=1 asks for "/?v=1".
  if (resource.isEmpty()) resource = "/";
  if (url.hasQuery()) resource += "?" + url.query(QUrl::FullyEncoded).toUtf8();

  QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
  // QUrl gives an IPv6 host without its brackets; they are put back so that its colons are not
  // taken for the port separator.
  if (host.contains(':')) host = "[" + host + "]";
  const bool secure = url.scheme().compare(QLatin1String("wss"), Qt::CaseInsensitive) == 0;
  const int port = url.port(-1);
  // The scheme's default port is left out: wss with 443 adds nothing, ws with 443 adds ":443".
  if (port != -1 && port != (secure ? 443 : 80)) host += ":" + QByteArray::number(port);

  QByteArray request = "GET " + resource + " HTTP/1.1\r\n";
  request += "Host: " + host + "\r\n";
  request += "Upgrade: websocket\r\n";
  request += "Connection: Upgrade\r\n";
  request += "Sec-WebSocket-Key: " + key.toByteArray() + "\r\n";
  request += "Sec-WebSocket-Version: 13\r\n";
  for (const auto& [name, value] : headers) {
    // A value from outside must not be able to add headers of its own.
    if (name.contains('\r') || name.contains('\n') || value.contains('\r') || value.contains('\n')) {
      throw ArgumentError(name.toStdString(), "must not contain line breaks");
    }
    request += name + ": " + value + "\r\n";
  }
  request += "\r\n";
  return request;
}

// Hashes the key as the base64 text that was sent, not its decoded bytes, then encodes the raw
// digest.
QByteArray expectedAccept(QByteArrayView key) {
  QCryptographicHash sha1(QCryptographicHash::Sha1);
  sha1.addData(key);
  sha1.addData(kAcceptGuid);
  return sha1.result().toBase64();
}

UpgradeAnswer readUpgradeAnswer(QByteArrayView head, QByteArrayView key, const std::vector<QByteArray>& offered) {
  UpgradeAnswer answer;
  auto lines = QByteArray(head.data(), head.size()).split('\n');
  auto statusLine = lines.isEmpty() ? QByteArray() : lines.front().trimmed();
  // "HTTP/1.1 101 Switching Protocols"
  auto firstSpace = statusLine.indexOf(' ');
  bool ok = false;
  if (statusLine.startsWith("HTTP/1.") && firstSpace > 0) {
    // In the sample line the first space is at 8, so the code is read from 9 and the phrase from
    // 13. A code cut short leaves `ok` false.
    auto code = statusLine.mid(firstSpace + 1, 3);
    answer.status = code.size() == 3 ? code.toInt(&ok) : 0;
    answer.phrase = statusLine.mid(firstSpace + 5).trimmed();
  }
  if (!ok || answer.status < 100) {
    answer.status = 0;
    answer.failure = "invalid status line in the WebSocket upgrade answer: ";
    answer.failure += statusLine.left(80).toStdString();
    return answer;
  }
  // The status is kept in the answer, so the caller can tell a 401 from a 503.
  if (answer.status != 101) {
    answer.failure = "WebSocket upgrade refused with HTTP status " + std::to_string(answer.status);
    if (!answer.phrase.isEmpty()) {
      answer.failure += ' ';
      answer.failure += answer.phrase.toStdString();
    }
    return answer;
  }
  QByteArray upgrade, connection, accept, extensions, protocol;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    auto line = lines[i].trimmed();
    auto colon = line.indexOf(':');
    // Skips the closing blank line and lines without a header name.
    if (colon <= 0) continue;
    auto name = line.left(colon).trimmed().toLower();
    auto value = line.mid(colon + 1).trimmed();
    if (name == "upgrade") upgrade = value;
    else if (name == "connection") connection = value;
    else if (name == "sec-websocket-accept") accept = value;
    else if (name == "sec-websocket-extensions") extensions = value;
    else if (name == "sec-websocket-protocol") protocol = value;
  }
  // The first check that fails decides the message. Any extension is refused, since FrameReader
  // rejects frames with reserved bits set.
  if (upgrade.compare("websocket", Qt::CaseInsensitive) != 0 || !tokenListContains(connection, "upgrade")) {
    answer.failure = "the WebSocket upgrade answer does not upgrade the connection";
  } else if (accept != expectedAccept(key)) {
    answer.failure = "the WebSocket upgrade answer has a wrong Sec-WebSocket-Accept";
  } else if (!extensions.isEmpty() ||
             (!protocol.isEmpty() && std::find(offered.begin(), offered.end(), protocol) == offered.end())) {
    answer.failure = "the WebSocket upgrade answer names an extension or subprotocol that was not asked for";
  } else {
    answer.subprotocol = protocol;
  }
  return answer;
}

// An empty result means either that more bytes are needed or that `violation` was set, so the
// caller must check it. Nothing is consumed in either case: an incomplete frame is parsed again
// from its header on the next call.
std::optional<Frame> FrameReader::next(std::optional<Violation>& violation) {
  const qsizetype available = buffer_.size() - offset_;
  if (available < 2) return std::nullopt;
  auto* p = reinterpret_cast<const uchar*>(buffer_.constData() + offset_);
  const bool fin = p[0] & 0x80;
  const int opcode = p[0] & 0x0f;
  if (p[0] & 0x70) {
    violation = Violation{kCloseProtocolError, "reserved bits set in a frame"};
    return std::nullopt;
  }
  const bool control = opcode >= 8;
  if (opcode != 0 && opcode != 1 && opcode != 2 && opcode != 8 && opcode != 9 && opcode != 10) {
    violation = Violation{kCloseProtocolError, "unknown opcode " + std::to_string(opcode)};
    return std::nullopt;
  }
  if (p[1] & 0x80) {
    violation = Violation{kCloseProtocolError, "a server frame is masked"};
    return std::nullopt;
  }
  qsizetype headSize = 2;
  std::uint64_t length = p[1] & 0x7f;
  if (length == 126) {
    if (available < 4) return std::nullopt;
    length = qFromBigEndian<quint16>(p + 2);
    headSize = 4;
  } else if (length == 127) {
    if (available < 10) return std::nullopt;
    length = qFromBigEndian<quint64>(p + 2);
    headSize = 10;
    // Past this check the length fits a signed 64-bit value.
    if (length >> 63) {
      violation = Violation{kCloseProtocolError, "frame length with the top bit set"};
      return std::nullopt;
    }
  }
  if (control && (length > 125 || !fin)) {
    violation = Violation{kCloseProtocolError, "fragmented or oversized control frame"};
    return std::nullopt;
  }
  // Tested on the header alone, so an oversized frame fails before its payload is awaited. The
  // limit applies to one frame; fragments of a message are not added up here.
  if (length > std::uint64_t(maxFrameSize_)) {
    violation = Violation{kCloseTooBig, "frame of " + std::to_string(length) + " bytes exceeds the limit of " +
                                            std::to_string(maxFrameSize_) + " bytes"};
    return std::nullopt;
  }
  // The header is known to be complete, so the subtraction cannot go negative, and unlike adding
  // the two sizes it cannot overflow.
  if (std::uint64_t(available - headSize) < length) return std::nullopt;

  Frame frame;
  frame.fin = fin;
  frame.opcode = Opcode(opcode);
  // A copy, because the slice always leaves out the header; changing the buffer below does not
  // affect it.
  frame.payload = buffer_.mid(offset_ + headSize, qsizetype(length));
  offset_ += headSize + qsizetype(length);
  if (offset_ == buffer_.size()) {
    buffer_.resize(0);  // keeps the allocation for the next frames
    offset_ = 0;
  } else if (offset_ > 65536 && offset_ > buffer_.size() / 2) {
    // Dropping consumed bytes only past 64 KiB and half the buffer keeps moves cheap: at offset
    // 120000 of 200000, 80000 bytes remain, while at 70000 nothing is moved yet.
    buffer_.remove(0, offset_);
    offset_ = 0;
  }
  return frame;
}

}  // namespace tandrel::websocket
