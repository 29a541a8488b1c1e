/*
 * Keeps two ends, each a piece index and a character position, and derives from them both the
 * ranges highlighted in the pieces and the text to copy. A press fixes the anchor, and each drag
 * moves the focus and sets the ranges again. Both ends index one cached piece list, so marking
 * that list stale drops them too.
 */
#include "components/file_preview/markdown_selection.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace tandrel::studio {

void MarkdownSelection::invalidate() {
  // Goes through the old list, since pieces that outlive the change would otherwise keep their
  // highlight.
  clear();
  stale_ = true;
}

void MarkdownSelection::collect() {
  pieces_.clear();
  for (auto* text : collect_()) pieces_.push_back({text, text->selectableWidget()});
  stale_ = false;
}

// The QPointer turns null once the widget is destroyed, which marks the raw text pointer beside it
// as one not to follow.
bool MarkdownSelection::alive(std::size_t index) const { return index < pieces_.size() && pieces_[index].widget; }

void MarkdownSelection::press(MarkdownSelectableText* piece, const QPoint& global) {
  clear();
  if (stale_) collect();
  const auto found = std::find_if(pieces_.begin(), pieces_.end(), [&](const Piece& p) { return p.text == piece; });
  if (found == pieces_.end()) return;
  const std::size_t index = std::size_t(found - pieces_.begin());
  const int position = piece->selectablePositionAt(piece->selectableWidget()->mapFromGlobal(global));
  anchor_ = Point{index, position};
  // Equal ends mean no selection, so a plain click leaves nothing to copy.
  focus_ = anchor_;
}

void MarkdownSelection::drag(const QPoint& global) {
  if (!anchor_) return;
  if (const auto point = pointAt(global)) {
    focus_ = point;
    apply();
  }
}

// Picks the piece by vertical distance alone and leaves the horizontal place to the piece. With
// boxes at y 0 to 19 and 30 to 49, y 25 is 6 below the first and 5 above the second, so it gives
// the second at position 0.
std::optional<MarkdownSelection::Point> MarkdownSelection::pointAt(const QPoint& global) const {
  std::optional<Point> best;
  int bestDistance = std::numeric_limits<int>::max();
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    if (!alive(i)) continue;
    QWidget* widget = pieces_[i].widget;
    const QRect box(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    int distance = 0;
    if (global.y() < box.top()) distance = box.top() - global.y();
    if (global.y() > box.bottom()) distance = global.y() - box.bottom();
    if (distance >= bestDistance) continue;
    bestDistance = distance;
    int position = 0;
    if (global.y() < box.top()) {
      position = 0;
    } else if (global.y() > box.bottom()) {
      position = int(pieces_[i].text->selectableText().size());
    } else {
      position = pieces_[i].text->selectablePositionAt(widget->mapFromGlobal(global));
    }
    best = Point{i, position};
  }
  return best;
}

void MarkdownSelection::apply() {
  if (!anchor_ || !focus_) return;
  Point from = *anchor_;
  Point to = *focus_;
  // Only the copies are swapped, so a drag can cross back over the anchor. Anchor {2, 5} with
  // focus {0, 3} selects piece 0 from 3, all of piece 1, and piece 2 up to 5.
  if (to.piece < from.piece || (to.piece == from.piece && to.position < from.position)) std::swap(from, to);
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    if (!alive(i)) continue;
    auto* text = pieces_[i].text;
    const int length = int(text->selectableText().size());
    if (i < from.piece || i > to.piece) {
      // An earlier drag may have reached further, so pieces outside the span are reset each time.
      text->setSelectedRange(0, 0);
    } else {
      const int start = i == from.piece ? from.position : 0;
      const int end = i == to.piece ? to.position : length;
      text->setSelectedRange(start, end);
    }
  }
}

void MarkdownSelection::clear() {
  if (anchor_) {
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      if (alive(i)) pieces_[i].text->setSelectedRange(0, 0);
    }
  }
  anchor_.reset();
  focus_.reset();
}

void MarkdownSelection::selectAll() {
  if (stale_) collect();
  if (pieces_.empty()) return;
  anchor_ = Point{0, 0};
  focus_ = Point{pieces_.size() - 1, int(pieces_.back().text->selectableText().size())};
  apply();
}

bool MarkdownSelection::hasSelection() const {
  return anchor_ && focus_ && (anchor_->piece != focus_->piece || anchor_->position != focus_->position);
}

QString MarkdownSelection::selectedText() const {
  if (!hasSelection()) return {};
  Point from = *anchor_;
  Point to = *focus_;
  if (to.piece < from.piece || (to.piece == from.piece && to.position < from.position)) std::swap(from, to);
  QStringList parts;
  for (std::size_t i = from.piece; i <= to.piece && i < pieces_.size(); ++i) {
    if (!alive(i)) continue;
    const QString text = pieces_[i].text->selectableText();
    const int start = i == from.piece ? from.position : 0;
    const int end = i == to.piece ? to.position : int(text.size());
    // Clamped because QString::mid takes a length of -1 as everything up to the end.
    QString part = text.mid(start, std::max(0, end - start));
    part.replace(QChar(QChar::LineSeparator), QChar('\n'));
    parts.append(part);
  }
  return parts.join('\n');
}

}  // namespace tandrel::studio
