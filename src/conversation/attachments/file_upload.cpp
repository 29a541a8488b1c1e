/*
 * Streams a byte source into room storage under a name that is not taken yet. start creates the
 * object and detaches run, which claims a path, transfers the bytes and then asks for the download
 * link; done_ and downloadUrl_ carry the two results. Claims are shared by the uploads of the
 * process, so one must be given back on success, failure or destruction. cancel only completes
 * cancelled_, which the transfer watches. Progress is throttled through a single timer that run
 * stops at either end.
 */
#include "conversation/attachments/file_upload.h"

#include "async/uncaught.h"
#include "core/errors.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/storage_client.h"

#include <QChar>
#include <QString>

#include <map>
#include <set>

namespace tandrel::chat {

namespace {

// The paths that uploads of this process are writing, per room: two uploads
// of the same name pick different names even before either file exists.
std::map<const RoomClient*, std::set<std::string, std::less<>>>& claimedPaths() {
  static std::map<const RoomClient*, std::set<std::string, std::less<>>> paths;
  return paths;
}

bool isClaimed(const RoomClient& room, std::string_view path) {
  const auto& paths = claimedPaths();
  // Looked up with find, since operator[] would leave an empty set behind for a room without
  // uploads.
  const auto it = paths.find(&room);
  return it != paths.end() && it->second.contains(path);
}

void unclaim(const RoomClient& room, const std::string& path) {
  auto& paths = claimedPaths();
  const auto it = paths.find(&room);
  if (it == paths.end()) return;
  it->second.erase(path);
  // A room without claims leaves the map, so its address does not stay behind as a key after the
  // room is gone.
  if (it->second.empty()) paths.erase(it);
}

}  // namespace

std::optional<std::string> uploadPathError(std::string_view path) {
  constexpr const char* kPrefix = "Upload path must be a relative storage path of plain segments: ";
  if (path.empty()) return std::string(kPrefix) + "it is empty";
  if (path.find('\\') != std::string_view::npos) return std::string(kPrefix) + "it contains a backslash";
  // Decoded first, so that control characters above ASCII, which take two bytes in UTF-8, are
  // found as well.
  for (const QChar c : QString::fromUtf8(path.data(), qsizetype(path.size()))) {
    if (c.category() == QChar::Other_Control) return std::string(kPrefix) + "it contains a control character";
  }
  if (path.front() == '/') return std::string(kPrefix) + "it starts with \"/\"";
  std::size_t start = 0;
  while (true) {
    const auto end = path.find('/', start);
    const auto segment = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Also catches a trailing slash: for "a/" the second round starts at 2, the end of the path,
    // and gets an empty segment.
    if (segment.empty()) return std::string(kPrefix) + "it has an empty segment";
    if (segment == "." || segment == "..") return std::string(kPrefix) + "it has a \".\" or \"..\" segment";
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

// The number goes before the extension of the last component only: "docs/a.tar.gz" with 2 gives
// "docs/a-2.tar.gz", "v1.2/readme" with 1 gives "v1.2/readme-1", and ".env" with 1 gives ".env-1".
std::string numberedUploadPath(std::string_view path, int n) {
  const auto slash = path.rfind('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view name = path.substr(nameStart);
  // ".tar.gz" stays whole so that the file keeps its type.
  std::size_t dot = std::string_view::npos;
  if (name.size() > 7 && name.ends_with(".tar.gz")) {
    dot = name.size() - 7;
  } else if (const auto last = name.rfind('.'); last != std::string_view::npos && last > 0) {
    dot = last;
  }
  const std::string suffix = "-" + std::to_string(n);
  std::string out(path.substr(0, nameStart));
  if (dot == std::string_view::npos) {
    out.append(name).append(suffix);
  } else {
    out.append(name.substr(0, dot)).append(suffix).append(name.substr(dot));
  }
  return out;
}

// With no display name set, filename() follows the path, including a numbered one chosen later.
TandrelFileUpload::TandrelFileUpload(Token, std::string path, async::Stream<QByteArray> source, RoomClient& room,
                                     std::int64_t size)
    : FileAttachment(std::move(path), std::nullopt, std::nullopt, UploadStatus::initial),
      source_(std::move(source)),
      room_(room),
      size_(size) {}

TandrelFileUpload::~TandrelFileUpload() { releasePath(); }

// The Token keeps construction here, so an upload is owned by a shared_ptr from the start; run
// holds a second reference until it ends.
std::shared_ptr<TandrelFileUpload> TandrelFileUpload::start(std::string path, async::Stream<QByteArray> source,
                                                            RoomClient& room, std::int64_t size) {
  auto upload = std::make_shared<TandrelFileUpload>(Token{}, std::move(path), std::move(source), room, size);
  async::detach(run(upload));
  return upload;
}

void TandrelFileUpload::cancel() {
  // Completed means the bytes are stored, so a pending link request is not cancelled.
  if (status() == UploadStatus::completed || status() == UploadStatus::failed) return;
  // Marked before the cancellation goes out, so the failure it causes already counts as handled.
  markHandled();
  cancelled_.tryComplete();
}

void TandrelFileUpload::markHandled() {
  done_.future().ignore();
  downloadUrl_.future().ignore();
}

void TandrelFileUpload::dispose() {
  progressTimer_.cancel();
  FileAttachment::dispose();
}

// Tries the wanted path and then up to kMaxAlternatives numbered ones. On return the claim is
// still held, and the caller has to release it.
async::Task<std::string> TandrelFileUpload::claimFreePath() {
  const std::string wanted = path();
  for (int n = 0; n <= kMaxAlternatives; ++n) {
    std::string candidate = n == 0 ? wanted : numberedUploadPath(wanted, n);
    if (isClaimed(room_, candidate)) continue;
    // Claimed before asking, so that an upload started meanwhile skips it. A
    // cancellation meanwhile aborts the transfer as soon as it starts.
    claimedPaths()[&room_].insert(candidate);
    // Kept in the member so that the catch block in run can free the claim if the probe throws.
    claimedPath_ = candidate;
    auto probe = room_.storage().exists(candidate);
    const bool taken = co_await probe;
    if (!taken || cancelled_.isCompleted()) co_return candidate;
    releasePath();
  }
  throw StateError("No free name for an upload to " + wanted);
}

void TandrelFileUpload::releasePath() {
  // The exchange empties the member first, so a repeated call does nothing.
  if (auto path = std::exchange(claimedPath_, std::nullopt)) unclaim(room_, *path);
}

// self is a by-value parameter and lives in the coroutine frame, which keeps the upload alive
// across the awaits.
async::Task<void> TandrelFileUpload::run(std::shared_ptr<TandrelFileUpload> self) {
  if (self->status() != UploadStatus::initial) co_return;
  self->setStatus(UploadStatus::uploading);
  try {
    auto claim = self->claimFreePath();
    const std::string path = co_await claim;
    self->setPath(path);
    StorageUploadOptions options;
    // The probe is only a snapshot; with overwrite off, a file that appears after it is not
    // replaced.
    options.overwrite = false;
    options.cancellation = self->cancelled_.future();
    // A weak reference, so the callback held by the transfer does not prolong the upload's life.
    options.onBlockTaken = [weak = std::weak_ptr<TandrelFileUpload>(self)](std::int64_t bytes) {
      if (auto upload = weak.lock()) upload->onBlockTaken(bytes);
    };
    const std::optional<std::int64_t> size = self->size_ >= 1 ? std::optional<std::int64_t>(self->size_) : std::nullopt;
    auto transfer = self->room_.storage().uploadStream(path, self->source_, size, std::move(options));
    co_await transfer;
    // The stored file now makes the existence probe fail for others, so the claim is no longer
    // needed.
    self->releasePath();
    self->progressTimer_.cancel();
    self->done_.tryComplete();
    self->setStatus(UploadStatus::completed);
    // A failure from here on also lands in the catch block and turns completed into failed, while
    // done_ has already settled.
    auto link = self->room_.storage().downloadUrl(path);
    const std::string text = co_await link;
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid()) throw FormatError("Invalid download URL: " + text);
    self->downloadUrl_.tryComplete(url);
  } catch (...) {
    const auto error = std::current_exception();
    self->releasePath();
    self->progressTimer_.cancel();
    self->setStatus(UploadStatus::failed);
    self->done_.tryCompleteError(error);
    self->downloadUrl_.tryCompleteError(error);
  }
}

void TandrelFileUpload::onBlockTaken(std::int64_t bytes) {
  bytesSent_ += bytes;
  notifyProgress();
}

// Notifies at once when the interval has passed, else once at its end. With the last notification
// at 0 ms, a block at 30 ms sets a 70 ms timer, and blocks at 50 and 90 ms add nothing because the
// timer is active.
void TandrelFileUpload::notifyProgress() {
  if (progressTimer_.isActive()) return;  // a notification is due already
  const Timestamp now = async::now();
  // The first block has no predecessor and counts as a full interval, so it is reported
  // immediately.
  const async::Duration since =
      lastProgress_ ? async::Duration(now.micros() - lastProgress_->micros()) : kProgressInterval;
  if (since >= kProgressInterval) {
    lastProgress_ = now;
    notify();
    return;
  }
  progressTimer_ = async::Timer::singleShot(kProgressInterval - since, [this] {
    lastProgress_ = async::now();
    notify();
  });
}

}  // namespace tandrel::chat
