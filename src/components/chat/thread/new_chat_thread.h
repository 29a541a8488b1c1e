#pragma once

// NewChatThread: the view in a chat pane while no thread with the agent is
// open. It shows the composer in the thread frame (the feed area above it
// holds the first message while its thread starts, and a failed start shows
// the alert "Unable to start thread"), starts a new agent thread with what
// the user writes or says (NewChatThreadFlow), and then reports the thread
// to its host, which selects it; with a thread path, given by the host or
// resolved by a voice start, it shows the host's view of that thread
// instead. Control+N anywhere in it goes back to a new message. With a room
// the composer is a drop area for files, ignored while a start is under way.
//
// The host builds one per agent and generation: another key means another
// view. Below 72 pixels of height the view shows nothing.

#include "components/chat/composer/chat_thread_tool_area.h"
#include "conversation/new_thread/new_chat_thread_flow.h"
#include "conversation/threads/chat_thread_snapshot.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tandrel {
class BaseChatClient;
class RoomClient;
}  // namespace tandrel

namespace tandrel::engine {
class BinaryMessenger;
}

namespace tandrel::chat {

class ChatThreadController;
class ChatThreadInput;
class ChatThreadInputFrame;
class ChatThreadMessages;
class ChatVoiceInput;
class DatasetChatModelController;
class FileDropArea;

struct NewChatThreadParams {
  RoomClient* room = nullptr;
  // When given, every send goes through it (it takes precedence over the
  // room for sends).
  BaseChatClient* chatClient = nullptr;
  std::string agentName;
  // Required, the host's: the composer's text, attachments, toolkits and
  // scroll position, and the model choice.
  ChatThreadController* controller = nullptr;
  DatasetChatModelController* modelController = nullptr;
  // The composer's identity; none: one made from the controller. A thread
  // view built with the same key keeps the composer's draft.
  std::optional<QString> composerKey;
  // The thread the host has selected; blank: none.
  std::optional<std::string> threadPath;
  // The view of an open thread; the new-thread view owns it.
  std::function<QWidget*(const std::string& threadPath)> threadBuilder;
  // The composer's tool control (or a ChatThreadToolArea of tool and
  // footer) for the snapshot; `current` is what it returned before.
  std::function<QWidget*(QWidget* current, ChatThreadController& controller, const ChatThreadSnapshot& snapshot)>
      toolsBuilder;
  // Wraps the composer (in its frame) once when it is made; returns what is
  // placed.
  std::function<QWidget*(QWidget* composer, DatasetChatModelController& modelController)> composerBuilder;
  // The view's thread changed (none: back to a new message).
  NewChatThreadFlow::OnThreadPathChanged onThreadPathChanged;
  // A thread was started here (path, and "Audio message" for a voice
  // thread), or none when the view went back to a new message.
  NewChatThreadFlow::OnThreadResolved onThreadResolved;
  // App's end of the engine for voice and WebRTC; none: the default one.
  engine::BinaryMessenger* messenger = nullptr;
};

class NewChatThread final : public QWidget {
public:
  // Below this height nothing is shown.
  static constexpr int kMinimumHeight = 72;

  explicit NewChatThread(NewChatThreadParams params, QWidget* parent = nullptr);
  ~NewChatThread() override;

  // The host's rebuild with new parameters.
  void setParams(NewChatThreadParams params);
  [[nodiscard]] const NewChatThreadParams& params() const { return params_; }

  [[nodiscard]] NewChatThreadFlow& flow() const { return *flow_; }
  // The composer while no thread is shown.
  [[nodiscard]] ChatThreadInput* composer() const;
  [[nodiscard]] ChatThreadInputFrame* composerFrame() const { return frame_; }
  // The feed of the pending first message; null while there is none.
  [[nodiscard]] ChatThreadMessages* feed() const;
  // The failure alert; null while there is none.
  [[nodiscard]] QWidget* alert() const;
  [[nodiscard]] FileDropArea* dropArea() const { return dropArea_; }
  // What `threadBuilder` built for the active thread; null while none.
  [[nodiscard]] QWidget* threadView() const;
  [[nodiscard]] ChatVoiceInput* voiceInput() const { return voice_.get(); }
  // The composer's identity now.
  [[nodiscard]] const QString& composerKey() const { return composerKey_; }

  // Brings the view up to date now (it otherwise does on the next
  // microtask after a change).
  void refreshNow();

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  class Parts;

  void scheduleRefresh();
  void refresh();
  void ensureComposer();
  void updateTools();
  void updateComposer();
  void updateFeed();
  void updateAlert();
  void updateThreadView();
  [[nodiscard]] NewChatThreadInputs flowInputs() const;
  [[nodiscard]] QString keyFor(const NewChatThreadParams& params) const;

  NewChatThreadParams params_;
  QString composerKey_;
  std::unique_ptr<NewChatThreadFlow> flow_;
  std::unique_ptr<ChatVoiceInput> voice_;
  ChatThreadSnapshotPtr toolsSnapshot_;
  Subscription flowListening_;
  Subscription controllerListening_;
  Subscription modelsListening_;
  Subscription voiceListening_;
  bool refreshScheduled_ = false;
  char tapRegionGroup_ = 0;
  int keyRenewals_ = 0;

  QWidget* newMessage_;
  QWidget* feedArea_;
  QWidget* alertHost_;
  ChatThreadInputFrame* frame_;
  QWidget* block_;
  FileDropArea* dropArea_;
  QPointer<ChatThreadMessages> feed_;
  QPointer<QWidget> alert_;
  std::optional<std::string> alertText_;
  QPointer<ChatThreadInput> composer_;
  QPointer<QWidget> composerPlaced_;
  QString composerKeyBuilt_;
  ChatThreadComposerTools tools_;
  QPointer<QWidget> threadView_;
  std::optional<std::string> threadViewPath_;
  std::optional<PendingAgentMessage> feedPending_;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace tandrel::chat
