// The user's side of a dataset-backed thread: pending turns, sending,
// realtime audio, interrupts, the model controller's handlers and the
// snapshot the composer reads.

#include "conversation/dataset_threads/dataset_chat_thread_state.h"

#include "conversation/dataset_threads/dataset_chat_model_controller.h"
#include "conversation/dataset_threads/dataset_thread_pending.h"
#include "conversation/dataset_threads/dataset_thread_values.h"
#include "conversation/threads/chat_thread_controller.h"
#include "conversation/tool_calls/tool_call_summary_text.h"
#include "core/errors.h"
#include "core/uuid.h"
#include "tandrel/client/room_client.h"
#include "tandrel_agents/chat/chat_client_messaging.h"
#include "tandrel_agents/chat/chat_client_websocket.h"

#include <algorithm>

namespace tandrel::chat {
namespace {

// Thrown by changeModel and changeVoice when there is no session, or when there is neither an
// agent participant nor a configured chat client. Sending text or audio without a session throws
// the next message instead.
constexpr const char* kNoOnlineAgent = "No online agent supports agent messages for this thread.";
constexpr const char* kNoThreadSession = "No thread session is open.";
constexpr std::int64_t kDefaultRealtimeSampleRate = 24'000;

// Gives none for a null participant and for a name that is missing, not a string or blank, so
// callers can fall through to another source. The is_string check must come before get_ref, which
// throws on a value of another type.
std::optional<std::string> turnsNameAttribute(const Participant* participant) {
  if (!participant) return std::nullopt;
  const auto name = participant->getAttribute("name");
  if (!name || !name->is_string()) return std::nullopt;
  return trimmedNonEmpty(name->get_ref<const std::string&>());
}

// A prefix test, so longer types that begin this way count too. "tandrel.agent.turn.start" does
// not match: it parts from the prefix at "sta" against "ste".
bool turnsIsSteerType(const std::string& type) { return type.starts_with("tandrel.agent.turn.steer"); }

}  // namespace

// ---------------------------------------------------------------------------
// Pending turns

std::vector<PendingAgentMessage> DatasetChatThreadState::pendingSteeringMessagesFromDatasetRows() const {
  // The stored rows are scanned for steers only when their revision has moved; otherwise the
  // cached list serves. Live rows are outside that revision, so they are scanned on every call.
  if (storedSteersRevision_ != rows_.storedRevision()) {
    storedSteersRevision_ = rows_.storedRevision();
    storedSteers_.clear();
    for (const auto& [key, entry] : rows_.storedRows()) {
      if (turnsIsSteerType(entry->type)) storedSteers_.push_back(entry);
    }
  }
  // Bare pointers, good for this call only: the cached list and the live rows keep the entries.
  std::vector<const DatasetThreadRows::Entry*> entries;
  entries.reserve(storedSteers_.size());
  for (const auto& entry : storedSteers_) entries.push_back(entry.get());
  for (const auto& [key, entry] : rows_.liveRows()) {
    if (turnsIsSteerType(entry->type)) entries.push_back(entry.get());
  }
  // Stored entries were added first and the sort is stable, so a stored steer stays ahead of a
  // live one of equal order.
  std::stable_sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->order < b->order; });
  std::vector<const DatasetThreadRow*> ordered;
  ordered.reserve(entries.size());
  for (const auto* entry : entries) ordered.push_back(&entry->row);
  return pendingSteeringMessagesFromRows(ordered, trimWhiteSpace(config_.threadPath));
}

std::vector<PendingAgentMessage> DatasetChatThreadState::combinedPendingMessages(
    const std::vector<DatasetThreadMessagePtr>& messages) const {
  // Stays empty without a controller, so the status and the steer rows still supply pending
  // messages.
  std::vector<PendingAgentMessage> fromController;
  if (controller_) fromController = controller_->pendingAgentMessagesForPath(trimWhiteSpace(config_.threadPath));
  const auto steers = pendingSteeringMessagesFromDatasetRows();
  return combinePendingMessages({&status_.pendingAgentMessages, &fromController, &steers}, messages);
}

bool DatasetChatThreadState::materializePendingMessagesForThread() {
  bool added = false;
  // The call stands left of the || on purpose: the other way round, the first success would
  // short-circuit and leave the later messages unmaterialized.
  for (const auto& pending : pendingAgentMessagesForThread()) added = materializePendingMessage(pending.id) || added;
  return added;
}

// ---------------------------------------------------------------------------
// Sending

