// The in-memory table on the offscreen platform: cells from rows of texts,
// the rows it reports as selected, when it keeps or replaces its controller,
// rows updated in place against a table made afresh, its height, and where
// wheel turns go.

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

// Row 3 is {"r3", "30"}. No two rows share a text, so a row shown in the wrong place is noticed.
QList<QStringList> numberedRows(int count) {
  QList<QStringList> rows;
  for (int i = 0; i < count; ++i) rows.push_back({QString("r%1").arg(i), QString::number(i * 10)});
  return rows;
}

// Puts tables into one window per test. The window owns them, so those a test does not delete go
// with the fixture.
class InMemoryTableTest : public ::testing::Test {
protected:
  // Returns the table once it is laid out and its queued work is done, so that sizes and cells can
  // be checked at once. The reference holds until the window goes or the caller deletes the table.
  InMemoryTable& show(InMemoryTableOptions options) {
    window.resize(700, 600);
    // Made on the first call; later calls add their table to the same layout.
    if (!window.layout()) new QVBoxLayout(&window);
    auto* table = new InMemoryTable(std::move(options));
    window.layout()->addWidget(table);
    // Keeps the table at its own preferred height at the top instead of stretching it over the
    // window, which the checks of height need. The width is still filled.
    window.layout()->setAlignment(table, Qt::AlignTop);
    window.show();
    QApplication::processEvents();
    // Comes after the events, as handling them may queue further microtasks.
    async::drainMicrotasks();
    return *table;
  }

  // Held: a cell is made when it is read.
  static std::shared_ptr<const SharedVuduriCellData> cellAt(const InMemoryTable& table, std::int64_t x,
                                                            std::int64_t y) {
    auto cell = table.controller()->cellsController().cellMatrixReadOnly().elementAt(x, y);
    // A place without a cell and a cell of another kind both give null, so the static cast is
    // reached only by a cell that has been checked.
    return asSharedCell(cell.get()) ? std::static_pointer_cast<const SharedVuduriCellData>(cell) : nullptr;
  }

  QWidget window;
};

TEST_F(InMemoryTableTest, CellsAreTheRowsTextsCutOrPaddedToTheColumns) {
  InMemoryTableOptions options;
  options.columns = {"a", "b", "c"};
  // One row is shorter than the three columns and one is longer.
  options.rows = {{"1"}, {"4", "5", "6", "7"}};
  auto& table = show(options);
  ASSERT_NE(table.view(), nullptr);
  EXPECT_EQ(table.controller()->rowCount(), 2);
  // cellText takes the row first, whereas cellAt takes the column first: this is row 1, column 2.
  EXPECT_EQ(table.cellText(1, 2), "6");
  EXPECT_EQ(table.cellText(0, 2), "");
  ASSERT_NE(cellAt(table, 1, 1), nullptr);
  EXPECT_EQ(cellAt(table, 1, 1)->value(), ArrowValue("5"));
  EXPECT_EQ(cellAt(table, 1, 1)->display(), ColumnDisplay::text);
  // The id is row, then column, so x 0 in row 1 is "1:0".
  EXPECT_EQ(cellAt(table, 0, 1)->id(), "1:0");
  // The missing field is an empty text: nothing to show.
  EXPECT_TRUE(cellAt(table, 2, 0) == nullptr || cellAt(table, 2, 0)->isEmpty());
  EXPECT_EQ(cellAt(table, 3, 1), nullptr);  // the fourth field has no column
  EXPECT_TRUE(table.controller()->columnDisplays().empty());
  // Every column is measured to its text; rows keep the default height.
  EXPECT_TRUE(table.view()->options().autoSizeColumns);
  // No height was given, so this is the default limit.
  EXPECT_EQ(table.view()->options().maximumHeight, 420);
  EXPECT_FALSE(table.view()->options().showRowHeaders);

  // Without columns nothing is shown and nothing is reported.
  int reports = 0;
  // Rows alone do not bring up a grid: with no columns there is neither view nor controller, and
  // the table takes no space.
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
  // Starts with a row that cannot exist, so a callback that is never called cannot pass for a
  // report.
  std::vector<std::int64_t> reported{-1};
  InMemoryTableOptions options;
  options.columns = {"name", "n"};
  options.rows = numberedRows(8);
  options.showRowNumbers = true;
  options.onSelectionChanged = [&](const std::vector<std::int64_t>& rows) { reported = rows; };
  auto& table = show(options);
  auto& selection = table.controller()->selection();
  // The two corners in {column, row} form, both included: {0, 3} to {1, 6} covers the rows 3, 4, 5
  // and 6.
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
         // The focus lies above the anchor, yet the rows come out ascending as 0 and 1; row 5
         // follows because its selection was added later.
         return s.resetSelectionsToACellSelection({1, 1}, {0, 0})
             .addSelection(HeaderUserSelectionModel::fromAnchorFocus(5, Axis::vertical, 5));
       },
       {0, 1, 5}},
      {"overlapping selections, each row once",
       [&](const UserSelectionState& s) {
         // The first selection gives 3 to 6. The second covers 1 to 4, of which 3 and 4 are
         // already listed, so just 1 and 2 are appended.
         return s.replaceSelections({cells({0, 3}, {1, 6}), cells({0, 1}, {0, 4})});
       },
       {3, 4, 5, 6, 1, 2}},
      {"the whole table", [](const UserSelectionState& s) { return s.resetSelectionsToTableSelection(); },
       {0, 1, 2, 3, 4, 5, 6, 7}},
      {"a cell beyond the last row",
       [&](const UserSelectionState& s) { return s.replaceSelections({cells({0, 8}, {1, 9})}); }, {}},
  };
  // The cases share one table, and each change replaces the whole selection, so nothing carries
  // over. The report is expected at once, without draining any queue. The last case follows the
  // whole table and must bring the list back to empty, as the eight rows end at 7.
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
  // Kept so that it can be compared with the table's controller later and asked whether it was
  // disposed.
  auto first = table.controller();
  // The selection lives in the controller, so it also shows which controller is in use: it
  // survives as long as the controller is kept and is absent from a new one.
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

  // A single changed text is enough for setOptions to replace the controller and lose the
  // selection. updateRows, tested further down, keeps both.
  options.rows[1][1] = "changed";
  table.setOptions(options);
  ASSERT_NE(table.controller(), first);
  EXPECT_TRUE(first->isDisposed());
  EXPECT_FALSE(table.controller()->selection().userSelectionState().selectionsVisible());
  // The view must have moved to the new controller too, since the old one is disposed.
  EXPECT_EQ(table.view()->controller(), table.controller());
  EXPECT_EQ(cellAt(table, 1, 1)->value(), ArrowValue("changed"));
  // Lets whatever the replacement queued run while the window still exists.
  QApplication::processEvents();
  async::drainMicrotasks();
}

