#pragma once

// The chat client whose agent is a participant of a room: agent messages
// travel as room messages of type "agent-message" through the room client's
// messaging, binary attachments included.
//
// The agent participant is chosen on every call (`agentParticipant`): with
// an agent name, the first remote participant whose "name" attribute is that
// name; without one, the first whose "supports_agent_messages" is the boolean
// true. A received "agent-message" is taken when its sender is that
// participant, or when the sender is blank and it is one of the thread-list
// notices ("tandrel.agent.thread.listed", ".created", ".updated",
// ".deleted").
//
// Threads are bound to their agent: the participant that answers a thread
// start, or that first sends a message of a thread, is the thread's agent
// for the life of the client. Messages of a bound thread from any other
// sender are dropped, and a secret answer ("tandrel.agent.secret.response")
// goes only to the participant its thread is bound to, never to whoever
// holds the agent's name at the time.
//
// Connection statuses, none with a retry delay:
//   "Agent messaging connected"     connected      (agent found, first time)
//   "Agent messaging reconnected"   reconnected    (found again; the open
//                                                   sessions are reopened)
//   "Agent messaging disconnected"  disconnected   "participant_disconnected"
//   "Waiting for agent messaging"   reconnecting   "participant_disconnected"
//   the room's text (or the two above without reason) for the room statuses
//     "disconnected" and "reconnecting"
//   "Agent messaging disconnected"  disconnected   "client_stopped" (stop with
//                                                   a known agent)

#include "tandrel_agents/chat/chat_client.h"

#include "async/future.h"
#include "core/subscription.h"
#include "tandrel/room/participant.h"
#include "tandrel/room/room_events.h"

#include <map>
#include <optional>
#include <string>

namespace tandrel {

class RoomClient;

class MessagingChatClient final : public BaseChatClient {
public:
  static constexpr const char* kRoomMessageType = "agent-message";

  // Subscribes to the room's events and messaging changes at once; sends
  // nothing until `start`.
  MessagingChatClient(std::optional<std::string> agentName, RoomClient& room);
  ~MessagingChatClient() override;

  [[nodiscard]] RoomClient& room() const { return room_; }
  [[nodiscard]] const std::optional<std::string>& agentName() const { return agentName_; }

  // Starts and enables the room's messaging once, completing when the room
  // has enabled it (or the room client is closed, or `stop` comes first);
  // later calls return at once.
  [[nodiscard]] async::Task<void> start() override;
  // Removes the subscriptions, fails the participant waits ("Chat client
  // stopped while waiting for an agent participant.") and the thread starts
  // still waiting, and publishes "Agent messaging disconnected" when an
  // agent was known. A later `start` subscribes again.
  [[nodiscard]] async::Task<void> stop() override;
  // Starts the client, then sends the room message to the agent participant
  // (a secret answer: to its thread's participant). StateError "Agent
  // messaging participant is not available." when there is none; the
  // messaging client's errors pass through.
  [[nodiscard]] async::Task<void> sendAgentMessage(AgentMessagePtr message,
                                                   std::optional<QByteArray> attachment = std::nullopt) override;

  // The agent participant now, or null.
  [[nodiscard]] RemoteParticipantPtr agentParticipant() const;
  // The agent participant, once there is one; no time limit.
  [[nodiscard]] async::Task<RemoteParticipantPtr> waitForAgentParticipant();
  // The participant id a thread is bound to, if any.
  [[nodiscard]] std::optional<std::string> threadAgentId(const std::string& threadId) const;

protected:
  [[nodiscard]] std::optional<std::string> defaultSenderName() const override;

private:
  void attachListeners();
  void onMessagingChanged();
  void onRoomEvent(const RoomEventPtr& event);
  void onRoomStatus(const RoomStatusEvent& status);
  void onRoomMessage(const RoomMessage& message);
  // Whether `sender` may speak for the message's thread (binding an unbound
  // thread to it).
  [[nodiscard]] bool acceptForThread(const AgentMessage& message, const std::string& sender);
  [[nodiscard]] RemoteParticipantPtr recipientFor(const AgentMessage& message) const;

  RoomClient& room_;
  std::optional<std::string> agentName_;
  Subscription roomSubscription_;
  Subscription messagingSubscription_;
  // A start waiting for the room to enable messaging.
  std::optional<async::Completer<void>> enabling_;
  std::map<std::string, async::Completer<RemoteParticipantPtr>> participantWaiters_;
  std::map<std::string, std::string, std::less<>> threadAgents_;
  std::optional<std::string> agentParticipantId_;
  bool agentEverSeen_ = false;
  bool started_ = false;
};

}  // namespace tandrel
