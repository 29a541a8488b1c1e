// The inline editor's frame: where it opens, what it keeps while the table
// scrolls, how it stays inside the window, and the overlap it reports.

#include "grid_widget_test_support.h"

#include "components/data_grid/widgets/inline_editor.h"
#include "components/data_grid/widgets/inline_editor_placer.h"

#include <gtest/gtest.h>

namespace tandrel::data_grid::testing {
namespace {

using namespace std::chrono_literals;

CellPositionResult cellAt(double left, double top, double width, double height) {
  return {false, false, left, top, width, height};
}

TEST(InlineEditorGeometry, TheCellRectangleStaysBelowTheHeadersAndInsideTheWindow) {
  const QSizeF window(800, 600);
  // A cell in view: at its place in the window.
  EXPECT_EQ(inlineEditorCellRect(cellAt(120, 96, 120, 48), window, {10, 20}, 48, 48, 0, 0),
            QRectF(10 + 48 + 120, 20 + 48 + 96, 120, 48));
  // Partly under the column headers: pushed down to just below them.
  EXPECT_EQ(inlineEditorCellRect(cellAt(0, 0, 120, 48), window, {10, 20}, 48, 48, 0, -30)->top(), 20 + 48);
  // Partly scrolled out to the left: no further left than the row-header
  // width from the window's edge, whatever the table's place.
  EXPECT_EQ(inlineEditorCellRect(cellAt(0, 0, 120, 48), window, {10, 20}, 48, 48, -100, 0)->left(), 48);
  // Too close to the window's right and bottom edges: moved back inside.
  const auto low = inlineEditorCellRect(cellAt(700, 560, 120, 48), window, {0, 0}, 48, 48, 0, 0);
  EXPECT_EQ(low->right(), 800);
  EXPECT_EQ(low->bottom(), 600);
  EXPECT_FALSE(inlineEditorCellRect(CellPositionResult::offscreen(true, false), window, {}, 48, 48, 0, 0));

  // The editor leans right for right-aligned content and stays in the window.
  EXPECT_EQ(positionInlineEditor({100, 100, 120, 48}, Qt::AlignRight | Qt::AlignVCenter, {200, 48}, window),
            QPointF(20, 100));
  EXPECT_EQ(positionInlineEditor({100, 100, 120, 48}, Qt::AlignLeft | Qt::AlignVCenter, {200, 48}, window),
            QPointF(100, 100));
  EXPECT_EQ(positionInlineEditor({700, 580, 120, 48}, Qt::AlignLeft, {200, 60}, window), QPointF(600, 540));
}

// An editor that asks for more room than a cell has.
QWidget* wideEditor(QWidget* parent, const InlineEditorArguments&) {
  auto* editor = new QWidget(parent);
  editor->setMinimumSize(260, 30);
  editor->setObjectName("wideEditor");
  return editor;
}

class RightAligned final : public CellDelegate {
public:
  [[nodiscard]] std::unique_ptr<CellLayout> getCellLayout(const VuduriCellPtr& cell) const override {
    return textDelegate()->getCellLayout(cell);
  }
  [[nodiscard]] Qt::Alignment editorAlignment(const VuduriCellData*) const override {
    return Qt::AlignRight | Qt::AlignVCenter;
  }
};

TEST(InlineEditorFrameTest, OpensOverTheCellAndStaysWhileTheTableScrolls) {
  auto options = HarnessOptions::grid(5, 100, 5, 20);
  TableHarness harness(options);
  harness.controller.inlineEditor().open({1, 2});
  harness.frame();
  auto& placer = harness.table->inlineEditorPlacer();
  auto* frame = placer.frame();
  ASSERT_NE(frame, nullptr);
  const QRect opened = frame->geometry();
  const QRectF cell = harness.table->cellRectInViewport({1, 2});
  EXPECT_EQ(opened.topLeft(), harness.viewport()->mapTo(&harness.window, cell.topLeft().toPoint()));
  EXPECT_TRUE(frame->overlap().value().overlapCell);
  EXPECT_TRUE(frame->overlap().value().overlapTable);

  harness.table->scrollModel().verticalPosition().jumpTo(20);
  harness.table->ensureLayout();
  async::drainMicrotasks();
  EXPECT_EQ(frame->geometry().topLeft(), opened.topLeft());

  // A column widened while editing widens the frame; its place stays.
  harness.controller.tableDataController().columns().updateState(
      [](const VuduriHeaderState& s) { return s.setHeaderExtent(1, 200); });
  async::drainMicrotasks();
  EXPECT_EQ(frame->geometry().width(), 200);
  EXPECT_EQ(frame->geometry().topLeft(), opened.topLeft());

  // Opening the same cell again keeps the frame; another cell replaces it.
  harness.controller.inlineEditor().open({1, 2});
  EXPECT_EQ(placer.frame(), frame);
  harness.controller.inlineEditor().open({3, 3});
  EXPECT_NE(placer.frame(), frame);
  harness.controller.inlineEditor().close();
  EXPECT_FALSE(placer.isEditorShown());
}

TEST(InlineEditorFrameTest, AWideEditorOfRightAlignedContentGrowsToTheLeft) {
  HarnessOptions options;
  options.delegate = std::make_shared<RightAligned>();
  options.editor = wideEditor;
  TableHarness harness(options);
  harness.controller.inlineEditor().open({2, 1});
  async::drainMicrotasks();
  auto* frame = harness.table->inlineEditorPlacer().frame();
  ASSERT_NE(frame, nullptr);
  const QRectF cell = harness.table->cellRectInViewport({2, 1});
  const QPoint cellRight = harness.viewport()->mapTo(&harness.window, cell.topRight().toPoint());
  EXPECT_EQ(frame->geometry().width(), 260 + 2 * 2);  // the editor inside a 2-pixel border
  EXPECT_EQ(frame->geometry().left() + frame->geometry().width(), cellRight.x());
  ASSERT_NE(frame->content(), nullptr);
  EXPECT_EQ(frame->content()->objectName(), "wideEditor");
}

TEST(InlineEditorFrameTest, ACellOutOfViewOpensAtTheWindowsCorner) {
  HarnessOptions options;
  options.rows = 500;
  TableHarness harness(options);
  harness.controller.inlineEditor().open({0, 400});
  harness.frame();
  auto* frame = harness.table->inlineEditorPlacer().frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->geometry().topLeft(), QPoint(0, 0));
  EXPECT_EQ(frame->minimumEditorSize(), QSizeF(0, 0));
  EXPECT_FALSE(frame->overlap().value().overlapCell);
}

}  // namespace
}  // namespace tandrel::data_grid::testing
