// The test peers themselves: what later tests rely on them to record and
// answer.

#include "core/errors.h"
#include "core/json.h"
#include "support/peers/node_event_peer.h"
#include "support/peers/shared_node_peer_suite.h"
#include "support/peers/test_account_server.h"
#include "support/peers/test_room_server.h"
#include "support/test_support.h"
#include "tandrel/wire/content.h"
#include "tandrel/wire/packed_message.h"
#include "tandrel/wire/protocol_test_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QHostAddress>
#include <QTcpSocket>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {
namespace {

using testing::HttpAnswer;
using testing::HttpRequest;
using testing::ProtocolTestClient;
using testing::pumpUntil;
using testing::RoomReply;
using testing::RoomServerConnection;
using testing::RoomServerMessage;
using testing::TestAccountServer;
using testing::TestRoomServer;
namespace frames = testing::room_frames;

TEST(TestRoomServer, AnswersByTypeAndRecordsPackedMessages) {
  TestRoomServer server;
  // A fixed answer for a message type; the handlers below compute theirs from the message instead.
  server.answer("room.list_toolkits", std::make_shared<JsonContent>(Json::parse(R"({"tools":[]})")));
  server.setHandler("room.call", [](RoomServerConnection&, const RoomServerMessage& m) -> std::optional<RoomReply> {
    // The header is dereferenced without a check, so this handler relies on the client sending a
    // packed message for this type. An unpackable payload leaves the header unset, as the
    // set_attributes message shows.
    return RoomReply::content(TextContent("called " + (*m.header)["name"].get<std::string>()));
  });
  server.setHandler("set_attributes", [](RoomServerConnection&, const RoomServerMessage&) -> std::optional<RoomReply> {
    // No value means no reply goes out, which is why the client waits for three messages in all
    // and not four.
    return std::nullopt;
  });
  // Set before the client is created, so that the greeting is the first message it receives.
  server.setOnConnection([](RoomServerConnection& c) {
    c.pushPacked("connected", Json::parse(R"({"type":"init","participantId":"p1","attributes":{}})"));
  });

  ProtocolTestClient client(server.url());
  ASSERT_TRUE(client.waitForReceived(1));
  EXPECT_EQ(client.received[0].type, "connected");
  EXPECT_EQ(unpackMessage(client.received[0].payload).header["participantId"], "p1");

  // sendNowait returns the message id, and a reply carries the id of the message it answers; that
  // is how the two replies are told apart below.
  auto listId = client.protocol->sendNowait("room.list_toolkits", packMessage(Json::object()));
  auto callId = client.protocol->sendNowait("room.call", packMessage(Json::parse(R"({"name":"x"})"), "tail"));
  // Read as a packed message, its first eight characters would be an enormous length with only two
  // bytes behind it, so it cannot be unpacked.
  client.protocol->sendNowait("set_attributes", "not packed");
  ASSERT_TRUE(client.waitForReceived(3));
  EXPECT_EQ(client.received[1].type, "__response__");
  EXPECT_EQ(client.received[1].id, listId);
  EXPECT_EQ(unpackContent(client.received[1].payload)->toString(), R"(JsonContent: {"tools":[]})");
  EXPECT_EQ(client.received[2].id, callId);
  EXPECT_EQ(unpackContent(client.received[2].payload)->toString(), "TextContent: called x");

  // The third message gets no reply, so the replies seen above do not prove that it has arrived;
  // the server has to be waited for separately.
  ASSERT_TRUE(server.waitForMessages(3));
  auto calls = server.messagesOfType("room.call");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].header->dump(), R"({"name":"x"})");
  EXPECT_EQ(calls[0].tail, "tail");
  // The message is recorded even though it is not packed; only its decoded header is missing.
  EXPECT_FALSE(server.messagesOfType("set_attributes")[0].header.has_value());
  EXPECT_TRUE(server.violations().empty());
}

