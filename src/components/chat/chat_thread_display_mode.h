#pragma once

// How a chat with an agent is presented: one thread, or a list of threads
// with a composer that starts a new one.

namespace tandrel::chat {

enum class ChatThreadDisplayMode { singleThread, multiThreadComposer };

}  // namespace tandrel::chat
