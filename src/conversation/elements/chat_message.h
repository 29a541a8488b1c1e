#pragma once

// A message the user composed for a thread: its id (the thread view gives a
// new UUID), the text as typed (untrimmed) and the storage paths of its
// attachments, in order.

#include <string>
#include <vector>

namespace tandrel::chat {

struct ChatMessage {
  std::string id;
  std::string text;
  std::vector<std::string> attachments;
};

}  // namespace tandrel::chat
