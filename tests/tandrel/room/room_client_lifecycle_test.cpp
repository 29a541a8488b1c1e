// The room client's connection lifecycle over real sockets: start-up with
// its refusals, early closes, retries and time-outs; reconnection with its
// status events and back-off; terminal states and dispose.

#include "support/room_client_fixture.h"

#include "tandrel/room/participant.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tandrel::testing {
namespace {

using namespace std::chrono_literals;
using async::Duration;

// Adds nothing to the fixture but the suite name; the parameterized suites below build on it.
class RoomClientLifecycle : public RoomClientFixture {};

TEST_F(RoomClientLifecycle, StartCompletesOnConnectedAndRoomReady) {
  greeting.participantId = "me";
  greeting.attributes = Json{{"name", "Ada"}};
  greeting.roomName = "lobby";
  greeting.sessionId = "s-1";
  // The client is made before it is started so that the listener is in place for the notification
  // that start-up brings.
  auto& room = makeClient();
  int notified = 0;
  auto listener = room.addListener([&] { ++notified; });
  startClient();
  EXPECT_TRUE(room.ready().hasValue());
  EXPECT_TRUE(room.isStarted());
  EXPECT_TRUE(room.isConnected());
  EXPECT_FALSE(room.isClosed());
  EXPECT_EQ(room.roomName(), "lobby");
  EXPECT_EQ(room.sessionId(), "s-1");
  ASSERT_TRUE(room.localParticipant());
  EXPECT_EQ(room.localParticipant()->id(), "me");
  EXPECT_EQ(room.localParticipant()->attributes(), Json({{"name", "Ada"}}));
  // The "connected" and "room_ready" steps together notify once, not once each.
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(server.handshakes().at(0).header("Authorization"), "Bearer token");

  EXPECT_EQ(roomErrorOf(room.start()).message(), "room client already started");
}

TEST_F(RoomClientLifecycle, NegativeReconnectTimeoutIsRejected) {
  try {
    // The value is checked when the client is made, before there is a connection. Zero is allowed
    // and turns retries off, as other tests here use it.
    makeClient({.reconnectTimeout = Duration(-1)});
    FAIL() << "expected ArgumentError";
  } catch (const ArgumentError& e) {
    EXPECT_EQ(e.name(), "reconnectTimeout");
    EXPECT_STREQ(e.what(), "must be null or non-negative");
  }
}

// A refused handshake, with and without retries.
struct Refusal {
  int status;
  // The text after the fixed prefix of the error message, not the bare reason phrase of the
  // response.
  std::string reason;
  // Both the flag expected on the error and the switch for what the retry test expects.
  bool retryable;
};
// Found by GoogleTest through the argument's namespace; failures then show the status in place of
// the raw bytes of the struct.
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.status; }

class RoomClientRefusals : public RoomClientLifecycle, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RoomClientRefusals, EndStartWithTheStatusWhenRetriesAreOff) {
  const auto refusal = GetParam();
  HandshakeRefuser refuser(refusal.status);
  // A time-out of 0 means a single attempt, which the request count below confirms.
  auto& room = makeClient(factoryFor({refuser.url()}), {.reconnectTimeout = Duration(0)});
  // A request made before start waits on the connection that start opens,
  // and fails with the start-up error once start has failed.
  auto early = room.sendRequest("test.wait", Json::object());
  auto error = roomErrorOf(room.start());
  EXPECT_EQ(roomErrorOf(early).message(), error.message());
  EXPECT_EQ(error.message(), "room connection unexpectedly closed before the room became ready: " + refusal.reason);
  // The HTTP status of the refused handshake is passed on as the code of the error.
  EXPECT_EQ(error.code(), refusal.status);
  EXPECT_EQ(error.retryable(), refusal.retryable);
  EXPECT_TRUE(room.isClosed());
  EXPECT_TRUE(room.ready().hasError());
  EXPECT_EQ(refuser.requests().size(), 1u);
  // A request made after the failure gets the same reason, worded for a request and no longer for
  // the start.
  EXPECT_EQ(roomErrorOf(room.sendRequest("x", Json::object())).message(),
            "room connection unexpectedly closed before request completed: " + refusal.reason);
}

