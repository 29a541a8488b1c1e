// The thread frame: the virtualised reversed viewport (column, reuse,
// keyboard offset correction), the input frame, the tool area, the usage
// tooltip, the attachment options button and the tap-region group.

#include "components/chat/composer/chat_thread_input_frame.h"
#include "components/chat/composer/chat_thread_tool_area.h"
#include "components/chat/feed/attachment_options_button.h"
#include "components/chat/kit/chat_layout.h"
#include "components/chat/thread/chat_thread_viewport_body.h"
#include "components/chat/thread/usage_footer_tooltip.h"
#include "components/chat/views/synthetic_rows.h"
#include "components/ui/coordinated_context_menu.h"
#include "components/ui/popover.h"
#include "support/test_support.h"
#include "support/window_input.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace tandrel::chat {
namespace {

using namespace std::chrono_literals;

// Puts thread widgets into one plain window and checks their geometry, scrolling and focus without
// a room. Animations move only when a test advances the fake clock, and work put off to a frame
// runs when it calls paintAFrame(). body() wires each viewport to the same rows, scroll controller
// and frame scheduler, so a test that edits the rows must call changed() for its viewport to see
// it. Waits on real window events go through pumpUntil instead, with a limit in real time.
class ThreadFrame : public ::testing::Test {
protected:
  ThreadFrame() {
    window.resize(1000, 700);
    window.show();
    QApplication::setActiveWindow(&window);
  }
  // Fills in the shared rows unless the test brings its own. The view is a child of the window and
  // goes with it unless the test deletes it first.
  ChatThreadViewportBody* body(ChatThreadViewportBody::Params params = {}) {
    params.rows = params.rows ? params.rows : &rows;
    params.scrollController = &scroll;
    params.frames = &frames;
    auto* view = new ChatThreadViewportBody(std::move(params), &window);
    view->setGeometry(window.rect());
    view->show();
    return view;
  }
  // The scope object opens a frame and closes it on leaving the function, so one call is one whole
  // frame.
  void paintAFrame() { const async::FrameScheduler::FrameScope frame(frames); }

  async::FakeClock clock;
  async::ScopedClock scopedClock{clock};
  async::FrameScheduler frames;
  // Held as a member because dropping the subscription would detach the surface; the callback has
  // nothing to do, as the tests start the frames themselves.
  Subscription surface = frames.attachSurface([] {});
  ThreadScrollController scroll;
  // The heights repeat as 40, 90, 60, so 40 is the figure for the most rows that can fit in view.
  testing::SyntheticRows rows{400, {40, 90, 60}};
  // Declared last and so destroyed first: the views in it go while the rows, the scroll controller
  // and the scheduler they point to still exist.
  QWidget window;
};

TEST_F(ThreadFrame, TheColumnIsCentredOrInsetAndTheNewestRowSitsAtTheBottom) {
  auto* view = body({.bottomSpacerHeight = 20});
  struct Case {
    int width;
    int inset;
    bool narrow;
  };
  // At 1000 the column is 912 wide and centred, (1000 - 912) / 2 = 44. At 912 centring would leave
  // nothing at the sides, so the inset of 16 applies, as it does at 900 and 560.
  for (const Case c : {Case{1000, 44, false}, Case{900, 16, false}, Case{912, 16, false}, Case{560, 16, true}}) {
    window.resize(c.width, 700);
    view->setGeometry(window.rect());
    EXPECT_EQ(view->sideInset(), c.inset) << c.width;
    EXPECT_EQ(usesMobileContextLayout(view), c.narrow);
    // Narrow: the list reaches 40 pixels above the body; above the spacer in both.
    EXPECT_EQ(view->listRect().top(), c.narrow ? -40 : 0);
    // QRect::bottom() is the last pixel inside, hence the + 1 to compare edges: 700 - 20 = 680.
    EXPECT_EQ(view->listRect().bottom() + 1, 700 - 20);
    QWidget* newest = view->rowWidget("row-0");
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->geometry().left(), c.inset);
    EXPECT_EQ(newest->width(), c.width - 2 * c.inset);
    EXPECT_EQ(newest->geometry().bottom() + 1, view->listRect().height() - ChatThreadViewportBody::kBottomInset);
  }
  window.resize(1000, 700);
  view->setGeometry(window.rect());
  // The spacer animates to its new height with the curve, on the clock.
  auto* eased = body({.bottomSpacerHeight = 0, .bottomSpacerKey = "chat-thread-status-bottom-spacer",
                      .bottomSpacerDuration = 1s, .bottomSpacerCurve = emphasizedEasingCurve()});
  EXPECT_EQ(eased->bottomSpacer()->objectName(), "chat-thread-status-bottom-spacer");
  eased->setBottomSpacerHeight(20);
  clock.advance(250ms);
  EXPECT_GT(eased->bottomSpacerHeight(), 0);
  // After a quarter of the time a linear run would stand at 5 of 20, so a smaller value shows the
  // curve at work.
  EXPECT_LT(eased->bottomSpacerHeight(), 5);  // slow start
  clock.advance(750ms);
  EXPECT_EQ(eased->bottomSpacerHeight(), 20);
  EXPECT_EQ(eased->listRect().height(), 680);
  EXPECT_EQ(eased->bottomSpacer()->geometry(), QRect(0, 680, 1000, 20));
}