async::Task<void> DatasetChatThreadState::send(std::string text, std::vector<FileAttachmentPtr> attachments) {
  // Refused before anything is marked pending, so there is nothing to undo. A null session passes
  // this test and fails inside the try below, where the pending message is cleaned up.
  if (session_ && session_->isLoading()) throw StateError("Thread is loading.");
  co_await async::bind(lifetime_);
  // Decided once for the whole send: a steer needs both the steerable mode and a current turn. The
  // flag picks the pending type and later keeps output modalities and client toolkits out of a
  // steer.
  const bool steer = status_.mode == "steerable" && status_.turnId.has_value();
  // One id ties together the pending message, its delivery record and the message sent, so the
  // outcome below lands on the right entry.
  const std::string id = newUuidV4();
  std::vector<AgentFileContent> parts;
  for (const auto& attachment : attachments) {
    if (!attachment) continue;
    const auto& name = attachment->displayName();
    parts.push_back({attachment->path(), name ? trimmedNonEmpty(*name) : std::nullopt});
  }
  const auto sender = localParticipantName();
  const std::string path(trimWhiteSpace(config_.threadPath));
  // Recorded before the send is awaited, so the message is already pending while it is under way.
  // Text and parts are copied here because the input below still needs them.
  if (controller_) {
    PendingAgentMessage pending;
    pending.id = id;
    pending.type = steer ? "tandrel.agent.turn.steer" : "tandrel.agent.turn.start";
    pending.path = path;
    pending.text = text;
    pending.attachments = parts;
    pending.senderName = sender;
    pending.createdAt = async::now();
    pending.awaitingAcceptance = true;
    pending.awaitingApplication = false;
    pending.awaitingAgentOnline = false;
    controller_->markPendingAgentMessage(std::move(pending));
    controller_->deliveryRecord().markSending(id);
  }

  std::exception_ptr failure;
  try {
    const auto session = session_;
    if (!session) throw StateError(kNoThreadSession);
    ChatTextInput input;
    input.text = text;
    input.attachments = std::move(parts);
    input.messageId = id;
    input.steer = steer;
    input.turnId = status_.turnId;
    input.senderName = sender;
    if (modelController_) {
      // With no option selected, backend, provider and model are left as the input has them by
      // default.
      if (const auto& option = modelController_->selectedOption()) {
        input.backend = option->backend;
        input.provider = option->provider;
        input.model = option->model;
      }
      if (!steer) input.outputModalities = {modelController_->outputModality()};
    }
    if (!steer && controller_) input.clientToolkits = controller_->clientToolkitDescriptions();
    co_await session->sendText(std::move(input));
  } catch (...) {
    // Held until after the handler, so that success, cancellation and failure are settled in one
    // place against the current controller.
    failure = std::current_exception();
  }
  // The controller may have been replaced meanwhile; the current one is
  // alive, an earlier one may not be.
  auto* controller = controller_;
  if (!failure) {
    if (controller) {
      controller->deliveryRecord().markDelivered(id);
      controller->clear();
    }
    co_return;
  }
  // A cancelled send drops its delivery record and returns normally. Any other failure is marked
  // failed and rethrown to the caller.
  const bool cancelled = errorAs<ChatSendCancelledException>(failure) != nullptr;
  if (controller) {
    if (cancelled) {
      controller->deliveryRecord().clear(id);
    } else {
      controller->deliveryRecord().markFailed(id);
    }
    // Only this turn: the thread's other queued turns stay in view.
    controller->clearPendingAgentMessage(id);
  }
  if (!cancelled) std::rethrow_exception(failure);
}

async::Task<void> DatasetChatThreadState::sendRealtimeAudioChunk(QByteArray bytes, bool finalChunk) {
  // Without a model controller these defaults hold: text output and no turn detection, so a final
  // chunk is committed explicitly.
  std::optional<DatasetChatModelOption> option;
  std::optional<std::string> voice;
  std::string outputModality = "text";
  std::string turnDetection = "none";
  if (modelController_) {
    option = modelController_->selectedOption();
    voice = modelController_->activeVoice();
    outputModality = modelController_->outputModality();
    turnDetection = modelController_->activeTurnDetection();
  }
  // Audio goes out only for chunks that are not final; a final one just commits what was sent
  // before.
  if (!finalChunk) {
    DatasetChatAudioFormat format;
    format.sampleRate = kDefaultRealtimeSampleRate;
    // The option's format replaces the default whole, sample rate included.
    if (option && option->inputFormat) format = *option->inputFormat;
    const auto session = session_;
    if (!session) throw StateError(kNoThreadSession);
    co_await session->sendRealtimeAudioChunk(std::move(bytes), format.toJson());
    co_return;
  }
  // The agent detects the end of speech itself.
  if (turnDetection == "automatic") co_return;
  ChatRealtimeCommit commit;
  commit.turnId = newUuidV4();
  const auto session = session_;
  if (!session) throw StateError(kNoThreadSession);
  if (option) {
    commit.backend = option->backend;
    commit.provider = option->provider;
    commit.model = option->model;
  }
  commit.outputModalities = {outputModality};
  commit.voice = voice;
  co_await session->commitRealtimeAudio(std::move(commit));
}

