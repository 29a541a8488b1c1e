/*
 * Shows a stored file either as a file card or as a picture in a fixed square, a choice made once
 * in the constructor from the path's extension. The card is complete at once. For an image the
 * constructor only fixes the size and asks the room's storage for a download address; its arrival
 * calls showPicture, which lays the picture over the box drawn by paintEvent.
 */
#include "components/chat/feed/chat_thread_preview.h"

#include "async/uncaught.h"
#include "components/file_preview/attachment_cards.h"
#include "components/file_preview/image_preview.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "conversation/elements/thread_elements.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/storage_client.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

namespace tandrel::chat {

namespace {

// The curve is flattened to whole-pixel points, since a widget mask is a QRegion and has no partly
// covered pixels.
QRegion roundedRegion(const QRect& rect, int radius) {
  QPainterPath path;
  path.addRoundedRect(QRectF(rect), radius, radius);
  return QRegion(path.toFillPolygon().toPolygon());
}

}  // namespace

ChatThreadPreview::ChatThreadPreview(RoomClient* room, const QString& path, QWidget* parent)
    : QWidget(parent), path_(path), image_(hasImageExtension(path)) {
  if (!image_) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The card is named by what follows the last slash: "docs/plan.pdf" gives "plan.pdf". Without
    // a slash lastIndexOf returns -1, so mid(0) keeps the whole path.
    card_ = new studio::FileDefaultPreviewCard(studio::icons::kFile, path.mid(path.lastIndexOf('/') + 1), this);
    layout->addWidget(card_);
    return;
  }
  setFixedSize(kImageSide, kImageSide);
  if (!room) return;
  std::weak_ptr<char> alive = alive_;
  // Without an address the box stays empty: the thread shows no error for it.
  room->storage().downloadUrl(path.toStdString()).then(
      this,
      [this, alive](const std::string& address) {
        // The address may arrive after the widget is gone. alive_ dies with the widget, so lock()
        // then yields null and `this` is not touched.
        if (alive.lock()) showPicture(QString::fromStdString(address));
      },
      [](std::exception_ptr) {});
}

ChatThreadPreview::~ChatThreadPreview() = default;

void ChatThreadPreview::showPicture(const QString& address) {
  delete picture_.data();
  picture_ = new studio::ImagePreview(QUrl(address), studio::BoxFit::cover, this);
  picture_->setGeometry(rect());
  // Children are not clipped to what their parent paints, so the picture needs its own mask to get
  // round corners.
  picture_->setMask(roundedRegion(rect(), kRadius));
  picture_->show();
}

void ChatThreadPreview::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (picture_) {
    // Neither geometry nor mask follows the parent by itself; both are set again from the new
    // rect.
    picture_->setGeometry(rect());
    picture_->setMask(roundedRegion(rect(), kRadius));
  }
}

void ChatThreadPreview::paintEvent(QPaintEvent*) {
  if (!image_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(QRectF(rect()), kRadius, kRadius);
  painter.fillPath(box, QColor(studio::colors::kBackground));
}

}  // namespace tandrel::chat
