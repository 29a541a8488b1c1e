/*
 * Runs a full-window pager over a list of images and loads each picture from storage, an address
 * or a generated image id. The gallery keeps pages only for the current index and its direct
 * neighbours; each page starts its own load when constructed and swaps its single content widget
 * from spinner to picture or text. currentIndex_ changes at once on navigation, while offset_
 * follows it through the animation and decides where the pages sit. Callbacks that may outlive the
 * gallery or a page check a weak pointer or QPointer before touching it.
 */
#include "components/chat/images/chat_thread_image_gallery_page.h"

#include "components/chat/images/chat_thread_image_actions.h"
#include "components/chat/images/chat_thread_image_picture.h"
#include "components/chat/kit/cycling_progress_indicator.h"
#include "components/file_preview/zoom_pan_area.h"
#include "components/ui/coordinated_context_menu.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "conversation/media/thread_image_network.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/storage_client.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace tandrel::chat {
namespace {

constexpr int kGallerySpinnerSide = 24;
// Gap between the controls and the window's edges, in logical pixels.
constexpr int kEdge = 16;
constexpr double kDisabledArrowOpacity = 0.3;
const QColor kWhite("#ffffff");

// The caller must have checked that image.path is set. The image is taken by value so that the
// coroutine owns it after the caller returns; the room is a bare pointer and has to outlive the
// download. A standard exception becomes an empty result.
async::Task<ThreadImageLookupResult> downloadGalleryImage(RoomClient* room, ChatThreadFeedImage image) {
  try {
    auto downloading = room->storage().download(image.path->toStdString());
    const auto file = co_await downloading;
    ThreadImageRecord record;
    record.bytes = file->data();
    QString type = QString::fromStdString(file->mimeType()).trimmed();
    // The type reported by storage wins, and the feed's own type fills in only when that is blank.
    // With both blank, the record's mimeType is left as it was constructed.
    if (type.isEmpty()) type = image.mimeType.value_or(QString()).trimmed();
    if (!type.isEmpty()) record.mimeType = type;
    co_return record;
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

// The ease-in-out curve of page changes.
QEasingCurve pageCurve() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
  return curve;
}

QPushButton* whiteTextButton(const QString& text, char32_t icon, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  studio::setButtonVariant(button, "ghost");
  button->setIcon(studio::glyphIcon(icon, kWhite));
  button->setStyleSheet("color: #ffffff;");
  return button;
}

// Made without a parent; setContent adopts it.
QWidget* centredSpinner() {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  auto* spinner = new CyclingProgressIndicator(2, box);
  spinner->setFixedSize(kGallerySpinnerSide, kGallerySpinnerSide);
  layout->addWidget(spinner, 0, Qt::AlignCenter);
  return box;
}

}  // namespace

// The first source that is filled in decides. A failed download ends with no record and does not
// go on to the address or the id, whereas an address that yields nothing does go on to the id.
async::Future<ThreadImageLookupResult> loadGalleryImage(RoomClient* room, const ChatThreadFeedImage& image) {
  if (room && image.path && !image.path->trimmed().isEmpty()) return downloadGalleryImage(room, image);
  const QString type = image.mimeType.value_or(QString());
  if (image.url && !image.url->trimmed().isEmpty()) {
    auto fromUrl = loadGeneratedThreadImageRecordFromUri(room, type, *image.url);
    // An address that gives nothing falls back to the generated image id.
    return fromUrl.then([room, type, imageId = image.imageId](const ThreadImageLookupResult& found) {
      if (found || imageId.trimmed().isEmpty() || !room) return async::Future<ThreadImageLookupResult>::value(found);
      return loadGeneratedThreadImageRecord(room, type, imageId);
    });
  }
  if (room && !image.imageId.trimmed().isEmpty()) return loadGeneratedThreadImageRecord(room, type, image.imageId);
  return async::Future<ThreadImageLookupResult>::value(std::nullopt);
}

ThreadFullscreenImage::ThreadFullscreenImage(Params params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)) {
  const auto& image = params_.image;
  // An image with an id is not treated as a web picture, even when its address is one; it goes
  // through loadGalleryImage and gets a context menu.
  network_ = image.imageId.trimmed().isEmpty() && image.url && isNetworkImageUrl(*image.url);
  setContent(centredSpinner(), Shown::loading);
  std::weak_ptr<char> alive = alive_;
  if (network_) {
    fetchThreadNetworkImage(QUrl(image.url->trimmed()))
        .then(
            this, [this](const ThreadImageRecord& record) { showRecord(record); },
            [this](const std::exception_ptr&) { showText(QStringLiteral("Image unavailable")); });
    return;
  }
  auto loading = loadGalleryImage(params_.client, image);
  loading.then(this, [this](const ThreadImageLookupResult& record) {
    if (record) return showRecord(*record);
    showText(missingImageText(params_.image.status.value_or(QString()), params_.image.detail.value_or(QString())));
  });
}

