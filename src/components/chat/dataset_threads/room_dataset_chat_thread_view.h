#pragma once

// A dataset thread bound to a room: the room-bound state makes the
// thread's messaging chat client (and its controller when none is given)
// and reads the table through the room's datasets; the screen previews
// attachments and images through the room's storage, opens the gallery
// with the room client and uploads dropped files into room storage
// through the controller.

#include "components/chat/dataset_threads/dataset_chat_thread_view.h"
#include "conversation/dataset_threads/room_dataset_chat_thread.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace tandrel::chat {

struct RoomDatasetChatThreadViewParams {
  RoomDatasetChatThread thread;
  std::function<async::Future<void>(const QString& path)> onOpenFile;
  std::function<QWidget*(QWidget* current, ChatThreadController& controller, const ChatThreadSnapshot& snapshot)>
      toolAreaBuilder;
  QString placeholder;
  bool showUsageFooter = false;
  async::FrameScheduler* frames = nullptr;
};

class RoomDatasetChatThreadView final : public QWidget {
public:
  explicit RoomDatasetChatThreadView(RoomDatasetChatThreadViewParams params,
                                     std::unique_ptr<DatasetThreadRealtimeAudioPlayer> audioPlayer = nullptr,
                                     QWidget* parent = nullptr);
  ~RoomDatasetChatThreadView() override;

  void setParams(RoomDatasetChatThreadViewParams params);

  [[nodiscard]] RoomDatasetChatThreadState& roomState() const { return *state_; }
  [[nodiscard]] DatasetChatThreadView* thread() const { return view_; }

private:
  [[nodiscard]] DatasetChatThreadViewParams innerParams() const;

  RoomDatasetChatThreadViewParams params_;
  std::unique_ptr<RoomDatasetChatThreadState> state_;
  DatasetChatThreadView* view_;
};

}  // namespace tandrel::chat
