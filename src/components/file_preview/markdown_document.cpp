#include "components/file_preview/markdown_document.h"

#include "components/file_preview/markdown_nesting.h"
#include "components/file_preview/url_launch.h"

#include <QTextDocumentFragment>
#include <QUrl>

#include <md4c.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>

namespace tandrel::studio {
namespace {

constexpr unsigned kParserFlags = MD_DIALECT_GITHUB | MD_FLAG_NOHTML;

// FNV-1a over everything that makes a block look the way it does.
class Hasher final {
public:
  void add(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) addByte(std::uint8_t(value >> (8 * i)));
  }
  void add(const QString& text) {
    add(std::uint64_t(text.size()));
    for (const QChar c : text) {
      addByte(std::uint8_t(c.unicode()));
      addByte(std::uint8_t(c.unicode() >> 8));
    }
  }
  [[nodiscard]] std::uint64_t value() const { return hash_; }

private:
  void addByte(std::uint8_t byte) {
    hash_ ^= byte;
    hash_ *= 1099511628211ull;
  }
  std::uint64_t hash_ = 14695981039346656037ull;
};

void computeHash(MarkdownBlock& block) {
  Hasher h;
  h.add(std::uint64_t(block.kind));
  h.add(std::uint64_t(block.level));
  h.add(block.text);
  h.add(block.spans.size());
  for (const auto& span : block.spans) {
    h.add(std::uint64_t(span.kind));
    h.add(std::uint64_t(span.start));
    h.add(std::uint64_t(span.length));
    h.add(span.href);
  }
  h.add(block.fenceLanguage);
  h.add(std::uint64_t(block.tight));
  h.add(std::uint64_t(block.start));
  h.add(block.task ? std::uint64_t(*block.task) + 1 : 0);
  h.add(block.header.join(QChar(0x1f)));
  h.add(std::uint64_t(block.rows.size()));
  for (const auto& row : block.rows) h.add(row.join(QChar(0x1f)));
  h.add(block.children.size());
  for (const auto& child : block.children) h.add(child.hash);
  h.add(std::uint64_t(block.continuesAbove) | std::uint64_t(block.continuesBelow) << 1);
  block.hash = h.value();
}

QString decodeEntity(std::string_view entity) {
  // Numeric: "&#65;", "&#x41;".
  if (entity.size() > 3 && entity[1] == '#') {
    const bool hex = entity[2] == 'x' || entity[2] == 'X';
    const std::string digits(entity.substr(hex ? 3 : 2, entity.size() - (hex ? 4 : 3)));
    bool ok = false;
    const uint code = QString::fromLatin1(digits.c_str()).toUInt(&ok, hex ? 16 : 10);
    if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return QString(QChar(0xFFFD));
    const char32_t c = code;
    return QString::fromUcs4(&c, 1);
  }
  static std::map<std::string, QString, std::less<>> named;
  if (const auto known = named.find(entity); known != named.end()) return known->second;
  // Qt's HTML reader knows the named entities; an unknown name stays text.
  const QString decoded = QTextDocumentFragment::fromHtml(QString::fromUtf8(entity.data(), qsizetype(entity.size())))
                              .toPlainText();
  return named.emplace(std::string(entity), decoded).first->second;
}

// The text of an attribute (a link's address), its entities decoded.
QString attributeText(const MD_ATTRIBUTE& attribute) {
  QString out;
  if (!attribute.text || attribute.size == 0) return out;
  for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
    const MD_OFFSET begin = attribute.substr_offsets[i];
    const MD_OFFSET end = attribute.substr_offsets[i + 1];
    const std::string_view piece(attribute.text + begin, end - begin);
    switch (attribute.substr_types[i]) {
      case MD_TEXT_ENTITY: out += decodeEntity(piece); break;
      case MD_TEXT_NULLCHAR: out += QChar(0xFFFD); break;
      default: out += QString::fromUtf8(piece.data(), qsizetype(piece.size())); break;
    }
  }
  return out;
}

// The part after the last "-" of "language-<word>".
QString fenceLanguageOf(const MD_ATTRIBUTE& lang) {
  const QString word = attributeText(lang);
  if (word.isEmpty()) return {};
  const QString className = "language-" + word;
  return className.mid(className.lastIndexOf('-') + 1);
}

