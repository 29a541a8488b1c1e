#pragma once

// The live half of a dataset-backed thread: what the thread's agent is doing
// right now, taken off the thread's ChatThreadSession and turned into live
// rows beside the stored ones (dataset_thread_rows.h), with the thread's
// status, usage, raw debug rows, realtime audio and the answers to the
// agent's client tool calls and secret requests. The dataset thread view
// owns one and rebuilds whenever it notifies.
//
// Order of work for one taken event: the status store folds it; payloads of
// this thread wait until the stored rows have loaded once (model payloads
// and payloads of other threads never wait); then the debug row, usage,
// model payloads, client tool call and secret requests, the live rows, and
// the controller's turn bookkeeping, in that order.
//
// What callers may rely on:
// - an event the session folds again (a run of deltas of one item) is
//   handled again; its payload carries the item's whole text, argument text
//   or log lines so far, and the live row takes that value whole, so nothing
//   is applied twice;
// - a waiting event is held once; when the session folds it again the held
//   entry is that event, so the replay after the first load sees its whole
//   value once;
// - client tool calls and secret requests run only for this thread, once
//   per request id for the session (two views of one client, or a replay,
//   do not run one twice); tools that change files or run commands wait
//   for the confirmation hook and are refused without one;
// - secret values never reach debug rows, live rows or logs.

#include "arrow/values.h"
#include "async/clock.h"
#include "async/frame_scheduler.h"
#include "async/future.h"
#include "async/stream.h"
#include "conversation/attachments/file_attachment.h"
#include "conversation/dataset_threads/agent_stream_accumulator.h"
#include "conversation/dataset_threads/dataset_thread_debug_rows.h"
#include "conversation/dataset_threads/dataset_thread_message_list.h"
#include "conversation/dataset_threads/dataset_thread_realtime_audio_player.h"
#include "conversation/dataset_threads/dataset_thread_rows.h"
#include "conversation/status/agent_thread_status_store.h"
#include "conversation/status/agent_usage_snapshot.h"
#include "conversation/threads/chat_thread_snapshot.h"
#include "core/change_emitter.h"
#include "core/json.h"
#include "core/subscription.h"
#include "tandrel/room/participant.h"
#include "tandrel_agents/chat/chat_client.h"

#include <QByteArray>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tandrel {
class AgentSecretRequested;
class AgentSecretResponse;
}  // namespace tandrel

namespace tandrel::chat {

class ChatThreadController;
class DatasetChatModelController;
struct DatasetChatModelOption;

// A client tool call that would change files or run commands, as the view
// shows it to the user.
struct ClientToolCallConfirmation final {
  std::string threadPath;
  std::optional<std::string> agentName;
  std::string toolkit;
  std::string tool;
  Json arguments;
};
// True when the user allows the call.
using ClientToolCallConfirmer = std::function<async::Future<bool>(const ClientToolCallConfirmation&)>;

// Who asks for a secret: the thread, the configured agent name and, over
// room messaging, the participant the thread is bound to.
struct SecretRequestContext final {
  std::string threadPath;
  std::optional<std::string> agentName;
  std::optional<std::string> agentParticipantId;
};
using SecretRequestHandler = std::function<async::Future<std::shared_ptr<const AgentSecretResponse>>(
    const SecretRequestContext&, const AgentSecretRequested&)>;

// The rows of a dataset table (namespace segments, none for the default
// namespace; table name) as they arrive, one list per batch.
using DatasetRowsSource = std::function<async::Stream<std::vector<ArrowRow>>(
    const std::optional<std::vector<std::string>>&, const std::string&)>;

// The configuration of a dataset-backed thread view. Pointers are not
// owned; the rows source is compared by identity.
struct DatasetChatThread final {
  BaseChatClient* chatClient = nullptr;
  std::string threadPath;
  ChatThreadController* controller = nullptr;
  std::optional<std::string> composerKey;
  std::optional<std::string> agentName;
  std::shared_ptr<const DatasetRowsSource> rowsSource;
  SecretRequestHandler secretRequestHandler;
  ClientToolCallConfirmer confirmClientToolCall;
  DatasetChatModelController* modelController = nullptr;
  // The room's local participant: the sender name and the first of the
  // snapshot's participants.
  ParticipantPtr localParticipant;
};

// The client toolkits whose tools change files or run commands.
[[nodiscard]] bool clientToolCallNeedsConfirmation(std::string_view toolkit, std::string_view tool);

class DatasetChatThreadState final : public ChangeEmitter {
public:
  // Binds the session at once (its first drain waits for the next frame);
  // with no rows source (or a "tmp://" thread) the rows count as loaded.
  explicit DatasetChatThreadState(DatasetChatThread config,
                                  std::unique_ptr<DatasetThreadRealtimeAudioPlayer> audioPlayer = nullptr,
                                  async::FrameScheduler& frames = async::FrameScheduler::instance());
  // In order: the retry and the load stop, the session closes (not awaited),
  // the image viewer's history entry goes, the model controller's handlers
  // are unbound and the audio is disposed (not awaited).
  ~DatasetChatThreadState() override;
  DatasetChatThreadState(const DatasetChatThreadState&) = delete;
  DatasetChatThreadState& operator=(const DatasetChatThreadState&) = delete;

