// Toolkits the client serves into the room, and the media connection
// details, against the test room server.

#include "session/room/client_toolkits.h"
#include "session/room/livekit_client.h"

#include "async/uncaught.h"
#include "support/peers/test_toolkit_registry.h"
#include "support/room_client_fixture.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using studio::ClientToolkitsHost;

// Builds a toolkit with the single tool "ping", whose handler returns an already completed future,
// so calling it never waits. The tests only look at registration, so the name is what tells the
// toolkits apart.
ToolkitPtr toolkitNamed(const std::string& name) {
  auto ping = std::make_shared<FunctionTool>(ToolInfo{.name = "ping", .description = "Pings", .title = "Ping"},
                                             [](Json) {
                                               return async::Future<ContentPtr>::value(
                                                   std::make_shared<JsonContent>(Json{{"pong", true}}));
                                             });
  return std::make_shared<Toolkit>(name, name, "", std::vector<ToolPtr>{ping});
}

// Collects one header field per message, in order of arrival. A message without the field adds an
// empty string instead of being skipped, so the list keeps one entry per message and a missing
// field shows up as a mismatch.
std::vector<std::string> namesOf(const std::vector<testing::RoomServerMessage>& messages, const char* key) {
  std::vector<std::string> names;
  for (const auto& message : messages) names.push_back(message.header->value(key, std::string()));
  return names;
}

// Shares three toolkits and a registry peer attached to the fixture's room server. The registry
// records registrations and unregistrations; a test that needs particular answers replaces its
// registerAnswer before it starts the host.
class ClientToolkitsTest : public testing::RoomClientFixture {
protected:
  // The position in this vector is the start order the tests expect on the wire.
  std::vector<ToolkitPtr> three{toolkitNamed("first"), toolkitNamed("second"), toolkitNamed("third")};
  testing::TestToolkitRegistry registry{server};
};

