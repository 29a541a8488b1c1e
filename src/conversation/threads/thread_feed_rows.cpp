/*
 * Turns a thread's entries and pending turns into the rows the feed draws. buildThreadFeedRows
 * first drops entries that shouldRenderThreadMessageElement refuses or an unapplied pending turn
 * matches, then lays out the rest oldest first with gap rows, adds the optimistically drawn
 * pending turns and reverses the whole. Filtering has to come first, because rows record their
 * shown neighbours and these decide the gap's height. Separately, threadElementFingerprint walks
 * an element recursively and folds it into one 64-bit number.
 */
#include "conversation/threads/thread_feed_rows.h"

#include "conversation/elements/chat_internal.h"
#include "conversation/elements/thread_elements.h"
#include "conversation/tool_calls/tool_or_shell_call_event.h"

#include <algorithm>
#include <set>
#include <string_view>

namespace tandrel::chat {

namespace {

// FNV-1a over the bytes that make up a value, with a tag per kind so that
// equal bytes of different kinds differ.
class Fingerprint {
public:
  void addBytes(std::string_view bytes) {
    for (const unsigned char c : bytes) mix(c);
    // The end mark keeps "ab", "c" apart from "a", "bc". The byte 0xff does not occur in valid
    // UTF-8.
    mix(0xff);
  }
  void addNumber(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) mix((value >> (8 * i)) & 0xff);
  }
  void addJson(const Json& value) {
    // The type goes in first, so the string "1" and the number 1, whose bytes are the same, hash
    // differently.
    addNumber(std::uint64_t(value.type()));
    switch (value.type()) {
      case Json::value_t::string: addBytes(value.get_ref<const std::string&>()); break;
      case Json::value_t::object:
        for (const auto& [name, item] : value.items()) {
          addBytes(name);
          addJson(item);
        }
        break;
      case Json::value_t::array:
        for (const auto& item : value) addJson(item);
        break;
      default: addBytes(value.dump()); break;
    }
  }
  void add(const VornElement& element) {
    addBytes(element.tagName());
    addJson(element.attributes());
    addNumber(std::uint64_t(element.children().size()));
    for (const auto& child : element.children()) {
      if (const auto* childElement = child->asElement()) add(*childElement);
    }
  }
  [[nodiscard]] std::uint64_t value() const { return hash_; }

private:
  void mix(unsigned char c) {
    hash_ ^= c;
    // Unsigned multiplication wraps modulo 2^64, which the hash relies on.
    hash_ *= 1099511628211ull;
  }
  std::uint64_t hash_ = 14695981039346656037ull;
};

// Accepts null, as the first shown entry has no previous one.
bool isExec(const VornElementPtr& element) { return element && element->tagName() == "exec"; }

}  // namespace

bool hasRenderableStandardThreadMessageContent(const VornElement& element) {
  if (element.tagName() != "message") return true;
  if (!threadTextAttribute(element, "text").isEmpty()) return true;
  return std::any_of(element.children().begin(), element.children().end(), [](const VornNodePtr& child) {
    const auto* childElement = child->asElement();
    return childElement && isThreadAttachmentElement(*childElement);
  });
}

bool shouldRenderThreadMessageElement(const VornElement& element, bool showCompletedToolCalls) {
  // Comes before the choice by tag, so a hidden tool call stays hidden whatever its tag would
  // allow.
  if (shouldHideToolOrShellCallEvent(element, showCompletedToolCalls)) return false;
  switch (threadEntryTag(element)) {
    case ThreadEntryTag::reasoning: return readThreadReasoning(element).isDrawn();
    case ThreadEntryTag::message:
      return hasCompleteStandardThreadMessageIdentity(element) && hasRenderableStandardThreadMessageContent(element);
    case ThreadEntryTag::event: return readThreadEvent(element).hasDrawnKind();
    case ThreadEntryTag::exec:
    case ThreadEntryTag::other: return true;
  }
  return true;
}

