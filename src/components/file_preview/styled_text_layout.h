#pragma once

// One piece of styled text laid out for painting: a QTextLayout over the
// text in a base font and colour with format ranges on top, lines placed
// with the style's line height (the extra height split above and below the
// line, as the text styles mean it), wrapped at a width or not at all.
// Line ends in the text ("\n") break lines.

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <optional>

class QPainter;

namespace tandrel::studio {

class StyledTextLayout final {
public:
  StyledTextLayout();
  ~StyledTextLayout();
  StyledTextLayout(const StyledTextLayout&) = delete;
  StyledTextLayout& operator=(const StyledTextLayout&) = delete;

  // `lineHeight`: a multiple of the font's pixel size, or none.
  void setContent(const QString& text, const QFont& font, const QColor& color,
                  QList<QTextLayout::FormatRange> formats, std::optional<double> lineHeight, bool wrap);
  // New formats over the same text (highlighting that arrives later).
  void setFormats(QList<QTextLayout::FormatRange> formats);

  [[nodiscard]] const QString& text() const { return text_; }
  [[nodiscard]] const QList<QTextLayout::FormatRange>& formats() const { return formats_; }
  // Lays out at `width` (ignored without wrapping); the height. Repeated
  // calls at the same width reuse the layout.
  double layOut(double width);
  [[nodiscard]] double height() const { return height_; }
  // The widest line.
  [[nodiscard]] double naturalWidth() const { return naturalWidth_; }

  void draw(QPainter& painter, const QPointF& origin, int selectionStart = 0, int selectionEnd = 0,
            const QColor& selectionColor = QColor()) const;
  // The text position nearest to `point` (relative to the origin).
  [[nodiscard]] int positionAt(const QPointF& point) const;
  // The boxes of the positions [start, end), relative to the origin.
  [[nodiscard]] QList<QRectF> boxesOf(int start, int end) const;

private:
  void invalidate();

  QString text_;
  QFont font_;
  QColor color_;
  QList<QTextLayout::FormatRange> formats_;
  std::optional<double> lineHeight_;
  bool wrap_ = true;
  std::unique_ptr<QTextLayout> layout_;
  std::optional<double> laidOutWidth_;
  double height_ = 0;
  double naturalWidth_ = 0;
};

}  // namespace tandrel::studio
