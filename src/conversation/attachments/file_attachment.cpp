/*
 * Keeps the state of one attachment and reports changes to its listeners: each setter ignores an
 * equal value and otherwise stores it and goes through notify, which falls silent once dispose has
 * set its flag.
 */
#include "conversation/attachments/file_attachment.h"

#include "conversation/elements/chat_internal.h"
#include "tandrel_agents/chat/chat_text.h"

namespace tandrel::chat {

std::string toString(UploadStatus status) {
  switch (status) {
    case UploadStatus::initial: return "UploadStatus.initial";
    case UploadStatus::uploading: return "UploadStatus.uploading";
    case UploadStatus::completed: return "UploadStatus.completed";
    case UploadStatus::failed: return "UploadStatus.failed";
  }
  // Reached only for a number cast to the enum that matches no enumerator.
  return "UploadStatus.unknown";
}

FileAttachment::FileAttachment(std::string path, std::optional<std::string> mimeType,
                               std::optional<std::string> displayName, UploadStatus status)
    : path_(std::move(path)), mimeType_(std::move(mimeType)), displayName_(std::move(displayName)), status_(status) {}

FileAttachment::~FileAttachment() = default;

// A display name of spaces alone counts as none, so the path decides.
std::string FileAttachment::filename() const {
  if (displayName_) {
    if (auto name = chatTrimmedView(*displayName_); !name.empty()) return std::string(name);
  }
  return defaultSuggestedFileNameFromPath(path_);
}

// The flag is not cleared again, and state changes after it are still stored.
void FileAttachment::dispose() { disposed_ = true; }

void FileAttachment::setStatus(UploadStatus status) {
  if (status_ == status) return;
  status_ = status;
  notify();
}

void FileAttachment::setPath(std::string path) {
  if (path_ == path) return;
  path_ = std::move(path);
  notify();
}

void FileAttachment::notify() {
  if (!disposed_) notifyListeners();
}

}  // namespace tandrel::chat
