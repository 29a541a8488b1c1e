#pragma once

// Taking a file's advisory lock from the event loop: another process may
// hold it for a moment, and the loop must not stop while it does.

#include "async/clock.h"
#include "async/future.h"
#include "core/private_file.h"

#include <memory>
#include <string>

namespace tandrel::async {

// The lock of `path` (see FileLock). While another holder has it, tries again
// every 10 ms on the current clock; after `timeout` fails with
// FileSystemError "Timed out waiting for the lock on <path>".
[[nodiscard]] Task<std::shared_ptr<FileLock>> lockFile(std::string path, Duration timeout = seconds(2));

}  // namespace tandrel::async
