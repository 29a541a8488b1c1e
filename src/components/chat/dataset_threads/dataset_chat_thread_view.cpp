/*
 * Shows a dataset-backed chat thread: a message area with a pinned status row, the queued
 * messages, the composer and a usage footer, all inside a file drop area. State, controller, model
 * and voice listeners call scheduleRefresh, which folds many changes into one refresh. That pass
 * reads the state anew, hands the feed items to Rows for the viewport and gives the composer a
 * fresh set of parameters. The view either owns its DatasetChatThreadState or borrows one that
 * must outlive it. Callbacks that may run late check a QPointer or the alive_ token first.
 */
#include "components/chat/dataset_threads/dataset_chat_thread_view.h"

#include "async/event_loop.h"
#include "async/uncaught.h"
#include "components/chat/composer/chat_thread_input.h"
#include "components/chat/composer/chat_thread_input_frame.h"
#include "components/chat/composer/audio_recorder_box.h"
#include "components/chat/composer/chat_voice_input.h"
#include "components/chat/composer/file_drop_area.h"
#include "components/chat/dataset_threads/dataset_thread_feed_rows.h"
#include "components/chat/dataset_threads/dataset_thread_message_rows.h"
#include "components/chat/feed/chat_thread_message_view.h"
#include "components/chat/feed/pending_attachment_viewer.h"
#include "components/chat/feed/thread_row_source.h"
#include "components/chat/images/chat_thread_image_gallery_page.h"
#include "components/chat/kit/chat_layout.h"
#include "components/chat/kit/cycling_progress_indicator.h"
#include "components/chat/thread/chat_thread_processing_status_row.h"
#include "components/chat/thread/chat_thread_queued_block.h"
#include "components/chat/thread/chat_thread_usage_footer.h"
#include "components/chat/thread/chat_thread_viewport_body.h"
#include "components/ui/dialog.h"
#include "components/ui/studio_theme.h"
#include "conversation/dataset_threads/dataset_chat_model_controller.h"
#include "conversation/threads/chat_thread_controller.h"
#include "conversation/threads/chat_thread_view_state.h"
#include "conversation/dataset_threads/dataset_thread_values.h"
#include "core/errors.h"

