// The in-memory table on the offscreen platform: cells from rows of texts,
// the rows it reports as selected, when it keeps or replaces its controller,
// its height, and where wheel turns go.

#include "components/data_grid/in_memory/in_memory_table.h"

#include "async/event_loop.h"
#include "components/data_grid/dataset/shared_cell_data.h"
#include "components/data_grid/dataset/shared_grid.h"
#include "components/data_grid/widgets/sliver_vuduri_table.h"

#include <QApplication>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace tandrel::data_grid {
namespace {

QList<QStringList> numberedRows(int count) {
  QList<QStringList> rows;
  for (int i = 0; i < count; ++i) rows.push_back({QString("r%1").arg(i), QString::number(i * 10)});
  return rows;
}

class InMemoryTableTest : public ::testing::Test {
protected:
  InMemoryTable& show(InMemoryTableOptions options) {
    window.resize(700, 600);
    if (!window.layout()) new QVBoxLayout(&window);
    auto* table = new InMemoryTable(std::move(options));
    window.layout()->addWidget(table);
    window.layout()->setAlignment(table, Qt::AlignTop);
    window.show();
    QApplication::processEvents();
    async::drainMicrotasks();
    return *table;
  }

  static const SharedVuduriCellData* cellAt(const InMemoryTable& table, std::int64_t x, std::int64_t y) {
    return asSharedCell(table.controller()->cellsController().cellMatrixReadOnly().elementAt(x, y).get());
  }

