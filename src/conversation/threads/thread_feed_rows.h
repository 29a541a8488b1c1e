#pragma once

// What the message feed draws of a thread, decided without widgets: which
// entries are drawn, which pending turns have rows of their own, and the
// rows in the order the viewport takes them (newest first) with the gaps
// between them. Entries are keyed by their node id, so a document change
// keeps every other row in place.

#include "conversation/elements/pending_agent_message.h"
#include "tandrel/documents/document_node.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace tandrel::chat {

// A `message` has non-blank text or an attachment child; other tags: true.
[[nodiscard]] bool hasRenderableStandardThreadMessageContent(const VornElement& element);
// Whether the feed draws the entry.
[[nodiscard]] bool shouldRenderThreadMessageElement(const VornElement& element, bool showCompletedToolCalls);

struct ThreadFeedRow {
  enum class Kind { entry, gap, pending };
  static constexpr int kGap = 38;

  Kind kind = Kind::entry;
  QString key;
  // Entries: the element and the shown entries around it (document order).
  VornElementPtr element;
  VornElementPtr previous;
  VornElementPtr next;
  // Gaps: the height.
  int height = 0;
  // Pending rows: the turn.
  PendingAgentMessage pending;
};

// The rows newest first: the shown entries (those drawn that no unapplied
// pending turn matches) with a 38 px gap before each but the first, none
// between two `exec` entries; then the pending turns that are drawn
// optimistically, each after a gap.
[[nodiscard]] std::vector<ThreadFeedRow> buildThreadFeedRows(const std::vector<VornElementPtr>& entries,
                                                             bool showCompletedToolCalls,
                                                             const std::vector<PendingAgentMessage>& pending);

// The key of a pending turn's row.
[[nodiscard]] QString pendingThreadMessageKey(const PendingAgentMessage& message);

// Changes whenever the element, its attributes or its subtree change.
[[nodiscard]] std::uint64_t threadElementFingerprint(const VornElement& element);

}  // namespace tandrel::chat
