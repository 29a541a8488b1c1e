/*
 * Tests how menus choose their side, open, close one another and react to presses outside them.
 * The first tests call the placement functions with plain numbers. The later ones put real widgets
 * into an 800 × 600 window, open them through a PopoverController or a simulated press, and then
 * read the popover's visibility and geometry. Trigger menus and regions share a coordinator that
 * closes the open menu when another opens, while row menus stay out of it. Time comes from a fake
 * clock, so time limits are crossed without waiting.
 */
#include "components/ui/coordinated_context_menu.h"

#include "async/clock.h"
#include "components/ui/menu_button.h"
#include "components/ui/popover.h"
#include "support/window_input.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tandrel::studio {
namespace {

using Anchor = AlignmentAnchor;

// The first pair is the point on the menu, the second the point on the trigger and the third the
// offset in pixels; -1 means left or top, 1 right or bottom. Here the menu's top left corner sits
// 8 px under the trigger's bottom left corner, and the menu extends to the right.
const Anchor kBelowRight{{-1, -1}, {-1, 1}, {0, 8}};
// The right edges are aligned instead, so the menu extends to the left.
const Anchor kBelowLeft{{1, -1}, {1, 1}, {0, 8}};
const Anchor kAboveRight{{-1, 1}, {-1, -1}, {0, -8}};
const Anchor kAboveLeft{{1, 1}, {1, -1}, {0, -8}};

TEST(AdaptiveMenuAnchorTest, OpensTowardsTheSideWithRoom) {
  const QRectF reference(0, 0, 1000, 600);
  // Comparisons with NaN are false, so such a height fits on neither side and the larger room
  // decides: 458 px below against 88 px above.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Room above is the trigger's top less 12, room below is what remains under its bottom edge less
  // 12. With the trigger at 330 and 30 high, that is 318 above and 228 below; a height of 590 fits
  // neither, so the menu goes above. At 285 both come to 273, and the tie goes below. If both
  // sides fit, the trigger's position decides: the lower third opens upwards and the right half
  // leftwards.
  const struct {
    const char* name;
    QRectF trigger;
    double height, width;
    Anchor expected;
  } cases[] = {
      {"upper two thirds, room both ways: below", {100, 100, 40, 30}, 88, 200, kBelowRight},
      {"lower third, room both ways: above", {100, 450, 40, 30}, 88, 200, kAboveRight},
      {"only above fits", {100, 500, 40, 30}, 200, 200, kAboveRight},
      {"neither fits, more room below", {100, 250, 40, 30}, 590, 200, kBelowRight},
      {"neither fits, more room above", {100, 330, 40, 30}, 590, 200, kAboveRight},
      {"neither fits, equal room: below", {100, 285, 40, 30}, 590, 200, kBelowRight},
      {"right half, room both ways: leftwards", {700, 100, 40, 30}, 88, 200, kBelowLeft},
      {"only leftwards fits", {900, 100, 40, 30}, 88, 200, kBelowLeft},
      {"neither horizontal fits, equal room: rightwards", {480, 100, 40, 30}, 88, 1000, kBelowRight},
      {"lower right", {900, 500, 40, 30}, 88, 200, kAboveLeft},
      // RH - (T + h) - 12 = 600 - 130 - 12 = 458: exactly that tall still fits below.
      {"the 12 px margin", {100, 100, 40, 30}, 458, 200, kBelowRight},
      {"not a number fits nowhere", {100, 100, 40, 30}, nan, 200, kBelowRight},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolveAdaptiveShadMenuAnchor(c.trigger, reference, {}, c.height, c.width), c.expected) << c.name;
  }
  // One pixel more than the room below, with the trigger high up: above does not fit either.
  EXPECT_EQ(resolveAdaptiveShadMenuAnchor(QRectF(100, 450, 40, 30), reference, {}, 439, 200), kAboveRight);
  // Positions count from the reference box; without one, from the window at the origin.
  EXPECT_EQ(resolveAdaptiveShadMenuAnchor(QRectF(1100, 550, 40, 30), QRectF(1000, 500, 1000, 600), {}, 88, 200),
            kBelowRight);
  EXPECT_EQ(resolveAdaptiveShadMenuAnchor(QRectF(100, 450, 40, 30), std::nullopt, QSizeF(1000, 600), 88, 200),
            kAboveRight);
  // Without a trigger box there is nothing to measure from, so the default anchor is used.
  EXPECT_EQ(resolveAdaptiveShadMenuAnchor(std::nullopt, reference, {}, 88, 200), defaultMenuAnchor());
  // A trigger that is not shown yet has no box.
  QPushButton hidden;
  EXPECT_EQ(resolveAdaptiveShadMenuAnchor(&hidden, nullptr, 88, 200), defaultMenuAnchor());
}

