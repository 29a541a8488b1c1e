// The composer's attachments.

#include "conversation/threads/chat_thread_controller.h"

#include "conversation/attachments/file_upload.h"
#include "core/errors.h"

#include <algorithm>

namespace tandrel::chat {

// Each entry in the composer's attachment list pairs an attachment with a subscription that passes
// its changes on to notify(). Uploads and files that need no transfer both come in through
// addAttachment, so either kind redraws the listeners when added and whenever it changes. Removal
// runs the other way: the subscription ends first, then the entry goes, then a running upload is
// stopped.
void ChatThreadController::addAttachment(FileAttachmentPtr attachment) {
  auto listener = attachment->addListener([this] { notify(); });
  attachments_.push_back({std::move(attachment), std::move(listener)});
  notify();
}

async::Future<FileAttachmentPtr> ChatThreadController::uploadFile(std::string path, async::Stream<QByteArray> source,
                                                                  std::int64_t size) {
  // Both checks come before the upload starts, so a refused call leaves the list untouched. The
  // refusal arrives as a failed future, not as an exception from the call itself.
  if (!room_) return async::Future<FileAttachmentPtr>::failed(StateError("File uploads require a room storage provider."));
  if (auto error = uploadPathError(path)) {
    return async::Future<FileAttachmentPtr>::failed(ArgumentError("path", *error, path));
  }
  FileAttachmentPtr upload = TandrelFileUpload::start(std::move(path), std::move(source), *room_, size);
  addAttachment(upload);
  return async::Future<FileAttachmentPtr>::value(std::move(upload));
}

FileAttachmentPtr ChatThreadController::attachFile(std::string path, std::optional<std::string> displayName,
                                                   std::optional<std::string> mimeType) {
  auto attachment = std::make_shared<FileAttachment>(std::move(path), std::move(mimeType), std::move(displayName),
                                                     UploadStatus::completed);
  addAttachment(attachment);
  return attachment;
}

void ChatThreadController::removeFileUpload(const FileAttachmentPtr& attachment) {
  // Compares the pointers, not the paths, so a file attached twice loses just the entry that was
  // passed in.
  const auto it = std::find_if(attachments_.begin(), attachments_.end(),
                               [&](const AttachedFile& attached) { return attached.attachment == attachment; });
  if (it == attachments_.end()) return;
  // Cancelled before the upload is, so that a state change caused by the cancel does not notify
  // through this entry; the listeners hear of the removal once, at the end.
  it->listener.cancel();
  attachments_.erase(it);
  if (auto* upload = dynamic_cast<TandrelFileUpload*>(attachment.get())) {
    // Its chip showed how it failed; a file the user took back must not
    // land in the room.
    upload->markHandled();
    upload->cancel();
  }
  notify();
}

std::vector<FileAttachmentPtr> ChatThreadController::attachmentUploads() const {
  std::vector<FileAttachmentPtr> out;
  for (const auto& attached : attachments_) out.push_back(attached.attachment);
  return out;
}

}  // namespace tandrel::chat
