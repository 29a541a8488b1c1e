#include "components/file_preview/markdown_document.h"
#include "components/file_preview/markdown_nesting.h"
#include "support/node_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QFile>
#include <QRandomGenerator>

#include <functional>

namespace tandrel::studio {
namespace {

using nlohmann::json;

QString fixture(const QString& name) {
  QFile file(QString::fromStdString(testing::sourceDir()) + "/tests/components/file_preview/fixtures/" + name);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
  return QString::fromUtf8(file.readAll());
}

std::string plain(const QString& text) {
  QString out = text;
  out.replace(QChar(QChar::LineSeparator), QChar('\n'));
  return out.toStdString();
}

json links(const MarkdownBlock& block) {
  std::vector<const MarkdownSpan*> spans;
  for (const auto& span : block.spans) {
    if (span.kind == MarkdownSpanKind::link) spans.push_back(&span);
  }
  std::sort(spans.begin(), spans.end(), [](auto* a, auto* b) { return a->start < b->start; });
  json out = json::array();
  for (const auto* span : spans) out.push_back(span->href.toStdString());
  return out;
}

// The structure the node script prints, built from our blocks.
json structureOf(const std::vector<MarkdownBlock>& blocks) {
  json out = json::array();
  for (const auto& block : blocks) {
    switch (block.kind) {
      case MarkdownBlockKind::heading: out.push_back({"heading", block.level, plain(block.text), links(block)}); break;
      case MarkdownBlockKind::paragraph: out.push_back({"paragraph", plain(block.text), links(block)}); break;
      case MarkdownBlockKind::code:
        out.push_back({"code", block.fenceLanguage.toStdString(), block.text.toStdString()});
        break;
      case MarkdownBlockKind::rule: out.push_back({"rule"}); break;
      case MarkdownBlockKind::quote: out.push_back({"quote", structureOf(block.children)}); break;
      case MarkdownBlockKind::bulletList: out.push_back({"bulletList", structureOf(block.children)}); break;
      case MarkdownBlockKind::orderedList:
        out.push_back({"orderedList", block.start, structureOf(block.children)});
        break;
      case MarkdownBlockKind::listItem: out.push_back({"listItem", structureOf(block.children)}); break;
      case MarkdownBlockKind::table: {
        json rows = json::array();
        json header = json::array();
        for (const auto& cell : block.header) header.push_back(cell.toStdString());
        rows.push_back(header);
        for (const auto& row : block.rows) {
          json cells = json::array();
          for (const auto& cell : row) cells.push_back(cell.toStdString());
          rows.push_back(cells);
        }
        out.push_back({"table", rows});
        break;
      }
    }
  }
  return out;
}

// Our blocks have the structure another implementation (markdown-it in
// node) finds in the same text: kinds, nesting, texts, code languages,
// list starts, table cells and link targets.
TEST(MarkdownDocument, FixturesParseAsMarkdownItParsesThem) {
  for (const char* name : {"blocks.md", "code.md", "tables.md", "inline.md"}) {
    const std::string path = testing::sourceDir() + "/tests/components/file_preview/fixtures/" + name;
    const auto node = testing::runNodeScript(testing::sourceDir() + "/tests/components/file_preview/markdown_structure.js",
                                             {path});
    ASSERT_EQ(node.exitCode, 0) << node.err;
    EXPECT_EQ(structureOf(parseMarkdown(fixture(name))), json::parse(node.out)) << name;
  }
}

TEST(MarkdownDocument, ReadsWhatTheViewsNeed) {
  const auto blocks = parseMarkdown(fixture("inline.md"));
  ASSERT_GE(blocks.size(), 4u);
  // Raw HTML is text, the image its alt text, entities decoded, an unknown one kept.
  EXPECT_TRUE(blocks[1].text.contains("<span style=\"color:red\">red?</span>"));
  EXPECT_TRUE(blocks[2].text.contains("<div>"));
  EXPECT_TRUE(blocks[3].text.contains("the alt text"));
  EXPECT_FALSE(blocks[3].text.contains("image.png"));
  EXPECT_TRUE(blocks[3].text.contains("<tag> © © &unknownentity;"));
  const auto& spans = blocks[4].spans;
  const auto has = [&](MarkdownSpanKind kind) {
    return std::any_of(spans.begin(), spans.end(), [&](const MarkdownSpan& s) { return s.kind == kind; });
  };
  EXPECT_TRUE(has(MarkdownSpanKind::code));
  EXPECT_TRUE(has(MarkdownSpanKind::strikethrough));
  EXPECT_TRUE(has(MarkdownSpanKind::strong));
  EXPECT_TRUE(has(MarkdownSpanKind::emphasis));

  // Bare web addresses are links too.
  const auto bare = parseMarkdown("see www.example.com now");
  ASSERT_EQ(bare[0].spans.size(), 1u);
  EXPECT_EQ(bare[0].spans[0].href, "http://www.example.com");

  const auto tasks = parseMarkdown("- [x] done\n- [ ] open\n- plain\n");
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].children[0].task, true);
  EXPECT_EQ(tasks[0].children[1].task, false);
  EXPECT_EQ(tasks[0].children[2].task, std::nullopt);
  EXPECT_EQ(tasks[0].children[0].children[0].text, "done");
}

