#pragma once

// NewChatThreadFlow: what stands behind a chat pane before a thread with an
// agent exists, without widgets. It binds the agent (a remote participant of
// the room, or a chat client that speaks to the agent itself), keeps the
// model controller's options fresh from the agent's models messages, starts
// a thread with the composer's first message, or a voice thread that the
// recorder streams into (chunks, or a WebRTC session), and reports the new
// thread to its host.
//
// The agent in the room is the remote participant with role "agent" whose
// "name" is the agent name. When several carry the name a start fails
// ("More than one agent is named ...") instead of choosing one, and a start
// takes its answers only from the participant it was sent to.
//
// Every start, cancel and rebinding raises the generation; a continuation of
// an older generation changes nothing. A text start whose answer arrives
// after the user cancelled it is withdrawn: the agent is sent
// "tandrel.agent.thread.close" for the thread it started, so that it does
// not go on working for nobody.
//
// The controller, the model controller, the room and the chat client belong
// to the host and outlive the flow; the flow never disposes or stops them.

#include "async/clock.h"
#include "async/future.h"
#include "async/lifetime.h"
#include "async/stream.h"
#include "conversation/attachments/file_attachment.h"
#include "conversation/elements/pending_agent_message.h"
#include "conversation/media/realtime_webrtc_connection.h"
#include "conversation/threads/chat_thread_snapshot.h"
#include "core/change_emitter.h"
#include "core/subscription.h"
#include "tandrel/room/participant.h"
#include "tandrel_agents/messages/agent_message.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel {
class BaseChatClient;
class RoomClient;
struct RoomMessage;
}  // namespace tandrel

namespace tandrel::engine {
class BinaryMessenger;
}

namespace tandrel::chat {

class ChatThreadController;
class DatasetChatModelController;
class RealtimeWebrtcSession;

// How long a start sent by room messaging waits for the agent's answer.
inline constexpr async::Duration kThreadStartAnswerTimeout = std::chrono::seconds(30);

struct NewChatThreadInputs {
  // Where the agent is a participant; also the room of file drops.
  RoomClient* room = nullptr;
  // When given, every send goes through it.
  BaseChatClient* chatClient = nullptr;
  std::string agentName;
  // Required; the host's.
  ChatThreadController* controller = nullptr;
  DatasetChatModelController* modelController = nullptr;
  // The thread the host has selected (blank: none).
  std::optional<std::string> threadPath;
};

class NewChatThreadFlow final : public ChangeEmitter {
public:
  using OnThreadPathChanged = std::function<void(const std::optional<std::string>& threadPath)>;
  using OnThreadResolved =
      std::function<void(const std::optional<std::string>& threadPath, const std::optional<std::string>& threadName)>;
  struct Callbacks {
    OnThreadPathChanged onThreadPathChanged;
    OnThreadResolved onThreadResolved;
  };

  // Binds at once. `webrtcMessenger` is App's end of the engine for the
  // WebRTC session (none: the default one).
  NewChatThreadFlow(NewChatThreadInputs inputs, Callbacks callbacks,
                    engine::BinaryMessenger* webrtcMessenger = nullptr);
  ~NewChatThreadFlow() override;
  NewChatThreadFlow(const NewChatThreadFlow&) = delete;
  NewChatThreadFlow& operator=(const NewChatThreadFlow&) = delete;

  // The host's new inputs: another room, controller or chat client rebinds,
  // another agent name starts afresh, another model controller moves the
  // handlers over.
  void update(NewChatThreadInputs inputs);
  void setCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }
  // Ends every subscription, the WebRTC session, the realtime state and the
  // agent wait, and unbinds the model controller's handlers. Nothing
  // notifies afterwards.
  void dispose();
  [[nodiscard]] bool isDisposed() const { return disposed_; }

  [[nodiscard]] const NewChatThreadInputs& inputs() const { return inputs_; }
  [[nodiscard]] const RemoteParticipantPtr& agentParticipant() const { return agentParticipant_; }
  [[nodiscard]] bool sending() const { return sending_; }
  [[nodiscard]] bool waitingForAgent() const { return waitingForAgent_; }
  [[nodiscard]] bool startUnderWay() const { return sending_ || waitingForAgent_; }
  [[nodiscard]] const std::optional<std::string>& error() const { return error_; }
  [[nodiscard]] const std::optional<std::string>& resolvedThreadPath() const { return resolvedThreadPath_; }
  [[nodiscard]] const std::optional<PendingAgentMessage>& pendingMessage() const { return pendingMessage_; }
  [[nodiscard]] std::uint64_t generation() const { return generation_; }
  [[nodiscard]] const std::optional<std::string>& realtimeThreadPath() const { return realtimeThreadPath_; }
  [[nodiscard]] const std::optional<RealtimeConnectionInfo>& realtimeConnection() const {
    return realtimeConnection_;
  }
  [[nodiscard]] RealtimeWebrtcSession& webrtcSession() const { return *webrtcSession_; }
  // The host's thread when it names one, else the one resolved here.
  [[nodiscard]] std::optional<std::string> activeThreadPath() const;
  // The bound agent as the thread's only participant, for the tool area.
  [[nodiscard]] ChatThreadSnapshotPtr snapshot() const;

