#pragma once

// How a chat with an agent is presented: one thread, or a list of threads
// with a composer that starts a new one.

#include <string>

namespace tandrel::chat {

enum class ChatThreadDisplayMode { singleThread, multiThreadComposer };

// "ChatThreadDisplayMode." followed by the value's name.
[[nodiscard]] inline std::string toString(ChatThreadDisplayMode mode) {
  return mode == ChatThreadDisplayMode::singleThread ? "ChatThreadDisplayMode.singleThread"
                                                     : "ChatThreadDisplayMode.multiThreadComposer";
}

}  // namespace tandrel::chat