// Messages nested as deep as their length allows, of each shape: the text
// of every level is kept, in order, and the blocks are no deeper than the
// drawn nesting (a list level is a list and its item).
struct NestedMessage {
  QString text;
  std::vector<std::string> texts;
};

NestedMessage nestedOnOneLine(const QString& marker, int depth) {
  return {marker.repeated(depth) + "deepest\n\nafter", {"deepest", "after"}};
}

// A text at every level, each on a line of its own.
NestedMessage nestedLineByLine(const QString& marker, int depth) {
  NestedMessage message;
  for (int level = 1; level <= depth; ++level) {
    message.text += marker.repeated(level) + "level " + QString::number(level) + "\n";
    message.texts.push_back("level " + std::to_string(level));
  }
  return message;
}

void collectTexts(const std::vector<MarkdownBlock>& blocks, int depth, std::vector<std::string>& texts,
                  int& deepest) {
  deepest = std::max(deepest, depth);
  for (const auto& block : blocks) {
    if (!block.text.isEmpty()) texts.push_back(plain(block.text));
    collectTexts(block.children, depth + 1, texts, deepest);
  }
}

TEST(MarkdownDocument, DeepNestingIsDrawnFlatPastABoundedDepthWithEveryTextKept) {
  struct Shape {
    const char* name;
    std::function<NestedMessage(int)> make;
  };
  const std::vector<Shape> shapes{
      {"quotes", [](int depth) { return nestedOnOneLine(">", depth); }},
      {"bullet lists", [](int depth) { return nestedOnOneLine("- ", depth); }},
      {"ordered lists", [](int depth) { return nestedOnOneLine("1. ", depth); }},
      {"quotes in lists in quotes", [](int depth) { return nestedOnOneLine("> - ", depth / 2); }},
      {"quotes with a text at every level", [](int depth) { return nestedLineByLine(">", std::min(depth, 1000)); }},
      {"lists with a text at every level", [](int depth) { return nestedLineByLine("- ", std::min(depth, 1000)); }},
  };
  for (const int depth : {10, 1000, 100000}) {
    for (const auto& shape : shapes) {
      SCOPED_TRACE(std::string(shape.name) + " at depth " + std::to_string(depth));
      const NestedMessage message = shape.make(depth);
      std::vector<std::string> texts;
      int deepest = 0;
      collectTexts(parseMarkdown(message.text), 0, texts, deepest);
      EXPECT_EQ(texts, message.texts);
      EXPECT_LE(deepest, 2 * kMarkdownDrawnNesting + 2);
      if (depth == 10) {
        EXPECT_GE(deepest, 10);  // shallow nesting is drawn as it is
      }
    }
  }
  // Items of a list drawn flat keep their texts, each item its own.
  std::vector<std::string> items;
  int deepest = 0;
  collectTexts(parseMarkdown(QString("> ").repeated(40) + "- one\n" + QString("> ").repeated(40) + "- two\n"), 0,
               items, deepest);
  EXPECT_EQ(items, (std::vector<std::string>{"one", "two"}));
}

