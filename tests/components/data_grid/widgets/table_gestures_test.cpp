// Pointer input on the table: clicks and drags over cells and headers with
// their modifiers, automatic scrolling on the fake clock, resizing and
// auto-fit, hovering, wheel scrolling and overriding an action.

#include "grid_widget_test_support.h"

#include "async/uncaught.h"
#include "components/data_grid/widgets/body_gestures.h"
#include "components/data_grid/widgets/grid_actions.h"
#include "components/data_grid/widgets/header_gestures.h"
#include "components/data_grid/widgets/hover_tracker.h"
#include "components/data_grid/widgets/inline_editor_placer.h"

#include <QFontMetricsF>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace tandrel::data_grid::testing {
namespace {

using namespace std::chrono_literals;

// Bounding by the table's range turns a whole-column or whole-row selection into a finite
// rectangle. In a grid of 5 × 20, a selected column 2 gives x from 2 to 3 and y from 0 to 20, ends
// exclusive.
Range2D rectOfPrimary(TableHarness& harness) {
  return harness.selections().primarySelection().bound(harness.controller.tableDataController().tableRange());
}

// Takes both corner cells as included and adds one to the far corner, because a Range2D ends
// before its end. For example, cells({1, 1}, {3, 4}) runs from {1, 1} to {4, 5}.
Range2D cells(IntVector2 from, IntVector2 to) { return {from, {to.x + 1, to.y + 1}}; }

// The press alone must leave the selection empty, so the state is read once between press and
// release.
TEST(BodyGestures, AClickSelectsOnReleaseAndTakesFocus) {
  TableHarness harness;
  harness.press(harness.centerOf({2, 3}));
  EXPECT_FALSE(harness.selections().selectionsVisible());
  harness.release(harness.centerOf({2, 3}));
  ASSERT_TRUE(harness.selections().selectionsVisible());
  EXPECT_EQ(harness.selections().selections().size(), 1u);
  EXPECT_EQ(rectOfPrimary(harness), cells({2, 3}, {2, 3}));
  EXPECT_TRUE(harness.table->tableFocus().value().hasFocus);
}

// The clicks build on each other, so their order matters: each expectation depends on the
// selections left by the click before.
TEST(BodyGestures, ModifiersOfTheEventDecideReplaceExtendOrAdd) {
  TableHarness harness;
  harness.click(harness.centerOf({1, 1}));
  harness.click(harness.centerOf({3, 4}), Qt::ShiftModifier);
  EXPECT_EQ(rectOfPrimary(harness), cells({1, 1}, {3, 4}));
  // Extending moves the focus corner to {3, 4}, while the active cell stays at the anchor, {1, 1}.
  EXPECT_EQ(harness.selections().activeCellCoordinate(), (IntVector2{1, 1}));

  harness.click(harness.centerOf({0, 6}), Qt::MetaModifier);
  EXPECT_EQ(harness.selections().selections().size(), 2u);
  EXPECT_EQ(rectOfPrimary(harness), cells({0, 6}, {0, 6}));

  // The count stays at 2 because the newest selection grows from its anchor {0, 6} to {2, 7}. Had
  // Meta counted, a third selection would have appeared.
  harness.click(harness.centerOf({2, 7}), Qt::ShiftModifier | Qt::MetaModifier);  // Shift wins
  EXPECT_EQ(harness.selections().selections().size(), 2u);
  EXPECT_EQ(rectOfPrimary(harness), cells({0, 6}, {2, 7}));

  // Falling from two selections to one shows that this click replaced them like a plain one.
  harness.click(harness.centerOf({4, 2}), Qt::ControlModifier);  // Control plays no part
  EXPECT_EQ(harness.selections().selections().size(), 1u);
  EXPECT_EQ(rectOfPrimary(harness), cells({4, 2}, {4, 2}));

  // The auto drops the reference that selections() returns, so this is a copy. A reference would
  // follow the controller's state, and the comparison below would prove nothing.
  const auto before = harness.selections();
  for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
    harness.press(harness.centerOf({0, 0}), Qt::NoModifier, button);
    harness.release(harness.centerOf({0, 0}), Qt::NoModifier, button);
  }
  EXPECT_TRUE(harness.selections() == before);
}

