#include "components/chat/feed/chat_thread_messages.h"

#include "async/clock.h"
#include "async/uncaught.h"
#include "components/chat/feed/chat_thread_author_header.h"
#include "components/chat/feed/chat_thread_entry_rows.h"
#include "components/chat/feed/pending_attachment_viewer.h"
#include "components/chat/feed/reaction_row.h"
#include "components/chat/feed/thread_attachment_rows.h"
#include "components/chat/feed/thread_row_source.h"
#include "components/chat/images/chat_thread_feed_images.h"
#include "components/chat/kit/chat_layout.h"
#include "components/chat/kit/repeating_animation.h"
#include "components/chat/thread/chat_thread_processing_status_row.h"
#include "components/chat/thread/chat_thread_viewport_body.h"
#include "components/ui/coordinated_context_menu.h"
#include "components/ui/studio_theme.h"
#include "conversation/elements/thread_elements.h"
#include "conversation/media/thread_image_record.h"
#include "tandrel/client/room_client.h"
#include "tandrel/room/participant.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace tandrel::chat {

namespace {

using namespace std::chrono_literals;

// Lucide's square and square-check in the kit's icon font.
constexpr char32_t kSquareIcon = 57703;
constexpr char32_t kSquareCheckIcon = 58713;
constexpr int kListeningBarHeight = 1;

std::uint64_t mixHash(std::uint64_t seed, std::uint64_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

std::uint64_t hashText(const QString& text) { return std::uint64_t(qHash(text)); }
std::uint64_t hashText(const std::string& text) { return std::hash<std::string>()(text); }

// A message element without its text: what its attachments and reactions
// are made from, so a streamed text leaves them alone.
std::uint64_t messagePartsFingerprint(const VornElement& element) {
  std::uint64_t hash = hashText(element.tagName());
  const Json& attributes = element.attributes();
  if (attributes.is_object()) {
    for (const auto& [name, value] : attributes.items()) {
      if (name == "text") continue;
      hash = mixHash(hash, hashText(name));
      hash = mixHash(hash, hashText(value.is_string() ? value.get_ref<const std::string&>() : value.dump()));
    }
  }
  hash = mixHash(hash, std::uint64_t(element.children().size()));
  for (const auto& child : element.children()) {
    if (const auto* childElement = child->asElement()) hash = mixHash(hash, threadElementFingerprint(*childElement));
  }
  return hash;
}

QString messageAttributeText(const VornElement& element, std::string_view name) {
  return threadRawTextAttribute(element, name).value_or(QString());
}

// One row of the feed: a gap, a pending turn or an entry's view. When what
// it shows asks for another height (a long message measures its blocks a
// slice at a time), it says so, and the viewport measures it again.
class FeedRow final : public QWidget {
public:
  FeedRow(QString key, std::function<void(const QString&)> onResized, QWidget* parent)
      : QWidget(parent), key_(std::move(key)), onResized_(std::move(onResized)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  [[nodiscard]] QWidget* content() const { return content_; }
  // The revision of the entry the row shows (a height change alone makes
  // the viewport measure the row again, without making its views anew).
  std::optional<std::uint64_t> shownRevision;
  [[nodiscard]] const QString& contentKey() const { return contentKey_; }
  void setContent(QWidget* content, QString key) {
    delete content_;
    content_ = content;
    contentKey_ = std::move(key);
    if (content_) {
      layout()->addWidget(content_);
      if (isVisible()) content_->show();
    }
    updateGeometry();
  }

protected:
  bool event(QEvent* event) override {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest && content_ && width() > 0 &&
        preferredHeightForWidth(this, width()) != height()) {
      async::runGuarded([this] { onResized_(key_); }, "feed row height");
    }
    return handled;
  }

private:
  QString key_;
  std::function<void(const QString&)> onResized_;
  QWidget* content_ = nullptr;
  QString contentKey_;
};

// The indeterminate line shown while someone listens: a segment sweeping
// along a faint track.
class ListeningBar final : public QWidget {
public:
  explicit ListeningBar(QWidget* parent) : QWidget(parent), animation_(new RepeatingAnimation(this, 1500ms)) {
    setFixedHeight(kListeningBarHeight);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(studio::colors::kBorder));
    const double t = animation_->value();
    const double segment = width() * 0.3;
    const double x = -segment + t * (width() + segment);
    painter.fillRect(QRectF(x, 0, segment, height()), QColor(studio::colors::kForeground));
  }

private:
  RepeatingAnimation* animation_;
};

}  // namespace

