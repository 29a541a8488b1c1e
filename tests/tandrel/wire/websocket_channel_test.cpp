// The WebSocket transport: its wire codec, refused upgrades, and the channel
// against two independent WebSocket stacks (Qt's server, the npm `ws`
// package).

#include "async/async.h"
#include "core/errors.h"
#include "support/peers/handshake_refuser.h"
#include "support/peers/node_event_peer.h"
#include "support/peers/shared_node_peer_suite.h"
#include "support/peers/test_room_server.h"
#include "support/test_support.h"
#include "tandrel/wire/protocol_test_client.h"
#include "tandrel/wire/websocket_channel.h"
#include "tandrel/wire/websocket_channel_codec.h"

#include <QTcpServer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tandrel {
namespace {

using testing::ProtocolTestClient;
using testing::pumpUntil;
using websocket::Opcode;

// The room address may come with a query of its own. versionedUrl drops it whole, so
// "?token=x&v=9" leaves neither the token nor the old v behind, and a bare trailing "?" does not
// end up doubled.
TEST(WebSocketChannelUrl, ReplacesAnyQueryWithTheProtocolVersion) {
  struct Case {
    const char* room;
    const char* opened;
  };
  std::vector<Case> cases = {
      {"ws://h/rooms/a", "ws://h/rooms/a?v=0.44.13"},
      {"wss://h:8443/rooms/a?token=x&v=9", "wss://h:8443/rooms/a?v=0.44.13"},
      {"ws://h/rooms/a%20b?", "ws://h/rooms/a%20b?v=0.44.13"},
  };
  for (const auto& c : cases) {
    // FullyEncoded keeps "%20" as written. The default form of toString would show it as a space,
    // and the third case could not match.
    EXPECT_EQ(WebSocketProtocolChannel::versionedUrl(QUrl(c.room)).toString(QUrl::FullyEncoded), c.opened) << c.room;
  }
}

// Unmasks a client frame written by appendClientFrame.
websocket::Frame unmask(const QByteArray& wire, qsizetype& headerSize) {
  // Read through unsigned bytes, so that a byte of 0x80 or more does not turn negative in the
  // masks and comparisons below.
  auto* p = reinterpret_cast<const uchar*>(wire.constData());
  // The top bit of the first byte marks the last frame of a message; appendClientFrame writes a
  // message as one frame, so it must be set.
  EXPECT_EQ(p[0] & 0x80, 0x80);
  EXPECT_EQ(p[1] & 0x80, 0x80) << "client frames are masked";
  // The low seven bits hold lengths up to 125 directly. The values 126 and 127 are markers: the
  // real length follows in two or in eight bytes, in network byte order.
  std::uint64_t length = p[1] & 0x7f;
  headerSize = 2;
  if (length == 126) {
    length = qFromBigEndian<quint16>(p + 2);
    headerSize = 4;
  } else if (length == 127) {
    length = qFromBigEndian<quint64>(p + 2);
    headerSize = 10;
  }
  // The four mask bytes sit between the length and the payload. From the next line on headerSize
  // counts them too, so a short frame reports 2 + 4 = 6.
  const uchar* mask = p + headerSize;
  headerSize += 4;
  websocket::Frame frame;
  frame.opcode = Opcode(p[0] & 0x0f);
  frame.payload = wire.mid(headerSize);
  // The announced length must match the bytes that follow, so neither a short payload nor trailing
  // bytes pass.
  EXPECT_EQ(std::uint64_t(frame.payload.size()), length);
  // XOR undoes itself, so applying the same mask byte again, chosen by position modulo 4, gives
  // back the plain payload.
  for (qsizetype i = 0; i < frame.payload.size(); ++i) frame.payload[i] = char(uchar(frame.payload[i]) ^ mask[i % 4]);
  return frame;
}

// The sizes lie on both sides of each change of length form: 125 still fits in two bytes of header
// (6 with the mask), 126 needs two more (8), and 65536 needs the eight-byte length, 2 + 8 + 4 =
// 14.
TEST(WebSocketCodec, ClientFramesUseTheShortestLengthAndAreMasked) {
  for (auto [size, headerSize] : std::vector<std::pair<qsizetype, qsizetype>>{
           {0, 6}, {125, 6}, {126, 8}, {1036, 8}, {65535, 8}, {65536, 14}}) {
    QByteArray payload(size, '\0');
    // Cast to char, the pattern runs through 256 different byte values before it repeats, so a
    // byte masked at the wrong position shows up in the comparison.
    for (qsizetype i = 0; i < size; ++i) payload[i] = char(i * 13);
    QByteArray wire;
    websocket::appendClientFrame(wire, Opcode::binary, payload, 0xA1B2C3D4u);
    qsizetype actualHeader = 0;
    auto frame = unmask(wire, actualHeader);
    EXPECT_EQ(actualHeader, headerSize) << size;
    EXPECT_EQ(frame.opcode, Opcode::binary);
    EXPECT_EQ(frame.payload, payload) << size;
  }
}

// A frame given as head and body is the frame of the joined bytes: the body's
// mask goes on from wherever the head's left off.
TEST(WebSocketCodec, AFrameInTwoPartsIsMaskedAsOne) {
  // Head sizes with different remainders modulo 4 make the body start at different mask bytes:
  // after 13 bytes it begins with mask byte 1. Two pairs check that the length is taken from the
  // sum: 3 + 125 = 128 needs the 16-bit form, and 16 + 65530 = 65546 the 64-bit one, though no
  // part alone does.
  for (auto [headSize, bodySize] : std::vector<std::pair<qsizetype, qsizetype>>{
           {0, 0}, {0, 9}, {1, 0}, {1, 9}, {2, 30}, {3, 125}, {12, 1024}, {13, 7}, {16, 65530}, {5, 65536}}) {
    QByteArray head(headSize, '\0');
    QByteArray body(bodySize, '\0');
    for (qsizetype i = 0; i < headSize; ++i) head[i] = char(i * 7 + 1);
    for (qsizetype i = 0; i < bodySize; ++i) body[i] = char(i * 13 + 5);
    QByteArray joined;
    websocket::appendClientFrame(joined, Opcode::binary, head + body, 0xA1B2C3D4u);
    QByteArray parts("kept");  // appended after what is there
    // The same mask is given to both calls; with different masks the two results could not be
    // compared byte for byte.
    websocket::appendClientFrame(parts, Opcode::binary, head, body, 0xA1B2C3D4u);
    EXPECT_EQ(parts, "kept" + joined) << headSize << " + " << bodySize;
  }
}

// Builds frames as a server would send them. The caller passes the first byte raw, final bit and
// opcode together, so the tests can also build headers that break the protocol: 0x82 is a final
// binary frame, 0x02 a binary frame with more to come, 0x09 a ping without the final bit.
QByteArray serverFrame(std::uint8_t first, QByteArrayView payload, bool masked = false) {
  QByteArray out;
  out.append(char(first));
  auto n = payload.size();
  // The mask flag shares its byte with the short length or length marker, so it is combined with
  // them in each of the three branches.
  std::uint8_t maskBit = masked ? 0x80 : 0;
  if (n < 126) {
    out.append(char(maskBit | n));
  } else if (n <= 0xffff) {
    out.append(char(maskBit | 126));
    // The high byte goes first, and the cast keeps the low eight bits: 300 is 0x012C and is
    // written as 01 2C.
    out.append(char(n >> 8)).append(char(n));
  } else {
    out.append(char(maskBit | 127));
    // Eight bytes from the highest down; the cast to 64 bits keeps the shift by 56 defined for any
    // width of n.
    for (int shift = 56; shift >= 0; shift -= 8) out.append(char(std::uint64_t(n) >> shift));
  }
  if (masked) out.append(QByteArray(4, '\0'));
  out.append(payload);
  return out;
}

// The four frames cover the three length forms: 5 and 4 bytes, 300 bytes and 70000 bytes. The
// reader hands out single frames and does not join fragments, so the unfinished binary frame and
// its continuation arrive as two entries.
TEST(WebSocketCodec, FrameReaderReadsFramesSplitAnywhere) {
  QByteArray big(70000, 'b');
  QByteArray wire = serverFrame(0x82, "small") + serverFrame(0x02, QByteArray(300, 'm')) + serverFrame(0x80, big) +
                    serverFrame(0x89, "ping");
  // The limit of 1 MiB is well above the largest frame here, so no size violation can interfere.
  websocket::FrameReader reader(1 << 20);
  std::vector<websocket::Frame> frames;
  // Feeding one byte at a time cuts the stream at each possible place, inside lengths and payloads
  // alike. An incomplete frame must yield nothing and must not count as a violation.
  for (char byte : wire) {
    reader.append(QByteArrayView(&byte, 1));
    std::optional<websocket::Violation> violation;
    while (auto frame = reader.next(violation)) frames.push_back(*frame);
    ASSERT_FALSE(violation);
  }
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].payload, "small");
  // Its first byte was 0x02, without the final bit.
  EXPECT_FALSE(frames[1].fin);
  EXPECT_EQ(frames[1].payload.size(), 300);
  EXPECT_EQ(frames[2].opcode, Opcode::continuation);
  EXPECT_EQ(frames[2].payload, big);
  EXPECT_EQ(frames[3].opcode, Opcode::ping);
  // Bytes of frames already handed out must be gone from the buffer, or it would grow with the
  // connection.
  EXPECT_EQ(reader.buffered(), 0);
}