TEST(BodyGestures, ADragSelectsFromThePressedCell) {
  TableHarness harness;
  const QRectF pressed = harness.table->cellRectInViewport({1, 1});
  // Pressed near the right edge; the drag is recognised over the neighbour.
  const QPointF start(pressed.right() - 3, pressed.center().y());
  // The press is 3 pixels inside column 1 and the move of 12 pixels ends 9 pixels into column 2.
  // The selection must still start at the pressed cell, not at the one where the drag was
  // recognised.
  harness.press(start);
  harness.moveTo(start + QPointF(12, 0));
  EXPECT_TRUE(harness.table->bodyGestures().isDragging());
  EXPECT_EQ(harness.selections().activeCellCoordinate(), (IntVector2{1, 1}));
  harness.moveTo(harness.centerOf({3, 2}));
  harness.moveTo(harness.centerOf({3, 2}) + QPointF(5, 5));  // within the cell: no update
  EXPECT_EQ(rectOfPrimary(harness), cells({1, 1}, {3, 2}));
  // A release treated as a click would shrink the selection to {3, 2} alone, so the rectangle is
  // compared again afterwards.
  harness.release(harness.centerOf({3, 2}));
  EXPECT_FALSE(harness.table->bodyGestures().isDragging());
  EXPECT_EQ(rectOfPrimary(harness), cells({1, 1}, {3, 2}));  // no click on release
}

TEST(BodyGestures, DraggingPastTheBottomScrollsAndTheSelectionFollows) {
  // 300 rows leave plenty of room to scroll down. Just three columns hold text, as selecting does
  // not depend on a cell having any.
  auto options = HarnessOptions::grid(20, 300, 3, 300);
  TableHarness harness(options);
  auto& vertical = harness.table->scrollModel().verticalPosition();
  const QRectF body = harness.table->scaffold().body;
  harness.press(harness.centerOf({1, 1}));
  harness.moveTo(harness.centerOf({1, 2}));
  // The move to the next row has already begun the drag. This one rests 5 pixels above the body's
  // lower edge, which is close enough to start scrolling.
  harness.moveTo(QPointF(body.left() + 150, body.bottom() - 5));
  EXPECT_TRUE(harness.controller.scroll().isAutoScrolling(Axis::vertical));
  // The pointer stays still from here on; the fake clock alone drives the scrolling, and the
  // selection has to grow with it.
  harness.clock.advance(400ms);
  EXPECT_GT(vertical.pixels(), 100);
  const auto& rows = harness.table->viewportContext().getAxisContextFor(Axis::vertical).value();
  // The scrollable range ends before its end, so the last row in it is end - 1. The context is
  // read after the clock has advanced and thus describes the scrolled position.
  EXPECT_EQ(harness.selections().primarySelection().focusCoordinate().y, rows.scrollableRange.end - 1);

  // A pointer far outside still maps to a cell of the table.
  harness.moveTo(QPointF(-5000, 99999));
  const auto focus = harness.selections().primarySelection().focusCoordinate();
  EXPECT_EQ(focus.x, 0);
  EXPECT_LE(focus.y, 300);

  harness.release(QPointF(-5000, 99999));
  EXPECT_FALSE(harness.controller.scroll().isAutoScrolling(Axis::vertical));
  EXPECT_FALSE(harness.controller.scroll().isAutoScrolling(Axis::horizontal));
  // The same 400 ms moved the table by more than 100 pixels during the drag. An unchanged offset
  // now shows that no scrolling step is left on the clock.
  const double stopped = vertical.pixels();
  harness.clock.advance(400ms);
  EXPECT_EQ(vertical.pixels(), stopped);
}

