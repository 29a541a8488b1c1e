// The live trace viewer through the window: expanding and collapsing by
// clicks on the expander, the details sheet from a label, the bar's
// tooltip, a search that keeps ancestors, an unchanged re-send that does
// not lay out again, and events that cannot be read.

#include "devtools/views/live_trace_viewer.h"

#include "components/ui/dialog.h"
#include "devtools/views/span_tree_view.h"
#include "support/test_support.h"
#include "support/window_input.h"

#include <QLabel>
#include <QScrollBar>
#include <QToolTip>

#include <gtest/gtest.h>

namespace tandrel::devtools {
namespace {

// The base time in nanoseconds. Spans give their times in milliseconds after it, multiplied by
// 1,000,000, which stays well within 64 bits.
constexpr std::int64_t kStart = 1'765'880'000'000'000'000;

// Times are written as strings, which keeps all digits of numbers this large. An empty parent
// leaves parentSpanId out, making the span a root, and status 2 marks a failed span and adds the
// message that its expanded row shows.
Json traceSpanJson(const std::string& trace, const std::string& id, const std::string& parent, const std::string& name,
                   std::int64_t startMs, std::int64_t endMs, int status = 0, Json attributes = Json::array()) {
  Json span = {{"traceId", trace}, {"spanId", id}, {"name", name}, {"kind", 2},
               {"startTimeUnixNano", std::to_string(kStart + startMs * 1'000'000)},
               {"endTimeUnixNano", std::to_string(kStart + endMs * 1'000'000)},
               {"attributes", attributes}, {"status", {{"code", status}}}};
  if (!parent.empty()) span["parentSpanId"] = parent;
  if (status == 2) span["status"]["message"] = "upstream timed out";
  return span;
}

RoomEventPtr tracesEvent(Json spans) {
  return std::make_shared<RoomLogEvent>(
      "otel.trace", Json{{"resourceSpans", {{{"scopeSpans", {{{"scope", {{"name", "t"}}}, {"spans", std::move(spans)}}}}}}}});
}

// Rows are addressed by "trace/span" keys such as "t1/auth". A span has a row only while its
// ancestors are expanded, so tests must open a tree from the top down.
class LiveTraceViewerTest : public ::testing::Test {
protected:
  LiveTraceViewerTest() {
    viewer.resize(900, 500);
    viewer.setEvents(&log);
    viewer.show();
    (void)testing::windowOf(&viewer);
  }

  // The layout follows some time after the append, so this waits for the processed count to rise
  // before a test looks at rows.
  void arrive(Json spans) {
    const auto before = viewer.processedCount();
    log.append(tracesEvent(std::move(spans)));
    ASSERT_TRUE(testing::pumpUntil([&] { return viewer.processedCount() >= before + 1; }));
  }
  // The tree is root with auth and load below it, and q below auth. The root covers 0 to 1500 ms,
  // q is the failed span, and auth carries the attribute that the search test looks for.
  void fillRequest() {
    arrive({traceSpanJson("t1", "root", "", "GET /rooms", 0, 1500),
            traceSpanJson("t1", "auth", "root", "authenticate", 10, 40, 0,
                          {{{"key", "user.id"}, {"value", {{"stringValue", "U-42"}}}}}),
            traceSpanJson("t1", "q", "auth", "db.query", 12, 30, 2),
            traceSpanJson("t1", "load", "root", "load room", 40, 900)});
  }
  SpanTreeView* tree() const { return viewer.tree(); }
  // A missing row fails the test but returns an empty row, so the test goes on instead of reading
  // through null. That row is static because the result is a reference.
  const TraceRow& row(const std::string& key) const {
    const auto* found = tree()->rowOf(key);
    EXPECT_TRUE(found) << key;
    static const TraceRow none;
    return found ? *found : none;
  }
  // These are the laid-out rows from top to bottom, so spans below a collapsed one are left out.
  std::vector<std::string> shownNames() const {
    std::vector<std::string> names;
    for (const auto& r : tree()->rows().rows) names.push_back(viewer.collection().at(r.span).name);
    return names;
  }
  // The rectangle comes from the current layout, so it is right even after earlier clicks have
  // moved the row.
  void clickExpander(const std::string& key) {
    testing::click(tree()->viewport(), Qt::LeftButton, {}, tree()->expanderRect(row(key)).center());
  }

