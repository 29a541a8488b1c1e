/*
 * Builds the inline widget for a pending file and the dialog behind it, both driven by the file's
 * URL. The inline step looks at the URL's prefix alone, and decoding waits until a tap runs
 * showPendingAttachmentPreview. There the viewer decodes the URL once and hands media type and
 * bytes to the preview, which picks its content by kind. A failure ends in the same centred card,
 * either at once when the URL does not decode or later when a picture reports its bytes unusable.
 * Callbacks that can outlast a widget hold it through a QPointer and check it first.
 */
#include "components/chat/feed/pending_attachment_viewer.h"

#include "async/uncaught.h"
#include "components/chat/images/chat_thread_image_attachment.h"
#include "components/chat/images/chat_thread_image_picture.h"
#include "components/file_preview/attachment_cards.h"
#include "components/file_preview/pdf_preview.h"
#include "components/file_preview/zoom_pan_area.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "conversation/attachments/pending_data_url.h"
#include "conversation/elements/chat_internal.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace tandrel::chat {

namespace {

constexpr int kPreviewMaxWidth = 313;  // 312.5 logical pixels, rounded up
constexpr double kMaxZoom = 2.5;

// A file card that opens the viewer when tapped.
class PendingCardTap final : public QWidget {
public:
  PendingCardTap(QWidget* card, std::function<void()> onTap) : onTap_(std::move(onTap)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
    setCursor(Qt::PointingHandCursor);
  }

protected:
  // Accepting the left press makes this widget the mouse grabber, so the matching release arrives
  // here. Other buttons are left unaccepted and travel on to the parent.
  void mousePressEvent(QMouseEvent* event) override { event->setAccepted(event->button() == Qt::LeftButton); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The position test lets a user cancel by dragging off the card before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
      async::runGuarded([this] { onTap_(); }, "pending attachment tap");
    }
  }

private:
  std::function<void()> onTap_;
};

// The equal stretches above and below share the spare height, which keeps the card in the middle
// at any window size.
QWidget* centredCard(const QString& displayName) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->addStretch(1);
  layout->addWidget(new studio::FileDefaultPreviewCard(studio::icons::kFile, displayName), 0, Qt::AlignCenter);
  layout->addStretch(1);
  return box;
}

}  // namespace

QString pendingAttachmentDisplayName(const AgentFileContent& file) {
  if (file.name) {
    // A name of blanks counts as no name: " a.pdf " gives "a.pdf", while "   " falls through to
    // the URL.
    const QString name = QString::fromStdString(*file.name).trimmed();
    if (!name.isEmpty()) return name;
  }
  const QString url = QString::fromStdString(file.url).trimmed();
  return QString::fromStdString(defaultSuggestedFileNameFromPath(url.toStdString()));
}

QWidget* buildPendingAttachmentPreview(RoomClient* room, const AgentFileContent& file) {
  const QString url = QString::fromStdString(file.url).trimmed();
  auto* box = new QWidget;
  box->setMaximumWidth(kPreviewMaxWidth);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  QPointer<QWidget> anchor = box;
  // The file is captured by value because the tap comes long after the caller's reference may have
  // ended. The anchor is weak, so a tap handled after the box is gone opens nothing.
  auto open = [anchor, file] {
    if (anchor) showPendingAttachmentPreview(anchor, file);
  };
  if (url.startsWith(QStringLiteral("data:image/"))) {
    ChatThreadImageAttachment::Params image;
    image.client = room;
    image.url = url;
    image.clipCorners = true;
    image.onOpen = open;
    layout->addWidget(new ChatThreadImageAttachment(std::move(image)), 0, Qt::AlignRight);
    return box;
  }
  QWidget* card = new studio::FileDefaultPreviewCard(studio::icons::kFile, pendingAttachmentDisplayName(file));
  // The wrapper takes over the card as its child, and the pointer is reused so that the line below
  // adds whichever widget is outermost. A URL of another scheme keeps the bare card, with no
  // pointing hand and no tap.
  if (url.startsWith(QStringLiteral("data:"))) card = new PendingCardTap(card, open);
  layout->addWidget(card, 0, Qt::AlignRight);
  return box;
}

void showPendingAttachmentPreview(QWidget* context, const AgentFileContent& file) {
  if (!context) return;
  auto* dialog = new studio::Dialog(context, studio::DialogPlacement::fill);
  // The close callback is stored inside the dialog's own body, so it refers to the dialog weakly
  // and does nothing once the dialog has been destroyed.
  QPointer<studio::Dialog> guard = dialog;
  dialog->setBody(new PendingAgentAttachmentViewer(file, [guard] {
    if (guard) guard->dismiss();
  }));
  dialog->open().ignore();
}

// PDF, JSON and YAML need the exact string, while images and text match by prefix. So "text/csv"
// is text, but "application/pdf;x=1" and "application/xml" become cards.
PendingAgentAttachmentPreview::Kind PendingAgentAttachmentPreview::kindFor(const QString& mediaType) {
  if (mediaType.startsWith(QStringLiteral("image/"))) return Kind::image;
  if (mediaType == QStringLiteral("application/pdf")) return Kind::pdf;
  if (mediaType.startsWith(QStringLiteral("text/")) || mediaType == QStringLiteral("application/json") ||
      mediaType == QStringLiteral("application/yaml")) {
    return Kind::text;
  }
  return Kind::card;
}

