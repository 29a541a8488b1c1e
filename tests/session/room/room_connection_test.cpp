// The room connection's state machine against the test room server, over
// real sockets, every wait on the fake clock.

#include "session/room/room_connection.h"

#include "core/logging.h"
#include "session/documents/runtime_test_support.h"
#include "support/peers/handshake_refuser.h"
#include "support/peers/test_secrets_toolkit.h"
#include "support/room_client_fixture.h"
#include "tandrel/account/tandrel_exception.h"
#include "support/peers/test_document_runtime.h"
#include "tandrel/services/messaging_client.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using studio::RoomConnection;
using studio::RoomConnectionStatus;
using testing::HandshakeRefuser;

// Drives a RoomConnection through its states and records what it did: how often it asked for
// authorization, how often it reported ready, and each change of status. The counters belong to
// the fixture, so a test that opens two connections sees their sum.
class RoomConnectionTest : public testing::RoomClientFixture {
protected:
  // The connection's authorization hands out `urls` in turn (the last one
  // for every later call).
  std::unique_ptr<RoomConnection> connectTo(std::vector<QUrl> urls, studio::RoomConnectionOptions options = {}) {
    options.authorization = [this, urls = std::move(urls)] {
      // Calls walk through the list and then stay on its last entry: with two addresses, calls 0,
      // 1 and 2 use entries 0, 1 and 1. The list must not be empty, because size() - 1 would wrap
      // around.
      const auto& url = urls[std::min(authorizations, urls.size() - 1)];
      ++authorizations;
      return async::Future<RoomConnectionInfo>::value(RoomConnectionInfo{"token", "project-1", url});
    };
    // Counts ready calls unless the test brought its own handler, which is left in place.
    if (!options.onReady) options.onReady = [this](RoomClient&) { ++readyCalls; };
    auto connection = std::make_unique<RoomConnection>(std::move(options));
    // Attached before start(), so the first change to connecting is recorded too. Notifications
    // that leave the status as it was are dropped, which makes the list a sequence of transitions.
    // The raw pointer is captured because the unique_ptr itself is handed to the caller. A second
    // connectTo() replaces this subscription.
    statusListener = connection->addListener([this, raw = connection.get()] {
      if (statuses.empty() || statuses.back() != raw->status()) statuses.push_back(raw->status());
    });
    connection->start();
    return connection;
  }
  // Every failure reaches the connection: the clients do not retry.
  static studio::RoomConnectionOptions withoutClientRetries() {
    studio::RoomConnectionOptions options;
    // A zero timeout turns off the client's own reconnecting, so what the tests count are the
    // connection's retries alone.
    options.reconnectTimeout = async::Duration(0);
    return options;
  }
  bool waitUntil(const RoomConnection& connection, RoomConnectionStatus status) {
    return testing::pumpUntil([&] { return connection.status() == status; });
  }

  testing::ScopedDocumentRuntime runtime;
  std::size_t authorizations = 0;
  int readyCalls = 0;
  std::vector<RoomConnectionStatus> statuses;
  Subscription statusListener;
};

TEST_F(RoomConnectionTest, ConnectsAndSwitchesMessagingOn) {
  auto connection = connectTo({server.url()});
  ASSERT_TRUE(waitUntil(*connection, RoomConnectionStatus::ready));
  EXPECT_EQ(statuses, (std::vector{RoomConnectionStatus::connecting, RoomConnectionStatus::ready}));
  EXPECT_EQ(readyCalls, 1);
  ASSERT_TRUE(connection->client());
  EXPECT_TRUE(connection->client()->messaging().isEnabled());
  EXPECT_EQ(connection->connectionInfo()->projectId, "project-1");
  EXPECT_EQ(server.handshakes().size(), 1u);
  // The bearer value is the token that connectTo() hands out with its authorization.
  EXPECT_EQ(server.handshakes()[0].header("authorization"), "Bearer token");
  // A ready room has nothing to report, so its status text is empty.
  EXPECT_EQ(roomConnectionStatusText(*connection), "");
}

