#pragma once

// How a thread screen turns what the composer hands over into a send: a
// steer while a steerable turn runs, else a new turn; the thread's agent as
// the recipient; the selected MCP servers only when the agent supports MCP
// and the "mcp" toolkit is on; the client toolkits only with a new turn;
// and the message written into the document first only when nobody else
// will (no agent, and a thread that does not speak agent messages).

#include "conversation/threads/chat_thread_controller.h"
#include "conversation/threads/chat_thread_snapshot.h"

#include <optional>
#include <string>
#include <vector>

namespace tandrel::chat {

struct ThreadSendChoice {
  const ChatThreadSnapshot* snapshot = nullptr;
  std::optional<std::string> agentName;
  std::string path;
  VornDocumentPtr document;
  bool mcpToolkitEnabled = false;
  std::vector<Connector> selectedConnectors;
  std::vector<ClientToolkitDescription> clientToolkits;
  // What was handed over.
  std::string text;
  std::vector<std::string> attachmentPaths;
  // The new message's id (a fresh UUID when empty).
  std::string messageId;
};

[[nodiscard]] ChatThreadController::SendArguments chooseThreadSend(ThreadSendChoice choice);

// The same, with the toolkit switch, the connectors and the client
// toolkits read from the controller.
[[nodiscard]] ChatThreadController::SendArguments chooseThreadSend(
    const ChatThreadController& controller, const ChatThreadSnapshot& snapshot,
    const std::optional<std::string>& agentName, std::string path, VornDocumentPtr document, std::string text,
    std::vector<std::string> attachmentPaths);

}  // namespace tandrel::chat
