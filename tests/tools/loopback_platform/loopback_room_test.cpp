// The platform's rooms, through the application's own room client: the
// connection the account server hands out opens the room, its services hold
// the sample files, table and document, only a token for that room gets in,
// and a dropped connection comes back to the same room.

#include "platform_test_support.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/datasets/datasets_client.h"
#include "tandrel/client/room_client.h"
#include "tandrel/room/room_server_exception.h"
#include "tandrel/services/developer_client.h"
#include "tandrel/services/storage_client.h"
#include "tools/loopback_platform/room_fixtures.h"

#include <QImage>

namespace tandrel::testing {
namespace {

using loopback::LoopbackPlatform;

// Gives each test its own platform, a signed-in account client and the room clients it opens.
// `platform` has to be declared before `account`, whose constructor arguments need its address and
// sign-in.
class LoopbackRoomTest : public ::testing::Test {
protected:
  LoopbackRoomTest()
      : account(platform.apiUrl().toStdString(), signInTo(platform)["access_token"].get<std::string>()) {}
  // Runs before the members are destroyed, so the clients are disposed of and the remaining
  // microtasks run while the platform still exists.
  ~LoopbackRoomTest() override {
    for (auto& client : clients) client->dispose();
    clients.clear();
    async::drainMicrotasks();
  }

  // The Research project, which the seeded data puts first.
  [[nodiscard]] const std::string& research() const { return platform.data().projects.at(0).id; }

  // Only builds the client; the caller starts it, which lets a test look at a failing start. The
  // returned reference survives later calls, because the vector holds pointers and its growth does
  // not move the clients.
  RoomClient& open(const QUrl& url, const std::string& token) {
    clients.push_back(std::make_unique<RoomClient>(WebSocketClientProtocol::createFactory(url, token)));
    return *clients.back();
  }
  // Takes the whole way in as the application does: the account server answers with the room's
  // address and token, and the client is returned once its start has completed.
  RoomClient& connect(const std::string& room = "lobby") {
    const auto info = waitFor(account.connectRoom(research(), room, std::string("tandrel.studio")));
    RoomClient& client = open(info.roomUrl, info.jwt);
    waitFor(client.start());
    return client;
  }

