/*
 * Works out where an inline editor goes over its cell, and draws the frame and the shadow around
 * it. place() is the hub: the constructor, setContent() and setRects() end there, and it sizes the
 * frame, keeps it inside the parent and moves the shadow along. The rectangle given at
 * construction fixes the position, while later ones change only the minimum size and the overlap.
 * place() doesn't refresh the overlap, so the caller runs updateOverlap() once the geometry has
 * settled.
 */
#include "components/data_grid/widgets/inline_editor.h"

#include <QImage>
#include <QPainter>
#include <QShowEvent>

#include <algorithm>
#include <cmath>

namespace tandrel::data_grid {

namespace {

// Each one's right edge lies beyond the other's left edge and each one's
// bottom below the other's top, strictly.
bool strictlyOverlap(const QRectF& a, const QRectF& b) {
  return a.right() > b.left() && b.right() > a.left() && a.bottom() > b.top() && b.bottom() > a.top();
}

// Three box blurs of an alpha mask come close to a Gaussian blur.
void boxBlur(QImage& mask, int radius) {
  if (radius <= 0) return;
  const int w = mask.width();
  const int h = mask.height();
  std::vector<int> line(std::size_t(std::max(w, h)));
  auto pass = [&](bool horizontal) {
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    for (int l = 0; l < lines; ++l) {
      auto at = [&](int i) -> uchar& {
        return horizontal ? mask.scanLine(l)[i] : mask.scanLine(i)[l];
      };
      // The pass reads from this copy, because at() overwrites pixels that the running sum still
      // has to subtract.
      for (int i = 0; i < length; ++i) line[std::size_t(i)] = at(i);
      int sum = 0;
      // Indexes beyond the ends are clamped, so edge pixels count repeatedly: with radius 2 the
      // first sum is line[0] three times plus line[1] and line[2].
      for (int i = -radius; i <= radius; ++i) sum += line[std::size_t(std::clamp(i, 0, length - 1))];
      const int span = 2 * radius + 1;
      for (int i = 0; i < length; ++i) {
        at(i) = uchar(sum / span);
        // Slides the window on by one pixel: with radius 2 at i = 4, line[7] comes in and line[2]
        // goes out, so the cost per pixel doesn't grow with the radius.
        sum += line[std::size_t(std::clamp(i + radius + 1, 0, length - 1))];
        sum -= line[std::size_t(std::clamp(i - radius, 0, length - 1))];
      }
    }
  };
  for (int i = 0; i < 3; ++i) {
    pass(true);
    pass(false);
  }
}

// The box's soft shadows; it lies below the frame and lets the pointer through.
class EditorShadow final : public QWidget {
public:
  EditorShadow(QWidget* overlay, std::vector<BoxShadow> shadows)
      : QWidget(overlay), shadows_(std::move(shadows)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }

  // Room the shadows take around the box.
  [[nodiscard]] int margin() const {
    double out = 0;
    for (const auto& s : shadows_) {
      // The larger offset counts on all four sides, which keeps the room symmetric: blur 10,
      // spread 2 and offset (0, 4) need 20 + 2 + 4 = 26 pixels.
      out = std::max(out, 2 * s.blurRadius + s.spreadRadius +
                              std::max(std::fabs(s.offset.x()), std::fabs(s.offset.y())));
    }
    return int(std::ceil(out));
  }

