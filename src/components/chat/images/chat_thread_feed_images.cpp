/*
 * Builds the feed's image views and runs the gallery that covers the window when one is tapped. An
 * image from storage passes through a ThreadImageLookup, which asks the feed's cache and swaps its
 * child view as the record arrives. setEntries stores the list the gallery shows, and taps search
 * that list again by item id or path. Callbacks given to views may outlive the feed object, so
 * they hold a weak copy of alive_ and test it before using this. An open gallery is described by
 * overlay_, page_ and, where the tapped widget has a local history, historyEntry_; these are set
 * and cleared together.
 */
#include "components/chat/images/chat_thread_feed_images.h"

#include "async/uncaught.h"
#include "components/chat/images/chat_thread_image_actions.h"
#include "components/chat/images/chat_thread_image_attachment.h"
#include "components/chat/images/chat_thread_image_gallery_page.h"
#include "components/chat/images/chat_thread_image_picture.h"
#include "components/chat/kit/chat_layout.h"
#include "components/chat/kit/cycling_progress_indicator.h"
#include "components/ui/coordinated_context_menu.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "conversation/elements/thread_elements.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tandrel::chat {
namespace {

constexpr int kFileSpinnerSide = 24;
constexpr int kFileIconSide = 20;

// A missing attribute stays distinct from an empty one: a value of blanks only is trimmed to an
// empty string, not to none.
std::optional<QString> optionalText(const VornElement& element, std::string_view name, bool trimmed) {
  auto value = threadRawTextAttribute(element, name);
  if (value && trimmed) value = value->trimmed();
  return value;
}

}  // namespace

// ---- ThreadImageLookup

ThreadImageLookup::ThreadImageLookup(QString path, ReadCached readCached, Load load, Builder builder,
                                     QWidget* parent)
    : QWidget(parent),
      path_(std::move(path)),
      readCached_(std::move(readCached)),
      load_(std::move(load)),
      builder_(std::move(builder)) {
  resolve();
}

void ThreadImageLookup::setPath(const QString& path) {
  // Setting the same path again does nothing, so it does not retry a load that failed.
  if (path == path_) return;
  path_ = path;
  resolve();
}

// Tries the cache, then the loader, and shows the loading view only when it really has to wait.
// Each call takes a new generation: if path A starts as 1 and setPath moves on to B as 2, A's late
// result finds 1 != 2 and is dropped.
void ThreadImageLookup::resolve() {
  const std::uint64_t generation = ++generation_;
  if (auto cached = readCached_ ? readCached_(path_) : std::nullopt) return build(cached, false);
  if (!load_) return build(std::nullopt, false);
  auto loading = load_(path_);
  // A future that is already done is answered at once, so no spinner flashes up. A failure known
  // at this point leads straight to the view without a record.
  if (loading.isDone()) {
    if (loading.hasValue()) return build(loading.get(), false);
    loading.ignore();
    return build(std::nullopt, false);
  }
  build(std::nullopt, true);
  loading.then(
      this,
      [this, generation](const ThreadImageRecord& record) {
        if (generation == generation_) build(record, false);
      },
      [this, generation](const std::exception_ptr&) {
        // The icon stays for this view's life; a later view loads again.
        if (generation == generation_) build(std::nullopt, false);
      });
}

// Deletes the old view before the builder runs. The new child needs an explicit show(), since Qt
// does not show a child added to a parent that is already visible. updateGeometry() tells a
// surrounding layout about the new size, and resize() covers the case without one.
void ThreadImageLookup::build(const std::optional<ThreadImageRecord>& record, bool loading) {
  loading_ = loading;
  delete content_.data();
  content_ = builder_ ? builder_(record, loading) : nullptr;
  if (content_) {
    content_->setParent(this);
    content_->setGeometry(QRect(QPoint(), content_->sizeHint()));
    content_->show();
  }
  updateGeometry();
  resize(sizeHint());
}

// If the builder returned null, the lookup takes up no space.
QSize ThreadImageLookup::sizeHint() const { return content_ ? content_->sizeHint() : QSize(0, 0); }

void ThreadImageLookup::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The content keeps its own size at the top left, even when a layout makes the lookup wider.
  if (content_) content_->setGeometry(QRect(QPoint(), content_->sizeHint()));
}

// ---- ChatThreadFileImage

