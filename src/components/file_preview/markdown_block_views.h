#pragma once

// The views of rendered markdown blocks, one class per kind: text
// (paragraphs and headings), code blocks, blockquotes, lists, tables and
// rules. A view shows one block; given a block of its own kind it updates in
// place, keeping what did not change (a container keeps the views of its
// children that are still the same, a code block its highlighting until new
// highlighting is ready). Views size themselves for a width
// (`heightForWidth`, remembered for the last width) and place their
// children themselves.

#include "async/clock.h"
#include "components/code_editor/text_style.h"
#include "components/file_preview/markdown_config.h"
#include "components/file_preview/markdown_document.h"
#include "components/file_preview/markdown_selection.h"
#include "components/file_preview/styled_text_layout.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPushButton;
class QScrollArea;

namespace tandrel::data_grid {
class InMemoryTable;
}

namespace tandrel::studio {

// What the views of one viewer share.
struct MarkdownViewContext {
  MarkdownConfig config;
  bool selectable = false;
  QFont surroundingFont;
  MarkdownSelection* selection = nullptr;
  // The view that takes the keyboard focus when its text is pressed (for
  // copying the selection).
  QPointer<QWidget> focusTarget;
  // Opens a link the link rule allows.
  std::function<void(const QUrl&)> openLink;
  // How long a code block's code must stay unchanged before it is
  // highlighted again (streamed code changes with every piece).
  async::Duration rehighlightDelay = std::chrono::milliseconds(250);
};

class MarkdownBlockView : public QWidget {
public:
  MarkdownBlockView(const MarkdownViewContext& context, QWidget* parent);

  // Shows `block`; false when it is of another kind (a new view is needed).
  virtual bool setBlock(const MarkdownBlock& block) = 0;
  [[nodiscard]] const MarkdownBlock& block() const { return block_; }

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  // The height at `width` if it was measured already (measuring shapes the
  // text: the costly step of a long message).
  [[nodiscard]] std::optional<int> knownHeight(int width) const;
  [[nodiscard]] QSize sizeHint() const override;
  // The selectable text pieces inside, in document order.
  virtual void collectSelectable(std::vector<MarkdownSelectableText*>& out);
  // Makes the children that only a shown block needs (a grid, a code
  // block's scrolling body and button). Views make them when they are first
  // painted; a long message thus pays for what it shows.
  virtual void realize() {}

protected:
  // The height at `width`, laid out anew (the caller remembers it).
  [[nodiscard]] virtual int measure(int width) const = 0;
  // Places the children at the current width.
  virtual void arrange() {}
  void resizeEvent(QResizeEvent* event) override;
  // Forgets the remembered height (the content changed).
  void invalidateHeight();

  const MarkdownViewContext& context_;
  MarkdownBlock block_;

private:
  mutable std::optional<std::pair<int, int>> measured_;  // width, height
};

// A paragraph or a heading.
class MarkdownTextView final : public MarkdownBlockView, public MarkdownSelectableText {
public:
  MarkdownTextView(const MarkdownViewContext& context, QWidget* parent);
  bool setBlock(const MarkdownBlock& block) override;
  void collectSelectable(std::vector<MarkdownSelectableText*>& out) override;
  // The link under a point, when the link rule lets it open.
  [[nodiscard]] std::optional<QUrl> linkAt(const QPoint& point) const;
  // The laid-out text (for tests).
  [[nodiscard]] const StyledTextLayout& textLayout() const { return layout_; }
  [[nodiscard]] TextStyle baseStyle() const;

  QWidget* selectableWidget() override { return this; }
  QString selectableText() const override { return layout_.text(); }
  int selectablePositionAt(const QPoint& local) const override;
  void setSelectedRange(int start, int end) override;

protected:
  int measure(int width) const override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  [[nodiscard]] double dividerSpace() const;
  void rebuild();

  struct Link {
    int start;
    int length;
    QUrl url;
  };
  mutable StyledTextLayout layout_;
  std::vector<Link> links_;
  std::pair<int, int> selected_{0, 0};
  QPoint pressedAt_;
  bool dragged_ = false;
  // The press went on to the parent, so the release goes there too: whoever
  // took a press (a bubble's tap) must see its release.
  bool passedPressOn_ = false;
};

// The code of a code block: highlighted text, or one box per line in a diff.
class MarkdownCodeText final : public QWidget, public MarkdownSelectableText {
public:
  MarkdownCodeText(const MarkdownViewContext& context, QWidget* parent);
  // The lines to show and the language their highlighting uses.
  void setCode(const QStringList& lines, const QString& fenceLanguage, const QString& languageId);
  [[nodiscard]] QSize contentSize() const;
  // Whether the highlighting matches the code now.
  [[nodiscard]] bool isHighlighted() const { return highlightedFor_ == copyText_ && !copyText_.isEmpty(); }
  // Highlights now (otherwise it happens after the code was painted and
  // stayed unchanged for the context's delay).
  void highlightNow();
  [[nodiscard]] const std::vector<std::unique_ptr<StyledTextLayout>>& lineLayouts() const { return layouts_; }
  [[nodiscard]] bool isDiff() const { return diff_; }
  // The background of a diff line: green for an added line, red for a
  // removed one (headers excluded), none otherwise.
  [[nodiscard]] static std::optional<QColor> diffLineBackground(const QString& line);

  QWidget* selectableWidget() override { return this; }
  QString selectableText() const override { return copyText_; }
  int selectablePositionAt(const QPoint& local) const override;
  void setSelectedRange(int start, int end) override;

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

private:
  void layOut();
  void scheduleHighlight();
  [[nodiscard]] QFont codeFont() const;

