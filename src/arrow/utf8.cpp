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

bool isArrowAscii(std::string_view bytes) {
  // Whole blocks are OR-ed together without a branch per word, which the
  // compiler turns into vector code; only the tail goes byte by byte.
  constexpr std::size_t kWords = 32;
  const char* data = bytes.data();
  std::size_t i = 0;
  for (; i + kWords * 8 <= bytes.size(); i += kWords * 8) {
    std::uint64_t any = 0;
    for (std::size_t k = 0; k < kWords; ++k) {
      std::uint64_t word;
      std::memcpy(&word, data + i + k * 8, 8);
      any |= word;
    }
    if (any & 0x8080808080808080ull) return false;
  }
  return i + asciiPrefix(bytes.substr(i)) == bytes.size();
}

bool isValidArrowUtf8(std::string_view bytes) {
  return isValidUtf8(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

std::string decodeArrowUtf8(std::string_view bytes) {
  if (isValidArrowUtf8(bytes)) return std::string(bytes);
  return decodeUtf8ToStd(QByteArrayView(bytes.data(), qsizetype(bytes.size())));  // throws with the offset
}

}  // namespace tandrel