ChatThreadFileImage::ChatThreadFileImage(QString path, std::optional<ThreadImageRecord> record, bool loading,
                                         studio::MenuItems menu, std::function<void()> onOpen,
                                         std::function<void()> onTap, QWidget* parent)
    : QWidget(parent),
      path_(std::move(path)),
      shown_(loading ? Shown::loading : Shown::icon),
      menu_(std::move(menu)),
      onOpen_(std::move(onOpen)),
      onTap_(std::move(onTap)) {
  setFixedSize(kSide, kSide);
  // onOpen_ is set when the image can be opened in the gallery; a view that has just a tap action
  // keeps the normal cursor.
  if (onOpen_) setCursor(threadImageZoomCursor());
  QWidget* shown = nullptr;
  if (record && !loading) {
    auto* picture = new ThreadImagePicture(*record, studio::BoxFit::cover);
    picture->setCornerRadius(kRadius);
    picture->setFixedSize(kSide, kSide);
    std::weak_ptr<char> alive = alive_;
    // A record can exist while its picture cannot be shown; the icon then replaces it. The weak
    // token covers a report that arrives after this view has gone.
    picture->setOnUnavailable([this, alive] {
      if (!alive.expired()) showIcon();
    });
    shown = picture;
    shown_ = Shown::picture;
  } else if (loading) {
    auto* spinner = new CyclingProgressIndicator(2);
    spinner->setFixedSize(kFileSpinnerSide, kFileSpinnerSide);
    shown = spinner;
  } else {
    shown = new studio::GlyphView(studio::icons::kImage, kFileIconSide);
  }
  QWidget* content = shown;
  if (!menu_.empty()) {
    // The region wraps the shown widget and becomes the content, so deleting content_ removes
    // both. Without menu items the widget is placed directly.
    auto* region = new studio::CoordinatedShadContextMenuRegion(shown, menu_);
    content = region;
  }
  content->setParent(this);
  // A picture fills the square, while the spinner and the icon are centred at their own size on
  // the painted surface.
  content->setGeometry(shown_ == Shown::picture ? rect()
                                                : QRect(QPoint((kSide - shown->sizeHint().width()) / 2,
                                                               (kSide - shown->sizeHint().height()) / 2),
                                                        shown->sizeHint()));
  content_ = content;
}

// Deletes the picture together with a menu region around it; the icon that takes its place carries
// no menu.
void ChatThreadFileImage::showIcon() {
  delete content_;
  auto* icon = new studio::GlyphView(studio::icons::kImage, kFileIconSide, this);
  icon->setGeometry(QRect(QPoint((kSide - icon->sizeHint().width()) / 2, (kSide - icon->sizeHint().height()) / 2),
                          icon->sizeHint()));
  icon->show();
  content_ = icon;
  shown_ = Shown::icon;
}

QStringList ChatThreadFileImage::menuLabels() const {
  QStringList labels;
  for (const auto& item : menu_) {
    if (!item.separator) labels << item.label;
  }
  return labels;
}

void ChatThreadFileImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(studio::colors::kMutedSurface));
  painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

// A tap counts when the left button is released inside the square, so dragging off before letting
// go cancels it. The gallery has priority, and onTap_ is used only without it.
void ChatThreadFileImage::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
    return QWidget::mouseReleaseEvent(event);
  }
  try {
    if (onOpen_) {
      onOpen_();
    } else if (onTap_) {
      onTap_();
    }
  } catch (...) {
    // An exception must not travel through Qt's event delivery, so it is caught here and reported.
    // Nothing of this view is used after the callback, which may therefore lead to its deletion.
    async::reportUncaught(std::current_exception(), "thread image tap");
  }
}

// ---- ChatThreadFeedImages

// Covers the window above everything else, following its size.
class ChatThreadFeedImages::Overlay final : public QWidget {
public:
  // A child of the window does not follow its size by itself, so the overlay watches the window's
  // events. The first geometry is set here because no resize event has come yet.
  explicit Overlay(QWidget* window) : QWidget(window) {
    setAttribute(Qt::WA_StyledBackground, false);
    window->installEventFilter(this);
    setGeometry(window->rect());
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
      setGeometry(parentWidget()->rect());
      // The gallery page is in no layout, so direct children are stretched by hand. The event
      // itself is passed on and still reaches the window.
      for (auto* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setGeometry(rect());
    }
    return QWidget::eventFilter(watched, event);
  }
};

ChatThreadFeedImages::ChatThreadFeedImages(QWidget* feed, RoomClient* room)
    : feed_(feed), room_(room), cache_(std::make_unique<ThreadImageCache>(room)) {}

ChatThreadFeedImages::~ChatThreadFeedImages() {
  // The entry's removal must not reach back into us.
  alive_.reset();
  // The pointer is cleared before the removal. With alive_ already reset, the entry's callback
  // returns early, which is why the overlay is deleted directly below.
  if (historyEntry_ && history_) history_->remove(std::exchange(historyEntry_, nullptr));
  delete overlay_.data();
  cache_->clear();
}

