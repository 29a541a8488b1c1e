/*
 * Converts UTF-16 offsets into lines, columns and byte positions of a UTF-8 text, and renders
 * spans as excerpts with carets. The conversions share a table of line starts, each stored both as
 * an offset and as a byte index, which is built once on first use. A lookup finds the line by
 * binary search and, for a byte position, walks the characters from that line's start. Spans hold
 * only offsets and ask their source for everything else.
 */
#include "yaml/source_span.h"

#include <algorithm>

namespace tandrel {
namespace {

// UTF-16 units of the UTF-8 sequence that starts with `lead`; 0 for a
// continuation byte.
int unitsOfLead(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC0) return 0;
  if (lead < 0xF0) return 1;
  return 2;
}

}  // namespace

SourceFile::SourceFile(std::string text) : text_(std::move(text)) {}

void SourceFile::buildLines() const {
  // The const queries may be the first to need the table, possibly from several threads; call_once
  // lets one build it while the others wait.
  std::call_once(linesBuilt_, [this] {
    lines_.push_back({0, 0});
    std::int64_t offset = 0;
    const auto size = text_.size();
    for (std::size_t i = 0; i < size; ++i) {
      const auto c = static_cast<unsigned char>(text_[i]);
      offset += unitsOfLead(c);
      // In a CR LF pair only the line feed opens a new line, so the pair counts as one break. A
      // carriage return that is the last byte counts as a lone one.
      if (c == '\n' || (c == '\r' && (i + 1 >= size || text_[i + 1] != '\n'))) {
        lines_.push_back({offset, i + 1});
      }
    }
    length_ = offset;
  });
}

std::int64_t SourceFile::length() const {
  buildLines();
  return length_;
}

std::size_t SourceFile::lineIndexOf(std::int64_t offset) const {
  buildLines();
  auto it = std::upper_bound(lines_.begin(), lines_.end(), offset,
                             [](std::int64_t o, const LineStart& l) { return o < l.offset; });
  // upper_bound finds the first line that starts after the offset, so the line before it holds the
  // offset. With starts 0, 4, 9, offset 4 gives index 1; a negative offset gives 0.
  return it == lines_.begin() ? 0 : std::size_t(it - lines_.begin() - 1);
}

std::int64_t SourceFile::lineOf(std::int64_t offset) const {
  return std::int64_t(lineIndexOf(offset));
}

std::int64_t SourceFile::columnOf(std::int64_t offset) const {
  return offset - lines_[lineIndexOf(offset)].offset;
}

std::int64_t SourceFile::lineCount() const {
  buildLines();
  return std::int64_t(lines_.size());
}

std::size_t SourceFile::byteIndexOf(std::int64_t offset) const {
  const auto& line = lines_[lineIndexOf(offset)];
  std::int64_t at = line.offset;
  std::size_t byte = line.byte;
  // An offset in the middle of a surrogate pair moves on to the byte after that character, so the
  // result does not split a UTF-8 sequence.
  while (at < offset && byte < text_.size()) {
    at += unitsOfLead(static_cast<unsigned char>(text_[byte]));
    ++byte;
    while (byte < text_.size() && unitsOfLead(static_cast<unsigned char>(text_[byte])) == 0) ++byte;
  }
  return byte;
}

std::string_view SourceFile::lineText(std::int64_t line) const {
  buildLines();
  if (line < 0 || line >= std::int64_t(lines_.size())) return {};
  const auto begin = lines_[std::size_t(line)].byte;
  auto end = line + 1 < std::int64_t(lines_.size()) ? lines_[std::size_t(line) + 1].byte : text_.size();
  while (end > begin && (text_[end - 1] == '\n' || text_[end - 1] == '\r')) --end;
  return std::string_view(text_).substr(begin, end - begin);
}

std::string SourceSpan::text() const {
  const auto begin = source_->byteIndexOf(start_);
  const auto end = source_->byteIndexOf(end_);
  return source_->text().substr(begin, end - begin);
}

// Keeps this span's source and does not compare it with the other's, so offsets from a different
// text would be mixed in unnoticed.
SourceSpan SourceSpan::expand(const SourceSpan& other) const {
  return SourceSpan(source_, std::min(start_, other.start_), std::max(end_, other.end_));
}

namespace {

// Display width (in characters) of the part of `line` between two UTF-16
// columns.
std::size_t widthBetween(std::string_view line, std::int64_t fromColumn, std::int64_t toColumn) {
  std::int64_t column = 0;
  std::size_t width = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const int units = unitsOfLead(static_cast<unsigned char>(line[i]));
    if (units == 0) continue;
    if (column >= toColumn) break;
    // Width and column differ beyond U+FFFF: such a character advances the column by 2 but adds
    // only one to the width, and so gets a single caret.
    if (column >= fromColumn) ++width;
    column += units;
  }
  return width;
}

}  // namespace

std::string SourceSpan::highlight() const {
  if (source_->text().empty()) return {};
  const auto firstLine = source_->lineOf(start_);
  auto lastLine = source_->lineOf(end_);
  // A span that ends just after a line break does not reach into the next line.
  if (lastLine > firstLine && source_->columnOf(end_) == 0) --lastLine;
  // The last line has the widest number, so its digits set the gutter width and shorter numbers
  // are padded to it.
  const std::string gutterNumber = std::to_string(lastLine + 1);
  const std::string blankGutter(gutterNumber.size(), ' ');
  constexpr std::int64_t maxLines = 3;

  std::string out;
  for (auto line = firstLine; line <= lastLine; ++line) {
    if (line - firstLine == maxLines) {
      out += blankGutter + " | ...\n";
      break;
    }
    auto text = std::string(source_->lineText(line));
    std::replace(text.begin(), text.end(), '\t', ' ');
    auto number = std::to_string(line + 1);
    out += std::string(gutterNumber.size() - number.size(), ' ') + number + " | " + text + "\n";
    const std::int64_t from = line == firstLine ? source_->columnOf(start_) : 0;
    // The end column applies only on the line that really holds the end. Other lines, including
    // one whose span stops just after its break, are marked to their end.
    const std::int64_t to = line == source_->lineOf(end_) ? source_->columnOf(end_) : INT64_MAX;
    const auto indent = widthBetween(source_->lineText(line), 0, from);
    // At least one caret is drawn, so a point span or an empty line still shows a mark.
    const auto carets = std::max<std::size_t>(1, widthBetween(source_->lineText(line), from, to));
    out += blankGutter + " | " + std::string(indent, ' ') + std::string(carets, '^') + "\n";
  }
  if (!out.empty()) out.pop_back();
  return out;
}

}  // namespace tandrel