TEST(TestRoomServer, RecordsFramingTheClientGotWrong) {
  TestRoomServer server;
  // A bare socket, because these frames have to be sent out of order and malformed.
  QWebSocket raw;
  raw.open(server.url());
  ASSERT_TRUE(pumpUntil([&] { return raw.state() == QAbstractSocket::ConnectedState; }));
  // Announces two data frames that do not follow, so the next header interrupts message 1 and that
  // message is not recorded.
  raw.sendBinaryMessage(frames::headerFrame(1, 2, "a"));
  raw.sendBinaryMessage(frames::headerFrame(2, 0, "b"));          // mid-message
  raw.sendBinaryMessage(frames::dataFrame(2, 1, "x"));            // outside a message
  // Message 3 is complete after its two data frames despite the short first one, and its payload
  // is the two joined: "short" and "y" make "shorty".
  raw.sendBinaryMessage(frames::headerFrame(3, 2, "c"));
  raw.sendBinaryMessage(frames::dataFrame(3, 1, "short"));        // not a full chunk
  raw.sendBinaryMessage(frames::dataFrame(3, 2, "y"));
  raw.sendBinaryMessage(QByteArray(7, 'z'));                      // short frame
  raw.sendTextMessage("text");
  // Five in all: the interrupting header, the data outside a message, the short chunk, the 7-byte
  // frame and the text frame.
  ASSERT_TRUE(pumpUntil([&] { return server.violations().size() >= 5; }));
  EXPECT_EQ(server.violations().size(), 5u);
  // Messages completed despite the noise are still recorded.
  ASSERT_EQ(server.messages().size(), 2u);
  // Message "b" announced no data frames, so its header alone completes it, although that same
  // header was a violation.
  EXPECT_EQ(server.messages()[0].type, "b");
  EXPECT_EQ(server.messages()[1].payload, "shorty");
}

TEST(RoomFrames, BuildersFollowTheFrameTables) {
  // The id has different high and low halves, so swapped words would show. A payload of 1025 bytes
  // is one more than a full chunk and gives a header frame and two data frames.
  auto frames = frames::messageFrames((std::uint64_t(3) << 32) | 5, "t", QByteArray(1025, 'p'));
  ASSERT_EQ(frames.size(), 3u);
  // Eight bytes of id, four bytes of zero, four bytes holding the number of data frames, then the
  // type. A data frame has the id and its own number, counted from 1, before its data.
  EXPECT_EQ(frames[0].toHex(), "00000003000000050000000000000002" + QByteArray("t").toHex());
  EXPECT_EQ(frames[1].left(12).toHex(), "000000030000000500000001");
  // 12 bytes of id and frame number, plus the single byte left over from the first chunk.
  EXPECT_EQ(frames[2].size(), 13);
  // The test builder and the packing function must agree, or the server's answers would not test
  // the format the client really reads.
  EXPECT_EQ(frames::packed(Json::object()), packMessage(Json::object()));
  EXPECT_FALSE(frames::unpacked("\x00\x00\x00\x00\x00\x00\x00\x09{}"));
  EXPECT_EQ(frames::unpacked(packMessage(Json::parse(R"({"a":1})"), "z"))->tail, "z");
}

