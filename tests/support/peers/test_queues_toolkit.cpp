/*
 * Serves the queue tools from the public `queues` map, so a test can fill a queue by hand for
 * "receive" or look at what "send" left in it. Messages join at the back and leave at the front.
 */
#include "support/peers/test_queues_toolkit.h"

namespace tandrel::testing {

namespace {

// Input that is not JSON counts as an empty object, which nameOf turns into the empty name.
Json argumentsOf(const HostedToolCall& call) {
  const auto* content = contentAs<JsonContent>(call.input());
  return content ? content->json() : Json::object();
}

std::string nameOf(const HostedToolCall& call) { return argumentsOf(call).value("name", ""); }

ContentPtr empty() { return std::make_shared<EmptyContent>(); }

}  // namespace

TestQueuesToolkit::TestQueuesToolkit(RoomToolHost& host) : host_(host) {
  host_.addTool("queues", "list", HostedTool::answering([this](HostedToolCall&) {
                  Json list = Json::array();
                  // The map keeps the list sorted by name; the size is the number of waiting
                  // messages.
                  for (const auto& [name, messages] : queues) list.push_back({{"name", name}, {"size", messages.size()}});
                  return std::make_shared<JsonContent>(Json{{"queues", list}});
                }));
  host_.addTool("queues", "send", HostedTool::answering([this](HostedToolCall& call) {
                  // Indexing creates the queue on its first send, and a call without "message"
                  // queues a null.
                  queues[nameOf(call)].push_back(argumentsOf(call)["message"]);
                  return empty();
                }));
  host_.addTool("queues", "receive", HostedTool::answering([this](HostedToolCall& call) -> ContentPtr {
                  // An unknown name is created here too, so it is answered like an empty queue and
                  // shows up in "list" with size 0.
                  auto& queue = queues[nameOf(call)];
                  if (queue.empty()) return empty();
                  Json message = queue.front();
                  queue.pop_front();
                  return std::make_shared<JsonContent>(std::move(message));
                }));
  host_.addTool("queues", "drain", HostedTool::answering([this](HostedToolCall& call) -> ContentPtr {
                  const auto it = queues.find(nameOf(call));
                  // Unlike "receive", draining does not create a queue. One that exists loses its
                  // messages but stays listed.
                  if (it == queues.end()) return std::make_shared<ErrorContent>("no such queue: " + nameOf(call));
                  it->second.clear();
                  return empty();
                }));
  host_.addTool("queues", "close", HostedTool::answering([this](HostedToolCall& call) -> ContentPtr {
                  // Erasing an unknown name does nothing, so closing twice gives the same answer.
                  queues.erase(nameOf(call));
                  return empty();
                }));
}

Json TestQueuesToolkit::lastArguments(const std::string& tool) const {
  const auto calls = host_.callsOf("queues", tool);
  return calls.empty() ? Json(nullptr) : argumentsOf(*calls.back());
}

}  // namespace tandrel::testing