// ---- The rows

class ChatThreadMessages::Rows final : public ThreadRowSource {
public:
  explicit Rows(ChatThreadMessages& feed) : feed_(feed), ownBuilders_(defaultChatThreadEntryBuilders()) {}

  void rebuild() {
    const auto& params = feed_.params_;
    localName_ = feed_.localName();
    // What every row depends on besides its own entry.
    std::uint64_t salt = hashText(localName_.value_or(QStringLiteral("\x01")));
    salt = mixHash(salt, std::uint64_t(params.showCompletedToolCalls));
    salt = mixHash(salt, hashText(params.pendingItemId.value_or(QString())));
    salt = mixHash(salt, hashText(params.agentName.value_or(QString())));
    salt = mixHash(salt, hashText(params.path));
    salt = mixHash(salt, std::uint64_t(reinterpret_cast<std::uintptr_t>(params.room)));
    // Menus and actions differ between the layouts.
    salt = mixHash(salt, std::uint64_t(feed_.narrow_));
    if (!(built_ && salt == salt_ && updateInPlace(params))) buildAll(params, salt);
    notifyListeners();
  }

  [[nodiscard]] const std::vector<ThreadFeedRow>& rows() const { return rows_; }

  [[nodiscard]] int rowCount() const override { return int(rows_.size()); }
  [[nodiscard]] std::uint64_t keysRevision() const override { return keysRevision_; }
  [[nodiscard]] QString rowKey(int index) const override { return rows_[std::size_t(index)].key; }
  [[nodiscard]] std::uint64_t rowRevision(int index) const override {
    const auto bump = resized_.find(rows_[std::size_t(index)].key);
    const auto base = revisions_[std::size_t(index)];
    return bump == resized_.end() ? base : mixHash(base, bump->second);
  }
  [[nodiscard]] int estimatedRowHeight(int index) const override { return estimates_[std::size_t(index)]; }
  [[nodiscard]] QWidget* createRow(int index, QWidget* parent) override {
    std::weak_ptr<char> alive = alive_;
    auto* row = new FeedRow(rows_[std::size_t(index)].key,
                            [this, alive](const QString& key) {
                              if (alive.lock()) resized(key);
                            },
                            parent);
    updateRow(row, index);
    return row;
  }
  void updateRow(QWidget* widget, int index) override {
    auto* row = static_cast<FeedRow*>(widget);
    const auto& feedRow = rows_[std::size_t(index)];
    const auto revision = revisions_[std::size_t(index)];
    if (row->shownRevision == revision) return;
    row->shownRevision = revision;
    switch (feedRow.kind) {
      case ThreadFeedRow::Kind::gap:
        row->setContent(nullptr, {});
        row->setFixedHeight(feedRow.height);
        return;
      case ThreadFeedRow::Kind::pending: {
        if (auto* pending = dynamic_cast<PendingChatThreadMessage*>(row->content())) {
          pending->setMessage(feedRow.pending);
        } else {
          row->setContent(new PendingChatThreadMessage(feed_.params_.room, feedRow.pending,
                                                       feed_.params_.builders.pendingAttachment),
                          feedRow.key);
        }
        return;
      }
      case ThreadFeedRow::Kind::entry: updateEntry(*row, feedRow); return;
    }
  }

private:
  [[nodiscard]] static int estimateOf(const ThreadFeedRow& row) {
    if (row.kind == ThreadFeedRow::Kind::gap) return row.height;
    std::size_t length = row.pending.text.size();
    if (row.kind == ThreadFeedRow::Kind::entry) {
      const Json* text = row.element->getAttribute("text");
      length = text && text->is_string() ? text->get_ref<const std::string&>().size() : 0;
    }
    return 56 + int(std::min<std::size_t>(length / 80, 60)) * 20;
  }