TEST_P(RoomClientRefusals, RetryOnlyWhatANewAttemptCanGetPast) {
  const auto refusal = GetParam();
  HandshakeRefuser refuser(refusal.status);
  // One address per attempt: two refusals, then a server that accepts. A status that is not
  // retryable must not get past the first.
  auto& room = makeClient(factoryFor({refuser.url(), refuser.url(), server.url()}));
  auto started = room.start();
  if (!refusal.retryable) {
    // 401, 403 and 404: the same token is never tried again.
    auto error = roomErrorOf(started);
    EXPECT_EQ(error.message(), "room connection unexpectedly closed before the room became ready: " + refusal.reason);
    EXPECT_EQ(error.code(), refusal.status);
    EXPECT_FALSE(error.retryable());
    EXPECT_EQ(factoryCalls, 1u);
    // With no timer pending, no later attempt is waiting either; the factory count alone would not
    // show that.
    EXPECT_EQ(clock.pendingTimers(), 0u);
    return;
  }
  // The back-off starts at half a second and doubles, so the third attempt follows after 1 s more.
  EXPECT_EQ(runNextWait(), Duration(500ms));
  EXPECT_EQ(runNextWait(), Duration(1s));
  waitFor(started);
  EXPECT_EQ(refuser.requests().size(), 2u);
  EXPECT_EQ(factoryCalls, 3u);
  EXPECT_TRUE(room.isConnected());
}

// The 401 text ends at the number, with no phrase after it. The status also serves as the name of
// each case.
INSTANTIATE_TEST_SUITE_P(Statuses, RoomClientRefusals,
                         ::testing::Values(Refusal{403, "websocket connect failed with status 403: Forbidden", false},
                                           Refusal{404, "websocket connect failed with status 404: Not Found", false},
                                           Refusal{401, "websocket connect failed with status 401", false},
                                           Refusal{429, "websocket connect failed with status 429: Too Many Requests",
                                                   true},
                                           Refusal{503, "websocket connect failed with status 503: Service Unavailable",
                                                   true},
                                           Refusal{408, "websocket connect failed with status 408: Request Timeout",
                                                   true},
                                           Refusal{502, "websocket connect failed with status 502: Bad Gateway", true},
                                           Refusal{504, "websocket connect failed with status 504: Gateway Timeout",
                                                   true}),
                         [](const auto& info) { return std::to_string(info.param.status); });

// The server ends the connection after "connected", before "room_ready".
struct EarlyClose {
  const char* name;
  int code;
  QString reason;
  // What the error is expected to say: the server's own reason when it gave one, else a text made
  // from the close code.
  std::string text;
  // Empty for the normal close: 1000 is not reported as an error code.
  std::optional<std::int64_t> errorCode;
  bool retryable;
};
void PrintTo(const EarlyClose& close, std::ostream* out) { *out << close.code; }

class RoomClientEarlyCloses : public RoomClientLifecycle, public ::testing::WithParamInterface<EarlyClose> {
protected:
  // Static, so the server callbacks can call it without holding the test object.
  static void endEarly(RoomServerConnection& connection, const EarlyClose& close) {
    connection.close(close.code, close.reason);
  }
};

TEST_P(RoomClientEarlyCloses, FailStartAtOnceWhenRetriesAreOff) {
  const auto close = GetParam();
  server.setOnConnection([close](RoomServerConnection& connection) {
    // The client gets its participant but no "room_ready", so the start is still open when the
    // close arrives.
    connection.pushPacked("connected", Json{{"type", "init"}, {"participantId", "p"}, {"attributes", Json::object()}});
    endEarly(connection, close);
  });
  auto& room = makeClient({.reconnectTimeout = Duration(0)});
  auto error = roomErrorOf(room.start());
  EXPECT_EQ(error.message(), "room connection unexpectedly closed before the room became ready: " + close.text);
  EXPECT_EQ(error.code(), close.errorCode);
  EXPECT_EQ(error.retryable(), close.retryable);
  EXPECT_TRUE(room.isClosed());
}

