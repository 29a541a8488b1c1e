#pragma once

// One agent thread as a chat client holds it open: the thread's history (the
// replay the agent sends when the thread is opened, the live messages that
// follow, and the user's own inputs, shown the moment they are sent), its
// load state, and the operations that send thread-scoped messages.
//
// History rules callers may rely on:
// - an event is shown at most once per message id (a replay after a
//   reconnection does not duplicate it); messages without a usable id, and
//   kinds that are not thread messages, are not shown;
// - the deltas of one item fold into the event of its first delta, which
//   keeps its place and time and notifies its own listeners, then the
//   session's (see chat_delta_fold.h);
// - an input the agent echoes back (accepted) is not shown twice; an input
//   from elsewhere is shown before this client's inputs that still wait for
//   the agent.
//
// Sessions are made only by BaseChatClient::openThread (also inside
// startThread), which routes every thread-scoped message of the thread to
// `addAgentMessage`; the client owns them. A session that outlives its client
// fails every send with StateError "the chat client of this thread is gone".
//
// Approvals, rejections, capability requests and secret answers have no
// operation of their own: they are sent as their message kinds through the
// client's sendAgentMessage (a messaging client sends a thread's secret
// answers only to the participant the thread is bound to).

#include "async/future.h"
#include "core/change_emitter.h"
#include "core/json.h"
#include "core/timestamp.h"
#include "tandrel/specs/agent_input_content.h"
#include "tandrel/wire/content.h"
#include "tandrel_agents/messages/agent_message.h"
#include "tandrel_agents/messages/agent_message_event.h"
#include "tandrel_agents/messages/agent_turn_records.h"

#include <QByteArray>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tandrel {

class BaseChatClient;

enum class ChatThreadSessionLoadPhase { idle, loading, loaded, failed };

[[nodiscard]] const char* toString(ChatThreadSessionLoadPhase phase);

// Where loading the thread's history stands; replaced as a whole.
struct ChatThreadSessionLoadState {
  ChatThreadSessionLoadPhase phase = ChatThreadSessionLoadPhase::idle;
  std::optional<Timestamp> requestedAt;
  std::optional<Timestamp> completedAt;
  // The message id of the "tandrel.agent.thread.open" that asked for it.
  std::optional<std::string> requestMessageId;
  std::optional<std::string> sinceTurn;
  std::optional<std::string> error;
  // Copied from the session when the state was made.
  std::optional<std::string> lastMessageType;
  std::optional<Timestamp> lastMessageTime;
};

// An input (thread start, turn start, steer) the agent has not settled yet.
struct PendingAgentInput {
  std::string messageId;
  std::string messageType;
  std::string threadPath;
  AgentMessagePtr message;
  Timestamp createdAt;
};

// What `sendText` sends: a turn start, or with `steer` a steer of the
// running turn. Blank texts count as absent.
struct ChatTextInput {
  std::string text;
  std::vector<AgentFileContent> attachments;
  std::optional<std::string> messageId;  // blank: a new UUID
  bool steer = false;
  std::optional<std::string> turnId;  // of the steer; blank: the message id
  std::optional<std::string> senderName;
  std::optional<std::string> backend;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::vector<std::string> outputModalities;
  std::vector<ClientToolkitDescription> clientToolkits;
};

// What `commitRealtimeAudio` sends with the turn start that follows the
// commit.
struct ChatRealtimeCommit {
  std::optional<std::string> turnId;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> voice;
  std::vector<std::string> outputModalities;
  std::optional<std::string> backend;
};

class ChatThreadSession final : public ChangeEmitter {
  struct Key {
    explicit Key() = default;
  };

public:
  // Made only by BaseChatClient (the key is its own).
  ChatThreadSession(Key, BaseChatClient& client, std::string threadPath);
  ~ChatThreadSession() override;
  ChatThreadSession(const ChatThreadSession&) = delete;
  ChatThreadSession& operator=(const ChatThreadSession&) = delete;

  // Trimmed and not empty; the thread_id of what the session sends.
  [[nodiscard]] const std::string& threadPath() const { return threadPath_; }
  [[nodiscard]] bool isOpen() const { return open_; }

  // The history in display order (a copy of the list; the events are
  // shared and folded deltas grow in place).
  [[nodiscard]] std::vector<AgentMessageEventPtr> messages() const { return messages_; }
  [[nodiscard]] std::size_t messageCount() const { return messages_.size(); }
  [[nodiscard]] bool isLoading() const { return loadState_.phase == ChatThreadSessionLoadPhase::loading; }
  [[nodiscard]] const ChatThreadSessionLoadState& loadState() const { return loadState_; }
  // The inputs not yet settled, in the order they were recorded.
  [[nodiscard]] const std::vector<PendingAgentInput>& pendingInputs() const { return pendingInputs_; }
  // The turn_id of the last "tandrel.agent.turn.ended" that had one.
  [[nodiscard]] const std::optional<std::string>& lastTurnId() const { return lastTurnId_; }
  [[nodiscard]] const std::optional<std::string>& lastMessageType() const { return lastMessageType_; }
  [[nodiscard]] const std::optional<Timestamp>& lastMessageTime() const { return lastMessageTime_; }

