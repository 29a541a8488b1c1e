// Whether a thread-document element already shows a pending turn: by id for
// the turns of an existing thread, by content for the first turn of a new
// one (whose message gets an id the client never saw).

#include "conversation/elements/chat_internal.h"
#include "conversation/elements/pending_agent_message.h"

#include "tandrel_agents/chat/chat_text.h"

#include <QString>

#include <algorithm>

namespace tandrel::chat {

namespace {

// The attribute's text, or none when it is absent or not text.
std::optional<std::string_view> textAttribute(const VornElement& element, std::string_view name) {
  // The returned view points into the element's own JSON string, so it must not be kept past a
  // change to that attribute or the element's end.
  const Json* value = element.getAttribute(name);
  if (!value || !value->is_string()) return std::nullopt;
  return std::string_view(value->get_ref<const std::string&>());
}

bool nonBlankText(const VornElement& element, std::string_view name) {
  const auto text = textAttribute(element, name);
  return text && !chatTrimmedView(*text).empty();
}

}  // namespace

bool threadMessageHasId(const VornElement& element, std::string_view id) {
  const auto wanted = chatTrimmedView(id);
  // A blank id matches nothing; otherwise it would equal any element whose id text is blank.
  if (wanted.empty()) return false;
  for (const char* name : {"id", "$id"}) {
    // A different "id" does not end the search, as "$id" may still match.
    if (const auto text = textAttribute(element, name); text && chatTrimmedView(*text) == wanted) return true;
  }
  return false;
}

bool hasCompleteStandardThreadMessageIdentity(const VornElement& element) {
  if (element.tagName() != "message") return true;
  return nonBlankText(element, "author_name") && nonBlankText(element, "role");
}

bool isThreadAttachmentElement(const VornElement& element) {
  return element.tagName() == "file" || element.tagName() == "image";
}

// Looks at direct children only and keeps their order, which the content match relies on.
std::vector<std::string> threadAttachmentPaths(const VornElement& element) {
  std::vector<std::string> paths;
  for (const auto& child : element.children()) {
    const auto* attachment = child->asElement();
    if (!attachment || !isThreadAttachmentElement(*attachment)) continue;
    const auto path = textAttribute(*attachment, "path");
    if (!path) continue;
    const auto trimmed = chatTrimmedView(*path);
    if (!trimmed.empty()) paths.emplace_back(trimmed);
  }
  return paths;
}

// Compares only what the pending turn has: blank text skips the text test and no urls skips the
// attachment test, so a turn with neither matches any element.
bool threadMessageContentMatchesPendingAgentMessage(const VornElement& element, const PendingAgentMessage& message) {
  const auto wantedText = chatTrimmedView(message.text);
  if (!wantedText.empty()) {
    const auto text = textAttribute(element, "text");
    if (!text || chatTrimmedView(*text) != wantedText) return false;
  }
  std::vector<std::string> urls;
  for (const auto& attachment : message.attachments) {
    const auto url = chatTrimmedView(attachment.url);
    if (!url.empty()) urls.emplace_back(url);
  }
  // Whole lists are compared, so order and repeats count: paths b, a do not match urls a, b.
  return urls.empty() || threadAttachmentPaths(element) == urls;
}

bool threadMessageMatchesPendingAgentMessage(const VornElement& element, const PendingAgentMessage& message) {
  if (element.tagName() != "message" || !hasCompleteStandardThreadMessageIdentity(element)) return false;
  // An equal id settles the matter, but the content must agree as well; there is no second attempt
  // by content alone.
  if (threadMessageHasId(element, message.id)) return threadMessageContentMatchesPendingAgentMessage(element, message);
  // Past this point the ids differ, which is acceptable only for the first turn of a new thread.
  if (!message.isNewThread) return false;
  const auto role = textAttribute(element, "role");
  // An agent message that repeats the user's words must not pass for the user's turn. The role is
  // compared trimmed and without regard to case.
  if (role && QString::fromUtf8(chatTrimmedView(*role)).toLower() == QStringLiteral("agent")) return false;
  return threadMessageContentMatchesPendingAgentMessage(element, message);
}

bool pendingAgentMessageIsOptimisticallyRendered(const std::vector<VornElementPtr>& elements,
                                                 const PendingAgentMessage& message) {
  if (message.isSteer() || message.isNewThread) return false;
  // Until the turn is applied the row stays, even when an element already carries its id.
  if (message.awaitingApplication) return true;
  // Once applied, the row stays until some element has its id. Content is not consulted, and an
  // empty thread keeps the row.
  return std::none_of(elements.begin(), elements.end(),
                      [&](const VornElementPtr& element) { return element && threadMessageHasId(*element, message.id); });
}

}  // namespace tandrel::chat
