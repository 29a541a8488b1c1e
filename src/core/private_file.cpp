/*
 * Reads and replaces small private files through POSIX calls, turning failures into exceptions
 * that carry the path and the system's reason. A write goes to a temporary file that is renamed
 * over the target only once its content is flushed, so readers see the old content or the new. A
 * caller that reads, changes and writes back takes the lock first and holds it until the write is
 * done.
 */
#include "core/private_file.h"

#include <QDir>
#include <QString>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tandrel {

namespace {

// The error number is a parameter because clean-up before the throw may overwrite errno.
[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
  throw FileSystemError(what + " " + path + ": " + std::strerror(error));
}

// Retries a system call interrupted by a signal.
template <class F>
auto retrying(F&& call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

void closeQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

std::string parentDirectory(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void ensurePrivateDirectory(const std::string& dir) {
  auto parent = parentDirectory(dir);
  if (!QDir().mkpath(QString::fromStdString(parent))) {
    throw FileSystemError("Cannot create the folder " + parent);
  }
  // Created with 0700 at once, so the folder is never open to others, not even briefly; mkpath
  // above makes only the parents.
  if (::mkdir(dir.c_str(), 0700) == 0) return;
  if (errno != EEXIST) fail("Cannot create the folder", dir, errno);
  struct stat info{};
  if (::stat(dir.c_str(), &info) != 0) fail("Cannot inspect the folder", dir, errno);
  if (!S_ISDIR(info.st_mode)) throw FileSystemError("Not a folder: " + dir);
  // 0755 & 077 leaves 055, so the mode is reset; 0700 & 077 is 0 and needs no chmod.
  if ((info.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    fail("Cannot restrict the permissions of", dir, errno);
  }
}

std::optional<std::string> readFileIfExists(const std::string& path) {
  int fd = retrying([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) {
    // Only a missing file gives none; an empty one gives an empty string.
    if (errno == ENOENT) return std::nullopt;
    fail("Cannot open", path, errno);
  }
  std::string content;
  char buffer[16384];
  while (true) {
    auto n = retrying([&] { return ::read(fd, buffer, sizeof buffer); });
    if (n < 0) {
      int error = errno;
      closeQuietly(fd);
      fail("Cannot read", path, error);
    }
    if (n == 0) break;
    content.append(buffer, std::size_t(n));
  }
  closeQuietly(fd);
  return content;
}

void writeFileAtomically(const std::string& path, std::string_view content) {
  std::string temp = path + ".tmp-XXXXXX";
  int fd = ::mkstemp(temp.data());  // mode 0600
  if (fd < 0) fail("Cannot create a temporary file for", path, errno);
  // Does not return, since fail throws. It holds fd by reference, so a descriptor set to -1 is not
  // closed again.
  auto abandon = [&](const char* what) {
    int error = errno;
    closeQuietly(fd);
    ::unlink(temp.c_str());
    fail(what, path, error);
  };
  if (::fchmod(fd, 0600) != 0) abandon("Cannot set the permissions of");
  std::size_t written = 0;
  while (written < content.size()) {
    // A write may take only part: if 4096 of 10000 bytes go out, the next call starts at 4096 with
    // 5904 left.
    auto n = retrying([&] { return ::write(fd, content.data() + written, content.size() - written); });
    if (n < 0) abandon("Cannot write");
    written += std::size_t(n);
  }
  // Flushed before the rename, or a crash could leave the new name on incomplete data.
  if (::fsync(fd) != 0) abandon("Cannot flush");
  if (::close(fd) != 0) {
    fd = -1;
    abandon("Cannot close");
  }
  fd = -1;
  if (::rename(temp.c_str(), path.c_str()) != 0) abandon("Cannot replace");
  // Make the rename itself durable.
  int dirFd = ::open(parentDirectory(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Best effort: the new content is already in place, so a failure here is not reported.
  if (dirFd >= 0) {
    (void)::fsync(dirFd);
    ::close(dirFd);
  }
}

std::optional<FileLock> FileLock::tryLock(const std::string& path) {
  // The lock has its own file because the rename puts a new file at `path`, and a flock stays with
  // the old one.
  const auto lockPath = path + ".lock";
  int fd = retrying([&] { return ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); });
  if (fd < 0) fail("Cannot open the lock file", lockPath, errno);
  const int locked = retrying([&] { return ::flock(fd, LOCK_EX | LOCK_NB); });
  if (locked != 0) {
    const int error = errno;
    closeQuietly(fd);
    if (error == EWOULDBLOCK) return std::nullopt;
    fail("Cannot lock", lockPath, error);
  }
  return FileLock(fd);
}

// The source is left with -1, so the lock is released only once.
FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace tandrel
