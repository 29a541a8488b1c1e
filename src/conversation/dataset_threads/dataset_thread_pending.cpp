/*
 * Works out which sent messages are still pending. Steer rows are replayed in order: a steer opens
 * an entry, an acceptance clears some of its waiting flags, and a steered or rejected row removes
 * it. A second pass combines several pending lists by id and drops the messages the thread already
 * shows. The replay needs rows in order, since an outcome that comes before its steer finds no
 * entry and is ignored.
 */
#include "conversation/dataset_threads/dataset_thread_pending.h"

#include "conversation/dataset_threads/dataset_thread_rows.h"
#include "conversation/dataset_threads/dataset_thread_values.h"
#include "conversation/tool_calls/tool_call_summary_text.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>

namespace tandrel::chat {
namespace {

// Entries by id in insertion order; a later put of a present id keeps its
// place, a put after a removal goes last.
class PendingById final {
public:
  void put(PendingAgentMessage message) {
    const auto found = at_.find(message.id);
    if (found != at_.end()) {
      entries_[found->second] = std::move(message);
      return;
    }
    at_.emplace(message.id, entries_.size());
    entries_.emplace_back(std::move(message));
  }
  // The pointer leads into the vector, so a later put may invalidate it.
  [[nodiscard]] PendingAgentMessage* find(const std::string& id) {
    const auto found = at_.find(id);
    return found == at_.end() ? nullptr : &*entries_[found->second];
  }
  void remove(const std::string& id) {
    const auto found = at_.find(id);
    if (found == at_.end()) return;
    // The slot is emptied, not erased, so the other positions stay valid. After a, b, c and the
    // removal of b, c is still at 2 and a new b goes to 3.
    entries_[found->second].reset();
    at_.erase(found);
  }
  [[nodiscard]] std::vector<PendingAgentMessage> take() && {
    std::vector<PendingAgentMessage> out;
    for (auto& entry : entries_) {
      if (entry) out.push_back(std::move(*entry));
    }
    return out;
  }

private:
  std::vector<std::optional<PendingAgentMessage>> entries_;
  std::map<std::string, std::size_t> at_;
};

std::string pendingTrimmedText(const ArrowValue& value) {
  return std::string(trimWhiteSpace(textForm(value).value_or(std::string())));
}

}  // namespace

bool datasetThreadMessageMatchesPendingAgentMessage(const DatasetThreadMessage& message,
                                                    const PendingAgentMessage& pending) {
  if (message.kind != "message" || message.role == "agent") return false;
  // For a new thread the ids may differ, and the content alone decides.
  if (message.itemId != pending.id && !pending.isNewThread) return false;
  return datasetThreadMessageContentMatchesPendingAgentMessage(message, pending);
}

std::vector<PendingAgentMessage> pendingSteeringMessagesFromRows(
    const std::vector<const DatasetThreadRow*>& rowsInOrder, std::string_view threadPath) {
  PendingById steers;
  for (const auto* row : rowsInOrder) {
    const auto data = rowData(*row);
    if (!data) continue;
    const auto type = textForm(fieldOf(*data, "type")).value_or(std::string());
    if (type == "tandrel.agent.turn.steered" || type == "tandrel.agent.turn.steer.rejected") {
      const auto source = pendingTrimmedText(fieldOf(*data, "source_message_id"));
      if (!source.empty()) steers.remove(source);
    } else if (type == "tandrel.agent.turn.steer.accepted") {
      auto* entry = steers.find(pendingTrimmedText(fieldOf(*data, "source_message_id")));
      // Acts once per steer. The entry stays in the list, still awaiting application, until a
      // steered or rejected row removes it.
      if (entry && entry->awaitingAcceptance) {
        entry->awaitingAcceptance = false;
        entry->isNewThread = false;
        entry->awaitingAgentOnline = false;
      }
    } else if (type == "tandrel.agent.turn.steer") {
      auto id = textForm(fieldOf(*data, "message_id"));
      if (!id) id = textForm(row->itemId);
      // A message id that is present but blank skips the row; the item id is used only when there
      // is no message id text.
      if (!id || isBlank(*id)) continue;
      const auto& content = fieldOf(*data, "content");
      if (content.kind() != ArrowValue::Kind::list) continue;
      auto parts = agentInputContentParts(content);
      // Attachments without text are enough to make a steer.
      if (isBlank(parts.text) && parts.attachments.empty()) continue;
      PendingAgentMessage steer;
      // Trimmed like the source ids above, or an outcome row could miss its steer.
      steer.id = std::string(trimWhiteSpace(*id));
      steer.type = "tandrel.agent.turn.steer";
      steer.path = std::string(threadPath);
      steer.text = std::move(parts.text);
      for (auto& attachment : parts.attachments) {
        steer.attachments.push_back({std::move(attachment.url), std::move(attachment.name)});
      }
      steer.senderName = textForm(fieldOf(*data, "sender_name"));
      steer.createdAt = rowTimestamp(*row);
      steer.awaitingAcceptance = true;
      steer.awaitingApplication = true;
      // A steer repeated under its id replaces the whole entry, which awaits acceptance again but
      // keeps its place.
      steers.put(std::move(steer));
    }
  }
  return std::move(steers).take();
}

std::vector<PendingAgentMessage> combinePendingMessages(
    const std::vector<const std::vector<PendingAgentMessage>*>& sources,
    const std::vector<DatasetThreadMessagePtr>& messages) {
  PendingById merged;
  for (const auto* source : sources) {
    // Later sources win but keep the first place: a, b followed by a newer b and c gives a, the
    // newer b, c.
    for (const auto& message : *source) merged.put(message);
  }
  std::vector<PendingAgentMessage> accepted;
  std::vector<PendingAgentMessage> awaiting;
  for (auto& pending : std::move(merged).take()) {
    const bool shown = std::ranges::any_of(messages, [&](const DatasetThreadMessagePtr& message) {
      return datasetThreadMessageMatchesPendingAgentMessage(*message, pending);
    });
    if (shown) continue;
    (pending.awaitingAcceptance ? awaiting : accepted).push_back(std::move(pending));
  }
  // Accepted messages go first, each group in its merged order: with a and c awaiting and b
  // accepted, the result is b, a, c.
  accepted.insert(accepted.end(), std::make_move_iterator(awaiting.begin()), std::make_move_iterator(awaiting.end()));
  return accepted;
}

}  // namespace tandrel::chat
