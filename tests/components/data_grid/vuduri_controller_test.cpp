/*
 * Checks the life of a grid controller without any view: its state at the start, its disposal, and
 * the rule that each sub-controller is supplied once and before it is used. The inline editor is
 * also tested alone, by counting its notifications.
 */
#include "components/data_grid/vuduri_controller.h"

#include <gtest/gtest.h>

namespace tandrel::data_grid {
namespace {

TEST(VuduriController, StartsWithAnInvisibleActiveCellAndAClosedEditor) {
  BasicVuduriController grid(3, 4);
  const auto& state = grid.selection().userSelectionState();
  EXPECT_FALSE(state.selectionsVisible());
  EXPECT_EQ(state.activeCellCoordinate(), (IntVector2{0, 0}));
  EXPECT_FALSE(grid.inlineEditor().isOpen());
  EXPECT_EQ(grid.inlineEditor().coordinate(), std::nullopt);
  EXPECT_EQ(grid.tableDataController().columns().value().count(), 3);
  EXPECT_EQ(&grid.scroll().parent(), &grid);
  grid.dispose();  // scroll was never attached: detaching is harmless
  EXPECT_TRUE(grid.cellsController().isDisposed());
}

TEST(VuduriInlineEditorController, OpeningTheSameCellAgainIsNoChange) {
  VuduriInlineEditorController editor;
  int notified = 0;
  auto sub = editor.addListener([&] { ++notified; });
  editor.open({2, 5});
  editor.open({2, 5});
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(editor.isOpen());
  EXPECT_EQ(editor.coordinate(), (IntVector2{2, 5}));
  editor.open({3, 5});
  editor.close();
  // One for each real change: opening {2, 5}, moving to {3, 5}, closing.
  EXPECT_EQ(notified, 3);
  EXPECT_FALSE(editor.isOpen());
  EXPECT_EQ(editor.coordinate(), std::nullopt);
}

// Supplies cells in its constructor and again on request, and leaves the other sub-controllers
// out, so both misuses can be tried on one object.
class TwiceSupplied final : public VuduriController {
public:
  TwiceSupplied() { setCellsController(std::make_unique<VuduriCellsController>()); }
  void supplyCellsAgain() { setCellsController(std::make_unique<VuduriCellsController>()); }
};

TEST(VuduriController, SubControllersAreSuppliedOnce) {
  TwiceSupplied grid;
  try {
    grid.supplyCellsAgain();
    FAIL() << "no error";
  } catch (const StateError& e) {
    EXPECT_NE(std::string(e.what()).find("cellsController"), std::string::npos);
  }
  // The table data controller was not supplied, and reading it throws instead of giving a null
  // reference.
  EXPECT_THROW((void)grid.tableDataController(), StateError);
}

}  // namespace
}  // namespace tandrel::data_grid