void ChatThreadFeedImages::setRoom(RoomClient* room) {
  if (room == room_) return;
  room_ = room;
  // Records belong to a room, so a new room starts with an empty cache. Existing lookups reach
  // cache_ through this object, so their next request goes to the new one.
  cache_ = std::make_unique<ThreadImageCache>(room);
}

// Replaces the whole list. Openers built earlier stay usable because they remember an item id or a
// path and no index.
void ChatThreadFeedImages::setEntries(const std::vector<VornElementPtr>& entries) {
  gallery_ = collectThreadImages(entries);
}

QWidget* ChatThreadFeedImages::buildImageInThread(const VornElement& image) {
  ChatThreadImageAttachment::Params params;
  params.client = room_;
  const QString imageId = threadTextAttribute(image, "id");
  // An empty id is left unset, so the view can tell a missing id from a real one.
  if (!imageId.isEmpty()) params.imageId = imageId;
  params.mimeType = optionalText(image, "mime_type", false);
  params.status = optionalText(image, "status", true);
  params.detail = optionalText(image, "status_detail", true);
  params.width = parsePositiveDimension(image.getAttribute("width"));
  params.height = parsePositiveDimension(image.getAttribute("height"));
  params.clipCorners = false;
  const QString itemId = threadTextAttribute(image, "$id");
  auto* view = new ChatThreadImageAttachment(std::move(params));
  // An image can be opened only if its item is in the gallery list now. The opener needs a pointer
  // to the view, so it is added through setParams after the view exists.
  if (!itemId.isEmpty() && galleryIndexOfItem(gallery_, itemId)) {
    std::weak_ptr<char> alive = alive_;
    QPointer<QWidget> tapped(view);
    auto tappable = view->params();
    tappable.onOpen = [this, alive, tapped, itemId] {
      if (alive.expired()) return;
      // The list of the build in effect when tapped.
      if (const auto index = galleryIndexOfItem(gallery_, itemId)) openThreadImageViewer(tapped, gallery_, *index);
    };
    view->setParams(std::move(tappable));
  }
  return view;
}

QWidget* ChatThreadFeedImages::buildFileImageInThread(const QString& path,
                                                      const std::optional<ThreadImageRecord>& record, bool loading,
                                                      studio::MenuItems menu, std::function<void()> onOpen,
                                                      std::function<void()> onTap) {
  return new ChatThreadFileImage(path, record, loading, std::move(menu), std::move(onOpen), std::move(onTap));
}

// The record is copied into the actions, so they do not depend on the view that built them. "Save
// As..." needs a room and a widget to open its dialog over: it keeps the room of build time and
// does nothing if the holder is empty or its widget has gone. "Copy" needs neither.
studio::MenuItems ChatThreadFeedImages::imageMenu(const ThreadImageRecord& record,
                                                  std::shared_ptr<QPointer<QWidget>> context) {
  studio::MenuItems items;
  if (room_) {
    RoomClient* room = room_;
    items.push_back(studio::MenuItem::action("Save As...", studio::icons::kSave, [context, room, record] {
      if (context && *context) saveImageRecord(*context, room, record).ignore();
    }));
  }
  items.push_back(studio::MenuItem::action("Copy", studio::icons::kCopy, [record] { copyImageRecord(record); }));
  return items;
}

// The three callbacks each test the feed's token, so a lookup may outlive the feed. It then finds
// nothing cached, its load fails, and the builder returns null, which leaves an empty view.
ThreadImageLookup* ChatThreadFeedImages::lookupStorageImage(const QString& path, ThreadImageLookup::Builder builder) {
  std::weak_ptr<char> alive = alive_;
  auto readCached = [this, alive](const QString& p) -> std::optional<ThreadImageRecord> {
    if (alive.expired()) return std::nullopt;
    return cache_->readCached(p);
  };
  auto load = [this, alive](const QString& p) {
    if (alive.expired()) return async::Future<ThreadImageRecord>::failed(StateError("the feed has gone"));
    return cache_->load(p);
  };
  auto guarded = [alive, builder = std::move(builder)](const std::optional<ThreadImageRecord>& record,
                                                       bool loading) -> QWidget* {
    return alive.expired() ? nullptr : builder(record, loading);
  };
  return new ThreadImageLookup(path, std::move(readCached), std::move(load), std::move(guarded));
}

