#pragma once

// The agent that stands in each seeded room: a participant that speaks the
// agent conversation protocol over room messaging ("agent-message" room
// messages; it announces "supports_agent_messages"). It answers every turn
// the way a working agent does, slowly enough to be watched:
//
//   thread.start -> thread.started; thread.open -> (history) thread.loaded;
//   models.request, capabilities_request, model.change -> their answers;
//   turn.start -> accepted, started, a reply streamed in text deltas, then a
//     tool call that needs approval (the room's storage "list" of "/"):
//       approve -> tool_call.started, one log line per file, ended, a second
//                  streamed reply naming what it found, usage, turn.ended
//       reject  -> tool_call.ended with the error, turn.ended
//   turn.steer -> accepted, steered, a streamed reply, turn.ended;
//   turn.interrupt -> accepted, interrupted, turn.ended.
//
// Replies go to the connection the turn came from; one that has gone loses
// them, as with a real agent.

#include "core/json.h"
#include "support/peers/test_messaging_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_storage_toolkit.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace tandrel::loopback {

class LoopbackAgent final : public QObject {
public:
  static constexpr const char* kParticipantId = "agent-assistant";
  static constexpr const char* kName = "Assistant";

  LoopbackAgent(testing::TestMessagingToolkit& messaging, const testing::TestStorageToolkit& storage);

  [[nodiscard]] static testing::TestParticipant participant();
  // The pause between two streamed pieces.
  std::chrono::milliseconds pace{60};

  [[nodiscard]] const std::vector<Json>& received() const { return received_; }

private:
  struct Turn {
    std::string threadId;
    std::string turnId;
    std::string callId;
  };

  void receive(const Json& message, testing::RoomServerConnection* from);
  void startTurn(const Json& message);
  void stream(const Turn& turn, const std::vector<std::string>& pieces, std::function<void()> then);
  void askForApproval(const Turn& turn);
  void runTool(const Turn& turn);
  void endTurn(const Turn& turn, bool withUsage);
  void reply(Json message);
  [[nodiscard]] std::string nextId(const std::string& prefix);
  [[nodiscard]] std::vector<std::string> rootEntries() const;

  testing::TestMessagingToolkit& messaging_;
  const testing::TestStorageToolkit& storage_;
  QPointer<testing::RoomServerConnection> client_;
  std::map<std::string, std::vector<Json>> history_;  // by thread
  std::map<std::string, Turn> waiting_;               // tool call id → its turn
  std::vector<Json> received_;
  std::map<std::string, int> counters_;
};

}  // namespace tandrel::loopback