TEST(MarkdownDocument, MarksFarPastTheDrawnNestingAreCutBeforeTheParseAndTheirTextKept) {
  const auto repeated = [](const char* mark, int count) { return QString(mark).repeated(count).toStdString(); };
  const int kept = kMarkdownKeptMarks;
  const std::string fenced = "```\n" + repeated(">", kept + 5) + "\n```\n";
  const std::pair<std::string, std::string> cases[] = {
      {repeated(">", kept) + "text", repeated(">", kept) + "text"},
      {repeated(">", kept + 1) + "text", repeated(">", kept) + "text"},
      {repeated("> ", 100000) + " text\nnext", repeated("> ", kept) + " text\nnext"},
      {repeated("- ", kept + 7) + "item", repeated("- ", kept) + "item"},
      {repeated("1. ", kept + 1) + "item", repeated("1. ", kept) + "item"},
      {repeated("> - ", kept) + "mixed", repeated("> - ", kept / 2) + "mixed"},
      {"  " + repeated(">  ", kept + 1) + "spaced", "  " + repeated(">  ", kept) + "spaced"},
      // Four spaces before a mark are indented code; "-x" and "1." alone are text.
      {"    " + repeated(">", kept + 1), "    " + repeated(">", kept + 1)},
      {repeated("-", kept + 1) + "x", repeated("-", kept + 1) + "x"},
      // Fenced code keeps its lines; the text after the fence is cut again.
      {fenced + repeated(">", kept + 1) + "after", fenced + repeated(">", kept) + "after"},
      {"> ~~~~\n> " + repeated(">", kept + 1) + "\n> ~~~\n", "> ~~~~\n> " + repeated(">", kept + 1) + "\n> ~~~\n"},
      {"", ""},
  };
  for (const auto& [text, cut] : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_EQ(withDeepNestingCut(text), cut);
  }
  // A parse of the code shows every mark of it.
  const auto blocks = parseMarkdown(QString::fromStdString(fenced));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].text.toStdString(), repeated(">", kept + 5) + "\n");
}

TEST(MarkdownDocument, ATreeDeeperThanAnyParseGoesWithoutRecursion) {
  std::vector<MarkdownBlock> blocks(1);
  MarkdownBlock* at = &blocks.front();
  for (int level = 0; level < 1'000'000; ++level) {
    at->kind = MarkdownBlockKind::quote;
    at = &at->children.emplace_back();
  }
  at->text = "deepest";
  blocks.clear();
  SUCCEED();
}

TEST(MarkdownDocument, TablesTakeTheSpecifiedHeader) {
  const auto blocks = parseMarkdown(fixture("tables.md"));
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].header, (QStringList{"Name", "Value"}));
  EXPECT_EQ(blocks[0].rows[1], (QStringList{"b code", "2"}));
  // An empty head: the first body row is the header.
  EXPECT_EQ(blocks[1].header, (QStringList{"header from body", "second"}));
  EXPECT_EQ(blocks[1].rows.size(), 1);
  // No text at all: no header, the table shows nothing.
  EXPECT_TRUE(parseMarkdown("| |\n|-|\n| |\n")[0].header.isEmpty());
}

TEST(MarkdownDocument, OnlyWebAndMailAddressesOpen) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/a?b=c", true}, {"http://example.com", true}, {"HTTPS://EXAMPLE.COM", true},
      {"mailto:me@example.com", true},      {" https://example.com ", true}, {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},        {"ftp://example.com", false},  {"data:text/html,x", false},
      {"docs/page.md", false},              {"//example.com", false},      {"https://", false},
      {"mailto:", false},                   {"", false},                   {"tandrel-studio:/x", false},
  };
  for (const auto& [href, open] : cases) EXPECT_EQ(isOpenableLink(href), open) << href;
}

