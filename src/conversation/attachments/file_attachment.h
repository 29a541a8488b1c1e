#pragma once

// The attachments of a message being composed. A FileAttachment refers to a
// file already in room storage (or inline data as a "data:" URL) and is
// complete from the start; a TandrelFileUpload (file_upload.h) is one that
// uploads itself into room storage. Each notifies its listeners when its
// state changes, until it is disposed.

#include "core/change_emitter.h"

#include <memory>
#include <optional>
#include <string>

namespace tandrel::chat {

enum class UploadStatus { initial, uploading, completed, failed };

// "UploadStatus." followed by the value's name.
[[nodiscard]] std::string toString(UploadStatus status);

class FileAttachment : public ChangeEmitter {
public:
  FileAttachment(std::string path, std::optional<std::string> mimeType, std::optional<std::string> displayName,
                 UploadStatus status);
  ~FileAttachment() override;

  [[nodiscard]] UploadStatus status() const { return status_; }
  // The room storage path, or a "data:" URL for inline files.
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] const std::optional<std::string>& mimeType() const { return mimeType_; }
  [[nodiscard]] const std::optional<std::string>& displayName() const { return displayName_; }
  // The trimmed display name when it is not empty, else a name derived from
  // the path (defaultSuggestedFileNameFromPath).
  [[nodiscard]] std::string filename() const;

  // Stops notifying; an upload goes on.
  virtual void dispose();
  [[nodiscard]] bool isDisposed() const { return disposed_; }

protected:
  // Stores a different status and notifies.
  void setStatus(UploadStatus status);
  void setPath(std::string path);
  // Notifies unless disposed.
  void notify();

private:
  std::string path_;
  std::optional<std::string> mimeType_;
  std::optional<std::string> displayName_;
  UploadStatus status_;
  bool disposed_ = false;
};

using FileAttachmentPtr = std::shared_ptr<FileAttachment>;

}  // namespace tandrel::chat
