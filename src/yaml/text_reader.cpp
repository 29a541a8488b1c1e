#include "yaml/text_reader.h"

#include "yaml/yaml_exception.h"

#include <cstring>

namespace tandrel::yaml {
namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 when it is broken
// (overlong, a surrogate, beyond U+10FFFF, truncated).
std::size_t sequenceLength(const unsigned char* s, std::size_t i, std::size_t size) {
  const unsigned c = s[i];
  auto cont = [&](std::size_t k) { return i + k < size && (s[i + k] & 0xC0) == 0x80; };
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    const unsigned c1 = s[i + 1];
    if (c == 0xE0 && c1 < 0xA0) return 0;
    if (c == 0xED && c1 >= 0xA0) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const unsigned c1 = s[i + 1];
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// The byte index of the first broken sequence, or npos.
std::size_t firstInvalid(const char* data, std::size_t size) {
  const auto* s = reinterpret_cast<const unsigned char*>(data);
  std::size_t i = 0;
  while (i < size) {
    if (i + 8 <= size) {
      std::uint64_t chunk;
      std::memcpy(&chunk, s + i, 8);
      if ((chunk & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const auto n = sequenceLength(s, i, size);
    if (n == 0) return i;
    i += n;
  }
  return std::string::npos;
}

}  // namespace

TextReader::TextReader(std::shared_ptr<const SourceFile> source)
    : source_(std::move(source)), data_(source_->text().data()), size_(source_->text().size()) {
  const auto bad = firstInvalid(data_, size_);
  if (bad == std::string::npos) return;
  // Report against a readable copy of the text: broken bytes become U+FFFD,
  // so that the error's excerpt is UTF-8 itself.
  const auto* s = reinterpret_cast<const unsigned char*>(data_);
  std::string readable;
  readable.reserve(size_ + 16);
  for (std::size_t i = 0; i < size_;) {
    const auto n = sequenceLength(s, i, size_);
    if (n == 0) {
      readable += "\xEF\xBF\xBD";
      ++i;
    } else {
      readable.append(data_ + i, n);
      i += n;
    }
  }
  auto copy = std::make_shared<SourceFile>(std::move(readable));
  // Offsets of the valid prefix: count UTF-16 units up to the broken byte.
  std::int64_t units = 0;
  for (std::size_t i = 0; i < bad;) {
    const auto n = sequenceLength(s, i, size_);
    units += n == 4 ? 2 : 1;
    i += n;
  }
  throw YamlException("Invalid UTF-8.", SourceSpan(copy, units, units + 1));
}

std::int32_t TextReader::codePointAt(std::size_t k) const {
  const auto i = pos_ + k;
  if (i >= size_) return -1;
  const auto* s = reinterpret_cast<const unsigned char*>(data_);
  const unsigned c = s[i];
  if (c < 0x80) return std::int32_t(c);
  if (c < 0xE0) return std::int32_t(((c & 0x1F) << 6) | (s[i + 1] & 0x3F));
  if (c < 0xF0) return std::int32_t(((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
  return std::int32_t(((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
                      (s[i + 3] & 0x3F));
}

void TextReader::fail(const std::string& message, Span span) const {
  throw YamlException(message, sourceSpan(span));
}

void TextReader::failExpectedText(std::string_view text) const {
  std::string quoted;
  quoted += '"';
  quoted.append(text);
  quoted += '"';
  failExpected(quoted);
}

void TextReader::failExpected(const std::string& what) const {
  fail("expected " + what + ".", pointSpan());
}

}  // namespace tandrel::yaml
