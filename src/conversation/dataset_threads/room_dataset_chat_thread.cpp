/*
 * Turns the outer room-bound config into the inner thread config: it builds the client, controller
 * and row source, packs them with the caller's settings and hands them to the inner state, once at
 * construction and again on each update. The inner config carries raw pointers to the client and
 * controller, so replacements are built first, the inner state is switched over, and only then are
 * the old objects shut down.
 */
#include "conversation/dataset_threads/room_dataset_chat_thread.h"

#include "conversation/dataset_threads/dataset_thread_ref.h"
#include "conversation/threads/chat_thread_controller.h"
#include "tandrel/client/room_client.h"
#include "tandrel/datasets/datasets_client.h"
#include "tandrel_agents/chat/chat_client_messaging.h"

namespace tandrel::chat {

namespace {

// The source captures the room as a raw pointer, so the room must outlive any search made through
// it. Without a room there is no source.
std::shared_ptr<const DatasetRowsSource> roomRowsSource(RoomClient* room) {
  if (!room) return nullptr;
  return std::make_shared<const DatasetRowsSource>([room](const DatasetNamespace& namespacePath, const std::string& table) {
    DatasetSearch search;
    search.namespacePath = namespacePath;
    return room->datasets().searchStream(table, std::move(search)).map([](const ArrowRecordBatch& batch) {
      return batch.toRows();
    });
  });
}

}  // namespace

RoomDatasetChatThreadState::RoomDatasetChatThreadState(RoomDatasetChatThread config,
                                                       std::unique_ptr<DatasetThreadRealtimeAudioPlayer> audioPlayer,
                                                       async::FrameScheduler& frames)
    : config_(std::move(config)), rowsSource_(roomRowsSource(config_.room)) {
  // Client and controller must exist before thread_ is built, because innerConfig() reads both.
  // With no room the client stays null.
  if (config_.room) chatClient_ = std::make_unique<MessagingChatClient>(config_.agentName, *config_.room);
  adoptController();
  thread_ = std::make_unique<DatasetChatThreadState>(innerConfig(), std::move(audioPlayer), frames);
}

RoomDatasetChatThreadState::~RoomDatasetChatThreadState() {
  // The inner state goes first, while the client and controller it points to are still alive.
  thread_.reset();
  if (chatClient_) chatClient_->stop().ignore();
}

void RoomDatasetChatThreadState::adoptController() {
  if (config_.controller) {
    // A controller given by the caller is borrowed, never owned, so ownsController() turns false.
    ownedController_.reset();
    controller_ = config_.controller;
  } else {
    ownedController_ = std::make_unique<ChatThreadController>(config_.room);
    controller_ = ownedController_.get();
  }
}

DatasetChatThread RoomDatasetChatThreadState::innerConfig() const {
  DatasetChatThread inner;
  inner.chatClient = chatClient_.get();
  inner.threadPath = config_.threadPath;
  inner.controller = controller_;
  inner.composerKey = config_.composerKey;
  inner.agentName = config_.agentName;
  // Only a "dataset://" thread has a table to read. A thread the agent keeps
  // itself arrives over messaging alone: read as a table, its address fails
  // to parse and the user's pending first turn would wait for the agent's
  // acceptance, to land below the reply already streaming.
  if (isDatasetThreadAddress(config_.threadPath)) inner.rowsSource = rowsSource_;
  inner.secretRequestHandler = config_.secretRequestHandler;
  inner.confirmClientToolCall = config_.confirmClientToolCall;
  inner.modelController = config_.modelController;
  if (config_.room) inner.localParticipant = config_.room->localParticipant();
  return inner;
}

void RoomDatasetChatThreadState::didUpdateWidget(RoomDatasetChatThread next) {
  const RoomDatasetChatThread old = std::exchange(config_, std::move(next));
  const bool roomChanged = old.room != config_.room;
  std::unique_ptr<ChatThreadController> replacedController;
  if (old.controller != config_.controller || roomChanged) {
    // Moved out before adoptController(), whose reset or reassignment would destroy it while the
    // inner state still points to it.
    replacedController = std::move(ownedController_);
    adoptController();
  }
  std::unique_ptr<MessagingChatClient> replacedClient;
  // A new agent name in the same room replaces the client alone; controller and row source carry
  // on.
  if (roomChanged || old.agentName != config_.agentName) {
    replacedClient = std::move(chatClient_);
    if (roomChanged) rowsSource_ = roomRowsSource(config_.room);
    if (config_.room) chatClient_ = std::make_unique<MessagingChatClient>(config_.agentName, *config_.room);
  }
  // The inner view lets go of the old client and controller before they go.
  thread_->didUpdateWidget(innerConfig());
  if (replacedController) replacedController->dispose();
  if (replacedClient) {
    replacedClient->stop().ignore();
    // stop() is not awaited, so the client is parked here instead of being destroyed at the end of
    // this scope.
    retiredClients_.push_back(std::move(replacedClient));
  }
}

}  // namespace tandrel::chat
