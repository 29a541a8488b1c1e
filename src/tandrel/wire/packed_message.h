#pragma once

// Packed messages: the payload format of almost every room message. An
// 8-byte big-endian header length L, L bytes of JSON object text (UTF-8),
// then a binary tail that runs to the end of the bytes (no length, no
// padding).
//
// Failures are not caught here; the caller decides what they mean:
// - fewer than 8 bytes, or an L that points beyond the end: RangeError;
// - invalid UTF-8 or invalid JSON in the header: FormatError;
// - a header that is not a JSON object: TypeError.

#include "core/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tandrel {

// An unpacked message: the JSON object header and the tail bytes.
struct Message {
  Json header;
  QByteArray payload;
};

// The packed bytes of `header` (a JSON object) followed by `data`.
[[nodiscard]] QByteArray packMessage(const Json& header, QByteArrayView data = {});

// The header and the tail. Passing the bytes as an rvalue lets the tail keep
// their storage instead of copying it.
[[nodiscard]] Message unpackMessage(QByteArray bytes);

// The header's text (bytes 8 to 8 + L, decoded strictly as UTF-8).
[[nodiscard]] QString splitMessageHeader(QByteArrayView bytes);

// The tail (bytes 8 + L to the end).
[[nodiscard]] QByteArray splitMessagePayload(QByteArray bytes);

}  // namespace tandrel