QString pendingThreadMessageKey(const PendingAgentMessage& message) {
  return QStringLiteral("pending-agent-message:") + QString::fromStdString(message.id);
}

std::vector<ThreadFeedRow> buildThreadFeedRows(const std::vector<VornElementPtr>& entries,
                                               bool showCompletedToolCalls,
                                               const std::vector<PendingAgentMessage>& pending) {
  // Points into `pending`, which must stay unchanged while these pointers are in use.
  std::vector<const PendingAgentMessage*> unapplied;
  for (const auto& message : pending) {
    if (message.awaitingApplication) unapplied.push_back(&message);
  }
  std::vector<VornElementPtr> shown;
  shown.reserve(entries.size());
  for (const auto& entry : entries) {
    if (!entry || !shouldRenderThreadMessageElement(*entry, showCompletedToolCalls)) continue;
    const bool replaced = std::any_of(unapplied.begin(), unapplied.end(), [&](const PendingAgentMessage* message) {
      return threadMessageMatchesPendingAgentMessage(*entry, *message);
    });
    if (!replaced) shown.push_back(entry);
  }

  // Built oldest first, then turned around. Keys are made unique, so that an
  // id written twice by a peer cannot make two rows share one widget.
  std::vector<ThreadFeedRow> rows;
  // Room for one gap per row at most: three entries and one pending turn reserve 8 and fill up to
  // 7.
  rows.reserve(shown.size() * 2 + pending.size() * 2);
  std::set<QString> keys;
  auto uniqueKey = [&keys](QString key) {
    if (key.isEmpty()) key = QStringLiteral("entry");
    QString candidate = key;
    // Counts up until the insertion succeeds: three entries with the id "a" get "a", "a#2" and
    // "a#3".
    for (int n = 2; !keys.insert(candidate).second; ++n) candidate = key + QStringLiteral("#%1").arg(n);
    return candidate;
  };
  auto addGap = [&rows](const QString& beforeKey, int height) {
    ThreadFeedRow gap;
    gap.kind = ThreadFeedRow::Kind::gap;
    gap.key = QStringLiteral("gap:") + beforeKey;
    gap.height = height;
    rows.push_back(std::move(gap));
  };
  for (std::size_t i = 0; i < shown.size(); ++i) {
    ThreadFeedRow row;
    row.element = shown[i];
    // Neighbours come from the filtered list, so a hidden entry between two `exec` entries does
    // not part them.
    row.previous = i > 0 ? shown[i - 1] : nullptr;
    row.next = i + 1 < shown.size() ? shown[i + 1] : nullptr;
    row.key = uniqueKey(threadTextAttribute(*row.element, "$id"));
    // The gap takes its key from the row it precedes. Two `exec` entries still get a gap row, of
    // height 0.
    if (!rows.empty()) addGap(row.key, isExec(row.previous) && isExec(row.element) ? 0 : ThreadFeedRow::kGap);
    rows.push_back(std::move(row));
  }
  for (const auto& message : pending) {
    // Asks about all entries rather than the shown ones, from which the matches of unapplied turns
    // were removed above.
    if (!pendingAgentMessageIsOptimisticallyRendered(entries, message)) continue;
    ThreadFeedRow row;
    row.kind = ThreadFeedRow::Kind::pending;
    row.key = uniqueKey(pendingThreadMessageKey(message));
    row.pending = message;
    if (!rows.empty()) addGap(row.key, ThreadFeedRow::kGap);
    rows.push_back(std::move(row));
  }
  // Entries A and B were built as A, gap, B and now read B, gap, A; pending turns, added last,
  // come first.
  std::reverse(rows.begin(), rows.end());
  return rows;
}

std::uint64_t threadElementFingerprint(const VornElement& element) {
  Fingerprint fingerprint;
  fingerprint.add(element);
  return fingerprint.value();
}

}  // namespace tandrel::chat
