// The agent-kept thread list over a chat client whose transport records what
// it sends: watch and list requests, listings, change notices, reconnection
// and closing.

#include "tandrel_agents/thread_lists/thread_list_agent.h"

#include <gtest/gtest.h>

#include "async/uncaught.h"
#include "support/chat_test_support.h"
#include "support/test_support.h"

namespace tandrel::testing {
namespace {

// Plays the agent's side of a thread list by hand: each test feeds agent messages into a recording
// chat client and then compares the repository's entries and the requests it sent. Opening sends a
// watch and then a list request, and it completes on the listing whose source_message_id is that
// list request's own id, which is why tests wait for two sent messages before they answer. A
// counting listener shared through the fixture shows which messages changed the entries. Entries
// are compared as "path=name" strings, so order, trimming and derived names are checked together.
Json thread(const std::string& path, const std::string& name = "") {
  return Json{{"path", path}, {"name", name}, {"created_at", "c"}, {"modified_at", "m"}};
}

class AgentThreadListTest : public ::testing::Test {
 protected:
  AgentThreadListTest() {
    listener = repository.addListener([this] { ++notifications; });
  }
  // The body runs before the members are destroyed, so queued work still finds the client and the
  // repository alive.
  ~AgentThreadListTest() override { async::drainMicrotasks(); }

  // The agent's listing, answering `sourceId`.
  void list(const std::string& sourceId, Json threads) {
    client.handleAgentMessage(agentMessage("tandrel.agent.thread.listed", {{"source_message_id", sourceId},
                                                                           {"threads", std::move(threads)},
                                                                           {"total", 0},
                                                                           {"offset", 0},
                                                                           {"limit", 200}}));
  }
  void notice(const std::string& type, Json fields) {
    client.handleAgentMessage(agentMessage(type, std::move(fields)));
  }

  // Takes the newest list request, so at least one must have been sent. After a reconnection this
  // is the second one, whose id differs from the one that opened the list.
  [[nodiscard]] std::string lastListId() const {
    return client.sentOf("tandrel.agent.thread.list").back().message->messageId();
  }

  [[nodiscard]] std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : repository.entries()) out.push_back(entry.path + "=" + entry.name);
    return out;
  }

  // The repository keeps working on this client, so the client is declared first and destroyed
  // last. The listener goes before the repository it is registered with.
  RecordingChatClient client;
  AgentThreadStorageRepository repository{client};
  Subscription listener;
  int notifications = 0;
};

TEST_F(AgentThreadListTest, OpensWithTheListingThatAnswersItsRequest) {
  const auto opened = repository.open();
  ASSERT_TRUE(pumpUntil([&] { return client.sent.size() == 2; }));
  EXPECT_EQ(client.sentTypes(), (std::vector<std::string>{"tandrel.agent.thread.watch", "tandrel.agent.thread.list"}));
  const Json request = client.sent[1].json();
  EXPECT_EQ(request["limit"], 200);
  EXPECT_EQ(request["offset"], 0);

  // Another client's listing replaces the entries but does not open.
  list("someone-else", Json::array({thread("x.thread")}));
  runQueued();
  EXPECT_FALSE(opened.isDone());
  EXPECT_EQ(names(), (std::vector<std::string>{"x.thread=X"}));

  // Paths and names are trimmed, the entry with a blank path is dropped, and a missing name is
  // derived from the path: "c/my_notes.thread" gives "My Notes".
  list(lastListId(), Json::array({thread(" a/b.thread ", " Bee "), thread("  "), thread("c/my_notes.thread")}));
  waitFor(opened);
  EXPECT_EQ(names(), (std::vector<std::string>{"a/b.thread=Bee", "c/my_notes.thread=My Notes"}));
  // One notification for the other client's listing and one for this one.
  EXPECT_EQ(notifications, 2);

  // Opening an open repository sends nothing.
  waitFor(repository.open());
  EXPECT_EQ(client.sent.size(), 2u);
}

TEST_F(AgentThreadListTest, FollowsChangesAndReconnections) {
  const auto opened = repository.open();
  ASSERT_TRUE(pumpUntil([&] { return client.sent.size() == 2; }));
  list(lastListId(), Json::array({thread("a.thread"), thread("b.thread")}));
  waitFor(opened);
  const int base = notifications;

  notice("tandrel.agent.thread.updated", {{"thread", thread("a.thread", "Renamed")}});
  notice("tandrel.agent.thread.created", {{"thread", thread("c.thread")}});
  notice("tandrel.agent.thread.deleted", {{"path", " b.thread "}});
  notice("tandrel.agent.thread.deleted", {{"path", "never-listed"}});
  // Four notices but three notifications, because deleting a path that is not listed changes
  // nothing. The update keeps a.thread in first place, the created thread goes to the end, and "
  // b.thread " is trimmed before it is matched.
  ASSERT_TRUE(pumpUntil([&] { return notifications == base + 3; }));
  EXPECT_EQ(names(), (std::vector<std::string>{"a.thread=Renamed", "c.thread=C"}));

  {
    // A notice has no caller that could receive its error, so the error surfaces as an uncaught
    // one and is collected here.
    async::UncaughtErrorCapture capture;
    notice("tandrel.agent.thread.deleted", {{"path", "  "}});
    ASSERT_TRUE(pumpUntil([&] { return !capture.errors().empty(); }));
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"thread path cannot be empty"}));
  }
  EXPECT_EQ(names().size(), 2u);

  // The status is matched without regard to case or outer spaces. It makes the repository send a
  // new watch and list, taking the sent messages from two to four.
  client.emitConnectionStatus("back", " Reconnected ");
  ASSERT_TRUE(pumpUntil([&] { return client.sent.size() == 4; }));
  EXPECT_EQ(client.sentTypes()[2], "tandrel.agent.thread.watch");
  EXPECT_EQ(client.sentTypes()[3], "tandrel.agent.thread.list");
  // A listing replaces the entries instead of merging into them, so a.thread and c.thread
  // disappear.
  list(lastListId(), Json::array({thread("z.thread")}));
  ASSERT_TRUE(pumpUntil([&] { return names() == std::vector<std::string>{"z.thread=Z"}; }));
}

TEST_F(AgentThreadListTest, CloseEndsAWaitingOpenAndIgnoresUnwatchFailures) {
  const auto opened = repository.open();
  ASSERT_TRUE(pumpUntil([&] { return client.sent.size() == 2; }));
  // The unwatch is still recorded as sent, but its failure must not reach the caller of close. The
  // open that never got its listing completes without an error too.
  client.failingTypes.insert("tandrel.agent.thread.unwatch");
  waitFor(repository.close());
  waitFor(opened);
  EXPECT_EQ(client.sentTypes().back(), "tandrel.agent.thread.unwatch");

  // Closed: listings are no longer followed.
  list("any", Json::array({thread("late.thread")}));
  // Gives a handler that was still subscribed the chance to run, so that the empty list below
  // means something.
  runQueued();
  EXPECT_TRUE(repository.entries().empty());
  EXPECT_EQ(notifications, 0);

  // A failed watch send reaches the caller of open.
  client.failingTypes.insert("tandrel.agent.thread.watch");
  EXPECT_EQ(errorOf(repository.open()), "send failed: tandrel.agent.thread.watch");
}

}  // namespace
}  // namespace tandrel::testing