TEST(BodyGestures, ADoubleClickOpensTheEditorFrameOverTheCellAndFocusLossClosesIt) {
  TableHarness harness;
  harness.doubleClick(harness.centerOf({2, 4}));
  ASSERT_TRUE(harness.controller.inlineEditor().isOpen());
  EXPECT_EQ(*harness.controller.inlineEditor().coordinate(), (IntVector2{2, 4}));
  // The controller reports the editor as open straight after the double click. Draining runs the
  // queued work before the frame itself is examined.
  async::drainMicrotasks();
  auto& placer = harness.table->inlineEditorPlacer();
  ASSERT_TRUE(placer.isEditorShown());
  const QRectF cell = harness.table->cellRectInViewport({2, 4});
  // The frame's geometry is in window coordinates and the cell's rectangle in viewport
  // coordinates, so the corner is mapped before they are compared.
  const QPoint cellInWindow = harness.viewport()->mapTo(&harness.window, cell.topLeft().toPoint());
  EXPECT_EQ(placer.frame()->geometry(), QRect(cellInWindow, cell.size().toSize()));
  EXPECT_TRUE(placer.frame()->isVisible());

  // Focus moves to another widget of the window: the editor closes.
  auto* other = new QWidget(&harness.window);
  other->setFocusPolicy(Qt::StrongFocus);
  // A child added to a window that is already visible starts hidden, and a hidden widget cannot
  // hold the focus, so it is shown first.
  other->show();
  other->setFocus();
  QApplication::processEvents();
  EXPECT_FALSE(harness.controller.inlineEditor().isOpen());
  EXPECT_FALSE(placer.isEditorShown());
}

TEST(HeaderGestures, ClicksAndDragsSelectWholeColumnsAndRows) {
  auto options = HarnessOptions::grid(5, 20, 5, 20);
  TableHarness harness(options);
  const QRectF strip = harness.table->scaffold().columnHeaders;
  // Assumes columns 120 pixels wide and takes y = 24 as a height inside the header strip. Column 2
  // gives strip.left() + 300.
  auto columnCentre = [&](int column) { return QPointF(strip.left() + 120 * column + 60, 24); };
  harness.click(columnCentre(2));
  auto range = rectOfPrimary(harness);
  EXPECT_EQ(range.xRange(), Range(2, 3));
  EXPECT_EQ(range.yRange(), Range(0, 20));
  harness.clock.advance(1s);  // no double tap
  // Shift extends from column 2, selected above, through column 4, hence Range(2, 5) with its end
  // exclusive.
  harness.click(columnCentre(4), Qt::ShiftModifier);
  EXPECT_EQ(rectOfPrimary(harness).xRange(), Range(2, 5));
  harness.clock.advance(1s);

  const QRectF rows = harness.table->scaffold().rowHeaders;
  auto rowCentre = [&](int row) { return QPointF(rows.center().x(), rows.top() + 48 * row + 24); };
  // Pressing without modifiers starts a new selection, so nothing of the columns chosen above
  // remains. Rows 3 to 5 then span all five columns.
  harness.press(rowCentre(3));
  harness.moveTo(rowCentre(4));
  harness.moveTo(rowCentre(5));
  harness.release(rowCentre(5));
  range = rectOfPrimary(harness);
  EXPECT_EQ(range.yRange(), Range(3, 6));
  EXPECT_EQ(range.xRange(), Range(0, 5));
}

