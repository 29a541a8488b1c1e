#pragma once

// What the feed knows of one attachment before it draws it: its storage
// path as the actions use it, the reference reactions name it by, and the
// identity its row carries, so that a row's state (an image's load, a
// preview) stays with its attachment when the document changes around it.

#include "tandrel/documents/document_node.h"
#include "tandrel/specs/agent_input_content.h"

#include <QString>

#include <optional>

namespace tandrel::chat {

// The path with one leading "/" removed ("/a/b.txt" is "a/b.txt").
[[nodiscard]] QString sanitizeAttachmentPath(const QString& path);

// The attachment's usable path: its "path" text, blank counting as none,
// sanitized.
[[nodiscard]] std::optional<QString> attachmentStoragePath(const VornElement& attachment);

// The trimmed "$id" of the attachment, none when blank or not text.
[[nodiscard]] std::optional<QString> attachmentReference(const VornElement& attachment);

// "thread-attachment:<message key>" then ":element:<$id>", ":image:<id>",
// ":path:<sanitized path>" or ":index:<index>", the first that applies.
[[nodiscard]] QString threadAttachmentWidgetKey(const VornElement& message, const VornElement& attachment,
                                                int index);

// "pending-agent-attachment:<turn id>:<index>:<trimmed name>:<length of
// the trimmed URL>:<hash of the trimmed URL>".
[[nodiscard]] QString pendingAttachmentWidgetKey(const QString& pendingId, int index, const AgentFileContent& file);

}  // namespace tandrel::chat
