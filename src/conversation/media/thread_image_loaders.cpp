/*
 * Turns an image reference into bytes with a type, either from text that carries the picture
 * itself or from one row of a room's dataset table. loadGeneratedThreadImageRecordFromUri tries
 * the data reading first and then parses a dataset address, while loadGeneratedThreadImageRecord
 * builds a fixed address from an image id. Both end in loadThreadImageRow, which runs the query
 * and checks the cells. No state is kept between calls.
 */
#include "conversation/media/thread_image_loaders.h"

#include "core/text_codec.h"
#include "tandrel/client/room_client.h"
#include "tandrel/datasets/datasets_client.h"
#include "yaml/percent_decoding.h"

#include <QUrl>
#include <QUrlQuery>

namespace tandrel::chat {
namespace {

// Trims both candidates, so a blank declared type counts as missing. Letter case is kept;
// ImageMime lower-cases when it is asked.
QString typeOr(const QString& declared, const QString& fallback) {
  const QString type = declared.trimmed();
  if (!type.isEmpty()) return type;
  const QString second = fallback.trimmed();
  return second.isEmpty() ? QStringLiteral("image/png") : second;
}

// The row's bytes: a binary cell, or a list of integers (each a byte).
std::optional<QByteArray> rowBytes(const ArrowValue& cell) {
  // An empty list yields an empty byte array, not none. One bad item rejects the whole cell: [137,
  // 80] gives two bytes, [137, 300] gives none.
  if (cell.kind() == ArrowValue::Kind::bytes) return cell.bytes().toByteArray();
  if (cell.kind() != ArrowValue::Kind::list) return std::nullopt;
  QByteArray bytes;
  bytes.reserve(qsizetype(cell.items().size()));
  for (const auto& item : cell.items()) {
    const auto value = item.asInt64();
    if (item.kind() != ArrowValue::Kind::integer || !value || *value < 0 || *value > 255) return std::nullopt;
    bytes.append(char(*value));
  }
  return bytes;
}

}  // namespace

ThreadImageLookupResult threadImageRecordFromDataUri(const QString& url, const QString& fallbackType) {
  const QString text = url.trimmed();
  if (!text.startsWith(QStringLiteral("data:"))) return std::nullopt;
  // Only the first comma ends the header; later ones belong to the payload.
  const auto comma = text.indexOf(',');
  if (comma < 0) return std::nullopt;
  // Skips the five characters of "data:". In "data:image/gif;base64,AAAA" the comma is at 21, so
  // mid(5, 16) gives "image/gif;base64".
  const QString header = text.mid(5, comma - 5);
  const QString payload = text.mid(comma + 1).trimmed();
  if (payload.isEmpty()) return std::nullopt;
  const QStringList parts = header.split(';');
  bool base64 = false;
  for (const auto& part : parts) base64 = base64 || part.trimmed().toLower() == "base64";
  try {
    ThreadImageRecord record;
    // split yields at least one part even for an empty header, so front() is valid; a header of
    // ";base64" has a blank first part and takes the fallback type.
    record.mimeType = typeOr(parts.front(), fallbackType);
    const std::string payloadText = payload.toStdString();
    record.bytes = base64 ? base64Decode(payloadText) : QByteArray::fromStdString(yaml::percentDecode(payloadText));
    return record;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<ThreadImageDatasetAddress> parseThreadImageDatasetAddress(const QString& address) {
  const QUrl url(address.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != "dataset") return std::nullopt;
  ThreadImageDatasetAddress parsed;
  parsed.id = QUrlQuery(url).queryItemValue("id", QUrl::FullyDecoded).trimmed().toStdString();
  if (parsed.id.empty()) return std::nullopt;
  std::vector<std::string> tablePath;
  const QString host = url.host(QUrl::FullyDecoded).trimmed();
  if (!host.isEmpty()) tablePath.push_back(host.toStdString());
  for (const auto& segment : url.path(QUrl::FullyDecoded).split('/')) {
    // The path starts with "/", so split gives an empty first segment, which must not become a
    // name.
    if (!segment.trimmed().isEmpty()) tablePath.push_back(segment.toStdString());
  }
  if (tablePath.empty()) return std::nullopt;
  parsed.table = tablePath.back();
  tablePath.pop_back();
  parsed.namespacePath = std::move(tablePath);
  return parsed;
}

// The strings and the address are taken by value, so the coroutine frame owns them across the
// co_await. The room is only borrowed and must be alive when the body runs.
async::Task<ThreadImageLookupResult> loadThreadImageRow(RoomClient* room, QString fallbackType,
                                                        ThreadImageDatasetAddress address) {
  if (!room || address.id.empty()) co_return std::nullopt;
  DatasetSearch search;
  // Left unset for an empty path, which selects the default namespace.
  if (!address.namespacePath.empty()) search.namespacePath = address.namespacePath;
  // The id goes out as a JSON literal: an id holding quotes stays one value.
  search.where = DatasetWhere::equals({{"id", ArrowValue(address.id)}});
  search.select = std::vector<std::string>{"data", "mime_type"};
  search.limit = 1;
  std::vector<ArrowRow> rows;
  try {
    auto searching = room->datasets().searchTable(address.table, std::move(search));
    const ArrowTable table = co_await searching;
    rows = table.toRows();
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  if (rows.empty()) co_return std::nullopt;
  const auto* data = rows.front().find("data");
  auto bytes = data ? rowBytes(*data) : std::nullopt;
  if (!bytes) co_return std::nullopt;
  // A missing or non-text type does not reject the row: declared stays empty and typeOr moves on
  // to the fallback.
  const auto* type = rows.front().find("mime_type");
  const QString declared =
      type && type->kind() == ArrowValue::Kind::text ? QString::fromStdString(type->text()) : QString();
  co_return ThreadImageRecord{std::move(*bytes), typeOr(declared, fallbackType)};
}

async::Task<ThreadImageLookupResult> loadGeneratedThreadImageRecord(RoomClient* room, QString fallbackType,
                                                                    QString imageId) {
  const std::string id = imageId.trimmed().toStdString();
  if (id.empty() || !room) co_return std::nullopt;
  auto loading = loadThreadImageRow(room, std::move(fallbackType), ThreadImageDatasetAddress{"images", {}, id});
  co_return co_await loading;
}

async::Task<ThreadImageLookupResult> loadGeneratedThreadImageRecordFromUri(RoomClient* room, QString fallbackType,
                                                                           QString address) {
  // Tried before the room check, so a data URL loads without a room. It only borrows fallbackType,
  // which must still be intact for the move below. A malformed data URL falls through and is
  // refused by the dataset parser for its scheme.
  if (auto record = threadImageRecordFromDataUri(address, fallbackType)) co_return record;
  if (!room) co_return std::nullopt;
  auto parsed = parseThreadImageDatasetAddress(address);
  if (!parsed) co_return std::nullopt;
  auto loading = loadThreadImageRow(room, std::move(fallbackType), std::move(*parsed));
  co_return co_await loading;
}

}  // namespace tandrel::chat
