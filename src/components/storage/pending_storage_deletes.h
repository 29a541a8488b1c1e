#pragma once

// The storage deletions under way, per room, for the whole process: every
// file list of a room asks whether an entry is going away (to dim it) and
// listens to the room's change counter to redraw when a deletion starts or
// ends. Counts make overlapping deletions of one path safe: it stays
// pending until the last of them completes.

#include "core/change_emitter.h"

#include <map>
#include <memory>
#include <string>

namespace tandrel::studio {

// The room a deletion belongs to; its key is "<projectId>:<roomName>", both
// trimmed.
struct PendingStorageDeleteScope {
  std::string projectId;
  std::string roomName;
  [[nodiscard]] std::string key() const;
};

// A listenable counter that goes up whenever a deletion of its room starts
// or ends.
class PendingStorageDeleteCounter final : public ChangeEmitter {
public:
  [[nodiscard]] long long value() const { return value_; }
  void increment();

private:
  long long value_ = 0;
};

// One deletion started with `PendingStorageDeletes::begin`; `complete` ends
// it (once: later calls do nothing).
class PendingStorageDeleteHandle final {
public:
  PendingStorageDeleteHandle(std::string scopeKey, std::string entryKey);
  [[nodiscard]] const std::string& scopeKey() const { return scopeKey_; }
  [[nodiscard]] const std::string& entryKey() const { return entryKey_; }
  [[nodiscard]] bool completed() const { return completed_; }
  void complete();

private:
  std::string scopeKey_;
  std::string entryKey_;
  bool completed_ = false;
};

class PendingStorageDeletes final {
public:
  PendingStorageDeletes() = delete;

  [[nodiscard]] static PendingStorageDeleteHandle begin(bool isFolder, const std::string& path,
                                                        const PendingStorageDeleteScope& scope);
  // Whether a deletion of the scope covers the path: the same entry, a
  // folder above it, or the root.
  [[nodiscard]] static bool contains(bool isFolder, const std::string& path, const PendingStorageDeleteScope& scope);
  [[nodiscard]] static PendingStorageDeleteCounter& listenableFor(const PendingStorageDeleteScope& scope);
  // Trimmed, without leading or trailing "/"; the root is "".
  [[nodiscard]] static std::string normalizePath(const std::string& path);

private:
  friend class PendingStorageDeleteHandle;
  struct Entry {
    std::string path;
    bool isFolder = false;
    int count = 0;
  };
  struct Bucket {
    std::map<std::string, Entry> entries;
    PendingStorageDeleteCounter changes;
  };

  [[nodiscard]] static std::map<std::string, std::unique_ptr<Bucket>>& buckets();
  [[nodiscard]] static Bucket& bucketFor(const std::string& scopeKey);
  [[nodiscard]] static std::string entryKey(bool isFolder, const std::string& normalizedPath);
};

}  // namespace tandrel::studio