  [[nodiscard]] const DatasetChatThread& config() const { return config_; }

  // ---- Session

  void bindChatSession();
  void removeThreadSessionMessageListeners();
  // Takes the session's new events; whether any was taken.
  bool drainThreadSessionMessages(bool scroll = true);
  [[nodiscard]] const ChatThreadSessionPtr& threadSession() const { return session_; }
  [[nodiscard]] BaseChatClient* chatClient() const { return chatClient_; }

  // ---- Payloads

  [[nodiscard]] static bool isModelPayload(const ArrowValue& payload);
  [[nodiscard]] bool agentPayloadBelongsToThread(const ArrowValue& payload) const;
  [[nodiscard]] bool shouldBufferAgentPayload(const ArrowValue& payload) const;
  void handleAgentMessagePayload(const Json& payload, const std::optional<QByteArray>& attachment = std::nullopt);
  bool applyAgentMessagePayload(const ArrowValue& payload, const std::optional<QByteArray>& attachment);
  bool handleUsagePayload(const Json& payload);
  bool recordRawAgentDebugPayload(const ArrowValue& payload);
  async::Task<void> handleClientToolCallRequestPayload(Json payload);
  async::Task<void> handleSecretRequestPayload(Json payload);

  // ---- Live rows

  bool appendAgentRowText(std::string_view delta, const std::string& itemId, const std::string& kind,
                          const std::optional<std::string>& phase, const std::string& role,
                          const std::optional<std::string>& senderName, Timestamp time,
                          const std::optional<std::string>& turnId);
  bool appendAgentRowUrl(const std::string& itemId, const std::optional<std::string>& senderName, Timestamp time,
                         const std::optional<std::string>& turnId, const std::optional<std::string>& url);
  bool appendAgentToolLogs(const std::string& itemId, const std::vector<std::string>& lines,
                           const std::optional<std::string>& senderName, Timestamp time,
                           const std::optional<std::string>& turnId);
  bool appendAgentToolArgumentDelta(std::string_view delta, const std::string& itemId,
                                    const std::optional<std::string>& senderName, Timestamp time,
                                    const std::optional<std::string>& turnId);
  [[nodiscard]] std::string agentRowText(const std::string& itemId) const;
  [[nodiscard]] std::optional<std::string> agentRowSenderName(const std::string& itemId) const;
  [[nodiscard]] std::string transcriptionItemId(const ArrowValue& payload) const;
  [[nodiscard]] static std::string turnApplicationItemId(const ArrowValue& payload, std::string_view suffix);
  // The stream of an audio payload: one per turn.
  [[nodiscard]] static std::string audioPlaybackStreamItemId(const ArrowValue& payload);

  [[nodiscard]] std::vector<PendingAgentMessage> pendingAgentMessagesForThread() const;
  bool materializePendingMessage(const std::optional<std::string>& messageId);

  // ---- Stored rows (the view's row loading calls these)

  // The first load of stored rows is done (or failed: no rows): stores
  // them, sets rows loaded and replays the held-back payloads in order.
  void finishFirstRowsLoad(std::vector<DatasetThreadRow> rows);
  // Empties every row, stream and held-back payload and starts a new load
  // (a new generation); the rows count as loaded at once without a table to
  // read.
  void startWatch();
  [[nodiscard]] bool rowsLoaded() const { return rowsLoaded_; }
  // The last load failed with `loadError` (a missing table is no failure:
  // it is read again 500 ms after each refusal).
  [[nodiscard]] bool loadFailed() const { return loadFailed_; }
  [[nodiscard]] const std::exception_ptr& loadError() const { return loadError_; }
  [[nodiscard]] std::uint64_t loadGeneration() const { return loadGeneration_; }
  // One batch of a load stored into the load's own map; the raw agent rows
  // the stored rows record go.
  bool applyRowsToMap(std::vector<DatasetThreadRow> rows, DatasetThreadRows::RowMap& map);