void ThreadFullscreenImage::showText(const QString& text) {
  auto* label = new studio::CenteredText(text);
  label->setStyleSheet("color: #ffffff;");
  text_ = text;
  setContent(label, Shown::text);
}

// Nests the picture in a margin frame, the frame in a zoom area and, unless it is a web picture,
// the zoom area in a menu region. The outermost widget becomes the page's content, so deleting it
// takes the rest along.
void ThreadFullscreenImage::showRecord(const ThreadImageRecord& record) {
  auto* picture = new ThreadImagePicture(record, studio::BoxFit::contain);
  // The gallery decodes at most at the screen's size.
  if (const auto* screen = this->screen()) {
    // The screen's size is in logical pixels and the decode limit in device pixels: 1920 × 1080 at
    // a ratio of 2 allows 3840 × 2160.
    picture->setMaximumDecodeSize((QSizeF(screen->size()) * screen->devicePixelRatio()).toSize());
  }
  std::weak_ptr<char> alive = alive_;
  // The picture is a descendant widget, destroyed by the QWidget base after this class's members
  // are gone. The weak pointer has expired by then, so a late call does nothing.
  picture->setOnUnavailable([this, alive] {
    if (!alive.expired()) showText(QStringLiteral("Image unavailable"));
  });
  auto* framed = new QWidget;
  auto* layout = new QVBoxLayout(framed);
  layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  layout->addWidget(picture);
  auto* zoom = new studio::ZoomPanArea(framed, 1.0, kMaxZoom);
  QWidget* content = zoom;
  menuLabels_.clear();
  if (!network_) {
    // menuLabels_ repeats the labels of these items for callers to read, so an entry added here
    // needs its label added too.
    studio::MenuItems items;
    if (params_.onSave) {
      // The actions hold copies of the callback and the record, so they do not reach back into the
      // page.
      items.push_back(studio::MenuItem::action("Save As...", studio::icons::kSave, [onSave = params_.onSave, record] {
        onSave(record);
      }));
      menuLabels_ << "Save As...";
    }
    items.push_back(studio::MenuItem::action("Copy", studio::icons::kCopy, [onCopy = params_.onCopy, record] {
      if (onCopy) onCopy(record);
    }));
    menuLabels_ << "Copy";
    content = new studio::CoordinatedShadContextMenuRegion(zoom, std::move(items));
  }
  setContent(content, Shown::picture);
  // Must follow setContent, which resets picture_ to null.
  picture_ = picture;
}

void ThreadFullscreenImage::setContent(QWidget* content, Shown shown) {
  // content_ is a QPointer, so content that was already destroyed reads as null and the delete
  // does nothing.
  delete content_.data();
  picture_ = nullptr;
  content_ = content;
  shown_ = shown;
  content->setParent(this);
  content->setGeometry(rect());
  // setParent hides a widget, so it has to be shown explicitly.
  content->show();
}

void ThreadFullscreenImage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (content_) content_->setGeometry(rect());
}

