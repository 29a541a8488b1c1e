/*
 * Draws the small cards that stand for files: a fixed one with icon and name, and a live one that
 * tracks an upload. The live card reads the attachment's status once, subscribes to it, and from
 * then on a notice runs through onAttachmentUpdate, which raises a toast on a new failure, stores
 * the status and calls refresh. Both refresh, which rebuilds the status view and texts, and
 * paintEvent, which adds the failure tint, read the stored status, so it has to be stored before
 * either runs.
 */
#include "components/file_preview/attachment_cards.h"

#include "async/uncaught.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/toast.h"
#include "components/ui/tooltip.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace tandrel::studio {
namespace {

constexpr int kStatusBox = 24;
constexpr int kCardRadius = 16;

// The indeterminate ring of an upload under way.
class UploadRing final : public QWidget {
public:
  UploadRing() { setFixedSize(kStatusBox, kStatusBox); }

protected:
  void paintEvent(QPaintEvent*) override {
    async::runGuarded(
        [&] {
          QPainter painter(this);
          painter.setRenderHint(QPainter::Antialiasing);
          painter.setPen(QPen(color(colors::kForeground), 2, Qt::SolidLine, Qt::RoundCap));
          // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
          // arc starts at twelve o'clock (90) and sweeps 270 degrees round to three, which leaves
          // the upper right quarter open. The 4 px inset makes a 16 px circle with room for the 2
          // px pen.
          painter.drawArc(QRectF(rect()).adjusted(4, 4, -4, -4), 90 * 16, 270 * 16);
        },
        "upload ring paint");
  }
};

// A 24 × 24 box with `view` centred in it.
QWidget* statusBox(QWidget* view) {
  auto* box = new QWidget;
  box->setFixedSize(kStatusBox, kStatusBox);
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  // A null view gives an empty box, which the attachment chip fills later in refresh(). The box
  // has no parent yet; the layout it is added to provides one.
  if (view) layout->addWidget(view, 0, Qt::AlignCenter);
  return box;
}

}  // namespace

ElidedText::ElidedText(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedText::setText(const QString& text) {
  text_ = text;
  // The size hint depends on the text, so the layout must be told; update() is needed as well,
  // because a new text of equal width causes no resize and so no repaint.
  updateGeometry();
  update();
}

QString ElidedText::shownText() const { return fontMetrics().elidedText(text_, Qt::ElideRight, width()); }

QSize ElidedText::sizeHint() const {
  return {fontMetrics().horizontalAdvance(text_) + 1, fontMetrics().height()};
}

// A minimum width of zero lets a layout squeeze the text below its hint, and shownText() then cuts
// it to whatever width is left.
QSize ElidedText::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void ElidedText::paintEvent(QPaintEvent*) {
  async::runGuarded(
      [&] {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
      },
      "elided text paint");
}

// ---------------------------------------------------------------------------

FileDefaultPreviewCard::FileDefaultPreviewCard(char32_t icon, const QString& name, QWidget* parent)
    : QWidget(parent), icon_(icon), name_(new ElidedText(name)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Maximum makes the hint the upper limit: a short name gives a narrow card, while a long one can
  // still shrink and be elided.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 8, 8, 8);
  row->setSpacing(8);
  row->addWidget(statusBox(new GlyphView(icon, 20)));
  row->addWidget(name_, 1);
}

QString FileDefaultPreviewCard::name() const { return name_->text(); }

// ---------------------------------------------------------------------------

FileDefaultAttachmentPreview::FileDefaultAttachmentPreview(chat::FileAttachmentPtr attachment,
                                                           std::function<void()> onRemove, int maxWidth,
                                                           QWidget* parent)
    : QWidget(parent),
      attachment_(std::move(attachment)),
      onRemove_(std::move(onRemove)),
      statusBox_(statusBox(nullptr)),
      name_(new ElidedText(QString::fromStdString(attachment_->filename()))),
      remove_(glyphButton(icons::kClose, 20, "icon-sm", "Remove attachment")),
      tooltip_(Tooltip::attach(this, QString())) {
  // A negative limit is treated as zero. The attachment itself must not be null, since the
  // initialisers already read its filename.
  setMaximumWidth(std::max(0, maxWidth));
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  tooltip_->setDelay(kTooltipDelay);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 8, 8, 8);
  row->setSpacing(0);
  row->addWidget(statusBox_);
  row->addSpacing(12);
  row->addWidget(name_, 1);
  row->addSpacing(8);
  row->addWidget(remove_);
  QObject::connect(remove_, &QPushButton::clicked, this, [this] {
    async::runGuarded(
        [&] {
          if (onRemove_) onRemove_();
        },
        "remove attachment");
  });

  // Taken before the first notice, so an attachment that has already failed appears in its failed
  // look without a toast.
  status_ = attachment_->status();
  listening_ = attachment_->addListener([self = QPointer<FileDefaultAttachmentPreview>(this)] {
    if (self) self->onAttachmentUpdate();
  });
  refresh();
}

FileDefaultAttachmentPreview::~FileDefaultAttachmentPreview() { listening_.cancel(); }

// Compares the stored status with the new one before overwriting it. Uploading to failed shows a
// toast; failed, uploading, failed again shows a second one, because the retry stored a status in
// between.
void FileDefaultAttachmentPreview::onAttachmentUpdate() {
  const chat::UploadStatus status = attachment_->status();
  if (status_ != chat::UploadStatus::failed && status == chat::UploadStatus::failed) {
    const QString name = QString::fromStdString(attachment_->filename());
    if (ToastHost* host = ToastHost::of(this)) {
      host->showToast({ToastVariant::destructive, "Attachment upload failed",
                       "Unable to upload " + name + ". Remove it or try again."});
    }
  }
  status_ = status;
  refresh();
}

void FileDefaultAttachmentPreview::refresh() {
  const QString name = QString::fromStdString(attachment_->filename());
  name_->setText(name);
  tooltip_->setText(status_ == chat::UploadStatus::failed ? "Upload failed: " + name : name);

  // The old view goes before the new one is added, so the box holds one view at a time. On the
  // first call the pointer is null and the delete does nothing.
  delete statusView_.data();
  QWidget* view = nullptr;
  switch (status_) {
    case chat::UploadStatus::initial:
    case chat::UploadStatus::uploading:
      view = new UploadRing;
      break;
    case chat::UploadStatus::failed: {
      auto* glyph = new GlyphView(icons::kCircleAlert, 20);
      glyph->setColor(color(colors::kDestructive));
      view = glyph;
      break;
    }
    case chat::UploadStatus::completed:
      view = new GlyphView(icons::kFile, 20);
      break;
  }
  statusView_ = view;
  statusBox_->layout()->addWidget(view);
  statusBox_->layout()->setAlignment(view, Qt::AlignCenter);
  // The failure tint is painted by the chip itself, not by the status view, so the chip needs its
  // own repaint.
  update();
}

void FileDefaultAttachmentPreview::paintEvent(QPaintEvent*) {
  if (status_ != chat::UploadStatus::failed) return;
  async::runGuarded(
      [&] {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = color(colors::kDestructive);
        fill.setAlphaF(0.1f);
        QColor border = color(colors::kDestructive);
        border.setAlphaF(0.5f);
        QPainterPath path;
        // The half pixel inset keeps the 1 px border on whole pixels: on a chip 200 wide the path
        // runs from 0.5 to 199.5 and the stroke covers 0 to 200.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
        painter.fillPath(path, fill);
        painter.setPen(QPen(border, 1));
        painter.drawPath(path);
      },
      "attachment chip paint");
}

}  // namespace tandrel::studio