TEST_F(RoomConnectionTest, RetryableRefusalsAreRetriedWithGrowingWaitsAndNewClients) {
  HandshakeRefuser refuser(503);
  // Three refusals followed by the real server: the fourth authorization is the first whose
  // address can succeed.
  auto connection = connectTo({refuser.url(), refuser.url(), refuser.url(), server.url()}, withoutClientRetries());
  std::vector<async::Duration> waits;
  std::vector<std::string> texts;
  // Each pass stops either at a pending retry timer or at readiness. With a timer pending, the
  // text and the delay are read before the clock moves, because advancing it starts the next
  // attempt and changes both.
  while (testing::pumpUntil([&] { return clock.pendingTimers() > 0 || connection->isReady(); }) &&
         !connection->isReady()) {
    texts.push_back(roomConnectionStatusText(*connection));
    waits.push_back(*clock.nextDelay());
    // Advances by exactly the pending delay, so one retry fires per pass and no wait is skipped.
    clock.advance(*clock.nextDelay());
  }
  ASSERT_TRUE(waitUntil(*connection, RoomConnectionStatus::ready));
  EXPECT_EQ(waits, (std::vector<async::Duration>{500ms, 1s, 2s}));
  EXPECT_EQ(texts, std::vector<std::string>(3, "Waiting to retry..."));
  // One authorization per attempt: a retry asks for fresh details and does not reuse the earlier
  // ones. That gives three refusals plus one success.
  EXPECT_EQ(authorizations, 4u);
  EXPECT_EQ(refuser.requests().size(), 3u);
  EXPECT_EQ(server.handshakes().size(), 1u);
  const std::vector<RoomConnectionStatus> cycle{RoomConnectionStatus::connecting, RoomConnectionStatus::retrying,
                                                RoomConnectionStatus::waiting};
  // Three full cycles of three states, then connecting and ready, make eleven entries. retrying is
  // a state of its own that comes before waiting.
  std::vector<RoomConnectionStatus> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), cycle.begin(), cycle.end());
  expected.push_back(RoomConnectionStatus::connecting);
  expected.push_back(RoomConnectionStatus::ready);
  EXPECT_EQ(statuses, expected);
  EXPECT_EQ(readyCalls, 1);
  EXPECT_FALSE(connection->error());  // a new attempt cleared it
}

TEST_F(RoomConnectionTest, AFinalRefusalEndsTheConnectionWithItsError) {
  // Unlike 503 above, 403 is final. The client keeps its default reconnect setting here, and even
  // so there is a single attempt.
  HandshakeRefuser refuser(403);
  auto connection = connectTo({refuser.url()});
  ASSERT_TRUE(waitUntil(*connection, RoomConnectionStatus::done));
  EXPECT_EQ(roomConnectionStatusText(*connection),
            "Room Disconnected: room connection unexpectedly closed before the room became ready: websocket connect "
            "failed with status 403: Forbidden");
  // No timer is left behind, so no later attempt can follow the done state.
  EXPECT_EQ(clock.pendingTimers(), 0u);
  EXPECT_EQ(authorizations, 1u);
  // The client never became ready, so the connection does not expose it.
  EXPECT_EQ(connection->client(), nullptr);
  EXPECT_EQ(readyCalls, 0);
}

TEST_F(RoomConnectionTest, AuthorizationFailuresAreNeverRetried) {
  // A missing room has its own text; other failures are shown behind the general prefix with the
  // exception's description.
  const std::pair<std::exception_ptr, const char*> cases[] = {
      {std::make_exception_ptr(NotFoundException("Room not found")), "Room Not Found"},
      {std::make_exception_ptr(ForbiddenException("No access")), "Room Disconnected: HttpException: No access"},
  };
  for (const auto& [failure, text] : cases) {
    studio::RoomConnectionOptions options;
    int calls = 0;
    options.authorization = [&calls, failure = failure] {
      ++calls;
      return async::Future<RoomConnectionInfo>::failed(failure);
    };
    // A new connection for each failure, destroyed at the end of the round, so neither the error
    // nor the call count carries over.
    RoomConnection connection(std::move(options));
    connection.start();
    ASSERT_TRUE(testing::pumpUntil([&] { return connection.error() != nullptr; })) << text;
    EXPECT_EQ(roomConnectionStatusText(connection), text);
    EXPECT_EQ(calls, 1);
    // A retry would show up as a pending timer on the fake clock, even before a second
    // authorization call.
    EXPECT_EQ(clock.pendingTimers(), 0u);
  }
}

