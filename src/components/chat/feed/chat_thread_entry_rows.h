#pragma once

// The feed's own rows for reasoning, command and event entries, used for
// every kind the feed is given no builder for. The builders of one feed
// share what must outlive a row made anew: which shell lines are expanded
// and which approval decisions are on their way.

#include "components/chat/feed/chat_thread_messages.h"

namespace tandrel::chat {

// Reasoning traces, shell lines and event lines for one feed.
[[nodiscard]] ChatThreadRowBuilders defaultChatThreadEntryBuilders();

}  // namespace tandrel::chat
