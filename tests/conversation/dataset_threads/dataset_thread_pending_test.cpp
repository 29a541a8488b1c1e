// The turns a dataset thread shows as pending: steers read from a table
// that apache-arrow wrote, served by the test room's dataset toolkit, and
// the rules that merge the sources and drop the turns the feed shows.

#include "conversation/dataset_threads/dataset_thread_pending.h"

#include "conversation/dataset_threads/dataset_chat_thread_state.h"
#include "core/text_codec.h"
#include "support/node_process.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/room_client_fixture.h"
#include "support/test_support.h"
#include "tandrel/datasets/datasets_client.h"

#include <gtest/gtest.h>

namespace tandrel::testing {
namespace {

using namespace tandrel::chat;

// Follows pending turns from stored rows to the merged list a thread shows. The first test takes
// the whole path: a Node script writes the rows as Arrow bytes, the toolkit serves them, the
// client searches them and a state picks out the steers. The second installs rows directly into a
// state, and the last calls the matching and merging functions on messages built by hand. Expected
// lists are compared as short texts in order, so a wrong position fails as a wrong text does. The
// namespace in this prefix has to be the one putTable stores under.
constexpr const char* kPendingThread = "dataset://pending/";

// "id awaiting|accepted 'text' urls… by sender".
std::string describePending(const PendingAgentMessage& message) {
  std::string out = message.id + (message.awaitingAcceptance ? " awaiting '" : " accepted '") + message.text + "'";
  for (const auto& attachment : message.attachments) out += " " + attachment.url;
  if (message.senderName) out += " by " + *message.senderName;
  return out;
}

std::vector<std::string> describeAll(const std::vector<PendingAgentMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& message : messages) out.push_back(describePending(message));
  return out;
}

// The id serves as both item id and message id; an outcome row refers to the steer by it.
Json steerRow(const char* id, std::int64_t sequence, Json content) {
  return {{"item_id", id},
          {"sequence", sequence},
          {"data",
           {{"type", "tandrel.agent.turn.steer"},
            {"message_id", id},
            {"turn_id", "T1"},
            {"sender_name", "Ann"},
            {"content", std::move(content)}}}};
}
// A string literal picks this overload, since it converts to a pointer more readily than to a
// Json; the text becomes the only content part.
Json steerRow(const char* id, std::int64_t sequence, const char* text) {
  return steerRow(id, sequence, Json::array({{{"type", "text"}, {"text", text}}}));
}
// The item id, such as o-s1-2, differs from the steer's, so only source_message_id links the two.
// Its blanks are deliberate: " s1 " still has to match s1.
Json outcomeRow(const char* type, const char* source, std::int64_t sequence) {
  return {{"item_id", std::string("o-") + source + "-" + std::to_string(sequence)},
          {"sequence", sequence},
          {"data", {{"type", type}, {"source_message_id", std::string(" ") + source + " "}, {"turn_id", "T1"}}}};
}

class DatasetThreadPendingTest : public RoomClientFixture {
protected:
  void SetUp() override { startClient(); }
  // Same order as any state test needs: the state ends first, then what it queued runs while the
  // client and the toolkit still exist.
  ~DatasetThreadPendingTest() override {
    state.reset();
    async::drainMicrotasks();
  }

  // Writes the rows as the table `name` with apache-arrow.
  void putTable(const std::string& name, Json rows) {
    // The rows came by value, so adding a timestamp leaves the case's own rows as they were.
    for (auto& row : rows) {
      // One second per sequence step: sequence 5 gives 1,700,000,005,000,000 microseconds. The
      // whole seconds are what the later check of createdAt relies on.
      row["timestamp_us"] = 1'700'000'000'000'000 + row["sequence"].get<std::int64_t>() * 1'000'000;
    }
    const auto written = runNodeScript(
        sourceDir() + "/tests/conversation/dataset_threads/dataset_thread_run_table.mjs", {rows.dump()});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    const Json out = Json::parse(written.out);
    std::vector<QByteArray> batches;
    for (const auto& batch : out["batches"]) batches.push_back(base64Decode(batch.get<std::string>()));
    // The bytes are stored as the script wrote them, so the client has to decode apache-arrow's
    // own output.
    toolkit.putTableStreams(name, base64Decode(out["schema"].get<std::string>()), std::move(batches), {"pending"});
  }
  std::shared_ptr<const DatasetRowsSource> roomRows() {
    return std::make_shared<const DatasetRowsSource>([this](const DatasetNamespace& ns, const std::string& table) {
      DatasetSearch search;
      search.namespacePath = ns;
      return client->datasets().searchStream(table, std::move(search)).map([](const ArrowRecordBatch& batch) {
        return batch.toRows();
      });
    });
  }