// A client frame as RFC 6455 has it: final unless `fin` is false, masked with
// `mask` (an unmasked frame when it is none).
QByteArray roomServerClientFrame(std::uint8_t opcode, QByteArrayView payload, std::optional<std::uint32_t> mask,
                                 bool fin = true) {
  QByteArray frame;
  // The top bit marks the last fragment and the low four bits hold the opcode.
  frame.append(char((fin ? 0x80 : 0) | opcode));
  // The mask flag shares its byte with the length, which leaves seven bits for the length; 126 and
  // 127 are taken as markers for the longer forms.
  const char maskBit = mask ? char(0x80) : char(0);
  if (payload.size() < 126) {
    frame.append(char(maskBit | char(payload.size())));
  } else if (payload.size() <= 0xffff) {
    frame.append(char(maskBit | 126));
    // Two bytes, high byte first: a length of 1000 goes out as 0x03 0xe8.
    frame.append(char(payload.size() >> 8)).append(char(payload.size() & 0xff));
  } else {
    frame.append(char(maskBit | 127));
    // Eight bytes, high byte first, as the 64-bit form requires even for a length such as 65536
    // that needs only three.
    for (int shift = 56; shift >= 0; shift -= 8) frame.append(char((std::uint64_t(payload.size()) >> shift) & 0xff));
  }
  // Decided by whether a mask was given, not by its value: a mask of 0 still sets the flag and
  // sends four key bytes, but leaves the payload bytes as they were.
  if (!mask) return frame.append(payload);
  // The key goes out high byte first, so 0x01020304 is sent as 01 02 03 04, and payload byte i is
  // combined with key byte i % 4.
  const char key[4] = {char(*mask >> 24), char(*mask >> 16), char(*mask >> 8), char(*mask)};
  frame.append(key, 4);
  for (qsizetype i = 0; i < payload.size(); ++i) frame.append(char(payload[i] ^ key[i % 4]));
  return frame;
}

// A raw TCP client past the upgrade, reading what the server sends.
struct RoomServerRawClient {
  // Connects, sends the upgrade request and returns once the response head has been read, so a
  // test can write frames straight away.
  explicit RoomServerRawClient(const TestRoomServer& server) {
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    socket.waitForConnected(5000);
    // The Connection header lists two tokens, so the server has to find Upgrade inside a list. The
    // key is the sample from RFC 6455, which makes the expected accept value a known one.
    socket.write("GET /rooms/raw?v=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                 "Connection: keep-alive, Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                 "Sec-WebSocket-Version: 13\r\nX-Extra: a b\r\n\r\n");
    pumpUntil([&] {
      // Appends, because the response head may arrive in several pieces.
      received += socket.readAll();
      return received.contains("\r\n\r\n");
    });
    answer = received.left(received.indexOf("\r\n\r\n") + 4);
    // Bytes read past the blank line already belong to WebSocket frames; they stay here for the
    // test to read.
    received.remove(0, answer.size());
  }
  QTcpSocket socket;
  QByteArray answer;
  // What arrived after the response head. Tests append further reads to it.
  QByteArray received;
};

