/*
 * Runs one upload as a detached coroutine that reports through two futures. `start` creates the
 * object and launches `run`, which streams the file into storage, completes `done_`, then asks for
 * the address and completes `url_`. Progress reaches listeners from a callback the storage client
 * is given.
 */
#include "tandrel_studio/rooms/uploads/file_upload.h"

#include "async/uncaught.h"
#include "conversation/attachments/local_file_stream.h"
#include "core/errors.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/storage_client.h"

namespace tandrel::studio {

std::shared_ptr<FileUpload> FileUpload::start(RoomClient& room, PickedLocalFile file, QString path) {
  auto upload = std::make_shared<FileUpload>(Token{}, room, std::move(file), std::move(path));
  // Both results are the callers'; one nobody waits for is not a fault.
  upload->done().ignore();
  upload->url().ignore();
  run(upload).ignore();
  return upload;
}

FileUpload::FileUpload(Token, RoomClient& room, PickedLocalFile file, QString path)
    : room_(room), file_(std::move(file)), path_(std::move(path)) {}

async::Task<void> FileUpload::run(std::shared_ptr<FileUpload> self) {
  try {
    if (self->file_.localPath.isEmpty()) {
      throw StateError("The file " + self->file_.name.toStdString() + " has no content to upload");
    }
    StorageUploadOptions options;
    options.overwrite = true;
    options.name = self->file_.name.toStdString();
    // The callback holds the upload weakly, so a copy of it kept after the run neither extends the
    // upload's life nor touches a destroyed object.
    std::weak_ptr<FileUpload> weak = self;
    options.onBlockTaken = [weak](std::int64_t bytes) {
      if (auto upload = weak.lock()) {
        upload->bytesUploaded_ += bytes;
        async::runGuarded([&] { upload->notifyListeners(); }, "upload progress listener");
      }
    };
    // A size of 0 means unknown as well as empty, so both go out as no size; 2048 is passed on as
    // 2048.
    const std::optional<std::int64_t> size =
        self->file_.size > 0 ? std::optional<std::int64_t>(self->file_.size) : std::nullopt;
    co_await self->room_.storage().uploadStream(self->path_.toStdString(),
                                                chat::openLocalFileStream(self->file_.localPath), size,
                                                std::move(options));
    self->done_.complete();
    const auto address = co_await self->room_.storage().downloadUrl(self->path_.toStdString());
    self->url_.complete(QUrl(QString::fromStdString(address)));
  } catch (...) {
    const auto error = std::current_exception();
    // If the address request throws, `done_` has already completed and only `url_` fails; an
    // earlier error fails both.
    if (!self->done_.isCompleted()) self->done_.completeError(error);
    if (!self->url_.isCompleted()) self->url_.completeError(error);
  }
}

}  // namespace tandrel::studio