  void placeAround(const QRect& box) {
    const int m = margin();
    setGeometry(box.adjusted(-m, -m, m, m));
    // The shadows are fixed at construction, so the image depends on the box's size alone: a move
    // keeps it, a resize drops it for the next paint to rebuild.
    if (box.size() != boxSize_) {
      boxSize_ = box.size();
      image_ = QImage();
    }
    update();
  }

protected:
  void paintEvent(QPaintEvent*) override {
    if (shadows_.empty() || boxSize_.isEmpty()) return;
    if (image_.isNull()) render();
    QPainter painter(this);
    painter.drawImage(0, 0, image_);
  }

private:
  void render() {
    const int m = margin();
    image_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    image_.fill(Qt::transparent);
    QPainter painter(&image_);
    for (const auto& s : shadows_) {
      // Blur radius to sigma as the toolkit converts it; a box blur of about
      // one sigma, three times, spreads like the Gaussian.
      const double sigma = s.blurRadius * 0.57735 + 0.5;
      QImage mask(size(), QImage::Format_Alpha8);
      mask.fill(0);
      QPainter maskPainter(&mask);
      const QRectF box = QRectF(QPointF(m, m), QSizeF(boxSize_))
                             .translated(s.offset)
                             .adjusted(-s.spreadRadius, -s.spreadRadius, s.spreadRadius, s.spreadRadius);
      maskPainter.fillRect(box, QColor(0, 0, 0, 255));
      maskPainter.end();
      // A blur radius of 10 gives sigma 6.27 and so a box radius of 6; a blur radius of 0 rounds
      // 0.5 up to 1, which still softens the edge a little.
      boxBlur(mask, int(std::lround(sigma)));
      QImage tinted(size(), QImage::Format_ARGB32_Premultiplied);
      tinted.fill(s.color);
      QPainter tint(&tinted);
      // DestinationIn keeps the flat tint in proportion to the mask's alpha, which gives the
      // blurred shape its colour.
      tint.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      tint.drawImage(0, 0, mask);
      tint.end();
      painter.drawImage(0, 0, tinted);
    }
  }

  std::vector<BoxShadow> shadows_;
  QSize boxSize_;
  QImage image_;
};

// What an editor asks for: its size hint, at least its minimum size.
QSizeF intrinsicSize(const QWidget& editor) {
  QSize hint = editor.sizeHint();
  // A plain widget without a layout reports an invalid hint; it counts as zero, so that the
  // minimum sizes decide.
  if (!hint.isValid()) hint = QSize(0, 0);
  return QSizeF(hint.expandedTo(editor.minimumSize()).expandedTo(editor.minimumSizeHint()));
}

}  // namespace

InlineEditorBuilder emptyInlineEditorBuilder() {
  return [](QWidget*, const InlineEditorArguments&) -> QWidget* { return nullptr; };
}

std::optional<QRectF> inlineEditorCellRect(const CellPositionResult& cell, const QSizeF& overlay,
                                           const QPointF& tableOrigin, double rowHeaderWidth,
                                           double columnHeaderHeight, double dx, double dy) {
  if (cell.isHorizontallyOffscreen || cell.isVerticallyOffscreen) return std::nullopt;
  const double w = cell.width;
  const double h = cell.height;
  const double upperY = overlay.height() - h;
  // std::clamp needs its low bound at or below the high one, hence the min(). With overlay height
  // 600, cell height 30, table top 100 and header 25, y stays within 125 to 570; a cell too tall
  // for that room is aligned to the overlay's bottom.
  const double lowerY = std::min(tableOrigin.y() + columnHeaderHeight, upperY);
  const double y = std::clamp(cell.top + columnHeaderHeight + dy + tableOrigin.y(), lowerY, upperY);
  const double upperX = overlay.width() - w;
  const double lowerX = std::min(rowHeaderWidth, upperX);
  const double x = std::clamp(cell.left + rowHeaderWidth + dx + tableOrigin.x(), lowerX, upperX);
  return QRectF(x, y, w, h);
}

QPointF positionInlineEditor(const QRectF& rect, Qt::Alignment alignment, const QSizeF& editor,
                             const QSizeF& overlay) {
  double x = (alignment & Qt::AlignRight) ? rect.right() - editor.width() : rect.left();
  // The upper limit is at least 0, so an editor wider than the overlay starts at its left edge and
  // runs over on the right.
  x = std::clamp(x, 0.0, std::max(0.0, overlay.width() - editor.width()));
  const double y = std::clamp(rect.top(), 0.0, std::max(0.0, overlay.height() - editor.height()));
  return {x, y};
}

InlineEditorFrame::InlineEditorFrame(QWidget* overlay, IntVector2 coordinate, QRectF editorRect,
                                     Qt::Alignment alignment, double borderWidth, QColor borderColor,
                                     std::vector<BoxShadow> shadows)
    : QWidget(overlay), coordinate_(coordinate), editorRect_(editorRect), minSize_(editorRect.size()),
      alignment_(alignment), border_(borderWidth), borderColor_(borderColor) {
  setObjectName("VuduriInlineEditorFrame");
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_NoSystemBackground);
  if (!shadows.empty() && overlay) {
    shadow_ = new EditorShadow(overlay, std::move(shadows));
    shadow_->hide();
  }
  place();
}