TEST(TestRoomServer, UpgradesAndUnmasksClientFramesOfEveryLength) {
  TestRoomServer server;
  RoomServerRawClient raw(server);
  EXPECT_TRUE(raw.answer.startsWith("HTTP/1.1 101 Switching Protocols\r\n"));
  EXPECT_TRUE(raw.answer.contains("\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));  // the RFC's example
  ASSERT_TRUE(server.waitForConnections(1));
  EXPECT_EQ(server.handshakes()[0].target, "/rooms/raw?v=1");
  // Sent as X-Extra and looked up in lower case, so the lookup must not depend on the case the
  // client used.
  EXPECT_EQ(server.handshakes()[0].header("x-extra"), "a b");

  // Header frames of messages without data: the type takes the rest of the
  // frame, so each length is read back exactly. Lengths around the 7-bit,
  // 16-bit and 64-bit forms, and tails of every size past the 8-byte blocks.
  struct Case {
    qsizetype frameSize;
    std::uint32_t mask;
  };
  // 16 is a header frame with an empty type. 125 is the longest length in the 7-bit form and 126
  // the first in the 16-bit form; 65535 and 65536 are the same pair for the 16-bit and 64-bit
  // forms. 17 and 23 leave one and seven bytes past a block of eight, and 24 leaves none. The zero
  // mask checks a masked frame whose bytes do not change.
  const std::vector<Case> cases = {{16, 0}, {17, 0x01020304}, {23, 0xffffffff}, {24, 0xa5a5a5a5}, {125, 0x80000001},
                                   {126, 0x12345678}, {127, 0xdeadbeef}, {65535, 0x0badf00d}, {65536, 0xcafebabe},
                                   {70001, 0x7f7f7f7f}};
  std::vector<std::string> types;
  QByteArray all;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::string type;
    // The letter depends on both the position and the case, so shifted bytes or mixed-up frames
    // give another text. For the first case k = 16 would give 112 % 26 = 8, the letter i.
    for (qsizetype k = 16; k < cases[i].frameSize; ++k) type.push_back(char('a' + (k * 7 + qsizetype(i)) % 26));
    types.push_back(type);
    // With no data frames announced, the header frame completes the message, and the case number
    // serves as its id.
    all += roomServerClientFrame(2, frames::headerFrame(i, 0, QByteArray::fromStdString(type)), cases[i].mask);
  }
  // Sent in pieces of 1000 bytes, so that frames straddle reads.
  for (qsizetype at = 0; at < all.size(); at += 1000) {
    raw.socket.write(all.mid(at, 1000));
    raw.socket.flush();
  }
  ASSERT_TRUE(server.waitForMessages(cases.size()));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(server.messages()[i].type, types[i]) << cases[i].frameSize;
    EXPECT_EQ(server.messages()[i].id, i);
  }

  // A ping between the fragments of a message is answered at once; the
  // message is whole at its last fragment.
  const auto data = frames::dataFrame(20, 1, "fragmented payload");
  raw.socket.write(roomServerClientFrame(2, frames::headerFrame(20, 1, "two"), 0x11223344));
  // The first fragment carries the binary opcode without the final bit; the later ones use opcode
  // 0, and only the last sets the bit. The ping keeps its own opcode and must not disturb the
  // joining.
  raw.socket.write(roomServerClientFrame(2, data.first(5), 0x01010101, false));
  raw.socket.write(roomServerClientFrame(9, "hi", 0x02020202));
  raw.socket.write(roomServerClientFrame(0, data.sliced(5, 9), 0x03030303, false));
  raw.socket.write(roomServerClientFrame(0, data.sliced(14), 0x04040404));
  ASSERT_TRUE(server.waitForMessages(cases.size() + 1));
  EXPECT_EQ(server.messages().back().payload, "fragmented payload");
  ASSERT_TRUE(pumpUntil([&] {
    raw.received += raw.socket.readAll();
    // The pong is four bytes: 0x8a for a final frame with opcode 10, a length of 2 with no mask
    // flag, and the two bytes of the ping.
    return raw.received.size() >= 4;
  }));
  EXPECT_EQ(raw.received.left(4), QByteArray("\x8a\x02hi", 4));  // the pong, unmasked
  EXPECT_TRUE(server.violations().empty());
}

TEST(TestRoomServer, ClosesWith1002OnFramesThatBreakTheWebSocketProtocol) {
  struct Case {
    const char* name;
    QByteArray frame;
    const char* violation;
  };
  // Each frame is meant to break a single rule, so the others are masked where masking is not the
  // point. In the second, 0xc2 is the final bit, a reserved bit and opcode 2, and 0x80 is the mask
  // flag with length 0, followed by a zero key. The unmasked one holds a well-formed room frame.
  const std::vector<Case> cases = {
      {"unmasked", roomServerClientFrame(2, frames::headerFrame(1, 0, "t"), std::nullopt), "not masked"},
      {"reserved bits", QByteArray("\xc2\x80\0\0\0\0", 6), "reserved bits"},
      {"unknown opcode", roomServerClientFrame(3, "x", 1), "unknown opcode 3"},
      {"stray continuation", roomServerClientFrame(0, "x", 1), "continuation frame without a message"},
      {"fragmented ping", roomServerClientFrame(9, "x", 1, false), "fragmented or oversized control frame"},
  };
  for (const auto& c : cases) {
    // A new server for each case, so that the violation count and the close belong to that case
    // alone.
    TestRoomServer server;
    RoomServerRawClient raw(server);
    ASSERT_TRUE(server.waitForConnections(1)) << c.name;
    raw.socket.write(c.frame);
    ASSERT_TRUE(pumpUntil([&] {
      raw.received += raw.socket.readAll();
      // Four bytes cover the two head bytes of a close frame and its code. A connection that ends
      // earlier also stops the wait, and the size check below then reports it.
      return raw.received.size() >= 4 || raw.socket.state() == QAbstractSocket::UnconnectedState;
    })) << c.name;
    ASSERT_GE(raw.received.size(), 4) << c.name;
    // A close frame, unmasked, whose code is 1002.
    EXPECT_EQ(uchar(raw.received[0]), 0x88) << c.name;
    // The close code follows the two head bytes, high byte first: 0x03ea is 1002.
    EXPECT_EQ(raw.received.sliced(2, 2), QByteArray("\x03\xea", 2)) << c.name;
    ASSERT_EQ(server.violations().size(), 1u) << c.name;
    EXPECT_NE(server.violations()[0].find(c.violation), std::string::npos) << c.name << ": " << server.violations()[0];
    EXPECT_TRUE(server.messages().empty()) << c.name;
  }
}

