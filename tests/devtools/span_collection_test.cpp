// The span collection as tables of arrivals: upserts in place, re-filing
// under a changed parent, two traces that share a parent id, unchanged
// re-sends, and parents that arrive late; then the trace view's layout:
// the search with ancestors and descendants kept, the axis and bars, the
// duration texts and the rows of the expanded tree.

#include "devtools/live_trace_spans.h"
#include "devtools/span_collection.h"
#include "devtools/trace_layout.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tandrel::devtools {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

// The default times are seconds 1 and 2 and not 0, because a zero time counts as absent and stays
// off the axis. Equal arguments give equal spans, which the re-send cases rely on.
Span traceSpan(std::string trace, std::string id, std::optional<std::string> parent, std::string name = "work",
               std::int64_t start = kSecond, std::int64_t end = 2 * kSecond) {
  Span span;
  span.traceId = std::move(trace);
  span.spanId = std::move(id);
  span.parentSpanId = std::move(parent);
  span.name = std::move(name);
  span.startTimeUnixNano = start;
  span.endTimeUnixNano = end;
  return span;
}

std::vector<std::string> idsOf(const SpanCollection& spans, const std::vector<SpanCollection::Index>& indices) {
  std::vector<std::string> ids;
  for (const auto index : indices) ids.push_back(spans.at(index).spanId);
  return ids;
}

struct ArrivalCase {
  const char* name;
  std::vector<Span> arrivals;
  std::vector<bool> changed;
  std::vector<std::string> roots;
  std::vector<std::string> childrenOfA;  // under trace t1's span "a"
  std::vector<std::string> topLevel;
};