// Protocol errors close with 1002 and a frame that is too big with 1009, the standard WebSocket
// codes for these cases.
TEST(WebSocketCodec, FrameReaderViolations) {
  struct Case {
    const char* name;
    QByteArray wire;
    int closeCode;
  };
  // The size is given explicitly because the literal contains zero bytes; without it the array
  // would end at the first of them.
  QByteArray hugeLength("\x82\x7f\x00\x00\x00\x01\x00\x00\x00\x00", 10);  // 4 GiB announced, nothing sent
  // The first bytes decide most cases: 0xC2 is 0x82 with a reserved bit added, 0x83 uses an opcode
  // that the standard leaves undefined, and 0x09 is a ping that claims to have more fragments. The
  // last case also exceeds the limit, yet expects 1002, so the check of the top bit has to come
  // before the check of the size.
  std::vector<Case> cases = {
      {"masked server frame", serverFrame(0x82, "x", true), 1002},
      {"reserved bit", serverFrame(0xC2, "x"), 1002},
      {"unknown opcode", serverFrame(0x83, "x"), 1002},
      {"fragmented control frame", serverFrame(0x09, "x"), 1002},
      {"control frame over 125 bytes", serverFrame(0x89, QByteArray(126, 'p')), 1002},
      {"frame over the limit, refused before it arrives", hugeLength, 1009},
      {"top bit of a 64-bit length", QByteArray("\x82\x7f\x80\x00\x00\x00\x00\x00\x00\x01", 10), 1002},
  };
  for (const auto& c : cases) {
    // A new reader for each case keeps the bytes of one bad frame out of the next.
    websocket::FrameReader reader(1 << 20);
    reader.append(c.wire);
    std::optional<websocket::Violation> violation;
    // A violation comes back through the argument while the result stays empty, so callers have to
    // look at both to tell it from a frame that is still incomplete.
    EXPECT_FALSE(reader.next(violation)) << c.name;
    ASSERT_TRUE(violation) << c.name;
    EXPECT_EQ(violation->closeCode, c.closeCode) << c.name;
  }
}