  TestDatasetToolkit toolkit{host};
  async::FrameScheduler frames;
  std::unique_ptr<DatasetChatThreadState> state;
};

TEST_F(DatasetThreadPendingTest, SteersReadFromTheTable) {
  struct Case {
    const char* name;
    Json rows;
    std::vector<std::string> pending;
  };
  // An outcome acts only on a steer already seen in row order. Steered and rejected remove it,
  // accepted keeps it and changes its state. With the steer at 5 and the outcome at 4, the outcome
  // comes first, finds nothing to remove, and the steer stays pending. A steer with neither text
  // nor attachment is left out, while a file alone is enough.
  const std::vector<Case> cases = {
      {"steered", {steerRow("s1", 1, "Go"), outcomeRow("tandrel.agent.turn.steered", "s1", 2)}, {}},
      {"rejected", {steerRow("s1", 1, "Go"), outcomeRow("tandrel.agent.turn.steer.rejected", "s1", 2)}, {}},
      // Accepted: in its place still (the combined list puts it first).
      {"accepted",
       {steerRow("s2", 1, "Later"), steerRow("s1", 2, "Go"), outcomeRow("tandrel.agent.turn.steer.accepted", "s1", 3)},
       {"s2 awaiting 'Later' by Ann", "s1 accepted 'Go' by Ann"}},
      // Rows count in row order, not in table order.
      {"outcome_sorts_first",
       {steerRow("s1", 5, "Go"), outcomeRow("tandrel.agent.turn.steered", "s1", 4)},
       {"s1 awaiting 'Go' by Ann"}},
      {"blank_and_file_only",
       {steerRow("s1", 1, Json::array({{{"type", "text"}, {"text", "  "}}})),
        steerRow("s2", 2, Json::array({{{"type", "file"}, {"url", " room:///a.png "}}}))},
       {"s2 awaiting '' room:///a.png by Ann"}},
      {"later_steer_replaces", {steerRow("s1", 1, "Go"), steerRow("s1", 2, "Go now")}, {"s1 awaiting 'Go now' by Ann"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name doubles as the table name, so each case reads its own table although earlier
    // ones remain in the toolkit.
    putTable(c.name, c.rows);
    DatasetChatThread config;
    config.threadPath = std::string(kPendingThread) + c.name;
    config.rowsSource = roomRows();
    state = std::make_unique<DatasetChatThreadState>(config, nullptr, frames);
    ASSERT_TRUE(pumpUntil([&] { return state->rowsLoaded(); }));
    // Checked apart from rowsLoaded, which turns true for a failed load too.
    ASSERT_FALSE(state->loadFailed()) << failureTextForm(state->loadError());
    // Settled steers and their outcomes stay among the stored rows; only the pending list leaves
    // them out.
    EXPECT_EQ(state->rows().storedRows().size(), c.rows.size());
    const auto pending = state->pendingSteeringMessagesFromDatasetRows();
    EXPECT_EQ(describeAll(pending), c.pending);
    for (const auto& message : pending) {
      EXPECT_EQ(message.path, config.threadPath);
      EXPECT_EQ(message.type, "tandrel.agent.turn.steer");
      // Holds for the accepted steer as well: acceptance ends one wait, and only the steered
      // outcome ends the other.
      EXPECT_TRUE(message.awaitingApplication);
      EXPECT_EQ(message.createdAt->millis() % 1000, 0);
    }
  }
}

// The steering rows are found again whenever the stored rows change, not
// only the first time they are asked for.
TEST_F(DatasetThreadPendingTest, SteersFollowTheStoredRowsAsTheyChange) {
  // Builds the row a load would deliver, with data as JSON text. Timestamps rise with the
  // sequence, so both give the same order.
  const auto row = [](const Json& json) {
    DatasetThreadRow out;
    out.itemId = ArrowValue(json["item_id"].get<std::string>());
    out.sequence = ArrowValue(json["sequence"].get<std::int64_t>());
    out.timestamp = ArrowValue(Timestamp::fromMicros(1'700'000'000'000'000 + json["sequence"].get<std::int64_t>()));
    out.turnId = ArrowValue("T1");
    out.data = ArrowValue(json["data"].dump());
    return out;
  };
  DatasetChatThread config;
  // No rows source is set; the rows come from the finishFirstRowsLoad calls below.
  config.threadPath = std::string(kPendingThread) + "changing";
  state = std::make_unique<DatasetChatThreadState>(config, nullptr, frames);
  state->finishFirstRowsLoad({row(steerRow("s1", 1, "Go"))});
  EXPECT_EQ(describeAll(state->pendingSteeringMessagesFromDatasetRows()),
            std::vector<std::string>{"s1 awaiting 'Go' by Ann"});
  // The list was already asked for once, so a result kept from that call would lack s2 here.
  state->finishFirstRowsLoad({row(steerRow("s1", 1, "Go")), row(steerRow("s2", 2, "Then"))});
  EXPECT_EQ(describeAll(state->pendingSteeringMessagesFromDatasetRows()),
            (std::vector<std::string>{"s1 awaiting 'Go' by Ann", "s2 awaiting 'Then' by Ann"}));
  // The outcome at 3 follows both steers and names s1 only, so s2 has to survive.
  state->finishFirstRowsLoad({row(steerRow("s1", 1, "Go")), row(steerRow("s2", 2, "Then")),
                              row(outcomeRow("tandrel.agent.turn.steered", "s1", 3))});
  EXPECT_EQ(describeAll(state->pendingSteeringMessagesFromDatasetRows()),
            std::vector<std::string>{"s2 awaiting 'Then' by Ann"});
}

// The acceptance flag keeps its default, which describePending prints as awaiting.
PendingAgentMessage pendingTurn(const char* id, const char* text, std::vector<const char*> urls = {}) {
  PendingAgentMessage out;
  out.id = id;
  out.type = "tandrel.agent.turn.start";
  out.path = "dataset://chat/t";
  out.text = text;
  for (const auto* url : urls) out.attachments.push_back({url, std::nullopt});
  return out;
}

DatasetThreadMessage feedMessage(const char* id, const char* role, const char* text,
                                 std::vector<const char*> urls = {}, const char* kind = "message") {
  DatasetThreadMessage out;
  out.itemId = id;
  out.kind = kind;
  out.role = role;
  out.text = text;
  for (const auto* url : urls) out.attachments.push_back({url, std::nullopt});
  return out;
}

TEST(DatasetThreadPendingRulesTest, TheFeedHidesWhatItShows) {
  auto newThread = pendingTurn("n1", "Hi", {"room:///docs/a.txt"});
  newThread.isNewThread = true;
  struct Case {
    DatasetThreadMessage message;
    PendingAgentMessage pending;
    bool shown;
  };
  const std::vector<Case> cases = {
      {feedMessage("p1", "user", " Hi "), pendingTurn("p1", "Hi"), true},
      {feedMessage("p1", "user", "Other"), pendingTurn("p1", "Hi"), false},
      {feedMessage("p2", "user", "Hi"), pendingTurn("p1", "Hi"), false},
      {feedMessage("p1", "agent", "Hi"), pendingTurn("p1", "Hi"), false},
      {feedMessage("p1", "user", "Hi", {}, "reasoning"), pendingTurn("p1", "Hi"), false},
      {feedMessage("p1", "user", "anything", {"/a.txt"}), pendingTurn("p1", " ", {"room:///a.txt"}), true},
      {feedMessage("p1", "user", "Hi", {"b.txt"}), pendingTurn("p1", "Hi", {"a.txt"}), false},
      // A new thread's turn is matched by content whatever the item id.
      {feedMessage("m9", "user", "Hi", {"/docs/a.txt"}), newThread, true},
      {feedMessage("m9", "user", "Hi", {"docs/b.txt"}), newThread, false},
      {feedMessage("m9", "agent", "Hi", {"docs/a.txt"}), newThread, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(datasetThreadMessageMatchesPendingAgentMessage(cases[i].message, cases[i].pending), cases[i].shown) << i;
  }

  // A later source replaces an entry in place; accepted turns come first;
  // the shown ones go.
  const std::vector<PendingAgentMessage> status = {pendingTurn("a", "old"), pendingTurn("b", "B"), pendingTurn("c", "C")};
  auto accepted = pendingTurn("b", "B accepted");
  accepted.awaitingAcceptance = false;
  const std::vector<PendingAgentMessage> controller = {pendingTurn("a", "new"), accepted};
  const std::vector<PendingAgentMessage> steers = {pendingTurn("d", "D")};
  const std::vector<DatasetThreadMessagePtr> messages = {
      std::make_shared<const DatasetThreadMessage>(feedMessage("c", "user", "C"))};
  // The order of the pointers is the order of precedence: were status listed after controller,
  // "old" would replace "new".
  EXPECT_EQ(describeAll(combinePendingMessages({&status, &controller, &steers}, messages)),
            (std::vector<std::string>{"b accepted 'B accepted'", "a awaiting 'new'", "d awaiting 'D'"}));
}

}  // namespace
}  // namespace tandrel::testing
