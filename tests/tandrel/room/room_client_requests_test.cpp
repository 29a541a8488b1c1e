// Room requests over real sockets: correlation with "__response__", error
// content, unreadable responses, one-way sends, the room event stream and the
// participant token getters.

#include "support/room_client_fixture.h"

#include "tandrel/room/participant.h"
#include "tandrel/wire/packed_message.h"

#include <QByteArray>

#include <cstdint>

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

using namespace std::chrono_literals;

// Drives a client against a scripted test server and checks how requests settle, fail or are
// refused. A test registers an answer by request type, or holds the request and answers by hand
// through connection(0), then pumps until the future is done. Apart from the token test, which
// builds its own clients and does not start them, the tests get a running client from
// startClient(). Log and uncaught-error captures are created before the step whose output they
// must catch.
class RoomClientRequests : public RoomClientFixture {
protected:
  // Requests of type "test.hold" are kept unanswered.
  void holdRequests() {
    // Returning nullopt sends no reply, but the message is still recorded in server.messages(),
    // where a test finds the id it needs to respond later.
    server.setHandler("test.hold", [](RoomServerConnection&, const RoomServerMessage&) { return std::nullopt; });
  }
};

TEST_F(RoomClientRequests, ResponsesSettleTheirOwnRequestsInAnyOrder) {
  auto& room = startClient();
  holdRequests();
  auto first = room.sendRequest("test.hold", Json{{"n", 1}}, QByteArray("tail"));
  auto second = room.sendRequest("test.hold", Json{{"n", 2}});
  // Both requests must have arrived before messages()[0] and [1] are read.
  ASSERT_TRUE(server.waitForMessages(2));
  const auto& a = server.messages()[0];
  const auto& b = server.messages()[1];
  EXPECT_EQ(b.id, a.id + 1);
  EXPECT_EQ(a.header, Json({{"n", 1}}));
  EXPECT_EQ(a.tail, "tail");
  auto& peer = connection(0);
  // The second request is answered first. If the client matched responses by arrival order instead
  // of by id, the first future would get "two".
  peer.respond(b.id, TextContent("two"));
  peer.respond(a.id, JsonContent(Json{{"one", true}}));
  EXPECT_EQ(contentAs<TextContent>(waitFor(second))->text(), "two");
  EXPECT_EQ(contentAs<JsonContent>(waitFor(first))->json(), Json({{"one", true}}));
}

TEST_F(RoomClientRequests, ErrorContentFailsWithTheServersTextAndNoCode) {
  auto& room = startClient();
  server.answer("test.fail", std::make_shared<ErrorContent>("no such thing", 404));
  auto error = roomErrorOf(room.sendRequest("test.fail", Json::object()));
  EXPECT_EQ(error.message(), "no such thing");
  // The content carried 404, but the client does not pass it on as the error's code.
  EXPECT_EQ(error.code(), std::nullopt);
  EXPECT_FALSE(error.retryable());
}

TEST_F(RoomClientRequests, AnUnreadableResponseFailsItsRequestAtOnce) {
  auto& room = startClient();
  server.setHandler("test.garbled", [](RoomServerConnection&, const RoomServerMessage&) {
    // The first eight bytes give a header length of 9, big-endian, while only the two bytes "{}"
    // follow, so reading runs past the end. The explicit size of 10 is needed because the leading
    // zero bytes would otherwise end the string at once.
    return RoomReply::raw(QByteArray("\x00\x00\x00\x00\x00\x00\x00\x09{}", 10));
  });
  server.setHandler("test.unknown_kind", [](RoomServerConnection&, const RoomServerMessage&) {
    return RoomReply::raw(packMessage(Json{{"type", "video"}}));
  });
  auto garbled = room.sendRequest("test.garbled", Json::object());
  // The request must fail when the bad response arrives, not stay pending.
  ASSERT_TRUE(pumpUntil([&] { return garbled.isDone(); }, 5s));
  EXPECT_TRUE(errorAs<RangeError>(garbled.error()));
  // This response is framed correctly and its header parses; what fails is the content type.
  EXPECT_EQ(errorOf(room.sendRequest("test.unknown_kind", Json::object())), "Unknown content type: video");
  // The connection goes on.
  server.answer("test.ok", std::make_shared<EmptyContent>());
  EXPECT_TRUE(contentAs<EmptyContent>(waitFor(room.sendRequest("test.ok", Json::object()))));
}

// A packed JSON content whose value nests `depth` objects (the header object
// itself is one level more).
QByteArray deepJsonContent(std::size_t depth) {
  QByteArray header = R"({"type":"json","json":)";
  for (std::size_t i = 0; i < depth; ++i) header += R"({"k":)";
  // The first run of braces closes the nested objects and the last one closes the header. For
  // depth 2 the result is {"type":"json","json":{"k":{"k":1}}}.
  header += "1" + QByteArray(qsizetype(depth), '}') + "}";
  QByteArray out(8, '\0');
  // Writes the header length big-endian, lowest byte last. A length of 300 (0x012c) puts 0x2c in
  // out[7] and 0x01 in out[6], and leaves the rest zero.
  for (int i = 0; i < 8; ++i) out[7 - i] = char((std::uint64_t(header.size()) >> (8 * i)) & 0xff);
  return out + header;
}

