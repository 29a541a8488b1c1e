// The test peers themselves: what later tests rely on them to record and
// answer.

#include "core/json.h"
#include "support/peers/test_account_server.h"
#include "support/peers/test_room_server.h"
#include "support/test_support.h"
#include "tandrel/wire/content.h"
#include "tandrel/wire/packed_message.h"
#include "tandrel/wire/protocol_test_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <memory>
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
  server.answer("room.list_toolkits", std::make_shared<JsonContent>(Json::parse(R"({"tools":[]})")));
  server.setHandler("room.call", [](RoomServerConnection&, const RoomServerMessage& m) -> std::optional<RoomReply> {
    return RoomReply::content(TextContent("called " + (*m.header)["name"].get<std::string>()));
  });
  server.setHandler("set_attributes", [](RoomServerConnection&, const RoomServerMessage&) -> std::optional<RoomReply> {
    return std::nullopt;
  });
  server.setOnConnection([](RoomServerConnection& c) {
    c.pushPacked("connected", Json::parse(R"({"type":"init","participantId":"p1","attributes":{}})"));
  });

  ProtocolTestClient client(server.url());
  ASSERT_TRUE(client.waitForReceived(1));
  EXPECT_EQ(client.received[0].type, "connected");
  EXPECT_EQ(unpackMessage(client.received[0].payload).header["participantId"], "p1");

  auto listId = client.protocol->sendNowait("room.list_toolkits", packMessage(Json::object()));
  auto callId = client.protocol->sendNowait("room.call", packMessage(Json::parse(R"({"name":"x"})"), "tail"));
  client.protocol->sendNowait("set_attributes", "not packed");
  ASSERT_TRUE(client.waitForReceived(3));
  EXPECT_EQ(client.received[1].type, "__response__");
  EXPECT_EQ(client.received[1].id, listId);
  EXPECT_EQ(unpackContent(client.received[1].payload)->toString(), R"(JsonContent: {"tools":[]})");
  EXPECT_EQ(client.received[2].id, callId);
  EXPECT_EQ(unpackContent(client.received[2].payload)->toString(), "TextContent: called x");

  ASSERT_TRUE(server.waitForMessages(3));
  auto calls = server.messagesOfType("room.call");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].header->dump(), R"({"name":"x"})");
  EXPECT_EQ(calls[0].tail, "tail");
  EXPECT_FALSE(server.messagesOfType("set_attributes")[0].header.has_value());
  EXPECT_TRUE(server.violations().empty());
}

TEST(TestRoomServer, RecordsFramingTheClientGotWrong) {
  TestRoomServer server;
  QWebSocket raw;
  raw.open(server.url());
  ASSERT_TRUE(pumpUntil([&] { return raw.state() == QAbstractSocket::ConnectedState; }));
  raw.sendBinaryMessage(frames::headerFrame(1, 2, "a"));
  raw.sendBinaryMessage(frames::headerFrame(2, 0, "b"));          // mid-message
  raw.sendBinaryMessage(frames::dataFrame(2, 1, "x"));            // outside a message
  raw.sendBinaryMessage(frames::headerFrame(3, 2, "c"));
  raw.sendBinaryMessage(frames::dataFrame(3, 1, "short"));        // not a full chunk
  raw.sendBinaryMessage(frames::dataFrame(3, 2, "y"));
  raw.sendBinaryMessage(QByteArray(7, 'z'));                      // short frame
  raw.sendTextMessage("text");
  ASSERT_TRUE(pumpUntil([&] { return server.violations().size() >= 5; }));
  EXPECT_EQ(server.violations().size(), 5u);
  // Messages completed despite the noise are still recorded.
  ASSERT_EQ(server.messages().size(), 2u);
  EXPECT_EQ(server.messages()[0].type, "b");
  EXPECT_EQ(server.messages()[1].payload, "shorty");
}

