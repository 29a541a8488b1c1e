/*
 * Downloads a stored attachment into a private temporary folder and passes the file to the share
 * channel. The download checks the name, asks storage for an address, makes the folder and streams
 * the response into an exclusively created file, which must be finished before its path is handed
 * on. Folders are recorded in one process-wide list: a failed download removes its own at once,
 * and the rest go when the application ends.
 */
#include "conversation/attachments/thread_attachment_share.h"

#include "engine/method_channel.h"
#include "tandrel/client/room_client.h"
#include "tandrel/common/http_exchange.h"
#include "tandrel/services/storage_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

namespace tandrel::chat {

namespace {

// Owns the folders on disk, not just their names, hence no copying: a destroyed copy would delete
// folders still in use.
struct ShareFolders {
  std::vector<QString> paths;
  ShareFolders() = default;
  ShareFolders(const ShareFolders&) = delete;
  ShareFolders& operator=(const ShareFolders&) = delete;
  ~ShareFolders() { removeAll(); }
  void removeAll() {
    // The list is emptied before the deletions, so the later run from the destructor finds nothing
    // left to remove.
    for (const auto& path : std::exchange(paths, {})) QDir(path).removeRecursively();
  }
};

ShareFolders& shareFolders() {
  static ShareFolders folders;
  return folders;
}

void removeFoldersAtExit() { shareFolders().removeAll(); }

void removeFolder(const QString& path) {
  auto& paths = shareFolders().paths;
  std::erase(paths, path);
  QDir(path).removeRecursively();
}

// Reads errno, so call it straight after the failing call, before anything else can change it.
std::string systemError(const char* what, const QString& path) {
  return std::string(what) + " " + path.toStdString() + ": " + std::strerror(errno);
}

}  // namespace

HttpStatusException::HttpStatusException(int status, std::string url)
    : Error("Download failed with status " + std::to_string(status)), status_(status), url_(std::move(url)) {}

std::optional<QString> plainShareFileName(const QString& path) {
  // "a/b.txt" gives "b.txt"; "a/b/" gives an empty segment and therefore no name.
  const QString last = path.section(u'/', -1);
  QString name;
  name.reserve(last.size());
  for (const QChar c : last) {
    if (c.category() != QChar::Other_Control) name.append(c);
  }
  if (name.isEmpty() || name == u"." || name == u"..") return std::nullopt;
  return name;
}

QString makePrivateShareFolder() {
  QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tandrel-share-XXXXXX"));
  if (!folder.isValid()) throw StateError("Could not make a folder for the share: " + folder.errorString().toStdString());
  // Without this the QTemporaryDir would delete the folder when this function returns. Until the
  // path is recorded below, a failure has to remove the folder itself.
  folder.setAutoRemove(false);
  const QString path = folder.path();
  // mkdtemp gives 0700 already; say so regardless of how it was made.
  if (::chmod(QFile::encodeName(path).constData(), S_IRWXU) != 0) {
    // The message is built before the removal, which may overwrite errno.
    const auto error = systemError("Could not restrict", path);
    QDir(path).removeRecursively();
    throw StateError(error);
  }
  // A static initializer runs once, so the exit routine is registered a single time however many
  // folders are made.
  static const bool registered = [] {
    qAddPostRoutine(removeFoldersAtExit);
    return true;
  }();
  (void)registered;
  shareFolders().paths.push_back(path);
  return path;
}

void removePrivateShareFolders() { shareFolders().removeAll(); }

ExclusiveShareFile::ExclusiveShareFile(QString path) : path_(std::move(path)) {
  // An existing file or link of that name makes the open fail instead of being reused, and
  // O_CLOEXEC keeps the descriptor out of programs this process starts.
  fd_ = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
               S_IRUSR | S_IWUSR);
  if (fd_ < 0) throw StateError(systemError("Could not create", path_));
}

ExclusiveShareFile::~ExclusiveShareFile() {
  if (fd_ >= 0) ::close(fd_);
}