  LoopbackPlatform platform;
  Tandrel account;
  std::vector<std::unique_ptr<RoomClient>> clients;
};

TEST_F(LoopbackRoomTest, TheRoomHoldsTheSamplesAndServesThemBehindSignedLinks) {
  RoomClient& room = connect();
  std::vector<std::string> names;
  for (const auto& entry : waitFor(room.storage().list(""))) names.push_back(entry.name);
  // The comparison includes the order, so a new top-level sample file or folder must be added here
  // at its place in the listing.
  EXPECT_EQ(names, (std::vector<std::string>{"README.md", "config", "data", "docs", "images", "notes", "src"}));

  const QUrl image(QString::fromStdString(waitFor(room.storage().downloadUrl("images/diagram.png"))));
  const PlainAnswer png = exchange("GET", image);
  ASSERT_EQ(png.status, 200);
  EXPECT_EQ(png.contentType, "image/png");
  // Decoding the picture shows that the whole body arrived intact, which status and content type
  // alone would not.
  EXPECT_EQ(QImage::fromData(png.body, "PNG").size(), QSize(640, 400));
  const QUrl pdf(QString::fromStdString(waitFor(room.storage().downloadUrl("docs/report.pdf"))));
  EXPECT_TRUE(exchange("GET", pdf).body.startsWith("%PDF"));

  // Swaps the file name within the finished link and keeps the rest, so the signature no longer
  // belongs to the path.
  const QUrl tampered = QUrl::fromEncoded(image.toEncoded().replace("diagram.png", "report.pdf"));
  EXPECT_EQ(exchange("GET", tampered).status, 403) << "a link opens only the file it was signed for";

  EXPECT_EQ(waitFor(room.datasets().count(loopback::kSampleTable)), loopback::kSampleTableRows);
  // Asks the room's own toolkit rather than the client, so no document has to be opened for this.
  EXPECT_TRUE(platform.room(research(), "lobby")->sync().hasDocument(loopback::kSampleDocument));

  // The sample thread's message types, in the order of their first rows.
  TableRef thread;
  thread.name = loopback::kSampleThreadTable;
  thread.namespacePath = std::vector<std::string>{loopback::kSampleThreadNamespace};
  // The query below names the table by this alias.
  thread.alias = "thread_messages";
  std::vector<TableRef> tables{thread};
  // Grouping alone promises no order; sorting by the smallest sequence puts each type where it
  // first appears.
  const auto types = waitFor(room.datasets().sqlTable(
      "select type from thread_messages where type is not null group by type order by min(sequence)", tables));
  std::vector<std::string> listed;
  for (const auto& row : types.toRows()) listed.push_back(row["type"].text());
  EXPECT_EQ(listed, (std::vector<std::string>{"tandrel.user.message", "tandrel.agent.turn.started",
                                              "tandrel.agent.text.delta", "tandrel.agent.tool_call",
                                              "tandrel.agent.turn.ended"}));
}

TEST_F(LoopbackRoomTest, OnlyATokenForTheRoomGetsIn) {
  // Both tokens come from the account server, so the second case fails only because its token
  // names a different room.
  const auto lobby = waitFor(account.connectRoom(research(), "lobby"));
  const auto review = waitFor(account.connectRoom(research(), "design-review"));
  for (const auto& [what, token] : std::vector<std::pair<std::string, std::string>>{
           {"a made-up token", "not.a.token"}, {"another room's token", review.jwt}}) {
    // `open` instead of `connect`, so that the lobby's address can be paired with a token that was
    // not issued for it.
    RoomClient& client = open(lobby.roomUrl, token);
    auto started = client.start();
    const std::string error = errorOf(started);
    EXPECT_NE(error.find("401"), std::string::npos) << what << ": " << error;
    const auto* roomError = errorAs<RoomServerException>(started.error());
    ASSERT_NE(roomError, nullptr) << what;
    // The same token would be refused again, so the client must not treat this as a passing
    // failure and keep reconnecting.
    EXPECT_FALSE(roomError->retryable()) << what;
  }
  // The refusal came before any greeting, so the count has to be zero and not merely back to no
  // open connections.
  EXPECT_EQ(platform.room(research(), "lobby")->connectionsGreeted(), 0);
}

TEST_F(LoopbackRoomTest, ADroppedConnectionComesBackToTheSameRoom) {
  RoomClient& room = connect();
  loopback::LoopbackRoom& lobby = *platform.room(research(), "lobby");
  waitFor(room.storage().upload("notes/new.txt", "written before the drop"));
  // Exactly one, since this test opened a single client.
  ASSERT_EQ(platform.dropRoomConnections(), 1);
  // Both conditions are needed: the client may still believe it is connected just after the drop,
  // and a second greeting on the server's side does not mean the client has finished reconnecting.
  ASSERT_TRUE(pumpUntil([&] { return lobby.connectionsGreeted() == 2 && room.isConnected(); }, 20s));
  const auto file = waitFor(room.storage().download("notes/new.txt"));
  EXPECT_EQ(file->data(), "written before the drop");
  EXPECT_EQ(lobby.openConnections(), 1);
}

TEST_F(LoopbackRoomTest, DropsEveryConnectionAfterTheSwitchesDelay) {
  // Set before connecting, because a room reads the delay when it greets a connection.
  platform.setDropRoomsAfter(std::chrono::milliseconds(200));
  RoomClient& room = connect();
  loopback::LoopbackRoom& lobby = *platform.room(research(), "lobby");
  // "At least" two, as the drops go on every 200 ms and the count may move past two between
  // checks.
  ASSERT_TRUE(pumpUntil([&] { return lobby.connectionsGreeted() >= 2; }, 20s)) << "dropped once and back";
  // Connections greeted from now on get no drop timer. One greeted earlier keeps its own, so the
  // client may lose the connection once more before it settles.
  platform.setDropRoomsAfter(std::nullopt);
  ASSERT_TRUE(pumpUntil([&] { return room.isConnected(); }, 20s));
  EXPECT_EQ(waitFor(room.datasets().count(loopback::kSampleTable)), loopback::kSampleTableRows);
}

TEST_F(LoopbackRoomTest, ASessionIsActiveWhileTheRoomHasConnections) {
  EXPECT_TRUE(waitFor(account.listActiveSessions(research())).empty());
  RoomClient& room = connect();
  const auto active = waitFor(account.listActiveSessions(research()));
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].roomName, "lobby");
  room.dispose();
  // The server learns of the closing only when its events are handled, so the test waits for that
  // before it asks for the sessions again.
  ASSERT_TRUE(pumpUntil([&] { return platform.room(research(), "lobby")->openConnections() == 0; }));
  EXPECT_TRUE(waitFor(account.listActiveSessions(research())).empty());
  // The ended session leaves the active list but stays among the recent ones.
  EXPECT_EQ(waitFor(account.listRecentSessions(research())).size(), 1u);
}