  // ---- Pending turns

  // What waits under the composer beside `messages`: the status's turns,
  // then the controller's, then the steers the rows hold without an
  // outcome (a later source replaces an entry in place); those `messages`
  // already show are dropped; accepted turns come first.
  [[nodiscard]] std::vector<PendingAgentMessage> combinedPendingMessages(
      const std::vector<DatasetThreadMessagePtr>& messages) const;
  // Over the stored and live rows in row order.
  [[nodiscard]] std::vector<PendingAgentMessage> pendingSteeringMessagesFromDatasetRows() const;
  // Live rows for the thread's pending turns (a thread without rows to
  // read); whether any was added.
  bool materializePendingMessagesForThread();

  // ---- Sending

  // A steer while the status is "steerable" with a turn, else a turn start;
  // the turn shows as pending and has a delivery entry before it goes. A
  // failed or cancelled send clears only its own pending turn; a cancelled
  // one fails nothing. StateError "Thread is loading." (nothing recorded)
  // while the session loads, "No thread session is open." without one.
  [[nodiscard]] async::Task<void> send(std::string text, std::vector<FileAttachmentPtr> attachments = {});
  // Microphone PCM in the selection's input format (audio/pcm at 24 000 Hz
  // without one). The final chunk's bytes are not sent: it commits the
  // audio and starts a turn, unless the agent detects the end itself.
  [[nodiscard]] async::Task<void> sendRealtimeAudioChunk(QByteArray bytes, bool finalChunk);
  // Stops the agent's audio first, then interrupts the running turn;
  // nothing without a turn id.
  [[nodiscard]] async::Task<void> cancelTurn();
  [[nodiscard]] bool canInterruptActiveTurn() const;
  [[nodiscard]] std::optional<std::string> localParticipantName() const;
  // The room agent a messaging client talks to now; none for other clients.
  [[nodiscard]] RemoteParticipantPtr agentParticipant() const;
  // The model controller's handlers: StateError "No online agent supports
  // agent messages for this thread." without a session or agent, and for a
  // voice "No model selected for this thread." without a selection.
  [[nodiscard]] async::Task<void> changeModel(DatasetChatModelOption option);
  [[nodiscard]] async::Task<void> changeVoice(std::string voice);
  // What the composer, the tool area and the status row read.
  [[nodiscard]] ChatThreadSnapshot snapshot(std::vector<PendingAgentMessage> pending) const;

  // ---- Configuration

  // The view's removal of the image viewer's history entry, run at teardown.
  void setImageViewerHistoryEntryRemover(std::function<void()> remove) { removeImageViewerEntry_ = std::move(remove); }

  void didUpdateWidget(DatasetChatThread next);

  // ---- What the view reads

  [[nodiscard]] const DatasetThreadRows& rows() const { return rows_; }
  [[nodiscard]] const std::map<std::string, DatasetThreadDebugRow>& debugRows() const { return debugRows_; }
  // The message list, oldest first; a live delta folds only the rows after
  // the stored history again.
  [[nodiscard]] std::vector<DatasetThreadMessagePtr> messages() { return messageList_.messages(rows_); }
  // The stored and raw agent rows for the debug table, in row order.
  [[nodiscard]] std::vector<DatasetChatDebugRowPtr> debugRowList() { return debugRowList_.rows(rows_, debugRows_); }
  [[nodiscard]] std::size_t heldBackPayloadCount() const { return heldBack_.size(); }
  [[nodiscard]] const std::optional<AgentUsageSnapshot>& usage() const { return usage_; }
  [[nodiscard]] const ChatThreadStatusState& status() const { return status_; }
  [[nodiscard]] const AgentThreadMessageStatusStore& statusStore() const { return statusStore_; }
  [[nodiscard]] ChatThreadController* controller() const { return controller_; }
  [[nodiscard]] DatasetChatModelController* modelController() const { return modelController_; }
  [[nodiscard]] const std::string& composerInputKey() const { return composerInputKey_; }
  [[nodiscard]] DatasetThreadRealtimeAudioPlayer& audioPlayer() { return *audioPlayer_; }
  [[nodiscard]] const std::map<std::string, std::string>& turnItems() const { return turnItems_; }

private:
  struct Payload;
  struct HeldBack {
    AgentMessageEventPtr event;  // built again at the replay: the latest fold
  };

