#pragma once

// The rows of a message's stored attachments and what can be done with one:
// open it (the host's document view, else a preview dialog), download it
// through the desktop's browser, save a copy elsewhere in room storage and
// hand it to the share sheet. `image` elements and image files are drawn by
// the feed's image views; other files as a file card. Menus and actions
// follow the layout at the time a row is built: the wide layout's menu is
// Open / Copy / Download behind an options button, the narrow layout's is
// Copy / React / Save as... / Delete with a share button.
//
// One object per feed: it holds the sharing flag, which disables every
// share button of the feed while one hand-over runs.

#include "async/future.h"
#include "components/ui/context_menu.h"
#include "conversation/media/thread_image_record.h"
#include "core/change_emitter.h"
#include "tandrel/documents/document_node.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPushButton;

namespace tandrel {
class RoomClient;
}

namespace tandrel::chat {

class ChatThreadFeedImages;

// The identity a row carries; the frame the message view places it in
// carries the same.
[[nodiscard]] QString attachmentIdentity(const QWidget* row);
void setAttachmentIdentity(QWidget* row, const QString& identity);

struct ThreadAttachmentRowParams {
  VornElementPtr message;
  VornElementPtr attachment;  // its `file` or `image` child
  int index = 0;              // among the message's attachments
  bool mine = false;
  std::optional<QString> localName;  // the local participant's "name", as read
};

class ThreadAttachments final {
public:
  static constexpr int kShareButtonSide = 40;

  ThreadAttachments(QWidget* feed, ChatThreadFeedImages& images);
  ~ThreadAttachments();
  ThreadAttachments(const ThreadAttachments&) = delete;
  ThreadAttachments& operator=(const ThreadAttachments&) = delete;

  void setRoom(RoomClient* room) { room_ = room; }
  // The host's way to open a path (the room page's document view); none:
  // the preview dialog.
  void setOpenFile(std::function<void(const QString& path)> openFile) { openFile_ = std::move(openFile); }

  // The attachment's row with its identity; an empty row for a file without
  // a usable path.
  [[nodiscard]] QWidget* buildAttachmentInThread(const ThreadAttachmentRowParams& params);
  // The file card of a path, opened by a tap, with `items` on a secondary press.
  [[nodiscard]] QWidget* buildFileInThread(const QString& path, studio::MenuItems items);
  // `child` with a pointing hand; a tap opens the path.
  [[nodiscard]] QWidget* wrapTapTarget(QWidget* child, const QString& path);

  [[nodiscard]] studio::MenuItems buildAttachmentOptions(const QString& path,
                                                         const std::optional<ThreadImageRecord>& imageRecord = {});
  [[nodiscard]] studio::MenuItems buildMobileAttachmentOptions(const ThreadAttachmentRowParams& params,
                                                               const std::optional<QString>& attachmentRef,
                                                               const QString& path,
                                                               const std::optional<ThreadImageRecord>& imageRecord = {});
  // The items of the layout the feed has now.
  [[nodiscard]] studio::MenuItems menuItems(const ThreadAttachmentRowParams& params,
                                            const std::optional<QString>& attachmentRef, const QString& path,
                                            const std::optional<ThreadImageRecord>& imageRecord = {});
  // What goes first in the attachment's reactions row.
  [[nodiscard]] std::vector<QWidget*> buildAttachmentActions(const QString& path,
                                                             const std::optional<ThreadImageRecord>& imageRecord = {});

  async::Future<void> openPath(const QString& path);
  async::Future<void> downloadPath(const QString& path);
  async::Future<void> saveStoragePath(const QString& path);
  // A share button's press: ignored while a hand-over runs.
  void sharePath(const QString& path);
  [[nodiscard]] bool isSharing() const { return sharing_; }

private:
  class ShareButton;
  void setSharing(bool sharing);
  [[nodiscard]] QWidget* imageFileRow(const ThreadAttachmentRowParams& params,
                                      const std::optional<QString>& reference, const QString& path);
  [[nodiscard]] QWidget* reactionRow(const ThreadAttachmentRowParams& params, const QString& reference,
                                     std::vector<QWidget*> actions);

  QPointer<QWidget> feed_;
  ChatThreadFeedImages& images_;
  RoomClient* room_ = nullptr;
  std::function<void(const QString&)> openFile_;
  bool sharing_ = false;
  ChangeEmitter sharingChanged_;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace tandrel::chat