TEST_F(LoopbackRoomTest, TheRoomStreamsItsOwnLogExportsMixedWithTheSdksToListeners) {
  RoomClient& room = connect();
  // Declared before the subscription, whose callback holds it by reference, so it is destroyed
  // after it.
  std::vector<RoomLogEventPtr> events;
  const Subscription logs = room.developer().logs().listen([&](const RoomLogEventPtr& event) { events.push_back(event); });
  // Copies the events of one type in the order they arrived; each call searches all events
  // received so far.
  const auto ofType = [&](const std::string& type) {
    std::vector<RoomLogEventPtr> of;
    for (const auto& event : events) {
      if (event->type() == type) of.push_back(event);
    }
    return of;
  };
  // Two own lines every 100 ms, one of the SDK's log exports every second;
  // a trace export every half second and a metric export every second.
  const auto fromSdk = [&] {
    // Tells the SDK's exports by the first attribute of the first resource, so a different
    // attribute order would hide them.
    const auto logEvents = ofType("otel.log");
    return std::any_of(logEvents.begin(), logEvents.end(), [](const RoomLogEventPtr& event) {
      const Json& resource = event->data()["resourceLogs"][0]["resource"];
      return resource["attributes"][0]["value"]["stringValue"] == "room-agent";
    });
  };
  // With an own export every 100 ms, twelve take a little over a second, long enough for the
  // exports that come once a second. The five-second limit leaves room for a slow machine.
  ASSERT_TRUE(pumpUntil([&] {
    return ofType("otel.log").size() >= 12 && fromSdk() && !ofType("otel.trace").empty() && !ofType("otel.metric").empty();
  }, std::chrono::seconds(5)));
  for (const auto& event : ofType("otel.log")) {
    EXPECT_TRUE(event->data()["resourceLogs"][0]["scopeLogs"][0]["logRecords"].is_array());
  }
  // The first log event is taken to be one of the room's own, which start well before the SDK's
  // first.
  const Json& own = ofType("otel.log").front()->data()["resourceLogs"][0]["scopeLogs"][0]["logRecords"];
  EXPECT_EQ(own.size(), 2u);
  EXPECT_TRUE(own[0]["body"]["stringValue"].get<std::string>().find('\x1b') != std::string::npos);
  EXPECT_FALSE(ofType("otel.trace").front()->data()["resourceSpans"][0]["scopeSpans"][0]["spans"].empty());
  EXPECT_FALSE(ofType("otel.metric").front()->data()["resourceMetrics"][0]["scopeMetrics"][0]["metrics"].empty());
  // The three types add up to everything received, so an event of a fourth type would fail here.
  EXPECT_EQ(events.size(), ofType("otel.log").size() + ofType("otel.trace").size() + ofType("otel.metric").size());
}

}  // namespace
}  // namespace tandrel::testing
