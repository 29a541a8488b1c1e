/*
 * Builds a fixed column of widgets once and then keeps it in step with a thread document, the
 * controller's pending messages and the current parameters. A document arriving from the source
 * gets a builder attached, and builder snapshots, source changes and controller notices all end in
 * one scheduled refresh. That refresh first settles the shared state (the shown snapshot, the
 * combined pending messages and the screen state) and then hands it to the feed, queued block,
 * composer and footer, which read it in that order. User actions run the other way, from composer
 * and feed callbacks to the controller, and check the document again when they fire.
 */
#include "components/chat/thread/chat_thread.h"

#include "async/event_loop.h"
#include "async/uncaught.h"
#include "components/chat/composer/chat_thread_input.h"
#include "components/chat/composer/chat_thread_input_frame.h"
#include "components/chat/composer/chat_thread_tool_area.h"
#include "components/chat/composer/file_drop_area.h"
#include "components/chat/thread/chat_thread_queued_block.h"
#include "components/chat/thread/chat_thread_usage_footer.h"
#include "components/ui/coordinated_context_menu.h"
#include "components/ui/studio_theme.h"
#include "conversation/threads/chat_thread_builder.h"
#include "conversation/threads/chat_thread_document_source.h"
#include "conversation/threads/chat_thread_send_choice.h"
#include "conversation/threads/chat_thread_view_state.h"
#include "core/errors.h"
#include "tandrel/client/room_client.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tandrel::chat {
namespace {

// The length is passed along because a string view need not end in a null byte.
QString qText(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Keeps an absent text apart from an empty one: nullopt stays nullopt, while "" becomes an empty
// QString.
std::optional<QString> qOptional(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return QString::fromStdString(*text);
}

// The column's rows, top to bottom.
enum ColumnRow { kTopSpace = 0, kPlaceholderRow = 1, kFeedRow = 2, kFrameRow = 3, kBottomSpace = 4 };

}  // namespace

// The widgets come first, then the controller listener and the document source, and the first
// refresh last, because refresh() uses both the widgets and source_ without null checks.
ChatThread::ChatThread(ChatThreadParams params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  if (params_.controller) {
    controller_ = params_.controller;
  } else {
    ownedController_ = std::make_unique<ChatThreadController>(params_.room);
    controller_ = ownedController_.get();
  }

  auto* content = new QWidget;
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  // This stretch is item 0 of the column. The items must be added in the order of ColumnRow, since
  // refresh() sets stretch factors by those indexes.
  column_->addStretch(0);

  placeholder_ = new QWidget(content);
  auto* placeholderLayout = new QVBoxLayout(placeholder_);
  unable_ = new QLabel(qText(kUnableToLoadThread), placeholder_);
  unable_->setAlignment(Qt::AlignCenter);
  studio::setTextStyle(unable_, "muted");
  placeholderLayout->addWidget(unable_, 0, Qt::AlignCenter);
  column_->addWidget(placeholder_, 1);

  ChatThreadMessages::Params feedStart;
  feedStart.room = params_.room;
  feedStart.path = QString::fromStdString(params_.path);
  feedStart.scrollController = &controller_->threadScroll();
  feedStart.tapRegionGroupId = &tapRegionGroup_;
  feedStart.builders = params_.rowBuilders;
  feed_ = new ChatThreadMessages(std::move(feedStart), content);
  feed_->hide();
  column_->addWidget(feed_, 0);

  // The block starts with the queued rows at index 0 and the usage footer at 1. ensureComposer()
  // later inserts the composer at 1, which moves the footer below it.
  block_ = new QWidget;
  blockLayout_ = new QVBoxLayout(block_);
  blockLayout_->setContentsMargins(0, 0, 0, 0);
  blockLayout_->setSpacing(0);
  queued_ = new ChatThreadQueuedBlock(block_);
  blockLayout_->addWidget(queued_);
  usage_ = new ChatThreadUsageFooter(block_);
  blockLayout_->addWidget(usage_);
  frame_ = new ChatThreadInputFrame(block_, params_.showUsageFooter, content);
  column_->addWidget(frame_, 0);
  column_->addStretch(0);

  dropArea_ = new FileDropArea(
      content,
      [this](const QString& name, async::Stream<QByteArray> stream, std::optional<std::int64_t> size) {
        // Progress and failure show on the attachment's chip.
        controller_->uploadFile(name.toStdString(), std::move(stream), size.value_or(0)).ignore();
        // The drop is reported as done at once and does not wait for the upload to finish.
        return async::readyFuture();
      },
      /*allowMultiple=*/true);
  auto* boundary = new studio::ShadContextMenuBoundary(dropArea_, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(boundary);

  controllerListening_ = controller_->addListener([this] { scheduleRefresh(); });
  source_ = std::make_unique<ChatThreadDocumentSource>([this] { onDocumentSourceChanged(); });
  startDocumentSource();
  // Runs directly rather than as a microtask, so the composer and the loading state are set up
  // before the constructor returns.
  refreshNow();
}

// Notifications are cut off before anything is taken apart: the controller listener is cancelled,
// and dropping alive_ makes queued refreshes and late builder callbacks return early. The children
// are deleted by hand because the QWidget base destructor would do so only after this class's
// members, the owned controller among them, were already destroyed.
ChatThread::~ChatThread() {
  controllerListening_.cancel();
  alive_.reset();
  builder_.reset();
  source_->end();
  // The composer and feed refer to the controller: they go before it does.
  for (auto* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
  if (ownedController_) ownedController_->dispose();
}

ChatThreadInput* ChatThread::composer() const { return composer_.data(); }
const VornDocumentPtr& ChatThread::document() const { return source_->document(); }
std::exception_ptr ChatThread::lastError() const { return source_->lastError(); }
std::uint64_t ChatThread::openGeneration() const { return source_->generation(); }

// Without a room nothing is opened, so no builder is attached and the composer stays unable to
// send.
void ChatThread::startDocumentSource() {
  if (!params_.room) return;
  source_->open(params_.path, *params_.room);
}

// The differences are worked out before params_ is overwritten. A new path or room drops the
// builder and opens the source again; a new agent name only updates the running builder, and if
// there is none yet, attachBuilder() will read the new name from params_.
void ChatThread::setParams(ChatThreadParams params) {
  const bool moved = params.path != params_.path || params.room != params_.room;
  const bool agentChanged = params.agentName != params_.agentName;
  const bool membersChanged = params.participants != params_.participants ||
                              params.includeLocalParticipant != params_.includeLocalParticipant;
  params.controller = params_.controller;
  params_ = std::move(params);
  frame_->setTightBottom(params_.showUsageFooter);
  if (moved) {
    builder_.reset();
    // onDocumentSourceChanged() attaches a builder only for a document that differs from this one,
    // so it is cleared to let the next document count as new. Clearing the snapshot as well puts
    // the screen back in its loading state meanwhile.
    builderDocument_.reset();
    builderSnapshot_.reset();
    startDocumentSource();
  } else {
    if (agentChanged && builder_) {
      builder_->update({params_.agentName, params_.path, builderDocument_, params_.room, controller_});
    }
    if (membersChanged) ensureParticipants();
  }
  scheduleRefresh();
}

// Documents are compared by pointer. A change that leaves the document as it was, such as a new
// error, only refreshes; a document that became null detaches the builder.
void ChatThread::onDocumentSourceChanged() {
  if (source_ && source_->document() != builderDocument_) attachBuilder();
  scheduleRefresh();
}

void ChatThread::attachBuilder() {
  builder_.reset();
  builderSnapshot_.reset();
  builderDocument_ = source_->document();
  if (!builderDocument_ || !params_.room) return;
  // Members are written before the builder is made, so its first snapshot is taken after that
  // update.
  ensureParticipants();
  std::weak_ptr<char> alive = alive_;
  builder_ = std::make_unique<ChatThreadBuilder>(
      ChatThreadBuilder::Inputs{params_.agentName, params_.path, builderDocument_, params_.room, controller_},
      [this, alive](const ChatThreadSnapshotPtr& snapshot) {
        if (alive.expired()) return;
        builderSnapshot_ = snapshot;
        scheduleRefresh();
      });
  // The first snapshot is fetched here, so showing it does not depend on the callback having run.
  builderSnapshot_ = builder_->snapshot();
}

// The local participant is added only to a given list: with includeLocalParticipant set but no
// participants, nothing is written.
void ChatThread::ensureParticipants() {
  if (!params_.participants || !builderDocument_) return;
  auto members = *params_.participants;
  if (params_.includeLocalParticipant && params_.room && params_.room->localParticipant()) {
    members.push_back(params_.room->localParticipant());
  }
  try {
    (void)ensureThreadMembers(*builderDocument_->root(), members);
  } catch (...) {
    // A document whose schema takes no members: the thread shows anyway.
    async::reportUncaught(std::current_exception(), "thread members");
  }
}

// Merges bursts of changes: a builder snapshot and two controller notices before the microtask
// runs lead to one refresh, not three.
void ChatThread::scheduleRefresh() {
  if (refreshScheduled_) return;
  refreshScheduled_ = true;
  async::scheduleMicrotask([this, alive = std::weak_ptr<char>(alive_)] {
    if (alive.expired()) return;
    async::runGuarded([&] { refresh(); }, "chat thread refresh");
  });
}

void ChatThread::refreshNow() {
  async::runGuarded([&] { refresh(); }, "chat thread refresh");
}

void ChatThread::refresh() {
  // Cleared before the work starts, so a change made during the refresh can schedule another one,
  // and an exception further down does not block later refreshes.
  refreshScheduled_ = false;
  const bool withDocument = builder_ && builderSnapshot_;
  if (withDocument) {
    shown_ = builderSnapshot_;
    combined_ = combinedPendingMessages(controller_->pendingAgentMessagesForPath(params_.path), *shown_,
                                        showCompletedToolCalls_);
    screen_ = Screen::resolved;
  } else {
    auto pending = controller_->pendingAgentMessagesForPath(params_.path);
    // A copy is kept here because the original is moved into the loading snapshot on the next
    // step.
    combined_ = pending;
    shown_ = params_.room ? loadingThreadSnapshot(*params_.room, params_.agentName, std::move(pending))
                          : std::make_shared<const ChatThreadSnapshot>();
    // An error outranks pending messages: with one message waiting and an error set, the screen is
    // connecting and the feed stays hidden.
    screen_ = !lastError() && !combined_.empty() ? Screen::pending : Screen::connecting;
  }

  const bool showFeed = screen_ != Screen::connecting;
  // The message list is looked at only in the resolved state, where shown_ is the builder's
  // snapshot.
  centered_ = screen_ == Screen::resolved && params_.centerEmptyComposer &&
              !anyThreadMessageShown(*shown_->messages, showCompletedToolCalls_);
  placeholder_->setVisible(!showFeed);
  // The label sits inside the placeholder, so an error that occurs while a document is shown does
  // not bring it into view.
  unable_->setVisible(lastError() != nullptr);
  feed_->setVisible(showFeed);
  // The spare height goes to different rows by state. For top, placeholder, feed and bottom the
  // factors are 0, 1, 0, 0 while connecting, 0, 0, 1, 0 with a filled or pending feed, and 1, 0,
  // 0, 1 when centered.
  column_->setStretch(kTopSpace, centered_ ? 1 : 0);
  column_->setStretch(kPlaceholderRow, showFeed ? 0 : 1);
  column_->setStretch(kFeedRow, showFeed && !centered_ ? 1 : 0);
  column_->setStretch(kBottomSpace, centered_ ? 1 : 0);
  if (showFeed) updateFeed(shown_, withDocument);

  QStringList lines;
  bool hint = false;
  // Without a document both values stay empty, so the call below also clears rows left from an
  // earlier thread.
  if (withDocument) {
    for (const auto& message : queuedPendingMessages(combined_, *shown_)) {
      lines.push_back(QString::fromStdString(queuedMessageLine(message, params_.agentName)));
    }
    hint = activeTurnCanBeInterrupted(*shown_, combined_);
  }
  queued_->setQueued(lines, hint);
  updateComposer(*shown_, withDocument);
  usage_->setVisible(params_.showUsageFooter);
  usage_->setUsage(shown_->usage);
}

ChatThreadMessages::Params ChatThread::feedParams(const ChatThreadSnapshot& snapshot, bool withDocument) {
  ChatThreadMessages::Params feed;
  feed.room = params_.room;
  feed.path = QString::fromStdString(params_.path);
  feed.scrollController = &controller_->threadScroll();
  feed.tapRegionGroupId = &tapRegionGroup_;
  feed.agentName = qOptional(params_.agentName);
  feed.showCompletedToolCalls = showCompletedToolCalls_;
  feed.onShowCompletedToolCallsChanged = [this](bool show) {
    showCompletedToolCalls_ = show;
    // The switch is applied by a later refresh, not from inside the feed's own callback.
    scheduleRefresh();
  };
  feed.pendingMessages = combined_;
  feed.openFile = params_.onOpenFile;
  feed.builders = params_.rowBuilders;
  // Before the document is there the feed gets the pending messages but no status and no cancel
  // action.
  if (!withDocument) return feed;
  feed.messages = *snapshot.messages;
  // Typing and listening exclude each other: a visible status together with one listening
  // participant gives showListening alone.
  feed.showTyping = hasVisibleStatus(snapshot.statusText) && snapshot.listeningParticipants.empty();
  feed.showListening = !snapshot.listeningParticipants.empty();
  feed.threadStatus = qOptional(snapshot.statusText);
  feed.threadStatusStartedAt = snapshot.statusStartedAt;
  feed.threadStatusMode = qOptional(snapshot.statusMode);
  feed.threadStatusTotalBytes = snapshot.totalBytes;
  feed.threadStatusLinesAdded = snapshot.linesAdded;
  feed.threadStatusLinesRemoved = snapshot.linesRemoved;
  feed.pendingItemId = qOptional(snapshot.pendingItemId);
  feed.onCancel = [this] { cancelTurn(); };
  return feed;
}

void ChatThread::updateFeed(const ChatThreadSnapshotPtr& snapshot, bool withDocument) {
  const ChatThreadSnapshotPtr key = withDocument ? snapshot : nullptr;
  // Snapshots are compared by pointer and pending messages by value. The last condition limits the
  // skip to document snapshots: without a document the stored key is null, so the feed is updated
  // on every refresh that shows it.
  if (withDocument == feedWithDocument_ && key == feedSnapshot_ && combined_ == feedPending_ &&
      showCompletedToolCalls_ == feedShowCompleted_ && feedSnapshot_) {
    return;
  }
  feedWithDocument_ = withDocument;
  feedSnapshot_ = key;
  feedPending_ = combined_;
  feedShowCompleted_ = showCompletedToolCalls_;
  feed_->setParams(feedParams(*snapshot, withDocument));
}

void ChatThread::ensureComposer() {
  if (composer_ && composerKeyBuilt_ == params_.composerKey) return;
  // The placed widget may be the composer itself or a wrapper around it. Deleting it first can
  // delete the composer too, in which case the QPointer is already null and the second delete does
  // nothing.
  delete composerPlaced_.data();
  delete composer_.data();
  // Forgetting the tools and their snapshot makes updateTools() build them again for the new
  // composer.
  tools_.clear();
  toolsSnapshot_.reset();
  composerKeyBuilt_ = params_.composerKey;
  ChatThreadInputParameters start;
  start.controller = controller_;
  start.room = params_.room;
  start.autoFocusToken = this;
  start.tapRegionGroupId = &tapRegionGroup_;
  start.canSend = false;
  composer_ = new ChatThreadInput(std::move(start), block_);
  QWidget* placed = params_.composerBuilder ? params_.composerBuilder(composer_) : composer_.data();
  composerPlaced_ = placed;
  // Index 1 lies between the queued rows and the usage footer.
  blockLayout_->insertWidget(1, placed);
}

void ChatThread::updateTools(const ChatThreadSnapshot& snapshot) {
  if (!params_.toolsBuilder || (tools_.built() && toolsSnapshot_.get() == &snapshot)) return;
  // Keeping a shared pointer, not just an address, holds the old snapshot alive, so a new one
  // cannot reuse its address and pass for the same in the check above.
  toolsSnapshot_ = shown_;
  tools_.take(params_.toolsBuilder(tools_.built(), *controller_, snapshot), this);
}

void ChatThread::updateComposer(const ChatThreadSnapshot& snapshot, bool withDocument) {
  // This must come before updateTools(), because making a new composer clears the tools.
  ensureComposer();
  updateTools(snapshot);
  // The parameters are filled from scratch each time, so an action such as onInterrupt is
  // withdrawn simply by not setting it.
  ChatThreadInputParameters composer;
  composer.controller = controller_;
  composer.room = params_.room;
  composer.autoFocusToken = this;
  composer.tapRegionGroupId = &tapRegionGroup_;
  tools_.placeIn(composer);
  if (!withDocument) {
    composer.canSend = false;
    composer.sendDisabledReason = qText(lastError() ? kThreadReconnectingReason : kThreadLoadingReason);
    composer_->setParameters(std::move(composer));
    return;
  }
  const bool waiting = waitingForTurnStart(snapshot, combined_);
  const auto notReady = attachmentsNotReadyReason(controller_->attachmentUploads());
  composer.canSend = !waiting && !notReady;
  // When a turn start is awaited and an attachment is also not ready, the turn start is the reason
  // shown.
  if (waiting) {
    composer.sendDisabledReason = qText(kWaitForTurnStartReason);
  } else if (notReady) {
    composer.sendDisabledReason = QString::fromStdString(*notReady);
  }
  composer.clearOnSend = true;
  composer.onSend = [this](const QString& text, std::vector<FileAttachmentPtr> attachments) {
    return send(text, attachments);
  };
  composer.onChanged = [this](const QString& text, const std::vector<FileAttachmentPtr>& attachments) {
    onComposerChanged(text, attachments);
  };
  composer.onClearThread = [this] {
    // The callback can run after the document has gone, so it is checked at the time of the click.
    if (!builderDocument_) return;
    controller_->clearThread(params_.path, builderDocument_, params_.agentName, shown_->supportsAgentMessages)
        .ignore();
  };
  if (activeTurnCanBeInterrupted(snapshot, combined_)) composer.onInterrupt = [this] { cancelTurn(); };
  if (controller_->hasPendingSendWait(params_.path)) {
    composer.onCancelPendingSend = [this] { controller_->cancelPendingSend(params_.path); };
  }
  if (auto line = waitingForAgentLine(combined_, params_.agentName)) {
    composer.pendingSendTooltip = QString::fromStdString(*line);
  }
  composer_->setParameters(std::move(composer));
}

// Repeats the checks behind canSend, which date from the last refresh, and applies them to the
// attachments actually handed over. A refusal comes back as a failed future, not as a thrown
// exception.
async::Future<void> ChatThread::send(const QString& text, const std::vector<FileAttachmentPtr>& attachments) {
  if (!builderDocument_ || !shown_) {
    return async::Future<void>::failed(std::make_exception_ptr(StateError(std::string(kThreadLoadingReason))));
  }
  // Never hand over a draft whose files are not all stored.
  if (auto reason = attachmentsNotReadyReason(attachments)) {
    return async::Future<void>::failed(std::make_exception_ptr(StateError(*reason)));
  }
  std::vector<std::string> paths;
  paths.reserve(attachments.size());
  for (const auto& attachment : attachments) paths.push_back(attachment->path());
  auto arguments = chooseThreadSend(*controller_, *shown_, params_.agentName, params_.path, builderDocument_,
                                    text.toStdString(), std::move(paths));
  return controller_->send(std::move(arguments));
}

void ChatThread::onComposerChanged(const QString& text, const std::vector<FileAttachmentPtr>& attachments) {
  // The caret moving is no typing.
  if (text == lastTypedText_ && attachments == lastTypedAttachments_) return;
  // Remembered even when no notice goes out, so text typed while loading is not announced later by
  // a mere caret move.
  lastTypedText_ = text;
  lastTypedAttachments_ = attachments;
  // The throttle is asked last, so its turn is not used up when there is no document or room to
  // announce to.
  if (!builderDocument_ || !params_.room || !typing_.take(params_.path)) return;
  (void)sendTypingNotices(*params_.room, controller_->getOnlineParticipants(*builderDocument_), params_.path);
}

// The turn id is read from the snapshot shown at the time of the click, so a callback set up
// earlier still cancels the turn now on screen.
void ChatThread::cancelTurn() {
  if (!builderDocument_ || !shown_) return;
  controller_->cancel(params_.path, builderDocument_, params_.agentName, shown_->turnId, shown_->supportsAgentMessages)
      .ignore();
}

}  // namespace tandrel::chat
