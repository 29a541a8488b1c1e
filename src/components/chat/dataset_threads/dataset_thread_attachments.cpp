/*
 * Turns thread attachments into widgets, opens them, and turns dropped files into inline
 * attachments. An attachment is told apart by its path: a data URL carries its own bytes and opens
 * in a dialog here, while other paths go to the caller's open handler. The same test decides
 * whether a built widget can be opened, so display and opening agree. In the other direction, a
 * file's stream is gathered under a size cap, given a MIME type, encoded as a base64 data URL and
 * handed to the controller. Widgets reached from callbacks or after a suspension are held through
 * QPointer, since they may be gone by then.
 */
#include "components/chat/dataset_threads/dataset_thread_attachments.h"

#include "async/stream_queue.h"
#include "async/uncaught.h"
#include "components/chat/dataset_threads/dataset_thread_tap_target.h"
#include "components/chat/feed/pending_attachment_viewer.h"
#include "components/chat/images/chat_thread_image_attachment.h"
#include "components/file_preview/attachment_cards.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/toast.h"
#include "conversation/threads/chat_thread_controller.h"
#include "core/errors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace tandrel::chat {
namespace {

// Returns a view into `text`, not a copy, so the result lives only as long as the caller's buffer.
// All-whitespace input gives an empty view.
std::string_view attachmentTrimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

QString attachmentQText(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The composer's caps are told in whole MiB.
QString inlineCapText() { return QStringLiteral("%1 MiB").arg(kInlineAttachmentCap / (1024 * 1024)); }

// The context may have been destroyed while the file was still being read; the refusal is then
// dropped silently, as it is when no toast host is found.
void refuseInlineTooLarge(const QPointer<QWidget>& context, const QString& name) {
  if (!context) return;
  if (auto* host = studio::ToastHost::of(context)) {
    host->showToast({studio::ToastVariant::destructive, QStringLiteral("File too large"),
                     QStringLiteral("%1 is larger than %2 and cannot be attached inline.").arg(name, inlineCapText())});
  }
}

}  // namespace

// Leading whitespace is skipped, but the scheme is matched case-sensitively, so "DATA:" counts as
// an ordinary path.
bool isDataUrl(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  return first != std::string_view::npos && text.substr(first).starts_with("data:");
}

// Derives a label from the path alone. " data:image/png;base64,AAAA" is cut at the comma to
// "image/png;base64", then at the semicolon, giving "Inline attachment (image/png)". With no type
// before the semicolon the parentheses are left out.
std::string inlineAttachmentDisplayName(std::string_view path) {
  const auto trimmed = attachmentTrimmed(path);
  if (trimmed.starts_with("data:")) {
    auto header = trimmed.substr(5);
    header = header.substr(0, header.find(','));
    const auto type = attachmentTrimmed(header.substr(0, header.find(';')));
    return type.empty() ? std::string("Inline attachment") : "Inline attachment (" + std::string(type) + ")";
  }
  // One trailing slash is dropped so that a path like "docs/report/" yields "report". If the last
  // segment is still empty, as for "docs//" or an empty path, the generic label is used.
  auto rest = trimmed;
  if (rest.ends_with('/')) rest.remove_suffix(1);
  const auto slash = rest.rfind('/');
  const auto segment = attachmentTrimmed(slash == std::string_view::npos ? rest : rest.substr(slash + 1));
  return segment.empty() ? std::string("Attachment") : std::string(segment);
}

// A stored name made only of whitespace counts as missing, and the label then comes from the path.
std::string datasetAttachmentDisplayName(const DatasetThreadAttachment& attachment) {
  if (attachment.name && !attachmentTrimmed(*attachment.name).empty()) return std::string(attachmentTrimmed(*attachment.name));
  return inlineAttachmentDisplayName(previewPath(attachment.url));
}

// Looks at both the file name and the content. An unknown type ends as application/octet-stream,
// so the data URL built from the result has a non-empty type.
std::string guessInlineAttachmentMimeType(const QString& name, const QByteArray& bytes) {
  const QMimeDatabase database;
  const auto type = database.mimeTypeForFileNameAndData(name, bytes);
  if (!type.isValid() || type.isDefault()) return "application/octet-stream";
  return type.name().toStdString();
}

std::string inlineAttachmentDataUrl(const std::string& mimeType, const QByteArray& bytes) {
  return "data:" + mimeType + ";base64," + bytes.toBase64().toStdString();
}

void openDatasetAttachment(QWidget* context, const DatasetAttachmentActions& actions,
                           const DatasetThreadAttachment& attachment) {
  const std::string path(previewPath(attachment.url));
  if (isDataUrl(path)) {
    showInlineAttachmentViewer(context, attachment.copyWith(path)).ignore();
    return;
  }
  if (actions.onOpenFile) actions.onOpenFile(QString::fromStdString(path)).ignore();
}

QWidget* buildDatasetAttachmentWidget(const DatasetAttachmentActions& actions,
                                      const DatasetThreadAttachment& attachment) {
  const QString path = attachmentQText(previewPath(attachment.url));
  // Without a handler only data URLs can be opened; for other paths `open` stays an empty
  // function, which is passed on as it is.
  const bool canOpen = actions.onOpenFile || isDataUrl(path.toStdString());
  auto* holder = new QWidget;
  QPointer<QWidget> anchor = holder;
  std::function<void()> open;
  if (canOpen) {
    // Captures copies of the actions and the attachment because the tap comes long after this call
    // returns; the holder is checked first as it serves as the dialog's context.
    open = [anchor, actions, attachment] {
      if (anchor) openDatasetAttachment(anchor, actions, attachment);
    };
  }
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  // A caller's preview builder replaces both built-in looks and is not held to the maximum width
  // set below.
  if (actions.previewBuilder) {
    layout->addWidget(new DatasetThreadTapTarget(actions.previewBuilder(path), open));
    return holder;
  }
  QWidget* shown = nullptr;
  if (path.trimmed().startsWith(QStringLiteral("data:image/"))) {
    ChatThreadImageAttachment::Params image;
    image.url = path.trimmed();
    image.clipCorners = true;
    image.onOpen = open;
    shown = new ChatThreadImageAttachment(std::move(image));
  } else {
    shown = new DatasetThreadTapTarget(
        new studio::FileDefaultPreviewCard(studio::icons::kFile,
                                           QString::fromStdString(datasetAttachmentDisplayName(attachment))),
        open);
  }
  // Rounds up, since a plain conversion to int would cut off any fraction of the width.
  shown->setMaximumWidth(int(std::ceil(kDatasetAttachmentMaxWidth)));
  layout->addWidget(shown, 0, Qt::AlignLeft);
  return holder;
}

InlineAttachmentViewer::InlineAttachmentViewer(const DatasetThreadAttachment& attachment,
                                               std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), displayName_(QString::fromStdString(datasetAttachmentDisplayName(attachment))) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* header = new QWidget;
  auto* headerLayout = new QHBoxLayout(header);
  headerLayout->setContentsMargins(16, 12, 10, 12);
  auto* title = new studio::ElidedText(displayName_);
  QFont font = title->font();
  font.setPixelSize(18);
  font.setWeight(QFont::DemiBold);
  title->setFont(font);
  headerLayout->addWidget(title, 1);
  auto* close = studio::glyphButton(studio::icons::kClose, 18, "icon", QStringLiteral("Close"));
  studio::setButtonVariant(close, "ghost");
  QObject::connect(close, &QPushButton::clicked, this, [onClose = std::move(onClose)] {
    if (onClose) async::runGuarded(onClose, "inline attachment viewer close");
  });
  close_ = close;
  headerLayout->addWidget(close);
  layout->addWidget(header);
  auto* divider = new QWidget;
  divider->setFixedHeight(1);
  divider->setStyleSheet(QStringLiteral("background: %1;").arg(studio::colors::kBorder));
  layout->addWidget(divider);
  // Exactly one of `preview_` and `unable_` is created here, depending on whether the URL decodes.
  if (const auto decoded = decodeDataUrl(attachment.url)) {
    const auto type = decoded->mimeType.empty() ? std::string("application/octet-stream") : decoded->mimeType;
    preview_ = new PendingAgentAttachmentPreview(QString::fromStdString(type), decoded->bytes, displayName_);
    layout->addWidget(preview_, 1);
  } else {
    unable_ = new QLabel(attachmentQText(kUnableToPreviewAttachment));
    unable_->setAlignment(Qt::AlignCenter);
    studio::setTextStyle(unable_, "muted");
    layout->addWidget(unable_, 1);
  }
}