  void refreshStatus();
  void bindModelController();
  void rebuild(bool scroll);
  // One load of the stored rows, its batches collected in a map of its own.
  void loadDatasetRows(std::uint64_t generation);
  void finishDatasetRowsLoad(DatasetThreadRows::RowMap rows, std::uint64_t generation);
  void handleTableLoadError(const std::exception_ptr& error, std::uint64_t generation);
  void scheduleDatasetLoadRetry(std::uint64_t generation);
  void replayHeldBack();
  [[nodiscard]] std::optional<AgentUsageSnapshot> latestUsageFromRows() const;
  void closeChatSession();
  void onThreadSessionChanged();
  void handleThreadSessionMessageEventChanged(const AgentMessageEventPtr& event);
  // Handles the events folded again since the last frame; whether any was.
  bool handleChangedEvents();
  // After the next frame: the folded events handled, the status refreshed
  // and one rebuild.
  void scheduleFrameWork(bool scroll);
  // Folds the event into the status store: a folded argument delta only with
  // what the store has not seen of it.
  void applyToStatusStore(const AgentMessageEventPtr& event);
  // Holds the event back, or handles it.
  void takeEvent(const AgentMessageEventPtr& event);
  void handle(const Payload& payload, const std::optional<QByteArray>& attachment, AgentMessagePtr parsed);
  bool upsert(ArrowValue data, const std::string& key, Timestamp time, const std::optional<std::string>& turnId);
  [[nodiscard]] const ArrowValue* liveData(const std::string& itemId) const;
  bool applyToolCallRow(const ArrowValue& payload, const std::string& type, const std::string& key, Timestamp time,
                        const std::optional<std::string>& turnId, const std::optional<std::string>& sender);
  void playAudio(const ArrowValue& payload, const std::string& type, const std::optional<QByteArray>& attachment);
  // The part of a folded value not applied yet, by the payload's message.
  [[nodiscard]] std::size_t takeUnapplied(const ArrowValue& payload, std::size_t total);
  [[nodiscard]] static std::string composerKeyFor(const DatasetChatThread& config);
  [[nodiscard]] SecretRequestContext secretContext() const;

  DatasetChatThread config_;
  async::FrameScheduler& frames_;
  BaseChatClient* chatClient_ = nullptr;
  ChatThreadSessionPtr session_;
  Subscription sessionListener_;
  std::size_t drainedCount_ = 0;
  std::map<std::weak_ptr<AgentMessageEvent>, Subscription, std::owner_less<>> eventListeners_;
  // Events folded again, handled once at the next frame with all they hold
  // by then: a run of deltas costs one rebuild per frame, not one per delta.
  std::vector<AgentMessageEventPtr> changedEvents_;
  bool frameWorkScheduled_ = false;
  bool frameRebuildScrolls_ = false;
  std::map<std::weak_ptr<AgentMessageEvent>, std::size_t, std::owner_less<>> storeApplied_;
  AgentThreadMessageStatusStore statusStore_;
  DatasetThreadRows rows_;
  // The stored steering rows, found again only when the stored rows change.
  mutable std::vector<DatasetThreadRows::EntryPtr> storedSteers_;
  mutable std::optional<std::uint64_t> storedSteersRevision_;
  DatasetThreadMessageList messageList_;
  DatasetChatDebugRowList debugRowList_;
  std::map<std::string, DatasetThreadDebugRow> debugRows_;
  std::vector<HeldBack> heldBack_;
  std::unordered_map<const AgentMessageEvent*, std::size_t> heldBackIndex_;
  TextStreamAccumulator textStreams_;
  TextStreamAccumulator reasoningStreams_;
  FileStreamAccumulator fileStreams_;
  std::map<std::string, std::string> turnItems_;
  // How much of each folded argument text (bytes) or log list (entries) the
  // live rows hold, by message.
  std::unordered_map<std::string, std::size_t> appliedParts_;
  // Audio bytes of each folded audio message already played.
  std::unordered_map<std::string, std::size_t> playedAudio_;
  std::unique_ptr<DatasetThreadRealtimeAudioPlayer> audioPlayer_;
  bool rowsLoaded_ = false;
  bool loadFailed_ = false;
  std::exception_ptr loadError_;
  std::uint64_t loadGeneration_ = 0;
  async::StreamSubscription rowsSubscription_;
  async::Timer retryTimer_;
  std::optional<AgentUsageSnapshot> usage_;
  ChatThreadStatusState status_;
  ChatThreadController* controller_ = nullptr;
  DatasetChatModelController* modelController_ = nullptr;
  std::string composerInputKey_;
  std::function<void()> removeImageViewerEntry_;
  async::Lifetime lifetime_;
};

}  // namespace tandrel::chat
