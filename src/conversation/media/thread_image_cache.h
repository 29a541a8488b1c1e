#pragma once

// The feed's cache of storage images: records by storage path, at most
// 64 MiB of them, the least recently used going first; an image larger than
// the whole cap is never cached. Concurrent loads of one path share one
// download, and a cached image is handed out synchronously so that a view
// scrolled back into sight shows its picture in its first frame.

#include "async/future.h"
#include "conversation/media/thread_image_record.h"

#include <QString>

#include <cstdint>
#include <list>
#include <map>
#include <optional>

namespace tandrel {
class RoomClient;
}

namespace tandrel::chat {

class ThreadImageCache final {
public:
  static constexpr std::int64_t kMaxBytes = std::int64_t(64) << 20;

  explicit ThreadImageCache(RoomClient* room) : room_(room) {}
  ~ThreadImageCache();
  ThreadImageCache(const ThreadImageCache&) = delete;
  ThreadImageCache& operator=(const ThreadImageCache&) = delete;

  // The cached record, now the most recently used; none when not cached.
  [[nodiscard]] std::optional<ThreadImageRecord> readCached(const QString& path);
  // The cached record at once (a completed future), the running load of the
  // path, or a new download ("image/png" when the download names no type).
  // A failed download fails the future and leaves nothing behind.
  [[nodiscard]] async::Future<ThreadImageRecord> load(const QString& path);
  // Replaces the path's entry; a record over the cap is not kept.
  void cache(const QString& path, ThreadImageRecord record);
  // Drops least recently used entries until the total fits the cap.
  void trim();
  // Empties the cache and forgets running loads.
  void clear();

  [[nodiscard]] std::int64_t totalBytes() const { return totalBytes_; }
  // The most bytes held at once since made.
  [[nodiscard]] std::int64_t peakBytes() const { return peakBytes_; }
  // Cached paths, least recently used first.
  [[nodiscard]] QStringList paths() const;
  [[nodiscard]] bool isLoading(const QString& path) const { return loads_.contains(path); }

private:
  struct Entry {
    QString path;
    ThreadImageRecord record;
    std::int64_t size = 0;
  };

  void remove(const QString& path);
  [[nodiscard]] async::Task<ThreadImageRecord> download(QString path, std::shared_ptr<char> alive);

  RoomClient* room_;
  std::list<Entry> entries_;  // least recently used first
  std::map<QString, std::list<Entry>::iterator> index_;
  std::map<QString, async::Future<ThreadImageRecord>> loads_;
  std::int64_t totalBytes_ = 0;
  std::int64_t peakBytes_ = 0;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace tandrel::chat
