// Scanning of the three kinds of scalar: plain, quoted, block.

#include "yaml/scanner.h"

#include <array>

namespace tandrel::yaml {
namespace {

// Bytes that continue a plain scalar whatever follows: 1 in every context,
// 2 only in the block context (the flow indicators). ":" and "#" depend on
// their neighbours and non-ASCII needs decoding, so they take the slow path.
constexpr std::array<unsigned char, 256> kPlainRun = [] {
  std::array<unsigned char, 256> table{};
  // Blanks, control bytes and bytes from 0x7F up keep class 0, so a run holds neither a line break
  // nor a multi-byte character. The scanner relies on that when it passes a run's length to
  // skipAscii, which updates neither the line nor the UTF-16 adjustment.
  for (int c = 0x21; c <= 0x7E; ++c) table[std::size_t(c)] = 1;
  table[':'] = 0;
  table['#'] = 0;
  for (char c : {',', '[', ']', '{', '}'}) table[static_cast<unsigned char>(c)] = 2;
  return table;
}();

// Bytes that a quoted scalar copies as they are.
constexpr std::array<bool, 256> kQuotedRun = [] {
  std::array<bool, 256> table{};
  for (int c = 0x21; c <= 0x7E; ++c) table[std::size_t(c)] = true;
  table['\''] = false;
  table['"'] = false;
  table['\\'] = false;
  return table;
}();

// The text of a scalar while it is scanned: a stretch of the source as long
// as the text is the source's bytes as they stand, else a copy built in the
// scanner's scratch buffer (so that only the finished text is stored).
class TextBuilder final {
public:
  // The scratch buffer is borrowed from the scanner and overwritten by startCopy, so two builders
  // that are both copying must not be alive at once.
  TextBuilder(const TextReader& reader, std::string& scratch)
      : data_(reader.data()), size_(reader.size()), scratch_(scratch) {}

  // Appends the source bytes [from, to).
  void appendSource(std::size_t from, std::size_t to) {
    // Callers pass an empty range (often 0, 0) when no blanks were collected. Without this test
    // such a range would look like a gap and force a needless copy.
    if (from == to) return;
    if (!copying_) {
      // An empty view has no place in the source yet, so it can start anywhere. After that only a
      // range that begins exactly at to_ can extend it; any gap, such as skipped indentation,
      // switches to copying for good.
      if (from_ == to_) {
        from_ = from;
        to_ = to;
        return;
      }
      if (from == to_) {
        to_ = to;
        return;
      }
      startCopy();
    }
    scratch_.append(data_ + from, to - from);
  }
  // Folding "a", blank, line feed, "b" shows both paths: the folded space equals the blank after
  // "a", so the view grows to "a ", and the copy starts only when "b" turns out not to be
  // adjacent.
  void append(char c) {
    // A character that is also the next source byte keeps the text a view.
    if (!copying_ && from_ != to_ && to_ < size_ && data_[to_] == c) {
      ++to_;
      return;
    }
    if (!copying_) startCopy();
    scratch_ += c;
  }
  void append(std::size_t count, char c) {
    for (std::size_t i = 0; i < count; ++i) append(c);
  }
  // For text that is never a stretch of the source as it stands (escapes).
  [[nodiscard]] std::string& copied() {
    // Writing through the returned string bypasses the view, so copying has to start first, with
    // the text gathered so far moved into the buffer.
    if (!copying_) startCopy();
    return scratch_;
  }
  // The result either lives in the arena or points straight into the reader's bytes, so the source
  // text must outlive a token that was not copied.
  [[nodiscard]] std::string_view finish(Arena& arena) const {
    if (copying_) return arena.copy(scratch_);
    return {data_ + from_, to_ - from_};
  }

private:
  void startCopy() {
    copying_ = true;
    scratch_.assign(data_ + from_, to_ - from_);
  }