TEST_F(RoomClientRequests, JsonNestedBeyondTheLimitFailsItsRequestAndTheConnectionGoesOn) {
  auto& room = startClient();
  server.setHandler("test.deep", [](RoomServerConnection&, const RoomServerMessage& message) {
    // The request names the depth it wants back, so one handler serves the case at the limit and
    // both cases beyond it.
    return RoomReply::raw(deepJsonContent(message.header->at("depth").get<std::size_t>()));
  });
  // At the limit the content is read.
  auto atLimit = waitFor(room.sendRequest("test.deep", Json{{"depth", json::kMaxJsonDepth - 1}}));
  // The header object counts as a level, so kMaxJsonDepth - 1 nested objects land exactly on the
  // limit, and the kMaxJsonDepth used in the loop below is one too many.
  EXPECT_TRUE(contentAs<JsonContent>(atLimit)->json().contains("k"));
  // Any participant could send 60 000 levels (300 KB); copying them once
  // read would overflow the stack.
  for (const std::size_t depth : {json::kMaxJsonDepth, std::size_t(60'000)}) {
    auto deep = room.sendRequest("test.deep", Json{{"depth", depth}});
    ASSERT_TRUE(pumpUntil([&] { return deep.isDone(); }, 5s));
    EXPECT_TRUE(errorAs<FormatError>(deep.error())) << depth;
    EXPECT_EQ(errorOf(deep), "invalid JSON: nesting deeper than 512");
  }
  // Only the requests with the deep content fail; the same connection must still carry the next
  // one.
  EXPECT_TRUE(room.isConnected());
  server.answer("test.ok", std::make_shared<EmptyContent>());
  EXPECT_TRUE(contentAs<EmptyContent>(waitFor(room.sendRequest("test.ok", Json::object()))));
}

TEST_F(RoomClientRequests, ARequestBeforeStartIsDeliveredOnceTheConnectionOpens) {
  auto& room = makeClient();
  // The answer is registered before the connection opens, because the waiting request goes out as
  // soon as it does.
  server.answer("test.early", std::make_shared<TextContent>("late answer"));
  auto early = room.sendRequest("test.early", Json::object());
  startClient();
  EXPECT_EQ(contentAs<TextContent>(waitFor(early))->text(), "late answer");
}

TEST_F(RoomClientRequests, StrayResponsesAreLoggedAndDropped) {
  startClient();
  LogCapture logs;
  // No request in this test has id 77, so the client finds nothing to settle and only logs.
  connection(0).respond(77, TextContent("nobody asked"));
  ASSERT_TRUE(pumpUntil([&] { return logs.contains("received a response for a request that is not pending 77"); }));
}

TEST_F(RoomClientRequests, OneWayInvocationsLogOnlyErrorAnswers) {
  auto& room = startClient();
  host.addTool("messaging", "enable", HostedTool::replying(std::make_shared<TextContent>("fine")));
  host.addTool("messaging", "disable", HostedTool::replying(std::make_shared<ErrorContent>("not enabled")));
  LogCapture logs;
  room.invokeNowait("messaging", "enable", Json::object());
  room.invokeNowait("messaging", "disable", Json::object());
  // The failure of "disable" is the one visible sign to wait for, since the successful "enable"
  // must leave no trace in the log.
  ASSERT_TRUE(pumpUntil([&] { return logs.contains("one-way room request failed"); }));
  EXPECT_TRUE(logs.contains("one-way room request failed for messaging.disable: not enabled"));
  EXPECT_FALSE(logs.contains("messaging.enable"));
  // Answers to one-way calls are still matched to their request; otherwise they would be logged as
  // stray responses, as in the test above.
  EXPECT_FALSE(logs.contains("not pending"));
  const auto call = host.callsOf("messaging", "enable").at(0);
  // Ids that the caller did not give are sent as null.
  EXPECT_EQ(call->request()["participant_id"], nullptr);
  EXPECT_EQ(call->request()["on_behalf_of_id"], nullptr);
  // The plain arguments object travels wrapped as JSON content.
  EXPECT_EQ(call->arguments(), Json({{"type", "json"}, {"json", Json::object()}}));
  EXPECT_EQ(call->toolCallId().size(), 36u);
}

TEST_F(RoomClientRequests, SendsWhileDisconnectedOrClosedAreRefused) {
  HandshakeRefuser refuser(503);
  // After the first connection is closed, the second URL refuses the handshake, which keeps the
  // client disconnected while the checks run.
  auto& room = makeClient(factoryFor({server.url(), refuser.url()}));
  startClient();
  connection(0).close(4000, "gone");
  ASSERT_TRUE(pumpUntil([&] { return !room.isConnected(); }));
  EXPECT_EQ(roomErrorOf(room.sendRequest("x", Json::object())).message(), "room connection is disconnected: gone");
  EXPECT_EQ(errorOf(room.protocol().send("x", {})), "room connection is disconnected: gone");
  LogCapture logs;
  // This call reports a refused send by returning false and logging the given label, where
  // sendRequest fails its future.
  EXPECT_FALSE(room.sendProtocolNowait({}, "a test message", "x"));
  EXPECT_TRUE(logs.contains("skipping a test message while room is disconnected"));

  room.dispose();
  // Once disposed, the client reports that it was closed and no longer mentions the lost
  // connection or its reason.
  EXPECT_EQ(roomErrorOf(room.sendRequest("x", Json::object())).message(),
            "room client was closed before request completed");
  EXPECT_FALSE(room.sendProtocolNowait({}, "a test message", "x"));
  EXPECT_TRUE(logs.contains("skipping a test message because the room is closed"));
  EXPECT_THROW(room.raiseIfTerminalForMessages(), RoomServerException);
  // The messaging wait fails with its own text, about a message send instead of a request.
  EXPECT_EQ(roomErrorOf(room.waitUntilConnectedForMessages()).message(),
            "room client was closed before message send completed");
}

TEST_F(RoomClientRequests, TheMessagingWaitEndsWhenReconnectedWithoutPolling) {
  auto& room = startClient();
  connection(0).close(1000);
  // The back-off timer must be scheduled before the wait starts, so that the count below can show
  // whether the wait adds one of its own.
  ASSERT_TRUE(pumpUntil([&] { return clock.pendingTimers() > 0; }));
  auto waiting = room.waitUntilConnectedForMessages();
  // Only the reconnect back-off is scheduled.
  EXPECT_EQ(clock.pendingTimers(), 1u);
  EXPECT_EQ(clock.nextDelay(), async::Duration(500ms));
  // The clock moves only when told to: at 499 ms the 500 ms back-off has not fired, and one more
  // millisecond starts the reconnect that ends the wait.
  clock.advance(499ms);
  EXPECT_FALSE(waiting.isDone());
  clock.advance(1ms);
  waitFor(waiting);
  EXPECT_TRUE(room.isConnected());
}

TEST_F(RoomClientRequests, StatusMessagesAreBroadcastToCurrentListeners) {
  auto& room = startClient();
  std::vector<std::string> late;
  recordEvents();
  connection(0).pushPacked("room.status", Json{{"status", "busy"}, {"message", "thinking"}});
  // The first event must be delivered before the second listener subscribes, or that listener
  // could receive "busy" too.
  ASSERT_TRUE(pumpUntil([&] { return events.size() == 1; }));
  auto lateSubscription = room.listen([&](const RoomEventPtr& event) { late.push_back(event->name()); });
  connection(0).pushPacked("room.status", Json{{"status", "idle"}, {"message", ""}});
  ASSERT_TRUE(pumpUntil([&] { return events.size() == 2; }));
  EXPECT_EQ(statusEvents(), (std::vector<std::pair<std::string, std::string>>{{"busy", "thinking"}, {"idle", ""}}));
  EXPECT_EQ(late, std::vector<std::string>{"idle"});

  async::UncaughtErrorCapture uncaught;
  // Without "message" the event cannot be built. The TypeError surfaces as an uncaught error, and
  // listeners get nothing, so the count stays at 2.
  connection(0).pushPacked("room.status", Json{{"status", "no message"}});
  ASSERT_TRUE(pumpUntil([&] { return !uncaught.errors().empty(); }));
  EXPECT_TRUE(errorAs<TypeError>(uncaught.errors().at(0)));
  EXPECT_EQ(events.size(), 2u);
}

// A JWT for tests: base64url JSON parts, no signature check.
std::string jwt(const Json& claims) {
  auto part = [](const Json& value) {
    // JWT parts are base64url without "=" padding, hence both options.
    return QByteArray::fromStdString(value.dump()).toBase64(QByteArray::Base64UrlEncoding |
                                                            QByteArray::OmitTrailingEquals).toStdString();
  };
  return part(Json{{"alg", "HS256"}, {"typ", "JWT"}}) + "." + part(claims) + ".signature";
}

TEST_F(RoomClientRequests, TheParticipantTokenIsDecodedFromTheCurrentProtocol) {
  const Json claims = {{"name", "ada"},
                       {"grants", Json::array({Json{{"name", "api"}, {"scope", Json{{"storage", Json::object()}}}}})},
                       {"version", "0.7.0"}};
  struct Case {
    std::string token;
    bool decodes;
  };
  for (const auto& c : {Case{jwt(claims), true}, Case{"", false}, Case{"not a token", false}}) {
    RoomClient room(factoryFor({server.url()}, c.token));
    auto token = room.participantToken();
    // Text that does not decode gives an empty result instead of an exception, while
    // protocol().token() still returns it unchanged.
    ASSERT_EQ(token.has_value(), c.decodes) << c.token;
    EXPECT_EQ(room.protocol().token(), c.token);
    if (!c.decodes) {
      EXPECT_FALSE(room.apiGrant());
      continue;
    }
    EXPECT_EQ(token->name, "ada");
    ASSERT_TRUE(room.apiGrant());
    // The client's grant must equal the one taken from the decoded token.
    EXPECT_EQ(room.apiGrant(), token->getApiGrant());
  }
}

}  // namespace
}  // namespace tandrel::testing
