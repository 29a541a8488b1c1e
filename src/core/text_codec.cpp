/*
 * Checks and converts UTF-8 and Base64. The whole-buffer decoders run firstInvalid over the input
 * first, so Qt's replacing decoder gets valid bytes and the error can name an offset.
 * Utf8StreamDecoder instead lets Qt replace bad bytes and carries the unfinished tail of one chunk
 * over to the next in pending_. Its chunks must therefore be passed in order, with finish() after
 * the last one.
 */
#include "core/text_codec.h"

#include "core/errors.h"

#include <QStringDecoder>

#include <cstdint>
#include <cstring>

namespace tandrel {

namespace {

// Returns the length of the valid UTF-8 sequence at `p`, 0 when invalid,
// -1 when the sequence is cut short by `end`.
int sequenceLength(const unsigned char* p, const unsigned char* end) {
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  int n;
  std::uint32_t cp;
  if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; }
  else return 0;
  for (int i = 1; i < n; ++i) {
    // A wrong byte met before `end` gives 0, not -1: E2 41 is invalid, while E2 82 is merely cut
    // short.
    if (p + i >= end) {
      return -1;
    }
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // Overlong forms are refused: C0 AF has the right bit patterns but gives cp 0x2F, below the
  // two-byte minimum of 0x80.
  if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000)) return 0;
  // Surrogates are not characters of their own: ED A0 80 gives 0xD800 and is refused.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// Offset of the first invalid byte, or -1 when all is valid.
qsizetype firstInvalid(QByteArrayView bytes) {
  auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  auto* end = p + bytes.size();
  auto* begin = p;
  while (p < end) {
    // Eight ASCII bytes at a time: most text (and every JSON answer's syntax) is ASCII.
    while (end - p >= 8) {
      std::uint64_t word = 0;
      // memcpy reads at any alignment, and byte order does not matter because the mask tests the
      // top bit of all eight bytes.
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ULL) break;
      p += 8;
    }
    // The loop above can use up the input exactly, and *p would then read past the end.
    if (p == end) break;
    if (*p < 0x80) { ++p; continue; }
    int n = sequenceLength(p, end);
    // The input is complete here, so a sequence cut short (-1) counts as invalid too.
    if (n <= 0) return p - begin;
    p += n;
  }
  return -1;
}

}  // namespace

bool isValidUtf8(QByteArrayView bytes) { return firstInvalid(bytes) < 0; }

QString decodeUtf8(QByteArrayView bytes) {
  if (auto at = firstInvalid(bytes); at >= 0) {
    throw FormatError("Invalid UTF-8 byte (at offset " + std::to_string(at) + ")");
  }
  return QString::fromUtf8(bytes);
}

std::string decodeUtf8ToStd(QByteArrayView bytes) {
  if (auto at = firstInvalid(bytes); at >= 0) {
    throw FormatError("Invalid UTF-8 byte (at offset " + std::to_string(at) + ")");
  }
  return toStd(bytes);
}

std::string base64Encode(QByteArrayView bytes, Base64Alphabet alphabet, bool padded) {
  QByteArray::Base64Options options = alphabet == Base64Alphabet::url
                                          ? QByteArray::Base64UrlEncoding
                                          : QByteArray::Base64Encoding;
  if (!padded) options |= QByteArray::OmitTrailingEquals;
  // fromRawData wraps the input without copying it; the encoded temporary lives until toStd has
  // copied it.
  return toStd(QByteArrayView(QByteArray::fromRawData(bytes.data(), bytes.size()).toBase64(options)));
}

QByteArray base64Decode(std::string_view text, Base64Alphabet alphabet) {
  QByteArray::Base64Options options = QByteArray::AbortOnBase64DecodingErrors;
  options |= alphabet == Base64Alphabet::url ? QByteArray::Base64UrlEncoding
                                             : QByteArray::Base64Encoding;
  QByteArray input(text.data(), qsizetype(text.size()));
  // Qt accepts missing padding, so the length is tested here: "QQ" is refused, "QQ==" gives "A".
  if (alphabet == Base64Alphabet::standard && input.size() % 4 != 0) {
    throw FormatError("Invalid length, must be multiple of four");
  }
  auto result = QByteArray::fromBase64Encoding(input, options);
  if (!result) throw FormatError("Invalid base64 data");
  return *result;
}

QString Utf8StreamDecoder::decode(QByteArrayView chunk) {
  QByteArray data = pending_;
  data.append(chunk);
  pending_.clear();
  // Keep back an unfinished sequence at the end.
  auto* begin = reinterpret_cast<const unsigned char*>(data.constData());
  auto* end = begin + data.size();
  qsizetype keep = 0;
  // A sequence has at most four bytes, so an unfinished one has at most three. With E2 82 at the
  // end, back 1 is a continuation byte, back 2 finds the lead byte, and keep becomes 2.
  for (qsizetype back = 1; back <= 3 && back <= data.size(); ++back) {
    auto* p = end - back;
    if ((*p & 0xC0) == 0x80) continue;  // continuation byte, look further back
    if (*p >= 0xC0 && sequenceLength(p, end) == -1) keep = back;
    break;
  }
  if (keep) {
    pending_ = data.right(keep);
    data.chop(keep);
  }
  return QString::fromUtf8(data);  // Qt replaces invalid bytes with U+FFFD
}

// Clearing pending_ leaves the decoder ready for a new stream.
QString Utf8StreamDecoder::finish() {
  if (pending_.isEmpty()) return {};
  QString out = QString::fromUtf8(pending_);
  pending_.clear();
  return out;
}

}  // namespace tandrel
