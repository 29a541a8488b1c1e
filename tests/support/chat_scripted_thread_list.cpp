// The scripted agent's thread list: what an agent that keeps its threads
// answers to watch, list, rename and delete requests, and the room agent's
// view of the agent messages it was sent.

#include "support/chat_scripted_agent.h"
#include "support/chat_scripted_room_agent.h"

#include <algorithm>

namespace tandrel::testing {

namespace {

// A missing key or a value that is not a string reads as empty text instead of throwing, so the
// handlers below tolerate incomplete requests.
std::string threadListText(const Json& message, const char* key) {
  auto it = message.find(key);
  return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// The thread is stored whether or not anyone watches; without a watch it shows up only in a later
// list answer. The push copies the entry, which leaves the original free to be moved into the
// announcement.
void ScriptedChatAgent::addThread(Json entry) {
  threads.push_back(entry);
  if (watchingThreads) reply({{"type", "tandrel.agent.thread.created"}, {"thread", std::move(entry)}});
}

// The handlers share `threads` and `watchingThreads` with addThread. The watch flag gates only the
// created message there; rename and delete answer regardless of it.
void ScriptedChatAgent::addThreadListHandlers() {
  on("tandrel.agent.thread.watch", [this](const Json&) { watchingThreads = true; });
  on("tandrel.agent.thread.unwatch", [this](const Json&) { watchingThreads = false; });
  on("tandrel.agent.thread.list", [this](const Json& message) {
    // Negative values count as 0, and the answer reports these adjusted numbers rather than the
    // requested ones.
    const auto offset = std::max<std::int64_t>(0, message.value("offset", std::int64_t{0}));
    const auto limit = std::max<std::int64_t>(0, message.value("limit", std::int64_t{200}));
    Json page = Json::array();
    // With 5 threads, offset 3 and limit 10 give indexes 3 and 4; offset 9 gives an empty page,
    // while the total stays 5.
    for (std::int64_t i = offset; i < static_cast<std::int64_t>(threads.size()) && i < offset + limit; ++i) {
      page.push_back(threads[static_cast<std::size_t>(i)]);
    }
    reply({{"type", "tandrel.agent.thread.listed"},
           {"source_message_id", threadListText(message, "message_id")},
           {"threads", std::move(page)},
           {"total", threads.size()},
           {"offset", offset},
           {"limit", limit}});
  });
  on("tandrel.agent.thread.rename", [this](const Json& message) {
    const auto path = threadListText(message, "thread_id");
    // The loop does not stop at the first match: entries sharing a path are all renamed, each with
    // its own updated message. An unknown path gets no answer.
    for (auto& entry : threads) {
      if (threadListText(entry, "path") != path) continue;
      entry["name"] = threadListText(message, "name");
      reply({{"type", "tandrel.agent.thread.updated"}, {"thread", entry}});
    }
  });
  on("tandrel.agent.thread.delete", [this](const Json& message) {
    const auto path = threadListText(message, "thread_id");
    const auto removed = std::remove_if(threads.begin(), threads.end(),
                                        [&](const Json& entry) { return threadListText(entry, "path") == path; });
    // remove_if returns the end when nothing matched, so an unknown path is met with silence.
    // Several matches go together under one deleted message.
    if (removed == threads.end()) return;
    threads.erase(removed, threads.end());
    reply({{"type", "tandrel.agent.thread.deleted"}, {"path", path}});
  });
}

// Two types are checked: the room message's own, then the "type" inside its body, which must match
// in full, prefix included.
std::vector<Json> ScriptedRoomAgent::agentMessagesOf(const std::string& type) const {
  std::vector<Json> out;
  for (const auto& sent : receivedOf("agent-message")) {
    if (threadListText(sent.message, "type") == type) out.push_back(sent.message);
  }
  return out;
}

}  // namespace tandrel::testing
