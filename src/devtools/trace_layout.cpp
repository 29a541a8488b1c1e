/*
 * Turns a span collection into what the trace view draws. A search first becomes a mask over span
 * indices, and both the time axis and the rows are computed through that mask, so hidden spans
 * neither stretch the axis nor take up height. The layout then walks the shown roots depth first,
 * stacks the rows by a running height and prunes the caller's set of expanded keys. Mask, axis and
 * rows hold indices or times of one collection, so they must be computed again together when it
 * changes.
 */
#include "devtools/trace_layout.h"

#include "devtools/trace_viewer_timestamp.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace tandrel::devtools {
namespace {

bool traceContains(const std::string& haystack, const QString& needle) {
  // Only the haystack is lower-cased here; a needle with an upper-case letter would never match.
  return !haystack.empty() && QString::fromStdString(haystack).toLower().contains(needle);
}

bool anyChildShown(const SpanCollection& spans, const VisibleSpans& visible, SpanCollection::Index span) {
  const auto& children = spans.getChildren(span);
  // Without a search nothing is hidden, so having children is enough and the scan is skipped.
  if (visible.all()) return !children.empty();
  return std::any_of(children.begin(), children.end(), [&](SpanCollection::Index i) { return visible.shows(i); });
}

}  // namespace

bool spanMatches(const Span& span, const QString& needle) {
  if (traceContains(span.name, needle) || traceContains(span.traceId, needle) || traceContains(span.spanId, needle)) {
    return true;
  }
  if (span.parentSpanId && traceContains(*span.parentSpanId, needle)) return true;
  if (span.status && span.status->message && traceContains(*span.status->message, needle)) return true;
  return std::any_of(span.attributes.begin(), span.attributes.end(), [&](const Attribute& attribute) {
    return traceContains(attribute.key, needle) || traceContains(attributeText(attribute.value), needle);
  });
}

VisibleSpans::VisibleSpans(const SpanCollection& spans, const QString& search) {
  const QString needle = search.trimmed().toLower();
  if (needle.isEmpty()) return;
  const auto& all = spans.spans();
  // From here on the mask is as long as the collection, so a search without a match hides all
  // spans instead of falling back to the empty mask that shows them.
  mask_.assign(all.size(), false);
  // Subtrees already marked whole, so that each is walked once (and a cycle
  // of parents ends).
  std::vector<bool> subtreeDone(all.size(), false);
  std::vector<SpanCollection::Index> pending;
  for (SpanCollection::Index i = 0; i < all.size(); ++i) {
    if (subtreeDone[i] || !spanMatches(all[i], needle)) continue;
    // The held ancestors, up to one already shown (whose own are too).
    for (SpanCollection::Index at = i; spans.parentHeld(at);) {
      const auto parent = spans.parentOf(at);
      if (mask_[parent]) break;
      mask_[parent] = true;
      at = parent;
    }
    pending.push_back(i);
    while (!pending.empty()) {
      const auto at = pending.back();
      pending.pop_back();
      // This cannot test mask_ instead. With A over B and C and only B matching, A is shown as an
      // ancestor but is not done, and C stays hidden; if A matches too, its walk must still run to
      // add C.
      if (subtreeDone[at]) continue;
      subtreeDone[at] = true;
      mask_[at] = true;
      for (const auto child : spans.getChildren(at)) pending.push_back(child);
    }
  }
}

TraceAxis traceAxis(const SpanCollection& spans, const VisibleSpans& visible, std::int64_t now) {
  std::int64_t start = std::numeric_limits<std::int64_t>::max();
  std::int64_t end = std::numeric_limits<std::int64_t>::min();
  const auto& all = spans.spans();
  for (SpanCollection::Index i = 0; i < all.size(); ++i) {
    if (!visible.shows(i)) continue;
    if (all[i].startTimeUnixNano != 0) start = std::min(start, all[i].startTimeUnixNano);
    if (all[i].endTimeUnixNano != 0) end = std::max(end, all[i].endTimeUnixNano);
  }
  // Both sentinels untouched means that no shown span carries a time.
  if (start == std::numeric_limits<std::int64_t>::max() && end == std::numeric_limits<std::int64_t>::min()) {
    return {now, now};
  }
  // With one side known the axis shrinks to that instant: a lone span with start 500 and end 0
  // gives {500, 500}.
  if (start == std::numeric_limits<std::int64_t>::max()) start = end;
  if (end == std::numeric_limits<std::int64_t>::min()) end = start;
  // Keeps end from falling below start: a lone span from 700 to 600 gives {700, 700}.
  return {start, std::max(start, end)};
}

SpanBar spanBar(const Span& span, TraceAxis axis, double width) {
  // A range of 1 avoids dividing by zero when the axis is a single instant. Otherwise, on an axis
  // from 1000 to 3000 in a lane 200 wide, a span from 1500 to 2500 gets left 500 / 2000 * 200 = 50
  // and width 0.5 * 200 = 100.
  const double range = axis.end == axis.start ? 1.0 : double(axis.end - axis.start);
  const double duration = double(span.endTimeUnixNano) - double(span.startTimeUnixNano);
  const double left = (double(span.startTimeUnixNano) - double(axis.start)) / range * width;
  const double share = std::clamp(duration / range, 0.0, 1.0);
  return {left, share * width};
}

