#pragma once

// The message feed of one chat thread: the thread document's entries in
// document order, then the turns the user sent that the document does not
// show yet, in the thread viewport (newest at the bottom), with the
// processing status slot and the listening bar along its bottom edge. In
// the wide layout the feed's context menu switches completed tool calls on
// and off.
//
// Rows are keyed by the entry's node id (pending turns by their id), and a
// row is brought up to date only when its entry changed, so a document
// change rebuilds only what changed and every other row keeps its state
// (an open menu stays open). Entry kinds other than messages, and the
// attachments and reactions of messages, are made by the builders given;
// without one the feed's own rows show them (chat_thread_entry_rows.h).

#include "async/frame_scheduler.h"
#include "components/chat/feed/chat_bubble.h"
#include "components/chat/feed/chat_thread_message_view.h"
#include "conversation/elements/pending_agent_message.h"
#include "conversation/status/thread_status_slot.h"
#include "conversation/threads/thread_feed_rows.h"
#include "conversation/threads/thread_scroll_controller.h"
#include "tandrel/documents/document_node.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {
class CoordinatedShadContextMenuRegion;
class PopoverController;
}  // namespace tandrel::studio

namespace tandrel::chat {

class ChatThreadViewportBody;
class ChatThreadProcessingStatusRow;
class ChatThreadFeedImages;
class ThreadAttachments;

// What an entry's view is made from.
struct ChatThreadFeedEntry {
  RoomClient* room = nullptr;
  QString path;
  std::optional<QString> agentName;
  bool showCompletedToolCalls = false;
  std::optional<QString> pendingItemId;
  std::function<void(const QString& path)> openFile;
  // The entry and the shown entries before and after it.
  VornElementPtr previous;
  VornElementPtr element;
  VornElementPtr next;
  // The feed's image cache, gallery list and gallery overlay.
  ChatThreadFeedImages* images = nullptr;
  // The feed's attachment rows and their actions (the sharing flag).
  ThreadAttachments* attachments = nullptr;
};

// The views the feed does not make itself; each may be left empty.
struct ChatThreadRowBuilders {
  using EntryBuilder = std::function<QWidget*(const ChatThreadFeedEntry& entry, QWidget* parent)>;
  EntryBuilder reasoning;
  EntryBuilder exec;
  EntryBuilder event;
  // One attachment of a message (`child` is its `file` or `image`, at
  // `index` among them); none: the feed's image views for images, the
  // attachment preview of its path for other files.
  std::function<QWidget*(const ChatThreadFeedEntry& message, const VornElementPtr& child, int index, bool mine)>
      attachment;
  // The message's reactions row, or null; none (with no picker either):
  // the feed's own reaction row and add control.
  EntryBuilder reactions;
  // The add-reaction control of a message, for the local user.
  std::function<QWidget*(const ChatThreadFeedEntry& message, studio::PopoverController& controller,
                         QWidget* parent)>
      reactionPicker;
  // The preview of a pending turn's file.
  PendingChatThreadMessage::AttachmentBuilder pendingAttachment;
  // The thread's image gallery above the feed: made once with the feed,
  // told the entries on every build.
  std::function<QWidget*(QWidget* feed)> galleryOverlay;
  std::function<void(QWidget* overlay, const std::vector<VornElementPtr>& entries)> updateGalleryOverlay;
};

class ChatThreadMessages final : public QWidget {
public:
  static constexpr int kStatusSpacer = 20;
  static constexpr int kMenuMinWidth = 180;
  static inline const QString kBottomSpacerKey = QStringLiteral("chat-thread-status-bottom-spacer");

  struct Params {
    RoomClient* room = nullptr;
    QString path;
    ThreadScrollController* scrollController = nullptr;
    const void* tapRegionGroupId = nullptr;
    std::optional<QString> agentName;
    std::vector<VornElementPtr> messages;
    bool showCompletedToolCalls = false;
    std::function<void(bool)> onShowCompletedToolCallsChanged;
    std::vector<PendingAgentMessage> pendingMessages;
    bool showTyping = false;
    bool showListening = false;
    std::optional<QString> threadStatus;
    std::optional<Timestamp> threadStatusStartedAt;
    std::optional<QString> threadStatusMode;
    std::optional<std::int64_t> threadStatusTotalBytes;
    std::optional<std::int64_t> threadStatusLinesAdded;
    std::optional<std::int64_t> threadStatusLinesRemoved;
    std::optional<QString> pendingItemId;
    std::function<void()> onCancel;
    std::function<void(const QString& path)> openFile;
    ChatThreadRowBuilders builders;
    async::FrameScheduler* frames = nullptr;  // none: the process's
  };

  explicit ChatThreadMessages(Params params, QWidget* parent = nullptr);
  ~ChatThreadMessages() override;

  // New inputs: the status slot is synchronised, then the rows are built
  // again (only changed rows are brought up to date).
  void setParams(Params params);
  [[nodiscard]] const Params& params() const { return params_; }

  [[nodiscard]] const std::vector<ThreadFeedRow>& rows() const;
  [[nodiscard]] ChatThreadViewportBody* body() const { return body_; }
  // The row widget made for a key, or null (only rows in view have one).
  [[nodiscard]] QWidget* rowWidget(const QString& key) const;
  // The message view in a row's widget, or null.
  [[nodiscard]] static ChatThreadMessageView* messageViewOf(QWidget* row);
  [[nodiscard]] static PendingChatThreadMessage* pendingViewOf(QWidget* row);
  [[nodiscard]] const ThreadStatusSlot& statusSlot() const { return *slot_; }
  [[nodiscard]] ChatThreadProcessingStatusRow* statusRow() const;
  [[nodiscard]] QWidget* listeningBar() const;
  [[nodiscard]] QWidget* galleryOverlay() const { return gallery_; }
  [[nodiscard]] ChatThreadFeedImages& images() const { return *images_; }
  [[nodiscard]] ThreadAttachments& attachments() const { return *attachments_; }
  // The feed's context menu ("Show tool calls"): its labels now (none in
  // the narrow layout), and the region.
  [[nodiscard]] QStringList menuLabels() const;
  [[nodiscard]] studio::CoordinatedShadContextMenuRegion* menuRegion() const { return region_; }
  // The local participant's "name", when known.
  [[nodiscard]] std::optional<QString> localName() const;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  class Rows;
  class BottomOverlay;

  // The reactions row and the add control, unless the host makes its own,
  // and the pending turns' file previews.
  void fillDefaultBuilders();
  void syncMenu();
  void syncStatus();
  void syncGallery();
  [[nodiscard]] ThreadStatusInputs statusInputs() const;

  Params params_;
  std::unique_ptr<ChatThreadFeedImages> images_;
  std::unique_ptr<ThreadAttachments> attachments_;
  // The layout the rows were last built for.
  bool narrow_ = false;
  // What the context menu shows: none in the narrow layout, else its one
  // item, enabled or not, checked or not.
  struct MenuShape {
    bool narrow = false;
    bool enabled = false;
    bool checked = false;
    friend bool operator==(const MenuShape&, const MenuShape&) = default;
  };
  std::optional<MenuShape> menuShape_;
  std::unique_ptr<ThreadStatusSlot> slot_;
  std::unique_ptr<Rows> rows_;
  ChatThreadViewportBody* body_;
  studio::CoordinatedShadContextMenuRegion* region_;
  BottomOverlay* overlay_;
  // Made by the builder, usually in the window's root overlay; it goes with the feed.
  QPointer<QWidget> gallery_;
  Subscription slotListening_;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace tandrel::chat