TEST(HeaderGestures, DraggingPastTheStripsEndScrollsAndTheSelectionFollows) {
  // Forty columns of 120 pixels are far wider than the 700-pixel window, so there is room to
  // scroll sideways.
  auto options = HarnessOptions::grid(40, 8, 3, 8);
  TableHarness harness(options);
  const QRectF strip = harness.table->scaffold().columnHeaders;
  harness.press({strip.left() + 180, 24});  // column B
  harness.moveTo({strip.left() + 300, 24});
  harness.moveTo({strip.right() - 10, 24});
  EXPECT_TRUE(harness.controller.scroll().isAutoScrolling(Axis::horizontal));
  harness.clock.advance(300ms);
  auto& horizontal = harness.table->scrollModel().horizontalPosition();
  EXPECT_GT(horizontal.pixels(), 100);
  const auto& columns = harness.table->viewportContext().getAxisContextFor(Axis::horizontal).value();
  const auto range = rectOfPrimary(harness).xRange();
  EXPECT_EQ(range.start, 1);
  // Both ends are exclusive, so they compare directly. The body test above subtracts one because
  // it looks at a focus coordinate, which names a cell.
  EXPECT_EQ(range.end, columns.scrollableRange.end);
  harness.release({strip.right() - 10, 24});
  EXPECT_FALSE(harness.controller.scroll().isAutoScrolling(Axis::horizontal));
}

TEST(HeaderGestures, ResizeHandlesReachSixPixelsAndResizesStopAtTheirLimits) {
  TableHarness harness;
  auto& columns = harness.table->headerGestures(Axis::horizontal);
  // Column 0 starts at the strip's left end and is 120 pixels wide. The positions below are
  // offsets from this edge, and it stays valid until the resize further down.
  const double edge = harness.table->scaffold().columnHeaders.left() + 120;  // column 0's trailing edge
  harness.hover({edge + 6, 24});
  EXPECT_TRUE(columns.showsResizeCursor());
  EXPECT_EQ(harness.viewport()->cursor().shape(), Qt::SplitHCursor);
  // Half a pixel beyond: a position only a scaled screen delivers, which the
  // window input (whole pixels) cannot give, so it goes straight to the viewport.
  QMouseEvent halfPixel(QEvent::MouseMove, QPointF(edge + 6.5, 24),
                        harness.viewport()->mapToGlobal(QPointF(edge + 6.5, 24)), Qt::NoButton, Qt::NoButton, {});
  // sendEvent delivers before it returns and leaves ownership with the caller, so the event can
  // live on the stack.
  QApplication::sendEvent(harness.viewport(), &halfPixel);
  EXPECT_FALSE(columns.showsResizeCursor());
  harness.hover({edge + 7, 24});
  EXPECT_FALSE(columns.showsResizeCursor());
  // The handle reaches to both sides of the edge, and on either side it belongs to the column that
  // ends there.
  ASSERT_TRUE(columns.resizeHandleAt({edge - 2, 24}).has_value());
  EXPECT_EQ(columns.resizeHandleAt({edge - 2, 24})->index, 0);

  auto& headerState = harness.controller.tableDataController().columns();
  harness.press({edge, 24});
  // 120 - 30 gives 90. The next move would give 120 - 300 = -180 and is held at the lower limit of
  // 40.
  harness.moveTo({edge - 30, 24});
  EXPECT_EQ(headerState.value().getHeaderExtentFor(0), 90);
  harness.moveTo({edge - 300, 24});
  EXPECT_EQ(headerState.value().getHeaderExtentFor(0), 40);
  // The width follows from the extent and pointer position at the press: 120 + 400 = 520. Adding
  // up the moves from the limited 40 would give 40 + 700 = 740 instead.
  harness.moveTo({edge + 400, 24});
  EXPECT_EQ(headerState.value().getHeaderExtentFor(0), 520);
  harness.release({edge + 400, 24});
  EXPECT_FALSE(harness.selections().selectionsVisible());  // resizing selects nothing

  const QRectF rows = harness.table->scaffold().rowHeaders;
  const double rowEdge = rows.top() + 48;
  harness.press({rows.center().x(), rowEdge});
  // 48 - 200 would be negative, so the row stops at 24, a lower limit of its own that differs from
  // the columns' 40.
  harness.moveTo({rows.center().x(), rowEdge - 200});
  harness.release({rows.center().x(), rowEdge - 200});
  EXPECT_EQ(harness.controller.tableDataController().rows().value().getHeaderExtentFor(0), 24);
}