  RoomEventLog log;
  LiveTraceViewer viewer;
};

// Opens the tree one level at a time, checks row heights and bar positions while all four spans
// have rows, then closes and reopens the root.
TEST_F(LiveTraceViewerTest, ExpandsAndCollapsesByClicks) {
  fillRequest();
  EXPECT_EQ(shownNames(), std::vector<std::string>{"GET /rooms"});
  clickExpander("t1/root");
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"GET /rooms", "authenticate", "load room"}));
  EXPECT_EQ(row("t1/auth").depth, 2);
  clickExpander("t1/auth");
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"GET /rooms", "authenticate", "db.query", "load room"}));
  // The failed leaf expands too, making room for its status message.
  EXPECT_EQ(row("t1/q").height, 46);
  clickExpander("t1/q");
  EXPECT_TRUE(row("t1/q").expanded);
  // The status message takes 20 px more: 46 + 20 = 66.
  EXPECT_EQ(row("t1/q").height, 66);

  // Every level's lane starts at one x, so the bars share the axis.
  EXPECT_EQ(tree()->laneRect(row("t1/root")).left(), tree()->laneRect(row("t1/q")).left());
  const QRect lane = tree()->laneRect(row("t1/root"));
  // The root is the whole time range, so its bar fills the lane. The load span starts at 40 of
  // 1500 ms, which in a lane of 600 px would be 16 px from the left.
  EXPECT_DOUBLE_EQ(tree()->barRect(row("t1/root")).width(), lane.width());
  EXPECT_NEAR(tree()->barRect(row("t1/load")).left() - lane.left(), lane.width() * 40.0 / 1500, 0.01);

  clickExpander("t1/root");
  EXPECT_EQ(shownNames(), std::vector<std::string>{"GET /rooms"});
  clickExpander("t1/root");
  // The children's own state went with their rows.
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"GET /rooms", "authenticate", "load room"}));
}

TEST_F(LiveTraceViewerTest, ALabelOpensTheSpanDetails) {
  fillRequest();
  clickExpander("t1/root");
  // The label and the expander are separate targets in the same row: this click opens the sheet
  // and does not expand the span.
  testing::click(tree()->viewport(), Qt::LeftButton, {}, tree()->labelRect(row("t1/auth")).center());
  ASSERT_TRUE(testing::pumpUntil([&] { return viewer.detailsSheet() && viewer.detailsSheet()->isOpen(); }));
  QStringList lines;
  for (auto* label : viewer.detailsSheet()->findChildren<QLabel*>()) lines.append(label->text());
  EXPECT_TRUE(lines.contains("Span Details"));
  // The span runs from 10 to 40 ms, which gives 30.0 ms.
  EXPECT_TRUE(lines.contains("<b>duration: </b>30.0 ms"));
  EXPECT_TRUE(lines.contains("<b>name: </b>authenticate"));
  EXPECT_TRUE(lines.contains("<b>user.id: </b>U-42"));
  EXPECT_EQ(lines.filter("<b>timestamp: </b>").size(), 1);
  EXPECT_EQ(viewer.detailsSheet()->width(), 500);
}

TEST_F(LiveTraceViewerTest, TheBarTellsItsTimes) {
  fillRequest();
  const QPoint onBar = tree()->barRect(row("t1/root")).center().toPoint();
  // The pointer rests on the bar until the application asks for the tooltip.
  testing::hover(tree()->viewport(), onBar - QPoint(1, 0));
  testing::hover(tree()->viewport(), onBar);
  ASSERT_TRUE(testing::pumpUntil([] { return QToolTip::isVisible(); }));
  // The start time between these two parts is left unchecked. The duration of 1500 ms is written
  // as 1.5s.
  EXPECT_TRUE(QToolTip::text().startsWith("GET /rooms\nStarted: "));
  EXPECT_TRUE(QToolTip::text().endsWith("\nDuration: 1.5s"));
  // The tooltip belongs to the whole application, so one left open could satisfy the wait of a
  // later test.
  QToolTip::hideText();
}

