/*
 * Works out which headers a strip shows, in which style and with which text, and paints them.
 * update turns the viewport and the selections into items and style states and carries over label
 * layouts that still hold. paint draws from that stored result, so a change of viewport, selection
 * or label shows only after another update. Text is measured lazily, when a label is first painted
 * or asked for, and again when its room or font changes.
 */
#include "components/data_grid/widgets/header_strip.h"

#include "components/data_grid/range_compact_list.h"
#include "components/data_grid/widgets/grid_text.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tandrel::data_grid {

namespace {

// Labels get no room on items shorter than this along the axis.
constexpr double kSmallestLabelledExtent = 10;
constexpr double kSeparatorWidth = 1.0;

struct ModeLists {
  RangeCompactList selected;
  RangeCompactList highlighted;
};

// Projects the selections onto one axis. A cell selection highlights its span on that axis, while
// a header selection of the other axis crosses every header here and so highlights all of `r`.
// Both lists are cut to `r` at the end.
ModeLists modeListsFor(const std::vector<UserSelectionPtr>& selections, Axis axis, const Range& r) {
  ModeLists lists;
  for (const auto& selection : selections) {
    switch (selection->kind()) {
      case UserSelectionModel::Kind::cell: {
        const auto& rect = static_cast<const CellUserSelectionModel&>(*selection).rect();
        lists.highlighted.add(axis == Axis::horizontal ? rect.xRange() : rect.yRange());
        break;
      }
      case UserSelectionModel::Kind::header: {
        const auto& header = static_cast<const HeaderUserSelectionModel&>(*selection);
        if (header.axis() == axis) {
          lists.selected.add(header.range());
        } else {
          lists.highlighted.add(r);
        }
        break;
      }
      case UserSelectionModel::Kind::table:
        lists.highlighted.add(r);
        break;
    }
  }
  return {lists.selected & r, lists.highlighted & r};
}

bool anyContains(const RangeCompactList& list, std::int64_t index) {
  return std::any_of(list.begin(), list.end(), [&](const Range& range) { return range.contains(index); });
}

// Appends exactly one state for each index in `r`, in order, which update relies on when it looks
// states up by slot. Selected wins where a header is also highlighted.
void appendStates(std::vector<HeaderStyleState>& out, const std::vector<UserSelectionPtr>& selections,
                  Axis axis, const Range& r) {
  const ModeLists lists = modeListsFor(selections, axis, r);
  for (std::int64_t i = r.start; i < r.end; ++i) {
    if (anyContains(lists.selected, i)) {
      out.push_back(HeaderStyleState::selected);
    } else if (anyContains(lists.highlighted, i)) {
      out.push_back(HeaderStyleState::highlighted);
    } else {
      out.push_back(HeaderStyleState::normal);
    }
  }
}

const VuduriHeaderPalette& paletteFor(HeaderStyleState state, const VuduriStyle& style) {
  switch (state) {
    case HeaderStyleState::selected:
      return style.selectedHeaderPalette;
    case HeaderStyleState::highlighted:
      return style.highlightedHeaderPalette;
    case HeaderStyleState::normal:
      break;
  }
  return style.normalHeaderPalette;
}

}  // namespace

// Frozen headers are the indices from 0 up to their count. With 2 frozen and 10 to 15 scrolling,
// end exclusive, the result has 7 states and header 10 is at position 2.
std::vector<HeaderStyleState> computeHeaderStyleStates(const std::vector<UserSelectionPtr>& visibleSelections,
                                                       Axis axis, const ViewportAxisContextState& axisState) {
  std::vector<HeaderStyleState> out;
  const auto frozen = std::int64_t(axisState.frozenOffsets.size());
  if (frozen > 0) appendStates(out, visibleSelections, axis, Range(0, frozen));
  appendStates(out, visibleSelections, axis, axisState.scrollableRange);
  return out;
}

