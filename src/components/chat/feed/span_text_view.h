#pragma once

// One piece of styled text (format runs over a base font and colour) as a
// view: wrapped to its width or kept on one line per line feed (then as
// wide as its longest line, for a horizontally scrolling area), optionally
// cut to a number of lines, optionally selectable with the mouse and copied
// with the copy key. Used by the event lines' code and log areas and the
// shell lines, which show many small texts and must stay cheap to build.

#include "components/file_preview/styled_text_layout.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <optional>
#include <vector>

namespace tandrel::chat {

class SpanTextView final : public QWidget {
public:
  explicit SpanTextView(QWidget* parent = nullptr);

  // `lineHeight`: a multiple of the font's pixel size, or none.
  void setContent(const QString& text, const QFont& font, const QColor& color,
                  QList<QTextLayout::FormatRange> formats = {}, std::optional<double> lineHeight = std::nullopt,
                  bool wrap = true);
  // At most this many lines are shown (none: all).
  void setMaxLines(std::optional<int> lines);
  void setSelectable(bool selectable);
  // A fill behind the whole view, and one behind whole lines (by line of
  // the text; unwrapped text only).
  void setBackground(std::optional<QColor> background);
  void setLineBackgrounds(std::vector<std::optional<QColor>> backgrounds);

  [[nodiscard]] const QString& text() const { return text_; }
  [[nodiscard]] const QList<QTextLayout::FormatRange>& formats() const { return layout_.formats(); }
  [[nodiscard]] QColor color() const { return color_; }
  [[nodiscard]] std::optional<QColor> background() const { return background_; }
  [[nodiscard]] const std::vector<std::optional<QColor>>& lineBackgrounds() const { return lineBackgrounds_; }
  [[nodiscard]] bool isSelectable() const { return selectable_; }
  [[nodiscard]] QString selectedText() const;
  void selectAll();

  [[nodiscard]] bool hasHeightForWidth() const override { return wrap_; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  [[nodiscard]] double fullHeight(int width) const;
  [[nodiscard]] double shownHeight(int width) const;

  QString text_;
  mutable studio::StyledTextLayout layout_;
  // Two lines of the same font: the cut of a text limited to lines.
  mutable studio::StyledTextLayout probe_;
  QFont font_;
  QColor color_;
  std::optional<double> lineHeight_;
  bool wrap_ = true;
  std::optional<int> maxLines_;
  bool selectable_ = false;
  std::optional<QColor> background_;
  std::vector<std::optional<QColor>> lineBackgrounds_;
  int anchor_ = 0;
  std::pair<int, int> selected_{0, 0};
};

}  // namespace tandrel::chat