TEST(WebSocketCodec, ClosePayloads) {
  struct Case {
    QByteArray payload;
    std::optional<int> code;
    std::optional<int> violation;
  };
  // An empty payload is legal and means that no code was given, but a single byte is not, since a
  // code takes two. 1005 is reserved for local use and may not travel in a frame; 999, 2000 and
  // 5000 lie outside the permitted codes. A reason that is not valid UTF-8 gives 1007 instead of
  // 1002.
  std::vector<Case> cases = {
      {{}, std::nullopt, std::nullopt},
      {websocket::closePayload(1000), 1000, std::nullopt},
      {websocket::closePayload(1013), 1013, std::nullopt},
      {websocket::closePayload(4999, "done"), 4999, std::nullopt},
      {QByteArray("\x03", 1), std::nullopt, 1002},
      {websocket::closePayload(1005), std::nullopt, 1002},
      {websocket::closePayload(999), std::nullopt, 1002},
      {websocket::closePayload(2000), std::nullopt, 1002},
      {websocket::closePayload(5000), std::nullopt, 1002},
      {websocket::closePayload(4000, "\xff"), std::nullopt, 1007},
  };
  for (const auto& c : cases) {
    auto [info, violation] = websocket::readClosePayload(c.payload);
    EXPECT_EQ(info.code, c.code) << c.payload.toHex().toStdString();
    // Turned into an optional code first, so "no violation" and "wrong code" are covered by one
    // comparison.
    EXPECT_EQ(violation ? std::optional<int>(violation->closeCode) : std::nullopt, c.violation)
        << c.payload.toHex().toStdString();
  }
  EXPECT_EQ(websocket::readClosePayload(websocket::closePayload(4000, "done")).first.reason, "done");
  // A control frame holds at most 125 bytes. Two go to the code, so a reason of 300 bytes is cut
  // to 123.
  EXPECT_EQ(websocket::closePayload(1000, QByteArray(300, 'r')).size(), 125);
}

