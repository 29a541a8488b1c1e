#pragma once

// The chat bot view's dataset-backed presentations when its creator gives
// no builder of its own: the room-bound dataset thread screen for both a
// room dataset thread and an agent-message thread (the room-bound state
// talks to the agent through a messaging client of its own).

class QWidget;

namespace tandrel::chat {

struct ChatBotDatasetThread;

[[nodiscard]] QWidget* buildChatBotDatasetThread(const ChatBotDatasetThread& thread);

}  // namespace tandrel::chat
