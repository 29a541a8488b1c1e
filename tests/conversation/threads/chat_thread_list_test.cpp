// The thread list's rules (order, dates, pending changes, renames, error
// texts) and its binding to the three stores over the test room server:
// the scripted agent's own list over room messaging, a dataset table
// through the dataset toolkit, and a list document through document sync.

#include "conversation/threads/chat_thread_list_binding.h"
#include "conversation/threads/chat_thread_list_rules.h"

#include "arrow/arrays.h"
#include "conversation/chat_room_fixture.h"
#include "core/errors.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/peers/test_document_runtime.h"
#include "support/test_support.h"
#include "tandrel_agents/chat/chat_client_messaging.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace {

using testing::pumpUntil;
using testing::waitFor;

// The name comes last here, although the struct has it second, so that the ordering tests can give
// just a path and times.
ThreadListEntry entry(std::string path, std::string created = {}, std::string modified = {}, std::string name = "n") {
  return ThreadListEntry{std::move(path), std::move(name), std::move(created), std::move(modified)};
}

// Keeps the order of the entries, so one comparison checks both which threads are shown and how
// they are sorted.
std::vector<std::string> pathsOf(const std::vector<ThreadListEntry>& entries) {
  std::vector<std::string> paths;
  for (const auto& e : entries) paths.push_back(e.path);
  return paths;
}

std::vector<std::string> namesOf(const std::vector<ThreadListEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

std::int64_t utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC).toMSecsSinceEpoch();
}

// Times without a zone are read as local time. Building the expected value the same way lets the
// test pass in whatever zone it runs.
std::int64_t local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime).toMSecsSinceEpoch();
}

