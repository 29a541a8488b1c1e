#pragma once

// TandrelFileUpload: an attachment that streams a byte source into room
// storage; the one upload of the client (the composer's attachments and the
// room workspace's file uploads both use it). It starts at once.
//
// - The path must be a relative storage path of plain segments
//   (uploadPathError); the caller checks it before it creates the upload.
// - It never replaces a file: it goes to its path with overwrite off or,
//   when that path exists, to the first free "name-1.ext", "name-2.ext" ...
//   (uploads of the same room running in this process count as taken), and
//   `path` then becomes the path used.
// - Status: initial -> uploading -> completed, or failed (also after
//   completed when the download URL cannot be had). `done` settles when the
//   transfer ends, `downloadUrl` with the stored file's URL.
// - `bytesSent` counts the bytes room storage has taken from the source;
//   progress is notified at most once per 100 ms (through the async clock),
//   and the end always is.
// - `cancel` (the attachment was removed) aborts a transfer that has not
//   finished: the source is cancelled and the room told that the input
//   ended abnormally, so it stores nothing; the upload fails with
//   "upload cancelled" and its failure counts as handled.
// - The upload keeps itself alive until it ends, so that it goes on after
//   the composer let go of it; `dispose` only stops the notifications.

#include "async/clock.h"
#include "async/future.h"
#include "async/stream.h"
#include "conversation/attachments/file_attachment.h"

#include <QByteArray>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel {
class RoomClient;
}

namespace tandrel::chat {

// Why `path` is no relative storage path of plain segments (a leading "/",
// "." or ".." segments, empty segments, backslashes, control characters, an
// empty path), or none when it is one.
[[nodiscard]] std::optional<std::string> uploadPathError(std::string_view path);

// The n-th alternative of a path: "name-n.ext" in the same folder ("name-n"
// without an extension; a leading "." does not start one).
[[nodiscard]] std::string numberedUploadPath(std::string_view path, int n);

class TandrelFileUpload final : public FileAttachment, public std::enable_shared_from_this<TandrelFileUpload> {
public:
  static constexpr async::Duration kProgressInterval = std::chrono::milliseconds(100);
  // Alternatives tried after the path itself before the upload gives up.
  static constexpr int kMaxAlternatives = 1000;

  // Creates the upload and starts it. `size` 0 or less: no size is
  // announced.
  [[nodiscard]] static std::shared_ptr<TandrelFileUpload> start(std::string path, async::Stream<QByteArray> source,
                                                                RoomClient& room, std::int64_t size);
  ~TandrelFileUpload() override;

  [[nodiscard]] std::int64_t size() const { return size_; }
  [[nodiscard]] RoomClient& room() const { return room_; }
  [[nodiscard]] std::int64_t bytesSent() const { return bytesSent_; }
  [[nodiscard]] async::Future<void> done() const { return done_.future(); }
  [[nodiscard]] async::Future<QUrl> downloadUrl() const { return downloadUrl_.future(); }

  void cancel();
  // A later failure is not reported as unhandled.
  void markHandled();
  void dispose() override;

private:
  struct Token {};

public:
  // Use `start`.
  TandrelFileUpload(Token, std::string path, async::Stream<QByteArray> source, RoomClient& room, std::int64_t size);

private:
  static async::Task<void> run(std::shared_ptr<TandrelFileUpload> self);
  async::Task<std::string> claimFreePath();
  void releasePath();
  void onBlockTaken(std::int64_t bytes);
  void notifyProgress();

  async::Stream<QByteArray> source_;
  RoomClient& room_;
  std::int64_t size_;
  std::int64_t bytesSent_ = 0;
  async::Completer<void> done_;
  async::Completer<QUrl> downloadUrl_;
  async::Completer<void> cancelled_;
  std::optional<std::string> claimedPath_;
  std::optional<Timestamp> lastProgress_;
  async::Timer progressTimer_;
};

using TandrelFileUploadPtr = std::shared_ptr<TandrelFileUpload>;

}  // namespace tandrel::chat
