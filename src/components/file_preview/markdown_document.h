#pragma once

// Markdown as blocks: GitHub-flavoured markdown parsed by md4c, raw HTML
// left as text (it is shown, never rendered), images as their alt text.
//
// `MarkdownDocument` keeps the parse of its text and, when the text
// changes, parses again only from the last top-level block that the change
// can reach: a paragraph or heading whose first line lies, with the blank
// line before it, entirely in the unchanged start of the text. Everything
// before it is known to parse the same, so streamed text (which grows at its
// end) costs a parse of its last blocks, not of the whole text. Reference
// definitions ("[id]: url") make links anywhere depend on text anywhere:
// a text with one is parsed whole.

#include "components/file_preview/markdown_nesting.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::studio {

enum class MarkdownBlockKind { paragraph, heading, code, quote, bulletList, orderedList, listItem, table, rule };

enum class MarkdownSpanKind { emphasis, strong, strikethrough, code, link };

struct MarkdownSpan {
  MarkdownSpanKind kind = MarkdownSpanKind::emphasis;
  int start = 0;  // UTF-16 code units into the block's text
  int length = 0;
  QString href;  // links
  friend bool operator==(const MarkdownSpan&, const MarkdownSpan&) = default;
};

// How many quotes and lists are drawn inside one another. Deeper ones are
// drawn flat at this depth: their blocks, text and all, join the deepest
// drawn container (an item of a flattened list loses its marker), so what a
// message costs to show follows its length, not its nesting.
inline constexpr int kMarkdownDrawnNesting = 32;

struct MarkdownBlock {
  MarkdownBlock() = default;
  MarkdownBlock(const MarkdownBlock&) = default;
  MarkdownBlock(MarkdownBlock&&) noexcept = default;
  MarkdownBlock& operator=(const MarkdownBlock&) = default;
  MarkdownBlock& operator=(MarkdownBlock&&) noexcept = default;
  ~MarkdownBlock();

  MarkdownBlockKind kind = MarkdownBlockKind::paragraph;
  int level = 0;  // headings, 1 … 6
  // Paragraphs and headings: the inline text (a hard line break is U+2028,
  // a soft one a blank). Code: the code, with its line ends.
  QString text;
  std::vector<MarkdownSpan> spans;
  // Code: the language its fence names, as the code element's class
  // ("language-" and the fence's first word) gives it: the part after its
  // last "-"; empty for an indented block or a fence without a word.
  QString fenceLanguage;
  bool tight = true;  // lists
  int start = 1;      // ordered lists: the first item's number
  std::optional<bool> task;  // list items of a task list: checked or not
  std::vector<MarkdownBlock> children;
  // A piece of a long quote or list, which the document shows as several
  // top-level blocks so that a view is made and measured only for what is
  // shown: it goes on in the piece above or below, and draws no end there.
  bool continuesAbove = false;
  bool continuesBelow = false;
  // Tables: the plain texts of the head row's cells and of the other rows.
  QStringList header;
  QList<QStringList> rows;
  // Of all of the above, children included.
  std::uint64_t hash = 0;

  friend bool operator==(const MarkdownBlock& a, const MarkdownBlock& b) { return a.hash == b.hash; }
};

// Parses the whole text.
[[nodiscard]] std::vector<MarkdownBlock> parseMarkdown(const QString& text);

// How many paragraphs, headings, code blocks, tables and rules one piece of
// a long quote or list holds at most.
inline constexpr int kMarkdownPieceBlocks = 32;

// The document's blocks: the parsed ones, with every quote or list of more
// than `kMarkdownPieceBlocks` blocks cut into pieces of at most that many.
class MarkdownDocument final {
public:
  // The first index at which the blocks differ from the ones before (the
  // block count when none differ).
  std::size_t setText(const QString& text);
  [[nodiscard]] const std::vector<MarkdownBlock>& blocks() const { return blocks_; }
  [[nodiscard]] const QString& text() const { return text_; }
  // How many bytes of UTF-8 the last change parsed.
  [[nodiscard]] std::size_t lastParsedBytes() const { return lastParsedBytes_; }

private:
  QString text_;
  // The text as the parser reads it (see markdown_nesting.h).
  std::string utf8_;
  // Where the text's last line starts, in the text and in `utf8_`, with the
  // nesting cut's state there and whether a line before it may define a
  // link reference: a text that grows at its end is converted, cut and
  // looked through again from there only.
  qsizetype lastLine_ = 0;
  std::size_t lastLineUtf8_ = 0;
  MarkdownNestingCutState lastLineCut_;
  bool referenceBefore_ = false;
  std::vector<MarkdownBlock> blocks_;
  // Per top-level block: where its first line starts when a parse may start
  // there (see above), else -1.
  std::vector<long> restartPoints_;
  std::size_t lastParsedBytes_ = 0;
};

// Whether a link may be opened: http, https and mailto addresses only.
// Other links are shown as plain text and do nothing.
[[nodiscard]] bool isOpenableLink(const QString& href);

}  // namespace tandrel::studio