TEST(TestRoomServer, CarriesLargeMessagesBothWaysWithTheRealClientAndClosesWithCodes) {
  TestRoomServer server;
  server.setHandler("echo", [](RoomServerConnection&, const RoomServerMessage& m) -> std::optional<RoomReply> {
    // Sends the payload back as it came, without wrapping it in a content header.
    return RoomReply::raw(m.payload);
  });
  ProtocolTestClient client(server.url());
  QByteArray payload(300'000, Qt::Uninitialized);
  // 131 is odd, so 256 consecutive bytes run through every byte value, zero included.
  for (qsizetype i = 0; i < payload.size(); ++i) payload[i] = char((i * 131) % 256);
  const auto id = client.protocol->sendNowait("echo", payload);
  ASSERT_TRUE(client.waitForReceived(1));
  EXPECT_EQ(client.received[0].id, id);
  EXPECT_EQ(client.received[0].payload, payload);
  ASSERT_EQ(server.messages().size(), 1u);
  // One header frame and the chunks rounded up: 300,000 bytes make 292 full chunks and a partial
  // one, so 293 data frames and 294 frames in all.
  EXPECT_EQ(server.messages()[0].frameSizes.size(), std::size_t(1 + (payload.size() + 1023) / 1024));

  // A frame past the 16-bit length form: a one-chunk message carrying it all.
  auto* connection = server.connection(0);
  connection->sendFrame(frames::headerFrame(77, 1, "big"));
  // 12 bytes of frame head and 70,000 of data make 70,012, past the 65,535 that the 16-bit form
  // can hold. The header frame announced one data frame, so this one ends the message whatever its
  // size.
  connection->sendFrame(frames::dataFrame(77, 1, payload.first(70'000)));
  ASSERT_TRUE(client.waitForReceived(2));
  EXPECT_EQ(client.received[1].type, "big");
  EXPECT_EQ(client.received[1].payload, payload.first(70'000));

  connection->close(4003, QStringLiteral("room closed"));
  ASSERT_TRUE(client.waitForEnd());
  ASSERT_EQ(client.errors.size(), 1u);
  // Gives null if the recorded error is of another class, so it is checked before the code and
  // reason are read.
  const auto* close = errorAs<ProtocolCloseException>(client.errors[0]);
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->code(), 4003);
  EXPECT_EQ(close->reason(), "room closed");
  // The client's end and the server's view of the connection are separate events, so the server
  // side needs its own wait.
  EXPECT_TRUE(pumpUntil([&] { return !connection->isOpen(); }));
  // The server began the closing handshake: the client's answer is no close
  // of its own.
  EXPECT_EQ(connection->clientCloseCode(), std::nullopt);
  EXPECT_TRUE(server.violations().empty());
}

// The npm `ws` client, driven through the control port of its script.
class RoomServerWsClient final {
public:
  bool start(std::string& problem) {
    return node_.start("tests/tandrel/wire/test_room_server_ws_client.js", {"ws"}, problem);
  }
  // Connects to the control port on first use and keeps the connection for later jobs. A job is
  // one line of JSON, and the scenario name in it is what events() later filters by.
  void run(const QUrl& url, const std::string& scenario) {
    if (control_.state() != QAbstractSocket::ConnectedState) {
      control_.connectToHost(QHostAddress::LocalHost, quint16(node_.port()));
      control_.waitForConnected(5000);
    }
    const Json job = {{"url", url.toString().toStdString()}, {"scenario", scenario}};
    // The newline ends the job; without it the line would be incomplete.
    control_.write(QByteArray::fromStdString(job.dump() + "\n"));
    control_.flush();
  }
  // The events of that kind for that scenario once there are `count`.
  std::vector<Json> events(const std::string& kind, const std::string& scenario, std::size_t count = 1) {
    std::vector<Json> found;
    pumpUntil([&] {
      // The condition may run many times and scans from the first event each time; without
      // clearing, earlier matches would be counted again.
      found.clear();
      for (const auto& e : node_.events()) {
        // Events lacking either key are skipped, since value() falls back to an empty string. Both
        // keys are needed: the "close" and "receive" scenarios each report an event named "close".
        if (e.value("event", "") == kind && e.value("scenario", "") == scenario) found.push_back(e);
      }
      return found.size() >= count;
    });
    return found;
  }

private:
  testing::NodeEventPeer node_;
  QTcpSocket control_;
};

class TestRoomServerAgainstWs : public testing::SharedNodePeerSuite<RoomServerWsClient> {};

// A sum modulo 65521, small enough to be compared as a plain number in an event. 70,000 bytes of
// 'q', value 113, add up to 7,910,000 and give 47,480.
int roomServerByteSum(QByteArrayView bytes) {
  int sum = 0;
  // The cast to uchar keeps bytes above 0x7f positive where char is signed.
  for (char c : bytes) sum = (sum + int(uchar(c))) % 65521;
  return sum;
}

TEST_F(TestRoomServerAgainstWs, ReadsFragmentedAndLargeFramesAndAnswersPings) {
  TestRoomServer server;
  peer().run(server.url(QStringLiteral("/rooms/ws?v=2")), "fragments");
  ASSERT_TRUE(server.waitForMessages(2));
  ASSERT_EQ(server.messages()[0].type, "fragmented");
  QByteArray expected(1500, '\0');
  // The pattern repeats every 251 bytes, which does not divide the chunk size of 1024, so
  // exchanged or shifted chunks would not match.
  for (qsizetype i = 0; i < expected.size(); ++i) expected[i] = char(i % 251);
  EXPECT_EQ(server.messages()[0].payload, expected);
  EXPECT_EQ(server.messages()[1].type, "large");
  EXPECT_EQ(server.messages()[1].payload.size(), 70'000);
  EXPECT_EQ(roomServerByteSum(server.messages()[1].payload),
            [] { int s = 0; for (int i = 0; i < 70'000; ++i) s = (s + i % 253) % 65521; return s; }());
  // The one violation is the room framing's: a data frame over 1024 bytes.
  ASSERT_EQ(server.violations().size(), 1u);
  // The oversized frame is reported and its data kept all the same, as the size and sum above
  // show.
  EXPECT_NE(server.violations()[0].find("carries 70000 bytes"), std::string::npos) << server.violations()[0];
  // The pong is seen by the client, so the server answered the ping with the ping's own data.
  const auto pongs = peer().events("pong", "fragments");
  ASSERT_EQ(pongs.size(), 1u);
  EXPECT_EQ(pongs[0]["data"], "between");
  EXPECT_EQ(server.handshakes()[0].target, "/rooms/ws?v=2");
}

TEST_F(TestRoomServerAgainstWs, KeepsCloseCodesAndSendsFramesWsReads) {
  TestRoomServer server;
  peer().run(server.url(), "close");
  ASSERT_TRUE(server.waitForConnections(1));
  auto* closing = server.connection(0);
  // Waits for both the client's code and the end of the connection, since having the code does not
  // by itself mean that the connection has closed.
  ASSERT_TRUE(pumpUntil([&] { return closing->clientCloseCode().has_value() && !closing->isOpen(); }));
  EXPECT_EQ(closing->clientCloseCode(), 4001);
  EXPECT_EQ(closing->clientCloseReason(), QStringLiteral("bye"));
  const auto closed = peer().events("close", "close");
  ASSERT_EQ(closed.size(), 1u);
  // The client sees its own code come back in the server's answer.
  EXPECT_EQ(closed[0]["code"], 4001);

  peer().run(server.url(), "receive");
  ASSERT_TRUE(server.waitForConnections(2));
  auto* open = server.connection(1);
  // Waits until the client has reported the connection open before anything is pushed to it.
  ASSERT_EQ(peer().events("open", "receive").size(), 1u);
  const QByteArray payload(3000, 'p');
  open->push("t", payload);
  // Not a room frame at all; sendFrame passes the bytes on as one binary WebSocket frame.
  open->sendFrame(QByteArray(70'000, 'q'));
  const auto messages = peer().events("message", "receive", 5);
  ASSERT_EQ(messages.size(), 5u);
  // The pushed message is a header frame of 16 + 1 bytes, two full data frames of 12 + 1024 and a
  // last one of 12 + 952, as 3000 - 2048 = 952. The fifth length is the raw frame.
  const std::vector<int> lengths = {17, 1036, 1036, 964, 70'000};
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    EXPECT_EQ(messages[i]["length"], lengths[i]) << i;
    EXPECT_EQ(messages[i]["binary"], true) << i;
  }
  EXPECT_EQ(messages[4]["sum"], roomServerByteSum(QByteArray(70'000, 'q')));
  open->close(4002, QStringLiteral("done"));
  const auto ended = peer().events("close", "receive");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0]["code"], 4002);
  EXPECT_EQ(ended[0]["reason"], "done");
  // The server closed first, so the client's echo of the code must not be recorded as a close of
  // the client's own.
  EXPECT_TRUE(pumpUntil([&] { return !open->isOpen() && open->clientCloseCode() == std::nullopt; }));
  EXPECT_TRUE(server.violations().empty());
}

// Sends raw bytes to the account server and reads one answer.
QByteArray exchange(QTcpSocket& socket, const QByteArray& request) {
  socket.write(request);
  QByteArray answer;
  // Reads on until the head and the announced body are complete, so the answer may come in pieces.
  // The next request on the same socket then starts with nothing left over from this one.
  pumpUntil([&] {
    answer += socket.readAll();
    auto head = answer.indexOf("\r\n\r\n");
    if (head < 0) return false;
    auto lengthAt = answer.indexOf("Content-Length: ");
    // 16 is the length of the text "Content-Length: ", so the number runs from there to the end of
    // that line.
    auto length = answer.mid(lengthAt + 16, answer.indexOf("\r\n", lengthAt) - lengthAt - 16).toInt();
    // The 4 is the blank line that ends the head.
    return answer.size() >= head + 4 + length;
  });
  return answer;
}

TEST(TestAccountServer, RecordsRawTargetsHeadersAndBodiesOverOneConnection) {
  TestAccountServer server;
  // The route is the raw path, with its %2F and double slash kept. The request below adds a query
  // and still matches, so the query plays no part in the lookup.
  server.answer("GET", "/accounts/projects/a%2Fb//x",
                HttpAnswer::text(200, "caf\xe9", "text/plain; charset=iso-8859-1"));
  // Used once: the GET is served by its route, the POST without a route takes this answer, and the
  // DELETE after it finds nothing and gets a 404.
  server.enqueue(HttpAnswer::json(201, Json::parse(R"({"id":"r1"})")));

  // A plain socket sends the request target exactly as written, with no URL class in between to
  // rewrite it.
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, server.port());
  ASSERT_TRUE(socket.waitForConnected(5000));
  auto first = exchange(socket,
                        "GET /accounts/projects/a%2Fb//x?q=a+b&room_id HTTP/1.1\r\nHost: h\r\n"
                        "Authorization: Bearer t\r\nAccept: application/json\r\n\r\n");
  EXPECT_TRUE(first.startsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(first.contains("\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"));
  EXPECT_TRUE(first.endsWith("\r\n\r\ncaf\xe9"));

  // The body is 13 bytes: 12 of JSON and the newline, which must appear in the recorded body too.
  auto second = exchange(socket,
                         "POST /accounts/projects/p/rooms HTTP/1.1\r\nHost: h\r\n"
                         "Content-Type: text/plain; charset=utf-8\r\nContent-Length: 13\r\n\r\n{\"name\":\"r\"}\n");
  EXPECT_TRUE(second.startsWith("HTTP/1.1 201 Created\r\n"));
  EXPECT_TRUE(second.endsWith(R"({"id":"r1"})"));
  auto third = exchange(socket, "DELETE /nothing HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(third.startsWith("HTTP/1.1 404 Not Found\r\n"));
  EXPECT_TRUE(third.contains("Connection: close"));

  ASSERT_EQ(server.requests().size(), 3u);
  const auto& get = server.requests()[0];
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.target, "/accounts/projects/a%2Fb//x?q=a+b&room_id");
  EXPECT_EQ(get.path(), "/accounts/projects/a%2Fb//x");
  EXPECT_EQ(get.query(), "q=a+b&room_id");
  EXPECT_EQ(get.header("authorization"), "Bearer t");
  // A header that was not sent is reported as missing, not filled with a default type.
  EXPECT_FALSE(get.hasHeader("Content-Type"));
  const auto& post = server.requests()[1];
  EXPECT_EQ(post.body, "{\"name\":\"r\"}\n");
  EXPECT_EQ(post.jsonBody()["name"], "r");
  EXPECT_EQ(post.header("Content-Type"), "text/plain; charset=utf-8");
  // All three requests went over the one socket, so the server kept it open between answers.
  EXPECT_EQ(server.connectionCount(), 1);
}

TEST(TestAccountServer, ResponderComesFirstAndCanHoldTheAnswer) {
  TestAccountServer server;
  server.answer("GET", "/a", HttpAnswer::text(200, "route"));
  // Asked before the routes: /a?special gets the 204 although /a has a route, and returning no
  // value hands the request on to that route.
  server.setResponder([](const HttpRequest& r) -> std::optional<HttpAnswer> {
    if (r.path() == "/held") {
      HttpAnswer a;
      // The request is recorded but left unanswered, so its reply stays unfinished on the client
      // side.
      a.noReply = true;
      return a;
    }
    if (r.query() == "special") return HttpAnswer::empty(204);
    return std::nullopt;
  });

  QNetworkAccessManager network;
  auto get = [&](const QString& path) {
    auto* reply = network.get(QNetworkRequest(QUrl(server.baseUrl() + path)));
    // Makes the manager the owner, so the replies are destroyed together with it at the end of the
    // test.
    reply->setParent(&network);
    return reply;
  };
  auto* routed = get("/a");
  auto* special = get("/a?special");
  auto* held = get("/held");
  ASSERT_TRUE(pumpUntil([&] { return routed->isFinished() && special->isFinished(); }));
  EXPECT_EQ(routed->readAll(), "route");
  EXPECT_EQ(special->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 204);
  // Counts the held request as well: recording does not wait for an answer.
  ASSERT_TRUE(server.waitForRequests(3));
  // A later request is answered; the held one still is not.
  auto* later = get("/a");
  ASSERT_TRUE(pumpUntil([&] { return later->isFinished(); }));
  EXPECT_EQ(later->readAll(), "route");
  EXPECT_FALSE(held->isFinished());
  // Ends the pending request before the manager and the server are destroyed.
  held->abort();
}

}  // namespace
}  // namespace tandrel
