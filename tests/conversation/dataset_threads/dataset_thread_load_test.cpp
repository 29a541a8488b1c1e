// Reading a dataset thread's table: addresses, the missing-table rule, the
// row order, and loads against the test room's dataset toolkit on the fake
// clock: a table that appears after refused reads, loads of an older
// generation that change nothing, teardown during a load, and one search
// however often the parent rebuilds.

#include "conversation/dataset_threads/dataset_thread_ref.h"

#include "conversation/dataset_threads/dataset_chat_thread_state.h"
#include "conversation/dataset_threads/room_dataset_chat_thread.h"
#include "conversation/threads/chat_thread_controller.h"
#include "core/errors.h"
#include "dataset_thread_test_support.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/room_client_fixture.h"
#include "tandrel/datasets/datasets_client.h"
#include "tandrel/room/room_server_exception.h"
#include "arrow/type_syntax.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

using namespace tandrel::chat;
using namespace std::chrono_literals;

// Checks address parsing, the missing-table test and row comparison as plain functions, then
// drives whole thread states through a rows source. A state calls its source once per load
// attempt, so the tests count those calls, or the searches reaching the toolkit, to tell a retry
// from a fresh load or from no load. Time moves only by hand: wait until the retry timer is armed,
// advance the clock, then run the queued work. The sources come in two kinds, one searching the
// test room and one handing out stream controllers, with which a test decides when a load fails or
// ends.
TEST(DatasetThreadRefTest, Addresses) {
  struct Case {
    const char* url;
    std::optional<std::vector<std::string>> namespacePath;
    const char* table;
  };
  // Segments are trimmed and empty ones dropped before the last becomes the table: " a //b/
  // /thread/" leaves a, b and thread. With a single segment the namespace is absent, not an empty
  // list.
  const std::vector<Case> cases = {
      {"dataset://thread", std::nullopt, "thread"},
      {"  dataset://a/b/thread ", std::vector<std::string>{"a", "b"}, "thread"},
      {"dataset:// a //b/ /thread/", std::vector<std::string>{"a", "b"}, "thread"},
  };
  for (const auto& c : cases) {
    const auto ref = DatasetThreadRef::parse(c.url);
    EXPECT_EQ(ref.namespacePath, c.namespacePath) << c.url;
    EXPECT_EQ(ref.table, c.table) << c.url;
  }
  // The first two differ by one blank: a slash right after the scheme breaks the form, while " /
  // /" passes that check and fails because no segment is left. The last shows that outer blanks
  // are trimmed but the scheme's case still counts.
  const std::vector<std::pair<const char*, const char*>> failures = {
      {"dataset:///a/b", "dataset thread URL must use dataset://path"},
      {"dataset:// / /", "dataset thread URL must include a table name"},
      {"dataset://", "dataset thread URL must include a table name"},
      {"tmp://a/b", "dataset thread URL must start with dataset://"},
      {" Dataset://a", "dataset thread URL must start with dataset://"},
  };
  for (const auto& [url, message] : failures) {
    try {
      (void)DatasetThreadRef::parse(url);
      // Reached only when parse returns; without it an address that is wrongly accepted would pass
      // unnoticed.
      ADD_FAILURE() << url;
    } catch (const ArgumentError& error) {
      // what() gives a char pointer, so the std::string is needed to compare the text and not two
      // addresses.
      EXPECT_EQ(std::string(error.what()), message) << url;
      EXPECT_EQ(error.name(), "url");
      EXPECT_EQ(error.value(), url);  // as given, untrimmed
    }
  }
  EXPECT_TRUE(isTmpThreadPath("  tmp://draft"));
  EXPECT_FALSE(isTmpThreadPath("dataset://tmp"));
}

