#pragma once

// The agent that stands in each seeded room: the scripted room agent of the
// chat tests (support/chat_scripted_room_agent.h: a participant speaking the
// agent conversation protocol over room messaging) with the platform's own
// turn, slow enough to be watched:
//
//   thread.start -> started, listed, and its first message is its first turn
//   turn.start -> accepted, started, a reply streamed in text deltas, then a
//     tool call (the room's storage "list" of "/"): tool_call.started, one
//     log line per top entry of the room's storage, ended, a second streamed
//     reply naming what it found, usage, turn.ended
//
// Everything else (threads, models, capabilities, steering, interrupts) is
// the scripted agent's.

#include "support/chat_scripted_room_agent.h"
#include "support/peers/test_messaging_toolkit.h"
#include "support/peers/test_storage_toolkit.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tandrel::loopback {

class LoopbackAgent final : public QObject {
public:
  static constexpr const char* kParticipantId = "agent-assistant";
  static constexpr const char* kName = "Assistant";

  LoopbackAgent(testing::TestMessagingToolkit& messaging, const testing::TestStorageToolkit& storage);

  // The pause between two streamed pieces.
  std::chrono::milliseconds pace{60};

  [[nodiscard]] testing::ScriptedRoomAgent& roomAgent() { return room_; }

private:
  struct Turn {
    std::string threadId;
    std::string turnId;
  };

  void startTurn(const Turn& turn, const std::string& asked);
  void stream(const Turn& turn, const std::vector<std::string>& parts, std::function<void()> then);
  void runTool(const Turn& turn);
  void endTurn(const Turn& turn);
  [[nodiscard]] std::vector<std::string> rootEntries() const;
  [[nodiscard]] testing::ScriptedChatAgent& agent() { return room_.agent(); }

  testing::ScriptedRoomAgent room_;
  const testing::TestStorageToolkit& storage_;
};

}  // namespace tandrel::loopback
