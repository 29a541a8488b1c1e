#pragma once

// The trace viewer's tree: one scroll area that paints only the rows in
// view of the expanded tree (trace_layout.h), never a widget per span. A
// row is 46 px: at its indent (20 px a level) the expander (a chevron, or a
// leaf dot when the span has no children shown) and the status glyph, red
// for a failed span; the label ("name (1.5s)") in a box of 300 - 20 × depth
// px, so that every level's lane starts at one x; then the lane, 30 px high
// inside 8 px of padding, with the span's bar on the trace's one time axis.
// An expanded failed span shows its status message under the lane.
//
// A click on the expander toggles the row (a leaf's too); a click on the
// label asks for the span's details; the bar's tooltip tells its times.

#include "devtools/trace_layout.h"

#include <QAbstractScrollArea>

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>

namespace tandrel::devtools {

class SpanTreeView final : public QAbstractScrollArea {
public:
  static constexpr int kIndent = 20;
  static constexpr int kIconBox = 24;
  static constexpr int kLaneLeft = 2 * kIconBox + 8 + 300 - kIndent;  // where every level's lane starts
  static constexpr int kLanePadding = 8;
  static constexpr int kLaneHeight = 30;

  explicit SpanTreeView(QWidget* parent = nullptr);

  // The spans shown (not owned; they must outlive the view or be replaced)
  // and which of them the search keeps; lays the rows out again.
  void setSpans(const SpanCollection* spans, VisibleSpans visible);
  // Lays the rows out again over the same spans (some arrived or changed).
  void relayout();
  void setOnDetails(std::function<void(SpanCollection::Index)> onDetails) { onDetails_ = std::move(onDetails); }

  [[nodiscard]] const TraceRows& rows() const { return rows_; }
  [[nodiscard]] const std::unordered_set<std::string>& expanded() const { return expanded_; }
  void setExpanded(const std::string& key, bool expanded);
  // Every span with children shown open.
  void expandAll();

  // Where the parts of a laid-out row are, in viewport coordinates.
  [[nodiscard]] QRect rowRect(const TraceRow& row) const;
  [[nodiscard]] QRect expanderRect(const TraceRow& row) const;
  [[nodiscard]] QRect labelRect(const TraceRow& row) const;
  [[nodiscard]] QRect laneRect(const TraceRow& row) const;
  [[nodiscard]] QRectF barRect(const TraceRow& row) const;
  // The row at a viewport position, if any.
  [[nodiscard]] const TraceRow* rowAt(QPoint position) const;
  // The laid-out row of a span key, if any.
  [[nodiscard]] const TraceRow* rowOf(const std::string& key) const;

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;

private:
  void updateScrollRange();
  void paintRow(QPainter& painter, const TraceRow& row) const;

  const SpanCollection* spans_ = nullptr;
  VisibleSpans visible_;
  std::unordered_set<std::string> expanded_;
  TraceRows rows_;
  std::function<void(SpanCollection::Index)> onDetails_;
};

}  // namespace tandrel::devtools
