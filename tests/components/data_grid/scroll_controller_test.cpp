#include "async/async.h"
#include "components/data_grid/drag_scroll.h"
#include "components/data_grid/two_axis_scroll.h"
#include "components/data_grid/vuduri_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tandrel::data_grid {
namespace {

using namespace std::chrono_literals;

// A grid of 20 columns by 1000 rows in a 600 × 400 scroll area: 352 pixels
// of rows under the 48-pixel column-header row.
class ScrollTest : public ::testing::Test {
protected:
  ScrollTest() { model.setViewportSize(600, 400); }
  ~ScrollTest() override { grid.dispose(); }

  VuduriScrollController& scroll() { return grid.scroll(); }
  VuduriScrollPosition& rows() { return model.verticalPosition(); }

  async::FakeClock clock;
  async::ScopedClock scoped{clock};
  BasicVuduriController grid{20, 1000};
  TwoAxisScrollModel model{grid};
};

TEST(AutoScrollController, SpeedGrowsWithTheDepthUpToThreePixelsPerMillisecond) {
  struct Case {
    double depth, velocity;
  } cases[] = {{0, 0}, {13, std::sqrt(3.0) - 1}, {26, 2}, {33, 3}, {80, 3}};
  for (const auto& c : cases) EXPECT_NEAR(AutoScrollController(c.depth).velocity(), c.velocity, 1e-12);
}

TEST_F(ScrollTest, AutoScrollAdvancesByElapsedTimeAndStopsWhenAsked) {
  scroll().startOrUpdateAutoScroll(AxisDirection::down, 26);
  EXPECT_EQ(rows().pixels(), 0);  // nothing before the first frame
  clock.advance(16ms);
  EXPECT_DOUBLE_EQ(rows().pixels(), 32);
  EXPECT_EQ(rows().userScrollDirection(), UserScrollDirection::towardEnd);
  clock.advance(160ms);
  EXPECT_DOUBLE_EQ(rows().pixels(), 352);

  scroll().startOrUpdateAutoScroll(AxisDirection::down, 0);  // only the speed changes
  clock.advance(160ms);
  EXPECT_DOUBLE_EQ(rows().pixels(), 352);
  scroll().startOrUpdateAutoScroll(AxisDirection::down, 40);
  clock.advance(32ms);
  EXPECT_DOUBLE_EQ(rows().pixels(), 352 + 96);

  scroll().stopAutoScroll(Axis::vertical);
  EXPECT_FALSE(scroll().isAutoScrolling(Axis::vertical));
  EXPECT_EQ(rows().activity(), nullptr);
  EXPECT_EQ(rows().userScrollDirection(), UserScrollDirection::idle);
  clock.advance(100ms);
  EXPECT_DOUBLE_EQ(rows().pixels(), 448);
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(ScrollTest, AutoScrollNeverGoesPastItsDistance) {
  rows().jumpTo(500);
  scroll().startOrUpdateAutoScroll(AxisDirection::up, 26, 50);
  clock.advance(16ms);
  EXPECT_DOUBLE_EQ(rows().pixels(), 468);
  clock.advance(16ms);  // would scroll 32: scrolls the rest
  EXPECT_DOUBLE_EQ(rows().pixels(), 450);
  ASSERT_NE(rows().activity(), nullptr);
  clock.advance(16ms);  // then goes idle, still remembered until stopped
  EXPECT_EQ(rows().activity(), nullptr);
  EXPECT_TRUE(scroll().isAutoScrolling(Axis::vertical));
  scroll().startOrUpdateAutoScroll(AxisDirection::up, 30);
  clock.advance(100ms);
  EXPECT_DOUBLE_EQ(rows().pixels(), 450);

  // Without a distance it is bounded by how far the position can go.
  scroll().stopAutoScroll(Axis::vertical);
  model.horizontalPosition().jumpTo(100);
  scroll().startOrUpdateAutoScroll(AxisDirection::left, 40);
  clock.advance(1s);
  EXPECT_EQ(model.horizontalPosition().pixels(), 0);
  scroll().stopAutoScroll(Axis::horizontal);
}

TEST_F(ScrollTest, AutoScrollNeedsAttachedPositions) {
  BasicVuduriController detached(3, 3);
  EXPECT_THROW(detached.scroll().startOrUpdateAutoScroll(AxisDirection::down, 10), StateError);
  detached.scroll().jumpToHeader(2, Axis::vertical);  // nothing to do, no error
  EXPECT_TRUE(detached.scroll().animateToHeader(2, Axis::vertical).isDone());
  detached.dispose();
}

TEST_F(ScrollTest, DragOrdersStartStopOrResetAnAxis) {
  rows().jumpTo(1000);
  scroll().applyDragScroll(AutoScrollDragScrollData{AxisDirection::down, 26, std::nullopt}, Axis::vertical, 0);
  EXPECT_TRUE(scroll().isAutoScrolling(Axis::vertical));
  clock.advance(16ms);
  EXPECT_DOUBLE_EQ(rows().pixels(), 1032);
  scroll().applyDragScroll(DoNotScrollDragScrollData{}, Axis::vertical, 0);
  EXPECT_FALSE(scroll().isAutoScrolling(Axis::vertical));
  scroll().applyDragScroll(ResetScrollDragScrollData{}, Axis::vertical, 3);
  EXPECT_EQ(rows().pixels(), 3 * 48);

  // Without attached positions an auto-scroll order does nothing.
  BasicVuduriController detached(3, 3);
  detached.scroll().applyDragScroll(AutoScrollDragScrollData{AxisDirection::down, 26, std::nullopt},
                                    Axis::vertical, 0);
  EXPECT_FALSE(detached.scroll().isAutoScrolling(Axis::vertical));
  detached.dispose();
}

TEST_F(ScrollTest, JumpToHeaderAlignsHeadersOutOfViewAndLeavesVisibleOnesAlone) {
  scroll().jumpToHeader(50, Axis::vertical);  // below: its end meets the viewport's end
  EXPECT_EQ(rows().pixels(), 51 * 48 - 352);
  scroll().jumpToHeader(10, Axis::vertical);  // above: its start meets the top
  EXPECT_EQ(rows().pixels(), 480);
  scroll().jumpToHeader(10, Axis::vertical);  // first rendered, exactly at the edge
  EXPECT_EQ(rows().pixels(), 480);
  scroll().jumpToHeader(13, Axis::vertical);  // fully visible inside
  EXPECT_EQ(rows().pixels(), 480);
  rows().jumpTo(490);
  scroll().jumpToHeader(10, Axis::vertical);  // first rendered but cut
  EXPECT_EQ(rows().pixels(), 480);
  for (std::int64_t outside : {-1, 1000, 5000}) {
    scroll().jumpToHeader(outside, Axis::vertical);
    EXPECT_EQ(rows().pixels(), 480);
  }
  scroll().jumpToCoordinate({12, 12});
  EXPECT_EQ(model.horizontalPosition().pixels(), 13 * 120 - (600 - 48));
}

TEST_F(ScrollTest, AnimationsRunFiftyMillisecondsWithEaseOutAndCompleteTogether) {
  auto done = scroll().animateToCoordinate({12, 30});
  const double target = 31 * 48 - 352;
  clock.advance(16ms);
  const double early = rows().pixels();
  EXPECT_GT(early, 0);
  EXPECT_GT(early, target * 16 / 50);  // ease-out: ahead of a linear run
  EXPECT_FALSE(done.isDone());
  clock.advance(33ms);
  EXPECT_LT(rows().pixels(), target);
  EXPECT_FALSE(done.isDone());
  clock.advance(1ms);
  EXPECT_EQ(rows().pixels(), target);
  EXPECT_EQ(model.horizontalPosition().pixels(), 13 * 120 - 552);
  async::drainMicrotasks();
  EXPECT_TRUE(done.isDone());
  EXPECT_TRUE(scroll().animateToHeader(30, Axis::vertical).isDone());  // in view already

  // An animation replaced by a jump completes at once.
  auto interrupted = scroll().animateToHeader(0, Axis::vertical);
  clock.advance(10ms);
  rows().jumpTo(5);
  async::drainMicrotasks();
  EXPECT_TRUE(interrupted.isDone());
  EXPECT_EQ(rows().pixels(), 5);
}

TEST_F(ScrollTest, HeadersOfATableThatFitsNeverMove) {
  BasicVuduriController small(2, 3);
  TwoAxisScrollModel smallModel(small);
  smallModel.setViewportSize(600, 400);
  EXPECT_EQ(small.scroll().offsetToRevealHeader(2, Axis::vertical), std::nullopt);
  EXPECT_EQ(small.scroll().offsetToRevealHeader(3, Axis::vertical), std::nullopt);
}

// Wherever the table lies in the window (beside a side pane, say), only the
// pointer's place in the table and the table's own width count.
TEST(DragScroll, HorizontalZonesUseThePointersPlaceInTheTable) {
  struct Case {
    const char* name;
    double displacement, frozen, start, local, width;
    DragScrollData expected;
  } cases[] = {
      {"inside", -10, 0, 100, 300, 510, DoNotScrollDragScrollData{}},
      {"left of the scrolling part", -10, 0, 100, 4, 510,
       AutoScrollDragScrollData{AxisDirection::left, 6, std::nullopt}},
      {"at the zone's edge", -10, 0, 100, 436, 510, DoNotScrollDragScrollData{}},
      {"in the right zone", -10, 0, 100, 460, 510,
       AutoScrollDragScrollData{AxisDirection::right, 24, std::nullopt}},
      {"began over frozen columns", 0, 120, 50, 60, 510, DoNotScrollDragScrollData{}},
      {"crossed out of frozen columns", 0, 120, 50, 130, 510, ResetScrollDragScrollData{}},
      {"a NaN start counts as the scrolling part", 0, 0, std::nan(""), 500, 510,
       AutoScrollDragScrollData{AxisDirection::right, 64, std::nullopt}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getHorizontalDragScrollData(c.displacement, c.frozen, c.start, c.local, c.width),
              c.expected)
        << c.name;
  }
}

TEST(DragScroll, VerticalZonesAndTheirDistances) {
  // 1000 rows of 48 plus the strip, scrolled to 300, 352 pixels of rows.
  const ScrollingData rows({300, 400, 400, 0}, 48'048, 48);
  struct Case {
    const char* name;
    double start, local;
    DragScrollData expected;
  } cases[] = {
      {"inside", 100, 200, DoNotScrollDragScrollData{}},
      {"above", 100, 2, AutoScrollDragScrollData{AxisDirection::up, 10, 300 + 12}},
      {"at the bottom edge's zone", 100, 364 - 26, DoNotScrollDragScrollData{}},
      {"in the bottom zone", 100, 350,
       AutoScrollDragScrollData{AxisDirection::down, 12, 48'048 - (300 + 384 + 48) + 48}},
  };
  for (const auto& c : cases) {
    // displacement -12, no frozen rows, the rows' context extent 384, the
    // table body 352 high (364 in the body's own coordinates).
    EXPECT_EQ(getVerticalDragScrollData(rows, -12, 0, c.start, c.local, 300, 364, 384), c.expected)
        << c.name;
  }
}

}  // namespace
}  // namespace tandrel::data_grid