  QWidget window;
};

TEST_F(InMemoryTableTest, CellsAreTheRowsTextsCutOrPaddedToTheColumns) {
  InMemoryTableOptions options;
  options.columns = {"a", "b", "c"};
  options.rows = {{"1"}, {"4", "5", "6", "7"}};
  auto& table = show(options);
  ASSERT_NE(table.view(), nullptr);
  EXPECT_EQ(table.controller()->rowCount(), 2);
  EXPECT_EQ(table.cellText(1, 2), "6");
  EXPECT_EQ(table.cellText(0, 2), "");
  ASSERT_NE(cellAt(table, 1, 1), nullptr);
  EXPECT_EQ(cellAt(table, 1, 1)->value(), ArrowValue("5"));
  EXPECT_EQ(cellAt(table, 1, 1)->display(), ColumnDisplay::text);
  EXPECT_EQ(cellAt(table, 0, 1)->id(), "1:0");
  // The missing field is an empty text: nothing to show.
  EXPECT_TRUE(cellAt(table, 2, 0) == nullptr || cellAt(table, 2, 0)->isEmpty());
  EXPECT_EQ(cellAt(table, 3, 1), nullptr);  // the fourth field has no column
  EXPECT_TRUE(table.controller()->columnDisplays().empty());
  // Every column is measured to its text; rows keep the default height.
  EXPECT_TRUE(table.view()->options().autoSizeColumns);
  EXPECT_EQ(table.view()->options().maximumHeight, 420);
  EXPECT_FALSE(table.view()->options().showRowHeaders);

  // Without columns nothing is shown and nothing is reported.
  int reports = 0;
  InMemoryTableOptions none;
  none.rows = {{"x"}};
  none.onSelectionChanged = [&](const std::vector<std::int64_t>&) { ++reports; };
  auto& empty = show(none);
  EXPECT_EQ(empty.view(), nullptr);
  EXPECT_EQ(empty.controller(), nullptr);
  EXPECT_EQ(empty.sizeHint(), QSize(0, 0));
  EXPECT_EQ(empty.height(), 0);
  EXPECT_EQ(reports, 0);
}

TEST_F(InMemoryTableTest, ReportsTheSelectedRowsInTheOrderFirstSelected) {
  std::vector<std::int64_t> reported{-1};
  InMemoryTableOptions options;
  options.columns = {"name", "n"};
  options.rows = numberedRows(8);
  options.showRowNumbers = true;
  options.onSelectionChanged = [&](const std::vector<std::int64_t>& rows) { reported = rows; };
  auto& table = show(options);
  auto& selection = table.controller()->selection();
  const auto cells = [](IntVector2 a, IntVector2 b) { return CellUserSelectionModel::fromAnchorFocus(a, b); };
  const struct {
    const char* what;
    std::function<UserSelectionState(const UserSelectionState&)> change;
    std::vector<std::int64_t> rows;
  } cases[] = {
      {"rows 2 to 4 by their headers",
       [](const UserSelectionState& s) { return s.resetSelectionsToHeaderSelection(4, Axis::vertical, 2); }, {2, 3, 4}},
      {"whole columns",
       [](const UserSelectionState& s) { return s.resetSelectionsToHeaderSelection(0, Axis::horizontal, 1); }, {}},
      {"cells over rows 0 and 1, then row 5",
       [&](const UserSelectionState& s) {
         return s.resetSelectionsToACellSelection({1, 1}, {0, 0})
             .addSelection(HeaderUserSelectionModel::fromAnchorFocus(5, Axis::vertical, 5));
       },
       {0, 1, 5}},
      {"overlapping selections, each row once",
       [&](const UserSelectionState& s) {
         return s.replaceSelections({cells({0, 3}, {1, 6}), cells({0, 1}, {0, 4})});
       },
       {3, 4, 5, 6, 1, 2}},
      {"the whole table", [](const UserSelectionState& s) { return s.resetSelectionsToTableSelection(); },
       {0, 1, 2, 3, 4, 5, 6, 7}},
      {"a cell beyond the last row",
       [&](const UserSelectionState& s) { return s.replaceSelections({cells({0, 8}, {1, 9})}); }, {}},
  };
  for (const auto& c : cases) {
    selection.updateUserSelections(c.change);
    EXPECT_EQ(reported, c.rows) << c.what;
  }
}

TEST_F(InMemoryTableTest, EqualRowsKeepTheControllerAndAChangedTextReplacesIt) {
  InMemoryTableOptions options;
  options.columns = {"name", "n"};
  options.rows = numberedRows(3);
  auto& table = show(options);
  auto first = table.controller();
  first->selection().updateUserSelections(
      [](const UserSelectionState& s) { return s.resetSelectionsToACellSelection({0, 1}, {1, 2}); });

  // Equal texts in new lists, and another height: the same controller and
  // selection, the grid laid out anew.
  options.height = 200;
  options.rows = numberedRows(3);
  table.setOptions(options);
  EXPECT_EQ(table.controller(), first);
  EXPECT_TRUE(first->selection().userSelectionState().selectionsVisible());
  EXPECT_EQ(table.view()->options().maximumHeight, 200);

  options.rows[1][1] = "changed";
  table.setOptions(options);
  ASSERT_NE(table.controller(), first);
  EXPECT_TRUE(first->isDisposed());
  EXPECT_FALSE(table.controller()->selection().userSelectionState().selectionsVisible());
  EXPECT_EQ(table.view()->controller(), table.controller());
  EXPECT_EQ(cellAt(table, 1, 1)->value(), ArrowValue("changed"));
  QApplication::processEvents();
  async::drainMicrotasks();
}

TEST_F(InMemoryTableTest, HeightIsAtMostTheOptionOrTheRowsWhenShrinkWrapped) {
  InMemoryTableOptions options;
  options.columns = {"name", "n"};
  options.rows = numberedRows(40);
  options.height = 300;
  auto& capped = show(options);
  EXPECT_EQ(capped.view()->height(), 300);
  EXPECT_EQ(capped.sizeHint().height(), 300 + 8);
  // Sized on the vertical axis only, it fills the width.
  EXPECT_EQ(capped.view()->table().width(), capped.view()->width());
  EXPECT_GT(capped.view()->width(), 600);

  options.rows = numberedRows(2);
  options.shrinkWrapHeight = true;
  auto& wrapped = show(options);
  const double rows = wrapped.controller()->tableDataController().rows().value().extent();
  EXPECT_EQ(wrapped.view()->height(), int(std::ceil(rows + 49)));
  EXPECT_LT(wrapped.view()->height(), 300);
}

TEST_F(InMemoryTableTest, WheelTurnsGoWhereTheLocksSay) {
  const auto turn = [](QWidget* target) {
    const QPointF at(100, 100);
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(0, 0), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
    return wheel.isAccepted();
  };
  const struct {
    bool lockScroll;
    bool lockEnclosingScroll;
    bool gridScrolls;
    bool keptAtTheEnd;  // a turn the grid cannot take stops at the table
  } cases[] = {{false, false, true, false}, {true, false, false, false}, {false, true, true, true}};
  for (const auto& c : cases) {
    InMemoryTableOptions options;
    options.columns = {"name", "n"};
    options.rows = numberedRows(60);
    options.height = 300;
    options.lockScroll = c.lockScroll;
    options.lockEnclosingScroll = c.lockEnclosingScroll;
    auto& table = show(options);
    auto& grid = table.view()->table();
    const bool taken = turn(grid.viewport());
    EXPECT_EQ(taken, c.gridScrolls) << c.lockScroll << c.lockEnclosingScroll;
    EXPECT_EQ(grid.scrollModel().verticalPosition().pixels() > 0, c.gridScrolls);
    // Where the application hands what the grid left.
    EXPECT_EQ(turn(&table), c.keptAtTheEnd);
    delete &table;
  }
}

}  // namespace
}  // namespace tandrel::data_grid