class AutoFitTest : public ::testing::Test {
protected:
  AutoFitTest() {
    // The harness has already filled cell (1, 3) with "3:1". The longer text replaces it and makes
    // this the widest cell of column 1, so it decides the fitted width.
    harness.controller.cellsController().updateState(
        [](CellsModifier& m) { m.putCell(cell(1, 3, "a considerably longer text in this cell")); });
  }
  // Holds while the columns before this one are still 120 pixels wide. After an earlier column has
  // been fitted or resized, the result no longer points at the centre.
  [[nodiscard]] QPointF columnCentre(int column) const {
    return {harness.table->scaffold().columnHeaders.left() + 120 * column + 60, 24};
  }
  // Measures with the font of a default text delegate, which is what the harness uses when the
  // options name none. A fit must come out at the text's advance plus 17 pixels.
  [[nodiscard]] double fittedWidth() const {
    const QFontMetricsF metrics(textDelegate()->look().font);
    return metrics.horizontalAdvance("a considerably longer text in this cell") + 16 + 1;
  }
  [[nodiscard]] double widthOf(int column) {
    return harness.controller.tableDataController().columns().value().getHeaderExtentFor(column);
  }

  TableHarness harness;
};

TEST_F(AutoFitTest, TwoTapsOnAHeaderWithinTimeAndDistanceFitIt) {
  harness.click(columnCentre(1));
  // Something else is selected before the second tap: it must not select.
  harness.controller.selection().updateUserSelections(
      [](const UserSelectionState& s) { return s.resetSelectionsToACellSelection({4, 4}, {4, 4}); });
  // 400 ms and the 10 pixels below are still near enough for a double tap; the next test shows
  // that 600 ms or 30 pixels are not.
  harness.clock.advance(400ms);
  harness.click(columnCentre(1) + QPointF(10, 0));
  EXPECT_TRUE(harness.table->headerGestures(Axis::horizontal).isAutoFitting());
  // Still {4, 4}: the second tap started the fit and did not select column 1 again.
  EXPECT_EQ(harness.selections().activeCellCoordinate(), (IntVector2{4, 4}));
  // The fit measures after the next frame; a double tap meanwhile is dropped.
  harness.click(columnCentre(1));
  harness.click(columnCentre(1));
  EXPECT_TRUE(harness.table->headerGestures(Axis::horizontal).isAutoFitting());
  // The fit stays pending until this call, which repaints and then drains the microtasks, so the
  // width can be checked only afterwards.
  harness.frame();
  EXPECT_FALSE(harness.table->headerGestures(Axis::horizontal).isAutoFitting());
  EXPECT_NEAR(widthOf(1), fittedWidth(), 0.01);
}

TEST_F(AutoFitTest, TapsTooLateTooFarOrOnAnotherHeaderSelectTwice) {
  struct Case {
    std::chrono::milliseconds gap;
    QPointF offset;
    int secondColumn;
  };
  // Each case breaks one condition and keeps the others: too late, too far, then another header.
  // The 30-pixel offset stays inside column 1, whose edge is 60 pixels from its centre.
  for (const Case& c : {Case{600ms, {0, 0}, 1}, Case{100ms, {30, 0}, 1}, Case{100ms, {0, 0}, 2}}) {
    // Separates the cases. Without the pause, the last click of one case could pair with the first
    // click of the next and start a fit.
    harness.clock.advance(1s);
    harness.click(columnCentre(1));
    harness.clock.advance(c.gap);
    harness.click(columnCentre(c.secondColumn) + c.offset);
    harness.frame();
    EXPECT_EQ(widthOf(1), 120);
    EXPECT_EQ(rectOfPrimary(harness).xRange().start, c.secondColumn + (c.offset.x() > 0 ? 0 : 0));
  }
}

