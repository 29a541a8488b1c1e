#include "tandrel/wire/packed_message.h"

#include "core/errors.h"
#include "core/text_codec.h"

#include <QtEndian>

#include <cstdint>
#include <string>

namespace tandrel {

namespace {

constexpr qsizetype kPrefixSize = 8;

// The header length L, checked against the bytes without overflow: L is
// 64-bit and unsigned on the wire, so it is compared with what follows the
// prefix rather than added to anything.
qsizetype headerLength(QByteArrayView bytes) {
  if (bytes.size() < kPrefixSize) {
    throw RangeError("packed message of " + std::to_string(bytes.size()) +
                     " bytes is shorter than its 8-byte length prefix");
  }
  auto* p = reinterpret_cast<const uchar*>(bytes.data());
  std::uint64_t length = (std::uint64_t(qFromBigEndian<quint32>(p)) << 32) | qFromBigEndian<quint32>(p + 4);
  auto available = std::uint64_t(bytes.size() - kPrefixSize);
  if (length > available) {
    throw RangeError("packed header length " + std::to_string(length) + " exceeds the " +
                     std::to_string(available) + " bytes after the length prefix");
  }
  return qsizetype(length);
}

Json parseHeader(QByteArrayView text) {
  auto header = json::parse(decodeUtf8ToStd(text));
  if (!header.is_object()) {
    throw TypeError(std::string("type '") + json::typeName(header) +
                    "' is not a subtype of type 'Map<String, dynamic>'");
  }
  return header;
}

}  // namespace

QByteArray packMessage(const Json& header, QByteArrayView data) {
  if (!header.is_object()) {
    throw TypeError(std::string("type '") + json::typeName(header) +
                    "' is not a subtype of type 'Map<String, dynamic>'");
  }
  auto text = json::dump(header);
  QByteArray out;
  out.reserve(kPrefixSize + qsizetype(text.size()) + data.size());
  auto length = std::uint64_t(text.size());
  uchar prefix[kPrefixSize];
  qToBigEndian(quint32(length >> 32), prefix);
  qToBigEndian(quint32(length & 0xffffffffu), prefix + 4);
  out.append(reinterpret_cast<const char*>(prefix), kPrefixSize);
  out.append(text.data(), qsizetype(text.size()));
  out.append(data);
  return out;
}

Message unpackMessage(QByteArray bytes) {
  auto length = headerLength(bytes);
  Message message;
  message.header = parseHeader(QByteArrayView(bytes).sliced(kPrefixSize, length));
  // Removing from the front of an unshared array moves its start pointer
  // only: the tail keeps the storage it arrived in.
  bytes.remove(0, kPrefixSize + length);
  message.payload = std::move(bytes);
  return message;
}

QString splitMessageHeader(QByteArrayView bytes) {
  auto length = headerLength(bytes);
  return decodeUtf8(bytes.sliced(kPrefixSize, length));
}

QByteArray splitMessagePayload(QByteArray bytes) {
  auto length = headerLength(bytes);
  bytes.remove(0, kPrefixSize + length);
  return bytes;
}

}  // namespace tandrel