TEST(AdaptiveMenuAnchorTest, EstimatesFallBackToTheConstraints) {
  // The first usable value wins, from left to right: 88 stands, 0 gives way to 40, and -1 followed
  // by 0 falls through to 500. An unbounded or zero last value leaves no extent at all.
  EXPECT_EQ(resolveEstimatedMenuExtent(88, 40, 500), 88);
  EXPECT_EQ(resolveEstimatedMenuExtent(0, 40, 500), 40);
  EXPECT_EQ(resolveEstimatedMenuExtent(-1, 0, 500), 500);
  EXPECT_EQ(resolveEstimatedMenuExtent(0, 0, kUnbounded), std::nullopt);
  EXPECT_EQ(resolveEstimatedMenuExtent(0, 0, 0), std::nullopt);
}

TEST(PopoverControllerTest, NotifiesOnlyRealChangesInRegistrationOrder) {
  PopoverController controller;
  std::vector<int> calls;
  auto first = controller.addListener([&] { calls.push_back(1); });
  auto second = controller.addListener([&] { calls.push_back(2); });
  // The controller starts closed, so this close() is silent, as is the second open() below. Only
  // the first open() and the toggle() change the state, which gives two rounds of 1, 2.
  controller.close();
  controller.open();
  controller.open();
  controller.toggle();
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 1, 2}));
  EXPECT_FALSE(controller.isOpen());
}

// The entries keep the pointer itself, so the vector must still exist when one is chosen. With
// null, choosing an entry records nothing.
MenuItems items(std::vector<QString>* chosen = nullptr) {
  return {MenuItem::action("Rename", 0, [chosen] { if (chosen) chosen->push_back("Rename"); }),
          MenuItem::action("Delete", 0, [chosen] { if (chosen) chosen->push_back("Delete"); })};
}

// The estimates stand in for the menu's size when its side is chosen and when a press is judged to
// be inside or outside it.
CoordinatedMenuParams estimated() {
  CoordinatedMenuParams params;
  params.constraints.minWidth = 160;
  params.estimatedMenuWidth = 160;
  params.estimatedMenuHeight = 88;
  return params;
}

class CoordinatedMenusTest : public ::testing::Test {
protected:
  CoordinatedMenusTest() {
    window_.resize(800, 600);
    window_.show();
  }
  ~CoordinatedMenusTest() override {
    // Menus go before the controllers they use.
    std::vector<QPointer<QWidget>> children;
    // Deleting one child may take others with it. Their QPointers then turn null, and deleting
    // null does nothing, so no widget is deleted twice.
    for (auto* child : window_.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) children.emplace_back(child);
    for (auto& child : children) delete child.data();
  }

  template <class W>
  W* place(W* widget, QRect geometry) {
    // setParent() hides the widget, so show() has to come after it. The window also becomes the
    // owner, which is why the tests do not delete what they place.
    widget->setParent(&window_);
    widget->setGeometry(geometry);
    widget->show();
    return widget;
  }
  CoordinatedShadContextMenu* triggerMenu(PopoverController& controller, QRect where,
                                          CoordinatedMenuParams params = estimated()) {
    return place(new CoordinatedShadContextMenu(new QPushButton("Actions"), items(), controller, params), where);
  }
  static QPoint centreOf(const QWidget* w) { return w->rect().center(); }
  void pressAt(QPoint windowPos, Qt::MouseButton button = Qt::LeftButton) {
    testing::clickAt(testing::windowOf(&window_), windowPos, button);
  }

