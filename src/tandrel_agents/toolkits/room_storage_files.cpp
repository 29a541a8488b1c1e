/*
 * Tells whether a stored file can be shown as text, cuts long texts into pages, derives a file
 * name from a path and gathers a download stream into one file object. The functions share no
 * state. The download judges the announced size before it collects any data, and its result
 * carries the name and MIME type by which the text check can then classify it.
 */
#include "tandrel_agents/toolkits/room_storage_files.h"

#include <QStringList>
#include <array>
#include <string_view>

#include "async/stream_queue.h"
#include "tandrel/common/lenient_numbers.h"
#include "tandrel/room/room_server_exception.h"
#include "tandrel/services/storage_client.h"

namespace tandrel {

namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// stay intact.
std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

// The MIME type can only say yes; otherwise the name decides. "application/json; charset=utf-8" is
// not an exact match, so such a file counts as text only through an ending such as ".json".
bool isTextLikeFile(const std::string& mimeType, const std::string& name) {
  const std::string mime = lowered(mimeType);
  if (mime.starts_with("text/") || mime == "application/json" || mime == "application/xml" || mime == "image/svg+xml") {
    return true;
  }
  static constexpr std::array<std::string_view, 12> kExtensions = {".csv", ".htm", ".html", ".js",  ".json", ".md",
                                                                   ".txt", ".ts",  ".tsx",  ".xml", ".yaml", ".yml"};
  const std::string lowerName = lowered(name);
  for (const auto extension : kExtensions) {
    if (lowerName.ends_with(extension)) return true;
  }
  return false;
}

// Positions count UTF-16 code units, and `offset` must not be negative. With 10 characters, offset
// 4 and limit 3 the result is characters 4 to 6 and a note "truncated at 7 of 10"; that 7 is the
// offset at which the next slice continues.
QString sliceStorageText(const QString& text, std::int64_t offset, qsizetype limit) {
  const auto length = text.size();
  // Both cuts fall between characters: an offset inside a surrogate pair
  // starts at the pair, and a limit inside one ends before it.
  auto splitsPair = [&](qsizetype at) {
    return at > 0 && at < length && text[at - 1].isHighSurrogate() && text[at].isLowSurrogate();
  };
  // Compared in 64 bits before narrowing, so a huge offset becomes the length and yields an empty
  // slice.
  qsizetype start = offset > std::int64_t(length) ? length : qsizetype(offset);
  if (splitsPair(start)) --start;
  qsizetype end = std::min<qsizetype>(length, start + limit);
  if (splitsPair(end)) --end;
  QString out = text.mid(start, end - start);
  if (end < length) {
    out += QStringLiteral("\n... truncated at %1 of %2 characters ...").arg(end).arg(length);
  }
  return out;
}

std::string storageBasename(const std::string& path) {
  QString normalized = QString::fromStdString(path);
  normalized.replace(u'\\', u'/');
  const auto segments = normalized.split(u'/', Qt::SkipEmptyParts);
  return segments.isEmpty() ? std::string("download") : segments.last().toStdString();
}

async::Task<std::shared_ptr<const FileContent>> downloadWithinLimit(StorageClient& storage, std::string path,
                                                                    std::int64_t maxBytes) {
  auto opening = storage.downloadStream(path);
  async::StreamQueue<ContentPtr> chunks(co_await opening);
  // The storage client checks the chunks' kinds, order and sizes; what comes
  // first is the start chunk with an announced size it has checked.
  const ContentPtr first = co_await chunks.next();
  // `start` points into the object that `first` owns, so `first` has to stay in scope while the
  // headers are read.
  const auto* start = contentAs<BinaryContent>(first);
  if (!start) throw RoomServerException("unexpected return type from storage.download");
  const auto size = lenient::service::integer(json::field(start->headers(), "size")).value_or(0);
  if (size > maxBytes) {
    chunks.cancel();
    throw RoomServerException("file '" + path + "' is too large: " + std::to_string(size) + " bytes (the limit is " +
                              std::to_string(maxBytes) + " bytes)");
  }
  const std::string name = start->headers().value("name", std::string());
  const std::string mimeType = start->headers().value("mime_type", std::string());
  QByteArray data;
  // Comes after the limit check, which keeps this allocation within `maxBytes`.
  data.reserve(qsizetype(size));
  while (co_await chunks.hasNext()) {
    const ContentPtr chunk = co_await chunks.next();
    if (const auto* binary = contentAs<BinaryContent>(chunk)) data += binary->data();
  }
  co_return std::make_shared<const FileContent>(std::move(data), name, mimeType);
}

}  // namespace tandrel
