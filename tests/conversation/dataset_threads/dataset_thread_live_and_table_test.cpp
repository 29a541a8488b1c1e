// One agent run seen two ways: streamed live by the scripted agent over room
// messaging, and as the rows of the thread's table, written by apache-arrow
// and read through the test room's dataset toolkit. Both give the same
// messages and feed, and once the table's rows arrive they take the place
// of the live rows.

#include "conversation/dataset_threads/dataset_chat_thread_state.h"

#include "arrow/record_batch.h"
#include "conversation/dataset_threads/dataset_thread_feed.h"
#include "conversation/dataset_threads/dataset_thread_values.h"
#include "conversation/threads/chat_thread_controller.h"
#include "core/text_codec.h"
#include "support/chat_scripted_room_agent.h"
#include "support/node_process.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/peers/test_messaging_toolkit.h"
#include "support/room_client_fixture.h"
#include "tandrel/datasets/datasets_client.h"
#include "tandrel/services/messaging_client.h"
#include "tandrel_agents/chat/chat_client_messaging.h"

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace {

using testing::pumpUntil;

// Runs one scripted turn and compares two routes to the thread's messages. On the live route the
// agent's events reach the thread state through the chat session and become live rows. On the
// other, the events the session holds are written out as table rows, encoded by a Node script, put
// into the test toolkit's table and read back with a search. Both end in message lists and feed
// items that are compared as strings. The order is fixed: the turn must have finished and its live
// rows settled before the table is made from the session, and the table's rows are applied to the
// live state last.
constexpr const char* kRunThread = "dataset://chat/run";

// A turn of work: reasoning, commentary, a tool call with streamed
// arguments and logs, and the final answer.
void streamWork(testing::ScriptedChatAgent& agent, const std::string& threadId, const std::string& turnId) {
  // Adds the type prefix and the three ids to every event, so the calls below give only what
  // differs. The fields come in by value because they are changed and then moved on.
  const auto send = [&](const char* type, const std::string& item, Json fields) {
    fields["type"] = std::string("tandrel.agent.") + type;
    fields["thread_id"] = threadId;
    fields["turn_id"] = turnId;
    fields["item_id"] = item;
    agent.reply(std::move(fields));
  };
  send("reasoning_content.started", "think", Json::object());
  send("reasoning_content.delta", "think", {{"text", "Which files"}});
  send("reasoning_content.delta", "think", {{"text", " matter?"}});
  send("reasoning_content.ended", "think", Json::object());
  send("text_content.started", "note", {{"phase", "commentary"}});
  send("text_content.delta", "note", {{"text", "Listing the folder"}});
  send("text_content.ended", "note", Json::object());
  send("tool_call.started", "call", {{"toolkit", "storage"}, {"tool", "list"}});
  // Neither piece is valid JSON alone; joined they read {"path": "reports"}.
  send("tool_call.arguments_delta", "call", {{"delta", "{\"path\": "}});
  send("tool_call.arguments_delta", "call", {{"delta", "\"reports\"}"}});
  // The outer braces make lines an array, here with one object that holds source and text.
  send("tool_call.log_delta", "call", {{"lines", {{{"source", "stdout"}, {"text", "3 files"}}}}});
  send("tool_call.ended", "call", {{"toolkit", "storage"}, {"tool", "list"}});
  send("text_content.started", "answer", {{"phase", "final_answer"}});
  send("text_content.delta", "answer", {{"text", "There are "}});
  send("text_content.delta", "answer", {{"text", "three reports."}});
  send("text_content.ended", "answer", Json::object());
  // Comes after the last item has ended. The test takes the turn's end as the sign that the whole
  // script has been sent.
  agent.finishTurn(threadId, turnId);
}

// Unset phases and turns become "-", so a missing value differs visibly from an empty one. Times
// are not part of the text.
std::vector<std::string> describeMessages(const std::vector<DatasetThreadMessagePtr>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) {
    out.push_back(m->itemId + "|" + m->kind + "|" + m->role + "|" + m->text + "|" + m->phase.value_or("-") + "|" +
                  m->turnId.value_or("-"));
  }
  return out;
}