  // Opens the thread ("tandrel.agent.thread.open", then a models request).
  // With `load` the agent replays the history (after `sinceTurn` when given;
  // a reopen without one starts from an empty history). Opening an open
  // session without `load` does nothing. Never fails: a failed send sets the
  // load state to failed with the error's text.
  [[nodiscard]] async::Task<void> open(bool load, std::optional<std::string> sinceTurn = std::nullopt);
  // Sends "tandrel.agent.models.request" (no thread); the answer reaches the
  // client's event stream only.
  [[nodiscard]] async::Task<void> requestModels();

  // Folds one received (or sent) message into the session; the client calls
  // it for every message of the thread.
  void addAgentMessage(const AgentMessageEventPtr& event);

  // Sends a turn start or a steer, shown at once when it has text; the
  // message id. A failed send removes the pending input (the shown input
  // stays) and fails.
  [[nodiscard]] async::Task<std::string> sendText(ChatTextInput input);
  // "tandrel.agent.realtime_audio.chunk" with `format` read as an audio
  // format and the bytes as the attachment (a WebSocket client refuses it).
  [[nodiscard]] async::Task<void> sendRealtimeAudioChunk(QByteArray bytes, Json format);
  // "tandrel.agent.realtime_audio.commit", then a turn start without content
  // for the same turn; the commit's message id. Neither is shown.
  [[nodiscard]] async::Task<std::string> commitRealtimeAudio(ChatRealtimeCommit commit);
  [[nodiscard]] async::Task<void> interruptTurn(std::string turnId);
  // The answer to "tandrel.agent.client_tool_call.requested".
  [[nodiscard]] async::Task<void> respondToClientToolCall(std::string requestId, const Content& response,
                                                          std::string turnId);
  // "tandrel.agent.model.change"; backend and voice trimmed (blank: absent),
  // provider and model as given.
  [[nodiscard]] async::Task<void> changeModel(std::optional<std::string> backend, std::optional<std::string> model,
                                              std::optional<std::string> provider,
                                              std::optional<std::string> voice = std::nullopt);
  // Marks the session closed and sends "tandrel.agent.thread.close",
  // ignoring a failed send. A session that is not open sends nothing.
  [[nodiscard]] async::Task<void> close();

private:
  friend class BaseChatClient;
  static Key key() { return Key{}; }

  void detachClient() { client_ = nullptr; }
  [[nodiscard]] async::Task<void> send(AgentMessagePtr message, std::optional<QByteArray> attachment = std::nullopt);
  // Sends what `build` makes; its failure fails the result instead of
  // throwing.
  template <class Build>
  [[nodiscard]] async::Task<void> sendBuilt(Build build, std::optional<QByteArray> attachment = std::nullopt);
  [[nodiscard]] async::Task<void> sendOpen(AgentMessagePtr openMessage);
  void setLoadState(ChatThreadSessionLoadState state);
  [[nodiscard]] ChatThreadSessionLoadState stateWithLastMessage() const;
  void clearReplay();

  void recordPendingInput(const std::string& id, const AgentMessagePtr& message, Timestamp createdAt);
  void removePendingInput(const std::string& id);
  void appendRenderable(const AgentMessageEventPtr& event);
  void appendMessage(const AgentMessageEventPtr& event, bool beforePendingLocalInputs = false);
  void appendOrMergeDelta(const AgentMessageEventPtr& event, const std::string& itemId);
  void indexFrom(std::size_t start);

  BaseChatClient* client_;
  std::string threadPath_;
  std::vector<AgentMessageEventPtr> messages_;
  std::unordered_map<std::string, std::size_t> index_;
  std::unordered_set<std::string> localInputIds_;
  std::unordered_set<std::string> waitingInputIds_;
  std::unordered_set<std::string> seenDeltaIds_;
  std::vector<PendingAgentInput> pendingInputs_;
  bool open_ = false;
  ChatThreadSessionLoadState loadState_;
  std::optional<std::string> lastTurnId_;
  std::optional<std::string> lastMessageType_;
  std::optional<Timestamp> lastMessageTime_;
  async::Lifetime lifetime_;
};

using ChatThreadSessionPtr = std::shared_ptr<ChatThreadSession>;

}  // namespace tandrel