async::Task<void> DatasetChatThreadState::cancelTurn() {
  // Copied before the awaits, so the turn interrupted is the one current at the call, even if the
  // status moves on while audio stops.
  const auto turn = status_.turnId;
  if (!turn || isBlank(*turn)) co_return;
  co_await async::bind(lifetime_);
  // Playback stops before the session is checked, so it ends even when there is nobody to
  // interrupt. That case then returns quietly, where changeModel would throw.
  co_await audioPlayer_->stopAll();
  const auto session = session_;
  if (!session || (!agentParticipant() && !config_.chatClient)) co_return;
  co_await session->interruptTurn(*turn);
}

bool DatasetChatThreadState::canInterruptActiveTurn() const {
  return status_.supportsAgentMessages && status_.turnId && !isBlank(*status_.turnId);
}

// The configured participant's name wins; if it has none, the chat client is asked. A null client
// fails both casts and gives none.
std::optional<std::string> DatasetChatThreadState::localParticipantName() const {
  if (auto name = turnsNameAttribute(config_.localParticipant.get())) return name;
  if (const auto* socket = dynamic_cast<const WebSocketChatClient*>(config_.chatClient)) {
    return BaseChatClient::cleanParticipantName(socket->participantName());
  }
  if (const auto* messaging = dynamic_cast<const MessagingChatClient*>(config_.chatClient)) {
    return turnsNameAttribute(messaging->room().localParticipant().get());
  }
  return std::nullopt;
}

// Null for any client that is not a messaging one, so callers also accept a configured chat client
// in its place.
RemoteParticipantPtr DatasetChatThreadState::agentParticipant() const {
  const auto* messaging = dynamic_cast<const MessagingChatClient*>(chatClient_);
  return messaging ? messaging->agentParticipant() : nullptr;
}

// ---------------------------------------------------------------------------
// The model controller's handlers

void DatasetChatThreadState::bindModelController() {
  if (!modelController_) return;
  // Both handlers capture a bare this, so neither may run once this object is gone.
  modelController_->setModelChangeHandler(
      [this](const DatasetChatModelOption& option) { return changeModel(option); }, this);
  modelController_->setVoiceChangeHandler([this](const std::string& voice) { return changeVoice(voice); }, this);
}

// The option is taken by value because a coroutine may resume after the caller's object has gone.
async::Task<void> DatasetChatThreadState::changeModel(DatasetChatModelOption option) {
  const auto session = session_;
  if (!session || (!agentParticipant() && !config_.chatClient)) throw StateError(kNoOnlineAgent);
  co_await session->changeModel(option.backend, option.model, option.provider);
}

async::Task<void> DatasetChatThreadState::changeVoice(std::string voice) {
  std::optional<DatasetChatModelOption> selected;
  if (modelController_) selected = modelController_->selectedOption();
  const auto session = session_;
  if (!session || (!agentParticipant() && !config_.chatClient)) throw StateError(kNoOnlineAgent);
  if (!selected) throw StateError("No model selected for this thread.");
  // A voice change travels as a model change that repeats the selected model, which is why a
  // selection is required.
  co_await session->changeModel(selected->backend, selected->model, selected->provider, std::move(voice));
}

// ---------------------------------------------------------------------------
// Snapshot

ChatThreadSnapshot DatasetChatThreadState::snapshot(std::vector<PendingAgentMessage> pending) const {
  ChatThreadSnapshot out;
  const auto agent = agentParticipant();
  // A configured chat client counts as online by itself, even with no agent participant.
  out.agentOnline = agent != nullptr || config_.chatClient != nullptr;
  out.supportsAgentMessages = out.agentOnline;
  if (config_.localParticipant) out.onlineParticipants.push_back(config_.localParticipant);
  if (agent) out.onlineParticipants.push_back(agent);
  out.statusText = status_.status;
  out.statusStartedAt = status_.startedAt;
  out.statusMode = status_.mode;
  out.totalBytes = status_.totalBytes;
  out.linesAdded = status_.linesAdded;
  out.linesRemoved = status_.linesRemoved;
  out.turnId = status_.turnId;
  out.pendingItemId = status_.pendingItemId;
  if (agent) {
    const auto mcp = agent->getAttribute("supports_mcp");
    // A missing or non-boolean attribute reads as false. The type is checked first because
    // get<bool> throws on other kinds.
    out.supportsMcp = mcp && mcp->is_boolean() && mcp->get<bool>();
  }
  out.pendingAgentMessages = std::move(pending);
  out.usage = usage_;
  return out;
}

}  // namespace tandrel::chat