struct TopLevelResult {
  MarkdownBlock block;
  long firstTextOffset = -1;  // in the whole text, or -1
};

// Builds blocks from md4c's callbacks.
class Builder final {
public:
  Builder(const char* whole, std::size_t wholeSize) : whole_(whole), wholeSize_(wholeSize) {}

  std::vector<TopLevelResult> results;

  static int enterBlock(MD_BLOCKTYPE type, void* detail, void* self) {
    static_cast<Builder*>(self)->onEnterBlock(type, detail);
    return 0;
  }
  static int leaveBlock(MD_BLOCKTYPE type, void* detail, void* self) {
    static_cast<Builder*>(self)->onLeaveBlock(type, detail);
    return 0;
  }
  static int enterSpan(MD_SPANTYPE type, void* detail, void* self) {
    static_cast<Builder*>(self)->onEnterSpan(type, detail);
    return 0;
  }
  static int leaveSpan(MD_SPANTYPE type, void*, void* self) {
    static_cast<Builder*>(self)->onLeaveSpan(type);
    return 0;
  }
  static int text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self) {
    static_cast<Builder*>(self)->onText(type, text, size);
    return 0;
  }

private:
  // An open block that is drawn (open blocks nested past the deepest drawn
  // level are only counted: see flatDepth_).
  struct Open {
    MD_BLOCKTYPE type;
    MarkdownBlock block;
    // Table rows while they are read.
    bool inHead = false;
  };
  struct OpenSpan {
    MD_SPANTYPE type;
    int start;
    QString href;
  };

  [[nodiscard]] static bool isContainer(MD_BLOCKTYPE type) {
    return type == MD_BLOCK_QUOTE || type == MD_BLOCK_UL || type == MD_BLOCK_OL || type == MD_BLOCK_LI;
  }

  [[nodiscard]] MarkdownBlock* textTarget() {
    if (stack_.empty()) return nullptr;
    Open& top = stack_.back();
    // Text straight inside a flattened container is a tight item's: it
    // goes to the drawn container around it like an item's own text.
    const MD_BLOCKTYPE innermost = flatDepth_ > 0 && isContainer(top.type) ? MD_BLOCK_LI : top.type;
    switch (innermost) {
      case MD_BLOCK_P:
      case MD_BLOCK_H:
      case MD_BLOCK_CODE:
        return &top.block;
      case MD_BLOCK_LI: {
        // A tight item's text comes without a paragraph around it.
        auto& children = top.block.children;
        if (!implicitParagraphOpen_ || children.empty()) {
          children.push_back(MarkdownBlock{});
          implicitParagraphOpen_ = true;
        }
        return &children.back();
      }
      default:
        return nullptr;
    }
  }

  void onEnterBlock(MD_BLOCKTYPE type, void* detail) {
    if (type == MD_BLOCK_DOC) return;
    if (stack_.empty()) firstTextOffset_ = -1;
    closeImplicitParagraph();
    // Table parts collect into the table.
    if (type == MD_BLOCK_THEAD || type == MD_BLOCK_TBODY) {
      if (Open* table = openTable()) table->inHead = type == MD_BLOCK_THEAD;
      return;
    }
    if (type == MD_BLOCK_TR) {
      row_.clear();
      return;
    }
    if (type == MD_BLOCK_TH || type == MD_BLOCK_TD) {
      cell_.clear();
      inCell_ = true;
      return;
    }
    if (isContainer(type)) {
      // Past the deepest drawn level a quote or a list adds no level of its
      // own: its blocks join the drawn container around it. An item goes
      // with its list.
      const bool itemOfDrawnList = type == MD_BLOCK_LI && flatDepth_ == 0;
      if (flatDepth_ > 0 || (!itemOfDrawnList && drawnNesting_ >= kMarkdownDrawnNesting)) {
        ++flatDepth_;
        return;
      }
      if (type != MD_BLOCK_LI) ++drawnNesting_;
    }
    Open open{type, {}};
    MarkdownBlock& block = open.block;
    switch (type) {
      case MD_BLOCK_QUOTE: block.kind = MarkdownBlockKind::quote; break;
      case MD_BLOCK_UL:
        block.kind = MarkdownBlockKind::bulletList;
        block.tight = static_cast<MD_BLOCK_UL_DETAIL*>(detail)->is_tight != 0;
        break;
      case MD_BLOCK_OL: {
        const auto* ol = static_cast<MD_BLOCK_OL_DETAIL*>(detail);
        block.kind = MarkdownBlockKind::orderedList;
        block.tight = ol->is_tight != 0;
        block.start = int(ol->start);
        break;
      }
      case MD_BLOCK_LI: {
        const auto* li = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
        block.kind = MarkdownBlockKind::listItem;
        if (li->is_task) block.task = li->task_mark == 'x' || li->task_mark == 'X';
        break;
      }
      case MD_BLOCK_HR: block.kind = MarkdownBlockKind::rule; break;
      case MD_BLOCK_H:
        block.kind = MarkdownBlockKind::heading;
        block.level = int(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
        break;
      case MD_BLOCK_CODE: {
        const auto* code = static_cast<MD_BLOCK_CODE_DETAIL*>(detail);
        block.kind = MarkdownBlockKind::code;
        block.fenceLanguage = fenceLanguageOf(code->lang);
        noteOffset(code->info.text);
        break;
      }
      case MD_BLOCK_TABLE: block.kind = MarkdownBlockKind::table; break;
      default: block.kind = MarkdownBlockKind::paragraph; break;
    }
    stack_.push_back(std::move(open));
  }

  void onLeaveBlock(MD_BLOCKTYPE type, void*) {
    if (type == MD_BLOCK_DOC) return;
    closeImplicitParagraph();
    if (type == MD_BLOCK_THEAD || type == MD_BLOCK_TBODY) return;
    if (type == MD_BLOCK_TH || type == MD_BLOCK_TD) {
      row_.append(cell_);
      inCell_ = false;
      return;
    }
    if (type == MD_BLOCK_TR) {
      if (Open* table = openTable()) {
        if (table->inHead && table->block.header.isEmpty()) {
          table->block.header = row_;
        } else if (!table->inHead || !row_.isEmpty()) {
          table->block.rows.append(row_);
        }
      }
      return;
    }
    if (isContainer(type)) {
      // Flattened containers are the innermost open ones.
      if (flatDepth_ > 0) {
        --flatDepth_;
        return;
      }
      if (type != MD_BLOCK_LI) --drawnNesting_;
    }
    Open open = std::move(stack_.back());
    stack_.pop_back();
    MarkdownBlock block = std::move(open.block);
    if (block.kind == MarkdownBlockKind::table) finishTable(block);
    for (auto& child : block.children) {
      if (child.hash == 0) computeHash(child);
    }
    computeHash(block);
    if (stack_.empty()) {
      results.push_back({std::move(block), firstTextOffset_});
    } else {
      stack_.back().block.children.push_back(std::move(block));
    }
  }

  void onEnterSpan(MD_SPANTYPE type, void* detail) {
    MarkdownBlock* target = textTarget();
    OpenSpan span{type, target ? int(target->text.size()) : 0, {}};
    if (type == MD_SPAN_A) {
      const auto* a = static_cast<MD_SPAN_A_DETAIL*>(detail);
      span.href = attributeText(a->href);
      noteOffset(a->href.text);
    }
    spans_.push_back(std::move(span));
  }

  void onLeaveSpan(MD_SPANTYPE type) {
    if (spans_.empty()) return;
    OpenSpan span = std::move(spans_.back());
    spans_.pop_back();
    MarkdownBlock* target = textTarget();
    if (!target || inCell_) return;
    const int length = int(target->text.size()) - span.start;
    if (length <= 0) return;
    std::optional<MarkdownSpanKind> kind;
    switch (type) {
      case MD_SPAN_EM: kind = MarkdownSpanKind::emphasis; break;
      case MD_SPAN_STRONG: kind = MarkdownSpanKind::strong; break;
      case MD_SPAN_DEL: kind = MarkdownSpanKind::strikethrough; break;
      case MD_SPAN_CODE: kind = MarkdownSpanKind::code; break;
      case MD_SPAN_A: kind = MarkdownSpanKind::link; break;
      default: break;  // an image shows its alt text as text
    }
    if (kind) target->spans.push_back({*kind, span.start, length, std::move(span.href)});
  }

  void onText(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size) {
    noteOffset(text);
    QString piece;
    switch (type) {
      case MD_TEXT_NULLCHAR: piece = QChar(0xFFFD); break;
      case MD_TEXT_BR: piece = QChar(QChar::LineSeparator); break;
      case MD_TEXT_SOFTBR: piece = QStringLiteral(" "); break;
      case MD_TEXT_ENTITY: piece = decodeEntity(std::string_view(text, size)); break;
      default: piece = QString::fromUtf8(text, qsizetype(size)); break;
    }
    if (inCell_) {
      cell_ += type == MD_TEXT_BR ? QStringLiteral(" ") : piece;
      return;
    }
    MarkdownBlock* target = textTarget();
    if (!target) return;
    if (target->kind == MarkdownBlockKind::code && type == MD_TEXT_SOFTBR) piece = QStringLiteral("\n");
    target->text += piece;
  }

  void closeImplicitParagraph() {
    if (!implicitParagraphOpen_) return;
    implicitParagraphOpen_ = false;
    if (!stack_.empty() && !stack_.back().block.children.empty()) computeHash(stack_.back().block.children.back());
  }

  [[nodiscard]] Open* openTable() {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      if (it->type == MD_BLOCK_TABLE) return &*it;
    }
    return nullptr;
  }

  // A head whose cells hold no text counts as no head: the first body row
  // takes its place.
  static void finishTable(MarkdownBlock& table) {
    const bool emptyHeader =
        std::all_of(table.header.begin(), table.header.end(), [](const QString& t) { return t.trimmed().isEmpty(); });
    if (emptyHeader) {
      table.header.clear();
      if (!table.rows.isEmpty()) table.header = table.rows.takeFirst();
    }
    const bool anyText = std::any_of(table.header.begin(), table.header.end(),
                                     [](const QString& t) { return !t.trimmed().isEmpty(); });
    if (!anyText) table.header.clear();
  }

  void noteOffset(const char* pointer) {
    if (!pointer || pointer < whole_ || pointer >= whole_ + wholeSize_) return;
    const long offset = long(pointer - whole_);
    if (firstTextOffset_ < 0 || offset < firstTextOffset_) firstTextOffset_ = offset;
  }

  const char* whole_;
  std::size_t wholeSize_;
  std::vector<Open> stack_;
  std::vector<OpenSpan> spans_;
  QStringList row_;
  QString cell_;
  bool inCell_ = false;
  bool implicitParagraphOpen_ = false;
  long firstTextOffset_ = -1;
  // Drawn quotes and lists open now, and containers open inside the
  // deepest of them that are drawn flat.
  int drawnNesting_ = 0;
  long flatDepth_ = 0;
};

