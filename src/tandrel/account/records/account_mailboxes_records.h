#pragma once

// Mailboxes: addresses whose mail is delivered to a queue of a room.

#include "tandrel/common/record_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

struct Mailbox {
  std::string address;  // also the mailbox's identity in paths
  std::string room;     // the room's name
  std::optional<std::string> roomId;
  std::string queue;
  bool isPublic = false;  // key "public"
  TextMap annotations;

  [[nodiscard]] static Mailbox fromJson(const Json& object);
  [[nodiscard]] Json toJson() const;
  bool operator==(const Mailbox&) const = default;
};

struct MailboxesPage {
  std::vector<Mailbox> mailboxes;
  std::int64_t total = 0;

  [[nodiscard]] static MailboxesPage fromJson(const Json& object);
};

}  // namespace tandrel