TEST_F(ThreadFrame, OnlyRowsInViewHaveWidgetsReusedByKeyAndMeasuredOnce) {
  auto* view = body();
  // An upper bound as if each row had the least height: 700 / 40 + 1 = 18, with the cache margin
  // above and below added next.
  const int inView = 700 / 40 + 1;  // the shortest rows
  const int margin = 2 * ChatThreadViewportBody::kCacheMargin / 40 + 2;
  EXPECT_LE(view->liveRowCount(), inView + margin);
  const int createdAtFirst = rows.created;
  const auto measuredAtFirst = view->measureCount();
  // Each widget made so far was measured exactly once.
  EXPECT_EQ(std::uint64_t(createdAtFirst), measuredAtFirst);

  // Wheel steps back and forth: rows coming into view are made, those
  // leaving lose their widgets, and none is measured twice.
  for (int step = 0; step < 30; ++step) {
    ::tandrel::testing::wheelAt(::tandrel::testing::windowOf(view),
                                ::tandrel::testing::windowPosition(view, QPoint(500, 300)), QPoint(0, 120));
    EXPECT_LE(view->liveRowCount(), inView + margin);
  }
  // Thirty wheel steps of 60 pixels each come to 1800.
  EXPECT_NEAR(view->scrollOffset(), 30 * 60, 1);
  EXPECT_EQ(view->rowWidget("row-0"), nullptr);
  scroll.position()->jumpTo(0);
  EXPECT_EQ(view->scrollOffset(), 0);
  const auto measured = view->measureCount();
  QWidget* newest = view->rowWidget("row-0");
  ASSERT_TRUE(newest);

  // A new message at the newest end: one new widget, the others kept.
  rows.rows.insert(rows.rows.begin(), {"row-new", 40});
  // Editing the vector tells nobody; this call is what makes the body look at its rows again.
  rows.changed();
  EXPECT_EQ(view->rowWidget("row-0"), newest);
  EXPECT_EQ(view->measureCount(), measured + 1);
  // A changed row is brought up to date and measured again.
  rows.rows[1].revision = 2;
  // rows[1] is "row-0" now, since "row-new" took index 0. The height changes together with the
  // revision, which marks the row as changed.
  rows.rows[1].height = 200;
  rows.changed();
  EXPECT_EQ(view->rowWidget("row-0"), newest);
  EXPECT_EQ(newest->height(), 200);
  EXPECT_EQ(view->measureCount(), measured + 2);
  // The list runs upwards from its newest row, so "row-new" begins where "row-0" ends.
  EXPECT_EQ(view->rowWidget("row-new")->geometry().top(), newest->geometry().bottom() + 1);

  // Scrolled to the oldest end, the oldest row's top meets the list's top.
  view->jumpTo(1e9);
  // The jump goes far beyond the end and is held at the largest offset.
  EXPECT_EQ(view->scrollOffset(), view->maxScrollExtent());
  QWidget* oldest = view->rowWidget(rows.rows.back().key);
  ASSERT_TRUE(oldest);
  EXPECT_EQ(oldest->geometry().top(), 0);
}