TEST_F(RoomConnectionTest, DisposingDuringAStartDisposesThatClientOnceItsStartReturns) {
  // The server accepts the socket but sends no greeting, which keeps the client's start pending
  // and the connection in connecting.
  greetOnConnect = false;
  auto connection = connectTo({server.url()});
  ASSERT_TRUE(server.waitForConnections(1));
  ASSERT_EQ(connection->status(), RoomConnectionStatus::connecting);
  connection->dispose();
  // The connection has to dispose the half-started client itself, since no caller ever got hold of
  // it. Otherwise its socket would stay open.
  EXPECT_TRUE(waitUntilClientSocketGone());
  EXPECT_EQ(readyCalls, 0);
  EXPECT_EQ(authorizations, 1u);
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(RoomConnectionTest, AClientThatEndsEndsTheConnection) {
  auto closed = connectTo({server.url()});
  ASSERT_TRUE(waitUntil(*closed, RoomConnectionStatus::ready));
  // Disposing the client directly ends it without an error, and the text is therefore "Room
  // Closed" with no reason attached.
  closed->client()->dispose();
  ASSERT_TRUE(waitUntil(*closed, RoomConnectionStatus::done));
  EXPECT_EQ(roomConnectionStatusText(*closed), "Room Closed");
  EXPECT_NE(closed->client(), nullptr);  // the ended client stays

  // Without reconnection the first loss is the client's error.
  auto lost = connectTo({server.url()}, withoutClientRetries());
  ASSERT_TRUE(waitUntil(*lost, RoomConnectionStatus::ready));
  // Index 1 is the server's second socket; index 0 belonged to the connection that was closed
  // above.
  connection(1).drop();
  ASSERT_TRUE(waitUntil(*lost, RoomConnectionStatus::done));
  EXPECT_TRUE(roomConnectionStatusText(*lost).starts_with("Room Disconnected: ")) << roomConnectionStatusText(*lost);
  // One authorization for each of the two connections. An end after readiness is final, whereas
  // failures before readiness may be retried.
  EXPECT_EQ(authorizations, 2u);  // neither connects again
}

// Starts at 500ms and doubles: attempt 5 gives 16s, and attempt 6 would give 32s, which is cut to
// 30s.
TEST_F(RoomConnectionTest, RetryDelaysDoubleUpToThirtySeconds) {
  const std::vector<async::Duration> expected{500ms, 1s, 2s, 4s, 8s, 16s, 30s, 30s};
  for (int attempt = 0; attempt < int(expected.size()); ++attempt) {
    EXPECT_EQ(RoomConnection::retryDelay(attempt), expected[std::size_t(attempt)]) << attempt;
  }
  // Values around the width of a 64-bit integer matter because a plain shift by the attempt number
  // would overflow there. The limit must apply before that.
  for (int attempt : {20, 21, 63, 64, 1000}) EXPECT_EQ(RoomConnection::retryDelay(attempt), 30s) << attempt;
}

TEST_F(RoomConnectionTest, TwentyFailuresInARowWaitThirtySecondsEach) {
  HandshakeRefuser refuser(503);
  // The single address is repeated for every attempt, so the refusals do not run out.
  auto connection = connectTo({refuser.url()}, withoutClientRetries());
  std::vector<async::Duration> waits;
  for (int i = 0; i < 22; ++i) {
    auto wait = runNextWait();
    ASSERT_TRUE(wait) << i;
    waits.push_back(*wait);
  }
  // Indexes 19 to 21 are the twentieth wait and the two after it, all still at the limit.
  EXPECT_EQ(waits[19], 30s);
  EXPECT_EQ(waits[20], 30s);
  EXPECT_EQ(waits[21], 30s);
}

TEST_F(RoomConnectionTest, StaticAuthorizationYieldsItsDetails) {
  auto authorization = studio::staticAuthorization("jwt", "p", QUrl("wss://rooms.example/rooms/r"));
  // Called twice, because a connection asks again for each attempt; the function must keep its
  // details and return them each time.
  for (int i = 0; i < 2; ++i) {
    const auto info = testing::waitFor(authorization());
    EXPECT_EQ(info.jwt, "jwt");
    EXPECT_EQ(info.projectId, "p");
    EXPECT_EQ(info.roomUrl, QUrl("wss://rooms.example/rooms/r"));
  }
}

TEST_F(RoomConnectionTest, TheRoomsRequestsGoToTheHandlersWithTheCurrentClient) {
  studio::RoomConnectionOptions options;
  // Declared before the connection, so it is still alive when the connection is destroyed and the
  // handler's reference to it stays valid.
  std::vector<std::pair<RoomClient*, std::string>> requests;
  options.secretRequestHandler = [&](RoomClient& room, const SecretRequest& request) {
    requests.emplace_back(&room, request.url);
    // Completes at once, as this test only cares which client and which request reach the handler.
    return async::readyFuture();
  };
  auto room = connectTo({server.url()}, std::move(options));
  ASSERT_TRUE(waitUntil(*room, RoomConnectionStatus::ready));
  testing::TestSecretsToolkit::pushSecretRequest(connection(0), "r1", Json{{"url", "git://x"}, {"type", "git"}});
  ASSERT_TRUE(testing::pumpUntil([&] { return !requests.empty(); }));
  // Compares pointers: the handler must receive the very client that the connection currently
  // exposes.
  EXPECT_EQ(requests[0].first, room->client());
  EXPECT_EQ(requests[0].second, "git://x");
}

// Stands outside the fixture, whose scoped test runtime would already be in place and leave the
// connection nothing to install.
TEST(RoomConnectionRuntime, TheFirstConnectionInstallsTheDocumentRuntime) {
  testing::AssetsAppContext context;
  engine::ScopedAppBinding binding(context);
  // Empties the global slot and remembers what was there. The inner block then ends both
  // connections before the earlier runtime is put back.
  auto previous = installDocumentRuntime(nullptr);
  {
    studio::RoomConnectionOptions options;
    options.authorization = [] { return async::Future<RoomConnectionInfo>::failed(NotFoundException("gone")); };
    RoomConnection connection(std::move(options));
    connection.start();
    // Looked at directly after start() without pumping, so the runtime has to be installed by the
    // call itself and not by a later callback.
    ASSERT_NE(documentRuntime(), nullptr);
    // The cast tells the real implementation apart from any test runtime.
    auto* installed = dynamic_cast<studio::DocumentRuntimeImpl*>(documentRuntime());
    ASSERT_NE(installed, nullptr);
    // A failed start uninstalls (and frees) the runtime: look only while it is there.
    EXPECT_TRUE(testing::pumpUntil([&] { return documentRuntime() == installed && installed->isReady(); }));

    // A second connection keeps the installed runtime.
    RoomConnection second(studio::RoomConnectionOptions{.authorization = [] {
      return async::Future<RoomConnectionInfo>::failed(NotFoundException("gone"));
    }});
    second.start();
    // Same pointer as before. Replacing the runtime would pull it away from the first connection.
    EXPECT_EQ(documentRuntime(), installed);
  }
  // Restores the global slot, so tests that run afterwards in this process find what they would
  // have found without this one.
  installDocumentRuntime(previous);
}

}  // namespace
}  // namespace tandrel
