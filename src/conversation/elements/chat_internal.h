#pragma once

// Small rules of the chat area that several of its parts share: the thread
// controller and view, the message feed, the composer and the dataset
// threads call them. Each is implemented beside the part it belongs to.

#include "tandrel/documents/document_node.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {
class Connector;
class Participant;
}

namespace tandrel::chat {

struct PendingAgentMessage;

// ---- Agent input (chat_thread_controller_send.cpp)

// The url of an attachment path as an agent receives it: the trimmed text
// when it parses as a URI with a scheme ("https://...", "data:..."),
// otherwise "room:///" and the path without one leading "/"; none for a
// blank path or one that is only "/".
[[nodiscard]] std::optional<std::string> normalizeAgentAttachmentUrl(std::string_view path);

// ---- Participants (participant_names.cpp)

// The part of a participant name before its first "@", trimmed.
[[nodiscard]] std::string displayParticipantName(std::string_view name);
// The participant's "name" attribute is this text.
[[nodiscard]] bool participantHasName(const Participant& participant, std::string_view name);

// ---- Pending turns against thread-document elements
//      (pending_agent_message_matching.cpp)

// The id is not blank and equals the element's trimmed "id" or "$id" text.
[[nodiscard]] bool threadMessageHasId(const VornElement& element, std::string_view id);
// A "message" needs text "author_name" and "role" that are not blank; any
// other tag counts as complete.
[[nodiscard]] bool hasCompleteStandardThreadMessageIdentity(const VornElement& element);
// A "file" or "image" element.
[[nodiscard]] bool isThreadAttachmentElement(const VornElement& element);
// The trimmed, non-empty "path" texts of the element's attachment children.
[[nodiscard]] std::vector<std::string> threadAttachmentPaths(const VornElement& element);
[[nodiscard]] bool threadMessageContentMatchesPendingAgentMessage(const VornElement& element,
                                                                  const PendingAgentMessage& message);
[[nodiscard]] bool threadMessageMatchesPendingAgentMessage(const VornElement& element,
                                                           const PendingAgentMessage& message);
// Whether the feed still shows the pending turn as its own row, given the
// thread's message elements.
[[nodiscard]] bool pendingAgentMessageIsOptimisticallyRendered(const std::vector<VornElementPtr>& elements,
                                                               const PendingAgentMessage& message);

// ---- Files (suggested_file_name.cpp)

// A file name for a path or URL: the trimmed text after its last "/" (the
// whole text when it has none or ends with one); "file" for a blank text;
// for a "data:" URL "attachment." and the MIME database's preferred suffix
// of its media type, or "attachment" when it has none.
[[nodiscard]] std::string defaultSuggestedFileNameFromPath(std::string_view path);

// ---- MCP connectors (connector_selection.cpp)

// The JSON text of {"name", "server", "oauth" when set}: connectors with
// equal keys are the same selection. It holds the server's headers and the
// OAuth client secret, so it is a key in memory only, never logged.
[[nodiscard]] std::string connectorSelectionKey(const Connector& connector);

}  // namespace tandrel::chat
