/*
 * Picks a widget for a file's kind and, in `FilePreview`, obtains the download address first when
 * the kind needs one. Storage-backed kinds get their content in the constructor. The others go
 * from the first show event through `startLookup` to `showContent`, with a centred message if that
 * fails. Once both content and address are there, `syncDownloadRegion` adds or removes the
 * download menu as the window's width crosses the limit.
 */
#include "components/file_preview/file_preview.h"

#include "async/uncaught.h"
#include "components/file_preview/code_preview.h"
#include "components/file_preview/markdown_preview.h"
#include "components/file_preview/url_launch.h"
#include "components/ui/coordinated_context_menu.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/storage_client.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

QWidget* centredText(const QString& text) { return new CenteredText(text); }

QWidget* plainText(const QString& text) {
  auto* label = new QLabel(text);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

QWidget* codePreview(RoomClient* room, const QString& path, std::optional<QUrl> url) {
  return new CodePreview({room, path, std::move(url), std::nullopt}, {.readOnly = false, .showSaveBar = true});
}

// The storage-backed previews, which need no address.
QWidget* storagePreview(const QString& path, RoomClient* room) {
  switch (classifyFile(path)) {
    case FileKind::markdown:
      return new MarkdownPreview(room, path);
    case FileKind::code:
      return codePreview(room, path, std::nullopt);
    default:
      return centredText(path);
  }
}

}  // namespace

QString previewFileNameOf(const QUrl& url) {
  const QString path = url.path();
  // Without a slash `lastIndexOf` gives -1, so `mid(0)` keeps the whole path. "/files/a.bin" gives
  // "a.bin", and a path ending in a slash gives an empty name.
  return path.mid(path.lastIndexOf('/') + 1);
}

QWidget* filePreview(const QString& path, BoxFit fit, RoomClient* room, const QUrl& url) {
  switch (classifyFile(path)) {
    case FileKind::image:
      return new ImagePreview(url, fit);
    case FileKind::code:
      return codePreview(room, path, url);
    case FileKind::markdown:
    case FileKind::pdf:
    case FileKind::tsv:
      return storagePreview(path, room);
    case FileKind::custom: {
      const auto& viewers = customViewers();
      const auto found = viewers.find(ext(path.toStdString()));
      // A viewer registered with an empty function would throw when called, so it falls back to
      // the file name like a missing one.
      if (found != viewers.end() && found->second) return found->second({path, std::nullopt, room, url});
      return plainText(previewFileNameOf(url));
    }
    case FileKind::lance:
      return centredText("File preview not supported");
    case FileKind::video:
    case FileKind::audio:
    case FileKind::parquet:
    case FileKind::office:
    case FileKind::thread:
    case FileKind::unknown:
      break;
  }
  return plainText(previewFileNameOf(url));
}

// ---------------------------------------------------------------------------

FilePreview::FilePreview(QString path, RoomClient* room, BoxFit fit, QWidget* parent)
    : QWidget(parent), path_(std::move(path)), room_(room), fit_(fit) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (filePreviewLoadsFromRoomStorage(path_)) showContent(storagePreview(path_, room_));
}

FilePreview::~FilePreview() = default;

void FilePreview::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Runs on each show because the preview may have been moved to another window since the last
  // one.
  watchWindow();
  // Any state but `none` means the lookup has already been started, so hiding and showing again
  // neither repeats a finished request nor retries a failed one.
  if (lookup_ == Lookup::none && !filePreviewLoadsFromRoomStorage(path_)) startLookup();
  syncDownloadRegion();
}

void FilePreview::startLookup() {
  lookup_ = Lookup::pending;
  // While pending: an empty area in the background colour.
  setAutoFillBackground(true);
  QPalette surface = palette();
  surface.setColor(QPalette::Window, color(colors::kBackground));
  setPalette(surface);
  if (!room_) {
    lookup_ = Lookup::failed;
    auto* text = new CenteredText("Unable to load file preview: no room");
    text->setTextStyle("error");
    text->setPadding(20);
    message_ = text;
    layout()->addWidget(text);
    return;
  }
  room_->storage().downloadUrl(path_.toStdString()).then(
      this,
      [this](const std::string& address) {
        lookup_ = Lookup::done;
        // The address must be stored before `showContent`, whose call to `syncDownloadRegion`
        // returns early without it.
        url_ = QUrl(QString::fromStdString(address));
        showContent(filePreview(path_, fit_, room_, *url_));
      },
      [this](const std::exception_ptr& error) {
        lookup_ = Lookup::failed;
        auto* text =
            new CenteredText("Unable to load file preview: " + QString::fromStdString(describeError(error)));
        text->setTextStyle("error");
        text->setPadding(20);
        message_ = text;
        layout()->addWidget(text);
      });
}

void FilePreview::showContent(QWidget* content) {
  content_ = content;
  // Storage-backed content arrives here with `url_` empty, so it stays directly in the layout and
  // never gets a region.
  layout()->addWidget(content);
  syncDownloadRegion();
}

void FilePreview::syncDownloadRegion() {
  // Only previews shown from a download address offer to download it.
  if (!content_ || !url_) return;
  const bool wanted = !usesMobilePreviewLayout(window()->width());
  // `region_` itself records whether the content is wrapped, so resizing within the same side of
  // the limit changes nothing.
  if (wanted == bool(region_)) return;
  if (wanted) {
    // The menu action captures its own copy of the address and so does not reach back into this
    // preview.
    const QUrl url = *url_;
    MenuItems items{MenuItem::action("Download", icons::kDownload, [url] { launchCheckedUrl(url); })};
    region_ = new CoordinatedShadContextMenuRegion(content_, std::move(items));
    layout()->addWidget(region_);
  } else {
    // The content has to leave the region before the region is deleted, since a QWidget deletes
    // its children with it. `setParent` also hides the widget, which is why `show` follows.
    // Deleting the region clears the QPointer, so the next wide resize wraps the content again.
    content_->setParent(this);
    layout()->addWidget(content_);
    content_->show();
    delete region_.data();
  }
}

void FilePreview::watchWindow() {
  QWidget* shownIn = window();
  if (shownIn == watchedWindow_) return;
  // The old window's filter goes first; otherwise resizes of a window this preview has left would
  // still be delivered here.
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  watchedWindow_ = shownIn;
  // A preview that is its own window needs no filter: `resizeEvent` covers that case.
  if (shownIn != this) shownIn->installEventFilter(this);
}

void FilePreview::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (window() == this) syncDownloadRegion();
}

bool FilePreview::eventFilter(QObject* watched, QEvent* event) {
  // The event is only observed. The base class's result is returned, so the window still handles
  // its own resize.
  if (watched == watchedWindow_ && event->type() == QEvent::Resize) {
    async::runGuarded([&] { syncDownloadRegion(); }, "file preview window resize");
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tandrel::studio