std::vector<std::string> describeFeed(const std::vector<DatasetThreadMessagePtr>& messages) {
  std::vector<std::string> out;
  // No turn is given as running, so a finished turn's duration ends at its answer, and the current
  // time passed here doesn't alter it.
  for (const auto& item : buildDatasetThreadFeedItems(messages, {std::nullopt, nullptr, "Agent", async::now()})) {
    if (!item.isDetailGroup()) {
      out.push_back(item.message->itemId);
      continue;
    }
    std::string ids;
    // A space follows every id, the last one too, hence the blank before the closing bracket in
    // "[think note call ]".
    for (const auto& message : item.detailGroup->messages) ids += message->itemId + " ";
    out.push_back("[" + ids + "] " + item.detailGroup->collapsedText + " / " + item.detailGroup->authorName);
  }
  return out;
}

class DatasetThreadLiveAndTableTest : public testing::RoomClientFixture {
protected:
  // The state was given plain pointers to the chat client and the controller, so it goes first.
  // Work still queued then runs while the frames, the agent, the toolkits and the base fixture are
  // alive; after this body they are torn down as well.
  ~DatasetThreadLiveAndTableTest() override {
    state.reset();
    chat.reset();
    controller.reset();
    async::drainMicrotasks();
  }

  void SetUp() override {
    // Registered before the agent joins, so no turn can arrive without its script.
    agent.agent().onTurnText("work", [this](const std::string& threadId, const std::string& turnId, const std::string&) {
      streamWork(agent.agent(), threadId, turnId);
    });
    auto& room = startClient();
    room.localParticipant()->setAttribute("name", "Ann");
    room.messaging().enable();
    // The agent joins only once the client's own messaging is online, and the chat client that
    // talks to it is made after that.
    ASSERT_TRUE(pumpUntil([&] { return room.messaging().isOnline(); }));
    agent.join(connection(0));
    chat = std::make_unique<MessagingChatClient>(std::string("Agent"), room);
    controller = std::make_unique<ChatThreadController>(&room);
  }

  // The session's events as the agent's table records them.
  Json tableRows() const {
    Json rows = Json::array();
    // Numbers the events from 1 in the order the session holds them, which gives the table the
    // order of the live run.
    std::int64_t sequence = 1;
    for (const auto& event : state->threadSession()->messages()) {
      const auto payload = event->payload();
      const auto value = arrowValueFromJson(payload);
      rows.push_back({{"item_id", payloadItemId(value)},
                      {"sequence", sequence++},
                      {"timestamp_us", event->createdAt().micros()},
                      {"turn_id", payloadTurnId(value) ? Json(*payloadTurnId(value)) : Json()},
                      {"data", payload}});
    }
    return rows;
  }

  std::vector<DatasetThreadRow> readTable(const Json& rows) {
    // The rows go to the script as one JSON argument. It answers on standard output with a JSON
    // object holding the schema and the batches in base64.
    const auto written = testing::runNodeScript(
        testing::sourceDir() + "/tests/conversation/dataset_threads/dataset_thread_run_table.mjs", {rows.dump()});
    // Doesn't stop the test, but puts the script's error output in the report before the parse
    // below fails on unusable output.
    EXPECT_EQ(written.exitCode, 0) << written.err;
    const Json out = Json::parse(written.out);
    std::vector<QByteArray> batches;
    for (const auto& batch : out["batches"]) batches.push_back(base64Decode(batch.get<std::string>()));
    // The name and the namespace match the parts of kRunThread, and the search below has to use
    // the same two to find the table.
    tables.putTableStreams("run", base64Decode(out["schema"].get<std::string>()), std::move(batches), {"chat"});
    DatasetSearch search;
    search.namespacePath = std::vector<std::string>{"chat"};
    std::vector<DatasetThreadRow> table;
    for (const auto& batch : testing::waitFor(client->datasets().search("run", search))) {
      for (const auto& row : batch.toRows()) table.push_back(DatasetThreadRow::fromArrowRow(row));
    }
    return table;
  }

