// Rolling wheel counters.

#include "components/chat/thread/status_counters.h"

#include "components/ui/studio_theme.h"
#include "conversation/status/thread_status_text.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace tandrel::chat {

namespace {

QFont boldOf(QFont font) {
  font.setWeight(QFont::Bold);
  return font;
}

// Added to the digit cell's height in both sizeHint() and paintEvent(). The two must agree, or the
// painted row would not fit the height the widget asks for.
constexpr int kCellExtraHeight = 6;

}  // namespace

// Both sides are rounded up, so a fractional advance such as 20.3 becomes 21 and the last glyph is
// not cut.
QSize measureStatusCounterText(const QFont& font, const QString& text) {
  const QFontMetricsF metrics(font);
  return {int(std::ceil(metrics.horizontalAdvance(text))), int(std::ceil(metrics.height()))};
}

// Width and height grow independently, so the cell may take its width from one digit and its
// height from another. The font is made bold here; callers pass the plain one.
QSize measureStatusCounterDigit(const QFont& font) {
  const QFont bold = boldOf(font);
  QSize cell;
  for (char digit = '0'; digit <= '9'; ++digit) cell = cell.expandedTo(measureStatusCounterText(bold, QString(digit)));
  return cell;
}

QString statusCounterSeparator() { return QStringLiteral(" \u2022 "); }

// The initialisers depend on the fields' declaration order: `font` is moved into font_ first, and
// boldFont_ and cell_ are then derived from font_, not from the emptied parameter.
StatusValueCounter::StatusValueCounter(StatusCounterKind kind, std::int64_t value, QFont font, QString prefix,
                                       std::optional<QColor> color, QWidget* parent)
    : QWidget(parent),
      kind_(kind),
      font_(std::move(font)),
      boldFont_(boldOf(font_)),
      prefix_(std::move(prefix)),
      color_(std::move(color)),
      cell_(measureStatusCounterDigit(font_)),
      state_(kind, value, [this] { onFrame(); }) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Records the starting width, so that the first animation frame asks for a new layout only if
  // the width really differs.
  lastWidth_ = sizeHint().width();
}

StatusValueCounter::~StatusValueCounter() = default;

// The plural follows the state's display value: 1 gives " second", while 0 and 2 give " seconds".
QString StatusValueCounter::suffix() const {
  switch (kind_) {
    case StatusCounterKind::seconds:
      return state_.displayValue() == 1 ? QStringLiteral(" second") : QStringLiteral(" seconds");
    case StatusCounterKind::bytes:
      return QStringLiteral(" bytes");
    case StatusCounterKind::signedValue:
      return {};
  }
  return {};
}

QString StatusValueCounter::restText() const {
  return prefix_ + formatGroupedStatusByteDigits(state_.displayValue()) + suffix();
}

// Adds up the same pieces that paintEvent() draws, digits by whole cells and not by their own
// advances. Commas come from (count - 1) / 3: three digits need 0, four need 1, seven need 2. A
// change to either method's spacing must be made in both.
QSize StatusValueCounter::sizeHint() const {
  const int count = state_.digitCount();
  const QFontMetricsF bold(boldFont_);
  const int commas = (count - 1) / 3;
  const double width = bold.horizontalAdvance(prefix_) + count * cell_.width() +
                       commas * bold.horizontalAdvance(',') + QFontMetricsF(font_).horizontalAdvance(suffix());
  const QMargins margins = contentsMargins();
  return {int(std::ceil(width)) + margins.left() + margins.right(), cell_.height() + kCellExtraHeight};
}

void StatusValueCounter::onFrame() {
  // The width changes only when a digit comes or goes; the row re-lays out then.
  const int width = sizeHint().width();
  // The suffix is part of the width too, so going from "1 second" to "2 seconds" also triggers a
  // new layout.
  if (width != lastWidth_) {
    lastWidth_ = width;
    updateGeometry();
  }
  update();
}

void StatusValueCounter::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QColor ink = color_.value_or(QColor(studio::colors::kForeground));
  const QColor fade(studio::colors::kBackground);
  const int cellHeight = cell_.height() + kCellExtraHeight;
  double x = contentsMargins().left();
  // Draws at x and moves x past the text. The extra pixel in the rectangle guards against clipping
  // by rounding; it is left out of the step, so it never adds up to a gap.
  auto drawText = [&](const QFont& font, const QColor& color, const QString& text) {
    painter.setFont(font);
    painter.setPen(color);
    const double advance = QFontMetricsF(font).horizontalAdvance(text);
    painter.drawText(QRectF(x, 0, advance + 1, cellHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
    x += advance;
  };
  if (!prefix_.isEmpty()) drawText(boldFont_, ink, prefix_);

  const int count = state_.digitCount();
  const bool rolling = state_.isRolling();
  // At rest both ends are the shown value and progress is 1, which lets the loop below draw still
  // and rolling digits in the same way.
  const double start = rolling ? state_.transitionStart() : double(state_.displayValue());
  const double end = rolling ? state_.transitionEnd() : double(state_.displayValue());
  const double progress = rolling ? state_.progress() : 1.0;
  for (int i = 0; i < count; ++i) {
    // A comma goes before a digit when the digits left, itself included, are a multiple of three:
    // with count 4 that is i = 1, giving "1,234". The i > 0 test prevents a leading comma when
    // count is 3 or 6.
    if (i > 0 && (count - i) % 3 == 0) drawText(boldFont_, ink, QStringLiteral(","));
    const QRectF cell(x, 0, cell_.width(), cellHeight);
    const StatusCounterWheel wheel = statusCounterWheel(start, end, progress, i, count);
    painter.save();
    // A rolling digit is partly above or below its cell; the clip hides that part until restore()
    // lifts it.
    painter.setClipRect(cell);
    painter.setFont(boldFont_);
    painter.setPen(ink);
    // Only the one or two slots that overlap the visible cell are drawn.
    const int first = wheel.firstSlot + int(std::floor(wheel.shift));
    for (int slot = first; slot <= first + 1 && slot <= wheel.lastSlot; ++slot) {
      // With a shift of 2.25 and a cell height of 20, the third slot is drawn at -5 and the fourth
      // at 15, so together they cover the cell.
      const double top = (slot - wheel.firstSlot - wheel.shift) * cellHeight;
      painter.drawText(QRectF(cell.left(), top, cell.width(), cellHeight), Qt::AlignCenter,
                       QString(QChar('0' + StatusCounterWheel::digitOfSlot(slot))));
    }
    // Painted over the digits, so it must come after them: they fade into the background in the
    // top and bottom 28% of the cell. The clear stops keep the background's colour and change only
    // its alpha.
    QLinearGradient veil(cell.topLeft(), cell.bottomLeft());
    QColor clear = fade;
    clear.setAlpha(0);
    veil.setColorAt(0, fade);
    veil.setColorAt(0.28, clear);
    veil.setColorAt(0.72, clear);
    veil.setColorAt(1, fade);
    painter.fillRect(cell, veil);
    painter.restore();
    x += cell_.width();
  }
  // The suffix keeps the text style's own (muted) colour and weight.
  drawText(font_, QColor(studio::colors::kMuted), suffix());
}

}  // namespace tandrel::chat
