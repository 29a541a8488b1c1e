#pragma once

// The threads of one conversation as a selectable list, with a "New
// thread" row on top: the agent's own list, a dataset table or a list
// document of the room, chosen by the list's address (see
// chat_thread_list_binding.h). The view reports the selection to its
// creator, which shows the thread; it never opens threads itself.
//
// Each thread row has a menu to rename or delete the thread. Both are
// requests to the agent: the row shows the change at once and keeps it
// until the list reports it. A request that cannot be sent undoes the
// change and says so in a toast, so nobody believes it happened.

#include "async/future.h"
#include "conversation/threads/chat_thread_list_binding.h"
#include "core/subscription.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QVBoxLayout;

namespace tandrel {
class BaseChatClient;
class RoomClient;
}  // namespace tandrel

namespace tandrel::chat {

class ChatThreadListRow;

struct ChatThreadListViewParams {
  // Needed by the dataset and document lists; must outlive the view.
  RoomClient* room = nullptr;
  // Required: carries the agent's list and every rename and delete.
  BaseChatClient* chatClient = nullptr;
  // The list's address ("agent://threads", "dataset://...", a document).
  std::string path;
  // Compared trimmed; blank counts as none.
  std::optional<std::string> selectedThreadPath;
  // The selection changed; none means "new thread".
  std::function<void(const std::optional<std::string>& path)> onSelectedThreadPathChanged;
  // A row was picked, with its shown name (none and none for a new thread).
  std::function<void(const std::optional<std::string>& path, const std::optional<std::string>& name)>
      onThreadSelected;
  // Changes whenever the creator resets to a new thread.
  std::int64_t newThreadGeneration = 0;
};

class ChatThreadListView final : public QWidget {
public:
  // The icons' names (the icon set's SVG files).
  static constexpr const char* kSelectedIcon = "check";
  static constexpr const char* kNewThreadIcon = "message-square-plus";
  static constexpr const char* kThreadIcon = "message-square";
  static constexpr const char* kMenuIcon = "ellipsis";
  static constexpr const char* kRenameIcon = "pencil";
  static constexpr const char* kDeleteIcon = "trash-2";

  explicit ChatThreadListView(ChatThreadListViewParams params, QWidget* parent = nullptr);
  ~ChatThreadListView() override;

  void setParams(ChatThreadListViewParams params);
  [[nodiscard]] const ChatThreadListViewParams& params() const { return params_; }
  [[nodiscard]] const ChatThreadListBinding& binding() const { return *binding_; }

  // What is shown now (rebuilt on every change).
  [[nodiscard]] QWidget* progress() const;
  [[nodiscard]] QLabel* errorLabel() const;
  [[nodiscard]] QLabel* emptyLabel() const;
  [[nodiscard]] ChatThreadListRow* newThreadRow() const;
  [[nodiscard]] std::vector<ChatThreadListRow*> threadRows() const;

  // The flows of a row's menu (the entry as shown). They fail when the
  // request cannot be sent, after undoing the change.
  [[nodiscard]] async::Task<void> renameThread(ThreadListEntry entry);
  [[nodiscard]] async::Task<void> deleteThread(ThreadListEntry entry);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void rebuild();
  [[nodiscard]] QWidget* buildList();
  void selectNewThread();
  void selectThread(const ThreadListEntry& entry);
  // Starts a menu's flow; a failure shows a destructive toast.
  void runFlow(async::Future<void> flow, const QString& failureTitle);
  [[nodiscard]] async::Future<QVariant> showRenameDialog(const QString& currentName);
  [[nodiscard]] async::Future<QVariant> confirmDeleteThread(const QString& name);

  ChatThreadListViewParams params_;
  std::unique_ptr<ChatThreadListBinding> binding_;
  Subscription changes_;
  QVBoxLayout* layout_;
  QPointer<QWidget> content_;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

// One row: an icon, the label on one line and a trailing control (the
// row's menu, or an empty 32 by 32 slot); the whole row is the tap target.
class ChatThreadListRow final : public QWidget {
public:
  ChatThreadListRow(const QString& label, bool selected, const QString& icon, std::function<void()> onTap,
                    QWidget* trailing = nullptr, QWidget* parent = nullptr);
  [[nodiscard]] QString label() const { return label_; }
  [[nodiscard]] bool isSelected() const { return selected_; }
  [[nodiscard]] QString iconName() const;
  // The menu button, for thread rows.
  [[nodiscard]] QWidget* trailing() const { return trailing_; }
  void tap();

protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void elide();

  QString label_;
  bool selected_;
  std::function<void()> onTap_;
  QWidget* icon_;
  QLabel* text_;
  QWidget* trailing_;
};

}  // namespace tandrel::chat
