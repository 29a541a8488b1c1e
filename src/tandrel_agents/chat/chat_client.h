#pragma once

// The client's end of a conversation with one agent, independent of the
// transport (room messaging: chat_client_messaging.h; a WebSocket to the
// agent: chat_client_websocket.h).
//
// It keeps the open thread sessions by thread path, routes every received
// thread-scoped message to its session (or keeps it until a thread start
// opens the session), correlates a thread start with the agent's answer, and
// republishes every received message, plus connection statuses of its own,
// on one broadcast event stream.
//
// Calling order: construct, `start`, then `openThread` or `startThread`,
// sends through the sessions or `sendAgentMessage`, and `stop` at the end.
// Sessions outlive `stop` (a later `start` reopens the open ones); they live
// as long as the client.
//
// Delivery: stream listeners receive each event after the current task, in
// publication order; sessions and the client's change listeners are told
// synchronously inside `handleAgentMessage`, so a session has already folded
// a message when stream listeners see it.

#include "async/clock.h"
#include "async/future.h"
#include "async/stream.h"
#include "core/change_emitter.h"
#include "core/json.h"
#include "core/timestamp.h"
#include "tandrel/specs/agent_input_content.h"
#include "tandrel_agents/chat/chat_thread_session.h"
#include "tandrel_agents/messages/agent_message.h"
#include "tandrel_agents/messages/agent_message_event.h"
#include "tandrel_agents/messages/agent_turn_records.h"

#include <QByteArray>

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

// What `startThread` asks for. Blank texts and empty lists count as absent.
struct ChatThreadStart {
  std::vector<AgentFileContent> attachments;
  std::optional<std::string> text;
  std::optional<std::string> messageId;  // blank: a new UUID
  std::optional<std::string> model;
  std::vector<std::string> outputModalities;
  std::optional<std::string> provider;
  std::optional<std::string> realtimeProtocol;
  // Blank: the transport's own (the room's local participant's "name", the
  // WebSocket client's participant name).
  std::optional<std::string> senderName;
  std::optional<std::string> voice;
  std::vector<ClientToolkitDescription> clientToolkits;
  std::optional<std::string> name;
  // Send no content and show no first input.
  bool omitContent = false;
};

struct ChatThreadStartResult {
  std::string threadId;
  // The "realtime_connection" of "tandrel.agent.thread.started", when any.
  std::optional<Json> realtimeConnection;
};

class BaseChatClient : public ChangeEmitter {
public:
  // Bounds of the events kept for threads without a session (a thread start
  // drains them): per thread, and the number of threads kept.
  static constexpr std::size_t kMaxBufferedEventsPerThread = 1000;
  static constexpr std::size_t kMaxBufferedThreads = 100;

  ~BaseChatClient() override;
  BaseChatClient(const BaseChatClient&) = delete;
  BaseChatClient& operator=(const BaseChatClient&) = delete;

  // A participant name as the clients use it: trimmed, none when blank.
  [[nodiscard]] static std::optional<std::string> cleanParticipantName(const std::optional<std::string>& name);

  // Every received message and every connection status (broadcast).
  [[nodiscard]] async::Stream<AgentMessageEventPtr> events() const { return events_.stream(); }
  // In the order they were made.
  [[nodiscard]] const std::vector<ChatThreadSessionPtr>& sessions() const { return sessions_; }

  // The session of the trimmed path, made and opened when there is none, or
  // opened again when it is closed (nothing is sent for an open one).
  // ArgumentError("threadPath", "thread path cannot be empty") for a blank
  // path.
  ChatThreadSessionPtr openThread(std::string_view threadPath, bool load = true);

  // Asks the agent for a new thread, opens its session (without loading),
  // shows the first input and delivers what arrived for the thread meanwhile.
  // Fails with StateError "Agent did not return a thread_id for the new
  // thread." when the agent rejects it, and with StateError "Chat client
  // stopped while waiting for the agent to start the thread." when the client
  // stops first; send failures pass through.
  [[nodiscard]] async::Task<ChatThreadStartResult> startThread(ChatThreadStart request);

  // The entry point of every received message.
  void handleAgentMessage(AgentMessagePtr message, std::optional<Timestamp> createdAt = std::nullopt,
                          std::optional<QByteArray> attachment = std::nullopt);
  // Publishes an "tandrel.agent.connection.status" on the event stream only
  // (retry_in_seconds: the delay's whole milliseconds / 1000).
  void emitConnectionStatus(const std::string& message, const std::string& status,
                            std::optional<std::string> reason = std::nullopt,
                            std::optional<async::Duration> retryDelay = std::nullopt);

  [[nodiscard]] virtual async::Task<void> start() = 0;
  [[nodiscard]] virtual async::Task<void> stop() = 0;
  [[nodiscard]] virtual async::Task<void> sendAgentMessage(AgentMessagePtr message,
                                                           std::optional<QByteArray> attachment = std::nullopt) = 0;

protected:
  BaseChatClient();

  // The sender name of a thread start that names none (trimmed; blank or
  // none: absent).
  [[nodiscard]] virtual std::optional<std::string> defaultSenderName() const = 0;
  // Reopens the open sessions one after another, each loading what followed
  // its last ended turn.
  [[nodiscard]] async::Task<void> reopenOpenSessions();
  // Fails every thread start still waiting for the agent's answer.
  void failPendingThreadStarts();
  [[nodiscard]] const async::Lifetime& lifetime() const { return lifetime_; }

private:
  struct PendingStart {
    std::uint64_t serial;
    async::Completer<AgentMessagePtr> answer;
  };

  [[nodiscard]] ChatThreadSessionPtr findSession(const std::string& threadPath) const;
  void bufferSessionEvent(const std::string& threadId, AgentMessageEventPtr event);
  void drainPendingSessionEvents(const std::string& threadId, ChatThreadSession& session);
  [[nodiscard]] AgentMessagePtr buildStart(const ChatThreadStart& request, const std::string& messageId) const;

  std::vector<ChatThreadSessionPtr> sessions_;
  std::map<std::string, ChatThreadSessionPtr, std::less<>> sessionsByPath_;
  std::map<std::string, PendingStart> pendingThreadStarts_;
  std::uint64_t nextStartSerial_ = 0;
  std::map<std::string, std::deque<AgentMessageEventPtr>> pendingSessionEvents_;
  std::deque<std::string> bufferedThreadOrder_;
  async::StreamController<AgentMessageEventPtr> events_ = async::StreamController<AgentMessageEventPtr>::broadcast();
  async::Lifetime lifetime_;
};

}  // namespace tandrel