void HeaderStrip::update(const ViewportAxisContextState& axisState, const UserSelectionState& selections,
                         const LabelFor& labelFor) {
  styleStates_ = computeHeaderStyleStates(selections.visibleSelections(), axis_, axisState);
  frozenExtent_ = axisState.frozenExtent;
  items_.clear();
  if (styleStates_.empty()) {
    labels_.clear();
    return;
  }
  const auto frozenCount = axisState.frozenOffsets.size();
  for (std::size_t i = 0; i < frozenCount; ++i) {
    const double extent = axisState.frozenSizes[i];
    // Headers without an extent get no item but keep their place in styleStates_, so the states
    // can be longer than the items. Written this way the test also drops NaN.
    if (!(extent > 0)) continue;
    items_.push_back({std::int64_t(i), axisState.frozenOffsets[i], extent, styleStates_[i], true});
  }
  const Range& range = axisState.scrollableRange;
  for (std::int64_t c = range.start; c < range.end; ++c) {
    const auto slot = std::size_t(c - range.start);
    // The range may be longer than the sizes that came with it; the headers beyond them are left
    // out.
    if (slot >= axisState.sizes.size()) break;
    const double extent = axisState.sizes[slot];
    if (!(extent > 0)) continue;
    items_.push_back({c, axisState.offsets[slot], extent, styleStates_[frozenCount + slot], false});
  }
  // Labels of headers that left the view are forgotten; the others keep
  // their laid-out text unless the label itself changed.
  std::unordered_map<std::int64_t, LabelCache> kept;
  for (const auto& item : items_) {
    QString label = labelFor(item.index);
    auto it = labels_.find(item.index);
    if (it != labels_.end() && it->second.label == label) {
      // Moving the entry keeps its prepared text. A new entry starts with a room of -1, which no
      // real room equals, so its first use lays it out.
      kept.emplace(item.index, std::move(it->second));
    } else {
      LabelCache cache;
      cache.label = std::move(label);
      kept.emplace(item.index, std::move(cache));
    }
  }
  labels_ = std::move(kept);
}

// The pointer goes into items_ and is good only until the next update.
const HeaderItem* HeaderStrip::item(std::int64_t index) const {
  auto it = std::find_if(items_.begin(), items_.end(), [&](const HeaderItem& i) { return i.index == index; });
  return it == items_.end() ? nullptr : &*it;
}

// The trailing line is always taken off, the leading one only with an outer border. This must
// match the lines paint draws.
QRectF HeaderStrip::contentRect(const QRectF& strip, const VuduriStyle& style) const {
  const double line = 1.0;
  const double lead = style.outerBorder ? line : 0.0;
  if (axis_ == Axis::horizontal) return strip.adjusted(0, lead, 0, -line);
  return strip.adjusted(lead, 0, -line, 0);
}

// With a displacement of -30, a scrolling item at offset 100 starts at 70, and a frozen one at
// offset 0 starts at -30 + 0 + 30 = 0.
QRectF HeaderStrip::itemRect(const HeaderItem& item, const QRectF& strip, double displacement,
                             const VuduriStyle& style) const {
  const QRectF content = contentRect(strip, style);
  // The whole strip moves with the displacement; frozen items are pushed
  // back by its size so that they stay in place.
  const double start = displacement + item.offset + (item.frozen ? std::fabs(displacement) : 0.0);
  if (axis_ == Axis::horizontal) return {content.left() + start, content.top(), item.extent, content.height()};
  return {content.left(), content.top() + start, content.width(), item.extent};
}

// Lays the text out again only when the room or the font differs from the cached one. A box 100
// wide with 8 of padding on each side leaves a room of 84; a change of height alone costs nothing.
HeaderStrip::LabelCache& HeaderStrip::preparedLabel(const HeaderItem& item, const QRectF& box,
                                                    const VuduriStyle& style) {
  LabelCache& cache = labels_[item.index];
  const QMarginsF& padding = axis_ == Axis::horizontal ? style.columnHeaderPadding : style.rowHeaderPadding;
  const double room = std::max(0.0, box.width() - padding.left() - padding.right());
  if (cache.room != room || !(cache.font == style.headerTextStyle)) {
    const QFontMetricsF metrics(style.headerTextStyle);
    cache.room = room;
    cache.font = style.headerTextStyle;
    // A label that fits is measured once, not again after the cut.
    const double whole = metrics.horizontalAdvance(cache.label);
    if (whole <= room) {
      cache.shown = cache.label;
      cache.width = whole;
    } else {
      cache.shown = elideWithDots(cache.label, metrics, room);
      cache.width = metrics.horizontalAdvance(cache.shown);
    }
    cache.text.setText(cache.shown);
    // Plain text keeps a label that looks like markup from being interpreted. Preparing with the
    // same font that paintItem sets lets the layout be reused when drawing.
    cache.text.setTextFormat(Qt::PlainText);
    cache.text.prepare(QTransform(), cache.font);
  }
  return cache;
}