TEST(DatasetThreadRefTest, MissingTableRule) {
  struct Case {
    std::exception_ptr error;
    bool missing;
  };
  // Status 404 is enough whatever the text says. Otherwise the message has to speak of a table, in
  // any case of letters, so a bare "not found" does not count. The same words in another exception
  // type do not count either, and a null pointer is simply not a missing table.
  const std::vector<Case> cases = {
      {std::make_exception_ptr(RoomServerException("anything", 404)), true},
      {std::make_exception_ptr(RoomServerException("Table 'x' DOES NOT EXIST")), true},
      {std::make_exception_ptr(RoomServerException("table not found: thread")), true},
      {std::make_exception_ptr(RoomServerException("no such table: thread")), true},
      {std::make_exception_ptr(RoomServerException("not found")), false},
      {std::make_exception_ptr(RoomServerException("table is locked", 500)), false},
      {std::make_exception_ptr(std::runtime_error("table not found")), false},
      {std::make_exception_ptr(StateError("no such table")), false},
      {nullptr, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(isDatasetTableNotFoundError(cases[i].error), cases[i].missing) << i;

  // Same sequence and time: by item id; no sequence counts as 0.
  const auto a = threadRow("a", 3, "{}");
  const auto b = threadRow("b", 3, "{}");
  EXPECT_LT(compareDatasetThreadRows(a, b), 0);
  EXPECT_GT(compareDatasetThreadRows(b, a), 0);
  EXPECT_EQ(compareDatasetThreadRows(a, a), 0);
  // The ids pull against the sequences here: z without a sequence (0) still sorts before a at 1,
  // so the item id decides only between equal sequences.
  EXPECT_LT(compareDatasetThreadRows(threadRow("z", -1, "{}"), threadRow("a", 1, "{}")), 0);
}

// Cells are matched to columns by position, so their order has to follow threadTableSchema. The
// data cell is JSON text because that column is utf8.
std::vector<ArrowValue> threadTableRow(const char* item, std::int64_t sequence, const char* text) {
  return {ArrowValue(item), ArrowValue(sequence), ArrowValue(kRowTime), ArrowValue("T1"),
          ArrowValue(Json({{"kind", "message"}, {"role", "assistant"}, {"text", text}}).dump())};
}

ArrowSchema threadTableSchema() {
  return ArrowSchema({ArrowField("item_id", parseArrowDataType("utf8")), ArrowField("sequence", parseArrowDataType("int64")),
                      ArrowField("timestamp", parseArrowDataType("timestamp[us, UTC]")),
                      ArrowField("turn_id", parseArrowDataType("utf8")), ArrowField("data", parseArrowDataType("utf8"))});
}

class DatasetThreadLoadTest : public RoomClientFixture {
protected:
  void SetUp() override { startClient(); }
  // The states go first and the queue is drained after them, so work queued by their teardown
  // still finds the scheduler, the toolkit and the client alive.
  ~DatasetThreadLoadTest() override {
    state.reset();
    room.reset();
    async::drainMicrotasks();
  }

  // The room's datasets, each read counted.
  std::shared_ptr<const DatasetRowsSource> countedRoomRows() {
    // Counts when the source is called, not when rows arrive, so a refused read counts as well.
    return std::make_shared<const DatasetRowsSource>([this](const DatasetNamespace& ns, const std::string& table) {
      ++reads;
      DatasetSearch search;
      search.namespacePath = ns;
      return client->datasets().searchStream(table, std::move(search)).map([](const ArrowRecordBatch& batch) {
        return batch.toRows();
      });
    });
  }
  void putThreadTable() {
    toolkit.putTable("later", threadTableSchema(),
                     {threadTableRow("a1", 1, "First"), threadTableRow("a2", 2, "Second")}, {"chat"});
  }
  DatasetChatThread config(std::shared_ptr<const DatasetRowsSource> source, const char* path = "dataset://chat/later") {
    DatasetChatThread out;
    out.threadPath = path;
    out.rowsSource = std::move(source);
    return out;
  }

  TestDatasetToolkit toolkit{host};
  // Declared before the two states, which are handed this scheduler, so it is destroyed after
  // them.
  async::FrameScheduler frames;
  int reads = 0;
  std::unique_ptr<DatasetChatThreadState> state;
  std::unique_ptr<RoomDatasetChatThreadState> room;
};

TEST_F(DatasetThreadLoadTest, TableThatAppearsAfterThreeRefusedReads) {
  state = std::make_unique<DatasetChatThreadState>(config(countedRoomRows()), nullptr, frames);
  for (int refused = 1; refused <= 3; ++refused) {
    // Both conditions matter: the search shows that the request arrived, the timer that its
    // refusal was handled. Advancing the clock before the timer is armed would spend the time for
    // nothing.
    ASSERT_TRUE(pumpUntil([&] { return int(toolkit.searches().size()) == refused && clock.pendingTimers() > 0; }));
    runQueued();
    EXPECT_FALSE(state->loadFailed()) << refused;
    EXPECT_FALSE(state->loadError()) << refused;
    // Stops one millisecond short of the delay, so a retry that came early would already show in
    // reads.
    clock.advance(499ms);
    runQueued();
    EXPECT_EQ(reads, refused);  // each retry 500 ms after the refusal
    // Put in after 499 ms of the third wait, so the fourth read is the first to find the table.
    if (refused == 3) putThreadTable();
    clock.advance(1ms);
    ASSERT_TRUE(pumpUntil([&] { return reads == refused + 1; }));
  }
  ASSERT_TRUE(pumpUntil([&] { return state->rows().storedRows().size() == 2; }));
  EXPECT_TRUE(state->rowsLoaded());
  EXPECT_FALSE(state->loadFailed());
  // One past the highest stored sequence, 2.
  EXPECT_EQ(state->rows().nextAgentSequence(), 3);
  const auto messages = state->messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1]->text, "Second");
  runQueued();
  // Three refused reads and the one that succeeded; a load that found its table queues no other.
  EXPECT_EQ(reads, 4);
}

