// Data URLs of pending attachments.

#include "conversation/attachments/pending_data_url.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace tandrel::chat {

namespace {

int hexValue(QChar c) {
  if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
  if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
  return -1;
}

// Percent escapes decoded, the rest taken as UTF-8; a bad escape or bytes
// that are not UTF-8 give nothing.
std::optional<QByteArray> percentDecoded(const QString& data) {
  QByteArray bytes;
  bytes.reserve(data.size());
  // A run of plain characters is converted in one piece, so a surrogate pair is never split; i
  // then stops on the run's last character because the loop adds one.
  for (qsizetype i = 0; i < data.size(); ++i) {
    if (data[i] != u'%') {
      qsizetype end = i;
      while (end < data.size() && data[end] != u'%') ++end;
      bytes += QStringView(data).sliced(i, end - i).toUtf8();
      i = end - 1;
      continue;
    }
    // Both digits must exist: "%4" at the end of the data is refused.
    if (i + 2 >= data.size()) return std::nullopt;
    const int high = hexValue(data[i + 1]);
    const int low = hexValue(data[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%41" gives 4 * 16 + 1 = 65, the byte "A". One character may take several escapes, so UTF-8
    // is checked only over the whole result.
    bytes += char(high * 16 + low);
    i += 2;
  }
  // Stateless makes a sequence cut off at the end an error. The decoder works lazily, so the
  // QString must be built before hasError means anything.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  (void)QString(utf8.decode(bytes));
  if (utf8.hasError()) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<PendingDataUrl> decodePendingDataUrl(const QString& url) {
  // "data:text/plain;base64,SGk=" captures "text/plain", ";base64" and "SGk=", which decodes to
  // "Hi". The dot option lets the data contain line breaks.
  static const QRegularExpression pattern(QStringLiteral("^data:([^;,]+)?(;base64)?,(.*)$"),
                                          QRegularExpression::DotMatchesEverythingOption);
  const auto match = pattern.match(url.trimmed());
  if (!match.hasMatch() || !match.hasCaptured(3)) return std::nullopt;
  QString mediaType = match.captured(1).trimmed();
  if (mediaType.isEmpty()) mediaType = QStringLiteral("application/octet-stream");
  const QString data = match.captured(3);
  if (match.hasCaptured(2)) {
    auto decoded = QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1 loses characters outside Latin-1, so the check for non-ASCII input reads the
    // original string.
    for (const QChar c : data) {
      if (c.unicode() > 0x7f) return std::nullopt;
    }
    if (!decoded) return std::nullopt;
    return PendingDataUrl{*decoded, mediaType};
  }
  auto bytes = percentDecoded(data);
  if (!bytes) return std::nullopt;
  return PendingDataUrl{*bytes, mediaType};
}

}  // namespace tandrel::chat
