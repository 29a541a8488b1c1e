/*
 * Keeps a process-wide map of buckets by scope key, each holding counted entries and a change
 * counter. A started deletion gets a handle that carries only the two keys, and completing it
 * looks the entry up again by them to take the count down. The counter is bumped after the entries
 * change, so a listener that asks again sees the new state. Nothing here locks the map, so calls
 * must not overlap between threads.
 */
#include "components/storage/pending_storage_deletes.h"

#include <QString>

namespace tandrel::studio {
namespace {

std::string trimmed(const std::string& text) {
  return QString::fromStdString(text).trimmed().toStdString();
}

}  // namespace

std::string PendingStorageDeleteScope::key() const { return trimmed(projectId) + ":" + trimmed(roomName); }

void PendingStorageDeleteCounter::increment() {
  ++value_;
  notifyListeners();
}

PendingStorageDeleteHandle::PendingStorageDeleteHandle(std::string scopeKey, std::string entryKey)
    : scopeKey_(std::move(scopeKey)), entryKey_(std::move(entryKey)) {}

void PendingStorageDeleteHandle::complete() {
  if (completed_) return;
  // Set before the listeners run, so one that completes this handle again returns at once.
  completed_ = true;
  auto& all = PendingStorageDeletes::buckets();
  const auto bucket = all.find(scopeKey_);
  if (bucket == all.end()) return;
  auto& entries = bucket->second->entries;
  const auto entry = entries.find(entryKey_);
  if (entry == entries.end()) return;
  // Two deletions of one path give a count of 2: the first completion leaves 1 and the entry
  // stays, the second reaches 0 and erases it.
  if (--entry->second.count <= 0) entries.erase(entry);
  bucket->second->changes.increment();
}

std::map<std::string, std::unique_ptr<PendingStorageDeletes::Bucket>>& PendingStorageDeletes::buckets() {
  static std::map<std::string, std::unique_ptr<Bucket>> all;
  return all;
}

PendingStorageDeletes::Bucket& PendingStorageDeletes::bucketFor(const std::string& scopeKey) {
  auto& slot = buckets()[scopeKey];
  if (!slot) slot = std::make_unique<Bucket>();
  return *slot;
}

std::string PendingStorageDeletes::entryKey(bool isFolder, const std::string& normalizedPath) {
  // The prefix keeps a file and a folder of the same path as separate entries.
  return (isFolder ? "folder:" : "file:") + normalizedPath;
}

std::string PendingStorageDeletes::normalizePath(const std::string& path) {
  std::string out = trimmed(path);
  const auto first = out.find_first_not_of('/');
  // Blank or nothing but slashes is the root.
  if (first == std::string::npos) return {};
  out.erase(0, first);
  out.erase(out.find_last_not_of('/') + 1);
  return out;
}

PendingStorageDeleteHandle PendingStorageDeletes::begin(bool isFolder, const std::string& path,
                                                        const PendingStorageDeleteScope& scope) {
  const auto normalized = normalizePath(path);
  const auto key = entryKey(isFolder, normalized);
  const auto scopeKey = scope.key();
  auto& bucket = bucketFor(scopeKey);
  // An existing entry is left as it is; a new one starts at 0 because the next line counts both
  // cases.
  auto [entry, added] = bucket.entries.try_emplace(key, Entry{normalized, isFolder, 0});
  ++entry->second.count;
  bucket.changes.increment();
  return {scopeKey, key};
}

bool PendingStorageDeletes::contains(bool isFolder, const std::string& path, const PendingStorageDeleteScope& scope) {
  const auto normalized = normalizePath(path);
  // A plain lookup, so asking about a room does not create a bucket for it.
  const auto bucket = buckets().find(scope.key());
  if (bucket == buckets().end()) return false;
  for (const auto& [key, entry] : bucket->second->entries) {
    if (entry.path.empty()) return true;
    if (entry.path == normalized && entry.isFolder == isFolder) return true;
    // The added "/" lets folder "a/b" cover "a/b/c" but not "a/bc".
    if (entry.isFolder && normalized.starts_with(entry.path + "/")) return true;
  }
  return false;
}

PendingStorageDeleteCounter& PendingStorageDeletes::listenableFor(const PendingStorageDeleteScope& scope) {
  // Creates the bucket if needed, so listening can begin before the room's first deletion.
  return bucketFor(scope.key()).changes;
}

}  // namespace tandrel::studio
