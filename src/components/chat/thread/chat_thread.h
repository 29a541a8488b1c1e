#pragma once

// The screen of one chat thread kept in a thread document of a room. It
// holds the document open through the room's document sync (retrying while
// that fails), and meanwhile shows the composer disabled with "Thread is
// loading." or "Thread is reconnecting." (with "Unable to load thread" in
// place of the feed), or, when a first turn was sent before the document
// exists, that turn as a pending row. Once the document is open the thread
// builder's snapshots drive the message feed, the queued-turns block, the
// composer and the usage footer.
//
// The composer's send becomes the controller's send (a steer while a
// steerable turn runs, else a new turn), typing is announced to the other
// online members at most once a second, and the composer's clear, Escape
// and stop actions and the feed's stop go to the controller. Files dropped
// anywhere on the screen upload through the controller. A send is refused
// while an attachment is still uploading or has failed, so nothing the
// user attached is silently left out.
//
// The feed and the composer block are brought up to date when the
// controller notifies, without building the thread again; the feed only
// when something it shows changed.

#include "async/future.h"
#include "components/chat/composer/chat_thread_tool_area.h"
#include "components/chat/feed/chat_thread_messages.h"
#include "conversation/threads/chat_thread_controller.h"
#include "conversation/threads/chat_thread_snapshot.h"
#include "conversation/threads/typing_notices.h"
#include "core/subscription.h"
#include "tandrel/documents/document.h"
#include "tandrel/room/participant.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace tandrel {
class RoomClient;
}

namespace tandrel::chat {

class ChatThreadBuilder;
class ChatThreadDocumentSource;
class ChatThreadInput;
class ChatThreadInputFrame;
class ChatThreadQueuedBlock;
class ChatThreadUsageFooter;
class FileDropArea;

struct ChatThreadParams {
  // Required: the thread document's path and the room it is in (which
  // outlives the screen).
  std::string path;
  RoomClient* room = nullptr;
  // The "name" of the agent the thread talks to.
  std::optional<std::string> agentName;
  // The composer's identity: another key makes a fresh composer. None: the
  // one composer of this screen.
  std::optional<QString> composerKey;
  // Members kept listed in the document's "members"; none writes nothing.
  std::optional<std::vector<ParticipantPtr>> participants;
  bool includeLocalParticipant = false;
  // While no message is shown, the feed and composer sit in the middle.
  bool centerEmptyComposer = false;
  // None: the screen makes one for the room and disposes it at the end.
  // A given one is never disposed here, and is kept when a later update
  // names another.
  ChatThreadController* controller = nullptr;
  bool showUsageFooter = false;
  // Wraps the composer once when it is made; returns what is placed.
  std::function<QWidget*(QWidget* composer)> composerBuilder;
  std::function<void(const QString& path)> onOpenFile;
  // The composer's tool control (or a ChatThreadToolArea of tool and
  // footer) for the snapshot; `current` is what it returned before, which
  // it may update and return again. None: no tools.
  std::function<QWidget*(QWidget* current, ChatThreadController& controller, const ChatThreadSnapshot& snapshot)>
      toolsBuilder;
  // The feed's builders of entry kinds it does not draw itself.
  ChatThreadRowBuilders rowBuilders;
};

class ChatThread final : public QWidget {
public:
  enum class Screen { connecting, pending, resolved };

  explicit ChatThread(ChatThreadParams params, QWidget* parent = nullptr);
  ~ChatThread() override;

  // New parameters; another path or room moves the document source over.
  void setParams(ChatThreadParams params);
  [[nodiscard]] const ChatThreadParams& params() const { return params_; }