  // A row's view asks for another height: a new revision makes the
  // viewport measure it again, once the current layout pass is over.
  void resized(const QString& key) {
    ++resized_[key];
    if (notifyScheduled_) return;
    notifyScheduled_ = true;
    std::weak_ptr<char> alive = alive_;
    QMetaObject::invokeMethod(
        &feed_,
        [this, alive] {
          if (!alive.lock()) return;
          notifyScheduled_ = false;
          notifyListeners();
        },
        Qt::QueuedConnection);
  }

  [[nodiscard]] std::uint64_t revisionOf(const ThreadFeedRow& row, std::uint64_t salt) const {
    switch (row.kind) {
      case ThreadFeedRow::Kind::gap: return std::uint64_t(row.height) + 1;
      case ThreadFeedRow::Kind::pending: {
        const auto& message = row.pending;
        std::uint64_t hash = mixHash(salt, hashText(message.text));
        hash = mixHash(hash, hashText(message.senderName.value_or("\x01")));
        hash = mixHash(hash, std::uint64_t(message.createdAt ? message.createdAt->micros() : -1));
        hash = mixHash(hash, std::uint64_t(message.awaitingAgentOnline));
        for (const auto& file : message.attachments) hash = mixHash(hash, hashText(file.url));
        return hash;
      }
      case ThreadFeedRow::Kind::entry: {
        std::uint64_t hash = mixHash(salt, epochOf(row.element.get()));
        // A command's line depends on the commands around it.
        if (row.element->tagName() == "exec") {
          for (const auto& neighbour : {row.previous, row.next}) hash = mixHash(hash, epochOf(neighbour.get()));
        }
        return hash;
      }
    }
    return 0;
  }

  // What an entry was at the last build: its tag, attributes and child
  // elements (what its row is made from). Comparing against it costs a
  // string compare per attribute, where a fingerprint reads every byte; a
  // streamed answer thus leaves the other entries of a long thread at a
  // glance.
  struct EntryState {
    std::string tag;
    Json attributes;
    std::vector<EntryState> children;
  };
  struct Entry {
    VornElementPtr element;
    EntryState state;
    // Changes whenever the state does: what the row's revision is made of.
    std::uint64_t epoch = 0;
    // The entry's row, or -1 when it is not shown.
    int row = -1;
    QString id;
  };

  [[nodiscard]] static EntryState stateOf(const VornElement& element) {
    EntryState state{element.tagName(), element.attributes(), {}};
    for (const auto& child : element.children()) {
      if (const auto* childElement = child->asElement()) state.children.push_back(stateOf(*childElement));
    }
    return state;
  }
  [[nodiscard]] static bool matches(const VornElement& element, const EntryState& state) {
    if (element.tagName() != state.tag || !(element.attributes() == state.attributes)) return false;
    std::size_t n = 0;
    for (const auto& child : element.children()) {
      const auto* childElement = child->asElement();
      if (!childElement) continue;
      if (n >= state.children.size() || !matches(*childElement, state.children[n])) return false;
      ++n;
    }
    return n == state.children.size();
  }

  [[nodiscard]] std::uint64_t epochOf(const VornElement* element) const {
    if (!element) return 0;
    const auto it = entryIndex_.find(element);
    return it == entryIndex_.end() ? 0 : entries_[it->second].epoch;
  }