std::vector<TopLevelResult> parseFrom(const std::string& utf8, std::size_t start) {
  Builder builder(utf8.data(), utf8.size());
  MD_PARSER parser{};
  parser.flags = kParserFlags;
  parser.enter_block = &Builder::enterBlock;
  parser.leave_block = &Builder::leaveBlock;
  parser.enter_span = &Builder::enterSpan;
  parser.leave_span = &Builder::leaveSpan;
  parser.text = &Builder::text;
  md_parse(utf8.data() + start, MD_SIZE(utf8.size() - start), &parser, &builder);
  return std::move(builder.results);
}

[[nodiscard]] bool isBlankLine(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// Where the line holding `offset` starts.
std::size_t lineStart(std::string_view text, std::size_t offset) {
  const auto newline = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
  return newline == std::string_view::npos ? 0 : newline + 1;
}

// A paragraph or heading whose first line follows a blank line (or starts
// the text) is where a parse may start again: its line is its first, and
// nothing before a blank line carries into it.
long restartPointOf(const std::string& text, const TopLevelResult& result) {
  const auto kind = result.block.kind;
  if ((kind != MarkdownBlockKind::paragraph && kind != MarkdownBlockKind::heading) || result.firstTextOffset < 0) {
    return -1;
  }
  const std::size_t start = lineStart(text, std::size_t(result.firstTextOffset));
  if (start == 0) return 0;
  const std::size_t previous = lineStart(text, start - 1);
  return isBlankLine(std::string_view(text).substr(previous, start - 1 - previous)) ? long(start) : -1;
}

// A line that may define a link reference: "[label]:" after up to three blanks.
bool lineMayDefineReference(std::string_view line) {
  const std::size_t colon = line.find("]:");
  if (colon == std::string_view::npos) return false;
  std::size_t begin = 0;
  while (begin < colon && begin < 4 && line[begin] == ' ') ++begin;
  return begin <= 3 && begin < colon && line[begin] == '[';
}

// Whether a line of `text` from `from` on may define one.
bool mayHaveReferenceDefinition(std::string_view text, std::size_t from = 0) {
  for (std::size_t at = text.find("]:", from); at != std::string_view::npos; at = text.find("]:", at + 2)) {
    const std::size_t begin = lineStart(text, at);
    const std::size_t end = std::min(text.size(), text.find('\n', at));
    if (lineMayDefineReference(text.substr(begin, end - begin))) return true;
  }
  return false;
}

bool isContainer(MarkdownBlockKind kind) {
  return kind == MarkdownBlockKind::quote || kind == MarkdownBlockKind::bulletList ||
         kind == MarkdownBlockKind::orderedList || kind == MarkdownBlockKind::listItem;
}

// The paragraphs, headings, code blocks, tables and rules in `block`.
int leafCount(const MarkdownBlock& block) {
  if (!isContainer(block.kind)) return 1;
  int leaves = 0;
  for (const auto& child : block.children) leaves += leafCount(child);
  return leaves;
}

struct MarkdownPiece {
  MarkdownBlock block;
  int leaves = 0;
};

// A block of more than `kMarkdownPieceBlocks` leaves (`leaves`) as pieces
// of at most that many (a child too long for one piece is cut itself, and
// its pieces go into the pieces of this block). Each piece is a copy of the
// block with some of its children; an ordered list's piece starts at the
// number of its first item that begins in it.
std::vector<MarkdownPiece> cutForShowing(MarkdownBlock block, int leaves) {
  std::vector<MarkdownPiece> pieces;
  if (leaves <= kMarkdownPieceBlocks) {
    pieces.push_back({std::move(block), leaves});
    return pieces;
  }
  std::vector<MarkdownBlock> children = std::move(block.children);  // leaves the block a shell
  int nextItem = block.start;
  const auto add = [&](MarkdownBlock part, int partLeaves) {
    if (pieces.empty() || (!pieces.back().block.children.empty() &&
                           pieces.back().leaves + partLeaves > kMarkdownPieceBlocks)) {
      MarkdownPiece piece{block, 0};
      piece.block.start = nextItem;
      pieces.push_back(std::move(piece));
    }
    if (!part.continuesAbove) ++nextItem;
    pieces.back().leaves += partLeaves;
    pieces.back().block.children.push_back(std::move(part));
  };
  for (auto& child : children) {
    const int childLeaves = leafCount(child);
    if (childLeaves <= kMarkdownPieceBlocks) {
      add(std::move(child), childLeaves);
      continue;
    }
    for (auto& part : cutForShowing(std::move(child), childLeaves)) add(std::move(part.block), part.leaves);
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    pieces[i].block.continuesAbove = i > 0;
    pieces[i].block.continuesBelow = i + 1 < pieces.size();
    computeHash(pieces[i].block);
  }
  return pieces;
}

}  // namespace