  // Declared before scoped_, which is built from it. Members are destroyed in reverse order, so
  // the window goes first and the clock last.
  async::FakeClock clock_;
  async::ScopedClock scoped_{clock_};
  QWidget window_;
};

TEST_F(CoordinatedMenusTest, OneMenuIsOpenAtATime) {
  PopoverController a, b;
  auto* first = triggerMenu(a, {20, 20, 100, 30});
  auto* second = triggerMenu(b, {300, 20, 100, 30});
  auto* region = place(new CoordinatedShadContextMenuRegion(new QWidget, items()), {20, 300, 400, 200});
  // Both menus are known to the coordinator by now, so opening b below is enough to close a, with
  // no call on a itself.
  a.open();
  EXPECT_TRUE(first->popover()->isVisible());
  b.open();
  EXPECT_FALSE(a.isOpen());
  EXPECT_FALSE(first->popover()->isVisible());
  EXPECT_TRUE(second->popover()->isVisible());
  // A region's menu closes the open trigger menu, and the reverse.
  pressAt({100, 400}, Qt::RightButton);
  EXPECT_TRUE(region->controller().isOpen());
  EXPECT_FALSE(b.isOpen());
  // Opened through its controller and not by a press, so it is the coordination that closes the
  // region's menu, not a press outside it.
  a.open();
  EXPECT_FALSE(region->controller().isOpen());
  // The row menu takes no part.
  auto* row = place(new ShadMenuButton(ShadMenuButton::standardTrigger(), items()), {500, 300, 40, 40});
  row->menuController().open();
  EXPECT_TRUE(a.isOpen());
}

TEST_F(CoordinatedMenusTest, ARowMenuMakesItsMenuWhenFirstOpenedAndShowsItAsEveryTime) {
  std::vector<QString> chosen;
  auto* row = place(new ShadMenuButton(ShadMenuButton::standardTrigger(), {}), {300, 200, 40, 40});
  // The row is built with no entries; these must be the ones shown, since the menu is made only at
  // the first opening.
  row->setItems(items(&chosen));
  EXPECT_EQ(row->region()->popover(), nullptr) << "a list's rows make no menus that are never opened";
  // A listener added after the menu sees it shown, at the first opening as at later ones.
  std::vector<bool> shownToListener;
  // Added while the menu does not exist yet. The popover has to be both made and visible by the
  // time this listener runs, or the first opening would fail here.
  auto listening = row->menuController().addListener([&] {
    if (row->menuController().isOpen()) shownToListener.push_back(row->region()->popover()->isVisible());
  });
  QRect first;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    testing::click(row->trigger());
    Popover* menu = row->region()->popover();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->parentWidget(), &window_);
    // Below the trigger, placed and sized alike each time, with the entries of the last setItems.
    EXPECT_GE(menu->geometry().top(), row->mapTo(&window_, QPoint(0, row->height())).y());
    // The first round sets the measure and the second is compared with it, so a menu that is
    // placed before it has its final size on first opening would show up.
    if (round == 0) first = menu->geometry();
    EXPECT_EQ(menu->geometry(), first);
    QPushButton* entry = nullptr;
    for (auto* button : menu->findChildren<QPushButton*>()) {
      // Picks a different entry in each round, so both actions are seen to run and the order in
      // chosen is known.
      if (button->text() == (round == 0 ? "Rename" : "Delete")) entry = button;
    }
    ASSERT_TRUE(entry);
    testing::click(entry);
    EXPECT_FALSE(row->menuController().isOpen());
    EXPECT_FALSE(menu->isVisible());
  }
  EXPECT_EQ(chosen, (std::vector<QString>{"Rename", "Delete"}));
  EXPECT_EQ(shownToListener, (std::vector<bool>{true, true}));
}

