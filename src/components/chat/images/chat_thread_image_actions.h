#pragma once

// Copying a thread image to the clipboard and saving it into room storage,
// as the inline views, the attachment menus and the gallery do it.

#include "async/future.h"
#include "conversation/media/thread_image_record.h"

class QMimeData;
class QWidget;

namespace tandrel {
class RoomClient;
}

namespace tandrel::chat {

// One clipboard item: the bytes under the type's clipboard format and, for
// raster types, the decoded picture (bounded) for applications that paste
// pictures only. The suggested name (threadImageClipboardItem) has no
// carrier on this system's clipboard.
[[nodiscard]] QMimeData* threadImageMimeData(const ThreadImageRecord& record);
// Puts it on the system clipboard; shows nothing.
void copyImageRecord(const ThreadImageRecord& record);

// "Save image as ...": the storage save dialog with the type's suggested
// name; completes when the dialog closes. Does nothing without a room.
async::Future<void> saveImageRecord(QWidget* context, RoomClient* room, const ThreadImageRecord& record);

}  // namespace tandrel::chat
