/*
 * Keeps string entries in memory and mirrors them into a JSON file that other processes may change
 * too. set(), remove() and clear() hand change() a function, which it applies to entries_ and
 * queues. If the lock is free, tryWriteNow() writes the queue at once; otherwise writeWhenLocked()
 * waits and writes whatever has gathered by then. Both rely on writePending() to replay the queue
 * on the file's current content, and on dropPending() when that fails.
 */
#include "auth/key_value_store.h"

#include "async/file_lock_wait.h"
#include "auth/quiet_json.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/logging.h"
#include "core/private_file.h"

#include <QStandardPaths>

#include <memory>

namespace tandrel::auth {

namespace {

const Logger& log() {
  static const Logger logger("tandrel.auth.local_store");
  return logger;
}

// Reads the store's file; entries whose value is not a string are dropped.
KeyValueEntries readEntries(const std::string& path) {
  KeyValueEntries entries;
  auto text = readFileIfExists(path);
  if (!text) return entries;
  auto json = parseJsonQuietly(*text, "The local store " + path);
  if (!json.is_object()) throw FormatError("The local store " + path + " is not a JSON object");
  for (auto it = json.begin(); it != json.end(); ++it) {
    if (it.value().is_string()) entries.emplace(it.key(), it.value().get<std::string>());
  }
  return entries;
}

std::string serialise(const KeyValueEntries& entries) {
  Json json = Json::object();
  for (const auto& [key, value] : entries) json[key] = value;
  return json::dump(json) + "\n";
}

KeyValueStore*& installedStore() {
  static KeyValueStore* store = nullptr;
  return store;
}

// Owns the store opened from a file. installedStore() only points, so a ScopedLocalStore can put a
// store there that is owned elsewhere.
std::unique_ptr<FileKeyValueStore>& opened() {
  static std::unique_ptr<FileKeyValueStore> store;
  return store;
}

}  // namespace

std::optional<std::string> MemoryKeyValueStore::get(std::string_view key) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void MemoryKeyValueStore::set(std::string_view key, std::string value) {
  entries_.insert_or_assign(std::string(key), std::move(value));
}

void MemoryKeyValueStore::remove(std::string_view key) {
  if (auto it = entries_.find(key); it != entries_.end()) entries_.erase(it);
}

void MemoryKeyValueStore::clear() { entries_.clear(); }

FileKeyValueStore::FileKeyValueStore(std::string path) : path_(std::move(path)) {
  try {
    entries_ = readEntries(path_);
  } catch (const std::exception& e) {
    log().warning(std::string("Starting with an empty local store: ") + e.what());
  }
}

std::optional<std::string> FileKeyValueStore::get(std::string_view key) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

FileKeyValueStore::~FileKeyValueStore() {
  // A last try for changes still waiting for the lock.
  if (!pending_.empty()) tryWriteNow();
}

void FileKeyValueStore::set(std::string_view key, std::string value) {
  // The closure holds its own copies and inserts without moving them out, since it runs twice: on
  // entries_ now and on the file's entries later.
  change([key = std::string(key), value = std::move(value)](KeyValueEntries& entries) {
    entries.insert_or_assign(key, value);
  });
}

void FileKeyValueStore::remove(std::string_view key) {
  change([key = std::string(key)](KeyValueEntries& entries) {
    if (auto it = entries.find(key); it != entries.end()) entries.erase(it);
  });
}

void FileKeyValueStore::clear() {
  change([](KeyValueEntries& entries) { entries.clear(); });
}

void FileKeyValueStore::change(std::function<void(KeyValueEntries&)> apply) {
  // The change is applied in memory first, so that reads see it even when
  // the file cannot be written.
  apply(entries_);
  pending_.push_back(std::move(apply));
  if (waitingForLock_) return;  // written in order once the lock is free
  if (!tryWriteNow()) {
    // Set before the call, as writeWhenLocked() clears it at its end; the other order could leave
    // it set for good.
    waitingForLock_ = true;
    writeWhenLocked().ignore();
  }
}

// False means only that the lock is held. A failed write returns true, so change() does not go on
// to wait for a lock.
bool FileKeyValueStore::tryWriteNow() {
  try {
    ensurePrivateDirectory(parentDirectory(path_));
    auto lock = FileLock::tryLock(path_);
    if (!lock) return false;
    writePending();
  } catch (const std::exception& e) {
    dropPending(e.what());
  }
  return true;
}

async::Task<void> FileKeyValueStore::writeWhenLocked() {
  co_await async::bind(lifetime_);
  try {
    const auto lock = co_await async::lockFile(path_);
    writePending();
  } catch (...) {
    dropPending(describeError(std::current_exception()));
  }
  // Reached after success and failure alike; left set, it would make change() queue later changes
  // without writing them.
  waitingForLock_ = false;
}

// Under the lock: the file as another process may have left it, with every
// waiting change applied in order.
void FileKeyValueStore::writePending() {
  // If the file holds a=1 and b=2 and the waiting change sets a to 3, file and memory both end
  // with a=3 and b=2. Only a FormatError lets the old content be replaced unread; other read
  // failures leave the file untouched.
  KeyValueEntries current;
  try {
    current = readEntries(path_);
  } catch (const FormatError& e) {
    log().warning(std::string("Replacing an unreadable local store: ") + e.what());
  }
  for (const auto& apply : pending_) apply(current);
  pending_.clear();
  writeFileAtomically(path_, serialise(current));
  // Comes last, so that a failed write leaves the memory entries as they were.
  entries_ = std::move(current);
}

void FileKeyValueStore::dropPending(const std::string& reason) {
  pending_.clear();
  log().warning("Unable to save the local store: " + reason);
}

std::string defaultLocalStorePath() {
  auto base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
  if (base.empty()) base = ".";
  return base + "/tandrel-studio/local_store.json";
}

void openLocalStore(const std::string& path) {
  // Destroys a store opened earlier, so references to it taken from localStore() end here.
  opened() = std::make_unique<FileKeyValueStore>(path);
  installedStore() = opened().get();
}

bool isLocalStoreOpen() { return installedStore() != nullptr; }

KeyValueStore& localStore() {
  if (!installedStore()) throw StateError("The local store is not open");
  return *installedStore();
}

// Nested scopes must end in reverse order, and `store` must outlive its scope.
ScopedLocalStore::ScopedLocalStore(KeyValueStore& store) : previous_(installedStore()) { installedStore() = &store; }

ScopedLocalStore::~ScopedLocalStore() { installedStore() = previous_; }

}  // namespace tandrel::auth