// Returns an empty function for a path outside the gallery; the view then falls back to its tap
// action. The index is searched again on each tap: an image at 2 when the row was built may be at
// 3 after earlier entries were added, and one that has left the list opens nothing.
std::function<void()> ChatThreadFeedImages::galleryOpener(const QString& path,
                                                          std::shared_ptr<QPointer<QWidget>> tapped) {
  if (!galleryIndexOfPath(gallery_, path)) return {};
  std::weak_ptr<char> alive = alive_;
  return [this, alive, tapped = std::move(tapped), path] {
    if (alive.expired()) return;
    if (const auto index = galleryIndexOfPath(gallery_, path)) openThreadImageViewer(*tapped, gallery_, *index);
  };
}

ThreadImageLookup* ChatThreadFeedImages::buildStorageImage(const QString& path,
                                                           std::function<void(const QString&)> openFile) {
  // The lookup builds its first view while it is made: actions reach it
  // through this holder, set right after.
  auto view = std::make_shared<QPointer<QWidget>>();
  // Runs once for a cached path and again after a wait, first for loading and then for the
  // outcome. The menu needs the record's data, so the loading view and the icon get none.
  auto builder = [this, view, path, openFile](const std::optional<ThreadImageRecord>& record,
                                              bool loading) -> QWidget* {
    std::function<void()> onTap;
    if (openFile) onTap = [openFile, path] { openFile(path); };
    return buildFileImageInThread(path, record, loading, record ? imageMenu(*record, view) : studio::MenuItems{},
                                  galleryOpener(path, view), std::move(onTap));
  };
  auto* lookup = lookupStorageImage(path, std::move(builder));
  *view = lookup;
  return lookup;
}

// Takes the images by value, so a later setEntries does not change the gallery that is open. Does
// nothing without images or once the feed widget has gone.
void ChatThreadFeedImages::openThreadImageViewer(QWidget* tapped, std::vector<ChatThreadFeedImage> images,
                                                 int index) {
  if (images.empty() || !feed_) return;
  // Opening another image while a gallery is open reuses the present entry, so one removal is
  // enough to close it. Without a local history the gallery is closed directly.
  if (!historyEntry_ && tapped) {
    if (auto* history = studio::LocalHistory::of(tapped)) {
      std::weak_ptr<char> alive = alive_;
      history_ = history;
      historyEntry_ = history->add([this, alive] {
        if (alive.expired()) return;
        // The entry is forgotten before hiding, so a later close does not try to remove it a
        // second time.
        historyEntry_ = nullptr;
        hideThreadImageViewer();
      });
    }
  }
  delete overlay_.data();
  QWidget* window = feed_->window();
  auto* overlay = new Overlay(window);
  ChatThreadImageGalleryPage::Params params;
  params.client = room_;
  // Keeps the index inside the list: with three images 5 becomes 2 and -1 becomes 0. The bounds
  // are valid because an empty list has already returned, and the size has to be read before the
  // list is moved on the next line.
  params.initialIndex = std::clamp(index, 0, int(images.size()) - 1);
  params.images = std::move(images);
  std::weak_ptr<char> alive = alive_;
  params.onClose = [this, alive] {
    if (!alive.expired()) closeThreadImageViewer();
  };
  // The page is a child of the overlay and is deleted with it, so overlay_ is the one pointer that
  // needs deleting.
  auto* page = new ChatThreadImageGalleryPage(std::move(params), overlay);
  page->setGeometry(overlay->rect());
  overlay_ = overlay;
  page_ = page;
  overlay->show();
  overlay->raise();
  page->setFocus();
}

void ChatThreadFeedImages::closeThreadImageViewer() {
  if (historyEntry_ && history_) {
    // Clearing historyEntry_ first means that nothing reached during the removal sees an entry
    // that is still waiting to be closed.
    auto entry = std::exchange(historyEntry_, nullptr);
    history_->remove(entry);  // its removal hides the gallery
    return;
  }
  // Reached when there is no entry or its history has gone; in the second case the leftover
  // pointer must be dropped, or the next opening would take it for a live entry.
  historyEntry_ = nullptr;
  hideThreadImageViewer();
}

void ChatThreadFeedImages::hideThreadImageViewer() {
  // Not from inside the gallery's own button handler.
  if (overlay_) overlay_->hide();
  // The overlay disappears at once but is deleted when control returns to the event loop. Both
  // pointers are cleared right away, so a new gallery can open in between and a second call here
  // finds nothing to hide.
  if (overlay_) overlay_->deleteLater();
  overlay_ = nullptr;
  page_ = nullptr;
  if (feed_) feed_->update();
}

}  // namespace tandrel::chat
