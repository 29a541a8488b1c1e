/*
 * Keeps delivery entries in a vector searched by id, and changes one by assigning a modified copy
 * over it. An entry must be opened with markSending before the other marks have an effect.
 * Disposal empties the vector and blocks new entries, so later marks find nothing to change.
 */
#include "conversation/status/outbound_message_status_queue.h"

#include <algorithm>

namespace tandrel::chat {

std::string toString(OutboundState state) {
  switch (state) {
    case OutboundState::sending: return "OutboundState.sending";
    case OutboundState::delivered: return "OutboundState.delivered";
    case OutboundState::failed: return "OutboundState.failed";
  }
  return "OutboundState.unknown";
}

OutboundEntry OutboundEntry::copyWith(OutboundState outcome) const {
  OutboundEntry copy = *this;
  copy.state = outcome;
  return copy;
}

// The pointer leads into this entry's own vector, so it must not be kept across a change to the
// entry.
const OutboundRecipient* OutboundEntry::recipient(std::string_view participantId) const {
  const auto it = std::find_if(recipients.begin(), recipients.end(),
                               [&](const OutboundRecipient& r) { return r.participantId == participantId; });
  return it == recipients.end() ? nullptr : &*it;
}

OutboundEntry* OutboundMessageStatusQueue::find(std::string_view id) {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const OutboundEntry& e) { return e.id == id; });
  return it == entries_.end() ? nullptr : &*it;
}

const OutboundEntry* OutboundMessageStatusQueue::entry(std::string_view id) const {
  // The cast only shares the search: find changes nothing, and the result goes out as const.
  return const_cast<OutboundMessageStatusQueue*>(this)->find(id);
}

void OutboundMessageStatusQueue::notify() {
  if (!disposed_) notifyListeners();
}

void OutboundMessageStatusQueue::markSending(const std::string& id) {
  // A known id is left as it is, even when delivered or failed; it takes a clear first to start
  // again as sending. This also keeps ids unique, which find relies on.
  if (disposed_ || find(id)) return;
  // Growing the vector can move its entries, so pointers from entry() do not survive this call.
  entries_.push_back({id});
  notify();
}

void OutboundMessageStatusQueue::markDelivered(const std::string& id) {
  if (auto* e = find(id)) {
    *e = e->copyWith(OutboundState::delivered);
    notify();
  }
}

void OutboundMessageStatusQueue::markFailed(const std::string& id) {
  if (auto* e = find(id)) {
    *e = e->copyWith(OutboundState::failed);
    notify();
  }
}

void OutboundMessageStatusQueue::markRecipient(const std::string& id, OutboundRecipient recipient) {
  auto* e = find(id);
  if (!e) return;
  // Only the recipient list changes here; the entry's overall state is not derived from it and
  // needs its own mark. A new recipient goes to the end, a known one keeps its place.
  OutboundEntry next = *e;
  const auto it = std::find_if(next.recipients.begin(), next.recipients.end(),
                               [&](const OutboundRecipient& r) { return r.participantId == recipient.participantId; });
  if (it == next.recipients.end()) {
    next.recipients.push_back(std::move(recipient));
  } else {
    *it = std::move(recipient);
  }
  *e = std::move(next);
  notify();
}

void OutboundMessageStatusQueue::clear(const std::string& id) {
  const auto removed = std::erase_if(entries_, [&](const OutboundEntry& e) { return e.id == id; });
  // Clearing an unknown id stays silent.
  if (removed) notify();
}

void OutboundMessageStatusQueue::dispose() {
  disposed_ = true;
  entries_.clear();
}

}  // namespace tandrel::chat