TEST_F(LiveTraceViewerTest, ASearchKeepsAncestorsAndTheTreeStaysExpandable) {
  fillRequest();
  arrive({traceSpanJson("t2", "other", "", "POST /messages", 100, 400)});
  // The search ignores case and the leading blank and looks into attribute values, so it finds
  // U-42 on auth. The root stays as its ancestor, still collapsed, and the second trace goes.
  viewer.setSearch(" u-42");
  EXPECT_EQ(shownNames(), std::vector<std::string>{"GET /rooms"});
  clickExpander("t1/root");
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"GET /rooms", "authenticate"}));
  // db.query does not match by itself but stays as a descendant of the match, while the sibling
  // "load room" is gone.
  EXPECT_TRUE(row("t1/auth").hasChildren) << "its subtree is kept";
  viewer.setSearch("");
  // The root was expanded during the search and is still expanded after it, so its children show
  // at once.
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"GET /rooms", "authenticate", "load room", "POST /messages"}));
}

TEST_F(LiveTraceViewerTest, AnUnchangedReSendDoesNotLayOutAgain) {
  fillRequest();
  const auto layouts = viewer.arrivalLayouts();
  // All values equal those already held, so the event is processed without a new layout. This is
  // why arrive() waits for the processed count and not for a layout.
  arrive({traceSpanJson("t1", "load", "root", "load room", 40, 900)});
  EXPECT_EQ(viewer.arrivalLayouts(), layouts);
  // Ended later: replaced in place.
  arrive({traceSpanJson("t1", "load", "root", "load room", 40, 1200)});
  EXPECT_EQ(viewer.arrivalLayouts(), layouts + 1);
  EXPECT_EQ(viewer.collection().size(), 4u);
  // A child whose parent has not arrived waits at the top, then moves under it.
  arrive({traceSpanJson("t3", "late-child", "late-root", "child", 0, 10)});
  EXPECT_EQ(shownNames().back(), "child");
  arrive({traceSpanJson("t3", "late-root", "", "late parent", 0, 20)});
  // The child now belongs to a collapsed parent and loses its own row, so the parent is the last
  // one shown.
  EXPECT_EQ(shownNames().back(), "late parent");
  EXPECT_TRUE(row("t3/late-root").hasChildren);
}

TEST_F(LiveTraceViewerTest, UnreadableEventsAreCountedAndSkipped) {
  // The span has no trace or span id. It is skipped and counted, and the four spans that follow
  // are laid out as usual.
  log.append(std::make_shared<RoomLogEvent>("otel.trace", Json{{"resourceSpans", {{{"scopeSpans", {{{"spans", {{{"name", "no ids"}}}}}}}}}}}));
  fillRequest();
  EXPECT_TRUE(viewer.unreadableLine()->isVisible());
  EXPECT_EQ(viewer.unreadableLine()->text(), "1 event could not be read");
  EXPECT_EQ(shownNames(), std::vector<std::string>{"GET /rooms"});
}

// Uses enough rows to overflow the viewport and checks that the scroll range and the row found at
// a point agree with the row height of 46 px.
TEST_F(LiveTraceViewerTest, TheWheelScrollsALongTree) {
  Json spans = Json::array({traceSpanJson("t1", "root", "", "fan-out", 0, 1000)});
  for (int i = 0; i < 400; ++i) {
    spans.push_back(traceSpanJson("t1", "c" + std::to_string(i), "root", "child " + std::to_string(i), i, i + 5));
  }
  arrive(spans);
  clickExpander("t1/root");
  ASSERT_EQ(tree()->rows().rows.size(), 401u);
  auto* bar = tree()->verticalScrollBar();
  // The range is the full height less what is in view: 401 * 46 = 18446, minus the viewport's
  // height.
  EXPECT_EQ(bar->maximum(), 401 * 46 - tree()->viewport()->height());
  testing::wheelAt(testing::windowOf(&viewer), testing::windowPosition(tree()->viewport()), QPoint(0, -360));
  ASSERT_TRUE(testing::pumpUntil([&] { return bar->value() > 0; }));
  const TraceRow* top = tree()->rowAt(QPoint(10, 1));
  ASSERT_TRUE(top);
  // A row's top is measured from the start of the whole tree, not from the viewport. The division
  // drops the remainder, so a scroll of 100 gives 2 * 46 = 92.
  EXPECT_EQ(top->top, (bar->value() / 46) * 46);
}

}  // namespace
}  // namespace tandrel::devtools