// The shadow is the overlay's child, not the frame's, so it needs its own delete; if the overlay
// destroyed it first, the QPointer is null and nothing happens.
InlineEditorFrame::~InlineEditorFrame() { delete shadow_.data(); }

void InlineEditorFrame::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shadow_) {
    shadow_->show();
    shadow_->stackUnder(this);
  }
}

void InlineEditorFrame::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (shadow_) shadow_->hide();
}

void InlineEditorFrame::setContent(QWidget* content) {
  // Without this test, setting the same widget again would delete it and then use it.
  if (content_ == content) return;
  delete content_;
  content_ = content;
  if (content_) {
    // Reparenting hides a widget, so show() has to come after setParent().
    content_->setParent(this);
    content_->show();
  }
  place();
}

void InlineEditorFrame::setRects(const RectPositionsState& rects) {
  rects_ = rects;
  // A null rectangle stands for a cell out of view; the last known size is kept then.
  if (!rects.cellRect.isNull()) minSize_ = rects.cellRect.size();
  place();
}

void InlineEditorFrame::place() {
  // The border lies within the cell's size: a 100 by 30 cell with a border of 2 leaves at least 96
  // by 26 for the content, and a larger size hint grows the frame beyond the cell.
  const QSizeF inner(std::max(0.0, minSize_.width() - 2 * border_),
                     std::max(0.0, minSize_.height() - 2 * border_));
  const QSizeF content = content_ ? inner.expandedTo(intrinsicSize(*content_)) : inner;
  const QSizeF frame(content.width() + 2 * border_, content.height() + 2 * border_);
  const QSizeF overlay = parentWidget() ? QSizeF(parentWidget()->size()) : frame;
  const QPointF at = positionInlineEditor(editorRect_, alignment_, frame, overlay);
  setGeometry(QRectF(at, frame).toAlignedRect());
  // Reads the geometry just set, so it has to follow setGeometry().
  if (shadow_) static_cast<EditorShadow*>(shadow_.data())->placeAround(geometry());
  if (content_) {
    // The editor sits inside the border, aligned like the cell's content.
    const QSizeF shown = content;
    QRectF area(border_, border_, content.width(), content.height());
    double x = area.left();
    if (alignment_ & Qt::AlignRight) x = area.right() - shown.width();
    if (alignment_ & Qt::AlignHCenter) x = area.left() + (area.width() - shown.width()) / 2;
    const double y = area.top() + (area.height() - shown.height()) / 2;
    content_->setGeometry(QRectF(QPointF(x, y), shown).toAlignedRect());
  }
}

void InlineEditorFrame::updateOverlap() {
  const QRectF own = geometry();
  InlineEditorOverlap next;
  next.overlapTable = !rects_.tableRect.isNull() && strictlyOverlap(own, rects_.tableRect);
  next.overlapCell = !rects_.cellRect.isNull() && strictlyOverlap(own, rects_.cellRect);
  overlap_.setValue(next);
}

void InlineEditorFrame::paintEvent(QPaintEvent*) {
  if (border_ <= 0 || borderColor_.alpha() == 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  // A pen is centred on its path, so the rectangle moves in by half the width to keep the whole
  // border inside the widget.
  const double half = border_ / 2;
  painter.setPen(QPen(borderColor_, border_, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
}

}  // namespace tandrel::data_grid
