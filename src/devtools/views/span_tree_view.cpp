/*
 * Draws a trace as an indented tree with a time bar per row, and turns mouse positions back into
 * rows. Changes to the spans, the search filter or the expanded keys go through relayout, which
 * rebuilds rows_ and the scroll range. Painting, hit tests and tooltips then read that layout
 * through the same rectangle helpers, so what is drawn and what is clickable agree. Rows hold
 * indices into the span collection, so a changed collection needs a relayout before rows are used
 * again.
 */
#include "devtools/views/span_tree_view.h"

#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"

#include <QDateTime>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

namespace tandrel::devtools {
namespace {

const QColor kSpanBarFill(134, 239, 172, 110);
const QColor kSpanBarBorder("#22c55e");

// Milliseconds times 1,000,000 gives nanoseconds: 1,500 ms becomes 1,500,000,000.
std::int64_t spanTreeNow() { return QDateTime::currentMSecsSinceEpoch() * 1'000'000; }

}  // namespace

SpanTreeView::SpanTreeView(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("SpanTree"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setMouseTracking(true);
  // One wheel or arrow step is based on the height of a collapsed row.
  verticalScrollBar()->setSingleStep(46);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
}

void SpanTreeView::setSpans(const SpanCollection* spans, VisibleSpans visible) {
  spans_ = spans;
  visible_ = std::move(visible);
  relayout();
}

// Without spans the expanded keys are dropped too, while replacing one collection by another keeps
// them. The current time is read afresh on each call.
void SpanTreeView::relayout() {
  if (spans_) {
    rows_ = layOutTraceRows(*spans_, visible_, expanded_, {}, spanTreeNow());
  } else {
    rows_ = {};
    expanded_.clear();
  }
  updateScrollRange();
  viewport()->update();
}

void SpanTreeView::setExpanded(const std::string& key, bool expanded) {
  if (expanded) {
    expanded_.insert(key);
  } else {
    expanded_.erase(key);
  }
  relayout();
}

void SpanTreeView::expandAll() {
  if (!spans_) return;
  // Leaf keys are inserted as well, so a failed leaf also shows its message.
  for (const auto& span : spans_->spans()) expanded_.insert(spanKey(span));
  relayout();
}

void SpanTreeView::updateScrollRange() {
  auto* bar = verticalScrollBar();
  bar->setPageStep(viewport()->height());
  // With 460 px of rows in a 300 px viewport the range is 0 to 160; shorter content gives 0 to 0.
  bar->setRange(0, std::max(0, rows_.height - viewport()->height()));
}

void SpanTreeView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollRange();
}

QRect SpanTreeView::rowRect(const TraceRow& row) const {
  return {0, row.top - verticalScrollBar()->value(), viewport()->width(), row.height};
}

QRect SpanTreeView::expanderRect(const TraceRow& row) const {
  const QRect at = rowRect(row);
  // Depth counts from 1, so a top row starts at x 0 and depth 3 at 40. The 24 px box sits (46 -
  // 24) / 2 = 11 px below the row's top, which keeps it in place when the row grows.
  return {kIndent * (row.depth - 1), at.top() + (46 - kIconBox) / 2, kIconBox, kIconBox};
}

QRect SpanTreeView::labelRect(const TraceRow& row) const {
  const QRect at = rowRect(row);
  // The right edge is the same at each depth: depth 1 spans 56 to 336 and depth 3 spans 96 to 336,
  // which is kLaneLeft.
  return {kIndent * (row.depth - 1) + 2 * kIconBox + 8, at.top(), 300 - kIndent * row.depth, 46};
}

QRect SpanTreeView::laneRect(const TraceRow& row) const {
  const QRect at = rowRect(row);
  return {kLaneLeft + kLanePadding, at.top() + kLanePadding,
          std::max(0, viewport()->width() - kLaneLeft - 2 * kLanePadding), kLaneHeight};
}

// Needs spans_ set and a row from the current layout.
QRectF SpanTreeView::barRect(const TraceRow& row) const {
  const QRect lane = laneRect(row);
  const auto bar = spanBar(spans_->at(row.span), rows_.axis, lane.width());
  return {lane.left() + bar.left, double(lane.top()), bar.width, double(lane.height())};
}

const TraceRow* SpanTreeView::rowAt(QPoint position) const {
  const int y = position.y() + verticalScrollBar()->value();
  // Finds the first row whose bottom lies below y. With 46 px rows, y 45 hits the first and y 46
  // the second; the check against top rejects a position above the row found. The pointer is good
  // until the next relayout.
  const auto it = std::upper_bound(rows_.rows.begin(), rows_.rows.end(), y,
                                   [](int at, const TraceRow& row) { return at < row.top + row.height; });
  return it == rows_.rows.end() || y < it->top ? nullptr : &*it;
}

// A span that exists but is not laid out, such as one under a collapsed parent, also gives null.
const TraceRow* SpanTreeView::rowOf(const std::string& key) const {
  if (!spans_) return nullptr;
  const auto* index = spans_->indexOf(key);
  if (!index) return nullptr;
  const auto it = std::find_if(rows_.rows.begin(), rows_.rows.end(), [&](const TraceRow& row) { return row.span == *index; });
  return it == rows_.rows.end() ? nullptr : &*it;
}

void SpanTreeView::paintEvent(QPaintEvent* event) {
  if (!spans_ || rows_.rows.empty()) return;
  QPainter painter(viewport());
  painter.setRenderHint(QPainter::Antialiasing);
  const QRect dirty = event->rect();
  const int scroll = verticalScrollBar()->value();
  // The binary search skips rows that end above the dirty area, and the loop stops at the first
  // one below it, so the cost follows the visible rows and not the trace's size.
  auto it = std::upper_bound(rows_.rows.begin(), rows_.rows.end(), dirty.top() + scroll,
                             [](int at, const TraceRow& row) { return at < row.top + row.height; });
  for (; it != rows_.rows.end() && it->top - scroll <= dirty.bottom(); ++it) paintRow(painter, *it);
}

void SpanTreeView::paintRow(QPainter& painter, const TraceRow& row) const {
  const Span& span = spans_->at(row.span);
  const bool failed = spanFailed(span);
  const QColor foreground = palette().color(QPalette::Text);
  const QColor red = studio::color(studio::colors::kDestructive);
  const QColor iconColor = failed ? red : foreground;

  const QRect expander = expanderRect(row);
  if (row.hasChildren) {
    studio::paintGlyph(painter, expander, row.expanded ? studio::icons::kChevronDown : studio::icons::kChevronRight, 16,
                       iconColor);
  } else {
    painter.setPen(Qt::NoPen);
    painter.setBrush(iconColor);
    painter.drawEllipse(QRectF(expander).center(), 2.5, 2.5);
  }
  const QRect status = expander.translated(kIconBox, 0);
  studio::paintGlyph(painter, status, failed ? studio::icons::kCircleAlert : studio::icons::kCircleCheck, 14,
                     failed ? red : QColor(foreground.red(), foreground.green(), foreground.blue(), 150));

  QFont labelFont = font();
  labelFont.setWeight(QFont::Medium);
  painter.setFont(labelFont);
  painter.setPen(foreground);
  const QRect label = labelRect(row).adjusted(4, 0, -4, 0);
  const QString text = QFontMetrics(labelFont).elidedText(spanLabel(span), Qt::ElideRight, std::max(0, label.width()));
  painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);