  // ---- What the composer asks for

  // "Waiting for <agent> to be ready." while waiting for the agent, else
  // "Wait for the message to be accepted.".
  [[nodiscard]] QString pendingSendText() const;
  // Voice input is possible: a room or a chat client, and a model that
  // takes audio.
  [[nodiscard]] bool audioInputEnabled() const;
  [[nodiscard]] bool realtimeAudio() const;
  [[nodiscard]] bool webrtcAudio() const;

  // Starts a thread with the controller's text and attachments. Does
  // nothing while a start is under way, while an attachment is not stored
  // or without text and attachments. Failures go to `error`; the future
  // never fails and completes when the start has ended, was cancelled or
  // was superseded.
  async::Future<void> startNewThread();
  // While a start is under way: forgets it (an answer still to come is
  // withdrawn).
  void cancelPendingNewThread();
  // Control+N: cancels a start under way, else leaves the thread shown for
  // an empty new message.
  void goToNewMessageScreen();

  // The thread a recording streams into, started once for all callers;
  // `resolveWhenStarted` shows it as soon as it exists.
  [[nodiscard]] async::Task<std::string> ensureRealtimeAudioThread(bool resolveWhenStarted = false);
  // One recorded chunk; the final call (no audio) commits the turn unless
  // turns are detected automatically, then shows the thread.
  [[nodiscard]] async::Task<void> sendRealtimeAudioChunk(QByteArray bytes, bool finalChunk);
  [[nodiscard]] async::Task<void> startWebrtcRealtimeAudioThread();
  async::Future<void> stopWebrtcRealtimeAudioThread();

private:
  void bindModelController();
  void unbindModelController();
  void bindRoom();
  void unbindRoom();
  void bindChatClient();
  void onMessagingChanged();
  void onRoomEvent(const RoomMessage& message);
  void onAgentPayload(const Json& payload);
  void requestModels();
  void clearStartState();
  void rebuild();
  void unlockModels();
  void resolveThread(const std::string& path, const std::optional<std::string>& name);
  void cancelWaitingForAgent();
  void resetRealtimeAudioThreadState();
  [[nodiscard]] std::optional<std::string> localSenderName() const;
  [[nodiscard]] bool isCurrent(std::uint64_t generation) const { return !disposed_ && generation == generation_; }

  async::Task<void> runStartNewThread(std::uint64_t generation, std::string text,
                                      std::vector<AgentFileContent> files, std::string messageId,
                                      Timestamp createdAt);
  [[nodiscard]] async::Task<RemoteParticipantPtr> obtainAgent();
  [[nodiscard]] async::Future<RemoteParticipantPtr> waitForAgentOnline();
  [[nodiscard]] async::Task<std::string> sendStartThreadMessage(RemoteParticipantPtr agent, AgentMessagePtr start,
                                                                bool realtime);
  async::Task<void> runRealtimeThreadStart(std::uint64_t epoch, async::Completer<std::string> shared);
  async::Task<void> withdrawThread(RemoteParticipantPtr agent, std::string threadPath);

  NewChatThreadInputs inputs_;
  Callbacks callbacks_;
  RemoteParticipantPtr agentParticipant_;
  // Several participants carry the agent's name.
  bool agentAmbiguous_ = false;
  bool sending_ = false;
  bool waitingForAgent_ = false;
  std::optional<std::string> error_;
  std::optional<std::string> resolvedThreadPath_;
  std::optional<PendingAgentMessage> pendingMessage_;
  // Completed when the text start under way ends, is cancelled or is
  // superseded: the composer waits on it.
  std::optional<async::Completer<void>> startSettled_;
  std::uint64_t generation_ = 0;
  std::optional<async::Completer<RemoteParticipantPtr>> agentOnlineWaiter_;
  std::optional<std::string> realtimeThreadPath_;
  std::optional<async::Completer<std::string>> realtimeThreadStart_;
  // Raised by every reset of the realtime state: a voice start of an older
  // epoch neither stores nor shows its thread.
  std::uint64_t realtimeEpoch_ = 0;
  std::optional<RealtimeConnectionInfo> realtimeConnection_;
  std::unique_ptr<RealtimeWebrtcSession> webrtcSession_;
  Subscription roomEvents_;
  Subscription messagingListening_;
  async::StreamSubscription chatClientEvents_;
  bool disposed_ = false;
  async::Lifetime lifetime_;
};

}  // namespace tandrel::chat