  const MarkdownViewContext& context_;
  QStringList lines_;
  QString copyText_;
  QString fenceLanguage_;
  bool diff_ = false;
  // One layout for the whole code, or one per line in a diff.
  std::vector<std::unique_ptr<StyledTextLayout>> layouts_;
  std::vector<double> lineTops_;
  QSize contentSize_;
  QString highlightedFor_;
  // The code changed after it was first shown (it is being streamed).
  bool changing_ = false;
  async::Timer highlightTimer_;
  std::pair<int, int> selected_{0, 0};
};

class MarkdownCodeBlockView final : public MarkdownBlockView {
public:
  MarkdownCodeBlockView(const MarkdownViewContext& context, QWidget* parent);
  bool setBlock(const MarkdownBlock& block) override;
  void collectSelectable(std::vector<MarkdownSelectableText*>& out) override;
  [[nodiscard]] const QString& label() const { return label_; }
  [[nodiscard]] const QString& copyText() const { return copyText_; }
  [[nodiscard]] const QString& languageId() const { return languageId_; }
  // Made on first use.
  [[nodiscard]] QPushButton* copyButton();
  [[nodiscard]] MarkdownCodeText* code() const { return code_; }
  void realize() override;

  // The code's lines (line ends "\r?\n", a last empty line dropped), the
  // label of a fence language and its highlighting language.
  [[nodiscard]] static QStringList codeLines(const QString& code);
  [[nodiscard]] static QString codeBlockLanguageLabel(const QString& fenceLanguage, const QString& languageId);

protected:
  int measure(int width) const override;
  void arrange() override;
  void paintEvent(QPaintEvent* event) override;

private:
  [[nodiscard]] int headerHeight() const;
  [[nodiscard]] QFont labelFont() const;
  [[nodiscard]] int copyButtonLeft() const;

  QString label_;
  QString copyText_;
  QString languageId_;
  MarkdownCodeText* code_;
  QPushButton* copyButton_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  async::Timer realizeTimer_;
};

// A blockquote or a list: a column of child views.
class MarkdownContainerView : public MarkdownBlockView {
public:
  MarkdownContainerView(const MarkdownViewContext& context, QWidget* parent);
  void collectSelectable(std::vector<MarkdownSelectableText*>& out) override;
  void realize() override;
  [[nodiscard]] const std::vector<MarkdownBlockView*>& children() const { return children_; }

protected:
  // Keeps what the container itself draws of `block`: its children stay
  // with their views, so `block()` of a container has none (a copy at
  // every level would make a deep tree cost its depth times over).
  void keepBlock(const MarkdownBlock& block);
  // Shows `blocks` as children, keeping the views of unchanged ones.
  void setChildren(const std::vector<MarkdownBlock>& blocks);
  // The height of the children stacked at `width` with `spacing` between.
  [[nodiscard]] int stackHeight(int width, int spacing) const;
  void stackChildren(int left, int top, int width, int spacing);
  // The space a piece of a cut container leaves at its bottom when it goes
  // on below (the `spacing` between its children, or none).
  [[nodiscard]] int seamBelow(int spacing) const;
  // Whether the first child goes on from the piece above (a list item cut
  // in two has its marker only in its first piece).
  [[nodiscard]] bool continuesFirstChild() const;

  std::vector<MarkdownBlockView*> children_;
};

class MarkdownQuoteView final : public MarkdownContainerView {
public:
  MarkdownQuoteView(const MarkdownViewContext& context, QWidget* parent);
  bool setBlock(const MarkdownBlock& block) override;

protected:
  int measure(int width) const override;
  void arrange() override;
  void paintEvent(QPaintEvent* event) override;

private:
  [[nodiscard]] int topSpace() const;
  [[nodiscard]] int bottomSpace() const;
};

// A list (its children are its items) or one list item (its children are
// the item's blocks).
class MarkdownListView final : public MarkdownContainerView {
public:
  MarkdownListView(const MarkdownViewContext& context, QWidget* parent);
  bool setBlock(const MarkdownBlock& block) override;
  // The marker drawn before item `index` ("3." or a bullet).
  [[nodiscard]] QString markerOf(std::size_t index) const;

protected:
  int measure(int width) const override;
  void arrange() override;
  void paintEvent(QPaintEvent* event) override;

private:
  [[nodiscard]] bool isItem() const { return block_.kind == MarkdownBlockKind::listItem; }
  [[nodiscard]] int depth() const;
};

class MarkdownTableView final : public MarkdownBlockView {
public:
  MarkdownTableView(const MarkdownViewContext& context, QWidget* parent);
  bool setBlock(const MarkdownBlock& block) override;
  // The grid, made on first use; null for a table without cell text.
  [[nodiscard]] data_grid::InMemoryTable* table();
  void realize() override;

protected:
  int measure(int width) const override;
  void arrange() override;
  void paintEvent(QPaintEvent* event) override;

private:
  QWidget* barrier_ = nullptr;
  data_grid::InMemoryTable* table_ = nullptr;
  async::Timer realizeTimer_;
};

class MarkdownRuleView final : public MarkdownBlockView {
public:
  MarkdownRuleView(const MarkdownViewContext& context, QWidget* parent);
  bool setBlock(const MarkdownBlock& block) override;

protected:
  int measure(int width) const override;
  void paintEvent(QPaintEvent* event) override;
};

// A view for `block`.
[[nodiscard]] MarkdownBlockView* makeMarkdownBlockView(const MarkdownBlock& block, const MarkdownViewContext& context,
                                                       QWidget* parent);

// The character formats of a text block's spans over its base style (links
// only where the link rule lets them open).
[[nodiscard]] QList<QTextLayout::FormatRange> markdownSpanFormats(const MarkdownBlock& block,
                                                                  const MarkdownConfig& config);

}  // namespace tandrel::studio
