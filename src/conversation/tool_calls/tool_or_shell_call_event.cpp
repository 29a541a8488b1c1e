/*
 * Classifies a thread entry by the cheapest evidence first: tag name and kind, and only for an
 * `event` whose kind is not "tool" the parsed event's item type and then its headline. The hiding
 * check skips all of this while tool calls are shown.
 */
#include "conversation/tool_calls/tool_or_shell_call_event.h"

#include "conversation/elements/thread_elements.h"

#include <QStringList>

#include <algorithm>

namespace tandrel::chat {

namespace {

bool isToolCallItemType(const QString& itemType) {
  // Compared case-sensitively, unlike the kind, which is lowercased before it is tested.
  static const QStringList types = {"tool_call", "function_call", "mcp_call", "shell_call", "local_shell_call"};
  return types.contains(itemType);
}

// The headline, else the summary as written (a blank one stays blank; only
// an absent one falls back to the method).
QString toolCallHeadlineText(const VornElement& element, const ThreadEventElement& event) {
  if (!event.headline.isEmpty()) return event.headline;
  const auto summary = threadRawTextAttribute(element, "summary");
  return summary ? summary->trimmed() : event.method;
}

bool hasToolCallHeadline(const VornElement& element, const ThreadEventElement& event) {
  const QString headline = toolCallHeadlineText(element, event).toLower();
  const bool called = headline == u"called tool" || headline == u"calling tool" ||
                      headline.startsWith(u"called tool:") || headline.startsWith(u"calling tool:");
  // The empty list has to be refused here: all_of is true for an empty range, so a bare "Called
  // tool" headline would otherwise count.
  if (!called || event.details.isEmpty()) return false;
  return std::all_of(event.details.begin(), event.details.end(), [](const QString& line) {
    qsizetype start = 0;
    while (start < line.size() && line[start].isSpace()) ++start;
    // An indented "  Tool: x" matches; one blank line leaves nothing to match and fails the whole
    // entry.
    return line.mid(start).toLower().startsWith(u"tool:");
  });
}

}  // namespace

bool isToolOrShellCallEvent(const VornElement& element) {
  const QString kind = threadTextAttribute(element, "kind").toLower();
  if (element.tagName() == "exec" || kind == u"exec") return true;
  if (element.tagName() != "event") return false;
  if (kind == u"tool") return true;
  const auto event = readThreadEvent(element);
  return isToolCallItemType(event.itemType) || hasToolCallHeadline(element, event);
}

bool shouldHideToolOrShellCallEvent(const VornElement& element, bool showToolCalls) {
  return !showToolCalls && isToolOrShellCallEvent(element);
}

}  // namespace tandrel::chat
