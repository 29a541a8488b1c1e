#pragma once

// Icons are glyphs of the kit's icon font (studio_fonts.h), painted rather
// than set as label text, so that no style sheet's font rules reach them.

#include <QColor>
#include <QIcon>
#include <QWidget>

class QPainter;
class QPushButton;

namespace tandrel::studio {

// An icon that paints the glyph at every requested size; disabled buttons get
// it in the muted colour.
[[nodiscard]] QIcon glyphIcon(char32_t codePoint, const QColor& color = QColor("#fafafa"));

// A ghost icon button showing one glyph (`size` as for setButtonSize), with
// a pointer cursor and an accessible name.
[[nodiscard]] QPushButton* glyphButton(char32_t codePoint, int iconPixels, const char* size, const QString& name,
                                       const QColor& color = QColor("#fafafa"));

// A fixed-size view of one glyph.
class GlyphView final : public QWidget {
public:
  GlyphView(char32_t codePoint, int pixelSize, QWidget* parent = nullptr);
  [[nodiscard]] char32_t codePoint() const { return codePoint_; }
  void setCodePoint(char32_t codePoint);
  // The glyph's colour; the palette's text colour when none is set.
  void setColor(const QColor& color);
  [[nodiscard]] QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  char32_t codePoint_;
  int pixelSize_;
  QColor color_;
};

// Paints `codePoint` centred in `rect`.
void paintGlyph(QPainter& painter, const QRectF& rect, char32_t codePoint, int pixelSize, const QColor& color);

}  // namespace tandrel::studio
