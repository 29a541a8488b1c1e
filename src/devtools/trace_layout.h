#pragma once

// What the trace view lays out, without its widgets: the spans a search
// keeps (each match with its held ancestors and its whole subtree), the one
// time axis of the spans shown, a span's bar on that axis, and the rows of
// the expanded tree with their heights, computed at every build.

#include "devtools/span_collection.h"

#include <QString>

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace tandrel::devtools {

// Whether the span's name, ids, status message or any attribute key or
// value contains `needle` (trimmed and lower-cased already), in lower case.
[[nodiscard]] bool spanMatches(const Span& span, const QString& needle);

// Which spans a search shows, by index: all of them (an empty mask) when
// the trimmed search is empty.
class VisibleSpans final {
public:
  VisibleSpans() = default;
  VisibleSpans(const SpanCollection& spans, const QString& search);
  [[nodiscard]] bool all() const { return mask_.empty(); }
  [[nodiscard]] bool shows(SpanCollection::Index index) const { return mask_.empty() || mask_[index]; }

private:
  std::vector<bool> mask_;
};

// The earliest start and the latest end of the spans shown (times of 0 are
// absent ones and left out); both `now` when there are none.
struct TraceAxis {
  std::int64_t start = 0;
  std::int64_t end = 0;
};
[[nodiscard]] TraceAxis traceAxis(const SpanCollection& spans, const VisibleSpans& visible, std::int64_t now);

// The bar of a span in a lane `width` wide: its left edge and width in
// pixels. A span that ends before it starts has width 0.
struct SpanBar {
  double left = 0;
  double width = 0;
};
[[nodiscard]] SpanBar spanBar(const Span& span, TraceAxis axis, double width);

// A duration in nanoseconds as seconds rounded to two decimals ("1.5",
// "2.0", "0.12") and as milliseconds truncated to microseconds ("1.234").
[[nodiscard]] QString spanSecondsText(std::int64_t nanos);
[[nodiscard]] QString spanMillisecondsText(std::int64_t nanos);
// The shortest decimal text that reads back as `value`, with at least one
// digit after the point.
[[nodiscard]] QString decimalText(double value);
// The row's label: "name (1.5s)", or the name alone when the seconds round to 0.
[[nodiscard]] QString spanLabel(const Span& span);
// The bar's tooltip: the name, "Started: ", "Ended: " and "Duration: " lines.
[[nodiscard]] QString spanTooltip(const Span& span);
[[nodiscard]] bool spanFailed(const Span& span);
// The text under an expanded failed span.
[[nodiscard]] QString spanErrorText(const Span& span);

struct TraceRow {
  SpanCollection::Index span = 0;
  int depth = 1;  // 1 at the top level
  bool hasChildren = false;
  bool expanded = false;
  int top = 0;
  int height = 0;
};

struct TraceRowHeights {
  int row = 46;
  // Added under an expanded failed span, for its status message.
  int message = 20;
};

// The rows of the tree: the top-level spans shown and, under each expanded
// one, its children shown, depth first. `expanded` holds span keys; keys
// of spans that are not laid out are let go (a row that leaves the tree
// loses its state). A span met twice on one path (a cycle of parents) is
// not descended into again.
struct TraceRows {
  std::vector<TraceRow> rows;
  int height = 0;
  TraceAxis axis;
};
[[nodiscard]] TraceRows layOutTraceRows(const SpanCollection& spans, const VisibleSpans& visible,
                                        std::unordered_set<std::string>& expanded, TraceRowHeights heights,
                                        std::int64_t now);

}  // namespace tandrel::devtools
