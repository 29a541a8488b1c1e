/*
 * Defers the download until the widget is first shown, then decodes the bytes strictly and hands
 * the text to a viewer inside a scroll area.
 */
#include "components/file_preview/markdown_preview.h"

#include "components/file_preview/markdown_viewer.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/storage_client.h"

#include <QScrollArea>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace tandrel::studio {

MarkdownPreview::MarkdownPreview(RoomClient* room, QString path, QWidget* parent)
    : QWidget(parent),
      room_(room),
      path_(std::move(path)),
      viewer_(new MarkdownViewer(QString(), QMargins(20, 20, 20, 20), /*selectable=*/true, /*chatBubble=*/false)) {
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  // The viewer follows the viewport's width, which matters as there is no horizontal scroll bar to
  // reach wider content.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(viewer_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll);
}

void MarkdownPreview::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!started_) load();
}

void MarkdownPreview::load() {
  // Set before the room check, so later show events never retry: without a room, `isLoaded()`
  // stays false for good.
  started_ = true;
  if (!room_) return;
  room_->storage().download(path_.toStdString()).then(
      this,
      [this](const std::shared_ptr<const FileContent>& file) {
        // Means the download has ended, not that text is shown: undecodable bytes and the failure
        // handler set it too.
        loaded_ = true;
        const QByteArray bytes = file ? file->data() : QByteArray();
        // Stateless makes a sequence cut off at the end an error. Decoding happens on conversion
        // to QString, so `hasError()` must come after it.
        QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = strict.decode(bytes);
        if (strict.hasError()) return;
        viewer_->setData(text);
      },
      [this](const std::exception_ptr&) { loaded_ = true; });
}

}  // namespace tandrel::studio