TEST_F(CoordinatedMenusTest, AMenuOpensBelowOrAboveItsTriggerAndFreezesItsSide) {
  PopoverController high, low;
  auto* top = triggerMenu(high, {20, 20, 100, 30});
  auto* bottom = triggerMenu(low, {20, 520, 100, 30});
  high.open();
  // The window leaves 600 - 50 - 12 = 538 px under this trigger, ample for the estimated 88.
  // std::get throws if the frozen anchor is of another kind, which fails the test.
  EXPECT_EQ(std::get<AlignmentAnchor>(*top->frozenAnchor()), kBelowRight);
  const QRect shown = top->popover()->geometry();
  EXPECT_EQ(shown.top(), 20 + 30 + 8);
  EXPECT_EQ(shown.left(), 20);
  low.open();
  // Under this trigger only 600 - 550 - 12 = 38 px remain, too few for 88, while 508 px are free
  // above it.
  EXPECT_EQ(std::get<AlignmentAnchor>(*bottom->frozenAnchor()), kAboveRight);
  // QRect::bottom() is one less than top plus height, so 1 is added to get the real lower edge, at
  // 512.
  EXPECT_EQ(bottom->popover()->geometry().bottom() + 1, 520 - 8);
  // After closing, the last placement stays until the next opening.
  EXPECT_TRUE(top->frozenAnchor().has_value());
}

TEST_F(CoordinatedMenusTest, PressesOutsideTheTriggerAndTheMenuCloseIt) {
  PopoverController controller;
  auto* menu = triggerMenu(controller, {20, 20, 100, 30});
  EXPECT_FALSE(menu->isGlobalPointerRouteAttached());
  controller.open();
  // The route that watches presses in the whole window is attached only while the menu is open; it
  // is gone again after the closing below.
  EXPECT_TRUE(menu->isGlobalPointerRouteAttached());
  const QPointF origin = window_.mapToGlobal(QPointF(0, 0));
  // Takes window coordinates and asks in global ones, without sending a press, so the edges can be
  // probed while the menu stays open.
  auto at = [&](double x, double y) { return menu->closesOnPressAt(origin + QPointF(x, y)); };
  // The trigger, grown by 1 px.
  EXPECT_FALSE(at(60, 35));
  // The trigger ends at x = 120 and its grown box at 121, so 120.5 still counts as the trigger.
  EXPECT_FALSE(at(120.5, 35));
  // The estimated menu (20, 58) 160 × 88, grown by 8 px.
  EXPECT_FALSE(at(20 + 160 + 7, 100));
  EXPECT_FALSE(at(100, 58 + 88 + 7));
  // The menu ends at x = 180 and its grown box at 188: 187 above is still inside, 189 is outside.
  EXPECT_TRUE(at(20 + 160 + 9, 100));
  EXPECT_TRUE(at(600, 400));
  // A real press far away closes it, whichever button.
  pressAt({600, 400}, Qt::MiddleButton);
  EXPECT_FALSE(controller.isOpen());
  EXPECT_FALSE(menu->isGlobalPointerRouteAttached());
  // A press on the trigger leaves it to the trigger (which toggles it here).
  controller.open();
  pressAt({60, 35});
  EXPECT_TRUE(controller.isOpen());
}

TEST_F(CoordinatedMenusTest, AnEntryOfTheMenuCanBeChosenWhateverItsAnchor) {
  PopoverController controller;
  std::vector<QString> chosen;
  auto params = estimated();
  // A fixed point in global coordinates, away from the trigger, so the menu opens where no box
  // worked out from the trigger would cover it.
  params.anchor = PointAnchor{window_.mapToGlobal(QPointF(400, 300))};
  auto* menu = place(new CoordinatedShadContextMenu(new QPushButton("Actions"), items(&chosen), controller, params),
                     {20, 20, 100, 30});
  controller.open();
  ASSERT_TRUE(menu->popover()->isVisible());
  // value(1) is the second entry, or null if there are fewer, which the next line catches before
  // the click.
  auto* entry = menu->popover()->findChildren<QPushButton*>().value(1);
  ASSERT_NE(entry, nullptr);
  testing::click(entry);
  EXPECT_EQ(chosen, (std::vector<QString>{"Delete"}));
  EXPECT_FALSE(controller.isOpen());
  // Elsewhere, a point-anchored menu closes on any press outside the trigger.
  controller.open();
  EXPECT_TRUE(menu->closesOnPressAt(window_.mapToGlobal(QPointF(700, 50))));
}