void ExclusiveShareFile::write(const QByteArray& piece) {
  const char* data = piece.constData();
  qsizetype left = piece.size();
  while (left > 0) {
    // write may take fewer bytes than asked, so the loop advances by what was taken; a signal
    // before any byte was written just means trying again.
    const auto written = ::write(fd_, data, std::size_t(left));
    if (written < 0) {
      if (errno == EINTR) continue;
      throw StateError(systemError("Could not write", path_));
    }
    data += written;
    left -= written;
  }
}

void ExclusiveShareFile::finish() {
  if (fd_ < 0) return;
  const bool synced = ::fsync(fd_) == 0;
  const bool closed = ::close(fd_) == 0;
  // Cleared even on failure, so that neither the destructor nor a second finish closes a
  // descriptor number that may since have been reused.
  fd_ = -1;
  if (!synced || !closed) throw StateError(systemError("Could not write", path_));
}

async::Future<SharedAttachmentFile> downloadAttachmentForShare(RoomClient& room, QString path) {
  // The name is checked before storage is asked for anything.
  const auto name = plainShareFileName(path);
  if (!name) throw StateError("The attachment's path names no file: " + path.toStdString());
  auto lookup = room.storage().downloadUrl(path.toStdString());
  const std::string address = co_await lookup;
  const QUrl url(QString::fromStdString(address));
  // Only a web address is fetched; a room's answer cannot make this read a
  // local file or anything else the network stack would open.
  if (url.scheme() != u"https" && url.scheme() != u"http") {
    throw StateError("The attachment's download address is not a web address");
  }
  const QString folder = makePrivateShareFolder();
  std::exception_ptr failure;
  try {
    auto file = std::make_shared<ExclusiveShareFile>(folder + u'/' + *name);
    HttpExchangeRequest request;
    request.url = url;
    request.maxResponseBytes = std::numeric_limits<qint64>::max();
    // The sink shares ownership of the file, which keeps it open for as long as pieces can arrive.
    request.bodySink = [file](const QByteArray& piece) { file->write(piece); };
    auto exchange = sendHttpExchange(std::move(request));
    const HttpExchangeResponse response = co_await exchange;
    // The status is checked after the exchange, when an error's body may already be in the file;
    // removing the folder below discards it.
    if (response.status < 200 || response.status > 299) {
      throw HttpStatusException(response.status,
                                url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toStdString());
    }
    file->finish();
    SharedAttachmentFile shared{file->path(), std::nullopt};
    // Only the name's extension is matched, not the content. The default type,
    // application/octet-stream, counts as unknown.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(*name, QMimeDatabase::MatchExtension);
    if (type.isValid() && !type.isDefault()) shared.mimeType = type.name();
    co_return shared;
  } catch (...) {
    failure = std::current_exception();
  }
  // Every failure after the folder was made comes through here and is rethrown unchanged once the
  // folder is gone.
  removeFolder(folder);
  std::rethrow_exception(failure);
}

async::Future<void> shareThreadAttachment(RoomClient& room, QString path, std::optional<QRect> origin) {
  auto download = downloadAttachmentForShare(room, std::move(path));
  const SharedAttachmentFile file = co_await download;
  // Both lists run in parallel with one entry each; an unknown type sends null in place of the
  // whole list.
  Json arguments{{"paths", Json::array({file.filePath.toStdString()})},
                 {"mimeTypes", file.mimeType ? Json::array({file.mimeType->toStdString()}) : Json(nullptr)}};
  // Where a sheet that has an anchor shows; the desktop's file manager has none.
  if (origin) {
    arguments["origin"] = {{"x", origin->x()}, {"y", origin->y()}, {"width", origin->width()},
                           {"height", origin->height()}};
  }
  auto shown = engine::MethodChannel("tandrel/share").invokeMethod("shareFiles", std::move(arguments));
  co_await shown;
}

}  // namespace tandrel::chat