ChatThreadImageGalleryPage::ChatThreadImageGalleryPage(Params params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), strip_(new QWidget(this)) {
  // paintEvent fills the whole area with black, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without focus the left and right keys would not reach keyPressEvent.
  setFocusPolicy(Qt::StrongFocus);
  // The empty list is handled apart because clamping to 0 and -1 would be undefined.
  currentIndex_ = count() == 0 ? 0 : std::clamp(params_.initialIndex, 0, count() - 1);
  offset_ = currentIndex_;

  animation_ = new QVariantAnimation(this);
  animation_->setDuration(int(kPageAnimation.count()));
  animation_->setEasingCurve(pageCurve());
  // Each animation step moves only the pages; the controls stay in place.
  QObject::connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    offset_ = value.toDouble();
    placePages();
  });

  close_ = studio::glyphButton(studio::icons::kClose, 20, "icon", "Close", kWhite);
  close_->setParent(this);
  QObject::connect(close_, &QPushButton::clicked, this, [this] {
    if (params_.onClose) params_.onClose();
  });
  copy_ = whiteTextButton("Copy", studio::icons::kCopy, this);
  QObject::connect(copy_, &QPushButton::clicked, this, [this] { copyCurrentImage().ignore(); });
  save_ = whiteTextButton("Save As...", studio::icons::kSave, this);
  // Saving needs a room, which saveCurrentImage checks as well.
  save_->setEnabled(params_.client != nullptr);
  QObject::connect(save_, &QPushButton::clicked, this, [this] { saveCurrentImage().ignore(); });

  if (count() > 1) {
    position_ = new QLabel(this);
    position_->setStyleSheet("color: #ffffff;");
    previous_ = studio::glyphButton(studio::icons::kChevronLeft, 28, "icon", "Previous image", kWhite);
    previous_->setParent(this);
    next_ = studio::glyphButton(studio::icons::kChevronRight, 28, "icon", "Next image", kWhite);
    next_->setParent(this);
    // A graphics effect belongs to one widget, so each arrow gets its own. syncControls casts the
    // effect back to this type.
    for (auto* arrow : {previous_, next_}) arrow->setGraphicsEffect(new QGraphicsOpacityEffect(arrow));
    QObject::connect(previous_, &QPushButton::clicked, this, [this] { changePage(currentIndex_ - 1); });
    QObject::connect(next_, &QPushButton::clicked, this, [this] { changePage(currentIndex_ + 1); });
  }
  // Both calls need the buttons made above: syncControls ends in placeControls, which uses close_,
  // copy_ and save_ without a null check.
  syncPages();
  syncControls();
}

// The animation is a child and outlives pages_, which its callback walks; stopping it first
// prevents a step during teardown.
ChatThreadImageGalleryPage::~ChatThreadImageGalleryPage() { animation_->stop(); }

// The index, the pages and the controls switch at once, and only the slide takes time. A second
// press halfway starts from the current offset: at 0.4 on the way from 0 to 1, going on to 2
// animates from 0.4 to 2.
void ChatThreadImageGalleryPage::changePage(int index) {
  if (index < 0 || index >= count() || index == currentIndex_) return;
  currentIndex_ = index;
  syncPages();
  syncControls();
  animation_->stop();
  animation_->setStartValue(offset_);
  animation_->setEndValue(double(index));
  animation_->start();
}

ThreadFullscreenImage* ChatThreadImageGalleryPage::pageAt(int index) const {
  const auto found = pages_.find(index);
  return found == pages_.end() ? nullptr : found->second.data();
}

QString ChatThreadImageGalleryPage::positionText() const {
  return count() > 1 ? QString("%1 / %2").arg(currentIndex_ + 1).arg(count()) : QString();
}

// With five images, index 2 keeps pages 1 to 3; moving to 3 deletes page 1 and makes page 4. Call
// it after every change of currentIndex_.
void ChatThreadImageGalleryPage::syncPages() {
  // The current page and its neighbours exist; a page moved further away
  // goes, and loads again when it comes back.
  for (auto it = pages_.begin(); it != pages_.end();) {
    // An entry whose widget was destroyed elsewhere is erased too, so the loop below makes that
    // page anew.
    if (!it->second || std::abs(it->first - currentIndex_) > 1) {
      delete it->second.data();
      it = pages_.erase(it);
    } else {
      ++it;
    }
  }
  std::weak_ptr<char> alive = alive_;
  // With no images the range runs from 0 to -1, so no page is made.
  for (int index = std::max(0, currentIndex_ - 1); index <= std::min(count() - 1, currentIndex_ + 1); ++index) {
    if (pages_.contains(index)) continue;
    ThreadFullscreenImage::Params page;
    page.client = params_.client;
    page.image = params_.images[std::size_t(index)];
    page.onCopy = [](const ThreadImageRecord& record) { copyImageRecord(record); };
    if (params_.client) {
      // Menu actions keep a copy of this callback, so it checks that the gallery still exists
      // before using it as the parent for saving.
      page.onSave = [this, alive](const ThreadImageRecord& record) {
        if (!alive.expired()) saveImageRecord(this, params_.client, record).ignore();
      };
    }
    auto* view = new ThreadFullscreenImage(std::move(page), strip_);
    view->show();
    pages_[index] = view;
  }
  placePages();
}

