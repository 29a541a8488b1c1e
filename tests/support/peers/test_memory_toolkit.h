#pragma once

// The room's "memory" toolkit for tests, on a RoomToolHost: every one of its
// twelve tools answers with the content set in `answers` (plausible
// defaults to start with); the arguments of each call are recorded on the
// host and read back with `lastArguments`.

#include "core/json.h"
#include "support/peers/room_tool_host.h"

#include <map>
#include <string>

namespace tandrel::testing {

class TestMemoryToolkit final {
public:
  static constexpr const char* kTools[] = {"create",       "drop",         "list",         "inspect",
                                           "optimize",     "query",        "ingest_text",  "recall",
                                           "upsert_nodes", "upsert_relationships", "delete_entities",
                                           "delete_relationships"};

  explicit TestMemoryToolkit(RoomToolHost& host);

  // What each tool answers.
  std::map<std::string, ContentPtr> answers;
  void answerJson(const std::string& tool, Json json) { answers[tool] = std::make_shared<JsonContent>(std::move(json)); }

  // The JSON arguments of the last call of `tool` (null when none).
  [[nodiscard]] Json lastArguments(const std::string& tool) const;

private:
  RoomToolHost& host_;
};

}  // namespace tandrel::testing
