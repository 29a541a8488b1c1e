#pragma once

// Starting an agent thread over room messaging, for flows that have no chat
// client of their own (a file's prompt actions): wait for the agent to be
// in the room, send it "tandrel.agent.thread.start" with the text as the
// first message, wait for its "tandrel.agent.thread.started", then for the
// thread's document to exist in room storage; the result is the thread's
// path.
//
// The agent is the remote participant whose role is "agent" and whose "name"
// attribute is the name, looked for every 250 ms. A name is no identity: when
// several agents carry it the start fails rather than tell the first message
// to whichever came first. The answer is taken only from that participant
// and only for this start's message id; the subscription to the room's
// events is made before the start is sent and ends with the wait.
//
// One 30-second budget covers the wait for the agent and for the answer.
// Failures are RoomServerExceptions that a retry does not help:
//   "Agent name is required."
//   "Timed out waiting for agent "<name>" to come online"
//   "More than one agent is named "<name>", so the thread was not started."
//   "Timed out waiting for thread to start."
//   the agent's reason when it rejects the start
//   "The thread "<path>" was not created in time." when storage still does
//     not hold the thread's document after 50 checks 100 ms apart
// Failures of sending the start pass through.

#include "async/clock.h"
#include "async/future.h"
#include "core/json.h"
#include "core/timestamp.h"
#include "tandrel/room/participant.h"
#include "tandrel_agents/messages/agent_message.h"

#include <optional>
#include <string>

namespace tandrel {
class RoomClient;
struct RoomMessage;
}

namespace tandrel::chat {

inline constexpr async::Duration kNewChatThreadBudget = std::chrono::seconds(30);
inline constexpr async::Duration kNamedAgentPollInterval = std::chrono::milliseconds(250);
inline constexpr async::Duration kThreadDocumentPollInterval = std::chrono::milliseconds(100);
inline constexpr int kThreadDocumentChecks = 50;

[[nodiscard]] async::Task<std::string> startNewChatThread(std::string agentName, std::string text, RoomClient& room);

// The pieces of the start that other flows starting threads over room
// messaging share.

// The one remote participant with role "agent" and that "name" now; null
// when there is none, the RoomServerException above when there are several.
[[nodiscard]] RemoteParticipantPtr findNamedAgent(const RoomClient& room, const std::string& name);
[[nodiscard]] std::string moreThanOneAgentNamed(const std::string& name);
// The agent message an "agent-message" room message carries: its map when
// the map has a text "type", else its "payload" map; null otherwise or when
// it does not read.
[[nodiscard]] AgentMessagePtr agentMessageOfRoomMessage(const RoomMessage& message);
// The local participant's trimmed "name", none when blank.
[[nodiscard]] std::optional<std::string> roomLocalSenderName(const RoomClient& room);

struct RoomThreadStartAnswer {
  std::string threadId;  // trimmed, not empty
  // The answer's "realtime_connection", when it has one.
  std::optional<Json> realtimeConnection;
};
// Sends the start to the agent as an "agent-message" and waits until the
// deadline for that agent's answer to it (subscribed before the send, ended
// with the wait). Fails as `startNewChatThread` does for a rejection and a
// time-out; send failures pass through.
[[nodiscard]] async::Task<RoomThreadStartAnswer> sendRoomThreadStart(RoomClient& room, RemoteParticipantPtr agent,
                                                                     AgentMessagePtr start, Timestamp deadline);

}  // namespace tandrel::chat
