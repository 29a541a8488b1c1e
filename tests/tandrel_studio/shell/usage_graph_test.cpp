/*
 * Checks how usage points become periods, labels, an average and a bar chart. The first tests call
 * the free functions with explicit times. The view tests show a real widget and inspect its
 * layout, hit testing, tooltip, pixels and paint count. Their points start at a fixed local
 * midnight in April 2025 while the fake clock stands at 1 June, so no bar belongs to the current
 * period.
 */
#include "tandrel_studio/shell/usage_graph.h"

#include "async/clock.h"
#include "support/window_input.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>

namespace tandrel::studio {
namespace {

// One hour in microseconds, the unit of Timestamp::micros(): 3,600 s × 1,000,000.
constexpr std::int64_t kHour = 3'600'000'000;

// Local midnight of a fixed day, so labels do not depend on the test's time zone.
Timestamp localTime(int year, int month, int day, int hour = 0) {
  return Timestamp::fromQDateTime(QDateTime(QDate(year, month, day), QTime(hour, 0)));
}

// With the default value all bars are equal, which gives full-height bars and no average line;
// tests change single points to get anything else.
std::vector<UsageGraphPoint> hourly(int count, double value = 1) {
  std::vector<UsageGraphPoint> points;
  const auto start = localTime(2025, 4, 29);
  for (int i = 0; i < count; ++i) points.push_back({Timestamp::fromMicros(start.micros() + i * kHour), value});
  return points;
}

QString dollars(double v) { return QStringLiteral("$%1").arg(v, 0, 'f', 2); }

// One short gap is enough: points at 0, 24 and 46 hours have gaps of 24 and 22, and 22 makes the
// whole series hourly. A gap of exactly 23 stays daily, which suits a day shortened by a clock
// change.
TEST(UsageGraphTest, PeriodsAreHourlyWhenNeighboursAreLessThanTwentyThreeHoursApart) {
  const auto t = localTime(2025, 4, 29);
  auto at = [&](std::int64_t hours) { return UsageGraphPoint{Timestamp::fromMicros(t.micros() + hours * kHour), 1}; };
  EXPECT_FALSE(isHourlyUsage({}));
  EXPECT_FALSE(isHourlyUsage({at(0)}));
  EXPECT_TRUE(isHourlyUsage({at(0), at(1)}));
  EXPECT_FALSE(isHourlyUsage({at(0), at(23)}));
  EXPECT_TRUE(isHourlyUsage({at(0), at(24), at(46)}));
  EXPECT_EQ(usagePeriodLabel(t, false), "Apr 29");
  EXPECT_EQ(usagePeriodLabel(localTime(2025, 4, 29, 15), true), "Apr 29 3 PM");
  EXPECT_EQ(usagePeriodLabel(localTime(2025, 12, 3, 0), true), "Dec 3 12 AM");
}

// In the first case today's 100 is left out, giving (1 + 3) / 2 = 2. In the second only one day is
// finished, so today counts too: (2 + 4) / 2 = 3.
TEST(UsageGraphTest, TheAverageLeavesOutTheCurrentPeriod) {
  const auto today = localTime(2025, 4, 29);
  const auto now = Timestamp::fromMicros(today.micros() + 10 * kHour);
  auto day = [&](int offset, double value) {
    return UsageGraphPoint{Timestamp::fromMicros(today.micros() + offset * 24 * kHour), value};
  };
  // Two finished days: the average is theirs, without today's spend.
  EXPECT_EQ(usageAverage({day(-2, 1), day(-1, 3), day(0, 100)}, false, now), 2.0);
  // Fewer than two finished periods: every period counts.
  EXPECT_EQ(usageAverage({day(-1, 2), day(0, 4)}, false, now), 3.0);
  // A single point gives no average.
  EXPECT_FALSE(usageAverage({day(-1, 2)}, false, now));
  EXPECT_FALSE(usageAverage({day(-2, 5), day(-1, 5)}, false, now));  // all equal
  EXPECT_FALSE(usageAverage({day(-2, 0), day(-1, 0)}, false, now));
  // Only today spent: the finished periods are all zero, so no average.
  EXPECT_FALSE(usageAverage({day(-2, 0), day(-1, 0), day(0, 9)}, false, now));
  // At 10:00 the hourly period starting at 10:00 is current and the one from 9:00 is over; as a
  // daily period, 9:00 still falls on the current day.
  EXPECT_TRUE(isCurrentUsagePeriod(Timestamp::fromMicros(today.micros() + 10 * kHour), true, now));
  EXPECT_FALSE(isCurrentUsagePeriod(Timestamp::fromMicros(today.micros() + 9 * kHour), true, now));
  EXPECT_TRUE(isCurrentUsagePeriod(Timestamp::fromMicros(today.micros() + 9 * kHour), false, now));
}

class UsageGraphViewTest : public ::testing::Test {
protected:
  // Replaces the previous graph, so a reference from an earlier call dangles after the next one.
  // Events are processed so that the resize and show take effect before a test looks at the
  // layout.
  UsageGraph& show(std::vector<UsageGraphPoint> points, int width = 800,
                   std::vector<UsageGraphPoint> highlighted = {}) {
    graph_ = std::make_unique<UsageGraph>(std::move(points), "Total Spend", dollars, std::move(highlighted));
    graph_->resize(width, UsageGraph::kHeight);
    graph_->show();
    QApplication::processEvents();
    return *graph_;
  }
  // Rounds to whole pixels, so tests of fractional distances call barAt() directly.
  void move(const QPointF& at) { testing::hover(graph_.get(), at.toPoint()); }