TEST(WebSocketCodec, UpgradeRequestAndAnswer) {
  const QByteArray key = "dGhlIHNhbXBsZSBub25jZQ==";
  EXPECT_EQ(websocket::expectedAccept(key), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");  // the RFC's own example

  // The escaped slash has to reach the request line as "%2F"; decoded, it would name a different
  // path.
  auto request = websocket::upgradeRequest(QUrl("ws://example.org:9000/rooms/a%2Fb?v=0.44.13"), key,
                                           {{"Authorization", "Bearer t"}});
  EXPECT_TRUE(request.startsWith("GET /rooms/a%2Fb?v=0.44.13 HTTP/1.1\r\nHost: example.org:9000\r\n"));
  EXPECT_TRUE(request.contains("\r\nAuthorization: Bearer t\r\n"));
  EXPECT_TRUE(request.endsWith("\r\n\r\n"));
  // 443 is the default port of wss, so it is left out of Host, while 9000 above is kept. The IPv6
  // address keeps its brackets.
  EXPECT_TRUE(websocket::upgradeRequest(QUrl("wss://[::1]:443/x"), key, {}).contains("\r\nHost: [::1]\r\n"));
  // A line break inside a value would start another header line, so the builder throws instead of
  // writing it.
  EXPECT_THROW((void)websocket::upgradeRequest(QUrl("ws://h/"), key, {{"Authorization", "Bearer a\r\nX-Evil: 1"}}),
               ArgumentError);

  struct Case {
    QByteArray head;
    int status;
    bool accepted;
  };
  QByteArray accept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";
  // Header names and the "websocket" and "upgrade" tokens match in any case, and Connection may be
  // a list. A 101 status alone is not enough: a wrong accept value, or an extension the client did
  // not ask for, still fails. Text that is not an HTTP answer gives status 0.
  std::vector<Case> cases = {
      {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           accept + "\r\n\r\n",
       101, true},
      {"HTTP/1.1 101 Switching Protocols\r\nupgrade: WebSocket\r\nconnection: keep-alive, upgrade\r\n"
       "sec-websocket-accept: " + accept + "\r\n\r\n",
       101, true},
      {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: x\r\n\r\n",
       101, false},
      {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           accept + "\r\nSec-WebSocket-Extensions: permessage-deflate\r\n\r\n",
       101, false},
      {"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", 403, false},
      {"HTTP/1.0 503 Service Unavailable\r\n\r\n", 503, false},
      {"SSH-2.0-OpenSSH\r\n\r\n", 0, false},
  };
  for (const auto& c : cases) {
    auto answer = websocket::readUpgradeAnswer(c.head, key);
    EXPECT_EQ(answer.status, c.status) << c.head.toStdString();
    // An empty failure text is the sign of success, so it has to be empty exactly for the accepted
    // answers.
    EXPECT_EQ(answer.failure.empty(), c.accepted) << c.head.toStdString() << answer.failure;
  }
  EXPECT_EQ(websocket::readUpgradeAnswer("HTTP/1.1 429 Too Many Requests\r\n\r\n", key).failure,
            "WebSocket upgrade refused with HTTP status 429 Too Many Requests");
}

TEST(WebSocketChannelRefusal, TheHttpStatusOfARefusedUpgradeIsKept) {
  testing::HandshakeRefuser refuser;
  for (int status : {401, 403, 404, 408, 429, 500, 503}) {
    // Set before the client is built, so that its upgrade request meets the new status.
    refuser.setStatus(status);
    ProtocolTestClient client(refuser.url(), {}, "tok");
    ASSERT_TRUE(client.waitForEnd()) << status;
    // One refused upgrade must surface as one error on the stream, not as several or as a plain
    // end.
    ASSERT_EQ(client.errors.size(), 1u) << status;
    const auto* error = errorAs<WebSocketChannelException>(client.errors[0]);
    ASSERT_NE(error, nullptr) << status;
    EXPECT_EQ(error->httpStatus(), status);
    EXPECT_EQ(client.protocol->closeKind(), ProtocolCloseKind::error);
    // The close reason repeats the text of the exception, so both ways of learning about the
    // failure agree.
    EXPECT_EQ(client.protocol->closeReason(), std::string(error->what()));
    EXPECT_NE(std::string(error->what()).find(std::to_string(status)), std::string::npos);
  }
  // Seven statuses and seven requests: the channel did not retry by itself, not even for 408, 429
  // or 503.
  ASSERT_EQ(refuser.requests().size(), 7u);
  const auto& request = refuser.requests().front();
  EXPECT_TRUE(request.startsWith("GET /rooms/test?v=0.44.13 HTTP/1.1\r\n"));
  EXPECT_TRUE(request.contains("\r\nAuthorization: Bearer tok\r\n"));
  EXPECT_TRUE(request.contains("\r\nSec-WebSocket-Version: 13\r\n"));
}

TEST(WebSocketChannelRefusal, ConnectionFailuresCarryNoHttpStatus) {
  // Listening on port 0 lets the system pick a free port. Closing the server again leaves a port
  // number on which nothing answers.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const auto port = closed.serverPort();
  closed.close();
  struct Case {
    const char* name;
    QUrl url;
  };
  // The second case fails because of its http scheme; it must end through the same error path as a
  // refused connection instead of throwing from the constructor.
  std::vector<Case> cases = {
      {"nothing listens", QUrl(QStringLiteral("ws://127.0.0.1:%1/rooms/x").arg(port))},
      {"not a WebSocket URL", QUrl("http://127.0.0.1:1/rooms/x")},
  };
  for (const auto& c : cases) {
    ProtocolTestClient client(c.url);
    ASSERT_TRUE(client.waitForEnd()) << c.name;
    ASSERT_EQ(client.errors.size(), 1u) << c.name;
    const auto* error = errorAs<WebSocketChannelException>(client.errors[0]);
    ASSERT_NE(error, nullptr) << c.name;
    EXPECT_EQ(error->httpStatus(), std::nullopt) << c.name;
    EXPECT_EQ(client.protocol->closeKind(), ProtocolCloseKind::error) << c.name;
    // The end of the stream follows the error; the first kind stays.
    EXPECT_TRUE(pumpUntil([&] { return client.doneCalls == 1; })) << c.name;
  }
}

TEST(WebSocketChannelLiveness, AnswersPingsFromTheServer) {
  testing::TestRoomServer server;
  ProtocolTestClient client(server.url());
  // connection(0) can be used only once the server has accepted the client, hence the wait.
  ASSERT_TRUE(server.waitForConnections(1));
  server.connection(0)->ping("are you there");
  EXPECT_TRUE(pumpUntil([&] { return server.connection(0)->pongs() == 1; }));
}

// The npm `ws` server as the peer, run with node.
class NodeWsPeer final {
public:
  bool start(std::string& problem) {
    return node_.start("tests/tandrel/wire/websocket_channel_ws_peer.js", {"ws"}, problem);
  }

  [[nodiscard]] QUrl url(const QString& path) const {
    return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(node_.port()).arg(path));
  }
  // The first event of that kind for that path, waiting for it.
  std::optional<Json> event(const std::string& kind, const std::string& path) {
    std::optional<Json> found;
    // The collected events are searched again from the start on each pass, so an event that
    // arrived before this call is found as well. If none turns up while pumping, the result stays
    // empty.
    pumpUntil([&] {
      for (const auto& e : node_.events()) {
        if (e.value("event", "") != kind) continue;
        // Events name their place either as "path" or as "target", the latter with its query.
        auto where = e.contains("path") ? e["path"].get<std::string>() : e.value("target", "");
        // A prefix test, so "/echo" also matches the target "/echo?v=0.44.13". The tests use
        // different paths, or the first match could belong to another test's connection.
        if (where.rfind(path, 0) == 0) {
          found = e;
          return true;
        }
      }
      return false;
    });
    return found;
  }

private:
  testing::NodeEventPeer node_;
};

