/*
 * Turns dropped addresses into named byte streams with their sizes. For a folder, a worker walks
 * the tree and returns plain paths and lengths; resolveFolderDrop then pairs each with a stream,
 * yielding to the loop as it goes. A single file is checked directly by readDroppedFile, without
 * the worker. A folder that cannot be listed fails the whole drop, while an entry that vanishes
 * during the walk is left out.
 */
#include "conversation/attachments/folder_drop.h"

#include "async/worker.h"
#include "conversation/attachments/local_file_stream.h"
#include "core/errors.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tandrel::chat {

namespace fs = std::filesystem;

namespace {

// What the worker hands back: plain values only.
struct ListedFile {
  QString relativePath;
  QString absolutePath;
  std::int64_t length = 0;
};

[[noreturn]] void listingFailed(const fs::path& folder, const std::error_code& error) {
  throw FileReadError("Cannot list " + folder.string() + ": " + error.message());
}

// The longest run of building streams, in milliseconds, before resolveFolderDrop yields; it is
// checked after each file.
constexpr qint64 kFolderDropSliceMs = 8;

bool isHidden(const fs::path& name) { return name.native().starts_with('.'); }

// Appends the files below folder to out, depth first. prefix is the path from the dropped folder
// to this one, empty at the top.
void listFolder(const fs::path& folder, const QString& prefix, std::vector<ListedFile>& out) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) listingFailed(folder, error);
  std::vector<fs::directory_entry> entries;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) listingFailed(folder, error);
    // Filtered before recursion, so nothing below a hidden folder is visited either.
    if (!isHidden(it->path().filename())) entries.push_back(*it);
  }
  // A failed increment makes the iterator equal to end, so the loop stops before its own check and
  // the error has to be caught here.
  if (error) listingFailed(folder, error);
  // Each folder's entries by name, so the files come in an order people
  // recognise and the same order every time.
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
  for (const auto& entry : entries) {
    const QString name = QString::fromStdString(entry.path().filename().string());
    // The top level adds no separator: "a.txt" stays "a.txt", while the same name under "src"
    // becomes "src/a.txt".
    const QString relative = prefix.isEmpty() ? name : prefix + '/' + name;
    // Reads the entry itself and not a link's target, so a link to a parent folder cannot make the
    // recursion endless.
    const fs::file_status status = entry.symlink_status(error);
    if (error) continue;  // gone since it was listed
    if (fs::is_directory(status)) {
      listFolder(entry.path(), relative, out);
    } else if (fs::is_regular_file(status)) {
      const auto size = entry.file_size(error);
      if (error) continue;
      out.push_back({relative, QString::fromStdString(entry.path().string()), static_cast<std::int64_t>(size)});
    }
    // Links, sockets, devices and pipes are not files to upload.
  }
}

}  // namespace

std::int64_t FolderDropPayload::totalLength() const {
  std::int64_t total = 0;
  for (const auto& file : files) total += file.length;
  return total;
}

bool folderDropNeedsConfirmation(const FolderDropPayload& payload) {
  // Both limits are exclusive: exactly 100 files totalling exactly 100 MiB pass without a
  // question, and one more file or byte asks.
  return payload.files.size() > kFolderDropConfirmFiles || payload.totalLength() > kFolderDropConfirmBytes;
}

// The address is taken by value because the coroutine may outlive the caller's object.
async::Task<std::optional<FolderDropPayload>> resolveFolderDrop(QUrl uri) {
  if (!uri.isLocalFile()) co_return std::nullopt;
  // Cleaning drops a trailing slash, without which fileName() below would be empty: "/home/proj/"
  // yields "proj".
  const QString path = QDir::cleanPath(uri.toLocalFile());
  const QFileInfo info(path);
  if (!info.isDir()) co_return std::nullopt;
  // The worker gets its own copy of the path and returns the list by value, so the two sides share
  // no state.
  auto listing = async::runOnWorker<std::vector<ListedFile>>([folder = path.toStdString()] {
    std::vector<ListedFile> files;
    listFolder(fs::path(folder), QString(), files);
    return files;
  });
  const std::vector<ListedFile> files = co_await listing;
  FolderDropPayload payload;
  payload.folderName = info.fileName();
  payload.files.reserve(files.size());
  // Thousands of files are a run of small steps; the loop gets its turn in
  // between.
  QElapsedTimer sinceTurn;
  sinceTurn.start();
  for (const auto& file : files) {
    payload.files.push_back({file.relativePath, openLocalFileStream(file.absolutePath), file.length});
    if (sinceTurn.elapsed() >= kFolderDropSliceMs) {
      auto turn = async::nextLoopTurn();
      co_await turn;
      sinceTurn.restart();
    }
  }
  co_return payload;
}

DroppedFile readDroppedFile(const QUrl& uri) {
  if (!uri.isLocalFile()) {
    // The address itself is not repeated: a web address may carry a token.
    throw ArgumentError("uri", "Only local files can be dropped (this item is a \"" + uri.scheme().toStdString() +
                        "\" address).");
  }
  const QString path = uri.toLocalFile();
  const QFileInfo info(path);
  const QString name = info.fileName();
  // A path that ends in "/" has an empty file name.
  if (name.isEmpty()) throw ArgumentError("uri", "The dropped file has no name.");
  if (!info.exists()) throw FileReadError("Cannot read " + path.toStdString() + ": it does not exist");
  // QFileInfo follows links, so a dropped link to a regular file is accepted here, unlike links
  // inside a dropped folder.
  if (!info.isFile()) throw FileReadError("Cannot read " + path.toStdString() + ": it is not a file");
  if (!info.isReadable()) throw FileReadError("Cannot read " + path.toStdString() + ": permission denied");
  return {name, openLocalFileStream(path), info.size()};
}

QString folderDropFileName(const QString& folderName, const QString& relativePath) {
  if (relativePath.isEmpty()) return folderName;
  QString relative = relativePath;
  // Backslashes become separators: "proj" with "src\a.txt" gives "proj/src/a.txt".
  relative.replace('\\', '/');
  return folderName + '/' + relative;
}

}  // namespace tandrel::chat
