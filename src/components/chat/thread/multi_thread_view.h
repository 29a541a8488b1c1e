#pragma once

// The thread area of a multi-thread chat with one agent: the new-thread
// view while no thread is active, the selected or newly started thread
// once there is one. One controller and one composer key serve the whole
// area (the new-thread composer and every thread shown), so a draft moves
// with the user. A new generation or another agent gives a fresh
// new-thread view; another agent also empties the composer and gives it a
// new key. The creator decides how a thread is shown.

#include "conversation/threads/chat_thread_snapshot.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {
class MessagingChatClient;
class RoomClient;
}  // namespace tandrel

namespace tandrel::chat {

class ChatThreadController;
class DatasetChatModelController;
class NewChatThread;

struct MultiThreadViewParams {
  RoomClient* room = nullptr;
  // Starts and opens the threads; may be none.
  MessagingChatClient* chatClient = nullptr;
  // Trimmed by the creator.
  std::string agentName;
  // The presentation of one thread; the area owns what it returns.
  std::function<QWidget*(const std::string& path, ChatThreadController& controller, const QString& composerKey)>
      threadBuilder;
  // Required, the creator's (never cleared or disposed for being replaced).
  ChatThreadController* controller = nullptr;
  std::function<QWidget*(QWidget* current, ChatThreadController& controller, const ChatThreadSnapshot& snapshot)>
      toolsBuilder;
  // Compared trimmed; blank counts as none.
  std::optional<std::string> selectedThreadPath;
  std::function<void(const std::optional<std::string>& path)> onSelectedThreadPathChanged;
  std::function<void(const std::optional<std::string>& path, const std::optional<std::string>& name)>
      onThreadSelected;
  std::int64_t newThreadGeneration = 0;
  // Required, the creator's: the new-thread composer's model choice.
  DatasetChatModelController* modelController = nullptr;
  std::function<QWidget*(QWidget* composer, DatasetChatModelController& modelController)> newThreadComposerBuilder;
};

class MultiThreadView final : public QWidget {
public:
  explicit MultiThreadView(MultiThreadViewParams params, QWidget* parent = nullptr);
  ~MultiThreadView() override;

  void setParams(MultiThreadViewParams params);
  [[nodiscard]] const MultiThreadViewParams& params() const { return params_; }

  [[nodiscard]] ChatThreadController& controller() const { return *controller_; }
  [[nodiscard]] const QString& composerKey() const { return composerKey_; }
  // "new-thread-" + agent name + "-" + generation: the identity of the
  // new-thread view.
  [[nodiscard]] const QString& flowKey() const { return flowKey_; }
  [[nodiscard]] NewChatThread* newThread() const;

private:
  [[nodiscard]] static QString flowKeyOf(const MultiThreadViewParams& params);
  [[nodiscard]] static QString freshComposerKey();
  void build();

  MultiThreadViewParams params_;
  ChatThreadController* controller_;
  QString composerKey_;
  QString flowKey_;
  QPointer<NewChatThread> newThread_;
  // Views of earlier generations not yet deleted; they refer to the creator's
  // objects as well.
  std::vector<QPointer<NewChatThread>> retired_;
};

}  // namespace tandrel::chat