class WebSocketChannelAgainstWs : public testing::SharedNodePeerSuite<NodeWsPeer> {};

TEST_F(WebSocketChannelAgainstWs, SendsTheBearerTokenEchoesFramesAndClosesWith1000) {
  // The query given here must not reach the server; the target checked below carries only the
  // version.
  ProtocolTestClient client(peer().url("/echo?room=ignored"), {}, "tok-ws-1");
  QByteArray payload(3000, '\0');
  // The pattern repeats after 253 bytes, which does not line up with powers of two, so a lost or
  // swapped block of 1024 bytes would show.
  for (qsizetype i = 0; i < payload.size(); ++i) payload[i] = char(i % 253);
  auto sent = client.protocol->send("echo.me", payload);  // queued before the socket is open
  ASSERT_TRUE(client.waitForReceived(1));
  // The result of a send queued early must be completed by the time its echo is back.
  EXPECT_TRUE(sent.hasValue());
  EXPECT_EQ(client.received[0].type, "echo.me");
  EXPECT_EQ(client.received[0].id, 0u);
  EXPECT_EQ(client.received[0].payload, payload);

  auto connection = peer().event("connection", "/echo");
  ASSERT_TRUE(connection);
  EXPECT_EQ((*connection)["target"], "/echo?v=0.44.13");
  EXPECT_EQ((*connection)["authorization"], "Bearer tok-ws-1");

  client.protocol->close();
  auto close = peer().event("close", "/echo");
  ASSERT_TRUE(close);
  EXPECT_EQ((*close)["code"], 1000);
  EXPECT_EQ((*close)["reason"], "");
}

