#pragma once

// Strict UTF-8 and Base64 (standard and url-safe) codecs. Decoders of outside
// input fail with FormatError instead of guessing.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

[[nodiscard]] bool isValidUtf8(QByteArrayView bytes);
// Decodes UTF-8; invalid bytes throw FormatError("Invalid UTF-8 byte ...").
[[nodiscard]] QString decodeUtf8(QByteArrayView bytes);
// Checks UTF-8 and returns the bytes as a std::string.
[[nodiscard]] std::string decodeUtf8ToStd(QByteArrayView bytes);

[[nodiscard]] inline QByteArray toBytes(std::string_view text) {
  return QByteArray(text.data(), qsizetype(text.size()));
}
[[nodiscard]] inline std::string toStd(QByteArrayView bytes) {
  return std::string(bytes.data(), size_t(bytes.size()));
}
[[nodiscard]] inline std::string toStd(const QString& text) { return text.toStdString(); }
[[nodiscard]] inline QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

enum class Base64Alphabet { standard, url };

// Encodes with padding (url alphabet: `padded` false drops the '=').
[[nodiscard]] std::string base64Encode(QByteArrayView bytes,
                                       Base64Alphabet alphabet = Base64Alphabet::standard,
                                       bool padded = true);
// Strict decode: characters outside the alphabet or a bad length throw
// FormatError. Missing padding is accepted for the url alphabet.
[[nodiscard]] QByteArray base64Decode(std::string_view text,
                                      Base64Alphabet alphabet = Base64Alphabet::standard);

// Decodes UTF-8 that arrives in pieces: a character split across two chunks
// is kept until its remaining bytes arrive. Invalid bytes are replaced with
// U+FFFD (output streams are shown, not parsed).
class Utf8StreamDecoder final {
public:
  [[nodiscard]] QString decode(QByteArrayView chunk);
  // Flushes an unfinished character as U+FFFD.
  [[nodiscard]] QString finish();

private:
  QByteArray pending_;
};

}  // namespace tandrel