  // Only entries changed, none of them in whether or under which key it
  // is shown: the rows stay, the changed entries' revisions move on.
  // False when the rows must be built anew.
  bool updateInPlace(const Params& params) {
    // A pending turn is matched against the entries' content.
    if (!params.pendingMessages.empty() || pendingBuilt_) return false;
    if (params.messages.size() != entries_.size()) return false;
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const auto& element = params.messages[i];
      if (element != entries_[i].element) return false;
      if (!element || matches(*element, entries_[i].state)) continue;
      const bool shown = shouldRenderThreadMessageElement(*element, params.showCompletedToolCalls);
      if (shown != (entries_[i].row >= 0)) return false;
      if (shown && threadTextAttribute(*element, "$id") != entries_[i].id) return false;
      changed.push_back(i);
    }
    if (changed.empty()) return true;
    for (const std::size_t i : changed) {
      auto& entry = entries_[i];
      entry.state = stateOf(*entry.element);
      entry.epoch = ++epochs_;
      if (entry.row >= 0) estimates_[std::size_t(entry.row)] = estimateOf(rows_[std::size_t(entry.row)]);
    }
    feed_.images_->setEntries(params.messages);
    // The changed rows, and the commands beside them (their line depends on
    // the commands around them).
    const auto refresh = [this](const VornElement* element) {
      const auto it = element ? entryIndex_.find(element) : entryIndex_.end();
      if (it == entryIndex_.end() || entries_[it->second].row < 0) return;
      const auto row = std::size_t(entries_[it->second].row);
      revisions_[row] = revisionOf(rows_[row], salt_);
    };
    for (const std::size_t i : changed) {
      const int row = entries_[i].row;
      if (row < 0) continue;
      refresh(entries_[i].element.get());
      refresh(rows_[std::size_t(row)].previous.get());
      refresh(rows_[std::size_t(row)].next.get());
    }
    return true;
  }

  void buildAll(const Params& params, std::uint64_t salt) {
    feed_.images_->setEntries(params.messages);
    rows_ = buildThreadFeedRows(params.messages, params.showCompletedToolCalls, params.pendingMessages);
    pendingBuilt_ = !params.pendingMessages.empty();
    // An entry that did not change keeps its epoch, so that its row keeps
    // its revision (and its measured height) across the build.
    std::vector<Entry> entries;
    entries.reserve(params.messages.size());
    std::unordered_map<const VornElement*, std::size_t> index;
    index.reserve(params.messages.size());
    for (const auto& element : params.messages) {
      Entry entry;
      entry.element = element;
      if (element) {
        const auto before = entryIndex_.find(element.get());
        if (before != entryIndex_.end() && matches(*element, entries_[before->second].state)) {
          entry.state = std::move(entries_[before->second].state);
          entry.epoch = entries_[before->second].epoch;
        } else {
          entry.state = stateOf(*element);
          entry.epoch = ++epochs_;
        }
        index.emplace(element.get(), entries.size());
      }
      entries.push_back(std::move(entry));
    }
    entries_ = std::move(entries);
    entryIndex_ = std::move(index);
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      const auto& row = rows_[r];
      if (row.kind != ThreadFeedRow::Kind::entry) continue;
      const auto it = entryIndex_.find(row.element.get());
      if (it == entryIndex_.end()) continue;
      entries_[it->second].row = int(r);
      entries_[it->second].id = threadTextAttribute(*row.element, "$id");
    }
    salt_ = salt;
    built_ = true;
    ++keysRevision_;
    revisions_.clear();
    revisions_.reserve(rows_.size());
    for (const auto& row : rows_) revisions_.push_back(revisionOf(row, salt));
    // Read once per build: the viewport asks for every row's estimate
    // whenever a row is measured again.
    estimates_.clear();
    estimates_.reserve(rows_.size());
    for (const auto& row : rows_) estimates_.push_back(estimateOf(row));
  }

  [[nodiscard]] ChatThreadFeedEntry entryOf(const ThreadFeedRow& row) const {
    const auto& params = feed_.params_;
    return {params.room,        params.path,   params.agentName, params.showCompletedToolCalls,
            params.pendingItemId, params.openFile, row.previous,     row.element,
            row.next,           feed_.images_.get(), feed_.attachments_.get()};
  }

  void updateEntry(FeedRow& row, const ThreadFeedRow& feedRow) {
    const auto& builders = feed_.params_.builders;
    const auto entry = entryOf(feedRow);
    const ChatThreadRowBuilders::EntryBuilder* builder = nullptr;
    switch (threadEntryTag(*feedRow.element)) {
      case ThreadEntryTag::reasoning: builder = &builders.reasoning; break;
      case ThreadEntryTag::exec: builder = &builders.exec; break;
      case ThreadEntryTag::event: builder = &builders.event; break;
      case ThreadEntryTag::message:
      case ThreadEntryTag::other: updateMessage(row, entry); return;
    }
    if (!*builder) {
      switch (threadEntryTag(*feedRow.element)) {
        case ThreadEntryTag::reasoning: builder = &ownBuilders_.reasoning; break;
        case ThreadEntryTag::exec: builder = &ownBuilders_.exec; break;
        default: builder = &ownBuilders_.event; break;
      }
    }
    QWidget* view = (*builder)(entry, &row);
    row.setContent(view, feedRow.key);
  }

  void updateMessage(FeedRow& row, const ChatThreadFeedEntry& entry) {
    const auto& element = *entry.element;
    const auto& params = feed_.params_;
    const auto& builders = params.builders;
    // Read attribute by attribute: the text is taken once, untrimmed, and
    // not copied again for a whole message's reading.
    const bool agent = messageAttributeText(element, "role").trimmed().toLower() == u"agent";
    const auto authorName = threadRawTextAttribute(element, "author_name");
    const bool mine = !agent && localName_ && authorName && *authorName == *localName_;
    // Message views are kept per message id as well as per node.
    const QString key = messageAttributeText(element, "id").trimmed();
    auto* existing = dynamic_cast<ChatThreadMessageView*>(row.content());
    if (existing && row.contentKey() != key) existing = nullptr;

    ChatThreadMessageView::Params view;
    view.room = params.room;
    view.mine = mine;
    view.agent = agent;
    view.text = threadRawTextAttribute(element, "text");
    view.authorName = authorName.value_or(QString());
    // A message without a readable time keeps the one it was first shown
    // with: the current time at each change made its header anew for every
    // streamed piece of its text.
    const auto written = messageWrittenCreatedAt(element);
    view.createdAt = written ? *written : existing ? existing->createdAt() : async::now();
    // The attachments and the reactions row are made again only when the
    // message changed elsewhere than in its text.
    view.partsRevision = mixHash(salt_, messagePartsFingerprint(element));
    if (!existing || existing->partsRevision() != view.partsRevision) {
      int index = 0;
      for (const auto& child : element.children()) {
        auto* childElement = child->asElement();
        if (!childElement || (childElement->tagName() != "file" && childElement->tagName() != "image")) continue;
        const auto childPtr = std::static_pointer_cast<VornElement>(child);
        QWidget* attachment =
            builders.attachment
                ? builders.attachment(entry, childPtr, index, mine)
                : entry.attachments->buildAttachmentInThread({entry.element, childPtr, index, mine, localName_});
        if (attachment) view.attachments.push_back(attachment);
        ++index;
      }
      if (builders.reactions) view.trailing = builders.reactions(entry, nullptr);
    }
    // Only the author removes a message from the shared document.
    if (mine) {
      std::weak_ptr<VornElement> target = entry.element;
      view.onDelete = [target] {
        if (auto element = target.lock()) element->deleteElement();
      };
    }
    view.showActions = true;
    const bool nameKnown = localName_ && !localName_->trimmed().isEmpty();
    if (nameKnown && builders.reactionPicker) {
      auto picker = builders.reactionPicker;
      view.reactionPickerBuilder = [picker, entry](studio::PopoverController& controller, QWidget* parent) {
        return picker(entry, controller, parent);
      };
      // A message whose row shows chips has its add button there.
      view.showReactionAction =
          reactionRowModel(element, localName_, ReactionTarget::message(), false).groups.empty();
    }
    if (existing) {
      existing->setParams(std::move(view));
    } else {
      row.setContent(new ChatThreadMessageView(std::move(view)), key);
    }
  }

  ChatThreadMessages& feed_;
  // The rows of entry kinds the feed is given no builder for.
  const ChatThreadRowBuilders ownBuilders_;
  std::unordered_map<QString, std::uint64_t> resized_;
  bool notifyScheduled_ = false;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
  std::vector<ThreadFeedRow> rows_;
  std::vector<std::uint64_t> revisions_;
  std::vector<int> estimates_;
  std::optional<QString> localName_;
  // What every row depends on besides its own entry, at the last build.
  std::uint64_t salt_ = 0;
  bool built_ = false;
  bool pendingBuilt_ = false;
  // The entries of the last build, in order, and where each element is.
  std::vector<Entry> entries_;
  std::unordered_map<const VornElement*, std::size_t> entryIndex_;
  std::uint64_t epochs_ = 0;
  // Moves on with every build of the rows (an update in place keeps them).
  std::uint64_t keysRevision_ = 0;
};