TEST_F(WebSocketChannelAgainstWs, CloseCodesAndReasons) {
  struct Case {
    const char* path;
    ProtocolCloseKind kind;
    std::optional<std::string> reason;
    std::optional<int> code;
  };
  // Code 1000, a close without a code and a dropped connection count as an ordinary end by the
  // server, without a reason; even the text "fine" is not kept. Other codes become errors, and
  // when the server gives no text, one is made from the code, as for 1013.
  std::vector<Case> cases = {
      {"/close/4001/room%20deleted", ProtocolCloseKind::error, "room deleted", 4001},
      {"/close/1013/", ProtocolCloseKind::error, "connection closed with status 1013", 1013},
      {"/close/1011/internal", ProtocolCloseKind::error, "internal", 1011},
      {"/close/1000/fine", ProtocolCloseKind::server, std::nullopt, std::nullopt},
      {"/close-empty", ProtocolCloseKind::server, std::nullopt, std::nullopt},
      {"/terminate", ProtocolCloseKind::server, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ProtocolTestClient client(peer().url(c.path));
    ASSERT_TRUE(client.waitForEnd()) << c.path;
    // Waits for either kind of ending; the checks below decide which of the two was due.
    pumpUntil([&] { return client.doneCalls + client.errors.size() > 0; });
    EXPECT_EQ(client.protocol->closeKind(), c.kind) << c.path;
    EXPECT_EQ(client.protocol->closeReason(), c.reason) << c.path;
    if (c.code) {
      ASSERT_EQ(client.errors.size(), 1u) << c.path;
      auto* close = errorAs<ProtocolCloseException>(client.errors[0]);
      ASSERT_NE(close, nullptr) << c.path;
      EXPECT_EQ(close->code(), *c.code);
    } else {
      EXPECT_EQ(client.doneCalls, 1) << c.path;
      EXPECT_TRUE(client.errors.empty()) << c.path;
    }
    // "/terminate" is left out, since a connection dropped without a closing handshake has no
    // answer to check.
    if (std::string(c.path).rfind("/close", 0) == 0) {
      // The closing handshake is answered with the server's own code.
      auto close = peer().event("close", c.path);
      ASSERT_TRUE(close) << c.path;
      // 1005 is what a WebSocket stack reports locally when the close frame held no code, so it
      // shows that the client answered an empty close with an empty one.
      EXPECT_EQ((*close)["code"], c.code.value_or(std::string(c.path) == "/close-empty" ? 1005 : 1000)) << c.path;
    }
  }
}

TEST_F(WebSocketChannelAgainstWs, ReassemblesFragmentedWebSocketMessagesAndAnswersPings) {
  ProtocolTestClient client(peer().url("/fragments"));
  ASSERT_TRUE(client.waitForReceived(1));
  EXPECT_EQ(client.received[0].type, "fragmented");
  // The id is 4294967303 and does not fit in 32 bits; a reader that lost the upper half would
  // report 7.
  EXPECT_EQ(client.received[0].id, (std::uint64_t(1) << 32) + 7);
  QByteArray expected(1500, '\0');
  for (qsizetype i = 0; i < expected.size(); ++i) expected[i] = char(i % 251);
  EXPECT_EQ(client.received[0].payload, expected);
  EXPECT_TRUE(peer().event("pong", "/fragments"));
}

TEST_F(WebSocketChannelAgainstWs, TextMessagesAreNotFrames) {
  // Declared before the client, so it is in place when the text message arrives and is destroyed
  // after the client.
  async::UncaughtErrorCapture capture;
  ProtocolTestClient client(peer().url("/text"));
  ASSERT_TRUE(client.waitForReceived(1));
  // The text message is reported as an uncaught error but does not end the channel: the binary
  // message after it still gets through.
  EXPECT_EQ(client.receivedTypes(), std::vector<std::string>{"after-text"});
  ASSERT_EQ(capture.errors().size(), 1u);
  EXPECT_NE(errorAs<TypeError>(capture.errors()[0]), nullptr);
}

}  // namespace
}  // namespace tandrel
