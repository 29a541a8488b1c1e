/*
 * Turns a composer's input and a thread snapshot into the arguments of one send. The first
 * overload holds all the rules and works only from the values in the choice; the second fills a
 * choice from the controller and passes it on. Texts, paths and toolkits are moved through rather
 * than copied where possible.
 */
#include "conversation/threads/chat_thread_send_choice.h"

#include "conversation/tool_calls/tool_call_summary_text.h"
#include "core/uuid.h"

namespace tandrel::chat {

ChatThreadController::SendArguments chooseThreadSend(ThreadSendChoice choice) {
  // The choice only points at the snapshot, so it must be set and must outlive this call.
  const auto& snapshot = *choice.snapshot;
  ChatThreadController::SendArguments send;
  // Both are needed: "steerable" without a turn id, or a turn id under "busy", gives a "chat".
  const bool steer = snapshot.statusMode == "steerable" && snapshot.turnId.has_value();
  send.messageType = steer ? "steer" : "chat";
  if (choice.agentName && !isBlank(*choice.agentName)) send.agentName = std::string(trimWhiteSpace(*choice.agentName));
  if (snapshot.supportsMcp && choice.mcpToolkitEnabled) {
    TurnMcpConfig mcp;
    for (const auto& connector : choice.selectedConnectors) mcp.servers.push_back(connector.server().toJson());
    // With no connector selected, mcp stays unset instead of carrying an empty server list.
    if (!mcp.servers.empty()) send.mcp = std::move(mcp);
  }
  if (!steer && !choice.clientToolkits.empty()) send.clientToolkits = std::move(choice.clientToolkits);
  send.message.id = choice.messageId.empty() ? newUuidV4() : std::move(choice.messageId);
  send.message.text = std::move(choice.text);
  send.message.attachments = std::move(choice.attachmentPaths);
  // Reads the agent name as settled above, so a blank name counts as no agent here too.
  send.insertLocally = !send.agentName && !snapshot.supportsAgentMessages;
  send.threadPath = std::move(choice.path);
  send.document = std::move(choice.document);
  // Passed on for a "chat" as well, whenever the snapshot has one.
  send.turnId = snapshot.turnId;
  send.speaksAgentMessages = snapshot.supportsAgentMessages;
  return send;
}

ChatThreadController::SendArguments chooseThreadSend(const ChatThreadController& controller,
                                                     const ChatThreadSnapshot& snapshot,
                                                     const std::optional<std::string>& agentName, std::string path,
                                                     VornDocumentPtr document, std::string text,
                                                     std::vector<std::string> attachmentPaths) {
  ThreadSendChoice choice;
  // Points at the caller's snapshot, which lives until the call below returns.
  choice.snapshot = &snapshot;
  choice.agentName = agentName;
  choice.path = std::move(path);
  choice.document = std::move(document);
  choice.mcpToolkitEnabled = controller.isToolkitEnabled();
  choice.selectedConnectors = controller.selectedMcpConnectors();
  choice.clientToolkits = controller.clientToolkitDescriptions();
  choice.text = std::move(text);
  choice.attachmentPaths = std::move(attachmentPaths);
  return chooseThreadSend(std::move(choice));
}

}  // namespace tandrel::chat
