// The processing status row: which figure shows, the ticker, the Stop
// control's states, one-line text, and the counters as drawn.

#include "components/chat/kit/cycling_progress_indicator.h"
#include "components/chat/kit/processing_sweep.h"
#include "components/chat/thread/chat_thread_processing_status_row.h"
#include "components/chat/thread/elided_status_label.h"
#include "components/chat/thread/status_counters.h"
#include "components/ui/tooltip.h"
#include "support/window_input.h"

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace {

using namespace std::chrono_literals;
using Row = ChatThreadProcessingStatusRow;

// Shows status rows and their parts in a small window under a fake clock, so that seconds, rolling
// digits and sweeps move only when a test advances it. A test gives a row its inputs, moves the
// clock or calls setInputs again, and reads back the figure, the counters and the Stop control.
// The later tests leave the row out and measure or render a counter, the sweep and the hint text
// directly.
class StatusRow : public ::testing::Test {
protected:
  StatusRow() {
    window.resize(600, 60);
    window.show();
  }
  // A start time relative to the fake clock; a negative value lies ahead of it, so ago(-60s) is a
  // minute in the future.
  Timestamp ago(std::chrono::milliseconds by) const {
    return Timestamp::fromMicros(clock.now().micros() - std::chrono::microseconds(by).count());
  }
  // The window owns the row, so a test need not delete it.
  Row* row(Row::Inputs inputs, std::function<void()> onStop = {}) {
    auto* view = new Row(std::move(inputs), std::move(onStop), &window);
    view->setGeometry(0, 0, 600, 40);
    view->show();
    return view;
  }

  // The order matters: members are destroyed in reverse, so the window and its rows go first, then
  // the scoped clock, and the clock they read goes last.
  async::FakeClock clock;
  async::ScopedClock scopedClock{clock};
  QWidget window;
};

TEST_F(StatusRow, TheFirstRuleThatAppliesPicksTheFigure) {
  struct Case {
    const char* what;
    Row::Inputs inputs;
    Row::Figure figure;
    bool ticking;
    QString text;
  };
  // Lines come before bytes, and bytes before seconds. The first row has 5000 bytes and a start 5
  // seconds ago, yet shows lines; 101 bytes show as bytes, while 100 fall through to the seconds.
  // A row can tick without a figure: at 900 ms nothing shows yet, but the ticker must run for the
  // first second to appear.
  const Case cases[] = {
      {"lines win", {"Editing", ago(5s), 5000, 12, 3}, Row::Figure::lines, false, "Editing"},
      {"removed lines alone", {"Editing", {}, {}, {}, 0}, Row::Figure::lines, false, "Editing"},
      {"bytes above 100", {"Writing", ago(5s), 101}, Row::Figure::bytes, false, "Writing"},
      {"100 bytes are seconds", {"Writing", ago(5s), 100}, Row::Figure::seconds, true, "Writing"},
      {"under a second", {"Thinking", ago(900ms)}, Row::Figure::none, true, "Thinking"},
      {"a start ahead", {"Thinking", ago(-60s)}, Row::Figure::none, true, "Thinking"},
      {"no start", {"Thinking"}, Row::Figure::none, false, "Thinking"},
      {"line breaks read as blanks", {"Reading\nfiles\r\nnow"}, Row::Figure::none, false, "Reading files now"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto* view = row(c.inputs);
    EXPECT_EQ(view->figure(), c.figure);
    EXPECT_EQ(view->isTicking(), c.ticking);
    EXPECT_EQ(view->statusText(), c.text);
    // Presence counts, not size: zero removed lines still get a counter, while a missing number
    // gets none.
    EXPECT_EQ(bool(view->addedCounter()), c.figure == Row::Figure::lines && c.inputs.linesAdded.has_value());
    EXPECT_EQ(bool(view->removedCounter()), c.figure == Row::Figure::lines && c.inputs.linesRemoved.has_value());
    EXPECT_EQ(bool(view->bytesCounter()), c.figure == Row::Figure::bytes);
    EXPECT_EQ(bool(view->secondsCounter()), c.figure == Row::Figure::seconds);
    delete view;
  }
}

TEST_F(StatusRow, SecondsTickOnlyWhileTheyShow) {
  auto* view = row({"Running", ago(0ms)});
  EXPECT_EQ(view->figure(), Row::Figure::none);
  // No setInputs here, so the ticker alone has to bring up the figure.
  clock.advance(1s);
  ASSERT_EQ(view->figure(), Row::Figure::seconds);
  auto* seconds = view->secondsCounter();
  EXPECT_EQ(seconds->restText(), "1 second");
  clock.advance(1s);
  // Tests that the counter is kept, since a new one could not roll from the old number. Its target
  // is already 2 here.
  EXPECT_EQ(view->secondsCounter(), seconds);  // the same counter rolls on
  EXPECT_EQ(seconds->state().targetValue(), 2);
  clock.advance(1s);
  EXPECT_EQ(seconds->restText(), "3 seconds");

  // 4096 bytes outrank the seconds, so the ticker has nothing left to update and stops.
  view->setInputs({"Running", view->inputs().startedAt, 4096});
  EXPECT_FALSE(view->isTicking());
  EXPECT_EQ(view->figure(), Row::Figure::bytes);
  // 100 is the largest count that does not show as bytes, so the roll begins where the figure
  // first appears.
  EXPECT_EQ(view->bytesCounter()->state().transitionStart(), 100);  // rolls up from 100
  clock.advance(400ms);
  EXPECT_EQ(view->bytesCounter()->restText(), "4,096 bytes");
  view->setInputs({"Running", view->inputs().startedAt});
  EXPECT_TRUE(view->isTicking());
  // Seconds would still apply, but a hidden row must not keep ticking.
  view->hide();
  EXPECT_FALSE(view->isTicking());
}

TEST_F(StatusRow, StopIsATapWhileEnabledAndSaysCancellingOtherwise) {
  int stops = 0;
  auto* view = row({.text = "Running", .hasStopAction = true, .stopVisible = true, .stopEnabled = true},
                   [&] { ++stops; });
  QWidget* stop = view->stopControl();
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->size(), QSize(24, 24));
  EXPECT_EQ(stop->cursor().shape(), Qt::PointingHandCursor);
  // Collected once and read again after setInputs, which works only because the Stop control and
  // its tooltip are updated in place.
  std::vector<studio::Tooltip*> tooltips;
  for (auto* child : stop->children()) {
    if (auto* tooltip = dynamic_cast<studio::Tooltip*>(child)) tooltips.push_back(tooltip);
  }
  ASSERT_EQ(tooltips.size(), 1u);
  EXPECT_EQ(tooltips[0]->text(), "Stop");
  tandrel::testing::click(stop);
  EXPECT_EQ(stops, 1);

  view->setInputs({.text = "Cancelling", .hasStopAction = true, .stopVisible = true, .stopEnabled = false},
                  [&] { ++stops; });
  EXPECT_EQ(view->stopControl(), stop);
  EXPECT_EQ(tooltips[0]->text(), "Cancelling");
  EXPECT_EQ(stop->cursor().shape(), Qt::ArrowCursor);
  // The control is still there but disabled, so the click must leave the count at 1.
  tandrel::testing::click(stop);
  EXPECT_EQ(stops, 1);

  // Without a stop action the control is removed, so the stop pointer must not be used from here
  // on.
  view->setInputs({.text = "Running"});
  EXPECT_EQ(view->stopControl(), nullptr);
  ASSERT_TRUE(view->spinner());
  EXPECT_EQ(view->spinner()->size(), QSize(13, 13));
  EXPECT_TRUE(view->spinner()->isAnimating());
  view->hide();
  EXPECT_FALSE(view->spinner()->isAnimating());
}

// The columns of the image that hold any pixel brighter than the background.
int inkedColumns(const QImage& image) {
  int columns = 0;
  for (int x = 0; x < image.width(); ++x) {
    for (int y = 0; y < image.height(); ++y) {
      // The background used below has a gray value of about 9, so 80 leaves it out along with
      // faint edge pixels.
      if (qGray(image.pixel(x, y)) > 80) {
        ++columns;
        break;
      }
    }
  }
  return columns;
}

TEST_F(StatusRow, CountersKeepTheirWidthWhileTheyRoll) {
  QFont font = window.font();
  font.setPixelSize(13);
  StatusByteCounter counter(1000, font, &window);
  counter.show();
  // Lets the counter come to rest before its width is taken as the measure.
  clock.advance(1s);
  const QSize atRest = counter.sizeHint();
  const QSize cell = measureStatusCounterDigit(font);
  EXPECT_EQ(atRest.height(), cell.height() + 6);
  counter.setValue(9999);
  std::vector<int> widths;
  // 24 frames of 16 ms sample the width over 384 ms of the roll. 1000 and 9999 both have four
  // digits and a comma, so the width may not change at any of them.
  for (int frame = 0; frame < 24; ++frame) {
    widths.push_back(counter.sizeHint().width());
    clock.advance(16ms);
  }
  for (int width : widths) EXPECT_EQ(width, atRest.width());  // four digits all along: no jitter
  EXPECT_EQ(counter.restText(), "9,999 bytes");

  // Every frame of a roll paints inside the counter's box and leaves no cell empty.
  counter.resize(counter.sizeHint());
  // The widget keeps the size it had for four digits, so the images below have that size while the
  // number grows to 12,345.
  counter.setValue(12345);
  clock.advance(600ms);
  for (int frame = 0; frame < 3; ++frame) {
    QImage image(counter.size(), QImage::Format_ARGB32);
    image.fill(QColor("#09090b"));
    counter.render(&image);
    // Ink in more than a third of the columns rules out a frame whose digits have rolled out of
    // sight.
    EXPECT_GT(inkedColumns(image), counter.width() / 3) << frame;
    clock.advance(120ms);
  }
  EXPECT_GT(counter.sizeHint().width(), atRest.width());  // a digit and a comma more
}

TEST_F(StatusRow, TheSweepsAndTheSpinnerMoveWithTheClock) {
  const QRectF box(0, 0, 200, 20);
  const auto colors = std::array<QColor, 3>{Qt::transparent, Qt::white, Qt::transparent};
  // The band's centre travels from beyond the left edge to beyond the right.
  auto centre = [&](double t) {
    // The centre is the middle between the gradient's two ends. On a 200 pixel box it runs from
    // -40 to 240, a way of 280, so at half time it is at -40 + 140 = 100. With the end at 145, the
    // band reaches 45 pixels to either side.
    const auto gradient = processingSweepGradient(box, t, colors);
    return (gradient.start().x() + gradient.finalStop().x()) / 2;
  };
  EXPECT_DOUBLE_EQ(centre(0), -40);
  EXPECT_DOUBLE_EQ(centre(0.5), 100);
  EXPECT_DOUBLE_EQ(centre(1), 240);
  EXPECT_DOUBLE_EQ(processingSweepGradient(box, 0.5, colors).finalStop().x(), 145);

  EXPECT_EQ(CyclingProgressIndicator::colorAt(0), CyclingProgressIndicator::cycleColors()[0]);
  EXPECT_EQ(CyclingProgressIndicator::colorAt(1.0 / 3), CyclingProgressIndicator::cycleColors()[1]);
  // The cycle closes on its first colour. Just before 1 the blend is not quite exact, so only the
  // 8-bit values are compared.
  EXPECT_EQ(CyclingProgressIndicator::colorAt(0.999999).rgb(), CyclingProgressIndicator::cycleColors()[0].rgb());

  QFont font = window.font();
  font.setPixelSize(13);
  ProcessingStatusText hint("Messages will be processed shortly. Press Esc to interrupt and send now.", font,
                            QColor("#a1a1aa"), &window);
  hint.resize(500, 20);
  hint.show();
  // Each image starts from the same fill, so a difference between two frames can come only from
  // the text's own drawing.
  auto frameAt = [&] {
    QImage image(hint.size(), QImage::Format_ARGB32);
    image.fill(QColor("#09090b"));
    hint.render(&image);
    return image;
  };
  clock.advance(500ms);
  const QImage first = frameAt();
  clock.advance(500ms);
  EXPECT_NE(frameAt(), first);  // the band moved
}

}  // namespace
}  // namespace tandrel::chat