// What a grid shows: each cell's text, the column widths and row heights.
struct InMemoryTableShown {
  // Indexed by row, then column.
  std::vector<std::vector<QString>> cells;
  std::vector<double> columns;
  std::vector<double> rows;
  // Compares the extents exactly, without a tolerance: a table updated in place must arrive at the
  // very same widths and heights.
  bool operator==(const InMemoryTableShown&) const = default;
};

// Reads from the controller and not from the widgets, so rows out of sight are included. For rows
// made when read, this reads all of them.
InMemoryTableShown inMemoryTableShown(const InMemoryTable& table) {
  InMemoryTableShown shown;
  const auto& controller = *table.controller();
  const auto& data = controller.tableDataController();
  const auto& matrix = controller.cellsController().cellMatrixReadOnly();
  // The data's own count, which leaves out elastic rows.
  for (std::int64_t y = 0; y < data.rows().value().count(); ++y) {
    auto& row = shown.cells.emplace_back();
    for (std::int64_t x = 0; x < std::int64_t(table.columnCount()); ++x) {
      const auto cell = matrix.elementAt(x, y);
      const auto* shared = asSharedCell(cell.get());
      // A place without a cell is recorded as a null QString, which compares equal to an empty
      // text, so a missing cell and an empty one count as the same.
      row.push_back(shared ? shared->preview() : QString());
    }
    shown.rows.push_back(data.rows().value().getHeaderExtentFor(y));
  }
  for (std::int64_t x = 0; x < std::int64_t(table.columnCount()); ++x) {
    shown.columns.push_back(data.columns().value().getHeaderExtentFor(x));
  }
  return shown;
}

// Rows whose texts are made when first read, counting how many were.
class InMemoryTableCountedRow final : public InMemoryTableRow {
public:
  // The counter is borrowed and has to outlive the reads. Null turns the counting off.
  InMemoryTableCountedRow(QStringList texts, int* made) : texts_(std::move(texts)), made_(made) {}
  [[nodiscard]] const QStringList& texts() const override {
    // Counts the first read alone, so the total is the number of rows touched and not the number
    // of reads.
    if (!read_ && made_) ++*made_;
    read_ = true;
    return texts_;
  }

private:
  QStringList texts_;
  int* made_;
  // Mutable because texts() is const but has to remember that it was called.
  mutable bool read_ = false;
};