// ---- The bottom overlay: the status slot and the listening bar

class ChatThreadMessages::BottomOverlay final : public QWidget {
public:
  explicit BottomOverlay(QWidget* parent) : QWidget(parent) {
    listening_ = new ListeningBar(this);
    listening_->hide();
  }

  void sync(const ThreadStatusSlot& slot, bool showListening, std::function<void()> onCancel) {
    if (slot.isVisible()) {
      if (!row_) {
        row_ = new ChatThreadProcessingStatusRow(slot.rowInputs(), onCancel, this);
        row_->show();
      } else {
        row_->setInputs(slot.rowInputs(), onCancel);
      }
    } else {
      delete row_;
      row_ = nullptr;
    }
    listening_->setVisible(showListening);
    layOut();
  }

  [[nodiscard]] ChatThreadProcessingStatusRow* row() const { return row_; }
  [[nodiscard]] QWidget* listeningBar() const { return listening_; }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    layOut();
  }

private:
  void layOut() {
    const int w = width();
    QRegion shown;
    if (row_) {
      const int inset = statusRowSideInset(w);
      const int rowWidth = std::max(0, w - 2 * inset);
      const int rowHeight = preferredHeightForWidth(row_, rowWidth);
      row_->setGeometry(inset, height() - rowHeight - kListeningBarHeight, rowWidth, rowHeight);
      shown += row_->geometry();
    }
    const int barWidth = std::min(w, kThreadColumnWidth);
    listening_->setGeometry((w - barWidth) / 2, height() - kListeningBarHeight, barWidth, kListeningBarHeight);
    if (listening_->isVisibleTo(this)) shown += listening_->geometry();
    // Presses outside the slot and the bar reach the rows below.
    setMask(shown.isEmpty() ? QRegion(0, 0, 1, 1) : shown);
    setAttribute(Qt::WA_TransparentForMouseEvents, shown.isEmpty());
  }

  ChatThreadProcessingStatusRow* row_ = nullptr;
  QWidget* listening_;
};

