/*
 * Builds the ordered input parts of a message from typed text and attachments, and reads the text
 * back out of such a list.
 */
#include "tandrel_agents/chat/chat_input_content.h"

#include "tandrel_agents/chat/chat_text.h"

namespace tandrel {

AgentInputContentList agentInputContent(const std::vector<AgentFileContent>& attachments, std::string_view text) {
  AgentInputContentList content;
  if (!chatTrimmedView(text).empty()) content.emplace_back(AgentTextContent{std::string(text)});
  for (const auto& attachment : attachments) {
    auto url = chatTrimmed(attachment.url);
    if (url.empty()) continue;
    content.emplace_back(AgentFileContent{std::move(url), chatCleanText(attachment.name)});
  }
  return content;
}

std::string agentInputText(const AgentInputContentList& content) {
  std::string out;
  bool first = true;
  for (const auto& part : content) {
    const auto* text = part.text();
    if (!text) continue;
    // A flag rather than out.empty(), so an empty first part still counts: "" and "a" give "\na".
    if (!first) out += '\n';
    out += text->text;
    first = false;
  }
  return out;
}

}  // namespace tandrel