TEST_F(AutoFitTest, TwoTapsOnAResizeHandleFitItsHeaderAndSelectNothing) {
  const double edge = harness.table->scaffold().columnHeaders.left() + 240;  // column 1's trailing edge
  // The two taps lie over different columns, 2 pixels before the edge and 2 after it, yet both hit
  // column 1's handle and count as a pair.
  harness.click({edge - 2, 24});
  harness.clock.advance(200ms);
  harness.click({edge + 2, 24});
  harness.frame();
  EXPECT_NEAR(widthOf(1), fittedWidth(), 0.01);
  EXPECT_FALSE(harness.selections().selectionsVisible());
}

TEST_F(AutoFitTest, StartingAResizeForgetsAPendingFirstTap) {
  const double edge = harness.table->scaffold().columnHeaders.left() + 240;
  harness.click({edge, 24});
  // No time passes on the fake clock between these inputs, so elapsed time cannot be what discards
  // the first tap; the resize has to do it.
  harness.press({edge, 24});
  harness.moveTo({edge + 20, 24});
  harness.release({edge + 20, 24});
  EXPECT_EQ(widthOf(1), 140);
  harness.click({edge + 20, 24});  // a first tap again
  // A fit is carried out in a frame. Without this call the width would still read 140 even if the
  // last click had wrongly started one.
  harness.frame();
  EXPECT_EQ(widthOf(1), 140);
}

// A delegate whose measuring fails.
class FailingMeasureDelegate final : public CellDelegate {
  class Layout final : public CellLayout {
  public:
    // Painting does nothing and does not throw, so the table can be shown and repainted as usual
    // and the error comes from measuring alone.
    void paint(QPainter&, const QRectF&) override {}
    [[nodiscard]] QSizeF measure(std::optional<double>) const override {
      throw StateError("cannot measure");
    }
  };

public:
  [[nodiscard]] std::unique_ptr<CellLayout> getCellLayout(const VuduriCellPtr&) const override {
    return std::make_unique<Layout>();
  }
};

TEST(HeaderAutoFit, AFailedFitKeepsTheExtentAndEndsTheFit) {
  HarnessOptions options;
  options.delegate = std::make_shared<FailingMeasureDelegate>();
  TableHarness harness(options);
  // Set up before the taps, because the fit throws later, inside frame(), and the error is
  // reported as uncaught instead of reaching this test as an exception.
  async::UncaughtErrorCapture capture;
  const QPointF header(harness.table->scaffold().columnHeaders.left() + 60, 24);
  harness.click(header);
  harness.clock.advance(100ms);
  harness.click(header);
  harness.frame();
  // The flag must clear after a failure too: a double tap during a running fit is dropped, so a
  // flag left set would block later fits of the columns.
  EXPECT_FALSE(harness.table->headerGestures(Axis::horizontal).isAutoFitting());
  EXPECT_EQ(harness.controller.tableDataController().columns().value().getHeaderExtentFor(0), 120);
  EXPECT_TRUE(capture.contains("cannot measure"));
}

TEST(TableFocusLoss, SelectionsPointingPastTheTableComeBackInside) {
  TableHarness harness;
  harness.click(harness.centerOf({2, 3}));
  // Leaves the anchor at {2, 3} and the focus at {4, 7}, the last cell of the 5 × 8 grid, so that
  // a smaller table cuts off one corner and not the other.
  harness.click(harness.centerOf({4, 7}), Qt::ShiftModifier);
  ASSERT_TRUE(harness.table->tableFocus().value().isActive);
  auto* other = new QLineEdit(&harness.window);
  other->show();

  // Nothing beyond the table: losing focus changes nothing.
  int heard = 0;
  auto listening = harness.controller.selection().addListener([&] { ++heard; });
  other->setFocus();
  QApplication::processEvents();
  EXPECT_FALSE(harness.table->tableFocus().value().isActive);
  EXPECT_EQ(heard, 0);

  // The table needs the focus back, or there would be no second loss to react to.
  harness.table->setFocus();
  // Cuts the rows from 8 to 4, so row 3 is now the last. The focus {4, 7} has to come back to {4,
  // 3}, while the anchor {2, 3} is still inside and stays.
  harness.controller.tableDataController().rows().updateState(
      [](const VuduriHeaderState& s) { return s.copyWith(s.elasticCount(), 4); });
  other->setFocus();
  QApplication::processEvents();
  // The shrinking and the focus loss together notify listeners once.
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(harness.selections().primarySelection().focusCoordinate(), (IntVector2{4, 3}));
  EXPECT_EQ(harness.selections().activeCellCoordinate(), (IntVector2{2, 3}));
}

