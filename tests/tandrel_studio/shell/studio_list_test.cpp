/*
 * Checks the generic list in two steps: first the pure functions for column widths, paging ranges
 * and skeleton bars, with tables of numbers, then a shown StudioList driven by clicks, keys and
 * resizes. StudioListParams carries rows, columns, callbacks and state into the list, which passes
 * them on to its table, toolbar, footer and error view. The table builds views just for the rows
 * in sight, so tests show the list and let events run before they ask for row or cell views. The
 * page header and its layout are checked last.
 */
#include "tandrel_studio/shell/studio_list.h"

#include "components/ui/nearest_ancestor.h"
#include "core/errors.h"
#include "components/ui/searchable_select.h"
#include "tandrel_studio/shell/paging_footer.h"
#include "tandrel_studio/shell/studio_page_header.h"
#include "tandrel_studio/shell/elided_label.h"

#include "support/window_input.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace tandrel::studio {
namespace {

// One width table: each column says whether it has a header and how it is sized, and expected
// holds one width in pixels for each column.
struct Case {
  const char* name;
  double width;
  std::vector<StudioListColumnSizing> columns;
  std::vector<double> expected;
};

StudioListWidthRule fixedWidth(double px) {
  return [px](const StudioListConstraints&) { return StudioListExtent::fixed(px); };
}
StudioListWidthRule share(double f) {
  return [f](const StudioListConstraints&) { return StudioListExtent::fraction(f); };
}
// A rule that returns nothing makes its column flexible, just as an empty rule does.
StudioListWidthRule noneGiven() {
  return [](const StudioListConstraints&) { return std::optional<StudioListExtent>(); };
}

TEST(StudioListLayoutTest, ColumnWidths) {
  const double inf = std::numeric_limits<double>::infinity();
  // Flexible columns share what the others leave: 1000 - 500 - 80 = 420. Columns that are too wide
  // shrink by one factor, so 200 and 160 in 300 become about 166.7 and 133.3. A leftover goes to
  // one column: 500 - 250 = 250 turns the second 100 into 350. With nothing left, a flexible
  // column first gets the even share, 400 / 2 = 200, and then all shrink by 400 / 600.
  const std::vector<Case> cases = {
      {"flexible, half and a fixed action column", 1000,
       {{true, {}}, {true, share(0.5)}, {false, fixedWidth(80)}}, {420, 500, 80}},
      {"fixed columns wider than the table shrink", 300,
       {{true, fixedWidth(200)}, {true, fixedWidth(160)}}, {200 * 300 / 360.0, 160 * 300 / 360.0}},
      {"unbounded: flexible columns are 160", inf, {{true, {}}, {true, noneGiven()}, {true, fixedWidth(40)}},
       {160, 160, 40}},
      {"leftover goes to the last column with a header", 500,
       {{true, fixedWidth(100)}, {true, fixedWidth(100)}, {false, fixedWidth(50)}}, {100, 350, 50}},
      {"no header anywhere: the last column grows", 300, {{false, fixedWidth(100)}, {false, fixedWidth(100)}},
       {100, 200}},
      {"nothing left for flexible columns: the even share", 400,
       {{true, fixedWidth(400)}, {true, {}}}, {400 * 400 / 600.0, 200 * 400 / 600.0}},
      {"negative widths count as zero", 200, {{true, fixedWidth(-10)}, {true, {}}}, {0, 200}},
      {"no columns", 500, {}, {}},
  };
  for (const auto& c : cases) {
    const auto widths = studioListColumnWidths(c.columns, {c.width});
    // Compared with a small tolerance, because the shrunken widths come from divisions.
    ASSERT_EQ(widths.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < widths.size(); ++i) EXPECT_NEAR(widths[i], c.expected[i], 1e-9) << c.name << " #" << i;
  }
}

TEST(StudioListLayoutTest, PagingRanges) {
  struct Paging {
    long long offset, shown, total;
    const char* text;
    bool previous, next;
  };
  for (const auto& p : std::vector<Paging>{{0, 0, 0, "0 - 0 of 0", false, false},
                                           {0, 30, 137, "1 - 30 of 137", false, true},
                                           {100, 37, 137, "101 - 137 of 137", true, false},
                                           // The server shortened the page: next stays open.
                                           {0, 20, 137, "1 - 20 of 137", false, true},
                                           {30, 0, 137, "31 - 30 of 137", true, false}}) {
    // The range starts at offset + 1 and ends at offset + shown, so an empty page at offset 30
    // reads "31 - 30"; with no items at all it is "0 - 0". Previous needs an offset above zero.
    // Next needs rows on this page and more after them: 0 + 20 is below 137, so it is open.
    const auto range = pagingRange(p.offset, p.shown, p.total);
    EXPECT_EQ(range.text(p.total), p.text);
    EXPECT_EQ(range.previousEnabled, p.previous) << p.text;
    EXPECT_EQ(range.nextEnabled, p.next) << p.text;
  }
}

TEST(StudioListLayoutTest, TheSkeletonBarsFormAStaircase) {
  EXPECT_DOUBLE_EQ(skeletonBarFraction(0, 0, Qt::AlignCenter), 0.35);
  // Without an alignment the first column starts at 0.45 and grows by 0.12 a row, so row 3 gets
  // 0.81 of the width.
  EXPECT_DOUBLE_EQ(skeletonBarFraction(3, 0, std::nullopt), 0.45 + 0.36);
  EXPECT_DOUBLE_EQ(skeletonBarFraction(0, 1, Qt::AlignCenter), 0.57);
  for (int r = 0; r < 4; ++r) {
    EXPECT_DOUBLE_EQ(skeletonBarFraction(r, 0, std::nullopt), 0.45 + 0.12 * r);
    // The steps repeat after four rows, in later columns too.
    EXPECT_DOUBLE_EQ(skeletonBarFraction(r + 4, 2, std::nullopt), skeletonBarFraction(r, 2, std::nullopt));
  }
}

struct Row {
  int id;
  QString name;
};

// The id and the name both carry the index, so a test can tell from a cell which row it shows.
std::vector<Row> rows(int count) {
  std::vector<Row> out;
  for (int i = 0; i < count; ++i) out.push_back({i, QStringLiteral("row %1").arg(i)});
  return out;
}

// Three columns: a flexible name, an id with a fifth of the width, and a 64 pixel action column
// without a header. If given, built counts the name labels made, one for each row built, and must
// outlive the list.
std::vector<StudioListColumn<Row>> columns(int* built = nullptr) {
  auto label = [built](QWidget*, const Row& row) {
    if (built) ++*built;
    return new QLabel(row.name);
  };
  return {{"Name", label, {}, std::nullopt, true},
          {"Id", [](QWidget*, const Row& row) { return new QLabel(QString::number(row.id)); }, share(0.2)},
          {"", [](QWidget*, const Row&) { return new QPushButton("…"); }, fixedWidth(64), Qt::AlignRight}};
}

class StudioListTest : public ::testing::Test {
protected:
  // Sizes and shows the list and runs the events, after which the rows in view exist and have
  // their places.
  void showList(StudioListParams<Row> params, QSize size = {900, 600}) {
    list_ = std::make_unique<StudioList<Row>>(std::move(params));
    list_->resize(size);
    list_->show();
    QApplication::processEvents();
  }
  // Clicks near the top left corner, a point that lies within small cell views as well as rows.
  void click(QWidget* target) { testing::click(target, Qt::LeftButton, {}, QPoint(4, 4)); }

