#pragma once

// The content of a chat tab for one agent participant of a room. In the
// single-thread mode it shows one thread at one resolved path: the chat
// thread view for a thread document, a dataset-backed thread for a
// "dataset://" or "tmp://" address. In the multi-thread mode it shows the
// thread area (a new-thread composer that turns into the selected or newly
// started thread) with the agent's thread list beside it (920 pixels of
// width and more) or below it, or, without an agent name, an alert.
//
// The view owns the agent chat client it makes for the multi-thread mode
// (started without waiting, stopped when the agent or room changes and at
// the end) and the model controllers of its threads; the thread controller
// and the room client are the creator's. The dataset-backed presentations
// come from the creator's builders, else the room-bound dataset thread
// screen.

#include "async/stream.h"
#include "conversation/threads/chat_thread_display_mode.h"
#include "conversation/threads/chat_thread_snapshot.h"
#include "tandrel/room/participant.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {
class MessagingChatClient;
class RoomClient;
}  // namespace tandrel

namespace tandrel::chat {

class ChatThread;
class ChatThreadController;
class ChatThreadListView;
class DatasetChatModelController;
class MultiThreadView;

// What a dataset-backed thread presentation is built from.
struct ChatBotDatasetThread {
  std::string path;
  ChatThreadController* controller = nullptr;
  std::optional<QString> composerKey;
  std::string agentName;
  DatasetChatModelController* modelController = nullptr;
  // The agent chat client driving an agent-message thread; none for a
  // room dataset thread.
  MessagingChatClient* chatClient = nullptr;
  RoomClient* room = nullptr;
  std::function<void(const QString& path)> onOpenFile;
  std::function<QWidget*(QWidget* current, ChatThreadController& controller, const ChatThreadSnapshot& snapshot)>
      toolsBuilder;
  // Hands a file to the controller's upload (an absent size as 0).
  std::function<void(const std::string& name, async::Stream<QByteArray> bytes, std::optional<std::int64_t> size)>
      upload;
  bool showUsageFooter = true;
};

struct ChatBotViewParams {
  RoomClient* room = nullptr;
  std::string agentName;
  ChatThreadDisplayMode displayMode = ChatThreadDisplayMode::singleThread;
  std::optional<std::string> threadDir;
  std::optional<std::string> threadListPath;
  // Blank: the view resolves it from the agent name and thread dir.
  std::string threadPath;
  // Required, the creator's.
  ChatThreadController* controller = nullptr;
  std::optional<std::string> selectedThreadPath;
  std::function<void(const std::optional<std::string>& path)> onSelectedThreadPathChanged;
  std::function<void(const std::optional<std::string>& path, const std::optional<std::string>& name)>
      onThreadSelected;
  std::int64_t newThreadGeneration = 0;
  std::optional<std::vector<ParticipantPtr>> participants;
  bool centerEmptyComposer = false;
  std::function<void(const QString& path)> onOpenFile;
  std::function<QWidget*(QWidget* current, ChatThreadController& controller, const ChatThreadSnapshot& snapshot)>
      toolsBuilder;
  bool showThreadList = false;
  // A thread of a room dataset ("dataset://", "tmp://" in single-thread mode).
  std::function<QWidget*(const ChatBotDatasetThread& thread)> roomDatasetThreadBuilder;
  // A thread driven by the agent chat client (every thread in multi-thread mode).
  std::function<QWidget*(const ChatBotDatasetThread& thread)> agentMessageThreadBuilder;
  // Wraps a dataset-backed presentation; its result is what is shown.
  std::function<QWidget*(const std::string& path, QWidget* thread, DatasetChatModelController& modelController)>
      datasetThreadBuilder;
  // Wraps the new-thread composer.
  std::function<QWidget*(QWidget* composer, DatasetChatModelController& modelController)> newThreadComposerBuilder;
};

class ChatBotView final : public QWidget {
public:
  // At this width and more the thread list sits on the right.
  static constexpr int kSideBySideWidth = 920;
  static constexpr int kListWidth = 280;
  static constexpr int kListHeight = 220;
  static constexpr int kGap = 12;
  static constexpr const char* kDefaultThreadPath = ".threads/main.thread";

  explicit ChatBotView(ChatBotViewParams params, QWidget* parent = nullptr);
  ~ChatBotView() override;

  void setParams(ChatBotViewParams params);
  [[nodiscard]] const ChatBotViewParams& params() const { return params_; }

  // The single thread's path: `threadPath` trimmed, else the agent's
  // document path under the thread dir (".threads/main.thread" without an
  // agent name).
  [[nodiscard]] std::string resolvedSingleThreadPath() const;
  [[nodiscard]] ChatThreadController& controller() const { return *controller_; }
  [[nodiscard]] MessagingChatClient* ownedChatClient() const { return chatClient_.get(); }
  // The model controller of a path, made on first use.
  [[nodiscard]] DatasetChatModelController& modelControllerFor(const std::string& path);
  [[nodiscard]] DatasetChatModelController& newThreadModelController() const { return *newThreadModels_; }

  // What is shown now.
  [[nodiscard]] QWidget* singleThread() const { return single_.data(); }
  [[nodiscard]] ChatThread* chatThread() const;
  [[nodiscard]] MultiThreadView* multiThreadView() const;
  [[nodiscard]] ChatThreadListView* threadList() const;
  [[nodiscard]] QWidget* alert() const { return alert_.data(); }
  [[nodiscard]] bool listBeside() const { return width() >= kSideBySideWidth; }

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void build();
  void buildSingle();
  void buildMulti();
  void clearSingle();
  void clearMulti();
  void placeChildren();
  [[nodiscard]] MessagingChatClient* agentChatClient();
  void retireChatClient();
  [[nodiscard]] QWidget* buildThread(const std::string& path, ChatThreadController& controller,
                                     const std::optional<QString>& composerKey);
  [[nodiscard]] ChatBotDatasetThread datasetThread(const std::string& path, ChatThreadController& controller,
                                                   const std::optional<QString>& composerKey);
  void threadResolved(const std::optional<std::string>& path, const std::optional<std::string>& name);

  ChatBotViewParams params_;
  ChatThreadController* controller_;
  std::unique_ptr<DatasetChatModelController> newThreadModels_;
  std::map<std::string, std::unique_ptr<DatasetChatModelController>> models_;
  std::unique_ptr<MessagingChatClient> chatClient_;
  // Stopped clients, kept until the views that knew them are gone.
  std::vector<std::shared_ptr<MessagingChatClient>> retired_;
  QPointer<QWidget> single_;
  QString singleKey_;
  QPointer<MultiThreadView> multi_;
  QPointer<ChatThreadListView> list_;
  QPointer<QWidget> alert_;
  // Views taken down but not yet deleted: they still use the model
  // controllers, so they go before them.
  std::vector<QPointer<QWidget>> retiredViews_;
};

}  // namespace tandrel::chat