// ---- The feed

ChatThreadMessages::ChatThreadMessages(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  images_ = std::make_unique<ChatThreadFeedImages>(this, params_.room);
  attachments_ = std::make_unique<ThreadAttachments>(this, *images_);
  attachments_->setRoom(params_.room);
  attachments_->setOpenFile(params_.openFile);
  narrow_ = usesMobileContextLayout(this);
  fillDefaultBuilders();
  async::FrameScheduler& frames = params_.frames ? *params_.frames : async::FrameScheduler::instance();
  slot_ = std::make_unique<ThreadStatusSlot>(statusInputs(), frames);
  rows_ = std::make_unique<Rows>(*this);
  rows_->rebuild();
  body_ = new ChatThreadViewportBody({.rows = rows_.get(),
                                      .scrollController = params_.scrollController,
                                      .bottomSpacerHeight = slot_->isVisible() ? double(kStatusSpacer) : 0.0,
                                      .bottomSpacerKey = kBottomSpacerKey,
                                      .bottomSpacerDuration = 1s,
                                      .bottomSpacerCurve = emphasizedEasingCurve(),
                                      .tapRegionGroupId = params_.tapRegionGroupId,
                                      .frames = params_.frames});
  overlay_ = new BottomOverlay(nullptr);
  body_->addOverlay(overlay_);
  region_ = new studio::CoordinatedShadContextMenuRegion(body_, {}, studio::BoxConstraints{.minWidth = kMenuMinWidth});
  region_->setParent(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(region_);
  std::weak_ptr<char> alive = alive_;
  region_->region()->setSecondaryPressFilter([this, alive](const QPointF& global) {
    if (!alive.lock() || usesMobileContextLayout(this)) return false;
    return !studio::ShadTopLevelContextMenuCoordinator::shouldSuppressSecondaryTapAt(global);
  });
  slotListening_ = slot_->addListener([this, alive] {
    if (alive.lock()) syncStatus();
  });
  if (params_.builders.galleryOverlay) gallery_ = params_.builders.galleryOverlay(this);
  syncMenu();
  syncStatus();
  syncGallery();
}

void ChatThreadMessages::syncGallery() {
  if (gallery_ && params_.builders.updateGalleryOverlay) params_.builders.updateGalleryOverlay(gallery_, params_.messages);
}

ChatThreadMessages::~ChatThreadMessages() {
  slotListening_.cancel();
  attachments_.reset();
  images_.reset();
  delete gallery_.data();
  // The body reads the rows while it goes.
  delete region_;
  region_ = nullptr;
}

void ChatThreadMessages::fillDefaultBuilders() {
  if (!params_.builders.reactions && !params_.builders.reactionPicker) installReactionBuilders(params_.builders);
  if (!params_.builders.pendingAttachment) params_.builders.pendingAttachment = buildPendingAttachmentPreview;
}

void ChatThreadMessages::setParams(Params params) {
  params_ = std::move(params);
  images_->setRoom(params_.room);
  attachments_->setRoom(params_.room);
  attachments_->setOpenFile(params_.openFile);
  fillDefaultBuilders();
  slot_->sync(statusInputs());
  rows_->rebuild();
  syncMenu();
  syncStatus();
  syncGallery();
}

ThreadStatusInputs ChatThreadMessages::statusInputs() const {
  return {params_.showTyping,           params_.threadStatus,          params_.threadStatusStartedAt,
          params_.threadStatusMode,     params_.threadStatusTotalBytes, params_.threadStatusLinesAdded,
          params_.threadStatusLinesRemoved};
}

void ChatThreadMessages::syncStatus() {
  body_->setBottomSpacerHeight(slot_->isVisible() ? double(kStatusSpacer) : 0.0);
  overlay_->sync(*slot_, params_.showListening, params_.onCancel);
}

void ChatThreadMessages::syncMenu() {
  // Made again only when what it shows changed: every streamed piece of an
  // answer brings new inputs, and the item reads them when it runs.
  const bool narrow = usesMobileContextLayout(this);
  const bool enabled = bool(params_.onShowCompletedToolCallsChanged);
  const MenuShape shape{narrow, enabled && !narrow, params_.showCompletedToolCalls && !narrow};
  if (menuShape_ == shape) return;
  menuShape_ = shape;
  if (narrow) {
    region_->setItems({});
    return;
  }
  const bool shown = params_.showCompletedToolCalls;
  std::weak_ptr<char> alive = alive_;
  auto item = studio::MenuItem::action(QStringLiteral("Show tool calls"), shown ? kSquareCheckIcon : kSquareIcon,
                                       [this, alive] {
                                         if (!alive.lock()) return;
                                         // A copy: the callback may give the feed new inputs.
                                         const auto onChanged = params_.onShowCompletedToolCallsChanged;
                                         if (onChanged) onChanged(!params_.showCompletedToolCalls);
                                       });
  item.enabled = enabled;
  region_->setItems({std::move(item)});
}

QStringList ChatThreadMessages::menuLabels() const {
  return usesMobileContextLayout(this) ? QStringList() : QStringList{QStringLiteral("Show tool calls")};
}

void ChatThreadMessages::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  syncMenu();
  if (const bool narrow = usesMobileContextLayout(this); narrow != narrow_) {
    narrow_ = narrow;
    rows_->rebuild();
  }
}