TEST_F(ClientToolkitsTest, StartInListOrderAndStopWhenDisposed) {
  auto& room = startClient();
  auto host = std::make_unique<ClientToolkitsHost>(room, three);
  testing::waitFor(host->start());
  EXPECT_EQ(namesOf(registry.registrations(), "name"), (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(host->hosted().size(), 3u);

  // Destroying the host has to stop its toolkits. The unregistrations still have to travel to the
  // server, so the test pumps until all three are there; their order is not checked.
  host.reset();
  ASSERT_TRUE(testing::pumpUntil([&] { return registry.unregistrations().size() == 3; }));
}

TEST_F(ClientToolkitsTest, AFailedStartStopsTheEarlierOnesAndStartsNoMore) {
  auto& room = startClient();
  // Refuses "second" and gives the others an id built from the name, "first" becoming
  // "toolkit-first". That id is what an unregistration carries, so it shows which toolkit was
  // stopped.
  registry.registerAnswer = [](const testing::RoomServerMessage& request) -> std::optional<ContentPtr> {
    if (request.header->value("name", std::string()) == "second") return std::make_shared<ErrorContent>("no room");
    return std::make_shared<JsonContent>(Json{{"id", "toolkit-" + request.header->value("name", std::string())}});
  };
  // Set up before the start, because the refusal does not come out of the start() future: the wait
  // below returns normally and the error is expected here.
  async::UncaughtErrorCapture uncaught;
  ClientToolkitsHost host(room, three);
  testing::waitFor(host.start());

  // "third" is missing because the loop over the list ends at the first refusal.
  EXPECT_EQ(namesOf(registry.registrations(), "name"), (std::vector<std::string>{"first", "second"}));
  // Only "first" has to be undone. "second" was refused and never received an id that could be
  // unregistered.
  ASSERT_EQ(registry.unregistrations().size(), 1u);
  EXPECT_EQ(registry.unregistrations()[0].header->value("id", std::string()), "toolkit-first");
  EXPECT_TRUE(host.hosted().empty());
  ASSERT_EQ(uncaught.errors().size(), 1u);
  EXPECT_EQ(uncaught.messages()[0], "no room");
}

TEST_F(ClientToolkitsTest, ADisposeDuringAStartStopsThatToolkitOnceStarted) {
  auto& room = startClient();
  // Keeps a copy of the request, since its connection and id are needed for an answer long after
  // the callback has returned.
  std::optional<testing::RoomServerMessage> held;
  registry.registerAnswer = [&](const testing::RoomServerMessage& request) -> std::optional<ContentPtr> {
    if (request.header->value("name", std::string()) == "second") {
      held = request;
      // An empty optional leaves the request unanswered, so the start stays suspended on "second"
      // until the test responds by hand.
      return std::nullopt;
    }
    return std::make_shared<JsonContent>(Json{{"id", "toolkit-" + request.header->value("name", std::string())}});
  };
  ClientToolkitsHost host(room, three);
  auto started = host.start();
  ASSERT_TRUE(testing::pumpUntil([&] { return held.has_value(); }));
  // At this point "first" is running, "second" is waiting for its answer and "third" has not
  // begun. The dispose stops "first" at once, without waiting for the pending start.
  host.dispose();
  ASSERT_TRUE(testing::pumpUntil([&] { return registry.unregistrations().size() == 1; }));

  // The server now confirms a toolkit that nobody wants any more. Only this answer brings the id,
  // so the host can unregister "second" no earlier than here; dropping the answer would leave it
  // registered in the room.
  server.connection(held->connection)->respond(held->id, JsonContent(Json{{"id", "toolkit-second"}}));
  // The start's future completes even though the host was disposed in between, so a caller waiting
  // for it is not left hanging.
  testing::waitFor(started);
  ASSERT_TRUE(testing::pumpUntil([&] { return registry.unregistrations().size() == 2; }));
  EXPECT_EQ(namesOf(registry.unregistrations(), "id"), (std::vector<std::string>{"toolkit-first", "toolkit-second"}));
  EXPECT_EQ(namesOf(registry.registrations(), "name"), (std::vector<std::string>{"first", "second"}));
}

// ---- Media connection details

class LivekitTest : public testing::RoomClientFixture {};

TEST_F(LivekitTest, TheRoomsAnswerGivesTokenAndAddress) {
  host.addTool("livekit", "connect", testing::HostedTool::replying(std::make_shared<JsonContent>(
                                         Json{{"token", "media-token"}, {"url", "wss://media.example"}})));
  auto& room = startClient();
  const auto info = testing::waitFor(studio::livekit(room).getConnectionInfo());
  EXPECT_EQ(info, (studio::LivekitConnectionInfo{"media-token", "wss://media.example"}));
  ASSERT_EQ(host.callsOf("livekit", "connect").size(), 1u);
  // Asking without a breakout room still sends the field, with an explicit null, rather than
  // leaving it out.
  EXPECT_EQ(host.callsOf("livekit", "connect")[0]->arguments()["json"], Json({{"breakout_room", nullptr}}));
}

TEST_F(LivekitTest, AnswersOfAnotherShapeFailWithoutAskingForARetry) {
  // In turn: content that is not JSON, an object without "url", a token of the wrong type, and no
  // content at all. Both fields must be present and be strings for an answer to count.
  const ContentPtr answers[] = {
      std::make_shared<TextContent>("token"),
      std::make_shared<JsonContent>(Json{{"token", "t"}}),
      std::make_shared<JsonContent>(Json{{"token", 5}, {"url", "u"}}),
      std::make_shared<EmptyContent>(),
  };
  auto& room = startClient();
  for (const auto& answer : answers) {
    // Each round installs its answer under the same toolkit and tool name, so the next call meets
    // this round's answer through the same client.
    host.addTool("livekit", "connect", testing::HostedTool::replying(answer));
    const auto error = testing::roomErrorOf(studio::livekit(room).getConnectionInfo());
    EXPECT_EQ(error.message(), "unexpected return type from livekit.connect") << answer->toString();
    // The same answer would come again, so the error must not invite callers to repeat the
    // request.
    EXPECT_FALSE(error.retryable());
  }
  // Without a "livekit" toolkit the room's own error comes back.
  host.removeTool("livekit", "connect");
  // This text differs from the shape error above, which shows that a failure of the call itself is
  // passed on and not reworded.
  EXPECT_EQ(testing::roomErrorOf(studio::livekit(room).getConnectionInfo()).message(),
            "unknown tool livekit.connect");
}

}  // namespace
}  // namespace tandrel
