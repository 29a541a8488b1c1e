/*
 * Draws single characters of the icon font, either through a QIcon or as a widget of their own.
 * Both routes end in paintGlyph, which changes font, pen and hints on the caller's painter and
 * then restores it. The icon engine keeps just a code point and a colour and draws afresh for each
 * request, so no stored bitmap is scaled.
 */
#include "components/ui/glyph_icon.h"

#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace tandrel::studio {
namespace {

QString glyphText(char32_t codePoint) { return QString::fromUcs4(&codePoint, 1); }

class GlyphIconEngine final : public QIconEngine {
public:
  GlyphIconEngine(char32_t codePoint, QColor color) : codePoint_(codePoint), color_(color) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    const QColor color = mode == QIcon::Disabled ? QColor(colors::kMuted) : color_;
    // The shorter side sets the glyph's size: a 20 × 16 rect gives 16, so the glyph is not sized
    // beyond the height.
    paintGlyph(*painter, rect, codePoint_, qMin(rect.width(), rect.height()), color);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pixmap(size);
    // A new QPixmap starts with undefined content; without the fill the glyph would lie on
    // leftover pixels.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
  }

  // QIcon calls this when a shared icon must get an engine of its own; the two fields are the
  // whole state.
  QIconEngine* clone() const override { return new GlyphIconEngine(codePoint_, color_); }

private:
  char32_t codePoint_;
  QColor color_;
};

}  // namespace

void paintGlyph(QPainter& painter, const QRectF& rect, char32_t codePoint, int pixelSize, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // An empty rect yields 0 here, and a font's pixel size must be above 0.
  painter.setFont(iconFont(qMax(1, pixelSize)));
  painter.setPen(color);
  painter.drawText(rect, Qt::AlignCenter, glyphText(codePoint));
  painter.restore();
}

// The QIcon takes ownership of the engine.
QIcon glyphIcon(char32_t codePoint, const QColor& color) { return QIcon(new GlyphIconEngine(codePoint, color)); }

QPushButton* glyphButton(char32_t codePoint, int iconPixels, const char* size, const QString& name,
                         const QColor& color) {
  // Made without a parent, so the caller must give it one or delete it.
  auto* button = new QPushButton;
  // Not polished yet: its first polish reads these, so no restyling now.
  button->setProperty("variant", "ghost");
  if (size) button->setProperty("buttonSize", size);
  button->setIcon(glyphIcon(codePoint, color));
  button->setIconSize(QSize(iconPixels, iconPixels));
  button->setCursor(Qt::PointingHandCursor);
  button->setAccessibleName(name);
  return button;
}

GlyphView::GlyphView(char32_t codePoint, int pixelSize, QWidget* parent)
    : QWidget(parent), codePoint_(codePoint), pixelSize_(pixelSize) {
  setFixedSize(pixelSize, pixelSize);
}

void GlyphView::setCodePoint(char32_t codePoint) {
  codePoint_ = codePoint;
  update();
}

void GlyphView::setColor(const QColor& color) {
  color_ = color;
  update();
}

QSize GlyphView::sizeHint() const { return {pixelSize_, pixelSize_}; }

void GlyphView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A QColor that was never set is invalid, which serves as "none". The palette is read at each
  // paint, so a changed palette shows at the next one.
  const QColor color = color_.isValid() ? color_ : palette().color(QPalette::WindowText);
  paintGlyph(painter, rect(), codePoint_, pixelSize_, color);
}

}  // namespace tandrel::studio
