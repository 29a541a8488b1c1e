#pragma once

// The local key-value store for small strings: what the application keeps
// between runs (the sign-in tokens and their expiry, the verifier of a
// sign-in under way, the last project). Reads see every write at once.
//
// FileKeyValueStore keeps its entries as one JSON object of strings in a
// private file (mode 0600 in a folder with mode 0700). Every change re-reads
// the file under its advisory lock, applies itself and replaces the file
// atomically, so two running copies of the application do not drop each
// other's entries. While another process holds the lock, changes wait for it
// on the current clock, in order, without stopping the event loop. A write
// that fails is logged and the change stays in memory; the store reports no
// failure to its callers.

#include "async/future.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::auth {

class KeyValueStore {
public:
  virtual ~KeyValueStore() = default;
  [[nodiscard]] virtual std::optional<std::string> get(std::string_view key) const = 0;
  virtual void set(std::string_view key, std::string value) = 0;
  virtual void remove(std::string_view key) = 0;
  virtual void clear() = 0;
};

using KeyValueEntries = std::map<std::string, std::string, std::less<>>;

// Entries in memory only (tests, and a fallback nothing else needs).
class MemoryKeyValueStore final : public KeyValueStore {
public:
  [[nodiscard]] std::optional<std::string> get(std::string_view key) const override;
  void set(std::string_view key, std::string value) override;
  void remove(std::string_view key) override;
  void clear() override;
  [[nodiscard]] const KeyValueEntries& entries() const { return entries_; }

private:
  KeyValueEntries entries_;
};

class FileKeyValueStore final : public KeyValueStore {
public:
  // Opens the store kept at `path`. A missing file is an empty store; a file
  // that cannot be read or is not a JSON object is logged and read as empty
  // (the next change replaces it).
  explicit FileKeyValueStore(std::string path);
  ~FileKeyValueStore() override;
  FileKeyValueStore(const FileKeyValueStore&) = delete;
  FileKeyValueStore& operator=(const FileKeyValueStore&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::optional<std::string> get(std::string_view key) const override;
  void set(std::string_view key, std::string value) override;
  void remove(std::string_view key) override;
  void clear() override;

private:
  void change(std::function<void(KeyValueEntries&)> apply);
  // Whether the lock was free (the pending changes are then written or dropped).
  bool tryWriteNow();
  async::Task<void> writeWhenLocked();
  void writePending();
  void dropPending(const std::string& reason);

  std::string path_;
  KeyValueEntries entries_;
  std::vector<std::function<void(KeyValueEntries&)>> pending_;
  bool waitingForLock_ = false;
  async::Lifetime lifetime_;
};

// The process's local store: opened once at start-up, then used by the token
// store and the pages.

// "<generic data folder>/tandrel-studio/local_store.json".
[[nodiscard]] std::string defaultLocalStorePath();
// Opens the file-backed store at `path` as the process's store.
void openLocalStore(const std::string& path);
[[nodiscard]] bool isLocalStoreOpen();
// The process's store; StateError "The local store is not open" before
// `openLocalStore`.
[[nodiscard]] KeyValueStore& localStore();

// Installs `store` as the process's store while it lives (tests).
class ScopedLocalStore final {
public:
  explicit ScopedLocalStore(KeyValueStore& store);
  ~ScopedLocalStore();
  ScopedLocalStore(const ScopedLocalStore&) = delete;
  ScopedLocalStore& operator=(const ScopedLocalStore&) = delete;

private:
  KeyValueStore* previous_;
};

}  // namespace tandrel::auth