// Even the 4001 close, whose error is marked as not retryable, is followed by a new attempt here.
// That differs from a refused handshake with 403, and from a 4001 close during a later
// reconnection, which ends the client.
TEST_P(RoomClientEarlyCloses, AreRetriedAfterTheBackOffWithoutATimeout) {
  const auto close = GetParam();
  int connections = 0;
  server.setOnConnection([&](RoomServerConnection& connection) {
    // Only the first connection is ended early; the second gets the full greeting, so the start
    // can complete.
    if (++connections > 1) return greetRoomClient(connection);
    endEarly(connection, close);
  });
  auto& room = makeClient();
  auto started = room.start();
  // The channel's closing handshake arms its own time-out first; the back-off
  // follows once the socket has ended.
  ASSERT_TRUE(pumpUntil([&] { return clock.nextDelay() && *clock.nextDelay() <= Duration(500ms); }));
  // Half a second shows that the early close counts as the first failure of the back-off.
  EXPECT_EQ(runNextWait(), Duration(500ms));
  waitFor(started);
  EXPECT_EQ(connections, 2);
  EXPECT_TRUE(room.isConnected());
}

INSTANTIATE_TEST_SUITE_P(
    Closes, RoomClientEarlyCloses,
    ::testing::Values(EarlyClose{"Normal", 1000, {}, "room connection closed before request completed", {}, true},
                      EarlyClose{"TryAgainLater", 1013, {}, "room connection closed with status 1013", 1013, true},
                      EarlyClose{"Application", 4001, "not today", "not today", 4001, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RoomClientLifecycle, StartUpRetriesFollowTheBackOffUntilTheRoomAccepts) {
  HandshakeRefuser refuser(503);
  auto& room = makeClient(factoryFor({refuser.url(), refuser.url(), refuser.url(), refuser.url(), server.url()}));
  LogCapture logs;
  auto started = room.start();
  std::vector<Duration> waits;
  while (!started.isDone()) {
    // The condition lets the wait end without a delay once the start is done, as no timer comes
    // after the last attempt.
    auto wait = runNextWait([&] { return started.isDone(); });
    if (!wait) break;
    waits.push_back(*wait);
  }
  waitFor(started);
  // Four refusals give four waits, each twice the one before; the fifth attempt succeeds.
  EXPECT_EQ(waits, (std::vector<Duration>{500ms, 1s, 2s, 4s}));
  EXPECT_TRUE(room.ready().hasValue());
  EXPECT_TRUE(logs.contains("room startup attempt failed"));
}

TEST_F(RoomClientLifecycle, StartUpRetriesRunOutOfTimeWithTheFirstFailureAsReason) {
  HandshakeRefuser refuser(503);
  greetOnConnect = false;  // later attempts connect but the room never becomes ready
  auto& room = makeClient(factoryFor({refuser.url(), server.url()}), {.reconnectTimeout = Duration(2s)});
  auto started = room.start();
  // The second attempt connects before the test moves the clock: with a time-out set, the first
  // retry does not wait for the back-off.
  ASSERT_TRUE(server.waitForConnections(1));
  // Uses up the whole time-out in one step while the second attempt is still waiting for the room.
  clock.advance(2s);
  auto error = roomErrorOf(started);
  // The part in brackets is the 503 of the first attempt and not the silence of the second, and
  // the error takes its code from the 503 too.
  EXPECT_EQ(error.message(),
            "room connection unexpectedly closed before the room became ready: room reconnect timed out after 2s "
            "(websocket connect failed with status 503: Service Unavailable)");
  EXPECT_EQ(error.code(), 503);
  EXPECT_TRUE(error.retryable());
  EXPECT_TRUE(room.isClosed());
  // Giving up must also end the attempt that was still open; either side's view of the close will
  // do.
  EXPECT_TRUE(pumpUntil([&] { return !server.connection(0)->isOpen() || server.connection(0)->clientCloseCode(); }));
}

TEST_F(RoomClientLifecycle, DisposeEndsAStartWaitingForItsNextAttempt) {
  HandshakeRefuser refuser(503);
  auto& room = makeClient(factoryFor({refuser.url()}));
  auto started = room.start([&] { ++doneCalls; });
  // A pending timer shows that the refusal has been handled and the back-off is running, which is
  // the state that dispose has to end.
  ASSERT_TRUE(pumpUntil([&] { return clock.pendingTimers() > 0; }));
  room.dispose();
  // The reason is the client's close reason: that of the refused attempt.
  auto error = roomErrorOf(started);
  EXPECT_TRUE(error.message().starts_with("room client was closed before the room became ready: ")) << error.what();
  // The 503 behind it could have been retried, but a disposed client cannot, so the flag does not
  // carry over.
  EXPECT_FALSE(error.retryable());
  EXPECT_EQ(doneCalls, 1);
  EXPECT_EQ(factoryCalls, 1u);
}

TEST_F(RoomClientLifecycle, DisposeEndsAStartWaitingForTheRoom) {
  greetOnConnect = false;
  auto& room = makeClient();
  auto started = room.start();
  // Dispose has to meet an open socket with no greeting; without this wait it could come before
  // the connection.
  ASSERT_TRUE(server.waitForConnections(1));
  room.dispose();
  EXPECT_EQ(roomErrorOf(started).message(), "room client was closed before the room became ready");
  EXPECT_EQ(roomErrorOf(room.ready()).message(), "room client was closed before the room became ready");
}

TEST_F(RoomClientLifecycle, DisposeFailsPendingRequestsAndCallsOnDoneOnce) {
  auto& room = startClient();
  auto pending = room.sendRequest("test.wait", Json::object());
  // The request has to be on its way before dispose, so that it fails as pending and not as sent
  // too late.
  ASSERT_TRUE(server.waitForMessages(1));
  room.dispose();
  // The second call has to be without effect, hence the single onDone call expected below.
  room.dispose();
  EXPECT_EQ(roomErrorOf(pending).message(), "room client was closed before request completed");
  EXPECT_EQ(doneCalls, 1);
  // Dispose is a deliberate end, reported through onDone and not through onError.
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(room.isClosed());
  EXPECT_EQ(room.closeKind(), ProtocolCloseKind::client);
  EXPECT_FALSE(room.localParticipant());
  EXPECT_TRUE(room.waitForClose().isDone());
  EXPECT_EQ(roomErrorOf(room.sendRequest("x", Json::object())).message(),
            "room client was closed before request completed");
  EXPECT_TRUE(pumpUntil([&] { return connection(0).clientCloseCode() == 1000; }));
}

// ---- After start

TEST_F(RoomClientLifecycle, ALostConnectionIsReportedAndRestored) {
  auto& room = startClient();
  recordEvents();
  auto pending = room.sendRequest("test.wait", Json::object());
  ASSERT_TRUE(server.waitForMessages(1));
  LogCapture logs;
  connection(0).close(4000, "maintenance");
  // A request in flight is failed and not sent again on the new connection.
  EXPECT_EQ(roomErrorOf(pending).message(), "room connection closed before request completed: maintenance");
  EXPECT_FALSE(room.isConnected());
  // Requests made during the gap fail as well and are not queued; the text says "disconnected" and
  // not "closed", since the client may still recover.
  EXPECT_EQ(roomErrorOf(room.sendRequest("x", Json::object())).message(),
            "room connection is disconnected: maintenance");
  EXPECT_TRUE(logs.contains("room connection lost (maintenance); automatically attempting to reconnect"));

  EXPECT_EQ(runNextWait(), Duration(500ms));
  ASSERT_TRUE(pumpUntil([&] { return room.isConnected(); }));
  // The "reconnected" event may arrive after isConnected has turned true, so it is waited for
  // separately.
  EXPECT_TRUE(pumpUntil([&] { return statusEvents().size() == 2; }));
  EXPECT_EQ(statusEvents(), (std::vector<std::pair<std::string, std::string>>{
                                {"disconnected", "maintenance"}, {"reconnected", "room connection restored"}}));
  // The reason of the lost connection must be cleared, or a later close could be reported with it.
  EXPECT_EQ(room.closeReason(), std::nullopt);

  // Requests go to the new connection, whose ids start again at 0.
  server.setHandler("test.echo", [](RoomServerConnection&, const RoomServerMessage& message) {
    return RoomReply::content(TextContent(std::to_string(message.id)));
  });
  auto echoed = waitFor(room.sendRequest("test.echo", Json::object()));
  EXPECT_EQ(contentAs<TextContent>(echoed)->text(), "0");
  EXPECT_EQ(doneCalls, 0);
}

TEST_F(RoomClientLifecycle, ANormalCloseWithoutReasonReadsAsRoomConnectionLost) {
  auto& room = startClient();
  recordEvents();
  auto pending = room.sendRequest("test.wait", Json::object());
  ASSERT_TRUE(server.waitForMessages(1));
  connection(0).close(1000);
  EXPECT_EQ(roomErrorOf(pending).message(), "room connection closed before request completed");
  ASSERT_TRUE(pumpUntil([&] { return !statusEvents().empty(); }));
  // The event needs a message, so a close without a reason gets this default, while the request
  // error above simply ends without one.
  EXPECT_EQ(statusEvents().at(0), std::make_pair(std::string("disconnected"), std::string("room connection lost")));
  runNextWait();
  EXPECT_TRUE(pumpUntil([&] { return room.isConnected(); }));
}

TEST_F(RoomClientLifecycle, ReconnectionBacksOffFromHalfASecondToThirtySeconds) {
  HandshakeRefuser refuser(503);
  std::vector<QUrl> urls{server.url()};
  // Eight refusals make nine waits, because the attempt that succeeds has a wait before it too.
  for (int i = 0; i < 8; ++i) urls.push_back(refuser.url());
  urls.push_back(server.url());
  auto& room = makeClient(factoryFor(urls));
  startClient();
  connection(0).drop();
  std::vector<Duration> waits;
  for (int i = 0; i < 9; ++i) {
    auto wait = runNextWait();
    ASSERT_TRUE(wait);
    waits.push_back(*wait);
  }
  // Doubling from 500 ms reaches 16 s at the sixth wait; the next would be 32 s and is cut to the
  // limit of 30 s, where it stays.
  EXPECT_EQ(waits, (std::vector<Duration>{500ms, 1s, 2s, 4s, 8s, 16s, 30s, 30s, 30s}));
  EXPECT_TRUE(pumpUntil([&] { return room.isConnected(); }));
  EXPECT_EQ(refuser.requests().size(), 8u);
}

TEST_F(RoomClientLifecycle, ReconnectionKeepsLocalAttributesAndResendsThem) {
  greeting.participantId = "first";
  greeting.attributes = Json{{"name", "server name"}, {"role", "user"}};
  auto& room = startClient();
  auto participant = room.localParticipant();
  participant->setAttribute("current_file", "a.txt");
  ASSERT_TRUE(pumpUntil([&] { return server.messagesOfType("set_attributes").size() == 1; }));
  int notified = 0;
  auto listener = participant->addListener([&] { ++notified; });

  // The greeting of the new connection disagrees with the client on two attributes and adds one,
  // so the merge has something to decide.
  greeting.participantId = "second";
  greeting.attributes = Json{{"name", "renamed"}, {"current_file", "server.txt"}, {"extra", 1}};
  connection(0).close(1000);
  // The next change has to fall into the gap; before the client sees the close it would still be
  // sent to the old connection.
  ASSERT_TRUE(pumpUntil([&] { return !room.isConnected(); }));
  LogCapture logs;
  participant->setAttribute("current_file", "b.txt");  // skipped while disconnected
  EXPECT_TRUE(logs.contains("skipping local participant attribute update while room is disconnected"));
  runNextWait();
  ASSERT_TRUE(pumpUntil([&] { return room.isConnected(); }));

  EXPECT_EQ(room.localParticipant(), participant);
  EXPECT_EQ(participant->id(), "second");
  // Values the client already holds win: "name" stays "server name" and "current_file" is "b.txt".
  // From the new greeting comes "extra" alone, and "role" stays although the server no longer
  // sends it.
  EXPECT_EQ(participant->attributes(),
            Json({{"name", "server name"}, {"current_file", "b.txt"}, {"extra", 1}, {"role", "user"}}));
  EXPECT_GE(notified, 2);
  ASSERT_TRUE(pumpUntil([&] { return server.messagesOfType("set_attributes").size() == 2; }));
  auto sent = server.messagesOfType("set_attributes");
  // The merged set goes to the new connection as a whole, which also delivers the "b.txt" change
  // that was skipped in the gap.
  EXPECT_EQ(sent[1].connection, 1);
  EXPECT_EQ(sent[1].header, participant->attributes());
}

TEST_F(RoomClientLifecycle, WithRetriesOffALostConnectionClosesTheClient) {
  auto& room = makeClient({.reconnectTimeout = Duration(0)});
  startClient();
  LogCapture logs;
  connection(0).close(4000, "maintenance");
  ASSERT_TRUE(pumpUntil([&] { return !errors.empty(); }));
  // The text says "unexpectedly closed": this end is final, unlike the loss that a reconnection
  // can repair.
  EXPECT_EQ(describeError(errors.at(0)), "room connection unexpectedly closed before request completed: maintenance");
  EXPECT_TRUE(logs.contains("room connection lost (maintenance); automatic reconnect disabled"));
  EXPECT_TRUE(room.isClosed());
  EXPECT_TRUE(room.waitForClose().isDone());
  EXPECT_EQ(clock.pendingTimers(), 0u);
  EXPECT_EQ(roomErrorOf(room.sendRequest("x", Json::object())).message(),
            "room connection unexpectedly closed before request completed: maintenance");
  try {
    // The same final state worded for sending messages, with the reason unchanged.
    room.raiseIfTerminalForMessages();
    ADD_FAILURE() << "expected the message-send error";
  } catch (const RoomServerException& e) {
    EXPECT_STREQ(e.what(), "room connection unexpectedly closed before message send completed: maintenance");
  }
  room.dispose();
  // The client has already reported its end through onError, so a later dispose adds neither an
  // onDone call nor a second error.
  EXPECT_EQ(doneCalls, 0);
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(RoomClientLifecycle, ReconnectionThatRunsOutOfTimeClosesTheClient) {
  HandshakeRefuser refuser(503);
  auto& room = makeClient(factoryFor({server.url(), refuser.url()}), {.reconnectTimeout = Duration(1s)});
  startClient();
  LogCapture logs;
  connection(0).close(4000, "maintenance");
  // Each attempt is bounded by a timer too: run only the back-off waits,
  // once the attempt before them has failed.
  auto failedAttempts = [&] {
    // Failed attempts are counted from the log lines, as the timers alone do not tell a back-off
    // wait from the limit on a running attempt.
    return std::count_if(logs.records().begin(), logs.records().end(),
                         [](const LogRecord& r) { return r.message.starts_with("room reconnect attempt failed"); });
  };
  std::vector<Duration> waits;
  for (long attempt = 1; attempt <= 3; ++attempt) {
    ASSERT_TRUE(pumpUntil([&] { return (failedAttempts() >= attempt && clock.pendingTimers() > 0) || !errors.empty(); }));
    if (!errors.empty()) break;
    waits.push_back(*clock.nextDelay());
    clock.advance(waits.back());
  }
  ASSERT_TRUE(pumpUntil([&] { return !errors.empty(); }));
  // The first attempt goes at once and fails; the second follows after 500 ms. The back-off would
  // now be 1 s, but 500 ms are left of the 1 s allowed, so the second wait is cut to that.
  EXPECT_EQ(waits, (std::vector<Duration>{500ms, 500ms}));
  // The reason in brackets is that of the original loss, not the 503 of the attempts made since.
  const std::string reason = "room reconnect timed out after 1s (maintenance)";
  EXPECT_EQ(describeError(errors.at(0)), "room connection unexpectedly closed before request completed: " + reason);
  EXPECT_TRUE(logs.contains(reason + "; closing room client"));
  EXPECT_TRUE(room.isClosed());
  EXPECT_EQ(room.closeReason(), reason);
}

TEST_F(RoomClientLifecycle, ReconnectionThatGivesUpFailsWhatTheRestoreIsWaitingFor) {
  auto& room = makeClient({.reconnectTimeout = Duration(1s)});
  // A service whose restore waits on a request the new connection never
  // answers, as a document re-attach does.
  std::optional<async::Future<ContentPtr>> restoreRequest;
  // The hook runs as part of the reconnection, and the future it returns keeps the restore open
  // until the request ends.
  auto hooks = room.addServiceHooks({.restore = [&]() -> async::Future<void> {
    restoreRequest = room.sendRequest("test.wait", Json::object());
    return restoreRequest->then([](const ContentPtr&) {});
  }});
  startClient();
  connection(0).close(4000, "maintenance");
  // With a time-out the first attempt goes at once, bounded by it.
  ASSERT_TRUE(pumpUntil([&] { return restoreRequest.has_value(); }));
  ASSERT_TRUE(pumpUntil([&] { return server.messagesOfType("test.wait").size() == 1; }));
  // The connection itself is up by now, so the time-out has to cover the restore as well as the
  // connecting.
  clock.advance(1s);
  ASSERT_TRUE(pumpUntil([&] { return !errors.empty(); }));
  const std::string ended = describeError(errors.at(0));
  EXPECT_EQ(ended, "room connection unexpectedly closed before request completed: room reconnect timed out after 1s "
                   "(maintenance)");
  // The request must fail with the client. If it stayed open, the restore would go on waiting for
  // an answer that cannot come.
  EXPECT_EQ(roomErrorOf(*restoreRequest).message(), ended);
  EXPECT_TRUE(room.isClosed());
}

TEST_F(RoomClientLifecycle, ACloseThatIsNotRetryableEndsReconnection) {
  struct Case {
    int code;
    QString reason;
    std::string text;
  };
  for (const auto& close : {Case{4001, "not today", "not today"},
                            Case{1008, {}, "room connection closed with status 1008"}}) {
    SCOPED_TRACE(close.code);
    // The cases share one fixture, so the error of the first would otherwise satisfy the wait of
    // the second.
    errors.clear();
    int connections = 0;
    server.setOnConnection([&](RoomServerConnection& connection) {
      // The first connection is greeted in full, so the close below hits a reconnection and not a
      // start-up, where it would be retried.
      if (++connections == 1) return greetRoomClient(connection);
      connection.pushPacked("connected", Json{{"type", "init"}, {"participantId", "p"}, {"attributes", Json::object()}});
      connection.close(close.code, close.reason);
    });
    auto& room = makeClient();
    startClient();
    // Connections of the earlier case still count in the server's list, so connection(0) would be
    // the wrong one in the second round.
    server.lastConnection()->drop();
    EXPECT_EQ(runNextWait(), Duration(500ms));
    ASSERT_TRUE(pumpUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(describeError(errors.at(0)), "room connection unexpectedly closed before request completed: " + close.text);
    // One start and one attempt to reconnect: the close is not followed by another.
    EXPECT_EQ(connections, 2);
    EXPECT_EQ(clock.pendingTimers(), 0u);
    EXPECT_TRUE(room.isClosed());
  }
}

TEST_F(RoomClientLifecycle, ARefusedTokenEndsReconnection) {
  HandshakeRefuser refuser(401);
  auto& room = makeClient(factoryFor({server.url(), refuser.url()}));
  startClient();
  connection(0).drop();
  runNextWait();
  ASSERT_TRUE(pumpUntil([&] { return !errors.empty(); }));
  EXPECT_EQ(describeError(errors.at(0)),
            "room connection unexpectedly closed before request completed: websocket connect failed with status 401");
  // A single request shows that the refused token was not tried again, although no time-out limits
  // the retries.
  EXPECT_EQ(refuser.requests().size(), 1u);
  EXPECT_EQ(clock.pendingTimers(), 0u);
  EXPECT_TRUE(room.isClosed());
}

TEST_F(RoomClientLifecycle, AFailingFactoryIsRetriedLikeAFailedAttempt) {
  int calls = 0;
  auto& room = makeClient([&]() -> std::shared_ptr<WebSocketClientProtocol> {
    // The second call is the first reconnection attempt; the first call belongs to the start and
    // the third succeeds.
    if (++calls == 2) throw StateError("no sockets left");
    return std::make_shared<WebSocketClientProtocol>(server.url(), "token");
  });
  startClient();
  LogCapture logs;
  connection(0).drop();
  EXPECT_EQ(runNextWait(), async::Duration(500ms));
  EXPECT_TRUE(logs.contains("unable to create replacement room protocol: no sockets left"));
  // The second wait has doubled, so the exception was counted as a failed attempt and did not
  // break the loop.
  EXPECT_EQ(runNextWait(), async::Duration(1s));
  EXPECT_TRUE(pumpUntil([&] { return room.isConnected(); }));
  EXPECT_EQ(calls, 3);
}

TEST_F(RoomClientLifecycle, TheHandlerTableFollowsTheCurrentProtocol) {
  auto& room = makeClient();
  std::vector<int> seen;
  auto handler = makeProtocolHandler([&](Protocol&, std::uint64_t, std::string, QByteArray payload) {
    seen.push_back(int(payload.size()));
    return async::readyFuture();
  });
  auto other = makeProtocolHandler([](Protocol&, std::uint64_t, std::string, QByteArray) { return async::readyFuture(); });
  // Added before the start, so it has to reach the first connection and then move to its
  // replacement without being added again.
  room.protocol().addHandler("test.push", handler);
  try {
    room.protocol().addHandler("test.push", other);
    ADD_FAILURE();
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "already registered handler for test.push");
  }
  try {
    // Removal takes the handler as well as the type, so one owner cannot remove what another has
    // registered.
    room.protocol().removeHandler("test.push", other);
    ADD_FAILURE();
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "handler mismatch for test.push");
  }
  startClient();
  connection(0).push("test.push", QByteArray(3, 'x'));
  ASSERT_TRUE(pumpUntil([&] { return seen.size() == 1; }));
  connection(0).close(1000);
  // Until the client has seen the close it is still connected, and the next
  // wait would not be its reconnection's.
  ASSERT_TRUE(pumpUntil([&] { return !room.isConnected(); }));
  runNextWait();
  ASSERT_TRUE(pumpUntil([&] { return room.isConnected(); }));
  // A different payload size from the first push, so the two deliveries can be told apart in the
  // list.
  connection(1).push("test.push", QByteArray(5, 'x'));
  ASSERT_TRUE(pumpUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen, (std::vector<int>{3, 5}));
  room.protocol().removeHandler("test.push", handler);
  EXPECT_FALSE(room.protocol().hasHandler("test.push"));
}

TEST_F(RoomClientLifecycle, DisposeDuringReconnectionEndsIt) {
  HandshakeRefuser refuser(503);
  auto& room = makeClient(factoryFor({server.url(), refuser.url()}));
  startClient();
  connection(0).drop();
  runNextWait();
  // The attempt after the first wait has been refused and the next wait is armed, so dispose falls
  // between two attempts.
  ASSERT_TRUE(pumpUntil([&] { return clock.pendingTimers() > 0; }));
  const auto calls = factoryCalls;
  room.dispose();
  EXPECT_EQ(doneCalls, 1);
  EXPECT_TRUE(room.waitForClose().isDone());
  // Runs down all timers that are left; a wait that survived dispose would fire here and lead to
  // another factory call.
  while (clock.advanceToNext()) {
  }
  runQueued();  // a reconnection would ask the factory right after its wait
  EXPECT_EQ(factoryCalls, calls);
}

}  // namespace
}  // namespace tandrel::testing
