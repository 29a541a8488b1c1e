/*
 * Wraps items into lines and places them in a single routine, `doLayout()`, which either only
 * measures or also applies the geometry. Since `heightForWidth()` and `setGeometry()` share it,
 * the height promised for a width is the height used. The layout owns the items in its list until
 * `takeAt()` hands one over.
 */
#include "components/ui/flow_layout.h"

#include <QWidget>
#include <QWidgetItem>

#include <algorithm>

namespace tandrel::studio {

FlowLayout::FlowLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent)
    : QLayout(parent), horizontal_(horizontalSpacing), vertical_(verticalSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (auto* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

void FlowLayout::insertWidget(int index, QWidget* widget) {
  // The widget is reparented first, as `QLayout::addWidget()` would do. An index out of range is
  // clamped: 9 in a list of 3 appends.
  addChildWidget(widget);
  items_.insert(std::clamp(index, 0, int(items_.size())), new QWidgetItem(widget));
  invalidate();
}

int FlowLayout::count() const { return int(items_.size()); }

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

// The height of 0 does no harm, as `doLayout()` never reads it.
int FlowLayout::heightForWidth(int width) const { return doLayout(QRect(0, 0, width, 0), false); }

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  doLayout(rect, true);
}

QSize FlowLayout::sizeHint() const { return minimumSize(); }

// The largest single item rather than a sum, so the layout can shrink to one item per line.
QSize FlowLayout::minimumSize() const {
  QSize size;
  for (auto* item : items_) {
    if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
  }
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int FlowLayout::doLayout(const QRect& rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
  struct Placed {
    QLayoutItem* item;
    QSize size;
    int x;
  };
  std::vector<std::vector<Placed>> lines(1);
  int x = 0;
  for (auto* item : items_) {
    if (item->isEmpty()) continue;
    QSize size = item->sizeHint().boundedTo(item->maximumSize()).expandedTo(item->minimumSize());
    size.setWidth(std::min(size.width(), std::max(0, area.width())));
    // The first item of a line always stays, so no line is left empty by an item as wide as the
    // area. With a width of 200 and spacing of 8, items of 90, 90 and 60 start at 0 and 98; the
    // third would end at 256 and wraps.
    if (!lines.back().empty() && x + size.width() > area.width()) {
      lines.emplace_back();
      x = 0;
    }
    lines.back().push_back({item, size, x});
    x += size.width() + horizontal_;
  }
  int y = area.y();
  bool first = true;
  for (const auto& line : lines) {
    if (line.empty()) continue;
    if (!first) y += vertical_;
    first = false;
    int height = 0;
    for (const auto& p : line) height = std::max(height, p.size.height());
    if (apply) {
      for (const auto& p : line) {
        p.item->setGeometry(QRect(area.x() + p.x, y + (height - p.size.height()) / 2, p.size.width(),
                                  p.size.height()));
      }
    }
    y += height;
  }
  // `y` began below the top margin, so the difference already includes it. Without visible items
  // the result is just the two margins.
  return y - rect.y() + m.bottom();
}

}  // namespace tandrel::studio
