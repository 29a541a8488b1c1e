// The queues client against the test queues toolkit over real sockets.

#include "support/room_client_fixture.h"

#include "support/peers/test_queues_toolkit.h"
#include "tandrel/services/queues_client.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

// Drives the queues client through its operations and checks both the JSON that reaches the
// toolkit and the values or errors that come back. The first test runs one continuous story on
// real queues, so its steps depend on the messages left by earlier ones. The second replaces the
// toolkit's tools with fixed answers of the wrong kind. Both get the client through
// queuesClient(), which starts it on first use.
class QueuesClientTest : public RoomClientFixture {
protected:
  QueuesClient& queuesClient() {
    if (!client) startClient();
    return client->queues();
  }
  TestQueuesToolkit queues{host};
};

TEST_F(QueuesClientTest, SendsReceivesListsDrainsAndCloses) {
  auto& api = queuesClient();
  EXPECT_FALSE(waitFor(api.receive("jobs")));  // an empty queue
  // The test passes only a name; the client adds "create" and "wait" itself.
  EXPECT_EQ(queues.lastArguments("receive").dump(), R"({"name":"jobs","create":true,"wait":false})");
  waitFor(api.send("jobs", Json{{"task", 1}}));
  waitFor(api.send("jobs", Json{{"task", 2}}));
  EXPECT_EQ(queues.lastArguments("send").dump(), R"({"name":"jobs","create":true,"message":{"task":2}})");
  waitFor(api.send("other", Json::object()));
  EXPECT_EQ(waitFor(api.list()), (std::vector<Queue>{{"jobs", 2}, {"other", 1}}));
  EXPECT_EQ(queues.lastArguments("list"), Json::object());
  EXPECT_EQ(waitFor(api.receive("jobs")), Json({{"task", 1}}));
  // The first message was taken above, so {"task":2} is still queued here. The empty receive that
  // follows therefore shows that drain removed it.
  waitFor(api.drain("jobs"));
  EXPECT_EQ(queues.lastArguments("drain").dump(), R"({"name":"jobs"})");
  EXPECT_FALSE(waitFor(api.receive("jobs")));
  waitFor(api.close("other"));
  EXPECT_EQ(queues.lastArguments("close").dump(), R"({"name":"other"})");
  // Drain sends no "create", so a name that was never used fails with the room's own text.
  EXPECT_EQ(roomErrorOf(api.drain("missing")).message(), "no such queue: missing");
}

TEST_F(QueuesClientTest, AnswersOfTheWrongKindFailWithTheToolsName) {
  auto& api = queuesClient();
  const auto json = std::make_shared<JsonContent>(Json{{"ok", true}});
  for (const char* tool : {"send", "drain", "close"}) host.addTool("queues", tool, HostedTool::replying(json));
  host.addTool("queues", "list", HostedTool::replying(std::make_shared<EmptyContent>()));
  host.addTool("queues", "receive", HostedTool::replying(std::make_shared<TextContent>("message")));
  EXPECT_EQ(roomErrorOf(api.send("q", Json::object())).message(), "unexpected return type from queues.send");
  EXPECT_EQ(roomErrorOf(api.drain("q")).message(), "unexpected return type from queues.drain");
  EXPECT_EQ(roomErrorOf(api.close("q")).message(), "unexpected return type from queues.close");
  EXPECT_EQ(roomErrorOf(api.list()).message(), "unexpected return type from queues.list");
  const auto error = roomErrorOf(api.receive("q"));
  EXPECT_EQ(error.message(), "unexpected return type from queues.receive");
  EXPECT_FALSE(error.retryable());

  // A stream instead of a single content fails with the same text.
  host.addTool("queues", "receive", HostedTool::streamed(nullptr));
  EXPECT_EQ(roomErrorOf(api.receive("q")).message(), "unexpected return type from queues.receive");

  host.addTool("queues", "list",
               HostedTool::replying(std::make_shared<JsonContent>(Json{{"queues", {{{"name", "q"}, {"size", "3"}}}}})));
  // The answer is JSON as expected, but "size" is text. That surfaces as a TypeError and not as a
  // room error, so the future's error is read directly once it is done.
  auto malformed = api.list();
  ASSERT_TRUE(pumpUntil([&] { return malformed.isDone(); }));
  EXPECT_TRUE(errorAs<TypeError>(malformed.error()));
}

}  // namespace
}  // namespace tandrel::testing