  const QRectF bar = barRect(row);
  QPainterPath path;
  // The inset is half the 3 px pen, which keeps the stroke inside the bar. A bar 1 px wide would
  // end up at -2, so normalized turns it into a valid 2 px rectangle.
  path.addRoundedRect(bar.adjusted(1.5, 1.5, -1.5, -1.5).normalized(), 3, 3);
  painter.setPen(QPen(kSpanBarBorder, 3));
  painter.setBrush(kSpanBarFill);
  painter.drawPath(path);

  if (row.expanded && failed) {
    const QRect lane = laneRect(row);
    painter.setFont(font());
    painter.setPen(red);
    // QRect::bottom is the last pixel inside, hence the extra 1. The lane covers 8 to 37 within
    // the row, so the message starts at 37 + 8 + 1 = 46, just below the collapsed part, and fills
    // the rest.
    const QRect message(lane.left(), lane.bottom() + kLanePadding + 1, lane.width(), row.height - 46);
    painter.drawText(message, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     QFontMetrics(font()).elidedText(spanErrorText(span), Qt::ElideRight, message.width()));
  }
}

void SpanTreeView::mouseMoveEvent(QMouseEvent* event) {
  const auto* row = rowAt(event->position().toPoint());
  const QPoint at = event->position().toPoint();
  const bool onTarget = row && (expanderRect(*row).contains(at) || labelRect(*row).contains(at));
  viewport()->setCursor(onTarget ? Qt::PointingHandCursor : Qt::ArrowCursor);
  QAbstractScrollArea::mouseMoveEvent(event);
}

void SpanTreeView::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const auto* row = event->button() == Qt::LeftButton ? rowAt(at) : nullptr;
  if (!row) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  if (expanderRect(*row).contains(at)) {
    // This rebuilds rows_, so row must not be read after the call.
    setExpanded(spanKey(spans_->at(row->span)), !row->expanded);
  } else if (labelRect(*row).contains(at) && onDetails_) {
    onDetails_(row->span);
  }
  event->accept();
}

bool SpanTreeView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const auto* row = rowAt(help->pos());
    // The 2 px margin on both sides makes a very thin bar easier to hit. The same widened
    // rectangle is given to the tooltip, which hides once the cursor leaves it.
    if (row && barRect(*row).adjusted(-2, 0, 2, 0).contains(help->pos())) {
      QToolTip::showText(help->globalPos(), spanTooltip(spans_->at(row->span)), viewport(),
                         barRect(*row).toAlignedRect().adjusted(-2, 0, 2, 0));
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace tandrel::devtools
