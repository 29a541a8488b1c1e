#pragma once

// The screen of an agent thread kept in a dataset table: the message area
// (the rows of the thread's feed items, the loading row, the status row
// pinned to the bottom, the image gallery over the window), then, in the
// composer frame, the queued turns, the composer and the context-usage
// footer, all inside a drop target for files. It owns the thread's state
// (dataset_chat_thread_state.h) and rebuilds whenever the state, the
// controller or the model controller notify.
//
// While the stored rows failed to load and the thread has nothing live
// (rows, status turns or the controller's pending turns), the screen is
// only the error's text; as soon as live content exists it shows again.

#include "async/frame_scheduler.h"
#include "async/future.h"
#include "async/stream.h"
#include "components/chat/composer/chat_thread_tool_area.h"
#include "components/ui/dialog.h"
#include "components/ui/local_history.h"
#include "conversation/dataset_threads/dataset_chat_thread_state.h"
#include "conversation/dataset_threads/dataset_thread_feed.h"
#include "conversation/media/thread_image_gallery_list.h"
#include "core/subscription.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QStackedLayout;

namespace tandrel::chat {

class ChatThreadInput;
class ChatVoiceInput;
class ChatThreadInputFrame;
class ChatThreadProcessingStatusRow;
class ChatThreadQueuedBlock;
class ChatThreadUsageFooter;
class ChatThreadViewportBody;
class FileDropArea;

inline constexpr int kDatasetStatusSpacer = 20;
inline const QString kDatasetThreadLoadingRowKey = QStringLiteral("dataset-thread-loading");

struct DatasetChatThreadViewParams {
  // The thread's state configuration: chat client, path, controller,
  // composer key, agent name, rows source, secret handler, model controller
  // and local participant.
  DatasetChatThread thread;
  std::function<async::Future<void>(const QString& path)> onOpenFile;
  std::function<QWidget*(const QString& path)> attachmentPreviewBuilder;
  std::function<QWidget*(QWidget* current, ChatThreadController& controller, const ChatThreadSnapshot& snapshot)>
      toolAreaBuilder;
  QString placeholder;
  // None: dropped files are attached inline.
  std::function<async::Future<void>(const QString& name, async::Stream<QByteArray> bytes,
                                    std::optional<std::int64_t> size)>
      onUploadFile;
  std::function<QWidget*(const DatasetThreadImage& image, std::function<void()> onOpen)> imageBuilder;
  std::function<QWidget*(const std::vector<ChatThreadFeedImage>& images, int index, std::function<void()> onClose)>
      imageGalleryBuilder;
  std::function<void(const std::vector<DatasetChatDebugRowPtr>& rows)> onDebugRowsChanged;
  bool showUsageFooter = false;
  async::FrameScheduler* frames = nullptr;  // none: the process's
};

// "<sender before @>: <text> <n attachment(s)>" of a queued turn.
[[nodiscard]] std::string datasetQueuedMessageLine(const PendingAgentMessage& message);
// The turns listed under "Pending messages:": starts and steers the feed
// does not draw.
[[nodiscard]] std::vector<PendingAgentMessage> datasetQueuedMessages(
    const std::vector<DatasetThreadMessagePtr>& messages, const std::vector<PendingAgentMessage>& pending);
// The part of a name before the first "@", trimmed.
[[nodiscard]] std::string displayAgentName(const std::string& name);

class DatasetChatThreadView final : public QWidget {
public:
  explicit DatasetChatThreadView(DatasetChatThreadViewParams params,
                                 std::unique_ptr<DatasetThreadRealtimeAudioPlayer> audioPlayer = nullptr,
                                 QWidget* parent = nullptr);
  // Over a state someone else owns (a room-bound thread's), which must
  // outlive the view; `params.thread` is then only read, never applied.
  DatasetChatThreadView(DatasetChatThreadViewParams params, DatasetChatThreadState& state, QWidget* parent = nullptr);
  ~DatasetChatThreadView() override;

