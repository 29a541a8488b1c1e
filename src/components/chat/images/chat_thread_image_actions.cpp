/*
 * Turns a thread image record into clipboard data or into a storage save dialog. Both routes use
 * the record's encoded bytes; the clipboard route also decodes them when the type is raster.
 */
#include "components/chat/images/chat_thread_image_actions.h"

#include "components/chat/feed/thread_storage_save_surface.h"
#include "components/chat/images/chat_thread_image_decode.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

namespace tandrel::chat {
namespace {

// A pasted picture larger than this on either side is scaled down.
constexpr int kClipboardPictureSide = 8192;

}  // namespace

// The caller owns the returned object until it hands it on; the clipboard takes it over in
// copyImageRecord().
QMimeData* threadImageMimeData(const ThreadImageRecord& record) {
  const auto item = threadImageClipboardItem(record.mimeType);
  auto* data = new QMimeData;
  data->setData(item.format, record.bytes);
  if (item.raster) {
    const auto decoded = decodeThreadImage(record.bytes, record.mimeType,
                                           QSize(kClipboardPictureSide, kClipboardPictureSide), studio::BoxFit::contain);
    // When decoding fails, the encoded bytes set above remain the only content.
    if (decoded) data->setImageData(decoded->image);
  }
  return data;
}

void copyImageRecord(const ThreadImageRecord& record) {
  QApplication::clipboard()->setMimeData(threadImageMimeData(record));
}

async::Future<void> saveImageRecord(QWidget* context, RoomClient* room, const ThreadImageRecord& record) {
  if (!room || !context) return async::readyFuture();
  const QString suggested = ImageMime::suggestedFileName(record.mimeType);
  ThreadStorageSaveSurfaceParams params;
  params.room = room;
  params.title = QStringLiteral("Save image as ...");
  params.fieldLabel = QStringLiteral("File name or path");
  params.suggestedFileName = suggested;
  // Captured by value: the dialog may ask for the content after this function has returned, when
  // the caller's record could be gone.
  params.loader = [record, suggested] {
    return async::Future<StorageSaveContent>::value(
        StorageSaveContent::ofBytes(record.bytes, suggested, record.mimeType.trimmed()));
  };
  return showThreadStorageSaveSurface(context, std::move(params));
}

}  // namespace tandrel::chat
