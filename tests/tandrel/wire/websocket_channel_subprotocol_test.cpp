// WebSocket connections that offer subprotocols instead of a bearer header
// (the agent chat socket): the offer, the server's choice, and the opened
// signal.

#include "async/async.h"
#include "support/peers/handshake_refuser.h"
#include "support/test_support.h"
#include "tandrel/wire/websocket_channel.h"
#include "tandrel/wire/websocket_channel_codec.h"

#include <QHostAddress>
#include <QNetworkRequest>
#include <QPointer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tandrel {
namespace {

using testing::pumpUntil;

// Feeds ready-made upgrade answers to the parser without any socket. Key and accept value are the
// same throughout, so the subprotocol line and the offer alone decide between success and failure.
TEST(WebSocketSubprotocols, TheServerMayChooseOnlyAnOfferedSubprotocol) {
  const QByteArray key = "dGhlIHNhbXBsZSBub25jZQ==";
  const QByteArray head = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n";
  const std::vector<QByteArray> offered = {"tandrel-msgpack", "tandrel-agent.abc"};
  struct Case {
    // A whole header line with its line end, or empty for an answer that names no subprotocol.
    QByteArray protocolHeader;
    std::vector<QByteArray> offered;
    bool accepted;
    QByteArray chosen;
  };
  // Naming none is accepted even though two were offered, but a name must match an offered one
  // exactly: the upper-case form fails, and so does a familiar name when nothing was offered.
  std::vector<Case> cases = {
      {"", offered, true, ""},
      {"Sec-WebSocket-Protocol: tandrel-msgpack\r\n", offered, true, "tandrel-msgpack"},
      {"Sec-WebSocket-Protocol: tandrel-agent.abc\r\n", offered, true, "tandrel-agent.abc"},
      {"Sec-WebSocket-Protocol: chat\r\n", offered, false, ""},
      {"Sec-WebSocket-Protocol: TANDREL-MSGPACK\r\n", offered, false, ""},
      {"Sec-WebSocket-Protocol: tandrel-msgpack\r\n", {}, false, ""},
  };
  for (const auto& c : cases) {
    auto answer = websocket::readUpgradeAnswer(head + c.protocolHeader + "\r\n", key, c.offered);
    EXPECT_EQ(answer.failure.empty(), c.accepted) << c.protocolHeader.toStdString() << answer.failure;
    // A refused answer must also leave the subprotocol empty.
    EXPECT_EQ(answer.subprotocol, c.chosen) << c.protocolHeader.toStdString();
  }
}

TEST(WebSocketSubprotocols, OffersThemInOrderWithoutABearerHeader) {
  QWebSocketServer server(QStringLiteral("subprotocols"), QWebSocketServer::NonSecureMode);
  // The server knows only the second of the two names offered below, so the result shows that an
  // unsupported first offer is passed over and does not fail the connection.
  server.setSupportedSubprotocols({QStringLiteral("tandrel-msgpack")});
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  QNetworkRequest seen;
  QString chosen;
  std::vector<QPointer<QWebSocket>> sockets;
  QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
    auto* socket = server.nextPendingConnection();
    seen = socket->request();
    chosen = socket->subprotocol();
    sockets.emplace_back(socket);
  });

  WebSocketConnectOptions options;
  options.subprotocols = {"tandrel-agent.tok", "tandrel-msgpack"};
  auto connection = connectWebSocketChannel(QUrl(QStringLiteral("ws://127.0.0.1:%1/agent").arg(server.serverPort())),
                                            options);
  auto opened = connection->opened();
  ASSERT_TRUE(pumpUntil([&] { return opened.isDone(); }));
  EXPECT_FALSE(opened.hasError());
  EXPECT_TRUE(connection->isOpen());
  EXPECT_EQ(connection->subprotocol(), "tandrel-msgpack");
  EXPECT_EQ(chosen, QStringLiteral("tandrel-msgpack"));
  EXPECT_EQ(seen.rawHeader("Sec-WebSocket-Protocol"), "tandrel-agent.tok, tandrel-msgpack");
  EXPECT_FALSE(seen.hasRawHeader("Authorization"));
  // The client goes first, then the server's sockets. A QPointer turns null when its socket is
  // already gone, and deleting null does nothing.
  connection.reset();
  for (auto& socket : sockets) delete socket.data();
}

TEST(WebSocketSubprotocols, OpenedFailsWithTheConnectionFailure) {
  testing::HandshakeRefuser refuser;
  refuser.setStatus(403);
  // The refusal comes as an HTTP status during the handshake, so the socket never opens and the
  // opened future ends in an error that carries the 403.
  auto connection = connectWebSocketChannel(refuser.url(), WebSocketConnectOptions{});
  auto opened = connection->opened();
  ASSERT_TRUE(pumpUntil([&] { return opened.isDone(); }));
  ASSERT_TRUE(opened.hasError());
  const auto* error = errorAs<WebSocketChannelException>(opened.error());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->httpStatus(), 403);
  // The stream still reports the failure as before.
  std::vector<std::string> errors;
  bool ended = false;
  // Listening starts only after the failure has happened; the stream must still deliver that one
  // error and then end, so the errors are counted once ended is set.
  auto subscription = connection->messages().listen(
      [](const WebSocketMessage&) {}, [&](std::exception_ptr e) { errors.push_back(describeError(e)); },
      [&] { ended = true; });
  ASSERT_TRUE(pumpUntil([&] { return ended; }));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], error->what());
}

}  // namespace
}  // namespace tandrel
