// The client toolkits a thread offers to agents, and their calls.

#include "conversation/threads/chat_thread_controller.h"

#include "core/errors.h"
#include "tandrel_agents/chat/chat_text.h"
#include "tandrel_agents/messages/agent_message_kinds.h"

#include <algorithm>

namespace tandrel::chat {

std::vector<ToolkitPtr> ChatThreadController::clientToolkits() const {
  std::vector<ToolkitPtr> out;
  for (const auto& [name, toolkit] : clientToolkits_) out.push_back(toolkit);
  return out;
}

// Entries are keyed by the trimmed name, so " files " and "files" share one. Adding a name again
// swaps the toolkit in place and keeps its position, which the listing methods follow. A blank
// name throws before anything changes.
void ChatThreadController::addClientToolkit(ToolkitPtr toolkit) {
  const std::string key = chatTrimmed(toolkit->name());
  if (key.empty()) throw ArgumentError("toolkit.name", "Client toolkit name is required.", toolkit->name());
  const auto it = std::find_if(clientToolkits_.begin(), clientToolkits_.end(),
                               [&](const auto& entry) { return entry.first == key; });
  if (it == clientToolkits_.end()) {
    clientToolkits_.emplace_back(key, std::move(toolkit));
  } else {
    it->second = std::move(toolkit);
  }
  notify();
}

// Trims the name as addClientToolkit does, so both meet on the same key. An unknown name changes
// nothing and tells no listener.
void ChatThreadController::removeClientToolkit(std::string_view name) {
  const auto key = chatTrimmedView(name);
  if (std::erase_if(clientToolkits_, [&](const auto& entry) { return entry.first == key; })) notify();
}

std::vector<ClientToolkitDescription> ChatThreadController::clientToolkitDescriptions() const {
  std::vector<ClientToolkitDescription> out;
  for (const auto& [name, toolkit] : clientToolkits_) {
    for (const auto& tool : toolkit->tools()) {
      // A tool without an input schema is described with an empty JSON object. Equal tool names
      // from two toolkits both stay in the list.
      out.push_back({tool->name(), chatCleanText(tool->title()), chatCleanText(tool->description()),
                     tool->inputSchema().value_or(Json::object())});
    }
  }
  return out;
}

async::Task<ContentPtr> ChatThreadController::executeClientToolCall(const AgentClientToolCallRequested& request) {
  const std::string tool = request.tool();
  const auto key = chatTrimmedView(request.toolkit());
  // The request names its toolkit: a tool of the same name elsewhere is not it.
  ToolkitPtr toolkit;
  // Keys are unique, so the search ends at the first matching toolkit even when it lacks the tool.
  // An unknown toolkit and an unknown tool therefore give the same error content.
  for (const auto& [name, candidate] : clientToolkits_) {
    if (name != key) continue;
    const auto& tools = candidate->tools();
    if (std::any_of(tools.begin(), tools.end(), [&](const ToolPtr& t) { return t->name() == tool; })) toolkit = candidate;
    break;
  }
  if (!toolkit) co_return std::make_shared<ErrorContent>("Client toolkit '" + tool + "' is not registered.");
  // The request is held by reference, so its tool name and arguments are copied first and nothing
  // after the co_await reads it.
  const Json arguments = request.arguments();
  ToolCallOutputPtr output;
  try {
    auto running = toolkit->execute(tool, ToolContentInput::make(std::make_shared<JsonContent>(arguments)));
    output = co_await running;
  } catch (...) {
    // A failing toolkit becomes content for the agent to read, not an exception for the caller.
    co_return std::make_shared<ErrorContent>("Client toolkit '" + tool + "' failed: " +
                                             failureTextForm(std::current_exception()));
  }
  if (const auto* single = outputAs<ToolContentOutput>(output)) co_return single->content();
  co_return std::make_shared<ErrorContent>("Client toolkit '" + tool +
                                           "' returned a streaming response, which is not supported.");
}

}  // namespace tandrel::chat
