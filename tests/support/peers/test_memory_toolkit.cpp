#include "support/peers/test_memory_toolkit.h"

namespace tandrel::testing {

TestMemoryToolkit::TestMemoryToolkit(RoomToolHost& host) : host_(host) {
  for (const char* tool : {"create", "drop", "upsert_nodes", "upsert_relationships"}) {
    answers[tool] = std::make_shared<EmptyContent>();
  }
  answerJson("list", {{"memories", {"notes"}}});
  answerJson("inspect", {{"name", "notes"}, {"namespace", nullptr}, {"path", "/memory/notes"}});
  answerJson("optimize", {{"name", "notes"}});
  answerJson("query", {{"results", Json::array()}});
  answerJson("ingest_text", {{"name", "notes"}, {"stats", Json::object()}});
  answerJson("recall", {{"name", "notes"}, {"query", "q"}});
  answerJson("delete_entities", {{"name", "notes"}});
  answerJson("delete_relationships", {{"name", "notes"}});
  for (const char* tool : kTools) {
    host_.addTool("memory", tool, HostedTool::answering([this, name = std::string(tool)](HostedToolCall&) {
                    return answers.at(name);
                  }));
  }
}

Json TestMemoryToolkit::lastArguments(const std::string& tool) const {
  const auto calls = host_.callsOf("memory", tool);
  if (calls.empty()) return nullptr;
  const auto* content = contentAs<JsonContent>(calls.back()->input());
  return content ? content->json() : Json(nullptr);
}

}  // namespace tandrel::testing