TEST_F(CoordinatedMenusTest, AMenuWithoutEstimatesIsLeftToTheKit) {
  PopoverController controller;
  // Default parameters carry no estimates, so there is no menu box to test a press against. The
  // menu therefore attaches no route and answers false even for a press far away.
  auto* menu = triggerMenu(controller, {20, 20, 100, 30}, CoordinatedMenuParams{});
  controller.open();
  EXPECT_FALSE(menu->isGlobalPointerRouteAttached());
  EXPECT_FALSE(menu->closesOnPressAt(window_.mapToGlobal(QPointF(600, 400))));
  // The kit still closes it on a press outside its tap group.
  pressAt({600, 400});
  EXPECT_FALSE(controller.isOpen());
}

TEST_F(CoordinatedMenusTest, ReplacingTheControllerMovesTheCoordination) {
  PopoverController first, second, other;
  auto* menu = triggerMenu(first, {20, 20, 100, 30});
  triggerMenu(other, {300, 20, 100, 30});
  // The old controller must leave the register and the new one enter it, otherwise opening the
  // other menu would not close this one.
  menu->setController(second);
  EXPECT_FALSE(ShadTopLevelContextMenuCoordinator::isRegistered(&first));
  EXPECT_TRUE(ShadTopLevelContextMenuCoordinator::isRegistered(&second));
  second.open();
  EXPECT_TRUE(menu->popover()->isVisible());
  other.open();
  EXPECT_FALSE(second.isOpen());
}

TEST_F(CoordinatedMenusTest, ABarrierKeepsTheRegionAroundItFromOpeningForTheSamePress) {
  auto* content = new QWidget;
  auto* table = new QWidget(content);
  table->setGeometry(10, 10, 100, 60);
  // The barrier wraps the table and takes over its rectangle inside the region's content, so the
  // press at (50, 40) passes the barrier on its way to the region.
  auto* barrier = new CoordinatedSecondaryTapBarrier(table);
  barrier->setParent(content);
  barrier->setGeometry(10, 10, 100, 60);
  auto* region = place(new CoordinatedShadContextMenuRegion(content, items()), {0, 0, 400, 300});
  pressAt({50, 40}, Qt::RightButton);
  EXPECT_FALSE(region->controller().isOpen());
  // Outside the table and more than 2 px away, within the 750 ms.
  clock_.advance(async::milliseconds(100));
  pressAt({200, 150}, Qt::RightButton);
  EXPECT_TRUE(region->controller().isOpen());
  EXPECT_EQ(*region->menuPosition(), window_.mapToGlobal(QPointF(200, 150)));
  // A primary press on the region closes its menu.
  pressAt({300, 200});
  EXPECT_FALSE(region->controller().isOpen());
  // The suppression ends after 750 ms.
  ShadTopLevelContextMenuCoordinator::suppressSecondaryTapAt(window_.mapToGlobal(QPointF(300, 200)));
  // One pixel off in both directions still counts as the same press, since the tolerance is 2 px.
  EXPECT_TRUE(ShadTopLevelContextMenuCoordinator::shouldSuppressSecondaryTapAt(window_.mapToGlobal(QPointF(301, 201))));
  // Exactly 750 ms is already too late: the limit itself does not belong to the suppressed time.
  clock_.advance(async::milliseconds(750));
  EXPECT_FALSE(ShadTopLevelContextMenuCoordinator::shouldSuppressSecondaryTapAt(window_.mapToGlobal(QPointF(300, 200))));
}

TEST_F(CoordinatedMenusTest, AListenerErrorEndsTheClosingPassAndIsPassedOn) {
  PopoverController a, b;
  triggerMenu(a, {20, 20, 100, 30});
  triggerMenu(b, {300, 20, 100, 30});
  a.open();
  // Throws only when a is closed, which happens inside b.open() as the coordinator closes the
  // other menu. The error therefore comes out of b.open().
  auto failing = a.addListener([&] {
    if (!a.isOpen()) throw std::runtime_error("listener failed");
  });
  EXPECT_THROW(b.open(), std::runtime_error);
  // Removed before going on, since any later closing of a would throw again.
  failing.cancel();
  // The coordinator works on: the next pass closes b.
  a.open();
  EXPECT_FALSE(b.isOpen());
}

}  // namespace
}  // namespace tandrel::studio