#include <QEvent>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tandrel::chat {
namespace {

QString threadViewText(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Order-sensitive mix of one more value into a hash, used for row revisions and their salt.
std::uint64_t mixViewHash(std::uint64_t seed, std::uint64_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

std::string threadViewTrimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// One row of the message area; when its content asks for another height
// the viewport measures it again.
class DatasetFeedRowBox final : public QWidget {
public:
  // onResized gets the key the box has at that moment, not the one it was built with, since setKey
  // may change it.
  DatasetFeedRowBox(QString key, std::function<void(const QString&)> onResized, QWidget* parent)
      : QWidget(parent), key_(std::move(key)), onResized_(std::move(onResized)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  std::optional<std::uint64_t> shownRevision;
  // A box taken over by another row (of the same shape) answers to its key
  // and shows that row's content whatever its revision.
  void setKey(const QString& key) {
    if (key == key_) return;
    key_ = key;
    shownRevision.reset();
  }
  [[nodiscard]] QWidget* content() const { return content_; }
  // The content it holds handed back (updated in place) stays.
  void setContent(QWidget* content) {
    // Builders may return the widget they were given; deleting it here would destroy what has just
    // been updated.
    if (content == content_) {
      updateGeometry();
      return;
    }
    // The box owns its content, so a builder that returns a new widget leaves the old one for this
    // delete.
    delete content_;
    content_ = content;
    if (content_) {
      layout()->addWidget(content_);
      // Qt does not by itself show a child added to a parent that is already visible.
      if (isVisible()) content_->show();
    }
    updateGeometry();
  }

protected:
  bool event(QEvent* event) override {
    const bool handled = QWidget::event(event);
    // Reports only a real difference between wanted and actual height, as otherwise each layout
    // request would make the viewport measure again. Gap rows have no content and so do not
    // report.
    if (event->type() == QEvent::LayoutRequest && content_ && width() > 0 &&
        preferredHeightForWidth(this, width()) != height()) {
      async::runGuarded([this] { onResized_(key_); }, "dataset feed row height");
    }
    return handled;
  }

private:
  QString key_;
  std::function<void(const QString&)> onResized_;
  QWidget* content_ = nullptr;
};

// The 18 px spinner with 16 px above and below, centred.
QWidget* buildDatasetLoadingRow(QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 16, 0, 16);
  auto* spinner = new CyclingProgressIndicator(2, box);
  spinner->setFixedSize(18, 18);
  layout->addWidget(spinner, 0, Qt::AlignCenter);
  return box;
}

}  // namespace

std::string displayAgentName(const std::string& name) {
  // find gives npos without an '@', and min turns that into the full length: "helper@room" becomes
  // "helper", and "helper" stays.
  return threadViewTrimmed(name.substr(0, std::min(name.find('@'), name.size())));
}

// Sender "ann@room", text " look " and two attachments give "ann: look 2 attachments". Absent
// parts are left out, and with none the line is empty.
std::string datasetQueuedMessageLine(const PendingAgentMessage& message) {
  std::vector<std::string> parts;
  if (message.senderName) parts.push_back(displayAgentName(*message.senderName) + ":");
  if (auto text = threadViewTrimmed(message.text); !text.empty()) parts.push_back(std::move(text));
  if (const auto count = message.attachments.size(); count > 0) {
    parts.push_back(std::to_string(count) + (count == 1 ? " attachment" : " attachments"));
  }
  std::string line;
  for (const auto& part : parts) {
    if (!line.empty()) line += ' ';
    line += part;
  }
  return line;
}

// Keeps pending turn starts and steers in their order, except those the message area already shows
// optimistically, which would otherwise appear twice.
std::vector<PendingAgentMessage> datasetQueuedMessages(const std::vector<DatasetThreadMessagePtr>& messages,
                                                       const std::vector<PendingAgentMessage>& pending) {
  std::vector<PendingAgentMessage> queued;
  for (const auto& message : pending) {
    if (message.type != "tandrel.agent.turn.start" && message.type != "tandrel.agent.turn.steer") continue;
    if (pendingDatasetMessageIsOptimisticallyRendered(messages, message)) continue;
    queued.push_back(message);
  }
  return queued;
}

// ---- The rows

class DatasetChatThreadView::Rows final : public ThreadRowSource {
public:
  explicit Rows(DatasetChatThreadView& view) : view_(view) {}

  void setLoading() {
    loading_ = true;
    list_.clear();
    notifyListeners();
  }

  void set(std::vector<DatasetThreadFeedItem> items, const std::vector<DatasetThreadMessagePtr>& messages,
           const std::vector<PendingAgentMessage>& pending, const std::optional<std::string>& agentName,
           DatasetMessageRowContext context, std::uint64_t salt) {
    // Leaving the loading state swaps the one loading row for the list, so listeners are told even
    // if the list itself reports no change, as can happen with an empty thread.
    const bool wasLoading = std::exchange(loading_, false);
    const bool changed = list_.update(std::move(items), messages, pending, agentName, salt);
    // Stored before the notification, because the viewport may build rows from it at once. Rows
    // whose revision stays the same are not rebuilt and keep the callbacks of the earlier context.
    context_ = std::move(context);
    // Nothing to lay out again when no row changed (a refresh with nothing new).
    if (changed || wasLoading) notifyListeners();
  }

  [[nodiscard]] bool loading() const { return loading_; }

  [[nodiscard]] int rowCount() const override { return loading_ ? 1 : int(list_.size()); }
  [[nodiscard]] QString rowKey(int index) const override {
    return loading_ ? kDatasetThreadLoadingRowKey : list_.row(std::size_t(index)).key;
  }
  // The revision told to the viewport also carries the count of height reports, so a grown row is
  // measured again. updateRow compares the plain revisionAt, so the content is not rebuilt for
  // that.
  [[nodiscard]] std::uint64_t rowRevision(int index) const override {
    const auto base = revisionAt(index);
    if (resized_.empty()) return base;
    const auto bump = resized_.find(rowKey(index));
    return bump == resized_.end() ? base : mixViewHash(base, bump->second);
  }
  // A guess from the text size: 400 gives 56 + 5 * 20 = 156, and the cap of 60 lines stops at
  // 1256. A gap's height is exact.
  [[nodiscard]] int estimatedRowHeight(int index) const override {
    if (loading_) return 50;
    const auto& row = list_.row(std::size_t(index));
    if (row.kind == DatasetThreadFeedRow::Kind::gap) return row.height;
    const std::size_t length = row.message ? row.message->text.size() : row.pending.text.size();
    return 56 + int(std::min<std::size_t>(length / 80, 60)) * 20;
  }
  [[nodiscard]] QWidget* createRow(int index, QWidget* parent) override {
    // Should a box outlive this source, the token keeps its late report from reaching it.
    std::weak_ptr<char> alive = alive_;
    auto* row = new DatasetFeedRowBox(rowKey(index),
                                      [this, alive](const QString& key) {
                                        if (alive.lock()) resized(key);
                                      },
                                      parent);
    updateRow(row, index);
    return row;
  }
  // Rows of one shape take over each other's widgets as they scroll in and
  // out of view: a message its author's side's view, a collapsed group a
  // collapsed group's line; the rest only the box.
  [[nodiscard]] QString rowShape(int index) const {
    if (loading_) return {};
    const auto& row = list_.row(std::size_t(index));
    using Kind = DatasetThreadFeedRow::Kind;
    switch (row.kind) {
      case Kind::gap: return QStringLiteral("gap");
      case Kind::message: {
        const auto& message = *row.message;
        if (message.kind == "tool_call") return QStringLiteral("tool-call");
        if (message.kind != "message") return QStringLiteral("notice");
        if (message.role == "agent") return QStringLiteral("message:agent");
        return datasetMessageIsOwn(message, context_.localName) ? QStringLiteral("message:own")
                                                                : QStringLiteral("message:other");
      }
      case Kind::detailLine: return QStringLiteral("detail-line");
      case Kind::detailGroup: return QStringLiteral("detail-group");
      case Kind::pending: return QStringLiteral("pending");
    }
    return {};
  }
  void updateRow(QWidget* widget, int index) override {
    auto* row = static_cast<DatasetFeedRowBox*>(widget);
    // Must come before the revision check: a box taken over from another row forgets its shown
    // revision here, and equal numbers would otherwise leave the old content in place.
    row->setKey(rowKey(index));
    const auto revision = revisionAt(index);
    if (row->shownRevision == revision) return;
    row->shownRevision = revision;
    if (loading_) {
      row->setContent(buildDatasetLoadingRow(row));
      return;
    }
    const auto& feedRow = list_.row(std::size_t(index));
    using Kind = DatasetThreadFeedRow::Kind;
    // Undoes a fixed height, which would otherwise pin a box that once showed a gap.
    row->setMinimumHeight(0);
    row->setMaximumHeight(QWIDGETSIZE_MAX);
    switch (feedRow.kind) {
      case Kind::gap:
        row->setContent(nullptr);
        row->setFixedHeight(feedRow.height);
        return;
      case Kind::message: {
        row->setContent(updateDatasetMessage(row->content(), context_, *feedRow.message, feedRow.showHeader, row));
        return;
      }
      case Kind::detailGroup: row->setContent(buildExpandedDetailGroup(context_, *feedRow.group, row)); return;
      case Kind::detailLine: {
        // The click may come after the view or this row's data is gone, so the handler holds a
        // guarded view and its own copy of the key.
        QPointer<DatasetChatThreadView> view = &view_;
        const auto key = feedRow.group->key;
        row->setContent(updateDatasetDetailLine(row->content(), *feedRow.group, [view, key] {
          if (!view || view->expandedGroups_.contains(key)) return;
          view->expandedGroups_.insert(key);
          view->scheduleRefresh();
        }, row));
        return;
      }
      case Kind::pending:
        // The cast gives null for an empty box or other content, and then a new widget is built.
        if (auto* pending = dynamic_cast<PendingChatThreadMessage*>(row->content())) {
          pending->setMessage(feedRow.pending);
        } else {
          row->setContent(new PendingChatThreadMessage(nullptr, feedRow.pending, buildPendingAttachmentPreview, row));
        }
        return;
    }
  }

private:
  [[nodiscard]] std::uint64_t revisionAt(int index) const { return loading_ ? 1 : list_.revision(std::size_t(index)); }

  void resized(const QString& key) {
    // Counting, not flagging, makes each report change the revision again.
    ++resized_[key];
    if (notifyScheduled_) return;
    notifyScheduled_ = true;
    std::weak_ptr<char> alive = alive_;
    // Posted, since the report arrives in the middle of a box's layout event. Ten boxes reporting
    // in one pass cause one notification, and the view as context drops the call if it is
    // destroyed first.
    QMetaObject::invokeMethod(
        &view_,
        [this, alive] {
          if (!alive.lock()) return;
          notifyScheduled_ = false;
          notifyListeners();
        },
        Qt::QueuedConnection);
  }

  DatasetChatThreadView& view_;
  bool loading_ = false;
  DatasetThreadFeedRowList list_;
  DatasetMessageRowContext context_;
  std::unordered_map<QString, std::uint64_t> resized_;
  bool notifyScheduled_ = false;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

// ---- The status row pinned to the bottom of the message area

class DatasetChatThreadView::StatusOverlay final : public QWidget {
public:
  explicit StatusOverlay(QWidget* parent) : QWidget(parent) {}

  // Without inputs the row is deleted; otherwise one row is reused and given new inputs. Either
  // way the layout is redone, as the row's height may have changed.
  void sync(std::optional<ProcessingStatusRowInputs> inputs, std::function<void()> onStop) {
    if (inputs) {
      if (!row_) {
        row_ = new ChatThreadProcessingStatusRow(*inputs, std::move(onStop), this);
        row_->show();
      } else {
        row_->setInputs(*inputs, std::move(onStop));
      }
    } else {
      delete row_;
      row_ = nullptr;
    }
    layOut();
  }
  [[nodiscard]] ChatThreadProcessingStatusRow* row() const { return row_; }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    layOut();
  }

private:
  void layOut() {
    if (!row_) {
      // With no row the overlay must not cover the messages or take their clicks. One pixel is
      // kept because an empty region would lift the mask altogether.
      setMask(QRegion(0, 0, 1, 1));
      setAttribute(Qt::WA_TransparentForMouseEvents, true);
      return;
    }
    // With a width of 600 and an inset of 40 the row is 520 wide and sits on the bottom edge; the
    // mask then leaves the rest of the overlay open to the messages.
    const int inset = statusRowSideInset(width());
    const int rowWidth = std::max(0, width() - 2 * inset);
    const int rowHeight = preferredHeightForWidth(row_, rowWidth);
    row_->setGeometry(inset, height() - rowHeight, rowWidth, rowHeight);
    setMask(row_->geometry());
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
  }

  ChatThreadProcessingStatusRow* row_ = nullptr;
};

// ---- The view

DatasetChatThreadView::DatasetChatThreadView(DatasetChatThreadViewParams params,
                                             std::unique_ptr<DatasetThreadRealtimeAudioPlayer> audioPlayer,
                                             QWidget* parent)
    : QWidget(parent), params_(std::move(params)) {
  async::FrameScheduler& frames = params_.frames ? *params_.frames : async::FrameScheduler::instance();
  ownedState_ = std::make_unique<DatasetChatThreadState>(params_.thread, std::move(audioPlayer), frames);
  state_ = ownedState_.get();
  build();
}

DatasetChatThreadView::DatasetChatThreadView(DatasetChatThreadViewParams params, DatasetChatThreadState& state,
                                             QWidget* parent)
    : QWidget(parent), params_(std::move(params)), state_(&state) {
  // The view must act on the very controller the state uses, whatever the parameters named.
  params_.thread.controller = state.controller();
  build();
}

void DatasetChatThreadView::build() {
  std::weak_ptr<char> alive = alive_;
  // As in closeThreadImageViewer, removing the history entry is what brings the gallery down.
  state_->setImageViewerHistoryEntryRemover([this, alive] {
    if (!alive.lock()) return;
    if (historyEntry_ && history_) history_->remove(std::exchange(historyEntry_, nullptr));
  });
  rows_ = std::make_unique<Rows>(*this);
  rows_->setLoading();

  auto* content = new QWidget;
  screens_ = new QStackedLayout(content);
  error_ = new QLabel;
  error_->setAlignment(Qt::AlignCenter);
  error_->setWordWrap(true);
  studio::setTextStyle(error_, "muted");
  // Index 0 is the error and index 1 the thread; showsError and refresh rely on this order.
  screens_->addWidget(error_);

  auto* thread = new QWidget;
  auto* column = new QVBoxLayout(thread);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  body_ = new ChatThreadViewportBody({.rows = rows_.get(),
                                      .scrollController = &params_.thread.controller->threadScroll(),
                                      .bottomSpacerHeight = 0,
                                      .bottomSpacerKey = QStringLiteral("dataset-thread-status-bottom-spacer"),
                                      .bottomSpacerDuration = async::Duration(0),
                                      .bottomSpacerCurve = QEasingCurve(QEasingCurve::OutCubic),
                                      .tapRegionGroupId = &tapRegionGroup_,
                                      .frames = params_.frames,
                                      .rowShape = [this](int index) { return rows_->rowShape(index); }});
  overlay_ = new StatusOverlay(nullptr);
  body_->addOverlay(overlay_);
  column->addWidget(body_, 1);

  block_ = new QWidget;
  auto* blockLayout = new QVBoxLayout(block_);
  blockLayout->setContentsMargins(0, 0, 0, 0);
  blockLayout->setSpacing(0);
  queued_ = new ChatThreadQueuedBlock(block_);
  blockLayout->addWidget(queued_);
  // Provisional parameters, with sending off; the first refresh that reaches updateComposer
  // replaces them.
  ChatThreadInputParameters start;
  start.controller = params_.thread.controller;
  start.autoFocusToken = this;
  start.tapRegionGroupId = &tapRegionGroup_;
  start.canSend = false;
  composer_ = new ChatThreadInput(std::move(start), block_);
  blockLayout->addWidget(composer_);
  usage_ = new ChatThreadUsageFooter(block_);
  usage_->setContentsMargins(8, 3, 8, 0);
  blockLayout->addWidget(usage_);
  frame_ = new ChatThreadInputFrame(block_, params_.showUsageFooter, thread);
  column->addWidget(frame_, 0);
  screens_->addWidget(thread);
  screens_->setCurrentIndex(1);

  QPointer<DatasetChatThreadView> self = this;
  dropArea_ = new FileDropArea(
      content,
      [self](const QString& name, async::Stream<QByteArray> stream, std::optional<std::int64_t> size) {
        // If the view is gone the file counts as handed over, and the drop goes on.
        if (!self) return async::readyFuture();
        return self->dropFile(name, std::move(stream), size);
      },
      /*allowMultiple=*/true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(dropArea_);

  stateListening_ = state_->addListener([this] { scheduleRefresh(); });
  controllerListening_ = params_.thread.controller->addListener([this] { scheduleRefresh(); });
  if (params_.thread.modelController) {
    modelListening_ = params_.thread.modelController->addListener([this] { scheduleRefresh(); });
  }
  // Runs at once, not as a microtask, so the view has its contents when the constructor returns.
  refreshNow();
}

DatasetChatThreadView::~DatasetChatThreadView() {
  stateListening_.cancel();
  controllerListening_.cancel();
  modelListening_.cancel();
  // From here a pending microtask or a history callback finds the token expired and does nothing,
  // including one set off by the removal on the next line.
  alive_.reset();
  if (historyEntry_ && history_) history_->remove(std::exchange(historyEntry_, nullptr));
  delete gallery_.data();
  // The rows and the composer read the state and the controller while they go.
  delete dropArea_;
  dropArea_ = nullptr;
  // The composer held a bare pointer to voice_, so the recorder goes only after the widgets.
  voiceListening_.cancel();
  voice_.reset();
  // A borrowed state lives on and must not keep a callback into this view.
  if (!ownedState_) state_->setImageViewerHistoryEntryRemover({});
  ownedState_.reset();
}

void DatasetChatThreadView::setParams(DatasetChatThreadViewParams params) {
  auto* controllerBefore = params_.thread.controller;
  auto* modelsBefore = params_.thread.modelController;
  params_ = std::move(params);
  // An owned state takes over the new thread parameters; a borrowed one keeps its controller,
  // which overrides the one passed in.
  if (ownedState_) {
    state_->didUpdateWidget(params_.thread);
  } else {
    params_.thread.controller = state_->controller();
  }
  // Subscriptions are renewed only for a changed object; the comparison comes after the branch
  // above has settled which controller applies.
  if (params_.thread.controller != controllerBefore) {
    controllerListening_ = params_.thread.controller->addListener([this] { scheduleRefresh(); });
  }
  if (params_.thread.modelController != modelsBefore) {
    modelListening_ = params_.thread.modelController
                          ? params_.thread.modelController->addListener([this] { scheduleRefresh(); })
                          : Subscription();
  }
  frame_->setTightBottom(params_.showUsageFooter);
  scheduleRefresh();
}

ChatThreadProcessingStatusRow* DatasetChatThreadView::statusRow() const { return overlay_->row(); }

// Decides whether a failed load may still show the thread. Live rows that hold only usage figures
// do not count; a row with unreadable data, another kind or no kind does, and so does a message
// still pending in the state or the controller.
bool DatasetChatThreadView::hasWireBackedContent() const {
  for (const auto& [key, entry] : state_->rows().liveRows()) {
    const auto data = rowData(entry->row);
    if (!data) return true;
    if (textForm(fieldOf(*data, "kind")) != std::optional<std::string>("usage")) return true;
  }
  if (!state_->status().pendingAgentMessages.empty()) return true;
  return !params_.thread.controller->pendingAgentMessagesForPath(params_.thread.threadPath).empty();
}

bool DatasetChatThreadView::showsError() const { return screens_->currentIndex() == 0; }

bool DatasetChatThreadView::isLoading() const {
  const auto& session = state_->threadSession();
  return !state_->rowsLoaded() || (session && session->isLoading());
}

QStringList DatasetChatThreadView::rowKeys() const {
  QStringList keys;
  for (int i = 0; i < rows_->rowCount(); ++i) keys.push_back(rows_->rowKey(i));
  return keys;
}

// Null for a row without a box at present, and for gaps, whose box has no content.
QWidget* DatasetChatThreadView::rowWidget(const QString& key) const {
  auto* row = dynamic_cast<DatasetFeedRowBox*>(body_->rowWidget(key));
  return row ? row->content() : nullptr;
}

// Five changes before the microtask runs lead to one refresh. Rebuilding can delete the very
// widget whose click asked for it, so the work is put off rather than done in the call.
void DatasetChatThreadView::scheduleRefresh() {
  if (refreshScheduled_) return;
  refreshScheduled_ = true;
  async::scheduleMicrotask([this, alive = std::weak_ptr<char>(alive_)] {
    if (alive.expired()) return;
    async::runGuarded([&] { refresh(); }, "dataset thread refresh");
  });
}

void DatasetChatThreadView::refreshNow() {
  async::runGuarded([&] { refresh(); }, "dataset thread refresh");
}

void DatasetChatThreadView::refresh() {
  // Cleared first, so a change made during this pass, or after it fails, can schedule another.
  refreshScheduled_ = false;
  // The error page takes over only when nothing else can be shown; the parts below then keep their
  // last state.
  if (state_->loadFailed() && state_->loadError() && !hasWireBackedContent()) {
    error_->setText(QString::fromStdString(describeError(state_->loadError())));
    screens_->setCurrentIndex(0);
    return;
  }
  screens_->setCurrentIndex(1);
  const bool loading = isLoading();
  auto messages = state_->messages();
  reportDebugRows();
  std::vector<PendingAgentMessage> pending;
  if (!loading) pending = state_->combinedPendingMessages(messages);
  const auto snapshot = state_->snapshot(pending);

  // The message area.
  const auto& status = state_->status();
  const bool statusShown = !loading && status.hasStatus();
  if (loading) {
    images_.clear();
    rows_->setLoading();
  } else {
    images_ = collectDatasetThreadImages(messages);
    DatasetThreadFeedContext feedContext{status.turnId, &expandedGroups_, params_.thread.agentName,
                                         async::now()};
    auto items = feed_.items(messages, feedContext);
    DatasetMessageRowContext context;
    context.localName = state_->localParticipantName();
    context.expandedToolCalls = expandedToolCalls_;
    QPointer<DatasetChatThreadView> self = this;
    context.toggleToolCall = [self](const std::string& itemId) {
      if (!self) return;
      // erase returns 0 when the call was collapsed, and only then is it added.
      if (!self->expandedToolCalls_.erase(itemId)) self->expandedToolCalls_.insert(itemId);
      self->scheduleRefresh();
    };
    context.attachments.onOpenFile = params_.onOpenFile;
    context.attachments.previewBuilder = params_.attachmentPreviewBuilder;
    context.images = images_;
    context.openGallery = [self](int index) {
      // Uses the view's images at the moment of the click, not a list captured with the row.
      if (self) self->openThreadImageViewer(self->images_, index);
    };
    context.imageBuilder = params_.imageBuilder;
    // The salt is handed to the row list along with the messages and stands for context they do
    // not carry: the local name, the expanded calls and the number of images. The fallback keeps a
    // missing name apart from an empty one. It is computed here because context is moved away
    // below.
    std::uint64_t salt = std::hash<std::string>()(context.localName.value_or("\x01"));
    for (const auto& id : expandedToolCalls_) salt = mixViewHash(salt, std::hash<std::string>()(id));
    salt = mixViewHash(salt, std::uint64_t(images_.size()));
    rows_->set(std::move(items), messages, pending, params_.thread.agentName, std::move(context), salt);
  }
  std::optional<ProcessingStatusRowInputs> inputs;
  const bool canInterrupt = state_->canInterruptActiveTurn();
  if (statusShown) {
    inputs = ProcessingStatusRowInputs{threadViewText(*status.status), status.startedAt, status.totalBytes, status.linesAdded,
                                       status.linesRemoved, canInterrupt, status.mode.has_value(), canInterrupt};
  }
  QPointer<DatasetChatThreadView> self = this;
  std::function<void()> onStop;
  if (canInterrupt) {
    onStop = [self] {
      if (self) self->state_->cancelTurn().ignore();
    };
  }
  // Leaves room below the last message so the pinned status row does not cover it.
  body_->setBottomSpacerHeight(statusShown ? double(kDatasetStatusSpacer) : 0.0);
  overlay_->sync(inputs, onStop);

  // The queue area, the composer and its footer.
  QStringList lines;
  if (!loading) {
    for (const auto& message : datasetQueuedMessages(messages, pending)) {
      lines.push_back(QString::fromStdString(datasetQueuedMessageLine(message)));
    }
  }
  queued_->setQueued(lines, canInterrupt);
  updateComposer(snapshot, pending, loading);
  usage_->setVisible(params_.showUsageFooter);
  usage_->setUsage(state_->usage());
}

void DatasetChatThreadView::updateComposer(const ChatThreadSnapshot& snapshot,
                                           const std::vector<PendingAgentMessage>& pending, bool loading) {
  auto* controller = params_.thread.controller;
  if (params_.toolAreaBuilder) tools_.take(params_.toolAreaBuilder(tools_.built(), *controller, snapshot), this);
  // Built from nothing each time, so a handler not set below, such as onInterrupt without a turn
  // to interrupt, is absent again.
  ChatThreadInputParameters composer;
  composer.controller = controller;
  composer.placeholder = params_.placeholder;
  composer.autoFocusToken = this;
  composer.tapRegionGroupId = &tapRegionGroup_;
  tools_.placeIn(composer);
  const bool waiting =
      std::any_of(pending.begin(), pending.end(), [](const auto& message) { return message.awaitingAgentOnline; });
  const std::string agent = displayAgentName(params_.thread.agentName.value_or("agent"));
  const std::string waitingLine = "Waiting for " + agent + " to come online.";
  const auto notReady = attachmentsNotReadyReason(controller->attachmentUploads());
  composer.canSend = !loading && !waiting && !notReady;
  // One reason is shown, in this order: loading, then the agent being away, then unfinished
  // attachments. For "helper@room" the second reads "Waiting for helper to come online."
  if (loading) {
    composer.sendDisabledReason = threadViewText(kThreadLoadingReason);
  } else if (waiting) {
    composer.sendDisabledReason = QString::fromStdString(waitingLine);
  } else if (notReady) {
    composer.sendDisabledReason = QString::fromStdString(*notReady);
  }
  if (waiting) composer.pendingSendTooltip = QString::fromStdString(waitingLine);
  composer.clearOnSend = true;
  QPointer<DatasetChatThreadView> self = this;
  composer.onSend = [self](const QString& text, std::vector<FileAttachmentPtr> attachments) -> async::Future<void> {
    if (!self) return async::readyFuture();
    // Never hand over a draft whose files are not all stored.
    if (auto reason = attachmentsNotReadyReason(attachments)) {
      return async::Future<void>::failed(std::make_exception_ptr(StateError(*reason)));
    }
    return self->state_->send(text.toStdString(), std::move(attachments));
  };
  if (state_->canInterruptActiveTurn()) {
    composer.onInterrupt = [self] {
      if (self) self->state_->cancelTurn().ignore();
    };
  }
  auto* models = params_.thread.modelController;
  composer.audioInputEnabled = params_.thread.chatClient && models && models->supportsAudioInput();
  if (composer.audioInputEnabled) {
    ChatAudioRecorder::Options voice;
    voice.audioInputEnabled = true;
    // The recording streams to the agent as it comes; with automatic turn
    // detection the agent decides where the turn ends.
    voice.realtimeAudio = models->activeTurnDetection() == "automatic";
    voice.onAudioChunk = [self](const QByteArray& bytes, bool finalChunk) -> async::Future<void> {
      if (!self) return async::readyFuture();
      return self->state_->sendRealtimeAudioChunk(bytes, finalChunk);
    };
    // One recorder is kept across refreshes: its own changes schedule a refresh that comes back
    // here, and a new one each time would lose the recording in progress.
    if (!voice_) {
      voice_ = std::make_unique<ChatVoiceInput>(std::move(voice));
      voiceListening_ = voice_->listen([this] { scheduleRefresh(); });
    } else {
      voice_->setOptions(std::move(voice));
    }
    composer.voiceInput = voice_.get();
  }
  composer_->setParameters(std::move(composer));
}

async::Future<void> DatasetChatThreadView::dropFile(const QString& name, async::Stream<QByteArray> bytes,
                                                    std::optional<std::int64_t> size) {
  // An upload handler takes precedence; without one the file goes to the controller as an inline
  // attachment.
  if (params_.onUploadFile) return params_.onUploadFile(name, std::move(bytes), size);
  return attachInlineFile(this, params_.thread.controller, name, std::move(bytes), size);
}

void DatasetChatThreadView::reportDebugRows() {
  if (!params_.onDebugRowsChanged) return;
  auto rows = state_->debugRowList();
  // The flag lets an empty first list through, which would equal the empty initial value. Both
  // fields are set before the call, so a handler that triggers another pass gets no repeat.
  if (reportedOnce_ && rows == reportedDebugRows_) return;
  reportedOnce_ = true;
  reportedDebugRows_ = rows;
  params_.onDebugRowsChanged(rows);
}

void DatasetChatThreadView::openThreadImageViewer(std::vector<ChatThreadFeedImage> images, int index) {
  if (images.empty()) return;
  // A viewer opened over another keeps the first history entry; its callback hides whatever
  // gallery is current.
  if (!historyEntry_) {
    if (auto* history = studio::LocalHistory::of(this)) {
      history_ = history;
      std::weak_ptr<char> alive = alive_;
      historyEntry_ = history->add([this, alive] {
        if (!alive.lock()) return;
        historyEntry_.reset();
        hideThreadImageViewer();
      });
    }
  }
  // Taken before the images are moved out. With three images, 7 becomes 2 and -1 becomes 0; the
  // empty case has returned above, as clamp needs a valid range.
  viewerIndex_ = std::clamp(index, 0, int(images.size()) - 1);
  viewerImages_ = std::move(images);
  delete gallery_.data();
  auto* dialog = new studio::Dialog(this, studio::DialogPlacement::fill);
  gallery_ = dialog;
  QPointer<DatasetChatThreadView> self = this;
  auto onClose = [self] {
    if (self) self->closeThreadImageViewer();
  };
  QWidget* page = params_.imageGalleryBuilder ? params_.imageGalleryBuilder(viewerImages_, viewerIndex_, onClose)
                                              : nullptr;
  // A builder may decline by returning null.
  if (!page) page = new ChatThreadImageGalleryPage({nullptr, viewerImages_, viewerIndex_, onClose});
  dialog->setBody(page);
  QPointer<studio::Dialog> guard = dialog;
  dialog->open().then([self, guard](const QVariant&) {
    // Closed by the dialog itself (Escape): the history entry goes too.
    if (!self || self->gallery_ != guard) return;
    self->closeThreadImageViewer();
  });
}

// With a history entry, removal is all that is done here and the hiding is left to the entry's
// callback; without one the gallery is hidden directly.
void DatasetChatThreadView::closeThreadImageViewer() {
  if (historyEntry_ && history_) {
    history_->remove(std::exchange(historyEntry_, nullptr));
    return;
  }
  historyEntry_.reset();
  hideThreadImageViewer();
}

void DatasetChatThreadView::hideThreadImageViewer() {
  if (auto* dialog = gallery_.data()) {
    // Cleared before dismiss, so the result that follows finds no match and does not close a
    // second time.
    gallery_.clear();
    dialog->dismiss();
  }
  scheduleRefresh();
}

}  // namespace tandrel::chat
