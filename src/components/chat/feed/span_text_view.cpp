/*
 * Lays out, draws and selects one styled text. layout_ holds the real text and is laid out again
 * for each width that is asked about, while probe_ holds a few short lines whose height serves as
 * the limit for a cut text. The size methods take the smaller of the two heights, and paintEvent
 * draws the whole text and lets the widget's edge cut it. Mouse positions become text positions
 * through the layout and end up in selected_, which drawing and copying both read.
 */
#include "components/chat/feed/span_text_view.h"

#include "async/uncaught.h"
#include "components/ui/studio_theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tandrel::chat {

SpanTextView::SpanTextView(QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void SpanTextView::setContent(const QString& text, const QFont& font, const QColor& color,
                              QList<QTextLayout::FormatRange> formats, std::optional<double> lineHeight, bool wrap) {
  text_ = text;
  font_ = font;
  color_ = color;
  lineHeight_ = lineHeight;
  wrap_ = wrap;
  layout_.setContent(text, font, color, std::move(formats), lineHeight, wrap);
  probe_.setContent(QString(), font, color, {}, lineHeight, false);
  // Old positions mean nothing in the new text and could lie past its end.
  selected_ = {0, 0};
  QSizePolicy policy = sizePolicy();
  policy.setHeightForWidth(wrap);
  setSizePolicy(policy);
  updateGeometry();
  update();
}

void SpanTextView::setMaxLines(std::optional<int> lines) {
  if (maxLines_ == lines) return;
  maxLines_ = lines;
  if (lines) {
    QStringList probe;
    // One "M" per line makes a text exactly as tall as the limit, so 2 gives "M\nM". Zero or less
    // counts as one line. The font is the stored one, so the content has to be set first.
    for (int i = 0; i < std::max(1, *lines); ++i) probe.append(QStringLiteral("M"));
    probe_.setContent(probe.join(u'\n'), font_, color_, {}, lineHeight_, false);
  }
  updateGeometry();
  update();
}

void SpanTextView::setSelectable(bool selectable) {
  selectable_ = selectable;
  setCursor(selectable ? Qt::IBeamCursor : Qt::ArrowCursor);
  setFocusPolicy(selectable ? Qt::ClickFocus : Qt::NoFocus);
}

void SpanTextView::setBackground(std::optional<QColor> background) {
  background_ = background;
  update();
}

void SpanTextView::setLineBackgrounds(std::vector<std::optional<QColor>> backgrounds) {
  lineBackgrounds_ = std::move(backgrounds);
  update();
}

QString SpanTextView::selectedText() const {
  return text().mid(selected_.first, selected_.second - selected_.first);
}

void SpanTextView::selectAll() {
  selected_ = {0, int(text().size())};
  update();
}

// Zero goes with text that does not wrap, so a wrapped text is never laid out narrower than 1.
double SpanTextView::fullHeight(int width) const { return layout_.layOut(wrap_ ? std::max(1, width) : 0); }

double SpanTextView::shownHeight(int width) const {
  const double full = fullHeight(width);
  if (!maxLines_) return full;
  // A text shorter than the limit keeps its own height instead of being padded up to it.
  return std::min(full, probe_.layOut(0));
}

int SpanTextView::heightForWidth(int width) const { return int(std::ceil(shownHeight(width))); }

QSize SpanTextView::sizeHint() const {
  if (!wrap_) {
    // The height is asked for first because that lays the text out, and naturalWidth is read
    // afterwards.
    const double height = shownHeight(0);
    return {int(std::ceil(layout_.naturalWidth())) + 1, int(std::ceil(height))};
  }
  // Before the first layout the widget has no width, so 400 stands in to give a usable height.
  const int width = this->width() > 0 ? this->width() : 400;
  return {width, heightForWidth(width)};
}

QSize SpanTextView::minimumSizeHint() const {
  if (!wrap_) return sizeHint();
  // A minimum width of 0 lets a wrapped view shrink with its parent; the height follows the
  // current width.
  return {0, heightForWidth(std::max(1, width()))};
}

void SpanTextView::paintEvent(QPaintEvent*) {
  async::runGuarded(
      [this] {
        QPainter painter(this);
        painter.setClipRect(rect());
        if (background_) painter.fillRect(rect(), *background_);
        // Size queries may have laid the text out for another width, so it is laid out for the
        // real one before drawing.
        const double height = fullHeight(width());
        if (!lineBackgrounds_.empty() && !wrap_) {
          // Assumes lines of equal height: three lines in a height of 60 give bands of 20, at 0,
          // 20 and 40. Wrapping would break the link between line feeds and rows, hence the check
          // above.
          const double lineHeight = height / double(text().count(u'\n') + 1);
          for (std::size_t i = 0; i < lineBackgrounds_.size(); ++i) {
            if (lineBackgrounds_[i]) {
              painter.fillRect(QRectF(0, lineHeight * double(i), width(), lineHeight), *lineBackgrounds_[i]);
            }
          }
        }
        layout_.draw(painter, QPointF(0, 0), selected_.first, selected_.second,
                     studio::color(studio::colors::kSelection));
      },
      "span text paint");
}

void SpanTextView::mousePressEvent(QMouseEvent* event) {
  if (!selectable_ || event->button() != Qt::LeftButton) {
    // An ignored event goes on to the parent, so a view that is not selectable does not swallow
    // clicks.
    event->ignore();
    return;
  }
  anchor_ = layout_.positionAt(event->position());
  selected_ = {anchor_, anchor_};
  setFocus(Qt::MouseFocusReason);
  update();
}

void SpanTextView::mouseMoveEvent(QMouseEvent* event) {
  if (!selectable_ || !(event->buttons() & Qt::LeftButton)) {
    event->ignore();
    return;
  }
  const int at = layout_.positionAt(event->position());
  // The pair is kept in order whichever way the drag goes: anchor 8 and pointer at 3 give 3 to 8.
  // selectedText relies on this for its length.
  selected_ = {std::min(anchor_, at), std::max(anchor_, at)};
  update();
}

void SpanTextView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!selectable_) {
    event->ignore();
    return;
  }
  selectAll();
}

void SpanTextView::keyPressEvent(QKeyEvent* event) {
  // With nothing selected the copy key falls through to the base class, which leaves the clipboard
  // alone.
  if (selectable_ && event->matches(QKeySequence::Copy) && selected_.second > selected_.first) {
    QGuiApplication::clipboard()->setText(selectedText());
    return;
  }
  if (selectable_ && event->matches(QKeySequence::SelectAll)) {
    selectAll();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace tandrel::chat
