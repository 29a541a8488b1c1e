// The status row's texts, the counters' roll-and-rest timing and the feed's
// status slot, on the fake clock.

#include "conversation/status/status_counter_state.h"
#include "conversation/status/thread_status_slot.h"
#include "conversation/status/thread_status_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace tandrel {
namespace {

using namespace chat;
using std::chrono::milliseconds;
using std::chrono::seconds;

class ThreadStatus : public ::testing::Test {
protected:
  Timestamp ago(milliseconds by) const {
    return Timestamp::fromMicros(clock.now().micros() - std::chrono::microseconds(by).count());
  }

  async::FakeClock clock;
  async::ScopedClock scopedClock{clock};
};

TEST_F(ThreadStatus, StatusTexts) {
  using Count = std::optional<std::int64_t>;
  struct Case {
    Count added, removed;
    std::optional<milliseconds> startedAgo;
    Count bytes;
    const char* text;
  };
  const Case cases[] = {
      {{}, {}, seconds(5), {}, "Running 5 seconds"},
      {{}, {}, milliseconds(1999), {}, "Running 1 second"},
      {{}, {}, milliseconds(0), {}, "Running"},
      {{}, {}, milliseconds(-5000), {}, "Running"},  // a start ahead of the clock
      {{}, {}, {}, {}, "Running"},
      {{}, {}, seconds(3), 100, "Running 3 seconds"},
      {{}, {}, seconds(3), 101, "Running 101 bytes"},
      {{}, {}, {}, 1234567, "Running 1,234,567 bytes"},
      {12, 3, seconds(9), 5000, "Running +12 -3"},
      {1234, {}, {}, {}, "Running +1,234"},
      {{}, 0, {}, {}, "Running -0"},
      {{}, {}, {}, std::numeric_limits<std::int64_t>::max(), "Running 9,223,372,036,854,775,807 bytes"},
  };
  for (const auto& c : cases) {
    std::optional<Timestamp> start;
    if (c.startedAgo) start = ago(*c.startedAgo);
    EXPECT_EQ(formatChatThreadStatusText("Running", c.added, c.removed, start, c.bytes), c.text);
  }
  EXPECT_EQ(formatGroupedStatusByteDigits(100), "100");
  EXPECT_EQ(formatGroupedStatusByteDigits(1234), "1,234");
  EXPECT_EQ(formatGroupedStatusByteDigits(std::numeric_limits<std::int64_t>::min()), "-9,223,372,036,854,775,808");
  EXPECT_EQ(formatStatusSecondCount(1), "1 second");
  EXPECT_EQ(formatStatusSecondCount(12345), "12345 seconds");
  EXPECT_EQ(formatStatusByteCount(1), "1 bytes");
  EXPECT_EQ(clampedElapsedSeconds(milliseconds(-1)), 0);
  EXPECT_EQ(clampedElapsedSeconds(milliseconds(2999)), 2);
  for (const char* text : {"cancelling", " Canceling ", "CANCELLING"}) EXPECT_TRUE(isCancellingThreadStatusText(text));
  for (const char* text : {"cancelled", "Cancel", ""}) EXPECT_FALSE(isCancellingThreadStatusText(text));
}

// Records the values a counter rests on and when each roll starts.
struct CounterWatch {
  explicit CounterWatch(StatusCounterKind kind, std::int64_t value)
      : state(kind, value, [this] { frame(); }) {}
  void frame() {
    if (state.isRolling() && !wasRolling) rollStarts.push_back(async::now());
    if (!state.isRolling() && wasRolling) rests.push_back(state.displayValue());
    wasRolling = state.isRolling();
  }
  std::vector<Timestamp> rollStarts;
  std::vector<std::int64_t> rests;
  bool wasRolling = false;
  StatusCounterState state;
};

TEST_F(ThreadStatus, CountersRollToTheLatestValueAtMostOncePer860Ms) {
  CounterWatch counter(StatusCounterKind::seconds, 0);
  clock.advance(milliseconds(600));
  const auto first = clock.now();
  for (int value = 1; value <= 4; ++value) {
    counter.state.setValue(value);
    clock.advance(milliseconds(25));
  }
  clock.advance(seconds(3));
  ASSERT_EQ(counter.rollStarts.size(), 2u);
  EXPECT_EQ(counter.rollStarts[0], first);  // rested long enough: at once
  EXPECT_EQ(counter.rollStarts[1].micros() - first.micros(), std::chrono::microseconds(milliseconds(860)).count());
  EXPECT_EQ(counter.rests, (std::vector<std::int64_t>{1, 4}));  // never 2 or 3

  // A steady stream of updates: rolls stay 860 ms apart and end on the last value.
  CounterWatch stream(StatusCounterKind::bytes, 0);
  for (int i = 1; i <= 100; ++i) {
    stream.state.setValue(i * 1000);
    clock.advance(milliseconds(37));
  }
  clock.advance(seconds(2));
  for (std::size_t i = 1; i < stream.rollStarts.size(); ++i) {
    EXPECT_GE(stream.rollStarts[i].micros() - stream.rollStarts[i - 1].micros(), 860'000);
  }
  EXPECT_EQ(stream.rests.back(), 100'000);
  EXPECT_FALSE(stream.state.isRolling());
}

TEST_F(ThreadStatus, CounterValuesDuringARoll) {
  StatusCounterState small(StatusCounterKind::bytes, 50, {});
  EXPECT_FALSE(small.isRolling());
  EXPECT_EQ(small.displayValue(), 50);

  StatusCounterState bytes(StatusCounterKind::bytes, 5000, {});
  EXPECT_TRUE(bytes.isRolling());  // from 100, at once
  EXPECT_EQ(bytes.transitionStart(), 100);
  EXPECT_EQ(bytes.currentAnimatedValue(), 100);
  EXPECT_EQ(bytes.digitCount(), 4);
  clock.advance(milliseconds(180));
  const double midway = bytes.currentAnimatedValue();
  EXPECT_GT(midway, 2550);  // ease-out: past the linear middle
  EXPECT_LT(midway, 5000);
  // A new value in the middle of a roll starts the next roll from what is shown.
  bytes.setValue(9000);
  clock.advance(milliseconds(180));
  EXPECT_EQ(bytes.currentAnimatedValue(), 5000);
  clock.advance(milliseconds(500));
  EXPECT_TRUE(bytes.isRolling());
  EXPECT_EQ(bytes.transitionStart(), 5000);
  clock.advance(milliseconds(360));
  EXPECT_EQ(bytes.currentAnimatedValue(), 9000);

  // A roll from 99 to 100 adds the leading wheel, which rolls from 0 to 1.
  StatusCounterState seconds(StatusCounterKind::seconds, 99, {});
  clock.advance(milliseconds(600));
  seconds.setValue(100);
  EXPECT_EQ(seconds.digitCount(), 3);
  const auto leading = statusCounterWheel(99, 100, 0.5, 0, 3);
  EXPECT_EQ(leading.firstSlot, -10);
  EXPECT_DOUBLE_EQ(leading.shift, 0 + 1 * 0.5 + 10);
  // From 17 to 45 the units wheel travels 28 slots, the tens wheel 3.
  const auto units = statusCounterWheel(17, 45, 1, 1, 2);
  const auto tens = statusCounterWheel(17, 45, 1, 0, 2);
  EXPECT_DOUBLE_EQ(units.shift - statusCounterWheel(17, 45, 0, 1, 2).shift, 28);
  EXPECT_DOUBLE_EQ(tens.shift - statusCounterWheel(17, 45, 0, 0, 2).shift, 3);
  EXPECT_EQ(StatusCounterWheel::digitOfSlot(units.firstSlot + int(units.shift)), 5);
  EXPECT_EQ(StatusCounterWheel::digitOfSlot(tens.firstSlot + int(tens.shift)), 4);
}

TEST_F(ThreadStatus, SlotShowsLingersAndComesBack) {
  async::FrameScheduler frames;
  auto surface = frames.attachSurface([] {});
  auto paintAFrame = [&] { const async::FrameScheduler::FrameScope frame(frames); };
  ThreadStatusInputs working{.showTyping = true, .status = "  ", .startedAt = ago(seconds(4)), .mode = "busy",
                             .totalBytes = {}, .linesAdded = 3, .linesRemoved = {}};
  ThreadStatusSlot slot(working, frames);
  int changes = 0;
  auto listening = slot.addListener([&] { ++changes; });
  EXPECT_FALSE(slot.isVisible());  // until the first frame
  paintAFrame();
  EXPECT_TRUE(slot.isVisible());
  EXPECT_EQ(slot.displayText(), "Thinking");
  auto row = slot.rowInputs();
  EXPECT_TRUE(row.stopVisible && row.stopEnabled && row.hasStopAction);
  EXPECT_EQ(row.linesAdded, 3);

  ThreadStatusInputs cancelling = working;
  cancelling.status = " Canceling ";
  slot.sync(cancelling);
  row = slot.rowInputs();
  EXPECT_EQ(row.text, "Canceling");
  EXPECT_TRUE(row.stopVisible);
  EXPECT_FALSE(row.stopEnabled);

  slot.sync(ThreadStatusInputs{});  // the agent stops
  EXPECT_TRUE(slot.isLingering());
  row = slot.rowInputs();
  EXPECT_EQ(row.text, "Canceling");  // what it remembered
  EXPECT_EQ(row.linesAdded, 3);
  EXPECT_TRUE(row.stopVisible);
  EXPECT_FALSE(row.stopEnabled || row.hasStopAction);
  clock.advance(milliseconds(499));
  EXPECT_TRUE(slot.isVisible());
  // Back within the linger: no break, the timer is gone.
  slot.sync(working);
  clock.advance(seconds(2));
  EXPECT_TRUE(slot.isVisible());
  EXPECT_FALSE(slot.isLingering());
  EXPECT_EQ(changes, 1);

  slot.sync(ThreadStatusInputs{});
  slot.sync(ThreadStatusInputs{});  // a second change does not restart the linger
  clock.advance(milliseconds(500));
  EXPECT_FALSE(slot.isVisible());
  EXPECT_EQ(changes, 2);

  // A slot that goes before its first frame does nothing afterwards.
  auto gone = std::make_unique<ThreadStatusSlot>(working, frames);
  gone.reset();
  paintAFrame();
}

}  // namespace
}  // namespace tandrel