MarkdownBlock::~MarkdownBlock() {
  // A tree as deep as its text allows goes without a recursion as deep.
  if (children.empty()) return;
  std::vector<MarkdownBlock> pending = std::move(children);
  while (!pending.empty()) {
    MarkdownBlock last = std::move(pending.back());
    pending.pop_back();
    for (auto& child : last.children) pending.push_back(std::move(child));
    last.children.clear();
  }
}

std::vector<MarkdownBlock> parseMarkdown(const QString& text) {
  std::vector<MarkdownBlock> blocks;
  for (auto& result : parseFrom(withDeepNestingCut(text.toStdString()), 0)) blocks.push_back(std::move(result.block));
  return blocks;
}

std::size_t MarkdownDocument::setText(const QString& text) {
  if (text.size() == text_.size() && text == text_) {
    text_ = text;
    lastParsedBytes_ = 0;
    return blocks_.size();
  }
  // The start both texts share, in `utf8_`. A text that grows at its end (a
  // streamed answer) is converted and cut again from its old last line
  // only; any other change is taken whole.
  std::size_t shared = 0;
  const bool appended = text.size() > text_.size() && QStringView(text).first(text_.size()) == text_;
  if (appended) {
    const std::string oldLastLine = utf8_.substr(lastLineUtf8_);
    const QByteArray tail = QStringView(text).sliced(lastLine_).toUtf8();
    const std::size_t oldLastLineUtf8 = lastLineUtf8_;
    utf8_.resize(oldLastLineUtf8);
    appendWithDeepNestingCut(std::string_view(tail.constData(), std::size_t(tail.size())), lastLineCut_, utf8_);
    const std::size_t sameInLine = std::size_t(
        std::mismatch(oldLastLine.begin(),
                      oldLastLine.begin() + std::ptrdiff_t(std::min(oldLastLine.size(), utf8_.size() - oldLastLineUtf8)),
                      utf8_.begin() + std::ptrdiff_t(oldLastLineUtf8))
            .first -
        oldLastLine.begin());
    shared = oldLastLineUtf8 + sameInLine;
    // The cut keeps every line end: the last line starts after the last.
    lastLineUtf8_ = lineStart(utf8_, utf8_.size());
    lastLine_ = text.lastIndexOf(QChar('\n')) + 1;
    // The lines before the new last one: the old last line and the new ones.
    if (!referenceBefore_) {
      referenceBefore_ = mayHaveReferenceDefinition(std::string_view(utf8_).substr(0, lastLineUtf8_), oldLastLineUtf8);
    }
  } else {
    std::string utf8;
    MarkdownNestingCutState cut;
    const QByteArray whole = text.toUtf8();
    appendWithDeepNestingCut(std::string_view(whole.constData(), std::size_t(whole.size())), cut, utf8);
    shared = std::size_t(
        std::mismatch(utf8.begin(), utf8.begin() + std::ptrdiff_t(std::min(utf8.size(), utf8_.size())), utf8_.begin())
            .first -
        utf8.begin());
    utf8_ = std::move(utf8);
    lastLineCut_ = cut;
    lastLineUtf8_ = lineStart(utf8_, utf8_.size());
    lastLine_ = text.lastIndexOf(QChar('\n')) + 1;
    referenceBefore_ = mayHaveReferenceDefinition(std::string_view(utf8_).substr(0, lastLineUtf8_));
  }
  text_ = text;

  // The last block whose first line, with its line end, is unchanged. The
  // old first lines are those of the new text up to `shared`.
  std::size_t keep = 0;
  std::size_t from = 0;
  const bool reference =
      referenceBefore_ || lineMayDefineReference(std::string_view(utf8_).substr(lastLineUtf8_));
  if (!reference) {
    for (std::size_t i = restartPoints_.size(); i-- > 0;) {
      const long point = restartPoints_[i];
      if (point < 0 || std::size_t(point) >= shared) continue;
      const auto lineEnd = utf8_.find('\n', std::size_t(point));
      if (lineEnd != std::string::npos && lineEnd < shared) {
        keep = i;
        from = std::size_t(point);
        break;
      }
    }
  }

  std::vector<TopLevelResult> parsed = parseFrom(utf8_, from);
  lastParsedBytes_ = utf8_.size() - from;

  std::vector<MarkdownBlock> fresh;
  std::vector<long> points;
  fresh.reserve(parsed.size());
  points.reserve(parsed.size());
  for (auto& result : parsed) {
    // A parse can start again only at a block's first piece.
    long point = restartPointOf(utf8_, result);
    const int leaves = leafCount(result.block);
    if (leaves <= kMarkdownPieceBlocks) {
      points.push_back(point);
      fresh.push_back(std::move(result.block));
      continue;
    }
    for (auto& piece : cutForShowing(std::move(result.block), leaves)) {
      points.push_back(point);
      point = -1;
      fresh.push_back(std::move(piece.block));
    }
  }
  std::size_t firstChanged = keep;
  while (firstChanged - keep < fresh.size() && firstChanged < blocks_.size() &&
         fresh[firstChanged - keep].hash == blocks_[firstChanged].hash) {
    ++firstChanged;
  }
  // The kept blocks stay where they are: only the tail is replaced.
  blocks_.erase(blocks_.begin() + std::ptrdiff_t(keep), blocks_.end());
  restartPoints_.resize(keep);
  blocks_.insert(blocks_.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
  restartPoints_.insert(restartPoints_.end(), points.begin(), points.end());
  return firstChanged;
}

bool isOpenableLink(const QString& href) {
  return isLaunchableUrl(QUrl(href.trimmed(), QUrl::StrictMode), /*allowMailto=*/true);
}

}  // namespace tandrel::studio
