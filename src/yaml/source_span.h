#pragma once

// Source text and spans of the YAML reader. Offsets, lines and columns count
// UTF-16 code units (a character beyond U+FFFF counts 2), lines and columns
// from 0; a line ends at a line feed, a carriage return plus line feed, or a
// lone carriage return.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

// The whole text a load read (UTF-8), kept alive by every span into it.
class SourceFile final {
public:
  explicit SourceFile(std::string text);

  [[nodiscard]] const std::string& text() const { return text_; }
  // Length of the text in UTF-16 code units.
  [[nodiscard]] std::int64_t length() const;
  [[nodiscard]] std::int64_t lineOf(std::int64_t offset) const;
  [[nodiscard]] std::int64_t columnOf(std::int64_t offset) const;
  // The byte index of a UTF-16 offset (clamped to the text).
  [[nodiscard]] std::size_t byteIndexOf(std::int64_t offset) const;
  // Number of lines (a text ending in a break has an empty last line).
  [[nodiscard]] std::int64_t lineCount() const;
  // The text of a line, without its break.
  [[nodiscard]] std::string_view lineText(std::int64_t line) const;

private:
  struct LineStart {
    std::int64_t offset;  // UTF-16
    std::size_t byte;
  };
  void buildLines() const;
  [[nodiscard]] std::size_t lineIndexOf(std::int64_t offset) const;

  std::string text_;
  mutable std::int64_t length_ = 0;
  mutable std::once_flag linesBuilt_;
  mutable std::vector<LineStart> lines_;
};

// A point in a source.
class SourceLocation final {
public:
  SourceLocation(std::shared_ptr<const SourceFile> source, std::int64_t offset)
      : source_(std::move(source)), offset_(offset) {}

  [[nodiscard]] std::int64_t offset() const { return offset_; }
  [[nodiscard]] std::int64_t line() const { return source_->lineOf(offset_); }
  [[nodiscard]] std::int64_t column() const { return source_->columnOf(offset_); }
  [[nodiscard]] const std::shared_ptr<const SourceFile>& source() const { return source_; }

private:
  std::shared_ptr<const SourceFile> source_;
  std::int64_t offset_;
};

// A stretch [start, end) of a source.
class SourceSpan final {
public:
  SourceSpan(std::shared_ptr<const SourceFile> source, std::int64_t start, std::int64_t end)
      : source_(std::move(source)), start_(start), end_(end < start ? start : end) {}

  [[nodiscard]] SourceLocation start() const { return {source_, start_}; }
  [[nodiscard]] SourceLocation end() const { return {source_, end_}; }
  [[nodiscard]] std::int64_t startOffset() const { return start_; }
  [[nodiscard]] std::int64_t endOffset() const { return end_; }
  [[nodiscard]] std::int64_t length() const { return end_ - start_; }
  [[nodiscard]] bool isPoint() const { return start_ == end_; }
  // The covered text (UTF-8).
  [[nodiscard]] std::string text() const;
  // The smallest span covering both (same source).
  [[nodiscard]] SourceSpan expand(const SourceSpan& other) const;
  // The lines that hold the span with carets under the span; empty when the
  // source is empty.
  [[nodiscard]] std::string highlight() const;
  [[nodiscard]] const std::shared_ptr<const SourceFile>& source() const { return source_; }

private:
  std::shared_ptr<const SourceFile> source_;
  std::int64_t start_;
  std::int64_t end_;
};

}  // namespace tandrel
