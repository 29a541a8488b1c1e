#pragma once

// Files that hold tokens: kept in folders with mode 0700 as files with mode
// 0600, replaced atomically (a temporary file in the same folder, flushed to
// disk, then renamed over the old one) and changed under an advisory lock, so
// that a crash in mid-write or a second writer never leaves a torn file and
// other users of the machine cannot read them.

#include "core/errors.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

// A failed file system operation; the text names the path and the system's
// reason, never the content.
class FileSystemError final : public Error {
public:
  using Error::Error;
  [[nodiscard]] const char* kind() const noexcept override { return "FileSystemError"; }
};

// Creates `dir` with any missing parents. The folder itself gets mode 0700;
// an existing one loses its group and other permissions.
void ensurePrivateDirectory(const std::string& dir);

// The folder part of `path` ("." when it has none).
[[nodiscard]] std::string parentDirectory(const std::string& path);

// The whole file, or none when it does not exist.
[[nodiscard]] std::optional<std::string> readFileIfExists(const std::string& path);

// Replaces the file at `path` by `content` (mode 0600). The folder must exist.
void writeFileAtomically(const std::string& path, std::string_view content);

// An exclusive advisory lock (flock) on the file `path` + ".lock", held while
// the object lives, so that read-modify-write cycles of several processes do
// not interleave. Taking it never waits: code on the event loop retries on
// its clock (async/file_lock_wait.h).
class FileLock final {
public:
  // The lock, or none while another holder has it. Throws FileSystemError
  // when the lock file cannot be opened or locked for another reason.
  [[nodiscard]] static std::optional<FileLock> tryLock(const std::string& path);

  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

private:
  explicit FileLock(int fd) : fd_(fd) {}
  void release();

  int fd_ = -1;
};

}  // namespace tandrel
