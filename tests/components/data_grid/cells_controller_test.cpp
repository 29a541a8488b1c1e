/*
 * Checks the store behind the data grid and the controller that changes it. Changes are collected
 * in a batch through a modifier, committed in order when the callback returns, and announced once
 * with the list of operations. A batch can hold single cells or whole blocks of rows, and the
 * tests follow what a reader sees when the two overlap. They also cover disposal, changes made
 * during a commit and the cell comparison that decides whether a view must be renewed.
 */
#include "components/data_grid/cells_controller.h"
#include "grid_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandrel::data_grid {
namespace {

using testing::TextRowsBlock;
using testing::cell;
using testing::textOf;

// Writes each existing cell as "x,y=text " in the order the store visits them, row by row from the
// left. The expected strings in the tests therefore check the order of the visit as well as the
// contents.
std::string contents(const VuduriCellStore& store) {
  std::string out;
  store.forEach([&](const VuduriCellPtr& c, std::int64_t x, std::int64_t y) {
    out += std::to_string(x) + "," + std::to_string(y) + "=" + textOf(c) + " ";
  });
  return out;
}

TEST(VuduriCellsController, LaterOperationsOfABatchWinAndEmptyCellsClear) {
  struct Case {
    std::vector<VuduriCellPtr> puts;
    std::string expected;
  } cases[] = {
      {{cell(2, 3, "a"), cell(2, 3, "")}, ""},
      {{cell(2, 3, ""), cell(2, 3, "a")}, "2,3=a "},
      {{cell(2, 3, "a"), cell(2, 3, "b")}, "2,3=b "},
      {{cell(5, 5, "")}, ""},  // clearing nothing is harmless
  };
  for (const auto& c : cases) {
    VuduriCellsController cells;
    // The puts run in one batch, so each case shows how operations on the same position settle
    // among themselves: the last one decides, and an empty cell removes what is there.
    cells.updateState([&](CellsModifier& m) {
      for (const auto& p : c.puts) m.putCell(p);
    });
    EXPECT_EQ(contents(cells.cellMatrixReadOnly()), c.expected);
    // A cleared cell must leave no trace, or the store would claim to hold something while a visit
    // finds nothing.
    EXPECT_EQ(cells.cellMatrixReadOnly().isEmpty(), c.expected.empty());
  }
}

TEST(VuduriCellsController, OneNotificationPerBatchWithItsOperations) {
  VuduriCellsController cells;
  int plain = 0;
  std::vector<std::shared_ptr<const CellOperations>> heard;
  auto a = cells.addListener([&] { ++plain; });
  auto b = cells.addCellOperationsListener(
      [&](const std::shared_ptr<const CellOperations>& ops) { heard.push_back(ops); });
  cells.updateState([](CellsModifier& m) {
    m.putCell(cell(0, 0, "x"));
    // Appending to the list directly is the same as calling putCell: the operation keeps its place
    // between the other two and is committed and announced with them.
    m.operations().emplace_back(PutCellOperation(cell(1, 0, "y")));
    m.putCell(cell(4, 1, "z"));
  });
  ASSERT_EQ(plain, 1);
  ASSERT_EQ(heard.size(), 1u);
  ASSERT_EQ(heard[0]->size(), 3u);
  EXPECT_EQ(std::get<PutCellOperation>((*heard[0])[2]).toString(), "PutCellOperation:IntVector2(4, 1)");
  // Listeners get the controller's own list, not a copy. A listener that wants to keep the
  // operations must copy them, because the next batch reuses the list, as the empty one below
  // shows.
  EXPECT_EQ(heard[0], cells.lastOperations());

  // An empty batch changes nothing and tells nobody, but empties the list
  // the last notification handed out.
  cells.updateState([](CellsModifier&) {});
  EXPECT_EQ(plain, 1);
  EXPECT_TRUE(heard[0]->empty());
  EXPECT_EQ(textOf(cells.cellMatrixReadOnly().elementAt(0, 0)), "x");

  // After the cancel only the plain listener hears the next batch, which shows that the two
  // subscriptions are independent.
  b.cancel();
  cells.updateState([](CellsModifier& m) { m.putCell(cell(0, 0, "")); });
  EXPECT_EQ(plain, 2);
  EXPECT_EQ(heard.size(), 1u);
}

TEST(VuduriCellsController, AfterDisposalDirectReadsFailAndViewsSeeNothing) {
  VuduriCellsController cells;
  int notified = 0;
  auto sub = cells.addListener([&] { ++notified; });
  cells.updateState([](CellsModifier& m) { m.putCell(cell(0, 0, "x")); });
  cells.dispose();

  EXPECT_TRUE(cells.isDisposed());
  // Views that may outlive the controller use this getter and receive null, whereas the direct
  // getter throws.
  EXPECT_EQ(cells.cellMatrixIfAlive(), nullptr);
  try {
    (void)cells.cellMatrixReadOnly();
    FAIL() << "no error";
  } catch (const UnsupportedError& e) {
    EXPECT_STREQ(e.what(),
                 "Used Cells modifier after disposal. It is not possible to modify cells after disposal.");
  }
  // A batch fails after disposal only when it has something to write. The empty batch below
  // passes, so code that opens one without changing anything needs no check first.
  EXPECT_THROW(cells.updateState([](CellsModifier& m) { m.putCell(cell(1, 1, "y")); }),
               UnsupportedError);
  EXPECT_NO_THROW(cells.updateState([](CellsModifier&) {}));
  EXPECT_EQ(notified, 1);
  // Subscribing to a disposed controller is allowed but gives a subscription that is already
  // inactive.
  EXPECT_FALSE(cells.addListener([] {}).isActive());
}

// A cell that adds to the batch while the batch is committed.
class IntrusiveCell final : public VuduriCellData {
public:
  // Keeps a reference to the caller's pointer, not a copy of it, so the test can hand over the
  // modifier after the cell has been made.
  explicit IntrusiveCell(CellsModifier*& modifier) : modifier_(modifier) {}
  const std::string& id() const override { return id_; }
  IntVector2 position() const override { return {9, 9}; }
  bool isEmpty() const override {
    // The commit asks a cell whether it is empty to choose between storing and clearing, and that
    // question is the moment at which this cell adds to the batch.
    if (modifier_) modifier_->putCell(cell(7, 7, "late"));
    return false;
  }

protected:
  bool sameContent(const VuduriCellData&) const override { return true; }
  std::size_t contentHash() const override { return 0; }

private:
  CellsModifier*& modifier_;
  std::string id_ = "intrusive";
};

// Operations are applied one by one and are not rolled back. The first cell is stored, the second
// one grows the list while it is being worked through, and the error then leaves the third
// unapplied.
TEST(VuduriCellsController, ChangingABatchWhileItCommitsFailsAfterTheEarlierOperations) {
  VuduriCellsController cells;
  CellsModifier* open = nullptr;
  EXPECT_THROW(cells.updateState([&](CellsModifier& m) {
    m.putCell(cell(0, 0, "first"));
    m.putCell(std::make_shared<IntrusiveCell>(open));
    m.putCell(cell(1, 0, "never"));
    // Set last, so that the modifier is still null while the batch is being filled and the extra
    // put happens during the commit.
    open = &m;
  }),
               ConcurrentModificationError);
  // The modifier belongs to the batch that has ended, so the pointer is cleared before the store
  // is read and isEmpty can be called again.
  open = nullptr;
  EXPECT_EQ(textOf(cells.cellMatrixReadOnly().elementAt(0, 0)), "first");
  EXPECT_EQ(cells.cellMatrixReadOnly().elementAt(1, 0), nullptr);
}

TEST(VuduriCellData, EqualityIncludesTheValue) {
  EXPECT_EQ(*cell(1, 2, "a"), *cell(1, 2, "a"));
  EXPECT_FALSE(*cell(1, 2, "a") == *cell(1, 2, "b"));  // rewritten in place: a new view
  EXPECT_FALSE(*cell(1, 2, "a") == *cell(2, 2, "a"));
  EXPECT_EQ(cell(1, 2, "a")->hash(), cell(1, 2, "a")->hash());
  // With a null modifier the cell adds nothing when asked whether it is empty, so here it is just
  // another kind of cell at the same position.
  CellsModifier* none = nullptr;
  EXPECT_FALSE(*cell(9, 9, "x") == IntrusiveCell(none));
  EXPECT_TRUE(sameCell(nullptr, nullptr));
  EXPECT_FALSE(sameCell(cell(0, 0, "a"), nullptr));
}

TEST(VuduriCellStore, BlocksMakeTheirCellsOnlyWhenRead) {
  VuduriCellsController cells;
  // The block starts at row 10 and is three columns wide. Its middle row is short on purpose:
  // column 1 holds an empty text and column 2 has no value at all, and both must read as no cell.
  auto block = std::make_shared<TextRowsBlock>(
      10, 3, std::vector<std::vector<std::string>>{{"a0", "b0", "c0"}, {"a1", ""}, {"a2", "b2", "c2"}});
  cells.updateState([&](CellsModifier& m) { m.putBlock(block); });
  EXPECT_EQ(block->made, 0);
  const auto& store = cells.cellMatrixReadOnly();
  EXPECT_EQ(textOf(store.elementAt(1, 12)), "b2");
  EXPECT_EQ(store.elementAt(1, 11), nullptr);  // empty text
  EXPECT_EQ(store.elementAt(2, 11), nullptr);  // no value
  EXPECT_EQ(store.elementAt(3, 10), nullptr);  // outside the block
  EXPECT_EQ(store.elementAt(0, 13), nullptr);
  // Of the five reads, three fall inside the block: (1, 12), (1, 11) and (2, 11). The two outside
  // it must not ask the block for a cell.
  EXPECT_EQ(block->made, 3);

  std::string window;
  // The visit follows the order of the lists passed in, rows outside and columns inside. Row 12
  // gives c2 and a2, row 11 gives just a1, and row 40 does not exist and is skipped.
  store.forEachExistingItemOn(std::vector<std::int64_t>{2, 0}, std::vector<std::int64_t>{12, 11, 40},
                              [&](const VuduriCellPtr& c, std::int64_t, std::int64_t) { window += textOf(c) + " "; });
  EXPECT_EQ(window, "c2 a2 a1 ");
}

TEST(VuduriCellStore, LaterWritesWinOverBlocksAndBlocksOverEarlierWrites) {
  VuduriCellsController cells;
  // Makes a block whose text is the tag and the column number, so "A1" in a result tells which
  // block a cell came from.
  auto rows = [](std::int64_t first, std::int64_t columns, const std::string& tag, int count) {
    std::vector<std::vector<std::string>> texts;
    for (int r = 0; r < count; ++r) {
      std::vector<std::string> row;
      for (std::int64_t c = 0; c < columns; ++c) row.push_back(tag + std::to_string(c));
      texts.push_back(row);
    }
    return std::make_shared<TextRowsBlock>(first, columns, texts);
  };
  // The order inside the batch matters. "early" is put before the block and is hidden by A1, while
  // the writes after it lie on top of it. The cleared cell at (1, 1) has to hide the block's cell
  // there, not just remove a single one.
  cells.updateState([&](CellsModifier& m) {
    m.putCell(cell(1, 0, "early"));
    m.putBlock(rows(0, 2, "A", 4));  // rows 0-3, columns 0-1
    m.putCell(cell(0, 1, "live"));   // a live row rewritten in place
    m.putCell(cell(1, 1, ""));       // cleared over the block
    m.putCell(cell(5, 2, "beside"));
  });
  const auto& store = cells.cellMatrixReadOnly();
  EXPECT_EQ(contents(store), "0,0=A0 1,0=A1 0,1=live 0,2=A0 1,2=A1 5,2=beside 0,3=A0 1,3=A1 ");

  // A block over part of the rows and one column: the rest still shows.
  cells.updateState([&](CellsModifier& m) { m.putBlock(rows(2, 1, "B", 3)); });
  // The block B covers rows 2 to 4 in column 0. It replaces A0 in rows 2 and 3 and adds row 4,
  // while column 1 of the older block still shows beside it.
  EXPECT_EQ(contents(store), "0,0=A0 1,0=A1 0,1=live 0,2=B0 1,2=A1 5,2=beside 0,3=B0 1,3=A1 0,4=B0 ");
  std::string row2;
  store.forEachInRow(2, [&](const VuduriCellPtr& c, std::int64_t x, std::int64_t) {
    row2 += std::to_string(x) + "=" + textOf(c) + " ";
  });
  EXPECT_EQ(row2, "0=B0 1=A1 5=beside ");

  // A wider block hides both older ones where it lies.
  cells.updateState([&](CellsModifier& m) { m.putBlock(rows(1, 2, "C", 1)); });
  // The block C lies over row 1, so it replaces the cell "live" and also shows at (1, 1), which
  // had been cleared earlier. Row 2 is outside it and keeps B0.
  EXPECT_EQ(textOf(store.elementAt(0, 1)), "C0");
  EXPECT_EQ(textOf(store.elementAt(1, 1)), "C1");
  EXPECT_EQ(textOf(store.elementAt(0, 2)), "B0");
}

TEST(CellOperation, TouchesTheCellsItWrites) {
  const CellOperation put = PutCellOperation(cell(3, 4, "x"));
  // The five rows are empty, yet the block still touches its whole area, because the area comes
  // from its first row, width and row count and not from its contents.
  const CellOperation block = PutCellBlockOperation(
      std::make_shared<TextRowsBlock>(10, 2, std::vector<std::vector<std::string>>(5)));
  const Range2D view{{0, 0}, {4, 12}};
  EXPECT_TRUE(touches(put, view));
  EXPECT_FALSE(touches(put, {{0, 5}, {4, 12}}));
  EXPECT_TRUE(touches(block, view));
  // The end of a range is exclusive: a view ending at row 10 does not meet a block starting there.
  // In the same way five rows from 10 give an area that ends at 15.
  EXPECT_FALSE(touches(block, {{0, 0}, {4, 10}}));
  EXPECT_EQ(touchedArea(block), (Range2D{{0, 10}, {2, 15}}));
  // A missing cell is refused when the operation is made, before it can reach a batch. To clear a
  // position, an empty cell is put there instead.
  EXPECT_THROW(PutCellOperation(nullptr), ArgumentError);
}

}  // namespace
}  // namespace tandrel::data_grid
