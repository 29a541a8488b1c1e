/*
 * Runs popovers, dialogs, toasts, tooltips, the searchable select, forms and page views as real
 * widgets, and checks their size, position, keyboard and mouse behaviour and the ways they close.
 * The fixture shows one 800 by 600 window and puts a fake clock in force, so timed surfaces move
 * when a test advances it. Dialog tests hold the future from open(), act through window input,
 * then drain microtasks before they read the result. Layout tests handle pending Qt events first,
 * because sizes settle there.
 */
#include "components/ui/dialog.h"
#include "components/ui/flow_dialog.h"
#include "components/ui/form.h"
#include "components/ui/page_views.h"
#include "components/ui/popover.h"
#include "components/ui/popover_controller.h"
#include "components/ui/searchable_select.h"
#include "components/ui/toast.h"
#include "components/ui/tooltip.h"

#include "async/clock.h"
#include "async/event_loop.h"
#include "support/window_input.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using namespace std::chrono_literals;

class SurfacesTest : public ::testing::Test {
protected:
  SurfacesTest() {
    window_.resize(800, 600);
    window_.show();
  }
  async::FakeClock clock_;
  // Declared after clock_, so it ends while the clock it refers to still exists. window_ comes
  // last and is destroyed first, which tears its children down under the fake clock.
  async::ScopedClock scoped_{clock_};
  QWidget window_;
};

TEST_F(SurfacesTest, APopoverWhoseContentIsReplacedWhileOpenTakesTheNewContentsSize) {
  auto* target = new QPushButton("Menu", &window_);
  // The target's left edge is at 700 in an 800 px window, so a popover 200 px wide would reach 900
  // if it simply started there.
  target->setGeometry(700, 10, 80, 30);
  PopoverController controller;
  Popover popover(controller, target);
  // With no inner margin the popover's height can be held against the block's own: 120 has to land
  // under 200, and 300 has to reach 300.
  popover.setInnerMargin(0);
  const auto block = [](int height) {
    auto* widget = new QWidget;
    widget->setMinimumSize(200, height);
    return widget;
  };
  popover.setContent(block(400));
  controller.open();
  QApplication::processEvents();
  ASSERT_TRUE(popover.isShowing());
  // A menu rebuilds its rows when it opens; the old rows are deleted later.
  popover.setContent(block(120));
  popover.reposition();
  // 200 lies between the old block's 400 and the new one's 120. The check runs before and after
  // events are handled, so the old block may count in neither state.
  EXPECT_LT(popover.height(), 200);
  QApplication::processEvents();
  popover.reposition();
  EXPECT_LT(popover.height(), 200);
  // Larger rows while open: the popover grows with them at once.
  popover.setContent(block(300));
  // No reposition() comes before this check: setContent() alone has to resize an open popover.
  EXPECT_GE(popover.height(), 300);
}

TEST_F(SurfacesTest, ADialogFinishesItsFutureWithoutANestedLoop) {
  auto* dialog = new Dialog(&window_);
  dialog->setTitle("Rename room");
  dialog->addAction("Save", "primary", [dialog] { dialog->finish(QString("saved")); });
  // open() returns at once with a pending future; the action's finish() supplies the value, and
  // the drain below lets it through.
  auto result = dialog->open();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(result.isDone());
  testing::click(dialog->findChildren<QPushButton*>().last());
  async::drainMicrotasks();
  ASSERT_TRUE(result.hasValue());
  EXPECT_EQ(result.get().toString(), "saved");
}

