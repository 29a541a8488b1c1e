#pragma once

// The delivery record of the messages a thread sent, by message id, in the
// order they were first sent: an entry exists while a message is sending,
// delivered or failed, and it keeps that outcome and the outcome for each
// recipient, so that a message that reached some recipients and not others
// says which. Entries are replaced whole; listeners hear of every change
// until the record is disposed, and never after.

#include "core/change_emitter.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::chat {

enum class OutboundState { sending, delivered, failed };

// "OutboundState." followed by the value's name.
[[nodiscard]] std::string toString(OutboundState state);

struct OutboundRecipient {
  std::string participantId;
  std::optional<std::string> name;  // the participant's "name" when it had one
  OutboundState state = OutboundState::sending;
  std::optional<std::string> error;  // why the send to it failed

  bool operator==(const OutboundRecipient&) const = default;
};

struct OutboundEntry {
  std::string id;
  OutboundState state = OutboundState::sending;
  std::vector<OutboundRecipient> recipients;

  // The same entry with another outcome.
  [[nodiscard]] OutboundEntry copyWith(OutboundState outcome) const;
  [[nodiscard]] const OutboundRecipient* recipient(std::string_view participantId) const;

  bool operator==(const OutboundEntry&) const = default;
};

class OutboundMessageStatusQueue final : public ChangeEmitter {
public:
  // Adds a sending entry unless the id has one.
  void markSending(const std::string& id);
  // Replace the entry's outcome; nothing without an entry.
  void markDelivered(const std::string& id);
  void markFailed(const std::string& id);
  // Records (or replaces) the outcome for one recipient; nothing without an
  // entry.
  void markRecipient(const std::string& id, OutboundRecipient recipient);
  void clear(const std::string& id);
  // Empties the record; it notifies nobody from then on.
  void dispose();

  [[nodiscard]] const OutboundEntry* entry(std::string_view id) const;
  [[nodiscard]] const std::vector<OutboundEntry>& entries() const { return entries_; }
  [[nodiscard]] bool isDisposed() const { return disposed_; }

private:
  [[nodiscard]] OutboundEntry* find(std::string_view id);
  void notify();

  std::vector<OutboundEntry> entries_;
  bool disposed_ = false;
};

}  // namespace tandrel::chat