PendingAgentAttachmentPreview::PendingAgentAttachmentPreview(const QString& mediaType, const QByteArray& bytes,
                                                             const QString& displayName, QWidget* parent)
    : QWidget(parent), kind_(kindFor(mediaType)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  switch (kind_) {
    case Kind::image: {
      auto* picture = new ThreadImagePicture(ThreadImageRecord{bytes, mediaType}, studio::BoxFit::contain);
      content_ = new studio::ZoomPanArea(picture, 1.0, kMaxZoom);
      layout->addWidget(content_);
      // Bytes that are no picture show what any other file shows.
      QPointer<PendingAgentAttachmentPreview> self = this;
      picture->setOnUnavailable([self, displayName] {
        if (!self) return;
        // The report comes from the picture itself, and showCard deletes the area holding that
        // picture. Queuing lets the picture's call return first. The preview may go away in
        // between, hence the second check of self.
        QMetaObject::invokeMethod(
            self, [self, displayName] { if (self) self->showCard(displayName); }, Qt::QueuedConnection);
      });
      return;
    }
    case Kind::pdf:
      content_ = studio::PdfPreview::fromBytes(bytes, displayName);
      layout->addWidget(content_);
      return;
    case Kind::text: {
      // The bytes are read as UTF-8 whatever charset the sender had in mind; invalid sequences
      // turn into replacement characters instead of failing.
      auto decode = QStringDecoder(QStringDecoder::Utf8);
      auto* label = new QLabel(QString(decode(bytes)));
      label->setWordWrap(true);
      // Plain text is forced because QLabel's automatic mode would render content that looks like
      // HTML as markup.
      label->setTextFormat(Qt::PlainText);
      label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label->setContentsMargins(kTextInset, kTextInset, kTextInset, kTextInset);
      auto* scroll = new QScrollArea;
      scroll->setFrameShape(QFrame::NoFrame);
      // Letting the scroll area resize the label ties its width to the viewport, so long lines
      // wrap and scrolling is vertical for ordinary text.
      scroll->setWidgetResizable(true);
      scroll->setWidget(label);
      content_ = scroll;
      layout->addWidget(content_);
      return;
    }
    case Kind::card: showCard(displayName); return;
  }
}

void PendingAgentAttachmentPreview::showCard(const QString& displayName) {
  // Serves both the constructor, where content_ is still null and the delete does nothing, and the
  // late fallback from an image. kind_ is reset too, so kind() reports what is on screen and not
  // what the media type promised.
  delete content_;
  kind_ = Kind::card;
  content_ = centredCard(displayName);
  layout()->addWidget(content_);
  // A child added to a parent already on screen is not shown along with it, so the late fallback
  // shows it here. During construction the preview is not visible yet and the card appears with
  // it.
  if (isVisible()) content_->show();
}

QString PendingAgentAttachmentPreview::text() const {
  // Finds the label through the widgets instead of keeping a copy of the text. Content that is not
  // a scroll area around a QLabel gives an empty string.
  const auto* scroll = dynamic_cast<const QScrollArea*>(content_);
  const auto* label = scroll ? dynamic_cast<const QLabel*>(scroll->widget()) : nullptr;
  return label ? label->text() : QString();
}

PendingAgentAttachmentViewer::PendingAgentAttachmentViewer(const AgentFileContent& file,
                                                           std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), displayName_(pendingAttachmentDisplayName(file)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* header = new QWidget;
  auto* headerLayout = new QHBoxLayout(header);
  headerLayout->setContentsMargins(16, 8, 8, 8);
  auto* title = new studio::ElidedText(displayName_);
  QFont font = title->font();
  font.setPixelSize(kTitlePixels);
  font.setWeight(QFont::DemiBold);
  title->setFont(font);
  headerLayout->addWidget(title, 1);
  auto* close = studio::glyphButton(studio::icons::kClose, 18, "icon", QStringLiteral("Close"));
  // The viewer does not close itself: it reports the click, and whoever made it decides what to
  // dismiss. An empty callback is allowed and makes the button do nothing.
  QObject::connect(close, &QPushButton::clicked, this, [onClose = std::move(onClose)] {
    if (onClose) async::runGuarded(onClose, "pending attachment viewer close");
  });
  headerLayout->addWidget(close);
  layout->addWidget(header);
  // When decoding fails preview_ stays null, which is how preview() tells a caller that the plain
  // card was used.
  if (const auto decoded = decodePendingDataUrl(QString::fromStdString(file.url))) {
    preview_ = new PendingAgentAttachmentPreview(decoded->mediaType, decoded->bytes, displayName_);
    layout->addWidget(preview_, 1);
  } else {
    layout->addWidget(centredCard(displayName_), 1);
  }
}

void PendingAgentAttachmentViewer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(studio::colors::kBackground));
}

}  // namespace tandrel::chat