void InlineAttachmentViewer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(studio::colors::kBackground));
}

// The future completes once the dialog's own future does, with its result discarded; a null
// context completes at once and shows nothing.
async::Future<void> showInlineAttachmentViewer(QWidget* context, const DatasetThreadAttachment& attachment) {
  if (!context) return async::readyFuture();
  auto* dialog = new studio::Dialog(context, studio::DialogPlacement::fill);
  QPointer<studio::Dialog> guard = dialog;
  // The body needs a way to close the dialog that contains it, so the callback holds a guarded
  // pointer and does nothing once the dialog is gone.
  dialog->setBody(new InlineAttachmentViewer(attachment, [guard] {
    if (guard) guard->dismiss();
  }));
  return dialog->open().then([](const QVariant&) {});
}

// Name and stream are taken by value because the coroutine suspends between blocks and the
// caller's arguments may be gone by then. The cap counts raw bytes, not the base64 text, which is
// about a third longer (3 bytes become 4 characters).
async::Task<void> attachInlineFile(QWidget* toastContext, ChatThreadController* controller, QString name,
                                   async::Stream<QByteArray> bytes, std::optional<std::int64_t> size) {
  QPointer<QWidget> context = toastContext;
  const QString trimmed = name.trimmed();
  const QString shownName = trimmed.isEmpty() ? QStringLiteral("attachment") : trimmed;
  async::StreamQueue<QByteArray> queue(std::move(bytes));
  // A declared size over the cap is refused before anything is read; a file of exactly the cap
  // passes.
  if (size && *size > kInlineAttachmentCap) {
    queue.cancel();
    refuseInlineTooLarge(context, shownName);
    co_return;
  }
  QByteArray content;
  while (co_await queue.hasNext()) {
    const QByteArray block = co_await queue.next();
    // The declared size may be absent or too small, so the running total is checked too, before
    // appending, which keeps `content` from ever exceeding the cap. Cancelling the queue gives up
    // the rest of the stream.
    if (content.size() + block.size() > kInlineAttachmentCap) {
      queue.cancel();
      refuseInlineTooLarge(context, shownName);
      co_return;
    }
    content.append(block);
  }
  if (!controller) co_return;
  const auto type = guessInlineAttachmentMimeType(shownName, content);
  controller->attachFile(inlineAttachmentDataUrl(type, content), shownName.toStdString(), type);
}

}  // namespace tandrel::chat
