#pragma once

// FilesPane: the room page's left column. The files section (the room name
// in a 65 px header, the Files bar with "New text file", "New folder",
// "Upload" and "Refresh", and the storage tree) above the messaging pane, in
// a vertical splitter at 0.65 / 0.35 with each at least 0.2; one of them
// alone, or nothing, as the room controller's switches say. Opening a path
// from the tree makes a tab (storage_path_opening.h) and makes its folder the
// target of the bar's actions; the tree highlights the active file tab.
//
// The messaging pane only hides when its switch goes off: it and the chat
// controllers (MessagingChats, owned here for the workspace's life) stay,
// and the room's messaging stays enabled.

#include "async/future.h"
#include "core/subscription.h"
#include "tandrel_studio/sandbox/file_list.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QSplitter;

namespace tandrel {
class RoomClient;
class Tandrel;
}  // namespace tandrel

namespace tandrel::studio {

class DocumentsController;
class MessagingChats;
class MessagingPane;
class RoomController;

struct FilesPaneParams {
  QString projectId;
  QString roomName;
  const Tandrel* account = nullptr;
  RoomClient* room = nullptr;
  DocumentsController* documents = nullptr;
  RoomController* controller = nullptr;
  ServicesResource* services = nullptr;
};

class FilesPane final : public QWidget {
public:
  static constexpr double kFilesShare = 0.65;
  static constexpr double kMinimumShare = 0.2;
  static constexpr int kHeaderHeight = 65;

  explicit FilesPane(FilesPaneParams params, QWidget* parent = nullptr);
  ~FilesPane() override;

  [[nodiscard]] int refreshCount() const { return refreshCount_; }
  [[nodiscard]] const QString& currentFolder() const { return currentFolder_; }
  [[nodiscard]] FileList* fileList() const { return fileList_; }
  [[nodiscard]] MessagingPane* messagingPane() const { return messaging_; }
  [[nodiscard]] MessagingChats& chats() const { return *chats_; }
  [[nodiscard]] QSplitter* splitter() const { return splitter_; }
  [[nodiscard]] QWidget* filesSection() const { return files_; }
  [[nodiscard]] QWidget* filesBar() const { return bar_; }

  void onFileOpen(const QString& path);
  void refresh();
  async::Task<void> uploadFilesToPath(QString folder);
  async::Task<void> showCreateFolderDialog(QString folder);
  void showNewDocumentDialog(const QString& folder);

private:
  QWidget* buildFilesSection();
  QWidget* buildEmptyParticipants();
  void followController();
  void followDocuments();
  void keepMinimumShares();
  [[nodiscard]] FileListParams fileListParams() const;

  FilesPaneParams params_;
  int refreshCount_ = 0;
  QString currentFolder_;
  bool arrangedBoth_ = false;
  MessagingChats* chats_;
  QSplitter* splitter_;
  QWidget* files_ = nullptr;
  QWidget* bar_ = nullptr;
  FileList* fileList_ = nullptr;
  MessagingPane* messaging_ = nullptr;
  Subscription controllerChanges_;
  Subscription documentsChanges_;
};

}  // namespace tandrel::studio