TEST_F(DatasetThreadLoadTest, OtherReadErrorsAreShownAndTheThreadStaysLive) {
  // The error and the end are added before anyone listens, so the stream has to hold them for the
  // state's later subscription.
  auto failing = std::make_shared<const DatasetRowsSource>([](const DatasetNamespace&, const std::string&) {
    async::StreamController<std::vector<ArrowRow>> controller;
    controller.addError(RoomServerException("permission denied", 403));
    controller.close();
    return controller.stream();
  });
  state = std::make_unique<DatasetChatThreadState>(config(failing), nullptr, frames);
  ASSERT_TRUE(pumpUntil([&] { return state->loadFailed(); }));
  // A failed load still counts as loaded: the flag says that loading ended, not that rows came.
  EXPECT_TRUE(state->rowsLoaded());
  EXPECT_EQ(failureTextForm(state->loadError()), "permission denied");
  // A malformed address fails the load with its text.
  state = std::make_unique<DatasetChatThreadState>(config(failing, "dataset:///x"), nullptr, frames);
  // No pumping is needed: the address is parsed while the state is constructed, so the failure is
  // there at once.
  EXPECT_TRUE(state->loadFailed());
  EXPECT_NE(failureTextForm(state->loadError()).find("dataset thread URL must use dataset://path"), std::string::npos);
}

TEST_F(DatasetThreadLoadTest, AnOlderGenerationChangesNothing) {
  // One controller for each call of the source, in call order, so loads[1] belongs to the second
  // address.
  std::vector<async::StreamController<std::vector<ArrowRow>>> loads;
  auto source = std::make_shared<const DatasetRowsSource>([&](const DatasetNamespace&, const std::string&) {
    loads.emplace_back();
    return loads.back().stream();
  });
  state = std::make_unique<DatasetChatThreadState>(config(source), nullptr, frames);
  ASSERT_EQ(loads.size(), 1u);
  auto next = config(source, "dataset://chat/other");
  state->didUpdateWidget(next);
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_FALSE(loads[0].hasListener());  // the old load's subscription is cancelled
  EXPECT_FALSE(state->rowsLoaded());
  EXPECT_EQ(clock.pendingTimers(), 0u);
  // The new load: a refusal, then its end installs what it has while the
  // retry goes on.
  loads[1].addError(RoomServerException("table not found: other"));
  loads[1].close();
  // The refusal leaves no rows, yet the end of the stream marks the load as done, so the thread
  // can show as empty while it waits for its table.
  ASSERT_TRUE(pumpUntil([&] { return state->rowsLoaded(); }));
  EXPECT_FALSE(state->loadFailed());
  EXPECT_GT(clock.pendingTimers(), 0u);
  // A new address before the retry fires: the timer does nothing.
  state->didUpdateWidget(config(source, "dataset://chat/third"));
  ASSERT_EQ(loads.size(), 3u);
  // Past the 500 ms delay, so a retry left over from the second address would be due by now and
  // would show as a fourth load.
  clock.advance(600ms);
  runQueued();
  EXPECT_EQ(loads.size(), 3u);
}

TEST_F(DatasetThreadLoadTest, TeardownDuringALoad) {
  std::vector<async::StreamController<std::vector<ArrowRow>>> loads;
  auto source = std::make_shared<const DatasetRowsSource>([&](const DatasetNamespace&, const std::string&) {
    loads.emplace_back();
    return loads.back().stream();
  });
  state = std::make_unique<DatasetChatThreadState>(config(source), nullptr, frames);
  ASSERT_TRUE(loads.at(0).hasListener());
  state.reset();
  EXPECT_FALSE(loads[0].hasListener());
  // The refusal comes after the state is gone. It is of the kind that normally arms a retry, so a
  // pending timer would mean that the dead load still reacted.
  loads[0].addError(RoomServerException("table not found: later"));
  loads[0].close();
  runQueued();
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

// The room variant makes its rows source once: rebuilds of its parent with
// the same room and address read the table once and keep what the live
// rows hold.
TEST_F(DatasetThreadLoadTest, HundredRebuildsOneSearch) {
  // The table is there before the first read, so no refusal can add a retry to the count of
  // searches.
  putThreadTable();
  RoomDatasetChatThread settings{.room = client.get(), .threadPath = "dataset://chat/later", .agentName = "Agent"};
  room = std::make_unique<RoomDatasetChatThreadState>(settings, nullptr, frames);
  ASSERT_TRUE(pumpUntil([&] { return room->thread().rows().storedRows().size() == 2; }));
  for (int i = 0; i < 100; ++i) room->didUpdateWidget(settings);
  runQueued();
  EXPECT_EQ(toolkit.searches().size(), 1u);
  ASSERT_EQ(toolkit.searches()[0]["namespace"], Json::array({"chat"})) << toolkit.searches()[0].dump();
  EXPECT_EQ(room->thread().rows().storedRows().size(), 2u);
  // The generation would rise with a new load, so this also catches a reload that had not yet
  // reached the toolkit.
  EXPECT_EQ(room->thread().loadGeneration(), 1u);
}

}  // namespace
}  // namespace tandrel::testing
