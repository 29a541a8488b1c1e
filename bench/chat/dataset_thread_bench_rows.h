#pragma once

// A dataset-backed thread as its table holds it, for the benchmarks of its
// message list, feed and screen: turns of ten rows (the question, reasoning,
// a streamed tool call, a finished call, streamed commentary and the answer).

#include "conversation/dataset_threads/dataset_chat_thread.h"
#include "conversation/dataset_threads/dataset_thread_values.h"
#include "core/json.h"

#include <string>
#include <vector>

namespace tandrel::bench {

using tandrel::chat::DatasetThreadRow;

inline constexpr std::int64_t kStart = 1'700'000'000'000'000;

inline DatasetThreadRow benchRow(int i, const Json& data) {
  DatasetThreadRow row;
  row.itemId = ArrowValue("item-" + std::to_string(i));
  row.sequence = ArrowValue(std::int64_t(i));
  row.timestamp = ArrowValue(Timestamp::fromMicros(kStart + std::int64_t(i) * 1000));
  row.turnId = ArrowValue("turn-" + std::to_string(i / 10));
  row.data = ArrowValue(data.dump());
  return row;
}

// Turns of ten rows: the question, reasoning, a streamed tool call (started,
// argument delta, ended), a finished call, streamed commentary (started,
// delta, ended) and the answer.
inline std::vector<DatasetThreadRow> storedThread(int count) {
  std::vector<DatasetThreadRow> rows;
  rows.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i) {
    const auto n = std::to_string(i / 10);
    const auto call = "call-" + n;
    const auto said = "said-" + n;
    Json data;
    switch (i % 10) {
      case 0: data = {{"kind", "message"}, {"role", "user"}, {"sender_name", "Ann"}, {"text", "Question " + n}}; break;
      case 1: data = {{"kind", "reasoning"}, {"text", "Thinking about " + n}}; break;
      case 2: data = {{"type", "tandrel.agent.tool_call.started"}, {"item_id", call}, {"tool", "sql"}}; break;
      case 3:
        data = {{"type", "tandrel.agent.tool_call.arguments_delta"}, {"item_id", call},
                {"delta", "{\"query\":\"select " + n + "\"}"}};
        break;
      case 4: data = {{"type", "tandrel.agent.tool_call.ended"}, {"item_id", call}}; break;
      case 5:
        data = {{"kind", "tool_call"}, {"tool", "read_file"}, {"status", "completed"},
                {"arguments", {{"path", "r" + n + ".csv"}}}, {"logs", Json::array({"read 120 lines"})}};
        break;
      case 6: data = {{"type", "tandrel.agent.text_content.started"}, {"item_id", said}, {"phase", "commentary"}}; break;
      case 7: data = {{"type", "tandrel.agent.text_content.delta"}, {"item_id", said}, {"text", "Looking at " + n}}; break;
      case 8: data = {{"type", "tandrel.agent.text_content.ended"}, {"item_id", said}}; break;
      default:
        data = {{"kind", "message"}, {"role", "assistant"}, {"sender_name", "Analyst"}, {"phase", "final_answer"},
                {"text", std::string(300, 'x') + " answer " + n}};
        break;
    }
    rows.push_back(benchRow(i, data));
  }
  return rows;
}

}  // namespace tandrel::bench
