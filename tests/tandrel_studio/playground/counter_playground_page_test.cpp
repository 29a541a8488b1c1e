/*
 * Drives the counter page with a fake clock and typed input, so its growth can be computed
 * exactly. Ticks move the value by the velocity, the fields replace value or velocity, and the
 * buttons pause, resume and reset. The tests read both the number and the labels, which have to
 * agree after a tick or an entry.
 */
#include "tandrel_studio/playground/counter_playground_page.h"

#include "async/clock.h"
#include "support/window_input.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using namespace std::chrono_literals;

class CounterPlaygroundTest : public ::testing::Test {
protected:
  void ticks(int n) { clock_.advance(n * CounterPlaygroundPage::kTick); }
  void submit(QLineEdit* field, const QString& text) {
    field->setText(text);
    testing::pressKey(field, Qt::Key_Return);
  }

  async::FakeClock clock_;
  // The fake clock must be installed before page_ is constructed so that the page's ticking runs
  // on it. Members are destroyed in reverse order, so the page also goes before the clock.
  async::ScopedClock scopedClock_{clock_};
  CounterPlaygroundPage page_;
};

TEST_F(CounterPlaygroundTest, TheDefaultVelocityAddsSixteenEveryTick) {
  EXPECT_EQ(page_.displayValue(), 100);
  EXPECT_EQ(page_.counterLabel()->text(), "100 bytes");
  ticks(1);
  EXPECT_EQ(page_.displayValue(), 116);
  // With the first tick this makes 63: 100 + 63 × 16 = 1108.
  ticks(62);
  EXPECT_EQ(page_.displayValue(), 1108);
  EXPECT_EQ(page_.valueLabel()->text(), "1108");
  EXPECT_EQ(page_.currentValueField()->text(), "1108");
  EXPECT_EQ(page_.counterLabel()->text(), "1,108 bytes");
}

TEST_F(CounterPlaygroundTest, VelocityAndValueEntries) {
  // This takes 50 off per tick, so the third would reach −50, and the value stops at 0 instead.
  submit(page_.velocityField(), "-1000");
  ticks(3);
  EXPECT_EQ(page_.displayValue(), 0);  // 100 − 150, clamped
  ticks(5);
  EXPECT_EQ(page_.displayValue(), 0);

  // An entry that is refused leaves the value as it was.
  submit(page_.currentValueField(), "1e12");
  EXPECT_EQ(page_.displayValue(), 0);  // not a number this field takes
  // Spaces around the number are dropped, and a value above the limit is cut to 999,999,999 rather
  // than refused.
  page_.currentValueField()->setText(" 2000000000 ");
  testing::pressKey(page_.currentValueField(), Qt::Key_Return);
  EXPECT_EQ(page_.displayValue(), 999'999'999);

  submit(page_.currentValueField(), "12.5");
  EXPECT_EQ(page_.displayValue(), 13);  // halves away from zero
  // No Return is pressed: the velocity follows the text as it changes, and a lone "-" counts as 0.
  page_.velocityField()->setText("-");
  EXPECT_EQ(page_.velocity(), 0.0);
  ticks(4);
  EXPECT_EQ(page_.displayValue(), 13);  // stopped growing
  EXPECT_TRUE(page_.isRunning());
}

TEST_F(CounterPlaygroundTest, PauseRunAndResetWhilePaused) {
  testing::click(page_.runButton());
  EXPECT_FALSE(page_.isRunning());
  EXPECT_EQ(page_.runButton()->text(), "Run");
  ticks(10);
  EXPECT_EQ(page_.displayValue(), 100);
  // A typed value takes effect while paused; the pause stops just the ticks.
  submit(page_.currentValueField(), "500");
  EXPECT_EQ(page_.displayValue(), 500);
  testing::click(page_.resetButton());
  EXPECT_EQ(page_.valueLabel()->text(), "100");
  testing::click(page_.runButton());
  EXPECT_EQ(page_.runButton()->text(), "Pause");
  ticks(1);
  // One tick's 16 on top of the reset value: the ten paused ticks are not made up for.
  EXPECT_EQ(page_.displayValue(), 116);
}

TEST(StatusByteCounterTextTest, GroupsDigitsByThree) {
  // The unit is not inflected, so 1 gives "1 bytes".
  for (const auto& [value, text] : std::vector<std::pair<std::int64_t, const char*>>{
           {0, "0 bytes"}, {1, "1 bytes"}, {999, "999 bytes"}, {1000, "1,000 bytes"}, {999'999'999, "999,999,999 bytes"}}) {
    EXPECT_EQ(statusByteCounterText(value), text);
  }
}

}  // namespace
}  // namespace tandrel::studio