void ChatThreadImageGalleryPage::placePages() {
  strip_->setGeometry(rect());
  for (const auto& [index, page] : pages_) {
    // In a window 1000 wide with an offset of 0.4, page 0 sits at -400 and page 1 at 600.
    if (page) page->setGeometry(int(std::lround((index - offset_) * width())), 0, width(), height());
  }
}

void ChatThreadImageGalleryPage::syncControls() {
  if (position_) {
    position_->setText(positionText());
    position_->adjustSize();
  }
  // The arrows are null with fewer than two images. They do not wrap around: each is dimmed and
  // disabled at its end of the list.
  const auto setArrow = [](QPushButton* arrow, bool enabled) {
    if (!arrow) return;
    arrow->setEnabled(enabled);
    static_cast<QGraphicsOpacityEffect*>(arrow->graphicsEffect())->setOpacity(enabled ? 1.0 : kDisabledArrowOpacity);
  };
  setArrow(previous_, currentIndex_ > 0);
  setArrow(next_, currentIndex_ < count() - 1);
  placeControls();
}

// Sizes come before positions, because the right-hand controls are placed from their widths, and
// Copy is placed from Save. In a window 800 wide, with Save 100 and Copy 80 wide, Save sits at 684
// and Copy at 596. Raising keeps the controls above the strip of pages.
void ChatThreadImageGalleryPage::placeControls() {
  close_->adjustSize();
  close_->move(kEdge, kEdge);
  close_->raise();
  save_->adjustSize();
  copy_->adjustSize();
  save_->move(width() - kEdge - save_->width(), kEdge);
  copy_->move(save_->x() - 8 - copy_->width(), kEdge);
  copy_->raise();
  save_->raise();
  if (position_) {
    position_->move(width() - kEdge - position_->width(), height() - kEdge - position_->height());
    position_->raise();
  }
  for (auto* arrow : {previous_, next_}) {
    if (!arrow) continue;
    arrow->adjustSize();
    const int x = arrow == previous_ ? kEdge : width() - kEdge - arrow->width();
    arrow->move(x, (height() - arrow->height()) / 2);
    arrow->raise();
  }
}

// The image is picked when the call is made, so turning the page during the load does not change
// what is copied. The continuation uses nothing of the gallery and can finish after it has closed.
async::Future<void> ChatThreadImageGalleryPage::copyCurrentImage() {
  if (count() == 0) return async::readyFuture();
  auto loading = loadGalleryImage(params_.client, params_.images[std::size_t(currentIndex_)]);
  return loading.then([](const ThreadImageLookupResult& record) {
    if (record) copyImageRecord(*record);
  });
}

async::Future<void> ChatThreadImageGalleryPage::saveCurrentImage() {
  if (count() == 0 || !params_.client) return async::readyFuture();
  auto loading = loadGalleryImage(params_.client, params_.images[std::size_t(currentIndex_)]);
  QPointer<ChatThreadImageGalleryPage> self(this);
  // Returning the save's own future makes the result complete only once saving has finished, not
  // just the load.
  return loading.then([self](const ThreadImageLookupResult& record) {
    // Only while the gallery still shows.
    if (!record || !self) return async::readyFuture();
    return saveImageRecord(self, self->params_.client, *record);
  });
}

void ChatThreadImageGalleryPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
}

void ChatThreadImageGalleryPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Page positions are multiples of the width, so a resize during a slide recomputes them from the
  // same offset.
  placePages();
  placeControls();
}

void ChatThreadImageGalleryPage::keyPressEvent(QKeyEvent* event) {
  // changePage checks the range, so a press at either end does nothing. Other keys go to the base
  // class, which lets a parent widget handle them.
  if (event->key() == Qt::Key_Left) return changePage(currentIndex_ - 1);
  if (event->key() == Qt::Key_Right) return changePage(currentIndex_ + 1);
  QWidget::keyPressEvent(event);
}

}  // namespace tandrel::chat