TEST(SpanCollectionTest, ArrivalsAreFiledByTraceAndParent) {
  // Same key as the t1 span b that arrives before it, but ending at second 5 rather than 2. Its
  // add must report a change and still leave b ahead of c.
  Span later = traceSpan("t1", "b", "a", "b", kSecond, 5 * kSecond);
  const ArrivalCase cases[] = {
      {"a new span is added, an equal re-send changes nothing",
       {traceSpan("t1", "a", std::nullopt), traceSpan("t1", "a", std::nullopt)},
       {true, false}, {"a"}, {}, {"a"}},
      {"a later end keeps the span's place among its siblings",
       {traceSpan("t1", "a", std::nullopt), traceSpan("t1", "b", "a"), traceSpan("t1", "c", "a"), later},
       {true, true, true, true}, {"a"}, {"b", "c"}, {"a"}},
      {"another parent moves it to the end of the new parent's list",
       {traceSpan("t1", "a", std::nullopt), traceSpan("t1", "x", std::nullopt), traceSpan("t1", "b", "x"),
        traceSpan("t1", "c", "a"), traceSpan("t1", "b", "a")},
       {true, true, true, true, true}, {"a", "x"}, {"c", "b"}, {"a", "x"}},
      {"two traces with one parent id keep their children apart",
       {traceSpan("t1", "a", std::nullopt), traceSpan("t2", "a", std::nullopt), traceSpan("t1", "b", "a"),
        traceSpan("t2", "c", "a")},
       {true, true, true, true}, {"a", "a"}, {"b"}, {"a", "a"}},
      {"a parent that has not arrived leaves its child at the top until it does",
       {traceSpan("t1", "b", "a"), traceSpan("t1", "c", "b")},
       {true, true}, {}, {"b"}, {"b"}},
      {"an empty parent id is a root",
       {traceSpan("t1", "a", std::string())},
       {true}, {"a"}, {}, {"a"}},
      {"a root that gets a parent leaves the roots",
       {traceSpan("t1", "a", std::nullopt), traceSpan("t1", "b", std::nullopt), traceSpan("t1", "b", "a")},
       {true, true, true}, {"a"}, {"b"}, {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpanCollection spans;
    std::vector<bool> changed;
    for (const auto& span : c.arrivals) changed.push_back(spans.add(span));
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(idsOf(spans, spans.roots()), c.roots);
    EXPECT_EQ(idsOf(spans, spans.getChildren("t1", "a")), c.childrenOfA);
    // topLevel also holds the spans whose parent has not arrived. With b under a missing a, and c
    // under b, roots is empty and topLevel is b alone; c has its parent and stays below it.
    EXPECT_EQ(idsOf(spans, spans.topLevel()), c.topLevel);
  }
}

TEST(SpanCollectionTest, ReplacesInPlaceAndFindsByKey) {
  SpanCollection spans;
  spans.add(traceSpan("t1", "a", std::nullopt));
  spans.add(traceSpan("t1", "b", "a", "early"));
  spans.add(traceSpan("t1", "b", "a", "late"));
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans.byKey("t1/b")->name, "late");
  // Index 1 is b's place from its first arrival. The replacement must keep it, since the lists of
  // roots and children are lists of such indices.
  EXPECT_EQ(spans.at(1).name, "late");
  EXPECT_EQ(spans.byKey("t2/b"), nullptr);
  spans.clear();
  EXPECT_EQ(spans.size(), 0u);
  // Clearing has to empty the root and child lists along with the spans; an index left in them
  // would point past the end of the collection.
  EXPECT_TRUE(spans.roots().empty());
  EXPECT_TRUE(spans.getChildren("t1", "a").empty());
  EXPECT_EQ(spans.byKey("t1/a"), nullptr);
}

RoomEventPtr traceEvent(const std::vector<Span>& spans) {
  OtlpTraceExport exported;
  exported.resourceSpans.push_back({{}, {{{"scope"}, spans}}});
  return std::make_shared<RoomLogEvent>("otel.trace", exported.toJson());
}

TEST(LiveTraceSpansTest, ReadsOnlyNewTraceEventsAndReportsChanges) {
  RoomEventLog log;
  LiveTraceSpans state;
  log.append(traceEvent({traceSpan("t1", "a", std::nullopt)}));
  log.append(std::make_shared<RoomLogEvent>("otel.log", Json::object()));
  // The only span here has a name but no ids, so the event is counted as unreadable and adds
  // nothing. The update still returns true, for the span a read from the first event.
  log.append(std::make_shared<RoomLogEvent>("otel.trace", Json{{"resourceSpans", {{{"scopeSpans", {{{"spans", {{{"name", "no ids"}}}}}}}}}}}));
  EXPECT_TRUE(state.update(&log));
  EXPECT_EQ(state.processedCount(), 3u);
  EXPECT_EQ(state.unreadableCount(), 1u);
  EXPECT_EQ(state.collection().size(), 1u);

  EXPECT_FALSE(state.update(&log));
  log.append(traceEvent({traceSpan("t1", "a", std::nullopt)}));
  EXPECT_FALSE(state.update(&log)) << "an unchanged re-send changes nothing";
  log.append(traceEvent({traceSpan("t1", "b", "a")}));
  EXPECT_TRUE(state.update(&log));
  EXPECT_EQ(state.processedCount(), 5u);

  // Clearing the logs removes none of the spans' events: read on.
  log.clearLogs();
  EXPECT_FALSE(state.update(&log));
  EXPECT_EQ(state.collection().size(), 2u);

  RoomEventLog other;
  other.append(traceEvent({traceSpan("t9", "z", std::nullopt)}));
  // Another log starts the state afresh: a and b go, and both counters begin again from 0.
  EXPECT_TRUE(state.update(&other));
  EXPECT_EQ(state.collection().size(), 1u);
  EXPECT_EQ(state.processedCount(), 1u);
  EXPECT_EQ(state.unreadableCount(), 0u);
}

// A tree over two traces: r1 > m1 > leaf "needle", r1 > m2; r2 > n1.
SpanCollection searchTree() {
  // The order of the adds fixes the indices, from r1 at 0 to n1 at 6. The duration test takes the
  // failed span by its index 6, so a span added before it would break that test. The first trace
  // runs r1 > m1 > d1 > k1, with m2 as a second child of r1.
  SpanCollection spans;
  spans.add(traceSpan("t1", "r1", std::nullopt, "request"));
  spans.add(traceSpan("t1", "m1", "r1", "middle"));
  Span deep = traceSpan("t1", "d1", "m1", "deep");
  deep.attributes = {{"user.id", "U-42"}};
  spans.add(deep);
  spans.add(traceSpan("t1", "k1", "d1", "below deep"));
  spans.add(traceSpan("t1", "m2", "r1", "sibling"));
  spans.add(traceSpan("t2", "r2", std::nullopt, "other request"));
  Span failed = traceSpan("t2", "n1", "r2", "query");
  failed.status = Status{"STATUS_CODE_ERROR", "connection refused"};
  spans.add(failed);
  return spans;
}

std::vector<std::string> shownIds(const SpanCollection& spans, const VisibleSpans& visible) {
  std::vector<std::string> ids;
  for (SpanCollection::Index i = 0; i < spans.size(); ++i) {
    if (visible.shows(i)) ids.push_back(spans.at(i).spanId);
  }
  return ids;
}

TEST(TraceLayoutTest, ASearchKeepsAncestorsAndDescendants) {
  const auto spans = searchTree();
  // The search text is trimmed and matched without regard to case, against attribute keys and
  // values, names, status messages and trace ids. For example, u-42 finds d1, which keeps m1 and
  // r1 above and k1 below, while m2, a sibling of m1, goes.
  const struct {
    const char* search;
    std::vector<std::string> shown;
  } cases[] = {
      {"", {"r1", "m1", "d1", "k1", "m2", "r2", "n1"}},
      {"  u-42 ", {"r1", "m1", "d1", "k1"}},
      {"USER.ID", {"r1", "m1", "d1", "k1"}},
      {"middle", {"r1", "m1", "d1", "k1"}},
      {"refused", {"r2", "n1"}},
      {"t2", {"r2", "n1"}},
      {"nothing like it", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    EXPECT_EQ(shownIds(spans, VisibleSpans(spans, QString::fromUtf8(c.search))), c.shown);
  }
}

TEST(TraceLayoutTest, BarsShareOneAxis) {
  SpanCollection spans;
  spans.add(traceSpan("t", "a", std::nullopt, "a", 0 + kSecond, 10 * kSecond + kSecond));
  spans.add(traceSpan("t", "b", std::nullopt, "b", 5 * kSecond + kSecond, 20 * kSecond + kSecond));
  spans.add(traceSpan("t", "c", std::nullopt, "ends before it starts", 8 * kSecond, 6 * kSecond));
  // The axis runs from the earliest start, second 1, to the latest end, second 21: 20 seconds over
  // 400 units, or 20 units a second. Span b starts 5 seconds in and lasts 15, hence left 100 and
  // width 300.
  const auto axis = traceAxis(spans, {}, 0);
  EXPECT_EQ(axis.start, kSecond);
  EXPECT_EQ(axis.end, 21 * kSecond);
  const auto second = spanBar(spans.at(1), axis, 400);
  EXPECT_DOUBLE_EQ(second.left, 100);
  EXPECT_DOUBLE_EQ(second.width, 300);
  EXPECT_DOUBLE_EQ(spanBar(spans.at(2), axis, 400).width, 0);

  // Absent times stay off the axis; an empty collection is an axis at now.
  spans.add(traceSpan("t", "d", std::nullopt, "no times", 0, 0));
  EXPECT_EQ(traceAxis(spans, {}, 0).start, kSecond);
  const auto empty = traceAxis(SpanCollection(), {}, 77);
  EXPECT_EQ(empty.start, 77);
  EXPECT_EQ(empty.end, 77);
  // An axis whose start equals its end has no length to divide by; the bar takes the full width
  // instead.
  EXPECT_DOUBLE_EQ(spanBar(traceSpan("t", "e", std::nullopt, "e", 77, 78), empty, 100).width, 100);
}

TEST(TraceLayoutTest, DurationAndNameTexts) {
  // The label shows seconds, with one decimal from a second up and two below, and none for the
  // shortest spans: 5 ms rounds to 0.01s, 1.2 ms shows nothing. Milliseconds are cut, not rounded,
  // after the microseconds: 4'999 ns gives 0.004.
  const struct {
    std::int64_t nanos;
    const char* label;
    const char* milliseconds;
  } cases[] = {
      {1'234'567, "op", "1.234"},
      {1'500'000'000, "op (1.5s)", "1500.0"},
      {2'000'000'000, "op (2.0s)", "2000.0"},
      {123'000'000, "op (0.12s)", "123.0"},
      {5'000'000, "op (0.01s)", "5.0"},
      {4'999, "op", "0.004"},
      {-1'500'000'000, "op (-1.5s)", "-1500.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nanos);
    const Span span = traceSpan("t", "s", std::nullopt, "op", kSecond, kSecond + c.nanos);
    EXPECT_EQ(spanLabel(span), c.label);
    EXPECT_EQ(spanMillisecondsText(c.nanos), c.milliseconds);
  }
  EXPECT_EQ(decimalText(1e7), "10000000.0");
  const Span failed = searchTree().at(6);
  EXPECT_TRUE(spanFailed(failed));
  EXPECT_EQ(spanErrorText(failed), "connection refused");
  EXPECT_EQ(spanErrorText(traceSpan("t", "s", std::nullopt)), "an error was encountered");
  const QString tooltip = spanTooltip(traceSpan("t", "s", std::nullopt, "op", kSecond, kSecond + 1'500'000'000));
  EXPECT_TRUE(tooltip.startsWith("op\nStarted: "));
  EXPECT_TRUE(tooltip.contains("\nEnded: "));
  EXPECT_TRUE(tooltip.endsWith("\nDuration: 1.5s"));
}

TEST(TraceLayoutTest, RowsFollowTheExpandedSpans) {
  const auto spans = searchTree();
  std::unordered_set<std::string> expanded;
  // With nothing expanded only the two roots get rows, 46 high each, which makes 92. hasChildren
  // is set on a collapsed row too.
  auto rows = layOutTraceRows(spans, {}, expanded, {}, 0);
  ASSERT_EQ(rows.rows.size(), 2u);
  EXPECT_TRUE(rows.rows[0].hasChildren);
  EXPECT_EQ(rows.height, 92);

  expanded = {"t1/r1", "t1/m1", "t2/r2", "t2/n1"};
  rows = layOutTraceRows(spans, {}, expanded, {}, 0);
  std::vector<std::pair<std::string, int>> laidOut;
  for (const auto& row : rows.rows) laidOut.emplace_back(spans.at(row.span).spanId, row.depth);
  // Rows run depth first and depths start at 1, so m2 follows d1, its sibling's child. k1 has no
  // row because d1 is not expanded.
  EXPECT_EQ(laidOut, (std::vector<std::pair<std::string, int>>{
                         {"r1", 1}, {"m1", 2}, {"d1", 3}, {"m2", 2}, {"r2", 1}, {"n1", 2}}));
  EXPECT_TRUE(rows.rows[2].hasChildren) << "d1 has a child, collapsed";
  // The expanded failed leaf has room for its message.
  EXPECT_EQ(rows.rows[5].height, 66);
  EXPECT_EQ(rows.height, 6 * 46 + 20);

  // Collapsing r1 lets go of m1's state: a row that leaves the tree loses it.
  expanded.erase("t1/r1");
  (void)layOutTraceRows(spans, {}, expanded, {}, 0);
  // The layout edits the set it is given: t1/m1 is dropped with its row, while the t2 keys stay
  // because r2 is still expanded.
  EXPECT_EQ(expanded, (std::unordered_set<std::string>{"t2/r2", "t2/n1"}));

  // Under a search, only what it keeps is laid out, expanded or not.
  expanded = {"t1/r1", "t1/m1"};
  rows = layOutTraceRows(spans, VisibleSpans(spans, "u-42"), expanded, {}, 0);
  // The search keeps r1, m1, d1 and k1, but k1 waits below the collapsed d1. m2 falls to the
  // search though its parent is expanded.
  ASSERT_EQ(rows.rows.size(), 3u);
  EXPECT_EQ(spans.at(rows.rows[2].span).spanId, "d1");
}

TEST(TraceLayoutTest, ACycleOfParentsAndTenThousandChildrenLayOut) {
  SpanCollection spans;
  spans.add(traceSpan("t", "root", std::nullopt));
  for (int i = 0; i < 10'000; ++i) spans.add(traceSpan("t", "c" + std::to_string(i), "root"));
  spans.add(traceSpan("t", "self", "self"));
  spans.add(traceSpan("t", "x", "y"));
  spans.add(traceSpan("t", "y", "x"));
  std::unordered_set<std::string> expanded = {"t/root"};
  const auto rows = layOutTraceRows(spans, {}, expanded, {}, 0);
  // The root and its 10'000 children. self, x and y get no rows, since each has an arrived parent
  // and none can be reached from a root.
  EXPECT_EQ(rows.rows.size(), 10'001u);
  // self is its own parent and its own child, so the walks to ancestors and descendants must end
  // at a span they have already met.
  EXPECT_EQ(shownIds(spans, VisibleSpans(spans, "self")), std::vector<std::string>{"self"});
  EXPECT_EQ(shownIds(spans, VisibleSpans(spans, "t/x")).size(), 0u);
  // x and y are each the other's parent, so a hit on one keeps both.
  EXPECT_EQ(shownIds(spans, VisibleSpans(spans, "x")).size(), 2u);
}

}  // namespace
}  // namespace tandrel::devtools