TEST(HoverTracking, TheHoveredCellChangesAtMostEvery35Milliseconds) {
  TableHarness harness;
  auto& hover = harness.table->hoverTracker();
  // The first position opens a 35 ms window and is the one published when it ends; later positions
  // within that window do not replace it.
  harness.hover(harness.centerOf({1, 1}));
  harness.hover(harness.centerOf({2, 2}));  // dropped: the window is open
  EXPECT_FALSE(hover.hoveredCell().has_value());
  harness.clock.advance(35ms);
  EXPECT_EQ(hover.hoveredCell(), (IntVector2{1, 1}));
  harness.hover(harness.centerOf({3, 3}));
  harness.clock.advance(34ms);
  EXPECT_EQ(hover.hoveredCell(), (IntVector2{1, 1}));
  harness.hover(harness.centerOf({4, 4}));
  // {3, 3} is waiting here with 1 ms left. Leaving clears the hovered cell immediately, without
  // waiting for the window to end.
  tandrel::testing::leaveWindow(harness.window.windowHandle());  // at once, the pending window dropped
  EXPECT_FALSE(hover.hoveredCell().has_value());
  // Passes the moment at which {3, 3} would have been published, to show that the pending position
  // does not bring a hover back.
  harness.clock.advance(10ms);
  EXPECT_FALSE(hover.hoveredCell().has_value());
}

TEST(TableWheel, TheWheelScrollsTheTable) {
  auto options = HarnessOptions::grid(5, 200, 5, 10);
  TableHarness harness(options);
  tandrel::testing::wheelAt(harness.window.windowHandle(), harness.inWindow({300, 200}), QPoint(0, -120));
  EXPECT_GT(harness.table->scrollModel().verticalPosition().pixels(), 0);
  // The scroll bar holds whole numbers while the position is a double, so the position is
  // truncated before the comparison.
  EXPECT_EQ(harness.table->verticalScrollBar()->value(),
            int(harness.table->scrollModel().verticalPosition().pixels()));
}

// Counts the wheel events that reach a widget.
class GestureWheelCounter final : public QObject {
public:
  int wheels = 0;

protected:
  // Returning false lets the event go on to the watched widget, so counting does not stop the page
  // from scrolling.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Wheel) ++wheels;
    return false;
  }
};

