#pragma once

// FileUpload: one picked local file copied into room storage at a path,
// replacing what is there (callers ask before they replace). It starts at
// once and runs to its end; nothing cancels it, and it keeps itself alive
// until then. Listeners hear of every chunk the transfer takes
// (`bytesUploaded`). `done` completes when the room has stored the file;
// `url` then completes with the file's download address. A failure (no
// readable file, the transfer, the address request) fails `url` and, unless
// it had completed already, `done`.

#include "async/future.h"
#include "core/change_emitter.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

// A file the platform picker returned: its name, size and where its bytes
// are read from (empty: it has no byte stream).
struct PickedLocalFile {
  QString name;
  QString localPath;
  std::int64_t size = 0;
};

class FileUpload final : public ChangeEmitter, public std::enable_shared_from_this<FileUpload> {
public:
  [[nodiscard]] static std::shared_ptr<FileUpload> start(RoomClient& room, PickedLocalFile file, QString path);

  [[nodiscard]] const QString& path() const { return path_; }
  [[nodiscard]] const PickedLocalFile& file() const { return file_; }
  [[nodiscard]] std::int64_t bytesUploaded() const { return bytesUploaded_; }
  [[nodiscard]] async::Future<void> done() const { return done_.future(); }
  [[nodiscard]] async::Future<QUrl> url() const { return url_.future(); }

private:
  struct Token {};

public:
  // Use `start`.
  FileUpload(Token, RoomClient& room, PickedLocalFile file, QString path);

private:
  static async::Task<void> run(std::shared_ptr<FileUpload> self);

  RoomClient& room_;
  PickedLocalFile file_;
  QString path_;
  std::int64_t bytesUploaded_ = 0;
  async::Completer<void> done_;
  async::Completer<QUrl> url_;
};

using FileUploadPtr = std::shared_ptr<FileUpload>;

}  // namespace tandrel::studio