// Makes new row objects on each call, so two calls with equal texts share no pointers. A test that
// wants a row to count as the same one must pass on the pointer itself.
std::vector<InMemoryTableRowPtr> inMemoryTableLazyRows(const QList<QStringList>& rows, int* made = nullptr) {
  std::vector<InMemoryTableRowPtr> out;
  for (const auto& row : rows) out.push_back(std::make_shared<const InMemoryTableCountedRow>(row, made));
  return out;
}

TEST_F(InMemoryTableTest, RowsMadeWhenReadAreMadeOnlyForTheFittedAndShownOnes) {
  InMemoryTableOptions options;
  options.columns = {"name", "n"};
  options.fittedRows = 20;
  options.height = 300;
  // Shown without rows first; the rows made when read come in through updateRows and not through
  // the options.
  auto& table = show(options);
  int made = 0;
  table.updateRows(inMemoryTableLazyRows(numberedRows(5000), &made));
  QApplication::processEvents();
  // Paints immediately, so the rows in view have been read before the count is checked.
  table.view()->repaint();
  EXPECT_EQ(table.rowCount(), 5000);
  // The 20 fitted rows must be read to measure the columns. A grid at most 300 high shows few
  // rows, so 100 leaves ample room while still catching a pass over all 5000.
  EXPECT_GE(made, 20);
  EXPECT_LT(made, 100) << "rows out of sight are made";
  // Reads a row far out of sight, which makes it, so this has to come after the checks of the
  // count.
  EXPECT_EQ(table.cellText(4321, 0), "r4321");
  EXPECT_TRUE(table.options().rows.isEmpty());
  // Rows of texts take over again.
  options.rows = numberedRows(2);
  table.setOptions(options);
  EXPECT_EQ(table.rowCount(), 2);
  EXPECT_EQ(table.cellText(1, 0), "r1");
}

TEST_F(InMemoryTableTest, RowsUpdatedInPlaceShowWhatATableMadeAfreshShows) {
  // Plain numbered rows, with the first text of row `at` replaced by `wide`. The default -1 leaves
  // them plain.
  const auto rows = [](int count, const QString& wide = {}, int at = -1) {
    QList<QStringList> out = numberedRows(count);
    if (at >= 0 && at < count) out[at][0] = wide;
    return out;
  };
  // Too long for the 160 allowed below, so it drives the column to its limit and makes rows wrap.
  const QString wide = QString("a much wider text that wraps in a narrow column ").repeated(3);
  const struct {
    const char* what;
    QList<QStringList> before;
    QList<QStringList> after;
  } cases[] = {
      {"rows come after the fitted ones, one of them wide", rows(6), rows(9, wide, 7)},
      {"a wide row comes among the fitted ones", rows(2), rows(4, wide, 3)},
      {"a fitted row changes", rows(6), rows(6, wide, 1)},
      {"a row past the fitted ones changes", rows(8, wide, 6), rows(8, "r6", 6)},
      {"rows go from the end", rows(9, wide, 2), rows(3)},
      {"every row goes", rows(5), {}},
      {"rows come to an empty table", {}, rows(6, wide, 0)},
      {"short rows", rows(6), {{"x"}, {}, {"y", "z", "beyond"}}},
  };
  // Every case runs twice, with rows given as texts and with rows made when read.
  for (const bool madeWhenRead : {false, true}) {
    for (const auto& c : cases) {
      InMemoryTableOptions options;
      options.columns = {"name", "n"};
      options.maxColumnWidth = 160;
      // Rows 0 to 3 determine the widths. A wide text arriving in row 7 must leave them alone, one
      // arriving in row 3 must widen the column, and rows that go or change must let it narrow
      // again.
      options.fittedRows = 4;
      options.rows = madeWhenRead ? QList<QStringList>() : c.before;
      auto& updated = show(options);
      // Rows made when read: those equal to the rows before are the same rows.
      const auto before = inMemoryTableLazyRows(c.before);
      auto after = inMemoryTableLazyRows(c.after);
      // Unchanged rows keep their pointer and changed or added ones get a new object. The shorter
      // list bounds the loop, as rows beyond it have no counterpart.
      for (qsizetype i = 0; i < std::min(c.before.size(), c.after.size()); ++i) {
        if (c.before[i] == c.after[i]) after[std::size_t(i)] = before[std::size_t(i)];
      }
      if (madeWhenRead) updated.updateRows(before);
      const auto controller = updated.controller();
      // Selects a cell before the update. Together with the controller's identity this proves the
      // update was made in place, even when every row goes.
      controller->selection().updateUserSelections(
          [](const UserSelectionState& s) { return s.resetSelectionsToACellSelection({0, 0}, {0, 0}); });
      if (madeWhenRead) {
        updated.updateRows(after);
      } else {
        updated.updateRows(c.after);
      }
      QApplication::processEvents();
      // The reference is built from plain texts in both runs, so rows made when read are also
      // measured against an ordinary table.
      options.rows = c.after;
      auto& fresh = show(options);
      SCOPED_TRACE(madeWhenRead ? "rows made when read" : "rows of texts");
      EXPECT_EQ(updated.controller(), controller) << c.what;
      EXPECT_TRUE(controller->selection().userSelectionState().selectionsVisible()) << c.what;
      EXPECT_EQ(updated.rowCount(), fresh.rowCount()) << c.what;
      EXPECT_EQ(updated.view()->rowCount(), c.after.size()) << c.what;
      // Covers the cells, widths and heights in one comparison, including rows that are out of
      // sight.
      EXPECT_TRUE(inMemoryTableShown(updated) == inMemoryTableShown(fresh)) << c.what;
      EXPECT_EQ(updated.sizeHint(), fresh.sizeHint()) << c.what;
      // Both tables leave the window, so the next case is not laid out next to them.
      delete &updated;
      delete &fresh;
    }
  }
}