  const char* data_;
  std::size_t size_;
  std::string& scratch_;
  std::size_t from_ = 0;
  std::size_t to_ = 0;
  bool copying_ = false;
};

// Encodes one code point in one to four bytes, e.g. 0x85 as C2 85 and 0x2028 as E2 80 A8. It does
// not check for surrogates or values above 0x10FFFF; scanEscape rejects those before calling.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Takes the int that peek returns, so the end of the text (-1) also yields -1, like any other
// non-digit.
int hexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Looks ahead without moving the reader, and only to choose an error message. "a: b" gives true,
// while "a:b" gives false because the colon must be followed by a blank or the end.
bool Scanner::restOfLineHoldsMappingValue() const {
  for (std::size_t k = 0;; ++k) {
    const int c = reader_.peek(k);
    if (c == -1 || c == '\n' || c == '\r') return false;
    if (c == ':' && isBlankOrEndAt(k + 1)) return true;
  }
}

Token Scanner::scanPlainScalar() {
  TextBuilder text(reader_, scratch_);
  const auto start = reader_.offset();
  auto end = start;
  // The least column a continuation line may have in the block context: one deeper than the
  // enclosing block.
  const auto indent = this->indent() + 1;
  const unsigned char runLimit = inBlockContext() ? 2 : 1;
  bool leadingBreak = false;
  std::size_t trailingBreaks = 0;
  // The blanks after the last run, as source bytes (they are contiguous).
  std::size_t whitespaceFrom = 0;
  std::size_t whitespaceTo = 0;

  while (true) {
    // This runs before the first run and again after each stretch of blanks and breaks, so a "#"
    // seen here after blanks starts a comment. Leaving now drops those blanks from the text, and
    // `end` still lies in front of them.
    if (isDocumentIndicator() || reader_.peek() == '#') break;

    if (isPlainCharAt(0)) {
      if (leadingBreak) {
        // Line folding: a single break becomes one space, while with more breaks the first is
        // dropped and the others are kept. "a", empty line, "b" gives trailingBreaks 1 and the
        // text "a\nb".
        if (trailingBreaks == 0) text.append(' ');
        else text.append(trailingBreaks, '\n');
        leadingBreak = false;
        trailingBreaks = 0;
      } else {
        text.appendSource(whitespaceFrom, whitespaceTo);
      }
      whitespaceFrom = whitespaceTo = 0;
    }

    while (true) {
      const char* data = reader_.data();
      const auto from = reader_.bytePosition();
      auto to = from;
      const auto size = reader_.size();
      // The fast path takes whole runs by table. What stops it, such as ":" or a non-ASCII byte,
      // goes to isPlainCharAt, and if accepted is read singly before the next run is tried.
      while (to < size) {
        const auto cls = kPlainRun[static_cast<unsigned char>(data[to])];
        if (cls == 0 || cls > runLimit) break;
        ++to;
      }
      if (to > from) {
        text.appendSource(from, to);
        reader_.skipAscii(to - from);
      }
      if (!isPlainCharAt(0)) break;
      const auto charFrom = reader_.bytePosition();
      reader_.read();
      text.appendSource(charFrom, reader_.bytePosition());
    }
    end = reader_.offset();

    if (!isBlankAt(0) && !isBreakAt(0)) break;

    while (isBlankAt(0) || isBreakAt(0)) {
      if (isBlankAt(0)) {
        if (leadingBreak && reader_.column() < indent && reader_.peek() == '\t') {
          // A tab that indents what reads as the next mapping entry is
          // reported as indentation, as the scanner does between tokens.
          reader_.failHere(restOfLineHoldsMappingValue() ? "Tab characters are not allowed as indentation."
                                                         : "Expected a space but found a tab.",
                           1);
        }
        if (!leadingBreak) {
          if (whitespaceFrom == whitespaceTo) whitespaceFrom = reader_.bytePosition();
          whitespaceTo = reader_.bytePosition() + 1;
        }
        reader_.skipAscii(1);
      } else if (!leadingBreak) {
        readLine();
        leadingBreak = true;
        // Blanks in front of a break are not part of the text, so the collected range is
        // discarded; the break itself is folded later, once more text is known to follow.
        whitespaceFrom = whitespaceTo = 0;
      } else {
        readLine();
        ++trailingBreaks;
      }
    }

    if (inBlockContext() && reader_.column() < indent) break;
  }

  // leadingBreak is cleared only when more text follows, so if it is still set the scanner already
  // stands on a later line, where a simple key may begin.
  if (leadingBreak) simpleKeyAllowed_ = true;
  Token token{TokenType::scalar, {start, end}, text.finish(*texts_)};
  token.style = ScalarStyle::PLAIN;
  return token;
}

Token Scanner::scanFlowScalar(bool singleQuote) {
  const auto start = reader_.offset();
  const char quote = singleQuote ? '\'' : '"';
  reader_.read();
  TextBuilder text(reader_, scratch_);
  std::size_t whitespaceFrom = 0;
  std::size_t whitespaceTo = 0;

  while (true) {
    if (isDocumentIndicator()) {
      reader_.fail("Unexpected document indicator.", {reader_.offset(), reader_.offset() + 3});
    }
    // The inner loop also stops at the end of the text without consuming anything, so without this
    // test an unclosed quote would loop forever.
    if (reader_.atEnd()) reader_.fail("Unexpected end of file.", reader_.pointSpan());

    bool leadingBlanks = false;
    while (!isBlankOrEndAt(0)) {
      const char* data = reader_.data();
      const auto from = reader_.bytePosition();
      auto to = from;
      while (to < reader_.size() && kQuotedRun[static_cast<unsigned char>(data[to])]) ++to;
      if (to > from) {
        text.appendSource(from, to);
        reader_.skipAscii(to - from);
        continue;
      }
      const int c = reader_.peek();
      // The doubled quote must be tested before the closing quote, or 'it''s' would end after
      // "it".
      if (singleQuote && c == '\'' && reader_.peek(1) == '\'') {
        text.append('\'');
        reader_.skipAscii(2);
      } else if (c == quote) {
        break;
      } else if (!singleQuote && c == '\\' && isBreakAt(1)) {
        // An escaped break joins lines without a space. leadingBlanks is set while leadingBreak
        // stays false, so the next line's indentation is skipped and nothing is added unless empty
        // lines follow.
        reader_.skipAscii(1);
        skipLine();
        leadingBlanks = true;
        break;
      } else if (!singleQuote && c == '\\') {
        scanEscape(text.copied());
      } else {
        // Reached by the other kind of quote, a backslash in single quotes and characters outside
        // the run table; each is copied unchanged as a whole code point.
        reader_.read();
        text.appendSource(from, reader_.bytePosition());
      }
    }

    if (reader_.peek() == quote) {
      reader_.read();
      break;
    }

    bool leadingBreak = false;
    std::size_t trailingBreaks = 0;
    whitespaceFrom = whitespaceTo = 0;
    while (isBlankAt(0) || isBreakAt(0)) {
      if (isBlankAt(0)) {
        if (!leadingBlanks) {
          if (whitespaceFrom == whitespaceTo) whitespaceFrom = reader_.bytePosition();
          whitespaceTo = reader_.bytePosition() + 1;
        }
        reader_.skipAscii(1);
      } else if (!leadingBlanks) {
        whitespaceFrom = whitespaceTo = 0;
        readLine();
        leadingBreak = true;
        leadingBlanks = true;
      } else {
        readLine();
        ++trailingBreaks;
      }
    }

    if (leadingBlanks) {
      // With "a", break, "b" the text is "a b"; with one empty line between them it is "a\nb";
      // with a backslash before the single break it is "ab".
      if (leadingBreak && trailingBreaks == 0) text.append(' ');
      else text.append(trailingBreaks, '\n');
    } else {
      text.appendSource(whitespaceFrom, whitespaceTo);
    }
  }

  Token token{TokenType::scalar, reader_.spanFrom(start), text.finish(*texts_)};
  token.style = singleQuote ? ScalarStyle::SINGLE_QUOTED : ScalarStyle::DOUBLE_QUOTED;
  return token;
}

// Expects the reader on the backslash and leaves it after the whole escape. Simple escapes are
// written at once; x, u and U only set the number of hex digits to read.
void Scanner::scanEscape(std::string& out) {
  const auto start = reader_.offset();
  const int c = reader_.peek(1);
  int digits = 0;
  switch (c) {
    case '0': out += '\0'; break;
    case 'a': out += '\x07'; break;
    case 'b': out += '\x08'; break;
    case 't': case '\t': out += '\t'; break;
    case 'n': out += '\n'; break;
    case 'v': out += '\x0B'; break;
    case 'f': out += '\x0C'; break;
    case 'r': out += '\r'; break;
    case 'e': out += '\x1B'; break;
    case ' ': case '"': case '/': case '\\': out += char(c); break;
    case 'N': appendUtf8(out, 0x85); break;
    case '_': appendUtf8(out, 0xA0); break;
    case 'L': appendUtf8(out, 0x2028); break;
    case 'P': appendUtf8(out, 0x2029); break;
    case 'x': digits = 2; break;
    case 'u': digits = 4; break;
    case 'U': digits = 8; break;
    default: reader_.fail("Unknown escape character.", Span::point(start));
  }
  reader_.skipAscii(2);
  if (digits == 0) return;
  std::uint32_t value = 0;
  for (int i = 0; i < digits; ++i) {
    const int d = hexDigit(reader_.peek());
    // The character is consumed before it is judged, so the error span includes the bad digit. At
    // the end of the text, read itself fails first.
    reader_.read();
    if (d < 0) {
      reader_.fail("Expected " + std::to_string(digits) + "-digit hexidecimal number.",
                   reader_.spanFrom(start));
    }
    // At most eight digits are read, so the value fits 32 bits and cannot wrap before the range
    // check.
    value = value * 16 + std::uint32_t(d);
  }
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    reader_.fail("Invalid Unicode character escape code.", reader_.spanFrom(start));
  }
  appendUtf8(out, value);
}

Token Scanner::scanBlockScalar(bool literal) {
  const auto start = reader_.offset();
  reader_.read();

  enum class Chomping { clip, keep, strip };
  auto chomping = Chomping::clip;
  std::int64_t increment = 0;
  auto readChomping = [&] {
    const int c = reader_.peek();
    if (c != '+' && c != '-') return false;
    chomping = c == '+' ? Chomping::keep : Chomping::strip;
    reader_.skipAscii(1);
    return true;
  };
  auto readIncrement = [&] {
    const int c = reader_.peek();
    if (c < '0' || c > '9') return false;
    if (c == '0') {
      reader_.fail("0 may not be used as an indentation indicator.", reader_.spanFrom(start));
    }
    increment = c - '0';
    reader_.skipAscii(1);
    return true;
  };
  // The two indicators may come in either order, "|2-" or "|-2", each at most once. A second digit
  // is left unread and fails the check for a comment or line break below.
  if (readChomping()) readIncrement();
  else if (readIncrement()) readChomping();

  skipBlanks();
  skipComment();
  if (!reader_.atEnd() && !isBreakAt(0)) {
    reader_.fail("Expected comment or line break.", reader_.pointSpan());
  }
  skipLine();

  std::int64_t indent = 0;
  // An explicit indicator counts from the enclosing block: inside indentation 2, "|2" means column
  // 4. At the top level, where the indentation is negative, it is the column itself.
  if (increment != 0) indent = this->indent() >= 0 ? this->indent() + increment : increment;
  std::size_t trailingBreaks = 0;
  indent = scanBlockScalarBreaks(increment != 0 ? indent : -1, trailingBreaks);

  TextBuilder text(reader_, scratch_);
  bool leadingBreak = false;
  bool leadingBlank = false;
  auto end = reader_.offset();
  while (reader_.column() == indent && !reader_.atEnd()) {
    if (reader_.column() == 0 && isDocumentIndicator()) break;
    const bool trailingBlank = isBlankAt(0);
    // Folding joins two lines with a space only if neither starts with a blank. "a", "b" gives "a
    // b", but "a", " b" keeps the break. With empty lines between, the first break is dropped and
    // the counted ones are added below.
    if (!literal && leadingBreak && !leadingBlank && !trailingBlank) {
      if (trailingBreaks == 0) text.append(' ');
    } else if (leadingBreak) {
      text.append('\n');
    }
    leadingBreak = false;
    text.append(trailingBreaks, '\n');
    trailingBreaks = 0;
    leadingBlank = isBlankAt(0);

    const auto from = reader_.bytePosition();
    reader_.skipToBreak();
    text.appendSource(from, reader_.bytePosition());
    end = reader_.offset();
    if (!reader_.atEnd()) {
      readLine();
      leadingBreak = true;
    }
    indent = scanBlockScalarBreaks(indent, trailingBreaks);
  }

  // For a last line "a" followed by one empty line, strip gives "a", clip "a\n" and keep "a\n\n".
  // If the text ended without a break, leadingBreak is false and none is invented.
  if (chomping != Chomping::strip && leadingBreak) text.append('\n');
  if (chomping == Chomping::keep) text.append(trailingBreaks, '\n');

  Token token{TokenType::scalar, {start, end}, text.finish(*texts_)};
  token.style = literal ? ScalarStyle::LITERAL : ScalarStyle::FOLDED;
  return token;
}

// Consumes the indentation and empty lines in front of a block scalar line,
// adding a line feed for each break. `indent` is -1 while the indentation is
// still to be detected: then it becomes the deepest column seen, but at least
// one more than the enclosing block's.
std::int64_t Scanner::scanBlockScalarBreaks(std::int64_t indent, std::size_t& breaks) {
  const bool detecting = indent < 0;
  std::int64_t maxIndent = 0;
  while (true) {
    while ((detecting || reader_.column() < indent) && reader_.peek() == ' ') reader_.skipAscii(1);
    if (reader_.column() > maxIndent) maxIndent = reader_.column();
    if (!isBreakAt(0)) break;
    readLine();
    ++breaks;
  }
  if (!detecting) return indent;
  // The minimum makes a scalar empty when the next line is not deeper than its parent: with
  // enclosing indentation 2 and content at column 0 this returns 3, which the caller's column test
  // does not match.
  return std::max(maxIndent, this->indent() + 1);
}

}  // namespace tandrel::yaml
