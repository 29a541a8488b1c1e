#pragma once

// Handing a stored attachment to the desktop's share sheet ("tandrel/share"):
// the file is fetched from its storage download address into a file of its
// own name, then that one file goes to the sheet.
//
// The file lands in a folder made for this one share (only this user may
// enter it), under a plain name made from the path's last segment, created
// exclusively and never through a link, so no name an agent chose can
// reach or replace anything else in the temporary directory. The body is
// written as it arrives. The folder outlives the call (the sheet shows the
// file in it) and goes, with everything in it, when the application ends.

#include "async/future.h"
#include "core/errors.h"

#include <QByteArray>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace tandrel {
class RoomClient;
}

namespace tandrel::chat {

// An answer outside 200 to 299: "Download failed with status <code>".
class HttpStatusException final : public Error {
public:
  HttpStatusException(int status, std::string url);
  [[nodiscard]] const char* kind() const noexcept override { return "HttpStatusException"; }
  [[nodiscard]] int status() const noexcept { return status_; }
  [[nodiscard]] const std::string& url() const noexcept { return url_; }

private:
  int status_;
  std::string url_;
};

// The path's last segment with control characters removed; none when that
// leaves "", "." or "..".
[[nodiscard]] std::optional<QString> plainShareFileName(const QString& path);

// A new folder (mode 0700) in the system's temporary directory, removed when
// the application ends; throws StateError when it cannot be made.
[[nodiscard]] QString makePrivateShareFolder();
// Removes every folder made so far (what the application's end runs).
void removePrivateShareFolders();

// A file made exclusively (O_EXCL, O_NOFOLLOW, mode 0600) and written as
// pieces arrive; `finish` flushes it to disk and closes it.
class ExclusiveShareFile final {
public:
  // Throws StateError naming the failure when the file cannot be made.
  explicit ExclusiveShareFile(QString path);
  ~ExclusiveShareFile();
  ExclusiveShareFile(const ExclusiveShareFile&) = delete;
  ExclusiveShareFile& operator=(const ExclusiveShareFile&) = delete;

  void write(const QByteArray& piece);
  void finish();
  [[nodiscard]] const QString& path() const { return path_; }

private:
  QString path_;
  int fd_ = -1;
};

// What the sheet is given.
struct SharedAttachmentFile {
  QString filePath;
  std::optional<QString> mimeType;  // from the name's extension; none when unknown
};

// Fetches the stored file at `path` (already sanitized) into a private
// share folder. Fails with the storage's error, HttpStatusException, a
// TransportException for no answer, or StateError for a refused name or
// address; a failure leaves no folder behind.
[[nodiscard]] async::Future<SharedAttachmentFile> downloadAttachmentForShare(RoomClient& room, QString path);

// The whole hand-over; completes once the sheet has been dealt with.
// `origin` is where the sheet is anchored (none: not laid out).
[[nodiscard]] async::Future<void> shareThreadAttachment(RoomClient& room, QString path,
                                                        std::optional<QRect> origin);

}  // namespace tandrel::chat