  [[nodiscard]] ChatThreadController& controller() const { return *controller_; }
  [[nodiscard]] bool ownsController() const { return ownedController_ != nullptr; }
  [[nodiscard]] Screen screen() const { return screen_; }
  [[nodiscard]] const VornDocumentPtr& document() const;
  [[nodiscard]] std::exception_ptr lastError() const;
  [[nodiscard]] std::uint64_t openGeneration() const;
  // What the screen shows now: the builder's latest, or the loading one.
  [[nodiscard]] const ChatThreadSnapshotPtr& snapshot() const { return shown_; }
  [[nodiscard]] const std::vector<PendingAgentMessage>& combinedPending() const { return combined_; }
  [[nodiscard]] bool showCompletedToolCalls() const { return showCompletedToolCalls_; }
  // Whether the column sits in the middle.
  [[nodiscard]] bool isCentered() const { return centered_; }

  [[nodiscard]] ChatThreadMessages* feed() const { return feed_; }
  [[nodiscard]] ChatThreadInput* composer() const;
  [[nodiscard]] ChatThreadQueuedBlock* queuedBlock() const { return queued_; }
  [[nodiscard]] ChatThreadUsageFooter* usageFooter() const { return usage_; }
  [[nodiscard]] ChatThreadInputFrame* composerFrame() const { return frame_; }
  [[nodiscard]] FileDropArea* dropArea() const { return dropArea_; }
  // "Unable to load thread", shown in place of the feed after a failure.
  [[nodiscard]] QLabel* unableLabel() const { return unable_; }

  // Brings the screen up to date now (it otherwise does on the next
  // microtask after a change).
  void refreshNow();

private:
  void startDocumentSource();
  void onDocumentSourceChanged();
  void attachBuilder();
  void ensureParticipants();
  void scheduleRefresh();
  void refresh();
  void ensureComposer();
  void updateFeed(const ChatThreadSnapshotPtr& snapshot, bool withDocument);
  void updateComposer(const ChatThreadSnapshot& snapshot, bool withDocument);
  void updateTools(const ChatThreadSnapshot& snapshot);
  [[nodiscard]] async::Future<void> send(const QString& text, const std::vector<FileAttachmentPtr>& attachments);
  void onComposerChanged(const QString& text, const std::vector<FileAttachmentPtr>& attachments);
  void cancelTurn();
  [[nodiscard]] ChatThreadMessages::Params feedParams(const ChatThreadSnapshot& snapshot, bool withDocument);

  ChatThreadParams params_;
  std::unique_ptr<ChatThreadController> ownedController_;
  ChatThreadController* controller_;
  std::unique_ptr<ChatThreadDocumentSource> source_;
  std::unique_ptr<ChatThreadBuilder> builder_;
  VornDocumentPtr builderDocument_;
  ChatThreadSnapshotPtr builderSnapshot_;
  ChatThreadSnapshotPtr shown_;
  std::vector<PendingAgentMessage> combined_;
  bool showCompletedToolCalls_ = false;
  bool centered_ = false;
  Screen screen_ = Screen::connecting;
  bool refreshScheduled_ = false;
  // The composer and feed's shared tap-region group.
  char tapRegionGroup_ = 0;
  TypingNoticeThrottle typing_;
  QString lastTypedText_;
  std::vector<FileAttachmentPtr> lastTypedAttachments_;
  Subscription controllerListening_;

  // What the feed was last given, to leave it alone when nothing changed.
  ChatThreadSnapshotPtr feedSnapshot_;
  std::vector<PendingAgentMessage> feedPending_;
  bool feedShowCompleted_ = false;
  bool feedWithDocument_ = false;

  QVBoxLayout* column_;
  QWidget* placeholder_;
  QLabel* unable_;
  ChatThreadMessages* feed_ = nullptr;
  ChatThreadInputFrame* frame_;
  QWidget* block_;
  QVBoxLayout* blockLayout_;
  ChatThreadQueuedBlock* queued_;
  QPointer<ChatThreadInput> composer_;
  QPointer<QWidget> composerPlaced_;
  std::optional<QString> composerKeyBuilt_;
  ChatThreadUsageFooter* usage_;
  FileDropArea* dropArea_;
  ChatThreadComposerTools tools_;
  ChatThreadSnapshotPtr toolsSnapshot_;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace tandrel::chat