// Streaming: every piece of text parses to what a parse of the whole text
// gives, while the parse starts late in the text once there are blocks
// before the change that it cannot reach.
TEST(MarkdownDocument, IncrementalParsesMatchWholeParses) {
  QString all;
  for (const char* name : {"blocks.md", "code.md", "tables.md", "inline.md"}) all += fixture(name) + "\n";
  // Text past ASCII (a piece may end inside a character of two UTF-16
  // units), a line of marks cut before the parse, the same marks kept in
  // fenced code, and a reference definition after the text that uses it.
  all += QString::fromUtf8("Accents \u00e9\u00e8, an emoji \U0001F600 and \u2713 marks.\n\n");
  all += QStringLiteral("> ").repeated(kMarkdownKeptMarks + 3) + "deep\n\n";
  all += "```\n" + QStringLiteral(">").repeated(kMarkdownKeptMarks + 2) + "\n```\n\n";
  all += "Uses [ref] before it is defined.\n\n[ref]: https://example.com/ref\n\nUses [ref].\n";
  QRandomGenerator random(7);
  MarkdownDocument document;
  // Streams the rest of `all` after the document's text, checking each step.
  const auto stream = [&] {
    std::size_t parsedLate = 0;
    std::size_t steps = 0;
    for (qsizetype end = document.text().size(); end < all.size();) {
      end = std::min(all.size(), end + 1 + qsizetype(random.bounded(12)));
      const QString text = all.left(end);
      const std::size_t changed = document.setText(text);
      const auto whole = parseMarkdown(text);
      EXPECT_EQ(document.blocks().size(), whole.size()) << end;
      if (document.blocks().size() != whole.size()) return;
      for (std::size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(document.blocks()[i].hash, whole[i].hash) << "block " << i << " at " << end;
        if (document.blocks()[i].hash != whole[i].hash) return;
      }
      EXPECT_LE(changed, whole.size());
      if (document.lastParsedBytes() < std::size_t(text.toUtf8().size()) / 2) ++parsedLate;
      ++steps;
    }
    EXPECT_GT(parsedLate, steps / 2);
  };
  stream();

  // Edits in the middle and deletions parse right too, and streaming goes
  // on right after them.
  const QString edited = QString(all).replace("Second level", "Second, edited");
  document.setText(edited);
  EXPECT_EQ(structureOf(document.blocks()), structureOf(parseMarkdown(edited)));
  document.setText(all.left(100));
  EXPECT_EQ(structureOf(document.blocks()), structureOf(parseMarkdown(all.left(100))));
  stream();
}

// Puts the pieces of cut quotes and lists back together.
void joinPieces(std::vector<MarkdownBlock>& blocks) {
  std::vector<MarkdownBlock> joined;
  for (auto& block : blocks) {
    if (block.continuesAbove && !joined.empty()) {
      auto& into = joined.back().children;
      for (auto& child : block.children) {
        if (child.continuesAbove && !into.empty()) {
          std::vector<MarkdownBlock> pair;
          pair.push_back(std::move(into.back()));
          pair.push_back(std::move(child));
          joinPieces(pair);
          into.back() = std::move(pair.front());
        } else {
          into.push_back(std::move(child));
        }
      }
      joined.back().continuesBelow = block.continuesBelow;
      continue;
    }
    joined.push_back(std::move(block));
  }
  for (auto& block : joined) {
    std::vector<MarkdownBlock> children = std::move(block.children);
    joinPieces(children);
    block.children = std::move(children);
  }
  blocks = std::move(joined);
}

int leavesOf(const MarkdownBlock& block) {
  if (block.children.empty()) {
    const bool container = block.kind == MarkdownBlockKind::quote || block.kind == MarkdownBlockKind::bulletList ||
                           block.kind == MarkdownBlockKind::orderedList || block.kind == MarkdownBlockKind::listItem;
    return container ? 0 : 1;
  }
  int leaves = 0;
  for (const auto& child : block.children) leaves += leavesOf(child);
  return leaves;
}