// The result is milliseconds since the epoch, and text that cannot be read gives 0 instead of an
// error.
TEST(ThreadListRules, TimesReadTheIsoFormsAndAnythingElseIsTheEpoch) {
  // An offset is taken off to reach UTC: 14:07:33+02:00 is 12:07:33, and 14:07:33-0130 is
  // 15:37:33. Digits beyond milliseconds are cut, so .123456789 counts as 123. A space before or
  // after makes the whole text unreadable, and month 13 is refused instead of rolling into the
  // next year.
  const struct {
    const char* text;
    std::int64_t expected;
  } cases[] = {
      {"2024-03-05", local(2024, 3, 5)},
      {"2024-03-05T14:07", local(2024, 3, 5, 14, 7)},
      {"2024-03-05 14:07:33", local(2024, 3, 5, 14, 7, 33)},
      {"2024-03-05T14:07:33.123Z", utc(2024, 3, 5, 14, 7, 33, 123)},
      {"2024-03-05T14:07:33.123456789z", utc(2024, 3, 5, 14, 7, 33, 123)},
      {"2024-03-05T14:07:33+02:00", utc(2024, 3, 5, 12, 7, 33)},
      {"2024-03-05T14:07:33-0130", utc(2024, 3, 5, 15, 37, 33)},
      {"20240305T140733Z", utc(2024, 3, 5, 14, 7, 33)},
      {" 2024-03-05T14:07:33Z", 0},
      {"2024-03-05T14:07:33Z ", 0},
      {"2024-13-05", 0},
      {"05/03/2024", 0},
      {"yesterday", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(threadListTime(c.text), c.expected) << c.text;
}

// An entry sorts by its modification time, or by its creation time when the modification time is
// empty. Creation time then breaks ties, and the path settles what is left.
TEST(ThreadListRules, EntriesAreListedNewestFirstThenByCreationThenByPath) {
  // In the last case "bad" was created in 2025, but its modification text is present and
  // unreadable, so it counts as the epoch and sorts below 2001. Only an empty modification time
  // falls back to creation. In the path case "B" comes before "a" because capitals have lower code
  // units.
  const struct {
    const char* name;
    std::vector<ThreadListEntry> entries;
    std::vector<std::string> order;
  } cases[] = {
      {"modification time first",
       {entry("a", "", "2024-01-01T00:00:00Z"), entry("b", "", "2024-02-01T00:00:00Z")},
       {"b", "a"}},
      {"creation time when never modified",
       {entry("a", "2024-03-01T00:00:00Z"), entry("b", "", "2024-02-01T00:00:00Z")},
       {"a", "b"}},
      {"equal modification: later creation first",
       {entry("a", "2023-01-01T00:00:00Z", "2024-01-01T00:00:00Z"),
        entry("b", "2023-06-01T00:00:00Z", "2024-01-01T00:00:00Z")},
       {"b", "a"}},
      {"equal times: path in code-unit order",
       {entry("b", "", "2024-01-01T00:00:00Z"), entry("B", "", "2024-01-01T00:00:00Z"),
        entry("a", "", "2024-01-01T00:00:00Z")},
       {"B", "a", "b"}},
      {"no times at all after any valid time",
       {entry("none"), entry("dated", "1999-01-01")},
       {"dated", "none"}},
      {"an unreadable modification time is the epoch, whatever the creation time",
       {entry("bad", "2025-01-01T00:00:00Z", "last tuesday"), entry("old", "", "2001-01-01T00:00:00Z")},
       {"old", "bad"}},
  };
  for (const auto& c : cases) {
    // With no pending changes passed in, the order is the only thing that can differ.
    EXPECT_EQ(pathsOf(displayedThreadListEntries(c.entries, {})), c.order) << c.name;
  }
}

// Pending changes are laid over the stored entries when shown and dropped one by one as the store
// catches up.
TEST(ThreadListRules, PendingChangesShowUntilTheStoreConfirmsThem) {
  const std::vector<ThreadListEntry> stored = {entry("a", "", "2024-01-02", "Alpha"), entry("b", "", "2024-01-01", "Beta"),
                                               entry("c", "", "2024-01-03", "Gamma")};
  ThreadListPendingChanges pending;
  pending.renames["a"] = "First";
  pending.deletions.insert("c");
  const auto shown = displayedThreadListEntries(stored, pending);
  // "c" would be first by date but is waiting for deletion, so it is hidden.
  EXPECT_EQ(pathsOf(shown), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(namesOf(shown), (std::vector<std::string>{"First", "Beta"}));
  // A pending rename replaces the name alone. The modification time stays as stored, so the entry
  // does not move in the list.
  EXPECT_EQ(shown.front().modifiedAt, "2024-01-02");

  // The store still has the old name and the deleted thread: nothing is confirmed.
  pending.confirmFrom(stored);
  // A rename is confirmed when the store has the new name, a deletion when the path is gone. Here
  // "a" is still "Alpha" and "c" is still listed.
  EXPECT_EQ(pending.renames.size(), 1u);
  EXPECT_EQ(pending.deletions.size(), 1u);
  // The store reports both.
  pending.confirmFrom({entry("a", "", "2024-01-02", "First"), entry("b", "", "2024-01-01", "Beta")});
  // "a" now reads "First" and "c" is missing, so each change has been met and nothing is left to
  // lay over the store.
  EXPECT_TRUE(pending.empty());
}

TEST(ThreadListRules, RenamesAndTheirCheck) {
  EXPECT_EQ(threadNameError("  "), std::optional<QString>("Please enter a name."));
  EXPECT_EQ(threadNameError(" x "), std::nullopt);
  // Each result stands for what a rename prompt gave back, checked against the current name
  // "Plans". Nothing is sent for no result, a blank one, or one that equals the current name after
  // trimming; " Later " is sent as "Later".
  const struct {
    std::optional<QString> result;
    std::optional<std::string> sent;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {QString("   "), std::nullopt},
      {QString("Plans"), std::nullopt},
      {QString(" Plans "), std::nullopt},
      {QString(" Later "), std::string("Later")},
  };
  for (const auto& c : cases) EXPECT_EQ(threadRenameTarget(c.result, "Plans"), c.sent);
  EXPECT_EQ(normalizedSelectedThreadPath(std::string(" a.thread ")), std::optional<std::string>("a.thread"));
  // A blank path counts as no selection, not as a selected thread with an empty path.
  EXPECT_EQ(normalizedSelectedThreadPath(std::string("  ")), std::nullopt);
}

TEST(ThreadListRules, ErrorTexts) {
  // Each kind of exception keeps its own prefix, and an argument error also names the argument in
  // brackets.
  EXPECT_EQ(threadListErrorText(std::make_exception_ptr(StateError("x"))), "Bad state: x");
  EXPECT_EQ(threadListErrorText(std::make_exception_ptr(ArgumentError("url", "bad url"))),
            "Invalid argument(s) (url): bad url");
  EXPECT_EQ(threadListErrorText(std::make_exception_ptr(PlainException("gone"))), "Exception: gone");
}

// ---- Binding against the test room

VornSchema listSchema() {
  auto text = [](const char* name) {
    return std::make_shared<ValueProperty>(name, SimpleValue::string, std::nullopt, std::nullopt, false);
  };
  // The root takes two kinds of child. The "note" has a path as well, so a reader that looked only
  // at attributes would take it for a thread.
  return VornSchema({ElementType("threads", {std::make_shared<ChildProperty>(
                                                "threads", std::vector<std::string>{"thread", "note"})}),
                     ElementType("thread", {text("path"), text("name"), text("created_at"), text("modified_at")}),
                     ElementType("note", {text("path")})},
                    "threads");
}

Json threadElement(Json attributes) { return testing::TestDocumentRuntime::elementNode("thread", attributes); }

// Joins a scripted agent and a dataset toolkit to the test room and holds the chat client and
// binding under test. A test calls startRoom first and bind after it, since bind uses the chat
// client that startRoom creates.
class ThreadListBindingTest : public testing::ChatRoomFixture {
protected:
  ~ThreadListBindingTest() override {
    // The binding was given a reference to the chat client, so it goes first. The client is
    // stopped before it is destroyed, and the microtasks left over run while the members and the
    // base fixture still exist.
    binding.reset();
    if (chatClient) waitFor(chatClient->stop());
    chatClient.reset();
    async::drainMicrotasks();
  }

  RoomClient& startRoom() {
    auto& room = startClient();
    chatClient = std::make_unique<MessagingChatClient>("Agent", room);
    return room;
  }

  // May be called again in one test. The new binding is built before the old one is destroyed, and
  // the listener moves to the new one. The notification count is not set back, so tests compare it
  // with an earlier value.
  ChatThreadListBinding& bind(const std::string& address, RoomClient* room) {
    binding = std::make_unique<ChatThreadListBinding>(room, *chatClient, address);
    changes = binding->addListener([this] { ++notifications; });
    return *binding;
  }

  // Bound, or failed to bind.
  bool settled() {
    // Needs an outcome as well as the end of loading. A blank address ends with neither a bound
    // list nor an error, so a test of that waits for loading alone.
    return pumpUntil([&] { return !binding->loading() && (binding->isBound() || binding->loadError()); });
  }

  [[nodiscard]] std::string loadErrorText() const {
    return binding->loadError() ? threadListErrorText(binding->loadError()) : std::string();
  }

  [[nodiscard]] std::vector<Json> agentMessages(const std::string& type) const { return agent.agentMessagesOf(type); }

  testing::ScriptedRoomAgent agent{messaging};
  testing::TestDatasetToolkit datasets{host};
  // Declared before the binding, so that it would also be destroyed after it by member order
  // alone.
  std::unique_ptr<MessagingChatClient> chatClient;
  std::unique_ptr<ChatThreadListBinding> binding;
  Subscription changes;
  int notifications = 0;
};

// Loading goes on while the room has no agent, and nothing is sent to one. After the agent joins,
// the list is read once and then kept up to date by the agent's notices.
TEST_F(ThreadListBindingTest, TheAgentsListWaitsForTheAgentAndFollowsItsNotices) {
  messaging.participants.clear();  // the agent is not in the room yet
  agent.agent().threads = {{{"path", "a.thread"}, {"name", "Alpha"}, {"modified_at", "2024-01-01T00:00:00Z"}},
                           {{"path", "b.thread"}, {"name", " "}, {"modified_at", "2024-02-01T00:00:00Z"}}};
  auto& room = startRoom();
  bind("agent://threads", &room);
  EXPECT_TRUE(binding->loading());
  ASSERT_TRUE(pumpUntil([&] { return room.messaging().isOnline(); }));
  // The round trip gives a request sent too early the time to arrive, so the empty record below
  // means that none was sent.
  roundTrip();
  EXPECT_TRUE(binding->loading());
  EXPECT_TRUE(agent.received().empty());

  agent.join(connection(0));
  ASSERT_TRUE(settled());
  EXPECT_FALSE(binding->loadError());
  EXPECT_EQ(binding->boundAddress(), std::optional<std::string>("agent://threads"));
  EXPECT_EQ(pathsOf(binding->entries()), (std::vector<std::string>{"b.thread", "a.thread"}));
  // The agent gave "b.thread" a blank name, so one is made from the path: the extension is dropped
  // and the first letter is raised, giving "B".
  EXPECT_EQ(namesOf(binding->entries()), (std::vector<std::string>{"B", "Alpha"}));
  EXPECT_EQ(agentMessages("tandrel.agent.thread.watch").size(), 1u);

  agent.agent().addThread({{"path", "c.thread"}, {"name", "Gamma"}, {"modified_at", "2024-03-01T00:00:00Z"}});
  ASSERT_TRUE(pumpUntil([&] { return binding->entries().size() == 3; }));
  // The newest modification time puts the added thread in front, without the list being bound
  // again.
  EXPECT_EQ(binding->entries().front().name, "Gamma");
}

// Changes appear before the agent has answered and stay until it reports them, even if an older
// listing arrives in between.
TEST_F(ThreadListBindingTest, RenamesAndDeletionsShowAtOnceAndWaitForTheStore) {
  // Neither thread has a time, so the order falls to the path and "a.thread" stays first
  // throughout.
  agent.agent().threads = {{{"path", "a.thread"}, {"name", "Alpha"}}, {{"path", "b.thread"}, {"name", "Beta"}}};
  auto& room = startRoom();
  bind("agent://threads", &room);
  ASSERT_TRUE(settled());

  // The agent takes the requests but reports nothing yet.
  agent.agent().on("tandrel.agent.thread.rename", [](const Json&) {});
  // The empty handlers still let the requests be recorded, but no notice goes back that could
  // confirm the changes.
  agent.agent().on("tandrel.agent.thread.delete", [](const Json&) {});
  auto renaming = binding->rename("a.thread", "First");
  // Checked before the task is awaited: the new name must not depend on the request having been
  // sent.
  EXPECT_EQ(namesOf(binding->entries()), (std::vector<std::string>{"First", "Beta"}));
  auto removing = binding->remove("b.thread");
  EXPECT_EQ(pathsOf(binding->entries()), (std::vector<std::string>{"a.thread"}));
  // Both tasks finish although the agent has reported nothing, so they cover the sending and not
  // the confirmation.
  waitFor(renaming);
  waitFor(removing);
  const auto renames = agentMessages("tandrel.agent.thread.rename");
  ASSERT_EQ(renames.size(), 1u);
  EXPECT_EQ(renames[0].value("thread_id", ""), "a.thread");
  EXPECT_EQ(renames[0].value("name", ""), "First");
  ASSERT_EQ(agentMessages("tandrel.agent.thread.delete").size(), 1u);
  EXPECT_EQ(agentMessages("tandrel.agent.thread.delete")[0].value("thread_id", ""), "b.thread");

  // A listing with the old state changes nothing that is shown.
  agent.push({{"type", "tandrel.agent.thread.listed"},
              {"source_message_id", ""},
              {"threads", agent.agent().threads},
              {"total", 2},
              {"offset", 0},
              {"limit", 200}});
  // Waiting for a notification shows that the old listing was handled. Without it the checks below
  // could pass merely because nothing had arrived.
  const int before = notifications;
  ASSERT_TRUE(pumpUntil([&] { return notifications > before; }));
  // The listing still says "Alpha" and still has "b.thread", but the pending rename and deletion
  // are laid over it.
  EXPECT_EQ(namesOf(binding->entries()), (std::vector<std::string>{"First"}));
  EXPECT_FALSE(binding->pending().empty());

  // The agent reports both: nothing is pending any more.
  agent.push({{"type", "tandrel.agent.thread.updated"}, {"thread", {{"path", "a.thread"}, {"name", "First"}}}});
  agent.push({{"type", "tandrel.agent.thread.deleted"}, {"path", "b.thread"}});
  // The update carries the awaited name and the notice of deletion carries the awaited path, so
  // each settles one pending change.
  ASSERT_TRUE(pumpUntil([&] { return binding->pending().empty(); }));
  EXPECT_EQ(namesOf(binding->entries()), (std::vector<std::string>{"First"}));
}

// When sending fails, the change is taken back and the error reaches the caller through the task.
TEST_F(ThreadListBindingTest, ARequestThatCannotBeSentUndoesItsChange) {
  agent.agent().threads = {{{"path", "a.thread"}, {"name", "Alpha"}}};
  auto& room = startRoom();
  bind("agent://threads", &room);
  ASSERT_TRUE(settled());
  agent.failSends = "agent is busy";
  auto renaming = binding->rename("a.thread", "First");
  // The new name is shown for the moment between the call and the failure.
  EXPECT_EQ(namesOf(binding->entries()), (std::vector<std::string>{"First"}));
  EXPECT_EQ(testing::errorOf(renaming), "agent is busy");
  EXPECT_EQ(namesOf(binding->entries()), (std::vector<std::string>{"Alpha"}));
  auto removing = binding->remove("a.thread");
  EXPECT_TRUE(binding->entries().empty());
  EXPECT_EQ(testing::errorOf(removing), "agent is busy");
  // The hidden thread comes back, since the store never lost it.
  EXPECT_EQ(pathsOf(binding->entries()), (std::vector<std::string>{"a.thread"}));
  EXPECT_TRUE(binding->pending().empty());
}

// Address and room stay the same and only the client differs. That alone must replace the store,
// because the old one talks through the old client.
TEST_F(ThreadListBindingTest, AnotherChatClientWithTheSameAddressBindsAFreshStore) {
  agent.agent().threads = {{{"path", "a.thread"}, {"name", "Alpha"}}};
  auto& room = startRoom();
  bind("agent://threads", &room);
  ASSERT_TRUE(settled());
  agent.agent().on("tandrel.agent.thread.rename", [](const Json&) {});
  // Leaves a rename the agent never confirms, so there is a pending change that must not carry
  // over to the new store.
  waitFor(binding->rename("a.thread", "First"));

  auto second = std::make_unique<MessagingChatClient>("Agent", room);
  binding->update(&room, *second, "agent://threads");
  // Checked before the event loop runs again: update itself drops the pending changes and the old
  // store.
  EXPECT_TRUE(binding->pending().empty());
  EXPECT_FALSE(binding->isBound());
  ASSERT_TRUE(settled());
  EXPECT_EQ(namesOf(binding->entries()), (std::vector<std::string>{"Alpha"}));
  // Each store watches and lists once, and the replaced one also withdraws its watch, so the agent
  // is not left with a watcher nobody reads.
  EXPECT_EQ(agentMessages("tandrel.agent.thread.watch").size(), 2u);
  EXPECT_EQ(agentMessages("tandrel.agent.thread.list").size(), 2u);
  EXPECT_EQ(agentMessages("tandrel.agent.thread.unwatch").size(), 1u);
  // The second client is a local of this test, while the binding would otherwise live until the
  // fixture ends. The binding has to go first or it would refer to a destroyed client.
  binding.reset();
  waitFor(second->stop());
}

// Stopping the client must end the wait for an agent with an error, or the list would go on
// loading for good.
TEST_F(ThreadListBindingTest, AChatClientStoppedWhileWaitingIsTheLoadError) {
  messaging.participants.clear();
  auto& room = startRoom();
  bind("agent://threads", &room);
  ASSERT_TRUE(pumpUntil([&] { return room.messaging().isOnline(); }));
  // Lets the binding get as far as waiting for an agent before the client is stopped.
  roundTrip();
  waitFor(chatClient->stop());
  ASSERT_TRUE(settled());
  EXPECT_EQ(loadErrorText(), "Bad state: Chat client stopped while waiting for an agent participant.");
  EXPECT_FALSE(binding->isBound());
}

TEST_F(ThreadListBindingTest, RoomListsNeedARoomAndAWellFormedAddress) {
  auto& room = startRoom();
  // One address names a dataset table and the other a document. Both live in the room, so both
  // fail the same way without one, unlike the agent's own list.
  for (const char* address : {"dataset://lists/threads", ".threads/agent/index.threadl"}) {
    bind(address, nullptr);
    ASSERT_TRUE(settled());
    EXPECT_EQ(loadErrorText(), "Bad state: Room thread lists require a room client.") << address;
  }
  // With three slashes the part before the path is empty, so the address is refused before any
  // table is looked for.
  bind("dataset:///threads", &room);
  ASSERT_TRUE(settled());
  EXPECT_EQ(loadErrorText(), "Invalid argument(s) (url): dataset thread list URL must use dataset://path");
  // A blank address binds nothing and is no error.
  bind("  ", &room);
  // The settled check would not do here, as it also waits for a bound list or an error.
  ASSERT_TRUE(pumpUntil([&] { return !binding->loading(); }));
  EXPECT_FALSE(binding->loadError());
  EXPECT_FALSE(binding->isBound());
}

TEST_F(ThreadListBindingTest, ADatasetTableIsTheList) {
  const auto& utf8 = ArrowUtf8Type::plain();
  datasets.putTable("threads",
                    ArrowSchema({ArrowField("path", utf8, false), ArrowField("name", utf8), ArrowField("created_at", utf8),
                                 ArrowField("modified_at", utf8)}),
                    {{ArrowValue("a.thread"), ArrowValue("Alpha"), ArrowValue("2024-01-01"), ArrowValue("2024-01-01")},
                     {ArrowValue("b.thread"), ArrowValue("Beta"), ArrowValue("2024-01-01"), ArrowValue("2024-05-01")}},
                    {"lists"});
  auto& room = startRoom();
  bind("dataset://lists/threads", &room);
  ASSERT_TRUE(settled());
  EXPECT_FALSE(binding->loadError());
  // Both rows have the same creation date, so the later modification of "Beta" decides.
  EXPECT_EQ(namesOf(binding->entries()), (std::vector<std::string>{"Beta", "Alpha"}));
  datasets.insertRows("threads", {{ArrowValue("c.thread"), ArrowValue("Gamma"), ArrowValue(""), ArrowValue("2024-09-01")}},
                      {"lists"});
  // The inserted row reaches the list while it stays bound. Its empty creation time does not
  // matter, because it has a modification time.
  ASSERT_TRUE(pumpUntil([&] { return binding->entries().size() == 3; }));
  EXPECT_EQ(binding->entries().front().name, "Gamma");
}

// Nine elements go in and four come out. The others are dropped for a blank path, a path with ".."
// or "." in it, or for not being a thread element.
TEST_F(ThreadListBindingTest, AListDocumentIsReadAsThreadElements) {
  Json nodes = Json::array();
  // Spaces around path and name are removed, so the entry is listed as "chats/a.thread" and
  // "Alpha".
  nodes.push_back(threadElement({{"path", " chats/a.thread "}, {"name", " Alpha "}, {"modified_at", "2024-01-01T00:00:00Z"}}));
  // The blank name is replaced by one from the file name: the extension goes, "_" and "-" become
  // spaces and each word gets a capital, giving "Weekly Sync Notes".
  nodes.push_back(threadElement({{"path", "chats/weekly_sync-notes.thread"}, {"name", "  "},
                                 {"modified_at", "2024-02-01T00:00:00Z"}}));
  // A file name that is just a UUID would make a poor title, so the entry is called "New Chat". It
  // has only a creation time, which then decides its place.
  nodes.push_back(threadElement({{"path", "chats/0b5a3a1c-3f0e-4b8e-9d6e-4f4a9b7c2d11.thread"},
                                 {"created_at", "2023-01-01T00:00:00Z"}}));
  nodes.push_back(threadElement({{"path", "   "}, {"name", "Blank"}}));
  nodes.push_back(threadElement({{"path", "../outside.thread"}, {"name", "Outside"}}));
  nodes.push_back(threadElement({{"path", "chats/./here.thread"}, {"name", "Dot"}}));
  // A dataset address is accepted as a path. Its time has spaces around it and so cannot be read;
  // the entry counts as the epoch and comes last despite the year 2030.
  nodes.push_back(threadElement({{"path", "dataset://ns/chats/t1"}, {"name", "Table"}, {"modified_at", " 2030-01-01 "}}));
  nodes.push_back(testing::TestDocumentRuntime::elementNode("note", {{"path", "chats/note.thread"}}));
  sync.setDocument("chats/index.threadl", listSchema().toJson(),
                   {testing::TestDocumentRuntime::payloadOf({testing::TestDocumentRuntime::insertDelta(std::nullopt, 0, nodes)})});
  auto& room = startRoom();
  bind("chats/index.threadl", &room);
  ASSERT_TRUE(settled());
  ASSERT_FALSE(binding->loadError()) << loadErrorText();
  // By time this is February 2024, January 2024, the creation date in 2023, and the epoch for the
  // unreadable time.
  EXPECT_EQ(pathsOf(binding->entries()),
            (std::vector<std::string>{"chats/weekly_sync-notes.thread", "chats/a.thread",
                                      "chats/0b5a3a1c-3f0e-4b8e-9d6e-4f4a9b7c2d11.thread", "dataset://ns/chats/t1"}));
  EXPECT_EQ(namesOf(binding->entries()), (std::vector<std::string>{"Weekly Sync Notes", "Alpha", "New Chat", "Table"}));
  // The binding holds one reference to the document, which it has to give back at the end.
  EXPECT_EQ(room.sync().referenceCount("chats/index.threadl"), 1);

  // Changes of the document reach the list.
  const int before = notifications;
  sync.push("chats/index.threadl",
            testing::TestDocumentRuntime::payloadOf({testing::TestDocumentRuntime::insertDelta(
                std::nullopt, 0,
                Json::array({threadElement({{"path", "chats/new.thread"}, {"name", "New"},
                                            {"modified_at", "2025-01-01T00:00:00Z"}})}))}));
  // The four entries kept before plus the new one make five, and the listener must have been told
  // as well.
  ASSERT_TRUE(pumpUntil([&] { return notifications > before && binding->entries().size() == 5; }));
  EXPECT_EQ(binding->entries().front().name, "New");

  // The end releases the document.
  binding.reset();
  // The test waits for the path to close, because the release need not be complete when reset
  // returns.
  EXPECT_TRUE(pumpUntil([&] { return room.sync().openPaths().empty(); }));
}

}  // namespace
}  // namespace tandrel::chat