TEST(TableWheel, WhatTheTableCannotTakeIsLeftToTheScrollAreaAroundIt) {
  // A table that cannot scroll down, in a page that can: the table leaves
  // the event unaccepted, so that the application hands it on to the page.
  QScrollArea page;
  page.resize(700, 500);
  auto* content = new QWidget;
  content->setFixedSize(680, 700);
  // Nine columns of 120 pixels are wider than the 680-pixel table, while three rows of 48 fit
  // easily into its 400 pixels of height. The table can thus scroll sideways but not down.
  BasicVuduriController controller(9, 3);
  auto* table = new SliverVuduriTable(controller, textDelegate(), defaultVuduriStyle(), {}, {}, content);
  table->setGeometry(0, 100, 680, 400);
  page.setWidget(content);
  page.show();
  QApplication::processEvents();
  GestureWheelCounter reachingPage;
  // Qt passes an unaccepted wheel event up through the parent widgets, so one the table leaves
  // arrives at the page's viewport and is counted there.
  page.viewport()->installEventFilter(&reachingPage);
  // Whether the table kept a wheel turned over it.
  auto kept = [&](QPoint angle) {
    const int before = reachingPage.wheels;
    // The position is worked out on each call because the table moves within the window when the
    // page scrolls.
    tandrel::testing::wheelAt(tandrel::testing::windowOf(&page),
                              tandrel::testing::windowPosition(table->viewport(), QPoint(300, 150)), angle);
    return reachingPage.wheels == before;
  };
  EXPECT_FALSE(kept(QPoint(0, -120)));
  EXPECT_EQ(table->scrollModel().verticalPosition().pixels(), 0);
  EXPECT_GT(page.verticalScrollBar()->value(), 0);  // the page took it
  EXPECT_TRUE(kept(QPoint(-120, 0)));  // sideways the table itself scrolls
  EXPECT_GT(table->scrollModel().horizontalPosition().pixels(), 0);

  // At the page's end as well, a mostly downward trackpad swipe is
  // swallowed, because the table could still move sideways: nothing
  // outside scrolls by surprise, and nothing inside moves.
  page.verticalScrollBar()->setValue(page.verticalScrollBar()->maximum());
  // The turn of -120 above moved the table away from its left end, so a sideways part of the
  // opposite sign, such as 30, has somewhere to go.
  const double sideways = table->scrollModel().horizontalPosition().pixels();
  EXPECT_TRUE(kept(QPoint(30, -120)));
  EXPECT_EQ(table->scrollModel().horizontalPosition().pixels(), sideways);
  // The table refers to the controller, which is declared after the page and so destroyed before
  // it. Left to its parent, the table would outlive its controller.
  delete table;
}

TEST(GridActions, AScreenAboveTheTableOverridesAnAction) {
  TableHarness harness;
  std::vector<IntVector2> seen;
  // The action is set on the window, an ancestor of the table, and takes precedence over the
  // table's default for this intent.
  VuduriActions::of(&harness.window)
      .setAction<TableBodySelectionStartIntent>(
          [&](const TableBodySelectionStartIntent& intent, const ActionContext& context) {
            seen.push_back(intent.cell);
            // Without this call the default does not run, which is why the plain click below is
            // recorded but selects nothing.
            if (context.modifiers & Qt::AltModifier) context.callingAction();
          });
  harness.click(harness.centerOf({2, 2}));
  EXPECT_EQ(seen, (std::vector<IntVector2>{{2, 2}}));
  EXPECT_FALSE(harness.selections().selectionsVisible());
  harness.click(harness.centerOf({3, 1}), Qt::AltModifier);  // the override runs the default
  EXPECT_EQ(rectOfPrimary(harness), cells({3, 1}, {3, 1}));
  VuduriActions::of(&harness.window).removeAction<TableBodySelectionStartIntent>();
  harness.click(harness.centerOf({0, 0}));
  EXPECT_EQ(rectOfPrimary(harness), cells({0, 0}, {0, 0}));
  // The last click selected its cell without being recorded, so the removed override is no longer
  // consulted.
  EXPECT_EQ(seen.size(), 2u);
}

TEST(TableKeys, NoKeyChangesTheSelectionOrScrolls) {
  HarnessOptions options;
  options.rows = 200;
  TableHarness harness(options);
  // Starting at {1, 1} leaves cells on all sides, and 200 rows leave room to scroll, so a key that
  // did act would show an effect.
  harness.click(harness.centerOf({1, 1}));
  const auto before = harness.selections();
  for (Qt::Key key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_PageDown, Qt::Key_End, Qt::Key_A}) harness.pressKey(key);
  EXPECT_TRUE(harness.selections() == before);
  EXPECT_EQ(harness.table->scrollModel().verticalPosition().pixels(), 0);
}

}  // namespace
}  // namespace tandrel::data_grid::testing
