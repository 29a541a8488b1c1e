/*
 * Each test calls testScheduledTaskQueue against the fixture's account and room servers, then
 * checks the message that reached the queue or the error that ended the call. Where a connection
 * was opened, the test also waits until the client has closed it.
 */
#include "tandrel_studio/accounts/scheduled_task_tests.h"

#include "core/errors.h"
#include "tandrel_studio/accounts/scheduled_task_tests_fixture.h"

#include <gtest/gtest.h>

namespace tandrel::studio::task_tests {
namespace {

using QueueTest = ScheduledTaskTestsFixture;

TEST_F(QueueTest, SendsTheParsedPayloadObjectItselfToTheQueue) {
  struct Case {
    const char* name;
    Json payload;
  };
  const std::vector<Case> cases = {
      {"an object", Json{{"job", "nightly"}, {"limit", 5}, {"tags", Json::array({"a"})}}},
      {"an empty payload field", Json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server keeps the connections of earlier cases, so each case counts its own from here.
    const std::size_t before = roomServer.connections().size();
    // The blanks around the name are there to be trimmed: the tool must receive "q".
    auto sent = testScheduledTaskQueue(client(), kProject, kRoom, "  q  ", [&] { return c.payload; });
    waitFor(sent);
    EXPECT_EQ(queues.lastArguments("send"), (Json{{"name", "q"}, {"create", true}, {"message", c.payload}}));
    EXPECT_EQ(connectRequests().back().jsonBody(), (Json{{"client", nullptr}}));
    EXPECT_EQ(roomServer.connections().size(), before + 1);
    EXPECT_TRUE(waitForRelease());
  }
  // Both cases send to the same queue, hence two messages.
  EXPECT_EQ(queues.queues["q"].size(), 2u);
}

TEST_F(QueueTest, FailuresEndTheTestAndReleaseTheRoom) {
  {
    SCOPED_TRACE("no queue name");
    auto sent = testScheduledTaskQueue(client(), kProject, kRoom, "   ", [] { return Json::object(); });
    // Checked without pumping events: a missing name or a bad payload must have failed the future
    // by the time the call returns.
    ASSERT_TRUE(sent.hasError());
    EXPECT_EQ(failureTextForm(sent.error()), "Exception: Queue name is required.");
  }
  {
    SCOPED_TRACE("a payload that does not parse");
    auto sent = testScheduledTaskQueue(client(), kProject, kRoom, "q", []() -> Json {
      throw FormatError("Payload must be a JSON object");
    });
    ASSERT_TRUE(sent.hasError());
    EXPECT_EQ(failureTextForm(sent.error()), "Payload must be a JSON object");
  }
  // Covers the two blocks above and has to stay ahead of the next one, which does send a connect
  // request.
  EXPECT_TRUE(account.requests().empty());
  {
    SCOPED_TRACE("a room that does not exist");
    auto sent = testScheduledTaskQueue(client(), kProject, "elsewhere", "q", [] { return Json::object(); });
    // The account server's 404 says "no such room", but the caller gets its own wording.
    EXPECT_EQ(testing::errorOf(sent), "HttpException: Room not found");
    EXPECT_TRUE(roomServer.connections().empty());
  }
  {
    SCOPED_TRACE("a queue the room refuses");
    host.addTool("queues", "send", testing::HostedTool::replying(std::make_shared<ErrorContent>("queue is closed")));
    auto sent = testScheduledTaskQueue(client(), kProject, kRoom, "q", [] { return Json::object(); });
    EXPECT_EQ(testing::errorOf(sent), "queue is closed");
    EXPECT_TRUE(waitForRelease());
  }
  {
    SCOPED_TRACE("a room that never gets ready");
    // The connection callback reads this flag at each new connection, so the next one opens but is
    // not greeted.
    greets = false;
    const std::size_t before = roomServer.connections().size();
    auto sent = testScheduledTaskQueue(client(), kProject, kRoom, "q", [] { return Json::object(); });
    ASSERT_TRUE(pumpUntil([&] { return roomServer.connections().size() == before + 1; }));
    // Queued work alone must not finish the call; only the 30 seconds of the fake clock do.
    testing::runQueued();
    EXPECT_FALSE(sent.isDone());
    clock.advance(30s);
    EXPECT_EQ(testing::errorOf(sent), "The room did not become ready within 30 seconds.");
    EXPECT_TRUE(waitForRelease());
  }
}

}  // namespace
}  // namespace tandrel::studio::task_tests