  // Must precede scoped_, which refers to it. The date lies after even the longest series, whose
  // 720 hours end in late May.
  async::FakeClock clock_{localTime(2025, 6, 1)};
  async::ScopedClock scoped_{clock_};
  std::unique_ptr<UsageGraph> graph_;
};

TEST_F(UsageGraphViewTest, BarsStandOnTheChartAndStayBetweenTwoAndFortyTwoWide) {
  auto& g = show(hourly(4));
  auto layout = g.chartLayout();
  EXPECT_EQ(layout.chart.left(), 32);
  EXPECT_EQ(layout.chart.width(), 800 - 64);
  ASSERT_EQ(layout.bars.size(), 4u);
  EXPECT_EQ(layout.bars[0].width(), 42);  // 0.72 × 184 is more than 42
  // Each bar is centred in its slot: (800 − 64) / 4 = 184 wide, so the second centre is at 32 +
  // 276 = 308.
  EXPECT_DOUBLE_EQ(layout.bars[1].center().x(), 32 + 184 * 1.5);
  EXPECT_DOUBLE_EQ(layout.bars[2].bottom(), layout.chart.bottom());
  EXPECT_DOUBLE_EQ(layout.bars[2].height(), layout.chart.height());
  EXPECT_FALSE(layout.average);  // all equal
  EXPECT_EQ(g.totalText(), "$4.00");

  auto& narrow = show(hourly(720), 200);
  // The slot is only 136 / 720, about 0.19 pixels, so the lower limit of 2 applies and bars
  // overlap.
  EXPECT_EQ(narrow.chartLayout().bars[0].width(), 2);
}

TEST_F(UsageGraphViewTest, HoverNeedsABarWithinThreePixelsAndNeverAZeroBar) {
  auto points = hourly(3);
  points[1].value = 0;
  auto& g = show(points);
  const auto bars = g.chartLayout().bars;
  EXPECT_EQ(g.barAt(bars[0].center()), 0);
  EXPECT_EQ(g.barAt(QPointF(bars[0].left() - 3, bars[0].center().y())), 0);
  EXPECT_FALSE(g.barAt(QPointF(bars[0].left() - 3.5, bars[0].center().y())));
  // The left edge of the widened area counts as a hit but the right edge does not: left − 3 hits,
  // right + 3 misses.
  EXPECT_FALSE(g.barAt(QPointF(bars[0].right() + 3, bars[0].center().y())));
  EXPECT_EQ(g.barAt(QPointF(bars[2].center().x(), bars[2].top() - 2.5)), 2);
  EXPECT_FALSE(g.barAt(QPointF(bars[1].center().x(), bars[1].bottom() - 1)));

  move(bars[2].center());
  EXPECT_EQ(g.hoveredIndex(), 2);
  EXPECT_EQ(g.cursor().shape(), Qt::PointingHandCursor);
  // Fewer points while the pointer rests: no hover, no tooltip.
  g.setPoints(hourly(2));
  // Index 2 no longer exists among two points, so the hover must be dropped without waiting for a
  // mouse move.
  EXPECT_FALSE(g.hoveredIndex());
  EXPECT_FALSE(g.tooltipBox());
  testing::leaveWindow(testing::windowOf(&g));
  EXPECT_EQ(g.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(UsageGraphViewTest, TheTooltipStaysInsideTheViewsMargins) {
  auto points = hourly(40);
  points[0].value = 50;
  // Slots are (240 − 64) / 40 = 4.4 wide, which puts bar 0's centre at 34.2. A tooltip more than
  // 20 wide centred there would cross the left margin at 32.
  auto& g = show(points, 240);
  move(g.chartLayout().bars[0].center());
  ASSERT_EQ(g.hoveredIndex(), 0);
  const auto box = g.tooltipBox();
  ASSERT_TRUE(box);
  EXPECT_GE(box->left(), 32);
  EXPECT_GE(box->top(), 4);
  EXPECT_GT(box->width(), 20);
}

TEST_F(UsageGraphViewTest, AHighlightedSumAboveTheValueFillsTheWholeBarWithTheLighterColour) {
  auto points = hourly(3, 2);
  points[2].value = 4;  // the average line stays clear of bar 0's middle
  // The highlighted 10 exceeds the bar's value of 2, so the highlight has to stop at the bar's
  // top.
  std::vector<UsageGraphPoint> highlighted = {{points[0].periodStart, 10}};
  auto& g = show(points, 800, highlighted);
  const auto bar = g.chartLayout().bars[0];
  const QImage image = g.grab().toImage();
  auto at = [&](double y) { return image.pixelColor(QPoint(int(bar.center().x()), int(y))); };
  // Samples near both ends of the bar: equal colours mean that the highlight covers it from bottom
  // to top.
  const QColor low = at(bar.bottom() - 3);
  const QColor high = at(bar.top() + 3);
  EXPECT_EQ(low, high);
  // Lighter than the plain bar next to it.
  const auto plain = image.pixelColor(QPoint(int(g.chartLayout().bars[1].center().x()), int(bar.bottom() - 3)));
  EXPECT_GT(low.lightness(), plain.lightness());
}

TEST_F(UsageGraphViewTest, RepaintsOnlyWhenWhatItShowsChanges) {
  auto& g = show(hourly(5));
  // Paints at once, so the count taken next is not raised later by a paint still pending from
  // show().
  g.repaint();
  const int painted = g.paintCount();
  // A new vector with equal values, so the graph has to compare contents to skip the repaint.
  g.setPoints(hourly(5));
  QApplication::processEvents();
  EXPECT_EQ(g.paintCount(), painted);
  auto other = hourly(5);
  other[3].value = 9;
  g.setPoints(other);
  QApplication::processEvents();
  EXPECT_GT(g.paintCount(), painted);
}

}  // namespace
}  // namespace tandrel::studio
