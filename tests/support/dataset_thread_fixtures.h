#pragma once

// Dataset-backed threads as their tables hold them, for the tests of their
// message list and feed and for the chat scenes that draw them: a finished
// turn with reasoning, tool calls, commentary and a final answer; a turn
// still running; image generations; two turns of one user.

#include "conversation/dataset_threads/dataset_chat_thread.h"
#include "conversation/dataset_threads/dataset_thread_values.h"
#include "core/json.h"

#include <string>
#include <vector>

namespace tandrel::testing::dataset_threads {

// The first row's time; row times below are seconds after it.
inline constexpr Timestamp kThreadStart = Timestamp::fromMillis(1'700'000'000'000);

inline chat::DatasetThreadRow fixtureRow(const std::string& itemId, std::int64_t sequence, std::int64_t second,
                                         const char* turnId, const Json& data) {
  chat::DatasetThreadRow row;
  row.itemId = ArrowValue(itemId);
  row.sequence = ArrowValue(sequence);
  row.timestamp = ArrowValue(Timestamp::fromMicros(kThreadStart.micros() + second * 1'000'000));
  row.turnId = turnId ? ArrowValue(turnId) : ArrowValue();
  row.data = ArrowValue(data.dump());  // as a table holds it: JSON text
  return row;
}

// A question, reasoning, two tool calls (one streamed with its arguments),
// a line of commentary and the answer, 65 seconds after the question.
inline std::vector<chat::DatasetThreadRow> finishedTurnThread() {
  return {
      fixtureRow("u1", 1, 0, "T1", {{"kind", "message"}, {"role", "user"}, {"sender_name", "Ann"},
                                    {"text", "How large is the sales table?"}}),
      fixtureRow("r1", 2, 1, "T1", {{"kind", "reasoning"}, {"text", "I should count the rows.\nThen sum the sizes."}}),
      fixtureRow("t1", 3, 2, "T1", {{"type", "tandrel.agent.tool_call.started"}, {"item_id", "t1"},
                                    {"toolkit", "datasets"}, {"tool", "sql"}}),
      fixtureRow("t1", 4, 3, "T1", {{"type", "tandrel.agent.tool_call.arguments_delta"}, {"item_id", "t1"},
                                    {"delta", "{\"query\":\"select count(*) "}}),
      fixtureRow("t1", 5, 4, "T1", {{"type", "tandrel.agent.tool_call.arguments_delta"}, {"item_id", "t1"},
                                    {"delta", "from sales\"}"}}),
      fixtureRow("t1", 6, 5, "T1", {{"type", "tandrel.agent.tool_call.ended"}, {"item_id", "t1"}}),
      fixtureRow("t2", 7, 20, "T1", {{"kind", "tool_call"}, {"toolkit", "storage"}, {"tool", "read_file"},
                                     {"status", "completed"}, {"arguments", {{"path", "sales/README.md"}}},
                                     {"logs", Json::array({"read 12 lines"})}}),
      fixtureRow("c1", 8, 30, "T1", {{"kind", "message"}, {"role", "assistant"}, {"sender_name", "Analyst"},
                                     {"phase", "commentary"}, {"text", "\n  Counting the partitions next.\nmore"}}),
      fixtureRow("f1", 9, 65, "T1", {{"kind", "message"}, {"role", "assistant"}, {"sender_name", "Analyst"},
                                     {"phase", "final_answer"}, {"text", "The table has 1 204 311 rows."}}),
  };
}

// A question and the agent still at work: reasoning streamed and a call
// without its end.
inline std::vector<chat::DatasetThreadRow> runningTurnThread() {
  return {
      fixtureRow("u1", 1, 0, "T2", {{"kind", "message"}, {"role", "user"}, {"text", "Summarise the logs"}}),
      fixtureRow("r1", 2, 1, "T2", {{"type", "tandrel.agent.reasoning_content.started"}, {"item_id", "r1"}}),
      fixtureRow("r1", 3, 2, "T2", {{"type", "tandrel.agent.reasoning_content.delta"}, {"item_id", "r1"},
                                    {"text", "Reading the newest log first"}}),
      fixtureRow("t1", 4, 3, "T2", {{"kind", "tool_call"}, {"toolkit", "shell"}, {"tool", "run"},
                                    {"status", "running"}, {"arguments", {{"command", "tail -n 200 app.log"}}}}),
  };
}

// Three generated images: finished, still generating, failed.
inline std::vector<chat::DatasetThreadRow> imageGenerationThread() {
  const auto image = [](const char* id, const char* status) {
    return Json{{"kind", "image_generation"}, {"status", status}, {"call_id", std::string("call-") + id},
                {"message", {{"type", "tandrel.agent.image_generation.completed"},
                             {"images", Json::array({{{"uri", std::string("dataset://images?id=") + id},
                                                      {"width", 1024}, {"height", 768}}})}}}};
  };
  return {
      fixtureRow("u1", 1, 0, "T3", {{"kind", "message"}, {"role", "user"}, {"text", "Draw three lighthouses"}}),
      fixtureRow("i1", 2, 4, "T3", image("i1", "completed")),
      fixtureRow("i2", 3, 5, "T3", image("i2", "in_progress")),
      fixtureRow("i3", 4, 6, "T3", {{"kind", "image_generation"}, {"status", "failed"}, {"call_id", "call-i3"}}),
      fixtureRow("f1", 5, 7, "T3", {{"kind", "message"}, {"role", "assistant"}, {"text", "Two of three are ready."}}),
  };
}

// Two turns of one user, the second after a compaction notice.
inline std::vector<chat::DatasetThreadRow> twoTurnsThread() {
  return {
      fixtureRow("u1", 1, 0, "T4", {{"kind", "message"}, {"role", "user"}, {"sender_name", "Ann"}, {"text", "First"}}),
      fixtureRow("t1", 2, 1, "T4", {{"kind", "tool_call"}, {"tool", "list"}, {"status", "completed"}}),
      fixtureRow("f1", 3, 2, "T4", {{"kind", "message"}, {"role", "assistant"}, {"text", "One"}}),
      fixtureRow("k1", 4, 3, nullptr, {{"kind", "compaction"}}),
      fixtureRow("u2", 5, 4, "T5", {{"kind", "message"}, {"role", "user"}, {"sender_name", "Ann"}, {"text", "Second"}}),
      fixtureRow("u3", 6, 5, "T5", {{"kind", "message"}, {"role", "user"}, {"sender_name", "Ann"}, {"text", "And more"}}),
      fixtureRow("t2", 7, 6, "T5", {{"kind", "tool_call"}, {"tool", "list"}, {"status", "completed"}}),
      fixtureRow("f2", 8, 3600 + 66, "T5", {{"kind", "message"}, {"role", "assistant"}, {"text", "Two"}}),
  };
}

}  // namespace tandrel::testing::dataset_threads