TEST_F(SurfacesTest, EscapeAndTheScrimDismissUnlessTheBarrierIsNotDismissible) {
  auto* escaped = new Dialog(&window_);
  auto first = escaped->open();
  testing::pressKey(escaped, Qt::Key_Escape);
  async::drainMicrotasks();
  ASSERT_TRUE(first.hasValue());
  // A dismissal completes the future with an invalid value and not with an error, so a caller
  // tells it from an answer by isValid().
  EXPECT_FALSE(first.get().isValid());

  QPointer<Dialog> fixed = new Dialog(&window_);
  fixed->setBarrierDismissible(false);
  auto second = fixed->open();
  // The point (5, 5) of the dialog's parent is a corner that the dialog leaves uncovered. The same
  // click is made twice, so the flag alone explains the different outcomes.
  testing::click(fixed->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
  async::drainMicrotasks();
  EXPECT_FALSE(second.isDone());
  fixed->setBarrierDismissible(true);
  testing::click(fixed->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
  async::drainMicrotasks();
  EXPECT_TRUE(second.isDone());
}

TEST_F(SurfacesTest, ADialogWhoseWindowGoesIsDismissed) {
  auto* window = new QWidget;
  window->show();
  auto* dialog = new Dialog(window);
  auto result = dialog->open();
  // The dialog goes down with its window, without a finish() or dismiss() from the test. Its
  // future must still complete, or whoever awaits it would wait for ever.
  delete window;
  async::drainMicrotasks();
  ASSERT_TRUE(result.hasValue());
  EXPECT_FALSE(result.get().isValid());
}

TEST_F(SurfacesTest, ADialogFitsContentThatGrowsAfterItOpened) {
  auto* dialog = new Dialog(&window_);
  dialog->setTitle("Switch Profile");
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->addWidget(new QLabel("Loading"));
  dialog->setBody(body);
  dialog->open().ignore();
  QApplication::processEvents();
  // The height with one label is the base for the growth check: six rows of 40 px must add at
  // least 240.
  const int before = dialog->height();
  for (int i = 0; i < 6; ++i) {
    auto* row = new QLabel(QStringLiteral("profile %1").arg(i));
    row->setFixedHeight(40);
    column->addWidget(row);
    // The parent is already on screen, so the row is shown explicitly; a hidden widget takes no
    // room in a layout.
    row->show();
  }
  QApplication::processEvents();
  EXPECT_GE(dialog->height(), before + 6 * 40);
  // Growth must keep the dialog centred, not just extend it downwards; 1 px is left for rounding.
  EXPECT_NEAR(dialog->geometry().center().y(), window_.rect().center().y(), 1);
  dialog->dismiss();
}

TEST_F(SurfacesTest, ToastsStackAndLeaveOnTheCurrentClock) {
  auto* host = ToastHost::of(&window_);
  // One window has one host, so toasts from separate callers share a stack.
  EXPECT_EQ(ToastHost::of(&window_), host);
  host->showToast({ToastVariant::primary, "Room created", "", 5s});
  clock_.advance(2s);
  host->showToast({ToastVariant::destructive, "Upload failed", "notes.md", 5s});
  auto shown = host->toasts();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_LT(shown[0]->geometry().top(), shown[1]->geometry().top());  // the newest at the bottom
  EXPECT_EQ(shown[1]->property("variant").toString(), "destructive");
  // The clock is now 5 s past the first toast and 3 s past the second, so the first alone has used
  // up its 5 s.
  clock_.advance(3s);
  EXPECT_EQ(host->toasts().size(), 1u);
  // The remaining toast still has 2 s left; its button removes it without the clock moving.
  testing::click(host->toasts()[0]->findChild<QPushButton*>());
  EXPECT_TRUE(host->toasts().empty());
}

TEST_F(SurfacesTest, ATooltipShowsAfterTheDelayAndHidesOnAPress) {
  auto* target = new QPushButton("Add", &window_);
  target->show();
  auto* tip = Tooltip::attach(target, "Add to library");
  testing::hover(target);
  // Nothing at 400 ms and shown at 500 ms: the delay is longer than the first and no longer than
  // the second.
  clock_.advance(400ms);
  EXPECT_FALSE(tip->isShowing());
  clock_.advance(100ms);
  EXPECT_TRUE(tip->isShowing());
  // A press without a release, so the tip has to go on the press and not on a finished click.
  testing::pressAt(testing::windowOf(target), testing::windowPosition(target));
  EXPECT_FALSE(tip->isShowing());
}

TEST_F(SurfacesTest, TheSelectFiltersAndChoosesWithTheKeyboard) {
  auto* select = new SearchableSelect({{"r1", "design-review"}, {"r2", "Design system"}, {"r3", "billing"}}, &window_);
  select->show();
  QString changed;
  select->setOnChanged([&](const QString& value) { changed = value; });
  testing::click(select->button());
  ASSERT_TRUE(select->popoverController().isOpen());
  // Matching ignores case: "DESIGN" finds "design-review" and "Design system" and leaves "billing"
  // out.
  testing::type(select->searchField(), "DESIGN");
  ASSERT_EQ(select->visibleOptions().size(), 2u);
  // One Down moves from the first match to the second, r2. Return then reports the option's id,
  // not its label, and closes the popover.
  testing::pressKey(select->searchField(), Qt::Key_Down);
  testing::pressKey(select->searchField(), Qt::Key_Return);
  EXPECT_EQ(changed, "r2");
  EXPECT_EQ(select->value(), QString("r2"));
  EXPECT_FALSE(select->popoverController().isOpen());
  testing::click(select->button());
  testing::type(select->searchField(), "zzz");
  EXPECT_TRUE(select->visibleOptions().empty());
}

TEST_F(SurfacesTest, AFormGroupsIdsAtTheSeparatorAndValidatesAgainAfterTheFirstTime) {
  auto* form = new Form(&window_);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  auto* name = new TextFormField("name", "Name");
  name->setValidator([](const Json& v) -> std::optional<QString> {
    if (v.get<std::string>().empty()) return QString("A name is required.");
    return std::nullopt;
  });
  column->addWidget(name);
  column->addWidget(new TextFormField("a.b", "B"));
  column->addWidget(new CheckboxFormField("a.c", "C"));
  column->addWidget(new SelectFormField("a.d.e", "E", {{"x", "Ex"}, {"y", "Why"}}));
  form->setContent(content);
  // "name" and "a.c" have no initial value and come back as an empty string and false. "a.d.e" is
  // given nested, two levels below "a", in the shape that value() returns.
  form->setInitialValue(Json{{"a", {{"b", "kept"}, {"d", {{"e", "y"}}}}}});
  form->show();
  // Comparing the dumped text also fixes the key order: "name" comes before "a", as in the column.
  EXPECT_EQ(form->value().dump(), R"({"name":"","a":{"b":"kept","c":false,"d":{"e":"y"}}})");
  // Before the first validation an edit shows no error; after it, every edit is checked.
  testing::type(name->lineEdit(), "x");
  testing::pressKey(name->lineEdit(), Qt::Key_Backspace);
  EXPECT_TRUE(name->error().isEmpty());
  EXPECT_FALSE(form->validate());
  EXPECT_EQ(name->error(), "A name is required.");
  // The error clears through typing alone, before validate() is called again.
  testing::type(name->lineEdit(), "room");
  EXPECT_TRUE(name->error().isEmpty());
  EXPECT_TRUE(form->validate());
}

TEST_F(SurfacesTest, AFlowSheetSitsAtTheBottomAndItsDismissAreaFollowsTheRoute) {
  // The fill placement gives the body the whole window, so the sheet's coordinates can be read
  // against 800 by 600.
  auto* dialog = new Dialog(&window_, DialogPlacement::fill);
  auto* title = new QLabel("Save thread");
  ShadMobileFlowDialogParams params;
  params.constraints = {0, 420, 360, 500};
  params.contentInsets = QMargins(24, 24, 24, 28);
  auto* body = new QWidget;
  auto* surface = new ShadMobileFlowDialogSurface(params, new ShadMobileFlowDialogCenteredTitleBar(title), body, {});
  dialog->setBody(surface);
  dialog->setBarrierDismissible(false);
  auto result = dialog->open();
  QApplication::processEvents();
  // The sheet is 420 wide and 500 high: centred at x = 190, with its top at y = 100 so that its
  // lower edge meets the window's.
  EXPECT_EQ(surface->sheet()->geometry(), QRect((800 - 420) / 2, 600 - 500, 420, 500));
  // No buttons: the body reaches down to the bottom inset (less its 18 px).
  EXPECT_EQ(body->mapTo(surface->sheet(), QPoint(0, body->height())).y(), 500 - 28 - 18);
  // The click lands beside the sheet, on the surface's own dismiss area. That area must follow the
  // dialog's barrier flag as it is at the click, not as it was when the dialog opened.
  testing::click(surface->dismissArea(), Qt::LeftButton, {}, QPoint(10, 10));
  async::drainMicrotasks();
  EXPECT_FALSE(result.isDone());
  dialog->setBarrierDismissible(true);
  testing::click(surface->dismissArea(), Qt::LeftButton, {}, QPoint(10, 10));
  async::drainMicrotasks();
  EXPECT_TRUE(result.isDone());
}

TEST_F(SurfacesTest, TheTitleBarsCloseButtonRunsItsActionOrClosesTheRoute) {
  int closed = 0;
  // With an action of its own the bar works outside any dialog.
  ShadMobileFlowDialogCenteredTitleBar withAction(new QLabel("t"), [&] { ++closed; });
  testing::click(static_cast<QPushButton*>(withAction.closeButton()));
  EXPECT_EQ(closed, 1);
  auto* dialog = new Dialog(&window_, DialogPlacement::fill);
  // Without an action, the click has to find the dialog that holds the bar and close it.
  auto* bar = new ShadMobileFlowDialogCenteredTitleBar(new QLabel("t"));
  dialog->setBody(bar);
  auto result = dialog->open();
  testing::click(static_cast<QPushButton*>(bar->closeButton()));
  async::drainMicrotasks();
  EXPECT_TRUE(result.isDone());
}

TEST_F(SurfacesTest, AFillBodyGetsWhatIsLeftLess18AndNeverBelowZero) {
  auto* inner = new QWidget;
  ShadFlowDialogFillBody body(inner);
  body.show();
  body.resize(300, 200);
  // 200 - 18 leaves 182. At a height of 10 the result would be -8, which is held at 0.
  EXPECT_EQ(inner->geometry(), QRect(0, 0, 300, 182));
  body.resize(300, 10);
  EXPECT_EQ(inner->height(), 0);
}

TEST_F(SurfacesTest, CenteredScrollableCentresAShortCardAndScrollsATallOne) {
  auto* card = new QWidget;
  card->setFixedSize(200, 100);
  // The page lives on the stack with window_ as its parent. It is destroyed first and leaves the
  // parent's child list, so it is not deleted twice.
  CenteredScrollable page(card, &window_);
  page.setGeometry(0, 0, 800, 600);
  page.show();
  QApplication::processEvents();
  const QPoint centre = card->mapTo(&page, card->rect().center());
  // QRect::center() of a 200 px wide card gives 99, so exact centring reads as 399; the tolerance
  // takes that in.
  EXPECT_NEAR(centre.x(), 400, 2);
  EXPECT_NEAR(centre.y(), 300, 2);
  card->setFixedSize(200, 1000);
  QApplication::processEvents();
  EXPECT_GT(page.verticalScrollBar()->maximum(), 0);
}

TEST_F(SurfacesTest, ACentredTextKeepsOneLineWhileItFitsAndWrapsWhenItDoesNot) {
  const QString text = "Statement executed. Rows affected: 3";
  CenteredText page(text, &window_);
  page.setGeometry(0, 0, 800, 600);
  page.show();
  QApplication::processEvents();
  auto* label = page.findChild<QLabel*>();
  ASSERT_NE(label, nullptr);
  const QFontMetrics metrics(label->font());
  EXPECT_LT(label->height(), 2 * metrics.lineSpacing());
  EXPECT_NEAR(label->mapTo(&page, label->rect().center()).y(), 300, 2);
  // Half the text's own width cannot hold it on one line, whatever font is in use.
  page.setGeometry(0, 0, metrics.horizontalAdvance(text) / 2, 600);
  QApplication::processEvents();
  EXPECT_GE(label->height(), 2 * metrics.lineSpacing());
}

}  // namespace
}  // namespace tandrel::studio