TEST(RoomFrames, BuildersFollowTheFrameTables) {
  auto frames = frames::messageFrames((std::uint64_t(3) << 32) | 5, "t", QByteArray(1025, 'p'));
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].toHex(), "00000003000000050000000000000002" + QByteArray("t").toHex());
  EXPECT_EQ(frames[1].left(12).toHex(), "000000030000000500000001");
  EXPECT_EQ(frames[2].size(), 13);
  EXPECT_EQ(frames::packed(Json::object()), packMessage(Json::object()));
  EXPECT_FALSE(frames::unpacked("\x00\x00\x00\x00\x00\x00\x00\x09{}"));
  EXPECT_EQ(frames::unpacked(packMessage(Json::parse(R"({"a":1})"), "z"))->tail, "z");
}

// Sends raw bytes to the account server and reads one answer.
QByteArray exchange(QTcpSocket& socket, const QByteArray& request) {
  socket.write(request);
  QByteArray answer;
  pumpUntil([&] {
    answer += socket.readAll();
    auto head = answer.indexOf("\r\n\r\n");
    if (head < 0) return false;
    auto lengthAt = answer.indexOf("Content-Length: ");
    auto length = answer.mid(lengthAt + 16, answer.indexOf("\r\n", lengthAt) - lengthAt - 16).toInt();
    return answer.size() >= head + 4 + length;
  });
  return answer;
}

TEST(TestAccountServer, RecordsRawTargetsHeadersAndBodiesOverOneConnection) {
  TestAccountServer server;
  server.answer("GET", "/accounts/projects/a%2Fb//x",
                HttpAnswer::text(200, "caf\xe9", "text/plain; charset=iso-8859-1"));
  server.enqueue(HttpAnswer::json(201, Json::parse(R"({"id":"r1"})")));

  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, server.port());
  ASSERT_TRUE(socket.waitForConnected(5000));
  auto first = exchange(socket,
                        "GET /accounts/projects/a%2Fb//x?q=a+b&room_id HTTP/1.1\r\nHost: h\r\n"
                        "Authorization: Bearer t\r\nAccept: application/json\r\n\r\n");
  EXPECT_TRUE(first.startsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(first.contains("\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"));
  EXPECT_TRUE(first.endsWith("\r\n\r\ncaf\xe9"));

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
  EXPECT_FALSE(get.hasHeader("Content-Type"));
  const auto& post = server.requests()[1];
  EXPECT_EQ(post.body, "{\"name\":\"r\"}\n");
  EXPECT_EQ(post.jsonBody()["name"], "r");
  EXPECT_EQ(post.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(server.connectionCount(), 1);
}

TEST(TestAccountServer, ResponderComesFirstAndCanHoldTheAnswer) {
  TestAccountServer server;
  server.answer("GET", "/a", HttpAnswer::text(200, "route"));
  server.setResponder([](const HttpRequest& r) -> std::optional<HttpAnswer> {
    if (r.path() == "/held") {
      HttpAnswer a;
      a.noReply = true;
      return a;
    }
    if (r.query() == "special") return HttpAnswer::empty(204);
    return std::nullopt;
  });

  QNetworkAccessManager network;
  auto get = [&](const QString& path) {
    auto* reply = network.get(QNetworkRequest(QUrl(server.baseUrl() + path)));
    reply->setParent(&network);
    return reply;
  };
  auto* routed = get("/a");
  auto* special = get("/a?special");
  auto* held = get("/held");
  ASSERT_TRUE(pumpUntil([&] { return routed->isFinished() && special->isFinished(); }));
  EXPECT_EQ(routed->readAll(), "route");
  EXPECT_EQ(special->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 204);
  ASSERT_TRUE(server.waitForRequests(3));
  // A later request is answered; the held one still is not.
  auto* later = get("/a");
  ASSERT_TRUE(pumpUntil([&] { return later->isFinished(); }));
  EXPECT_EQ(later->readAll(), "route");
  EXPECT_FALSE(held->isFinished());
  held->abort();
}

}  // namespace
}  // namespace tandrel