  std::unique_ptr<StudioList<Row>> list_;
};

TEST_F(StudioListTest, TenThousandRowsBuildTheViewsOfOneScreenful) {
  int built = 0;
  StudioListParams<Row> params;
  params.items = rows(10'000);
  params.columns = columns(&built);
  showList(std::move(params));
  auto* table = list_->table();
  // The whole rows that fit, plus two for rows cut at the top and at the bottom.
  const int inView = table->viewport()->height() / StudioListTable::kRowHeight + 2;
  EXPECT_LE(int(table->builtRows().size()), inView);
  // Three columns, so at most three cell views for each built row.
  EXPECT_LE(table->cellViewCount(), inView * 3);
  EXPECT_EQ(table->builtRows().front(), 0);

  // One scroll step and a jump deep into the list keep the bound.
  table->verticalScrollBar()->setValue(table->verticalScrollBar()->singleStep());
  // One scroll step is one row.
  EXPECT_EQ(table->builtRows().front(), 1);
  table->scrollToRow(7'000);
  QApplication::processEvents();
  const auto shown = table->builtRows();
  EXPECT_EQ(shown.front(), 7'000);
  EXPECT_LE(int(shown.size()), inView);
  EXPECT_LE(table->cellViewCount(), inView * 3);
  EXPECT_EQ(static_cast<QLabel*>(table->cellView(7'000, 0))->text(), "row 7000");
  // The list was shown at three places, the top, one step down and row 7000, and each may build
  // one screenful of name labels at most.
  EXPECT_LE(built, 3 * inView);
  // Widths follow the table: the fixed action column keeps 64, its button
  // sits at the right of it, and a label grown later is placed again.
  EXPECT_NEAR(table->columnWidths()[2], 64, 1e-9);
  auto* button = table->cellView(7'000, 2);
  // The button ends at the 12 pixel padding; the last 1 is there because QRect::right() is left +
  // width - 1.
  EXPECT_EQ(button->geometry().right(), table->viewport()->width() - 12 - 1);
  auto* label = static_cast<QLabel*>(table->cellView(7'001, 1));
  const int before = label->width();
  label->setText("a much longer text than the id was");
  QApplication::processEvents();
  EXPECT_GT(label->width(), before);
}

TEST_F(StudioListTest, ARowClickReportsItsIndexAndTheHeaderDoesNothing) {
  std::vector<int> taps;
  StudioListParams<Row> params;
  params.items = rows(5);
  params.columns = columns();
  params.onRowTap = [&](int index) { taps.push_back(index); };
  showList(std::move(params));
  auto* table = list_->table();
  click(table->rowView(3));
  // Taps are reported by row index whether the click lands on the row itself or on a label in it.
  click(table->cellView(1, 0));  // a label passes the click to its row
  click(reinterpret_cast<QWidget*>(table->header()));
  EXPECT_EQ(taps, (std::vector<int>{3, 1}));
  EXPECT_EQ(table->rowView(2)->cursor().shape(), Qt::PointingHandCursor);

  testing::hover(table->rowView(2), QPoint(2, 2));
  EXPECT_EQ(table->hoveredRow(), 3);
  // A stray leave of a row the pointer is not over (the window never sends
  // one, so it goes to that row itself) changes nothing.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(table->rowView(1), &leave);
  EXPECT_EQ(table->hoveredRow(), 3);
  // Once the pointer leaves the window, no row is hovered.
  testing::leaveWindow(testing::windowOf(table));
  EXPECT_FALSE(table->hoveredRow());
}

TEST_F(StudioListTest, TextCellsAreDrawnByTheirRowsWithoutViews) {
  std::vector<int> taps;
  StudioListParams<Row> params;
  params.items = rows(3);
  // Far wider than its cell, so the drawing has to cut it.
  params.items[0].name = QString(400, QLatin1Char('W'));
  // The last entry gives the text for the row to draw; the column has no view builder. The second
  // column has a builder and serves as the contrast.
  params.columns = {{"Name", {}, share(0.5), std::nullopt, true, [](const Row& row) { return row.name; }},
                    {"Id", [](QWidget*, const Row& row) { return new QLabel(QString::number(row.id)); }, share(0.5)}};
  params.onRowTap = [&](int index) { taps.push_back(index); };
  showList(std::move(params));
  auto* table = list_->table();
  EXPECT_EQ(table->cellText(1, 0), "row 1");
  EXPECT_EQ(table->cellView(1, 0), nullptr);
  EXPECT_FALSE(table->cellText(1, 1)) << "a cell with a view has no drawn text";
  // Three rows with one view each, from the "Id" column; the drawn names add none.
  EXPECT_EQ(table->cellViewCount(), 3);
  // A drawn text has no widget of its own, so the row carries it for assistive technology.
  EXPECT_EQ(table->rowView(1)->accessibleName(), "row 1");

  // A click on the drawn text taps its row.
  testing::click(table->rowView(2), Qt::LeftButton, {}, QPoint(20, StudioListTable::kRowHeight / 2));
  EXPECT_EQ(taps, (std::vector<int>{2}));

  // Drawn in the cell, cut before its padding: the long text leaves the
  // padding at the cell's right end as the background.
  const QImage row = table->rowView(0)->grab().toImage();
  const int edge = int(std::lround(table->columnWidths()[0]));
  const int middle = StudioListTable::kRowHeight / 2;
  // Sampled in the padding at the right end near the top, where no text may be, as the color to
  // compare with.
  const QColor background = row.pixelColor(edge - 4, 2);
  bool drawn = false;
  // Looks between the two 12 pixel paddings, around the middle line, for one pixel that differs.
  // Without this, a row with no text at all would pass the padding check below.
  for (int x = 12; x < edge - 12 && !drawn; ++x) {
    for (int y = middle - 6; y <= middle + 6 && !drawn; ++y) drawn = row.pixelColor(x, y) != background;
  }
  EXPECT_TRUE(drawn);
  for (int x = edge - 11; x < edge - 2; ++x) {
    // Leaves out the top pixel line and the bottom two, so only the inside of the row has to match
    // the background.
    for (int y = 1; y < StudioListTable::kRowHeight - 2; ++y) {
      ASSERT_EQ(row.pixelColor(x, y), background) << x << "," << y;
    }
  }
}

TEST_F(StudioListTest, LoadingShowsEightSkeletonRowsWithoutClicksOrFooter) {
  std::vector<int> taps;
  StudioListParams<Row> params;
  params.items = rows(3);
  params.columns = columns();
  params.loading = true;
  // Loading wins over an error that is still set: the table stays and the error view is hidden.
  params.error = std::make_exception_ptr(StateError("an old failure"));
  params.onRowTap = [&](int index) { taps.push_back(index); };
  // Every paging value is given, so the footer is hidden because of the loading and not because
  // something is missing.
  params.offset = 0;
  params.pageSize = 30;
  params.total = 3;
  params.onPageSizeChanged = [](int) {};
  params.onPreviousPage = [] {};
  params.onNextPage = [] {};
  showList(std::move(params));
  auto* table = list_->table();
  EXPECT_TRUE(table->isVisible());
  EXPECT_FALSE(list_->errorView()->isVisible());
  EXPECT_EQ(table->builtRows().size(), std::size_t(StudioListTable::kSkeletonRows));
  // The skeleton rows need no cell views, although items and column builders were given.
  EXPECT_EQ(table->cellViewCount(), 0);
  click(table->rowView(0));
  EXPECT_TRUE(taps.empty());
  EXPECT_FALSE(list_->footer()->isVisible());
}

TEST_F(StudioListTest, AFailedLoadShowsTheErrorViewAndRefreshStaysUsable) {
  int refreshes = 0;
  StudioListParams<Row> params;
  params.columns = columns();
  params.error = std::make_exception_ptr(StateError("offline"));
  params.errorTitle = "Unable to load sessions";
  params.onRefresh = [&] { ++refreshes; };
  // Paging is complete here as well, so it is the error that hides the footer.
  params.offset = 0;
  params.pageSize = 30;
  params.total = 0;
  params.onPageSizeChanged = [](int) {};
  params.onPreviousPage = [] {};
  params.onNextPage = [] {};
  showList(std::move(params));
  EXPECT_FALSE(list_->table()->isVisible());
  EXPECT_TRUE(list_->errorView()->isVisible());
  EXPECT_EQ(list_->errorTitleText(), "Unable to load sessions");
  // No description was given, so the list's default one is shown.
  EXPECT_EQ(list_->errorDescriptionText(), "Try refreshing this view.");
  EXPECT_FALSE(list_->footer()->isVisible());
  // The refresh button stays usable beside the error view, so a failed load can be tried again.
  ASSERT_TRUE(list_->refreshButton()->isEnabled());
  list_->refreshButton()->click();
  EXPECT_EQ(refreshes, 1);
}

TEST_F(StudioListTest, AnEmptyPageKeepsItsHeaderAndShowsItsEmptyText) {
  StudioListParams<Row> params;
  params.columns = columns();
  params.emptyText = "No members found";
  showList(std::move(params));
  auto* table = list_->table();
  // The table itself stays in place and shows the text where the rows would be.
  EXPECT_TRUE(table->emptyLabel()->isVisible());
  EXPECT_EQ(table->emptyLabel()->text(), "No members found");
  EXPECT_TRUE(table->builtRows().empty());
  EXPECT_FALSE(list_->refreshButton()->isEnabled());  // no refresh callback
  EXPECT_FALSE(list_->filterField());
}

TEST_F(StudioListTest, TheFilterFieldReportsEditsSubmissionsAndItsClearButton) {
  auto* field = new QLineEdit;
  std::vector<QString> edits, submits;
  int clears = 0;
  StudioListParams<Row> params;
  params.columns = columns();
  params.filterController = field;
  params.filterPlaceholder = "Filter members";
  params.onFilterChanged = [&](const QString& text) { edits.push_back(text); };
  params.onFilterSubmitted = [&](const QString& text) { submits.push_back(text); };
  params.onFilterCleared = [&] { ++clears; };
  // Passed as a copy, because the same params are changed and given again below.
  showList(params);
  // The list shows the caller's own line edit and makes no second one.
  EXPECT_EQ(list_->filterField(), field);
  EXPECT_EQ(field->placeholderText(), "Filter members");
  EXPECT_EQ(field->width(), 260);
  EXPECT_FALSE(list_->clearFilterButton()->isVisible());  // empty filter text
  testing::type(field, "ann");
  testing::pressKey(field, Qt::Key_Return);
  // Each typed letter is one edit; Return adds a submission but no edit.
  EXPECT_EQ(edits, (std::vector<QString>{"a", "an", "ann"}));
  EXPECT_EQ(submits, std::vector<QString>{"ann"});

  params.filterText = "ann";
  // New params keep the same field and put the filter text in it, and with a filter text the clear
  // button appears.
  list_->setParams(params);
  QApplication::processEvents();
  EXPECT_EQ(list_->filterField(), field);
  EXPECT_EQ(field->text(), "ann");
  ASSERT_TRUE(list_->clearFilterButton()->isVisible());
  testing::click(list_->clearFilterButton());
  EXPECT_EQ(clears, 1);
}

// A toolbar that holds a page's button, 400 px of view tabs and the filter:
// the tabs and the filter give way as the list narrows, and the tabs move to
// a row of their own once even that does not fit; the button and the
// refresh button are never cut or covered.
TEST_F(StudioListTest, ANarrowToolbarSqueezesTheTabsAndTheFilterBeforeTheButtons) {
  auto* newItem = new QPushButton("New Agent");
  auto* tabs = new QWidget;
  // The tabs may shrink from 400 to 160 pixels before they have to move to another row.
  tabs->setMaximumWidth(400);
  tabs->setMinimumWidth(160);
  auto* tabsRow = new QHBoxLayout(tabs);
  tabsRow->setContentsMargins(0, 0, 0, 0);
  tabsRow->addWidget(new QPushButton("My Agents"));
  tabsRow->addWidget(new QPushButton("All Agents"));
  StudioListParams<Row> params;
  params.columns = columns();
  params.actions = {newItem};
  params.trailingActions = {tabs};
  params.filterController = new QLineEdit;
  params.onRefresh = [] {};
  showList(params, {1000, 600});
  for (const int width : {1000, 700, 560}) {
    list_->resize(width, 600);
    QApplication::processEvents();
    SCOPED_TRACE(width);
    // The button may get wider than its text needs, but never narrower.
    EXPECT_GE(newItem->width(), newItem->sizeHint().width());
    const QWidget* filterBox = list_->filterField()->parentWidget();
    EXPECT_GE(filterBox->width(), 140);
    // Checked from left to right in the list's coordinates: each right end must not pass the next
    // left end, from the button over the tabs and the filter box to the refresh button, which has
    // to end within the list.
    EXPECT_LE(newItem->mapTo(list_.get(), QPoint(newItem->width(), 0)).x(), tabs->mapTo(list_.get(), QPoint()).x());
    EXPECT_LE(tabs->mapTo(list_.get(), QPoint(tabs->width(), 0)).x(), filterBox->mapTo(list_.get(), QPoint()).x());
    EXPECT_LE(filterBox->mapTo(list_.get(), QPoint(filterBox->width(), 0)).x(),
              list_->refreshButton()->mapTo(list_.get(), QPoint()).x());
    EXPECT_LE(list_->refreshButton()->mapTo(list_.get(), QPoint(list_->refreshButton()->width(), 0)).x(), width);
    EXPECT_LT(tabs->mapTo(list_.get(), QPoint()).y(), 40);  // one row
  }
  // Narrower than all of them at their narrowest (a window the user made
  // narrower than the page asks for): the tabs take a row of their own under
  // the buttons, and come back once there is room.
  QWidget window;
  // An explicit minimum keeps the window's layout from setting its own minimum size, which could
  // stop the window from shrinking to 420.
  window.setMinimumSize(1, 1);
  auto* windowLayout = new QVBoxLayout(&window);
  windowLayout->setContentsMargins(0, 0, 0, 0);
  windowLayout->addWidget(list_.get());
  window.resize(420, 600);
  window.show();
  const auto refreshBottom = [&] { return list_->refreshButton()->mapTo(list_.get(), QPoint(0, 40)).y(); };
  // The move to a second row may take several rounds of events, so the test waits for it and does
  // not check just once.
  EXPECT_TRUE(testing::pumpUntil([&] { return tabs->mapTo(list_.get(), QPoint()).y() >= refreshBottom(); }));
  EXPECT_GE(newItem->width(), newItem->sizeHint().width());
  EXPECT_LE(list_->filterField()->parentWidget()->mapTo(list_.get(), QPoint(list_->filterField()->parentWidget()->width(), 0)).x(),
            list_->refreshButton()->mapTo(list_.get(), QPoint()).x());
  // With room again, the tabs have to return to the first row, whose top is above 40.
  window.resize(1000, 600);
  EXPECT_TRUE(testing::pumpUntil([&] { return tabs->mapTo(list_.get(), QPoint()).y() < 40; }));
  // The list belongs to list_, but adding it to the layout made it a child of the window. Without
  // the detaching, the window's destructor would delete it, and list_ would delete it a second
  // time.
  windowLayout->removeWidget(list_.get());
  list_->setParent(nullptr);
}

TEST_F(StudioListTest, ThePagingFooterReportsPagesAndANewPageSize) {
  std::vector<std::string> calls;
  StudioListParams<Row> params;
  // The second page of 100: rows 101 to 137, and as 100 + 37 reaches the total there is no next
  // page.
  params.items = rows(37);
  params.columns = columns();
  params.offset = 100;
  params.pageSize = 100;
  params.total = 137;
  params.onPageSizeChanged = [&](int size) { calls.push_back("size " + std::to_string(size)); };
  params.onPreviousPage = [&] { calls.push_back("previous"); };
  params.onNextPage = [&] { calls.push_back("next"); };
  showList(std::move(params));
  auto* footer = list_->footer();
  ASSERT_TRUE(footer->isVisible());
  EXPECT_EQ(footer->rangeText(), "101 - 137 of 137");
  EXPECT_TRUE(footer->previousButton()->isEnabled());
  EXPECT_FALSE(footer->nextButton()->isEnabled());
  footer->previousButton()->click();
  auto* select = footer->pageSizeSelect();
  // The select holds the page size as text.
  EXPECT_EQ(select->value(), "100");
  select->popoverController().open();
  QApplication::processEvents();
  ASSERT_EQ(select->list()->count(), 3);
  emit select->list()->itemClicked(select->list()->item(2));  // the current size: nothing
  select->popoverController().open();
  // Position 1 is the size 50, which differs from the current 100 and so is reported.
  emit select->list()->itemClicked(select->list()->item(1));
  // The order shows that the previous button came first and that choosing the current size again
  // added no call.
  EXPECT_EQ(calls, (std::vector<std::string>{"previous", "size 50"}));
}

TEST(StudioPageHeaderTest, TheTitleIsCutToItsWidthAndTheLayoutPutsTheBodyBelow) {
  auto* body = new QWidget;
  StudioPageLayout layout("Members and their roles in this project", "Who can see the project", body);
  // Too narrow for the title, so its label has to cut it.
  layout.resize(160, 400);
  layout.show();
  QApplication::processEvents();
  EXPECT_EQ(layout.header()->height(), 40);
  EXPECT_TRUE(layout.header()->titleLabel()->isElided());
  // The body starts 12 pixels below the 40 pixel header.
  EXPECT_EQ(body->y(), 52);
  EXPECT_EQ(layout.description(), "Who can see the project");
}

}  // namespace
}  // namespace tandrel::studio
