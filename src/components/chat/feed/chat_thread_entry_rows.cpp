/*
 * Gives a feed its three row builders, each handing its row the fields of the entry that the row
 * works from. The shared state is made once per call, so feeds that call separately do not share
 * it.
 */
#include "components/chat/feed/chat_thread_entry_rows.h"

#include "components/chat/feed/event_line.h"
#include "components/chat/feed/reasoning_trace.h"
#include "components/chat/feed/shell_line.h"

namespace tandrel::chat {

ChatThreadRowBuilders defaultChatThreadEntryBuilders() {
  auto expansions = std::make_shared<ShellLineExpansions>();
  auto decisions = std::make_shared<EventLineDecisions>();
  ChatThreadRowBuilders builders;
  builders.reasoning = [](const ChatThreadFeedEntry& entry, QWidget* parent) -> QWidget* {
    return new ReasoningTrace(*entry.element, parent);
  };
  // The shared pointer is captured by value, so the state lives as long as the builder or a copy
  // of it.
  builders.exec = [expansions](const ChatThreadFeedEntry& entry, QWidget* parent) -> QWidget* {
    return new ShellLine({entry.previous, entry.element, entry.next, expansions}, parent);
  };
  builders.event = [decisions](const ChatThreadFeedEntry& entry, QWidget* parent) -> QWidget* {
    return new EventLine({entry.element, entry.room, entry.path, entry.showCompletedToolCalls, entry.agentName,
                          entry.openFile, entry.pendingItemId, decisions},
                         parent);
  };
  return builders;
}

}  // namespace tandrel::chat
