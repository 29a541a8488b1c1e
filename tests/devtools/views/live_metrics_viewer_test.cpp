// The live metrics viewer: its lines as the events arrive, the prices, the
// selectable text copied through the window, another list, and events that
// cannot be read.

#include "devtools/views/live_metrics_viewer.h"

#include "support/test_support.h"
#include "support/window_input.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace tandrel::devtools {
namespace {

// Builds a sum metric with one data point. The provider and model attributes become the front of
// the shown line, so provider "p" and name "tokens" give "p/m/tokens".
RoomEventPtr counterEvent(const std::string& name, double value, const std::string& provider = "p") {
  Json point = {{"asDouble", value}, {"startTimeUnixNano", "1"}, {"timeUnixNano", "2"},
                {"attributes", {{{"key", "provider"}, {"value", {{"stringValue", provider}}}},
                                {{"key", "model"}, {"value", {{"stringValue", "m"}}}}}}};
  Json metric = {{"name", name}, {"unit", "tokens"},
                 {"sum", {{"aggregationTemporality", 1}, {"isMonotonic", true}, {"dataPoints", {point}}}}};
  return std::make_shared<RoomLogEvent>(
      "otel.metric", Json{{"resourceMetrics", {{{"scopeMetrics", {{{"metrics", {metric}}}}}}}}});
}

// The log is declared before the viewer, so it is still there when the viewer is destroyed.
class LiveMetricsViewerTest : public ::testing::Test {
protected:
  LiveMetricsViewerTest() {
    viewer.resize(700, 400);
    viewer.setEvents(&log);
    viewer.show();
    (void)testing::windowOf(&viewer);
  }
  // The count is read before the append and must rise after it. Unreadable events raise it too, so
  // this also works for an event that adds no line.
  void arrive(RoomEventPtr event) {
    const auto before = viewer.state().processedCount();
    log.append(std::move(event));
    ASSERT_TRUE(testing::pumpUntil([&] { return viewer.state().processedCount() > before; }));
  }

  RoomEventLog log;
  LiveMetricsViewer viewer;
};

TEST_F(LiveMetricsViewerTest, LinesFollowTheEventsAndThePrices) {
  EXPECT_EQ(viewer.shownText(), "");
  arrive(counterEvent("tokens", 1000));
  arrive(counterEvent("tokens", 500));
  arrive(counterEvent("tokens", 7, "q"));
  // Values with the same provider, model and name add up, 1000 + 500 = 1500, while the other
  // provider keeps its own line.
  EXPECT_EQ(viewer.shownText(), "p/m/tokens = 1500 tokens\nq/m/tokens = 7 tokens\n");
  viewer.setPricing(Json{{"p", {{"m", {{"tokens", 0.001}}}}}});
  // The price is looked up by provider, model and metric name: 1500 * 0.001 = 1.5, written with
  // five decimals. No price is known for q, so its line stays without an amount.
  EXPECT_EQ(viewer.shownText(), "p/m/tokens = 1500 tokens = $1.50000\nq/m/tokens = 7 tokens\n");
  EXPECT_EQ(viewer.text()->toPlainText(), viewer.shownText());
  // An array holds no providers to look up, so the amounts disappear and the totals stay as they
  // were.
  viewer.setPricing(Json::array());
  EXPECT_EQ(viewer.shownText(), "p/m/tokens = 1500 tokens\nq/m/tokens = 7 tokens\n");
}

TEST_F(LiveMetricsViewerTest, TheLinesCanBeSelectedAndCopied) {
  arrive(counterEvent("tokens", 3));
  // The click gives the text the focus before the keys are sent. Being read-only does not prevent
  // selecting and copying.
  testing::click(viewer.text()->viewport());
  testing::pressKey(viewer.text(), Qt::Key_A, Qt::ControlModifier);
  testing::pressKey(viewer.text(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "p/m/tokens = 3 tokens\n");
  EXPECT_TRUE(viewer.text()->isReadOnly());
}

TEST_F(LiveMetricsViewerTest, AnotherListStartsOverAndUnreadableEventsAreCounted) {
  arrive(counterEvent("tokens", 3));
  // scopeMetrics is a number instead of a list, so the event is counted as unreadable and the
  // earlier line stays.
  arrive(std::make_shared<RoomLogEvent>("otel.metric", Json{{"resourceMetrics", {{{"scopeMetrics", 1}}}}}));
  EXPECT_TRUE(viewer.unreadableLine()->isVisible());
  EXPECT_EQ(viewer.unreadableLine()->text(), "1 event could not be read");
  RoomEventLog other;
  other.append(counterEvent("other", 1));
  // The other list already holds an event, and it is read within this call, with no wait. The old
  // totals and the unreadable count are dropped.
  viewer.setEvents(&other);
  EXPECT_EQ(viewer.shownText(), "p/m/other = 1 tokens\n");
  EXPECT_FALSE(viewer.unreadableLine()->isVisible());
  // other is local and is destroyed before the viewer, a member of the fixture, so the viewer must
  // let go of it here.
  viewer.setEvents(nullptr);
}

}  // namespace
}  // namespace tandrel::devtools