  // New parameters; the state keeps what it can (its didUpdateWidget).
  void setParams(DatasetChatThreadViewParams params);
  [[nodiscard]] const DatasetChatThreadViewParams& params() const { return params_; }

  [[nodiscard]] DatasetChatThreadState& state() const { return *state_; }
  [[nodiscard]] bool hasWireBackedContent() const;
  [[nodiscard]] bool showsError() const;
  [[nodiscard]] bool isLoading() const;

  [[nodiscard]] QLabel* errorLabel() const { return error_; }
  [[nodiscard]] ChatThreadViewportBody* body() const { return body_; }
  [[nodiscard]] ChatThreadProcessingStatusRow* statusRow() const;
  [[nodiscard]] ChatThreadInput* composer() const { return composer_; }
  [[nodiscard]] ChatThreadInputFrame* composerFrame() const { return frame_; }
  [[nodiscard]] ChatThreadQueuedBlock* queuedBlock() const { return queued_; }
  [[nodiscard]] ChatThreadUsageFooter* usageFooter() const { return usage_; }
  [[nodiscard]] FileDropArea* dropArea() const { return dropArea_; }
  // The row keys now, newest first, and the widget of one (when in view).
  [[nodiscard]] QStringList rowKeys() const;
  [[nodiscard]] QWidget* rowWidget(const QString& key) const;
  [[nodiscard]] const std::vector<ChatThreadFeedImage>& galleryImages() const { return images_; }
  [[nodiscard]] QWidget* gallery() const { return gallery_.data(); }
  [[nodiscard]] const std::set<std::string>& expandedGroups() const { return expandedGroups_; }
  [[nodiscard]] const std::set<std::string>& expandedToolCalls() const { return expandedToolCalls_; }

  // Opens the gallery at `index` (clamped); one history entry while open.
  void openThreadImageViewer(std::vector<ChatThreadFeedImage> images, int index);
  void closeThreadImageViewer();

  // Brings the screen up to date now (it otherwise does on the next turn).
  void refreshNow();

private:
  class Rows;
  class StatusOverlay;

  void build();
  void scheduleRefresh();
  void refresh();
  void updateComposer(const ChatThreadSnapshot& snapshot, const std::vector<PendingAgentMessage>& pending,
                      bool loading);
  void hideThreadImageViewer();
  void reportDebugRows();
  [[nodiscard]] async::Future<void> dropFile(const QString& name, async::Stream<QByteArray> bytes,
                                             std::optional<std::int64_t> size);

  DatasetChatThreadViewParams params_;
  std::unique_ptr<DatasetChatThreadState> ownedState_;
  DatasetChatThreadState* state_ = nullptr;
  std::unique_ptr<Rows> rows_;
  DatasetThreadFeed feed_;
  std::set<std::string> expandedGroups_;
  std::set<std::string> expandedToolCalls_;
  std::vector<ChatThreadFeedImage> images_;
  std::vector<ChatThreadFeedImage> viewerImages_;
  int viewerIndex_ = 0;
  QPointer<studio::Dialog> gallery_;
  QPointer<studio::LocalHistory> history_;
  studio::LocalHistory::EntryPtr historyEntry_;
  std::vector<DatasetChatDebugRowPtr> reportedDebugRows_;
  bool reportedOnce_ = false;
  bool refreshScheduled_ = false;
  char tapRegionGroup_ = 0;
  Subscription stateListening_;
  Subscription controllerListening_;
  Subscription modelListening_;
  ChatThreadComposerTools tools_;
  // Made once the model takes audio; it outlives the composer.
  std::unique_ptr<ChatVoiceInput> voice_;
  Subscription voiceListening_;

  QStackedLayout* screens_;
  QLabel* error_;
  ChatThreadViewportBody* body_;
  StatusOverlay* overlay_;
  ChatThreadInputFrame* frame_;
  QWidget* block_;
  ChatThreadQueuedBlock* queued_;
  ChatThreadInput* composer_;
  ChatThreadUsageFooter* usage_;
  FileDropArea* dropArea_;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace tandrel::chat
