#include "arrow/utf8.h"

#include "core/text_codec.h"

#include <cstdint>
#include <cstring>

namespace tandrel {

namespace {

// The length of the ASCII run the bytes start with.
std::size_t asciiPrefix(std::string_view bytes) {
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

}  // namespace

bool isArrowAscii(std::string_view bytes) { return asciiPrefix(bytes) == bytes.size(); }

bool isValidArrowUtf8(std::string_view bytes) {
  const std::size_t i = asciiPrefix(bytes);
  if (i == bytes.size()) return true;
  // Everything before i is ASCII, so i starts a character.
  return isValidUtf8(QByteArrayView(bytes.data() + i, qsizetype(bytes.size() - i)));
}

std::string decodeArrowUtf8(std::string_view bytes) {
  if (isValidArrowUtf8(bytes)) return std::string(bytes);
  return decodeUtf8ToStd(QByteArrayView(bytes.data(), qsizetype(bytes.size())));  // throws with the offset
}

}  // namespace tandrel