  testing::TestMessagingToolkit messaging{host};
  testing::TestDatasetToolkit tables{host};
  // Keeps using the messaging toolkit it is built from, so it is declared after it and destroyed
  // before it.
  testing::ScriptedRoomAgent agent{messaging};
  async::FrameScheduler frames;
  std::unique_ptr<MessagingChatClient> chat;
  std::unique_ptr<ChatThreadController> controller;
  std::unique_ptr<DatasetChatThreadState> state;
};

TEST_F(DatasetThreadLiveAndTableTest, LiveRunAndItsTableShowTheSame) {
  DatasetChatThread config;
  config.chatClient = chat.get();
  config.threadPath = kRunThread;
  config.controller = controller.get();
  config.agentName = "Agent";
  state = std::make_unique<DatasetChatThreadState>(config, nullptr, frames);
  // The message is sent only after the session has finished loading.
  ASSERT_TRUE(pumpUntil([&] { return state->threadSession()->loadState().phase == ChatThreadSessionLoadPhase::loaded; }));
  // The result of sending is not awaited; the waits below watch for its effects instead.
  state->threadSession()->sendText({.text = "work please"}).ignore();
  ASSERT_TRUE(pumpUntil([&] {
    for (const auto& event : state->threadSession()->messages()) {
      if (event->message()->type() == "tandrel.agent.turn.ended") return true;
    }
    return false;
  }));
  // The turn's end in the session's events is not enough, because the comparison needs the live
  // rows. The check for the key comes first, as at() throws for a missing one.
  ASSERT_TRUE(pumpUntil([&] { return state->rows().liveRows().contains("answer") &&
                                     textForm(fieldOf(state->rows().liveRows().at("answer")->row.data, "status")) ==
                                         "completed"; }));

  const auto live = state->messages();
  const auto liveMessages = describeMessages(live);
  // The user's message, the reasoning, the commentary, the call and the answer make five. Without
  // this check two equally empty lists would pass as equal.
  ASSERT_GE(liveMessages.size(), 5u) << ::testing::PrintToString(liveMessages);

  const auto table = readTable(tableRows());
  // A separate set of rows that never saw the live run, so whatever it shows comes from the table
  // alone.
  DatasetThreadRows tableOnly;
  DatasetThreadRows::RowMap map;
  tableOnly.applyRowsToMap(table, map);
  tableOnly.installStoredRows(map);
  const auto stored = datasetThreadMessages(tableOnly);
  EXPECT_EQ(describeMessages(stored), liveMessages);
  EXPECT_EQ(describeFeed(stored), describeFeed(live));
  // Item 0 is the user's message and item 1 the group; the answer is a row of its own after it.
  // The script sends everything at once, so the time stays below a second.
  EXPECT_EQ(describeFeed(live)[1], "[think note call ] Worked for 0s / Agent");

  // The table's rows arrive: the live rows they record go, the list stays.
  DatasetThreadRows::RowMap load;
  EXPECT_TRUE(state->applyRowsToMap(table, load));
  // Checked before the load is finished: applying the rows to the map is already enough to remove
  // the live rows they record.
  for (const char* item : {"think", "note", "call", "answer"}) EXPECT_FALSE(state->rows().liveRows().contains(item)) << item;
  EXPECT_TRUE(state->debugRows().empty());
  // The live rows of the four items are gone by now, so the messages compared next must come from
  // the table's rows.
  state->finishFirstRowsLoad(table);
  EXPECT_EQ(describeMessages(state->messages()), liveMessages);
}

}  // namespace
}  // namespace tandrel::chat
