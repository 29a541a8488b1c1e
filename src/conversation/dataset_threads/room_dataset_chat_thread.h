#pragma once

// A dataset-backed thread bound to a room: it makes the thread's own
// MessagingChatClient for the agent name and, when the view is given no
// controller, its own ChatThreadController over the room, and reads the
// thread's stored rows from the room's datasets. The inner state
// (dataset_chat_thread_state.h) does the rest.

#include "conversation/dataset_threads/dataset_chat_thread_state.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {
class MessagingChatClient;
class RoomClient;
}  // namespace tandrel

namespace tandrel::chat {

struct RoomDatasetChatThread final {
  RoomClient* room = nullptr;
  std::string threadPath;
  ChatThreadController* controller = nullptr;
  std::optional<std::string> composerKey;
  std::optional<std::string> agentName;
  DatasetChatModelController* modelController = nullptr;
  SecretRequestHandler secretRequestHandler;
  ClientToolCallConfirmer confirmClientToolCall;
};

class RoomDatasetChatThreadState final {
public:
  explicit RoomDatasetChatThreadState(RoomDatasetChatThread config,
                                      std::unique_ptr<DatasetThreadRealtimeAudioPlayer> audioPlayer = nullptr,
                                      async::FrameScheduler& frames = async::FrameScheduler::instance());
  // Stops the chat client it made.
  ~RoomDatasetChatThreadState();
  RoomDatasetChatThreadState(const RoomDatasetChatThreadState&) = delete;
  RoomDatasetChatThreadState& operator=(const RoomDatasetChatThreadState&) = delete;

  void didUpdateWidget(RoomDatasetChatThread next);

  [[nodiscard]] DatasetChatThreadState& thread() { return *thread_; }
  [[nodiscard]] MessagingChatClient& chatClient() const { return *chatClient_; }
  [[nodiscard]] ChatThreadController& controller() const { return *controller_; }
  [[nodiscard]] bool ownsController() const { return ownedController_ != nullptr; }

private:
  [[nodiscard]] DatasetChatThread innerConfig() const;
  void adoptController();

  RoomDatasetChatThread config_;
  std::unique_ptr<MessagingChatClient> chatClient_;
  // Clients replaced by a change of room or agent, kept until their stop
  // has finished with them.
  std::vector<std::unique_ptr<MessagingChatClient>> retiredClients_;
  std::unique_ptr<ChatThreadController> ownedController_;
  ChatThreadController* controller_ = nullptr;
  std::shared_ptr<const DatasetRowsSource> rowsSource_;
  std::unique_ptr<DatasetChatThreadState> thread_;
};

}  // namespace tandrel::chat