TEST_F(InMemoryTableTest, ColumnsAreFittedOnTheFirstRowsOnly) {
  InMemoryTableOptions options;
  options.columns = {"name", "n"};
  options.fittedRows = 3;
  options.rows = numberedRows(6);
  auto& table = show(options);
  // Reads the width anew on each call, since updateRows changes the columns' state.
  const auto width = [&] { return table.controller()->tableDataController().columns().value().getHeaderExtentFor(0); };
  const double narrow = width();
  // A wide text past the fitted rows leaves the column as it is; among them
  // it widens it.
  auto rows = numberedRows(6);
  // Row 4 lies past the three fitted rows, 0 to 2.
  rows[4][0] = QString(60, 'w');
  table.updateRows(rows);
  EXPECT_EQ(width(), narrow);
  // Row 4 is still wide from the step before, so any growth now comes from row 1.
  rows[1][0] = QString(60, 'w');
  table.updateRows(rows);
  EXPECT_GT(width(), narrow);
}

TEST_F(InMemoryTableTest, HeightIsAtMostTheOptionOrTheRowsWhenShrinkWrapped) {
  InMemoryTableOptions options;
  options.columns = {"name", "n"};
  options.rows = numberedRows(40);
  options.height = 300;
  auto& capped = show(options);
  EXPECT_EQ(capped.view()->height(), 300);
  // The table's preferred height is 8 more than that of the grid inside it.
  EXPECT_EQ(capped.sizeHint().height(), 300 + 8);
  // Sized on the vertical axis only, it fills the width.
  EXPECT_EQ(capped.view()->table().width(), capped.view()->width());
  EXPECT_GT(capped.view()->width(), 600);

  options.rows = numberedRows(2);
  options.shrinkWrapHeight = true;
  auto& wrapped = show(options);
  // The height comes from the rows' actual extent, with 49 added for what is not rows, and is
  // rounded up to whole pixels so that the last row is not cut.
  const double rows = wrapped.controller()->tableDataController().rows().value().extent();
  EXPECT_EQ(wrapped.view()->height(), int(std::ceil(rows + 49)));
  // The height option is still 300, so this shows that the rows set the height here and not the
  // limit.
  EXPECT_LT(wrapped.view()->height(), 300);
}

TEST_F(InMemoryTableTest, WheelTurnsGoWhereTheLocksSay) {
  // Sends one downward notch of the wheel and tells whether it was taken. sendEvent returns after
  // the event is handled, so the event can live on the stack and be asked afterwards.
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
  // With no lock the grid takes the turn, and what it leaves may pass on to the surroundings.
  // lockScroll keeps the grid still and lets the turn through. lockEnclosingScroll lets the grid
  // scroll and also keeps the rest at the table.
  for (const auto& c : cases) {
    InMemoryTableOptions options;
    options.columns = {"name", "n"};
    // Sixty rows do not fit into 300, so the grid has somewhere to scroll.
    options.rows = numberedRows(60);
    options.height = 300;
    options.lockScroll = c.lockScroll;
    options.lockEnclosingScroll = c.lockEnclosingScroll;
    auto& table = show(options);
    auto& grid = table.view()->table();
    const bool taken = turn(grid.viewport());
    EXPECT_EQ(taken, c.gridScrolls) << c.lockScroll << c.lockEnclosingScroll;
    // Looks at the position as well, because an accepted event alone does not show that the grid
    // moved.
    EXPECT_EQ(grid.scrollModel().verticalPosition().pixels() > 0, c.gridScrolls);
    // Where the application hands what the grid left.
    EXPECT_EQ(turn(&table), c.keptAtTheEnd);
    // Removes the table so that the next case has the window to itself.
    delete &table;
  }
}

}  // namespace
}  // namespace tandrel::data_grid