QString decimalText(double value) {
  if (!std::isfinite(value)) return QString::number(value);
  // Fixed notation has no exponent, so the largest double takes 309 digits and the smallest ones
  // well over 300 places; the buffer holds both.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  // to_chars writes a whole number without a point, so 2.0 arrives as "2" and leaves as "2.0".
  if (text.find('.') == std::string::npos) text += ".0";
  return QString::fromStdString(text);
}

// Scales to hundredths, rounds and scales back: 1234567890 ns is 123.456789 hundredths, rounded to
// 123, shown as "1.23".
QString spanSecondsText(std::int64_t nanos) { return decimalText(std::round(double(nanos) / 1e9 * 100.0) / 100.0); }

// The integer division drops what is below a microsecond before the value becomes a double:
// 1234567 ns gives 1234, shown as "1.234".
QString spanMillisecondsText(std::int64_t nanos) { return decimalText(double(nanos / 1000) / 1000.0); }

QString spanLabel(const Span& span) {
  const QString name = QString::fromStdString(span.name);
  const double seconds = std::round(double(span.endTimeUnixNano - span.startTimeUnixNano) / 1e9 * 100.0) / 100.0;
  // Tests the rounded value, not the raw one: 4 ms rounds to 0 and shows the name alone, 6 ms
  // rounds to 0.01 and shows "(0.01s)".
  if (seconds == 0) return name;
  return name + " (" + spanSecondsText(span.endTimeUnixNano - span.startTimeUnixNano) + "s)";
}

QString spanTooltip(const Span& span) {
  return QString::fromStdString(span.name) + "\nStarted: " + formatTraceViewerTimestampFromUnixNano(span.startTimeUnixNano) +
         "\nEnded: " + formatTraceViewerTimestampFromUnixNano(span.endTimeUnixNano) +
         "\nDuration: " + spanSecondsText(span.endTimeUnixNano - span.startTimeUnixNano) + "s";
}

bool spanFailed(const Span& span) { return span.status && span.status->code == "STATUS_CODE_ERROR"; }

QString spanErrorText(const Span& span) {
  if (span.status && span.status->message) return QString::fromStdString(*span.status->message);
  return QStringLiteral("an error was encountered");
}

TraceRows layOutTraceRows(const SpanCollection& spans, const VisibleSpans& visible,
                          std::unordered_set<std::string>& expanded, TraceRowHeights heights, std::int64_t now) {
  TraceRows laidOut;
  laidOut.axis = traceAxis(spans, visible, now);
  const auto& all = spans.spans();
  std::unordered_set<std::string> kept;
  std::vector<bool> onPath(all.size(), false);
  // Depth first without recursion: a frame is a span whose children are
  // being laid out, with the position of the next child.
  struct Frame {
    const std::vector<SpanCollection::Index>* children;
    std::size_t next;
    SpanCollection::Index span;
  };
  std::vector<Frame> path;
  const auto place = [&](SpanCollection::Index index, int depth) {
    const Span& span = all[index];
    TraceRow row;
    row.span = index;
    row.depth = depth;
    row.hasChildren = anyChildShown(spans, visible, index);
    row.top = laidOut.height;
    // Keys are built only when something is expanded, which spares a string per row in a fully
    // collapsed tree.
    if (!expanded.empty()) {
      std::string key = spanKey(span);
      if (expanded.contains(key)) {
        row.expanded = true;
        kept.insert(std::move(key));
      }
    }
    // The next row's top follows from this height: with the default heights, an expanded failed
    // span at top 0 is 46 + 20 = 66 high, so the next row starts at 66.
    row.height = heights.row + (row.expanded && spanFailed(span) ? heights.message : 0);
    laidOut.height += row.height;
    laidOut.rows.push_back(row);
    // Pushing the frame only schedules the children; the loop below places them before it returns
    // to the siblings of this span.
    if (row.expanded && row.hasChildren && !onPath[index]) {
      onPath[index] = true;
      path.push_back({&spans.getChildren(index), 0, index});
    }
  };
  for (SpanCollection::Index top = 0; top < all.size(); ++top) {
    if (spans.parentHeld(top) || !visible.shows(top)) continue;
    place(top, 1);
    while (!path.empty()) {
      auto& frame = path.back();
      const auto& children = *frame.children;
      if (frame.next >= children.size()) {
        // Cleared on leaving, so the mark covers just the current path and not the whole walk.
        onPath[frame.span] = false;
        path.pop_back();
        continue;
      }
      // The position moves on before place() is called, because place() may grow `path` and leave
      // `frame` dangling.
      const auto child = children[frame.next++];
      // With one frame on the path the child is at depth 2, since top-level rows have depth 1.
      if (visible.shows(child) && !onPath[child]) place(child, int(path.size()) + 1);
    }
  }
  // `kept` is a subset of `expanded`, so equal sizes mean equal sets and the caller's set can stay
  // as it is.
  if (kept.size() != expanded.size()) expanded = std::move(kept);
  return laidOut;
}

}  // namespace tandrel::devtools
