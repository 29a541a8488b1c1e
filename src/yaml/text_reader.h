#pragma once

// The scanner's window on the text: a position with its line and column, in
// UTF-16 code units, over UTF-8 bytes. The text is checked to be UTF-8 when
// the reader is made, so that later reads never meet a broken sequence.
// Look-ahead offsets count bytes; the scanner only looks past ASCII
// characters, where a byte is a code unit.

#include "yaml/source_span.h"
#include "yaml/token.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tandrel::yaml {

class TextReader final {
public:
  // Throws YamlException "Invalid UTF-8." at the first broken sequence.
  explicit TextReader(std::shared_ptr<const SourceFile> source);

  [[nodiscard]] std::size_t bytePosition() const { return pos_; }
  [[nodiscard]] std::int64_t offset() const { return std::int64_t(pos_) - adjust_; }
  [[nodiscard]] std::int64_t line() const { return line_; }
  [[nodiscard]] std::int64_t column() const { return offset() - lineStart_; }
  [[nodiscard]] bool atEnd() const { return pos_ >= size_; }

  // The byte `k` ahead, or -1 beyond the text.
  [[nodiscard]] int peek(std::size_t k = 0) const {
    return pos_ + k < size_ ? static_cast<unsigned char>(data_[pos_ + k]) : -1;
  }
  // The byte before the position, or -1 at the start.
  [[nodiscard]] int peekBack() const {
    return pos_ > 0 ? static_cast<unsigned char>(data_[pos_ - 1]) : -1;
  }
  // The code point that starts `k` bytes ahead (-1 beyond the text).
  [[nodiscard]] std::int32_t codePointAt(std::size_t k = 0) const;

  // Consumes one character (a whole code point); at the end of the text this
  // fails with "expected more input.".
  void read() {
    if (pos_ >= size_) failExpected("more input");
    advanceOne();
  }
  // Consumes one character and appends its bytes to `out`.
  void readInto(std::string& out) {
    if (pos_ >= size_) failExpected("more input");
    const auto from = pos_;
    advanceOne();
    out.append(data_ + from, pos_ - from);
  }
  // Consumes `n` bytes of ASCII that hold no line break.
  void skipAscii(std::size_t n) { pos_ += n; }
  // Consumes everything up to the next line break or the end.
  void skipToBreak() {
    while (pos_ < size_) {
      const auto c = static_cast<unsigned char>(data_[pos_]);
      if (c == '\n' || c == '\r') break;
      // bytes minus UTF-16 units: +1 per continuation byte, -1 per lead of
      // a four-byte sequence (four bytes, two units).
      adjust_ += ((c & 0xC0) == 0x80) - (c >= 0xF0);
      ++pos_;
    }
  }

  // Whether the ASCII text follows at the position.
  [[nodiscard]] bool matches(std::string_view text) const {
    return std::string_view(data_ + pos_, size_ - pos_).substr(0, text.size()) == text;
  }
  // Consumes the ASCII text (no line breaks) if it follows.
  bool scan(std::string_view text) {
    if (!matches(text)) return false;
    pos_ += text.size();
    return true;
  }
  // Consumes the ASCII text or fails with `expected "text".`.
  void expect(std::string_view text) {
    if (!scan(text)) failExpectedText(text);
  }

  [[nodiscard]] std::string_view bytesBetween(std::size_t from, std::size_t to) const {
    return std::string_view(data_ + from, to - from);
  }
  [[nodiscard]] const char* data() const { return data_; }
  [[nodiscard]] std::size_t size() const { return size_; }

  [[nodiscard]] Span pointSpan() const { return Span::point(offset()); }
  [[nodiscard]] Span spanFrom(std::int64_t startOffset) const { return {startOffset, offset()}; }
  [[nodiscard]] SourceSpan sourceSpan(Span span) const { return {source_, span.start, span.end}; }
  [[nodiscard]] const std::shared_ptr<const SourceFile>& source() const { return source_; }

  [[noreturn]] void fail(const std::string& message, Span span) const;
  // A failure `length` code units long from the position.
  [[noreturn]] void failHere(const std::string& message, std::int64_t length = 0) const {
    fail(message, {offset(), offset() + length});
  }

private:
  [[noreturn]] void failExpected(const std::string& what) const;
  [[noreturn]] void failExpectedText(std::string_view text) const;

  void advanceOne() {
    const auto c = static_cast<unsigned char>(data_[pos_]);
    if (c < 0x80) {
      ++pos_;
      if (c == '\n' || (c == '\r' && (pos_ >= size_ || data_[pos_] != '\n'))) {
        ++line_;
        lineStart_ = offset();
      }
    } else if (c < 0xE0) {
      pos_ += 2;
      adjust_ += 1;
    } else if (c < 0xF0) {
      pos_ += 3;
      adjust_ += 2;
    } else {
      pos_ += 4;
      adjust_ += 2;
    }
  }

  std::shared_ptr<const SourceFile> source_;
  const char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::int64_t adjust_ = 0;  // bytes read minus UTF-16 units read
  std::int64_t line_ = 0;
  std::int64_t lineStart_ = 0;
};

}  // namespace tandrel::yaml
