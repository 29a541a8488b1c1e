// Rendered markdown in both typographies: headings 1 to 6, nested and
// ordered lists, a blockquote, a table, fenced code in several languages, a
// diff, a link, a link that may not open and raw HTML (shown as text); and a
// chat message nested deeper than quotes and lists are drawn.

#include "gallery_page.h"

#include "components/code_editor/code_highlighter.h"
#include "components/file_preview/markdown_viewer.h"

#include <QDir>
#include <QScrollArea>
#include <QScrollBar>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;
using studio::CodeHighlighter;
using studio::MarkdownViewer;

const char* const kMarkdown = R"md(# Heading one
## Heading two
### Heading three
#### Heading four
##### Heading five
###### Heading six

A paragraph with **bold**, *italic*, ~~struck~~ and `inline code`, a
[link that opens](https://example.com/docs) and a [link that does not](javascript:alert(1)).
Raw HTML stays text: <b onclick="x()">not bold</b> &amp; an ![image](https://example.com/a.png) shows its alt text.

1. First step
2. Second step
   - a nested bullet
   - another one
     1. deeper
3. Third step

- [x] a task that is done
- [ ] a task that is not

> A blockquote that runs over more than one line, to show its side bar
> and its padding.

| Language | Typing | First appeared |
|----------|--------|----------------|
| C++ | static | 1985 |
| Python | dynamic | 1991 |
| Rust | static, with a borrow checker that makes long cells wrap onto several lines | 2010 |

```cpp
#include <vector>
// Sums the squares.
int sum(const std::vector<int>& values) {
  int total = 0;
  for (int v : values) total += v * v;
  return total;
}
```

```python
def greet(name: str) -> str:
    """Says hello."""
    return f"Hello, {name}!"  # friendly
```

```json
{"name": "tandrel", "version": 1, "tags": ["a", "b"], "ok": true}
```

```diff
--- a/notes.txt
+++ b/notes.txt
@@ -1,3 +1,3 @@
 unchanged line
-removed line
+added line
```

```
no language at all
```

<div class="raw">an HTML block, shown as text</div>

---

The end.
)md";

// Quotes with a text at each of 40 levels, lists 40 deep on one line, and
// 100 000 quotes around one word.
QString nestedMarkdown() {
  QString text;
  for (int level = 1; level <= 40; ++level) {
    text += QString(">").repeated(level) + " quoted at level " + QString::number(level) + "\n";
  }
  text += "\n" + QString("- ").repeated(40) + "a list item 40 lists deep\n\n";
  text += QString(">").repeated(100000) + " inside 100 000 quotes\n\nAfter them.\n";
  return text;
}

// A quote longer than one piece, with a numbered list in it: shown in
// pieces that should look like one quote.
QString longQuoteMarkdown() {
  QString text = "> A long quote begins here.\n>\n";
  for (int i = 1; i <= 30; ++i) text += "> Quoted paragraph " + QString::number(i) + ".\n>\n";
  for (int i = 1; i <= 40; ++i) text += "> " + QString::number(i) + ". item " + QString::number(i) + "\n";
  return text + "\nAfter the quote.\n";
}

QWidget* viewer(bool chatBubble, const QString& markdown = QString::fromUtf8(kMarkdown)) {
  CodeHighlighter::setSharedScriptPath(QDir(QStringLiteral(TANDREL_GALLERY_FONTS_DIR "/../js")).filePath("highlighter.js"));
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  auto* view = new MarkdownViewer(markdown, QMargins(20, 20, 20, 20), true, chatBubble);
  view->setLinkOpener([](const QUrl&) {});
  scroll->setWidget(view);
  return scroll;
}

// Scrolls the page down to its code blocks.
void scrollToCode(QWidget* view) {
  auto* scroll = static_cast<QScrollArea*>(view);
  auto* markdown = static_cast<MarkdownViewer*>(scroll->widget());
  for (auto* block : markdown->blockViews()) {
    if (block->block().kind == studio::MarkdownBlockKind::code) {
      scroll->verticalScrollBar()->setValue(block->y() - 40);
      return;
    }
  }
}

// Scrolls to where the second piece of the first cut block begins.
void scrollToSeam(QWidget* view) {
  auto* scroll = static_cast<QScrollArea*>(view);
  auto* markdown = static_cast<MarkdownViewer*>(scroll->widget());
  for (auto* block : markdown->blockViews()) {
    if (block->block().continuesAbove) {
      scroll->verticalScrollBar()->setValue(block->y() - 150);
      return;
    }
  }
}

void scrollToEnd(QWidget* view) {
  auto* bar = static_cast<QScrollArea*>(view)->verticalScrollBar();
  bar->setValue(bar->maximum());
}

}  // namespace

STUDIO_GALLERY_PAGE("markdown", [](GalleryPage& page) {
  for (const bool chatBubble : {false, true}) {
    const QString name = chatBubble ? "chat-bubble" : "document";
    const auto build = [chatBubble](QWidget*) { return viewer(chatBubble); };
    page.addView(name, build, {}, 300ms);
    page.addView(name + "-code", build, scrollToCode, 300ms);
    page.addView(name + "-end", build, scrollToEnd, 300ms);
  }
  const auto nested = [](QWidget*) { return viewer(true, nestedMarkdown()); };
  page.addView("chat-bubble-nested", nested, {}, 300ms);
  page.addView("chat-bubble-nested-end", nested, scrollToEnd, 300ms);
  const auto longQuote = [](QWidget*) { return viewer(true, longQuoteMarkdown()); };
  page.addView("chat-bubble-long-quote-seam", longQuote, scrollToSeam, 300ms);
  page.addView("chat-bubble-long-quote-end", longQuote, scrollToEnd, 300ms);
});

}  // namespace tandrel::gallery
