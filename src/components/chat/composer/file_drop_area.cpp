/*
 * Accepts desktop drags over a wrapped child and hands the dropped files, one at a time, to a
 * handler. The drag events only agree on copying and switch the highlight layer; dropEvent copies
 * the addresses and starts dropUrls, which can run on after the event has returned. There each
 * address is first tried as a folder, then as a single file, and large folders pass through
 * confirmFolder. A failure is caught per item, so the loop carries on.
 */
#include "components/chat/composer/file_drop_area.h"

#include "async/worker.h"
#include "components/file_preview/format_bytes.h"
#include "components/ui/dialog.h"
#include "core/errors.h"
#include "core/logging.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace tandrel::chat {

namespace {

// Milliseconds of handing over after which dropUrls gives way to the event loop.
constexpr qint64 kHandOverSliceMs = 8;

const Logger& dropLogger() {
  static const Logger logger("tandrel.chat.file_drop");
  return logger;
}

// C++ failures carry no stack trace; the line break stays so the lines read
// like the other diagnostics of a failed item.
void logDropFailure(const char* prefix, const std::exception_ptr& error) {
  dropLogger().warning(std::string(prefix) + describeError(error) + "\n");
}

class DropHighlight final : public QWidget {
public:
  explicit DropHighlight(QWidget* parent) : QWidget(parent) {
    // The layer lies over the child while shown and must not take mouse input meant for it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QColor blue(0x3b, 0x82, 0xf6);
    blue.setAlphaF(FileDropArea::kHighlightOpacity);
    painter.fillRect(rect(), blue);
  }
};

}  // namespace

QString folderDropConfirmationText(const FolderDropPayload& folder) {
  return QStringLiteral("%1 holds %2 files (%3). Upload all of them?")
      .arg(folder.folderName)
      .arg(folder.files.size())
      .arg(studio::formatBytes(folder.totalLength()));
}

FileDropArea::FileDropArea(QWidget* child, OnDrop onDrop, bool allowMultiple, QWidget* parent)
    : QWidget(parent), child_(child), highlight_(new DropHighlight(this)), onDrop_(std::move(onDrop)),
      allowMultiple_(allowMultiple) {
  setAcceptDrops(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child_) layout->addWidget(child_);
}

void FileDropArea::setDragging(bool dragging) {
  if (dragging_ == dragging) return;
  dragging_ = dragging;
  highlight_->setGeometry(rect());
  highlight_->setVisible(dragging);
  // The child joins the layout after the layer was created and so sits above it; without raising,
  // the layer would lie behind it.
  if (dragging) highlight_->raise();
}

void FileDropArea::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  highlight_->setGeometry(rect());
}

// QDragEnterEvent derives from QDragMoveEvent, so entering and moving share one answer.
void FileDropArea::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void FileDropArea::dragMoveEvent(QDragMoveEvent* event) {
  // Only copying is offered; a drag that cannot copy is refused, and then no
  // leave follows, so the layer shows only for drags taken.
  if (!(event->possibleActions() & Qt::CopyAction)) {
    event->ignore();
    return;
  }
  setDragging(true);
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void FileDropArea::dragLeaveEvent(QDragLeaveEvent* event) {
  setDragging(false);
  event->accept();
}

void FileDropArea::dropEvent(QDropEvent* event) {
  setDragging(false);
  if (!(event->possibleActions() & Qt::CopyAction)) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  // The mime data belongs to the event, so the list is copied out before the coroutine outlives
  // it.
  const QList<QUrl> urls = event->mimeData() ? event->mimeData()->urls() : QList<QUrl>();
  if (urls.isEmpty()) return;
  dropUrls(urls).ignore();
}

async::Future<bool> FileDropArea::confirmFolder(const FolderDropPayload& folder) {
  if (confirm_) return confirm_(folder);
  auto* dialog = new studio::Dialog(this);
  dialog->setTitle(QStringLiteral("Upload this folder?"));
  dialog->setDescription(folderDropConfirmationText(folder));
  dialog->addAction(QStringLiteral("Cancel"), "outline", [dialog] { dialog->finish(false); });
  dialog->addAction(QStringLiteral("Upload"), "primary", [dialog] { dialog->finish(true); });
  // A result that holds no value converts to false, so it counts as a refusal.
  return dialog->open().then([](const QVariant& result) { return result.toBool(); });
}

async::Task<void> FileDropArea::dropUrls(QList<QUrl> urls) {
  co_await async::bind(this);
  // The handler and the flag of the drop's start hold for the whole drop.
  const OnDrop onDrop = onDrop_;
  const bool allowMultiple = allowMultiple_;
  if (!onDrop) co_return;
  bool handled = false;
  // Handing over thousands of files is many small steps on the loop; it gets
  // its turn at least every few milliseconds.
  QElapsedTimer sinceTurn;
  sinceTurn.start();
  for (const QUrl& url : urls) {
    // handled turns true only after a successful hand-over. With allowMultiple off, a first file
    // that fails leaves it false and the second address is still tried.
    if (!allowMultiple && handled) co_return;
    std::optional<FolderDropPayload> folder;
    try {
      auto resolving = resolveFolderDrop(url);
      folder = co_await resolving;
    } catch (...) {
      logDropFailure("Error reading dropped folder uri: ", std::current_exception());
    }
    // A failed folder lookup also ends here, and the address is then tried as a plain file.
    if (!folder) {
      try {
        DroppedFile file = readDroppedFile(url);
        auto dropping = onDrop(file.name, file.stream, file.size);
        co_await dropping;
        handled = true;
      } catch (...) {
        logDropFailure("Error dropping file: ", std::current_exception());
      }
      continue;
    }
    if (folderDropNeedsConfirmation(*folder)) {
      // Stays false when asking fails, so an unanswered prompt skips the folder.
      bool agreed = false;
      try {
        auto asking = confirmFolder(*folder);
        agreed = co_await asking;
      } catch (...) {
        logDropFailure("Error dropping file: ", std::current_exception());
      }
      if (!agreed) continue;
    }
    for (const FolderDropFile& file : folder->files) {
      if (!allowMultiple && handled) co_return;
      try {
        const QString name = folderDropFileName(folder->folderName, file.relativePath);
        auto dropping = onDrop(name, file.stream, file.length);
        co_await dropping;
        handled = true;
      } catch (...) {
        logDropFailure("Error dropping file: ", std::current_exception());
      }
      // Checked after each file, so at 3 ms a file the turn comes after the third, at 9 ms. Time
      // spent in a prompt counts as well.
      if (sinceTurn.elapsed() >= kHandOverSliceMs) {
        auto turn = async::nextLoopTurn();
        co_await turn;
        sinceTurn.restart();
      }
    }
  }
}

}  // namespace tandrel::chat
