#pragma once

// Text selection across the text pieces of rendered markdown: a press in
// one piece and a drag to another select everything in between, in document
// order; the selected text joins the pieces' parts with line ends.

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tandrel::studio {

// A piece of selectable text (a paragraph, a heading, a code block's code).
class MarkdownSelectableText {
public:
  virtual ~MarkdownSelectableText() = default;
  [[nodiscard]] virtual QWidget* selectableWidget() = 0;
  [[nodiscard]] virtual QString selectableText() const = 0;
  // The text position nearest to a point of the widget.
  [[nodiscard]] virtual int selectablePositionAt(const QPoint& local) const = 0;
  virtual void setSelectedRange(int start, int end) = 0;
};

class MarkdownSelection final {
public:
  using Collect = std::function<std::vector<MarkdownSelectableText*>()>;
  explicit MarkdownSelection(Collect collect) : collect_(std::move(collect)) {}

  // The pieces changed (views were made or dropped): they are collected
  // again before the next press. A selection does not outlive the change.
  void invalidate();
  void press(MarkdownSelectableText* piece, const QPoint& global);
  void drag(const QPoint& global);
  void clear();
  void selectAll();
  [[nodiscard]] bool hasSelection() const;
  [[nodiscard]] QString selectedText() const;

private:
  struct Point {
    std::size_t piece = 0;
    int position = 0;
  };
  struct Piece {
    MarkdownSelectableText* text;
    QPointer<QWidget> widget;
  };
  void collect();
  [[nodiscard]] std::optional<Point> pointAt(const QPoint& global) const;
  void apply();
  [[nodiscard]] bool alive(std::size_t index) const;

  Collect collect_;
  std::vector<Piece> pieces_;
  bool stale_ = true;
  std::optional<Point> anchor_;
  std::optional<Point> focus_;
};

}  // namespace tandrel::studio