const std::vector<ThreadFeedRow>& ChatThreadMessages::rows() const { return rows_->rows(); }

QWidget* ChatThreadMessages::rowWidget(const QString& key) const { return body_->rowWidget(key); }

ChatThreadMessageView* ChatThreadMessages::messageViewOf(QWidget* row) {
  auto* feedRow = dynamic_cast<FeedRow*>(row);
  return feedRow ? dynamic_cast<ChatThreadMessageView*>(feedRow->content()) : nullptr;
}

PendingChatThreadMessage* ChatThreadMessages::pendingViewOf(QWidget* row) {
  auto* feedRow = dynamic_cast<FeedRow*>(row);
  return feedRow ? dynamic_cast<PendingChatThreadMessage*>(feedRow->content()) : nullptr;
}

ChatThreadProcessingStatusRow* ChatThreadMessages::statusRow() const { return overlay_->row(); }
QWidget* ChatThreadMessages::listeningBar() const { return overlay_->listeningBar(); }

std::optional<QString> ChatThreadMessages::localName() const {
  if (!params_.room || !params_.room->localParticipant()) return std::nullopt;
  const auto name = params_.room->localParticipant()->getAttribute("name");
  if (!name || !name->is_string()) return std::nullopt;
  return QString::fromStdString(name->get<std::string>());
}

}  // namespace tandrel::chat
