/*
 * Keeps downloaded images in a list ordered by use, with a map from path to list position, and
 * joins concurrent loads through a map of running futures. A load tries the cached entry, then a
 * running download, then starts one whose result is cached and trimmed to the cap. The list, the
 * index and the byte total must change together. A download can outlive the cache, so it checks a
 * weak token before touching members again.
 */
#include "conversation/media/thread_image_cache.h"

#include "core/errors.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/storage_client.h"

namespace tandrel::chat {

ThreadImageCache::~ThreadImageCache() { clear(); }

std::optional<ThreadImageRecord> ThreadImageCache::readCached(const QString& path) {
  const auto found = index_.find(path);
  if (found == index_.end()) return std::nullopt;
  // splice relinks the node without copying it, so the iterator kept in index_ stays valid.
  entries_.splice(entries_.end(), entries_, found->second);
  return found->second->record;
}

async::Future<ThreadImageRecord> ThreadImageCache::load(const QString& path) {
  if (auto cached = readCached(path)) return async::Future<ThreadImageRecord>::value(std::move(*cached));
  if (const auto running = loads_.find(path); running != loads_.end()) return running->second;
  auto loading = download(path, alive_);
  // A load that finished at once (a failure before any await) is not running.
  if (!loading.isDone()) loads_[path] = loading;
  return loading;
}

async::Task<ThreadImageRecord> ThreadImageCache::download(QString path, std::shared_ptr<char> alive) {
  std::weak_ptr<char> living = alive;
  // The coroutine's own strong reference must go, or the token could not expire while the download
  // runs and the check after the await would always see a living cache.
  alive.reset();
  if (!room_) throw StateError("no room to load the image from");
  std::shared_ptr<const FileContent> file;
  std::exception_ptr failure;
  try {
    auto downloading = room_->storage().download(path.toStdString());
    file = co_await downloading;
  } catch (...) {
    failure = std::current_exception();
  }
  // The cache went with its feed meanwhile: hand the outcome on, keep nothing.
  const bool cacheLives = !living.expired();
  if (cacheLives) loads_.erase(path);
  if (failure) std::rethrow_exception(failure);
  ThreadImageRecord record;
  record.bytes = file->data();
  const QString type = QString::fromStdString(file->mimeType()).trimmed();
  record.mimeType = type.isEmpty() ? QStringLiteral("image/png") : type;
  if (cacheLives) cache(path, record);
  co_return record;
}

void ThreadImageCache::cache(const QString& path, ThreadImageRecord record) {
  // Removing first takes the old size out of the total; it also means an oversized replacement
  // leaves the path uncached.
  remove(path);
  const std::int64_t size = record.bytes.size();
  if (size <= kMaxBytes) {
    entries_.push_back(Entry{path, std::move(record), size});
    index_[path] = std::prev(entries_.end());
    totalBytes_ += size;
  }
  trim();
  // Measured after trimming, so a passing excess is not counted: 60 MiB plus a 10 MiB image
  // reaches 70, and the oldest entries go until at most 64 remain.
  peakBytes_ = std::max(peakBytes_, totalBytes_);
}

void ThreadImageCache::trim() {
  while (totalBytes_ > kMaxBytes && !entries_.empty()) {
    totalBytes_ -= entries_.front().size;
    index_.erase(entries_.front().path);
    entries_.pop_front();
  }
  if (totalBytes_ < 0) totalBytes_ = 0;
}

void ThreadImageCache::remove(const QString& path) {
  const auto found = index_.find(path);
  if (found == index_.end()) return;
  totalBytes_ -= found->second->size;
  entries_.erase(found->second);
  index_.erase(found);
}

void ThreadImageCache::clear() {
  entries_.clear();
  index_.clear();
  loads_.clear();
  totalBytes_ = 0;
}

QStringList ThreadImageCache::paths() const {
  QStringList paths;
  for (const auto& entry : entries_) paths.append(entry.path);
  return paths;
}

}  // namespace tandrel::chat
