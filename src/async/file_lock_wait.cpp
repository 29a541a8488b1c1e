/*
 * Polls for a file lock in a coroutine, suspending between tries so that the event loop keeps
 * running.
 */
#include "async/file_lock_wait.h"

namespace tandrel::async {

Task<std::shared_ptr<FileLock>> lockFile(std::string path, Duration timeout) {
  const auto deadline = now().micros() + timeout.count();
  while (true) {
    if (auto lock = FileLock::tryLock(path)) co_return std::make_shared<FileLock>(std::move(*lock));
    // Checked after a try, so a zero timeout still makes one.
    if (now().micros() >= deadline) throw FileSystemError("Timed out waiting for the lock on " + path);
    co_await delay(milliseconds(10));
  }
}

}  // namespace tandrel::async