TEST(MarkdownDocument, LongQuotesAndListsAreShownInPiecesThatKeepEveryTextAndNumber) {
  const auto repeated = [](int count, const std::function<QString(int)>& line) {
    QString text;
    for (int i = 0; i < count; ++i) text += line(i);
    return text;
  };
  struct Case {
    const char* name;
    QString text;
    std::size_t pieces;
  };
  const std::vector<Case> cases{
      {"a short quote", repeated(kMarkdownPieceBlocks, [](int i) { return "> p" + QString::number(i) + "\n>\n"; }), 1},
      {"a long quote", repeated(100, [](int i) { return "> p" + QString::number(i) + "\n>\n"; }), 4},
      {"an ordered list from 3", repeated(70, [](int i) { return "3. item " + QString::number(i) + "\n"; }), 3},
      {"items longer than a piece",
       repeated(3, [](int i) { return "- item " + QString::number(i) + "\n\n" + QString("  more\n\n").repeated(40); }),
       0},
      {"a list in a quote", repeated(100, [](int i) { return "> 1. item " + QString::number(i) + "\n"; }), 4},
      {"quotes in quotes", repeated(200, [](int i) { return "> > > p" + QString::number(i) + "\n> > >\n"; }), 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MarkdownDocument document;
    document.setText(c.text + "\nafter\n");
    const auto whole = parseMarkdown(c.text + "\nafter\n");
    std::vector<MarkdownBlock> pieces = document.blocks();
    if (c.pieces) {
      EXPECT_EQ(pieces.size(), c.pieces + 1);
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_LE(leavesOf(pieces[i]), kMarkdownPieceBlocks);
      EXPECT_EQ(pieces[i].continuesAbove, i > 0 && pieces[i - 1].continuesBelow);
    }
    EXPECT_FALSE(pieces.back().continuesAbove);  // "after" stands alone
    joinPieces(pieces);
    EXPECT_EQ(structureOf(pieces), structureOf(whole));
  }

  // A piece of an ordered list is numbered from its first item that begins in it.
  MarkdownDocument list;
  list.setText(cases[2].text);
  ASSERT_EQ(list.blocks().size(), 3u);
  EXPECT_EQ(list.blocks()[1].start, 3 + kMarkdownPieceBlocks);
  EXPECT_EQ(list.blocks()[2].start, 3 + 2 * kMarkdownPieceBlocks);

  // A text streamed into a long quote keeps the pieces before the change.
  MarkdownDocument streamed;
  const QString longQuote = cases[1].text;
  streamed.setText(longQuote);
  const auto before = streamed.blocks();
  const std::size_t changed = streamed.setText(longQuote + "> more");
  EXPECT_EQ(changed, before.size() - 1);
  for (std::size_t i = 0; i + 1 < before.size(); ++i) EXPECT_EQ(streamed.blocks()[i].hash, before[i].hash) << i;
}

TEST(MarkdownDocument, ReportsTheFirstChangedBlock) {
  MarkdownDocument document;
  EXPECT_EQ(document.setText("# A\n\nfirst\n\nsecond"), 0u);
  EXPECT_EQ(document.setText("# A\n\nfirst\n\nsecond and more"), 2u);
  EXPECT_EQ(document.setText("# A\n\nfirst\n\nsecond and more"), 3u);  // nothing changed
  EXPECT_EQ(document.setText("# A\n\nfirst\n\nsecond and more\n\n- a"), 3u);
  // A later line that turns the paragraph before it into a heading.
  EXPECT_EQ(document.setText("# A\n\nfirst\n\nsecond and more\n==="), 2u);
  EXPECT_EQ(document.blocks()[2].kind, MarkdownBlockKind::heading);
}

}  // namespace
}  // namespace tandrel::studio