TEST_F(ThreadFrame, TheScrollControllerMovesTheListAfterTheNextFrame) {
  auto* view = body();
  ASSERT_EQ(scroll.position()->pixels(), 0);
  view->jumpTo(500);
  scroll.position()->animateTo(0, 180ms, ScrollCurve::easeOut);
  clock.advance(90ms);
  EXPECT_GT(view->scrollOffset(), 0);
  // Half the time has passed and more than half of the 500 pixels are done.
  EXPECT_LT(view->scrollOffset(), 250);  // ease-out: most of the way already
  // 200 ms in all, past the animation's 180, so it must have come to rest.
  clock.advance(110ms);
  EXPECT_EQ(view->scrollOffset(), 0);
  delete view;
  EXPECT_FALSE(scroll.hasClients());
}

TEST_F(ThreadFrame, TheKeyboardCorrectsTheOffsetOnlyInTheNarrowLayoutAwayFromTheNewestEnd) {
  double keyboard = 0;
  window.resize(560, 700);
  auto* view = body({.keyboardInset = [&] { return keyboard; }});
  struct Case {
    const char* what;
    double from;
    double keyboard;
    double expected;
  };
  const Case cases[] = {
      {"at the newest end", 0, 250, 0},
      {"300 back, 250 more", 300, 250, 550},
      {"a change of 0.3 is ignored", 300, 0.3, 300},
      {"clamped to the range", 1e9, 250, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Taking the keyboard away and painting a frame uses up the correction left by the case
    // before, which would otherwise shift this one.
    keyboard = 0;
    view->relayout();
    paintAFrame();
    view->jumpTo(c.from);
    // Read back instead of using c.from, because 1e9 is held at the end of the range.
    const double from = view->scrollOffset();
    keyboard = c.keyboard;
    view->relayout();
    EXPECT_EQ(view->scrollOffset(), from);  // not before the frame
    paintAFrame();
    EXPECT_EQ(view->scrollOffset(), c.expected < 0 ? view->maxScrollExtent() : c.expected);
  }
  // Two changes before one frame add up; a body gone before the frame does nothing.
  keyboard = 0;
  view->relayout();
  paintAFrame();
  view->jumpTo(300);
  keyboard = 100;
  view->relayout();
  keyboard = 150;
  view->relayout();
  // The steps 0 to 100 and 100 to 150 add up to 150, so the frame moves the offset from 300 to
  // 450.
  EXPECT_EQ(view->pendingKeyboardCorrection(), 150);
  paintAFrame();
  EXPECT_EQ(view->scrollOffset(), 450);
  keyboard = 400;
  view->relayout();
  // Deleted with a correction still waiting, so the next frame must not reach into the dead view.
  delete view;
  paintAFrame();

  // Wide: nothing.
  window.resize(1000, 700);
  keyboard = 0;
  auto* wide = body({.keyboardInset = [&] { return keyboard; }});
  wide->jumpTo(300);
  keyboard = 250;
  wide->relayout();
  paintAFrame();
  EXPECT_EQ(wide->scrollOffset(), 300);
}

TEST_F(ThreadFrame, InputFrameToolAreaAndOptionsButton) {
  for (const int width : {1000, 560}) {
    window.resize(width, 700);
    auto* composer = new QLabel("composer");
    composer->setFixedHeight(60);
    ChatThreadInputFrame frame(composer, /*tightBottom=*/false, &window);
    frame.show();
    frame.setGeometry(0, 0, width, 100);
    // 1000 gives min(912, 970) = 912 and a left edge of 44; 560 gives 530 and a left edge of 15.
    EXPECT_EQ(composer->width(), std::min(912, width - 30));
    EXPECT_EQ(composer->x(), (width - composer->width()) / 2);
    EXPECT_EQ(composer->y(), 8);
    // The frame settles on 76 by its content although setGeometry() asked for 100.
    EXPECT_EQ(frame.height(), 8 + 60 + 8);
    frame.setTightBottom(true);
    EXPECT_EQ(frame.height(), 8 + 60 + 4);
    frame.setTightBottom(false);
    frame.setKeyboardInset([] { return 300.0; });
    // An open keyboard tightens the bottom margin in the narrow layout only.
    EXPECT_EQ(frame.bottomMargin(), width < 600 ? 4 : 8);
  }

  std::unique_ptr<ChatThreadToolArea> empty(resolveChatThreadToolArea(nullptr));
  EXPECT_TRUE(empty->isEmpty());
  ChatThreadToolArea given(new QLabel("tool"), new QLabel("footer"));
  // An area passed in comes back itself, not wrapped again, so no second owner may be given to it
  // here.
  EXPECT_EQ(resolveChatThreadToolArea(&given), &given);
  auto* attach = new QPushButton("Attach");
  std::unique_ptr<ChatThreadToolArea> wrapped(resolveChatThreadToolArea(attach));
  EXPECT_EQ(wrapped->tool(), attach);
  EXPECT_EQ(wrapped->footer(), nullptr);

  // Without items there is no button at all, and the widget keeps itself hidden.
  auto* none = new AttachmentOptionsButton({}, &window);
  EXPECT_EQ(none->button(), nullptr);
  EXPECT_FALSE(none->isVisible());
  bool opened = false;
  auto* options = new AttachmentOptionsButton(
      {studio::MenuItem::action("Open", 0, [&] { opened = true; }), studio::MenuItem::action("Save as...", 0, {})},
      &window);
  options->move(100, 100);
  options->show();
  ASSERT_TRUE(options->button());
  EXPECT_EQ(options->button()->size(), QSize(30, 30));
  EXPECT_EQ(options->button()->accessibleName(), "Attachment options");
  // Two items of 40 and 8 more make 88.
  EXPECT_EQ(options->menu()->params().estimatedMenuHeight, 2 * 40 + 8);
  ::tandrel::testing::click(options->button());
  EXPECT_TRUE(options->controller().isOpen());
  ::tandrel::testing::click(options->button());
  EXPECT_FALSE(options->controller().isOpen());
  options->setItems({});
  EXPECT_FALSE(options->isVisible());
}

TEST_F(ThreadFrame, TheUsageTooltipOpensWhileThePointerIsOverTheLabel) {
  window.resize(1000, 700);
  auto* usage = new UsageFooterTooltip(new QLabel("context 12K/200K"), new QLabel("12,000 of 200,000 tokens"), &window);
  usage->setGeometry(400, 600, 200, 20);
  usage->show();
  auto* elsewhere = new QWidget(&window);
  elsewhere->setGeometry(0, 0, 100, 100);
  elsewhere->show();
  EXPECT_FALSE(usage->isTooltipOpen());
  ::tandrel::testing::hover(usage->label(), QPoint(10, 10));
  // The wait runs on real time while the fake clock stands still, so a delay on that clock would
  // keep the tooltip shut.
  ASSERT_TRUE(::tandrel::testing::pumpUntil([&] { return usage->isTooltipOpen(); }, 2s));
  EXPECT_TRUE(usage->popover()->isVisible());  // at once, no delay on the clock
  EXPECT_LT(usage->popover()->geometry().bottom(), usage->geometry().top());
  ::tandrel::testing::hover(elsewhere, QPoint(10, 10));
  ASSERT_TRUE(::tandrel::testing::pumpUntil([&] { return !usage->isTooltipOpen(); }, 2s));
}

TEST_F(ThreadFrame, PressesOnTheFeedLeaveTheFocusInTheComposer) {
  // The group is known by this variable's address; its value plays no part.
  const int group = 0;
  auto* view = body({.tapRegionGroupId = &group});
  view->setGeometry(0, 0, 1000, 600);
  auto* field = new QLineEdit(&window);
  field->setGeometry(0, 620, 400, 30);
  field->show();
  // Puts the field in the feed's group, so that a press on the feed counts as one inside the
  // composer's region.
  studio::setTapGroup(field, &group);
  field->setFocus();
  ASSERT_TRUE(::tandrel::testing::pumpUntil([&] { return field->hasFocus(); }, 2s));
  QWidget* row = view->rowWidget("row-0");
  row->setFocusPolicy(Qt::ClickFocus);  // a row that would take the focus
  ::tandrel::testing::click(row, Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(::tandrel::testing::pumpUntil([&] { return field->hasFocus(); }, 2s));

  // Outside the group the press takes the focus as usual.
  auto* other = new QLineEdit(&window);
  other->setGeometry(500, 620, 400, 30);
  other->show();
  ::tandrel::testing::click(other);
  ASSERT_TRUE(::tandrel::testing::pumpUntil([&] { return other->hasFocus(); }, 2s));
}

}  // namespace
}  // namespace tandrel::chat
