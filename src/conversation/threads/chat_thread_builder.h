#pragma once

// ChatThreadBuilder: the live core of an open chat thread. Given the open
// thread document, the room, the thread's controller, the thread path and
// the name of the agent the thread talks to, it listens to the room's
// events, the messaging client's participant list and the document, keeps
// what a thread screen shows, announces the thread to its agent, and hands a
// new ChatThreadSnapshot to its callback on every rebuild.
//
// It is the one reader of the room messages addressed to a thread view:
// - "agent-message" bodies are decoded (body or "payload"), folded into the
//   room's status store, then taken as a capabilities answer, a usage update
//   or, otherwise, handed to the controller. Only the thread's agents are
//   heard: remote participants with role "agent", named like the agent when
//   the thread has one. Anything else sent as "agent-message" is ignored, so
//   nobody else can fake turns, statuses, usage or queued user messages.
// - "typing" for this thread keeps the sender for 1 s (the snapshot does not
//   carry it; it only rebuilds), "listening" for this thread keeps the set
//   of listeners and sets the controller's `listening`, and room messages
//   whose type begins with "participant" re-read the participants.
//
// The agent: the first remote participant whose "name" is the agent name
// (without one, the first with no "name"). While it is present the thread is
// open for it ("tandrel.agent.thread.open" when it speaks agent messages,
// else the older "opened") and its capabilities are asked for once per agent
// and thread; when it goes, the capabilities go too and the thread is
// closed. A capabilities answer counts only from the participant asked, for
// this thread, answering that very request ("source_message_id"). Sends that
// only announce state are not awaited and their failures are dropped.
//
// Rebuilds within one event-loop turn give one snapshot (built on the next
// microtask); the constructor and `update` build at once. Status and
// participants are compared before they are stored, so a repeated status
// message builds nothing. The message list is read again only after a
// change of the children of the root or of the "messages" element; other
// changes rebuild with the same shared list. After `end` (or destruction) nothing rebuilds and
// the typing timers are gone.

#include "conversation/status/agent_thread_status_store.h"
#include "conversation/status/agent_usage_snapshot.h"
#include "conversation/threads/chat_thread_snapshot.h"

#include "async/clock.h"
#include "async/future.h"
#include "core/subscription.h"
#include "tandrel/documents/document.h"
#include "tandrel/room/participant.h"
#include "tandrel/room/room_events.h"
#include "tandrel_agents/messages/agent_capability_records.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {
class AgentMessage;
class RoomClient;
}  // namespace tandrel

namespace tandrel::chat {

class ChatThreadController;

class ChatThreadBuilder final {
public:
  static constexpr async::Duration kTypingTimeout = std::chrono::seconds(1);

  struct Inputs {
    // The "name" of the thread's agent; blank counts as none.
    std::optional<std::string> agentName;
    // The thread document's path, also the thread id in agent messages.
    std::string path;
    // Open; the builder listens to it and never closes it.
    VornDocumentPtr document;
    RoomClient* room = nullptr;
    // Owned by the caller, outliving the builder.
    ChatThreadController* controller = nullptr;
  };
  using SnapshotCallback = std::function<void(const ChatThreadSnapshotPtr&)>;

  // Starts listening, reads everything once, checks the agent and builds
  // the first snapshot. The document, room and controller must be set.
  ChatThreadBuilder(Inputs inputs, SnapshotCallback onSnapshot);
  ~ChatThreadBuilder();
  ChatThreadBuilder(const ChatThreadBuilder&) = delete;
  ChatThreadBuilder& operator=(const ChatThreadBuilder&) = delete;

  // New inputs: listeners move to another room or document; another room,
  // path or agent name closes the old thread subscription, drops the
  // capabilities and the usage and reads everything again.
  void update(Inputs inputs);
  // Closes the thread subscription (the agent, if still present, is told)
  // and stops listening; later events change nothing. Idempotent.
  void end();

  [[nodiscard]] const Inputs& inputs() const { return inputs_; }
  // The last snapshot built.
  [[nodiscard]] const ChatThreadSnapshotPtr& snapshot() const { return snapshot_; }
  // Senders that typed in this thread within the last second.
  [[nodiscard]] std::vector<std::string> typingSenders() const;

private:
  void subscribeRoom();
  void subscribeDocument();

  void getParticipants();
  // Rebuilds; the build reads the message elements again only when a change
  // may have touched their list.
  void getMessages();
  [[nodiscard]] const ThreadMessageElements& currentMessages();
  void onDocumentDelta(const Json& delta);
  void getThreadStatus();
  void checkAgent();
  void refreshAll();
  [[nodiscard]] RemoteParticipantPtr findAgent() const;
  // The thread's agents: only they may send it agent messages.
  [[nodiscard]] bool isThreadAgent(const std::string& participantId) const;

  void openThreadSubscription(const RemoteParticipantPtr& agent);
  void closeThreadSubscription(RoomClient& room);
  static void sendThreadSubscriptionMessageNowait(const ParticipantPtr& participant, const AgentMessage& message,
                                                  RoomClient& room);
  void requestCapabilities(const RemoteParticipantPtr& agent);
  async::Task<void> awaitCapabilityRequest(async::Future<void> send, std::string key);
  void clearCapabilities();
  bool handleCapabilitiesMessage(const RoomMessage& received, const AgentMessage& message);
  bool handleUsageMessage(const AgentMessage& message);

  void onRoomEvent(const RoomEventPtr& event);
  void onAgentMessage(const RoomMessage& received);
  void onTyping(const std::string& sender);
  void onListening(const RoomMessage& received);
  void onDocumentChanged();
  void onMessagingChanged();

  // Marks the snapshot stale; one build follows on the next microtask.
  void rebuild();
  void build();

  Inputs inputs_;
  SnapshotCallback onSnapshot_;
  bool mounted_ = true;
  bool dirty_ = false;
  bool buildScheduled_ = false;

  Subscription roomEvents_;
  Subscription messagingListener_;
  Subscription documentListener_;
  Subscription documentChanges_;

  std::vector<ParticipantPtr> onlineParticipants_;
  std::vector<std::string> offlineParticipants_;
  std::map<std::string, async::Timer> typing_;
  std::vector<std::string> listening_;
  ThreadMessageElements messages_ = std::make_shared<const std::vector<VornElementPtr>>();
  // What the list was read from: the "messages" element and its number of
  // children, and whether a change since touched them.
  VornElementPtr messagesElement_;
  std::size_t messagesChildCount_ = 0;
  bool messagesStale_ = true;
  ChatThreadStatusState status_;
  std::map<std::string, ToolkitCapabilities> capabilities_;
  std::optional<AgentUsageSnapshot> usage_;
  // "<participant id>:<path>" of the request in flight and of the answer.
  std::optional<std::string> requestedKey_;
  std::optional<std::string> answeredKey_;
  // Who was asked, and the request's message id, that the answer must name.
  std::string requestedParticipantId_;
  std::string requestMessageId_;
  std::optional<std::string> subscribedPath_;
  std::optional<std::string> subscribedParticipantId_;
  bool agentOnline_ = false;

  ChatThreadSnapshotPtr snapshot_;
  async::Lifetime lifetime_;
};

}  // namespace tandrel::chat