// Repeats paintItem's conditions for drawing a label, so the two must change together. The
// displacement is 0 because only the size of the box matters here. It may fill the cache, hence it
// is not const.
QString HeaderStrip::paintedLabel(std::int64_t index, const QRectF& strip, const VuduriStyle& style) {
  const HeaderItem* found = item(index);
  if (!found || found->extent < kSmallestLabelledExtent) return {};
  const QRectF box = itemRect(*found, strip, 0, style);
  const QMarginsF& padding = axis_ == Axis::horizontal ? style.columnHeaderPadding : style.rowHeaderPadding;
  if (box.width() - padding.left() - padding.right() <= 0 ||
      box.height() - padding.top() - padding.bottom() <= 0) {
    return {};
  }
  return preparedLabel(*found, box, style).shown;
}

void HeaderStrip::paintItem(QPainter& painter, const HeaderItem& item, const QRectF& box,
                            const VuduriStyle& style) {
  const VuduriHeaderPalette& palette = paletteFor(item.styleState, style);
  // The normal background is already there from paint, under scrolling and frozen items alike.
  if (item.styleState != HeaderStyleState::normal) painter.fillRect(box, palette.background);
  if (item.extent >= kSmallestLabelledExtent) {
    const QMarginsF& padding = axis_ == Axis::horizontal ? style.columnHeaderPadding : style.rowHeaderPadding;
    const double roomWidth = std::max(0.0, box.width() - padding.left() - padding.right());
    const double roomHeight = std::max(0.0, box.height() - padding.top() - padding.bottom());
    if (roomWidth > 0 && roomHeight > 0) {
      LabelCache& label = preparedLabel(item, box, style);
      const double textHeight = QFontMetricsF(style.headerTextStyle).height();
      double x = box.left() + padding.left();
      // Row labels are centred in their room, column labels start at the left padding.
      if (axis_ == Axis::vertical) x += (roomWidth - label.width) / 2;
      // Centres the line in the padded height: with a box of 24, padding of 2 above and below and
      // text of 16, it starts 2 + (20 - 16) / 2 = 4 below the top.
      const double y = box.top() + padding.top() + (roomHeight - textHeight) / 2;
      painter.setFont(label.font);
      painter.setPen(palette.foreground);
      painter.drawStaticText(QPointF(x, y), label.text);
    }
  }
  // The separator takes the item's own last pixel and is drawn after the background, which would
  // otherwise cover it. Items too small for a label get one too.
  if (axis_ == Axis::horizontal) {
    painter.fillRect(QRectF(box.right() - kSeparatorWidth, box.top(), kSeparatorWidth, box.height()),
                     style.headerSeparatorColor);
  } else {
    painter.fillRect(QRectF(box.left(), box.bottom() - kSeparatorWidth, box.width(), kSeparatorWidth),
                     style.headerSeparatorColor);
  }
}

void HeaderStrip::paint(QPainter& painter, const QRectF& strip, double displacement,
                        const VuduriStyle& style) {
  if (strip.isEmpty()) return;
  painter.save();
  // Intersecting keeps whatever clip the caller has set, and the save and restore around it undo
  // the change.
  painter.setClipRect(strip, Qt::IntersectClip);
  painter.fillRect(strip, style.normalHeaderPalette.background);
  // Border lines along the strip's edges, in the line colour.
  const double line = 1.0;
  if (axis_ == Axis::horizontal) {
    painter.fillRect(QRectF(strip.left(), strip.bottom() - line, strip.width(), line), style.lineColor);
    if (style.outerBorder) painter.fillRect(QRectF(strip.left(), strip.top(), strip.width(), line), style.lineColor);
  } else {
    painter.fillRect(QRectF(strip.right() - line, strip.top(), line, strip.height()), style.lineColor);
    if (style.outerBorder) painter.fillRect(QRectF(strip.left(), strip.top(), line, strip.height()), style.lineColor);
  }
  const QRectF content = contentRect(strip, style);
  // The narrower clip keeps the items off the border lines just drawn.
  painter.setClipRect(content, Qt::IntersectClip);
  // Scrolling items first, from the last; then, over a fill that hides the
  // scrolling items sliding under them, the frozen ones.
  std::size_t frozenCount = 0;
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    if (it->frozen) {
      ++frozenCount;
      continue;
    }
    paintItem(painter, *it, itemRect(*it, strip, displacement, style), style);
  }
  if (frozenCount > 0) {
    // The cover starts at the content's edge without the displacement, since that is where the
    // frozen items stay.
    const double length = std::max(0.0, frozenExtent_);
    const QRectF cover = axis_ == Axis::horizontal
                             ? QRectF(content.left(), content.top(), length, content.height())
                             : QRectF(content.left(), content.top(), content.width(), length);
    painter.fillRect(cover, style.normalHeaderPalette.background);
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
      if (it->frozen) paintItem(painter, *it, itemRect(*it, strip, displacement, style), style);
    }
  }
  painter.restore();
}

}  // namespace tandrel::data_grid
