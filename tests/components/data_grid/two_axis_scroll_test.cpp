#include "async/async.h"
#include "components/data_grid/two_axis_scroll.h"
#include "components/data_grid/vuduri_controller.h"

#include <gtest/gtest.h>

#include <optional>

namespace tandrel::data_grid {
namespace {

using namespace std::chrono_literals;

TEST(TwoAxisScroll, RowHeaderWidthFollowsTheDigitsOfTheLastVisibleRow) {
  struct Case {
    std::int64_t end;
    double width;
  } cases[] = {{0, 48}, {9, 48}, {999, 48}, {1000, 56}, {9999, 56}, {10000, 64}, {1'000'001, 80}};
  for (const auto& c : cases) EXPECT_EQ(headerWidthForRange({0, c.end}), c.width) << c.end;
}

TEST(TableSizeAnimation, AnimatesChangesAndJumpsThroughBursts) {
  async::FakeClock clock;
  async::ScopedClock scoped(clock);
  TableSizeAnimation size(500);
  EXPECT_EQ(size.value(), 500);  // the first target at once
  int frames = 0;
  auto sub = size.addListener([&] { ++frames; });

  size.setTarget(700);
  EXPECT_EQ(size.duration(), 50ms);
  EXPECT_EQ(size.value(), 500);
  clock.advance(16ms);
  EXPECT_GT(size.value(), 500 + 200 * 16.0 / 50);  // ease-out runs ahead
  size.setTarget(900);                              // within 50 ms of the last change: a jump
  EXPECT_EQ(size.duration(), 0ms);
  EXPECT_EQ(size.value(), 900);

  clock.advance(60ms);
  size.setTarget(600);  // shrinking by 300
  EXPECT_EQ(size.duration(), 150ms);
  clock.advance(100ms);
  EXPECT_GT(size.value(), 600);
  clock.advance(50ms);
  EXPECT_EQ(size.value(), 600);
  EXPECT_FALSE(size.isAnimating());

  clock.advance(60ms);
  size.setTarget(360);  // shrinking by exactly 240
  EXPECT_EQ(size.duration(), 50ms);
  clock.advance(50ms);
  EXPECT_EQ(size.value(), 360);
  EXPECT_GT(frames, 5);

  const int before = frames;
  size.setTarget(360);  // unchanged: nothing
  clock.advance(100ms);
  EXPECT_EQ(frames, before);
}

TEST(TwoAxisScroll, ScrollExtentsAreTheTablesAnimatedExtents) {
  async::FakeClock clock;
  async::ScopedClock scoped(clock);
  BasicVuduriController grid(5, 1000);
  {
    TwoAxisScrollModel model(grid);
    model.setViewportSize(400, 300);
    EXPECT_EQ(model.verticalPosition().maxScrollExtent(), 48'048 - 300);
    EXPECT_EQ(model.horizontalPosition().maxScrollExtent(), 600 + 48 - 400);
    EXPECT_EQ(model.layout().rowHeaderWidth, 48);
    EXPECT_TRUE(grid.scroll().isAttached());

    // At the end the visible range reaches row 1000: wider row headers.
    model.verticalPosition().jumpTo(model.verticalPosition().maxScrollExtent());
    EXPECT_EQ(model.layout().rowHeaderWidth, 56);
    clock.advance(50ms);
    EXPECT_EQ(model.horizontalPosition().maxScrollExtent(), 600 + 56 - 400);

    // Rows arriving in a burst: the first change animates, the next jumps.
    auto& rows = grid.tableDataController().rows();
    rows.updateState([](const VuduriHeaderState& s) { return s.copyWith(0, 1010); });
    EXPECT_EQ(model.layout().tableHeight, 48'048);
    clock.advance(20ms);
    EXPECT_GT(model.layout().tableHeight, 48'048);
    rows.updateState([](const VuduriHeaderState& s) { return s.copyWith(0, 1020); });
    EXPECT_EQ(model.layout().tableHeight, 1020 * 48 + 48);
    EXPECT_EQ(model.verticalPosition().maxScrollExtent(), 1020 * 48 + 48 - 300);

    // Without row headers (and no outer border) the columns alone.
    model.setOptions({false, false, true});
    clock.advance(200ms);
    EXPECT_EQ(model.horizontalPosition().maxScrollExtent(), 600 - 400);
  }
  EXPECT_FALSE(grid.scroll().isAttached());
  grid.dispose();
}

TEST(TwoAxisScroll, OffscreenOnceTheRowsAreScrolledPastOrNothingIsLeft) {
  async::FakeClock clock;
  async::ScopedClock scoped(clock);
  BasicVuduriController grid(5, 10);
  TwoAxisScrollModel model(grid);
  model.setViewportSize(400, 0);
  EXPECT_TRUE(model.layout().isOffscreen);
  model.setViewportSize(400, 40);  // less than the column-header row
  EXPECT_FALSE(model.layout().isOffscreen);
  model.verticalPosition().jumpTo(480);
  EXPECT_TRUE(model.layout().isOffscreen);
  model.verticalPosition().jumpTo(470);
  EXPECT_FALSE(model.layout().isOffscreen);
  grid.dispose();
}

TEST(TwoAxisScroll, OneScrollStepChangesOneRowAndNotifiesOnce) {
  async::FakeClock clock;
  async::ScopedClock scoped(clock);
  BasicVuduriController grid(20, 1'000'000);
  TwoAxisScrollModel model(grid);
  model.setViewportSize(1200, 800);
  int notified = 0;
  auto sub = model.addListener([&] { ++notified; });
  int axisNotified = 0;
  auto axisSub = model.viewportContext().addListener([&] { ++axisNotified; });
  const auto before = model.viewportContext().getAxisContextFor(Axis::vertical).value();
  model.verticalPosition().jumpTo(48);
  const auto change = diffVisibleIndices(before, model.viewportContext().getAxisContextFor(Axis::vertical).value());
  EXPECT_EQ(change.entered.size(), 1u);
  EXPECT_EQ(change.left, (std::vector<std::int64_t>{0}));
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(axisNotified, 1);
  model.verticalPosition().jumpTo(60);  // within a row: only the displacement
  EXPECT_EQ(notified, 2);
  EXPECT_EQ(axisNotified, 1);
  EXPECT_EQ(model.layout().verticalDisplacement, -12);
  grid.dispose();
}

TEST(PointerScrollHandler, WheelClaimRules) {
  // A position at its start, its middle and its end of a 1000-pixel range.
  auto position = [](Axis axis, double pixels, double content = 1400, bool scrollable = true) {
    auto p = std::make_unique<VuduriScrollPosition>(axis);
    p->applyContentDimensions(400, content);
    p->jumpTo(pixels);
    p->setUserScrollable(scrollable);
    return p;
  };
  using Enclosing = std::optional<bool>;
  struct Case {
    const char* name;
    double dx, dy;
    double h, v;
    bool horizontalScrollable;
    Enclosing enclosing;  // the enclosing view on the primary axis
    PointerScrollDecision expected;
  } cases[] = {
      {"no delta", 0, 0, 500, 500, true, true, {}},
      {"vertical", 0, 30, 500, 500, true, {}, {PointerScrollClaim::scrollTable, Axis::vertical, 30}},
      {"diagonal ties go vertical", 20, -20, 500, 500, true, {},
       {PointerScrollClaim::scrollTable, Axis::vertical, -20}},
      {"mostly horizontal", 25, -20, 500, 500, true, {},
       {PointerScrollClaim::scrollTable, Axis::horizontal, 25}},
      {"at the end, the enclosing view scrolls", 0, 30, 500, 1000, true, true,
       {PointerScrollClaim::scrollEnclosing, Axis::vertical, 30}},
      {"at the end, swallowed while the table moves sideways", 5, 30, 500, 1000, true, {},
       {PointerScrollClaim::absorb, Axis::horizontal, 0}},
      {"at the end, the enclosing view cannot move either", 5, 30, 500, 1000, true, false,
       {PointerScrollClaim::absorb, Axis::horizontal, 0}},
      {"at both ends", 5, 30, 1000, 1000, true, {}, {}},
      {"no sideways delta to use", 0, 30, 500, 1000, true, {}, {}},
      {"horizontal physics that never scroll", 30, 0, 500, 500, false, true,
       {PointerScrollClaim::scrollEnclosing, Axis::horizontal, 30}},
      {"back from the end", 0, -30, 500, 1000, true, true,
       {PointerScrollClaim::scrollTable, Axis::vertical, -30}},
  };
  for (const auto& c : cases) {
    auto h = position(Axis::horizontal, c.h, 1400, c.horizontalScrollable);
    auto v = position(Axis::vertical, c.v);
    const auto decision = PointerScrollHandler::handlePointerSignal(
        c.dx, c.dy, *h, *v, [&](Axis, double) { return c.enclosing; });
    EXPECT_EQ(decision, c.expected) << c.name;
    if (c.expected.claim == PointerScrollClaim::scrollTable) {
      const auto& moved = c.expected.axis == Axis::horizontal ? *h : *v;
      EXPECT_EQ(moved.pixels(), (c.expected.axis == Axis::horizontal ? c.h : c.v) + c.expected.delta)
          << c.name;
    } else {
      EXPECT_EQ(h->pixels(), c.h) << c.name;
      EXPECT_EQ(v->pixels(), c.v) << c.name;
    }
  }
}

}  // namespace
}  // namespace tandrel::data_grid
