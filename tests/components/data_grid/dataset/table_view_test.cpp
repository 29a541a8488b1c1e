// The dataset table view on the offscreen platform against the test dataset
// service: what it shows in each state, its status bar and reports, the cell
// menu, copying (read back with d3-dsv), "View JSON" (read back with
// data-urls) and the image viewer.

#include "dataset_test_support.h"

#include "components/data_grid/dataset/cell_context_menu.h"
#include "components/data_grid/dataset/image_viewer.h"
#include "components/data_grid/dataset/shared_grid.h"
#include "components/data_grid/dataset/vuduri_table_view.h"
#include "components/data_grid/widgets/sliver_vuduri_table.h"
#include "components/ui/badge.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/page_views.h"
#include "components/ui/popover.h"
#include "support/node_process.h"
#include "support/window_input.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::testing {
namespace {

using namespace data_grid;

// Hands the input to a Node script on standard input and parses what it prints as JSON. A non-zero
// exit throws with the script's error output, so a broken script is not mistaken for a wrong
// result.
Json oracle(const char* mode, const QString& input) {
  QStringList args{QString::fromStdString(sourceDir() + "/tests/components/data_grid/dataset/dataset_oracles.mjs"),
                   QString::fromLatin1(mode)};
  const auto result = runNode(args, input.toUtf8());
  if (result.exitCode != 0) throw std::runtime_error("dataset_oracles.mjs: " + result.err);
  return Json::parse(result.out);
}

QByteArray pngOf(QSize size, QColor colour) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Hosts one view in a real window and records what it reports and which files it asks to open.
// Cells are addressed as column, then row. Tests build the view with makeView and call settleView
// before using cell positions.
class TableViewTest : public DatasetGridFixture {
protected:
  TableViewTest() {
    window.resize(900, 600);
    new QVBoxLayout(&window);
    // Without margins the view fills the window's 900 by 600.
    window.layout()->setContentsMargins(0, 0, 0, 0);
  }
  ~TableViewTest() override {
    // The view has to go before the members do. Members are destroyed in reverse order, so if the
    // window were left to delete its child, reports and openedFiles would already be gone while
    // the view's callbacks still pointed at them.
    delete view;
    QApplication::processEvents();
  }

  // The callbacks are set before the view is constructed, so reports from its very first load are
  // recorded too. They replace whatever the caller put in those two fields.
  VuduriTableView& makeView(VuduriTableViewParams params, VuduriTableLimits limits = {}) {
    params.onStatusChanged = [this](const VuduriTableStatus& status) { reports.push_back(status); };
    params.onOpenFile = [this](const QString& url) { openedFiles.push_back(url); };
    view = new VuduriTableView(std::move(params), limits);
    window.layout()->addWidget(view);
    window.show();
    QApplication::processEvents();
    return *view;
  }
  VuduriTableViewParams tableParams(std::string table, std::optional<std::string> filter = {}) {
    VuduriTableViewParams params;
    params.source = tableSource(std::move(table), std::move(filter));
    params.showStatusBar = true;
    return params;
  }
  // The order matters: the loader finishes, then the event loop lets the view react to it, then
  // the table is laid out so that cell rectangles are valid. In the error and empty states there
  // is no grid, and the last step is skipped.
  void settleView() {
    settle(view->loader());
    QApplication::processEvents();
    view->grid() ? view->grid()->table().ensureLayout() : void();
  }
  SliverVuduriTable& table() { return view->grid()->table(); }
  QPointF centreOf(IntVector2 cell) { return table().cellRectInViewport(cell).center(); }
  // The menu may open after the click has returned, so this waits for it; callers can look at its
  // items straight away.
  void rightClick(IntVector2 cell) {
    testing::click(table().viewport(), Qt::RightButton, {}, centreOf(cell).toPoint());
    EXPECT_TRUE(pumpUntil([&] { return view->grid()->cellMenu().controller().isOpen(); }));
  }
  // Both corners are included: from {0, 0} to {1, 2} covers two columns and three rows, which the
  // controller reports as the half-open range {0, 0} to {2, 3}.
  void select(IntVector2 from, IntVector2 to) {
    view->grid()->controller()->selection().updateUserSelections(
        [&](const UserSelectionState& s) { return s.resetSelectionsToACellSelection(from, to); });
  }
  // Copying finishes asynchronously, since rows that are not held must be read first. The
  // clipboard is looked at once the copy has completed.
  QString copied() {
    auto copy = view->grid()->copySelection();
    waitFor(copy);
    return QGuiApplication::clipboard()->text();
  }

  QWidget window;
  VuduriTableView* view = nullptr;
  std::vector<VuduriTableStatus> reports;
  std::vector<QString> openedFiles;
};

TEST_F(TableViewTest, TheStatusBarFollowsTheLoadAndReportsComeAfterTheFrame) {
  toolkit.putTable("notes", keyedSchema(), keyedRows(40));
  toolkit.setBatchRows(5);
  // With 40 rows in windows of 10 and batches of 5, the rows come in many steps, which gives the
  // streaming status time to be seen.
  VuduriTableLimits limits;
  limits.windowRows = 10;
  auto& v = makeView(tableParams("notes"), limits);
  // Nothing was reported inside the build itself.
  EXPECT_TRUE(dynamic_cast<studio::CenteredProgress*>(v.content()) || v.grid());
  EXPECT_TRUE(pumpUntil([&] { return v.grid() != nullptr; }));
  bool sawStreaming = false;
  EXPECT_TRUE(pumpUntil([&] {
    // The progress text exists just while rows stream in, so it is sampled inside the wait itself;
    // afterwards it would be gone.
    if (v.isStatusSpinnerShown() && v.statusSecondaryText().startsWith("Loaded ")) {
      sawStreaming = v.statusSecondaryText().contains("/40");
    }
    return !v.loader().isStreaming();
  }));
  EXPECT_TRUE(sawStreaming);
  settleView();
  EXPECT_FALSE(v.isStatusSpinnerShown());
  EXPECT_TRUE(v.statusPrimaryText().startsWith("Row Count: 40 \u00b7 "));
  EXPECT_EQ(v.statusSecondaryText(), "");
  // Reports lag behind the loader's status, so the test waits for the last one to catch up before
  // looking at the whole sequence.
  EXPECT_TRUE(pumpUntil([&] { return !reports.empty() && reports.back() == v.loader().status(); }));
  EXPECT_TRUE(reports.front().isLoading);
  // Neighbouring reports must differ: an unchanged status is not reported twice in a row.
  for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_NE(reports[i], reports[i - 1]);
}

// Drives a single view from state to state through setParams, so each step also checks that the
// content of the state before it is replaced.
TEST_F(TableViewTest, EachStateHasItsView) {
  auto& v = makeView(tableParams("nobody"));
  settleView();
  const auto* alert = studio::findDescendant<studio::InlineAlert>(v.content());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "Unable to query table");
  EXPECT_EQ(alert->description(), "table not found: nobody");

  toolkit.putTable("empty", keyedSchema(), {});
  // The table is empty either way. The filter alone decides whether the text blames the filter or
  // simply says that there are no rows.
  auto params = tableParams("empty", std::string("type = 'x'"));
  v.setParams(params);
  settleView();
  auto* text = dynamic_cast<studio::CenteredText*>(v.content());
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "No rows match the current filter.");
  EXPECT_EQ(v.statusPrimaryText(), "Row Count: 0");

  params = tableParams("empty");
  v.setParams(params);
  settleView();
  EXPECT_EQ(dynamic_cast<studio::CenteredText*>(v.content())->text(), "No rows");

  toolkit.putTable("notes", keyedSchema(), keyedRows(3));
  // A statement that returns no rows shows its affected count instead of a grid. All three rows
  // are of type note, hence the 3.
  params.source = sqlSource("delete from notes where type = 'note'");
  v.setParams(params);
  settleView();
  EXPECT_EQ(dynamic_cast<studio::CenteredText*>(v.content())->text(), "Statement executed. Rows affected: 3");

  toolkit.putTable("blobs", ArrowSchema({field("a", "binary")}), {{nullptr}});
  params = tableParams("blobs");
  v.setParams(params);
  settleView();
  EXPECT_EQ(dynamic_cast<studio::CenteredText*>(v.content())->text(),
            "This table only has binary columns. Query results are omitted to avoid large payloads.");
  EXPECT_EQ(v.statusSecondaryText(), "Skipping 1 binary column");
}

TEST_F(TableViewTest, ACancelledQueryShowsItsRowsAndAReloadLetsTheOldGridGoFirst) {
  toolkit.putTable("notes", keyedSchema(), keyedRows(30));
  toolkit.setBatchRows(1);
  // With one row per batch and reads held after three, the query stands still at exactly 3 rows,
  // so the result of cancelling is predictable.
  toolkit.holdReadsAfter(3);
  VuduriTableViewParams params;
  params.source = sqlSource("select * from notes");
  params.showStatusBar = true;
  auto& v = makeView(params);
  EXPECT_TRUE(pumpUntil([&] { return v.loader().loadedRows() == 3 && toolkit.heldReads() == 1; }));
  // Three rows are loaded, yet the view still shows progress. For this running query the grid
  // appears when it is cancelled.
  EXPECT_TRUE(dynamic_cast<studio::CenteredProgress*>(v.content()));
  // Cancelling is requested by changing a counter, like reloading. The count stays at 1 for the
  // reload below, and that load runs to its end, so an unchanged count does not cancel again.
  params.cancelCount = 1;
  v.setParams(params);
  EXPECT_TRUE(pumpUntil([&] { return v.grid() != nullptr; }));
  EXPECT_EQ(v.statusSecondaryText(), "Query cancelled");
  EXPECT_FALSE(v.isStatusSpinnerShown());
  EXPECT_EQ(v.grid()->controller()->rowCount(), 3);
  auto oldController = v.grid()->controller();

  // Released before the reload, so the new query can run through. Ending with exactly 30 rows
  // shows that the cancelled query's 3 rows were not added to.
  toolkit.releaseReads();
  params.source.reloadCount = 1;
  v.setParams(params);
  // The old grid is gone from the view, its controller disposed after.
  EXPECT_EQ(v.grid(), nullptr);
  EXPECT_TRUE(oldController->isDisposed());
  settleView();
  ASSERT_TRUE(v.grid());
  EXPECT_NE(v.grid()->controller(), oldController);
  EXPECT_EQ(v.grid()->controller()->rowCount(), 30);
}

TEST_F(TableViewTest, ASecondaryClickSelectsTheCellAndOpensItsMenu) {
  const auto schema = ArrowSchema({field("id", "utf8"), field("doc", "utf8", {{"content-type", "application/json"}})});
  toolkit.putTable("docs", schema, {{"a", R"({"k": [1, 2]})"}, {"b", "{}"}, {"c", "[]"}});
  auto& v = makeView(tableParams("docs"));
  settleView();
  ASSERT_TRUE(v.grid());

  rightClick({0, 1});
  auto& menu = v.grid()->cellMenu();
  // Binding to the table's range turns the selection into a half-open rectangle: {0, 1} to {1, 2}
  // is the single cell in column 0, row 1.
  EXPECT_EQ(v.grid()->controller()->selection().userSelectionState().primarySelection().bound(
                v.grid()->controller()->tableDataController().tableRange()),
            (Range2D{{0, 1}, {1, 2}}));
  ASSERT_EQ(menu.items().size(), 1u);
  EXPECT_EQ(menu.items()[0].label, "Copy");
  EXPECT_EQ(menu.anchor(), table().viewport()->mapToGlobal(centreOf({0, 1})));
  // A primary press on the table closes it.
  testing::click(table().viewport(), Qt::LeftButton, {}, centreOf({0, 2}).toPoint());
  EXPECT_FALSE(menu.controller().isOpen());

  // Inside a larger selection the selection stays.
  select({0, 0}, {1, 2});
  rightClick({1, 0});
  EXPECT_EQ(v.grid()->controller()->selection().userSelectionState().primarySelection().bound(
                v.grid()->controller()->tableDataController().tableRange()),
            (Range2D{{0, 0}, {2, 3}}));
  ASSERT_EQ(menu.items().size(), 2u);
  EXPECT_EQ(menu.items()[0].label, "View JSON");
  // Escape closes it; the menu key opens it again at the active cell.
  testing::pressKey(testing::windowOf(v.grid()), Qt::Key_Escape);
  EXPECT_FALSE(menu.controller().isOpen());
  select({1, 0}, {1, 0});
  // The menu key has no pointer position, so the menu is placed at the centre of the active cell,
  // where a click on that cell would have put it.
  testing::pressKey(v.grid(), Qt::Key_Menu);
  ASSERT_TRUE(pumpUntil([&] { return menu.controller().isOpen(); }));
  EXPECT_EQ(menu.anchor(), table().viewport()->mapToGlobal(centreOf({1, 0})));
  ASSERT_EQ(menu.items().size(), 2u);
  QPushButton* viewJson = nullptr;
  for (auto* button : menu.menu()->popover()->findChildren<QPushButton*>()) {
    if (button->text() == "View JSON") viewJson = button;
  }
  ASSERT_TRUE(viewJson);
  testing::click(viewJson);
  EXPECT_FALSE(menu.controller().isOpen());
  EXPECT_TRUE(pumpUntil([&] { return !openedFiles.empty(); }));
  ASSERT_EQ(openedFiles.size(), 1u);
  // Decoding by a separate tool checks the address as a whole, both its type and its escaping. The
  // stored text was compact; the body comes back indented by two spaces.
  const Json read = oracle("data-url", openedFiles[0]);
  EXPECT_EQ(read["mimeType"], "application/json");
  EXPECT_EQ(read["body"], "{\n  \"k\": [\n    1,\n    2\n  ]\n}");
}

// The rows hold the characters that would break tab-separated text if left unquoted: a tab,
// quotes, a carriage return and a line feed. Reading the copy back with another parser proves that
// the cell borders survive.
TEST_F(TableViewTest, CopiedCellsReadBackAsTheTableWithDsv) {
  const auto schema = ArrowSchema({field("id", "utf8"), field("text", "utf8"), field("n", "float64")});
  toolkit.putTable("texts", schema,
                   {{"tab", "a\tb", 1.5}, {"quote", "say \"hi\"", 2.0}, {"cr", "line\rbreak", nullptr},
                    {"lf", "two\nlines", -1.0}, {"plain", "", 0.25}});
  auto& v = makeView(tableParams("texts"));
  settleView();
  // A known text on the clipboard tells a copy that did nothing from one that wrote an empty text.
  QGuiApplication::clipboard()->setText("before");
  // Hidden selections copy nothing.
  EXPECT_EQ(copied(), "before");

  select({0, 0}, {2, 4});
  const QString text = copied();
  // Numbers and nulls are copied as the grid's text, so 2.0 keeps its decimal and a null becomes
  // the word null, whereas the empty string stays empty.
  EXPECT_EQ(oracle("tsv", text), Json({{"tab", "a\tb", "1.5"},
                                       {"quote", "say \"hi\"", "2.0"},
                                       {"cr", "line\rbreak", "null"},
                                       {"lf", "two\nlines", "-1.0"},
                                       {"plain", "", "0.25"}}));
  // One cell goes as it is.
  select({1, 0}, {1, 0});
  EXPECT_EQ(copied(), "a\tb");
  // Rows past those that hold data are not copied.
  v.grid()->controller()->tableDataController().rows().updateElasticCount(12);
  select({0, 3}, {0, 10});
  EXPECT_EQ(copied(), "lf\nplain");

  // Control+C in the grid copies too.
  select({2, 0}, {2, 1});
  QGuiApplication::clipboard()->setText("before");
  // Here the test has no copy to wait on, so it polls until the clipboard has changed from the
  // marker text.
  testing::pressKey(&table(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(pumpUntil([&] { return QGuiApplication::clipboard()->text() == "1.5\n2.0"; }));
}

TEST_F(TableViewTest, CopyingRowsNotHeldReadsTheirWindowsFirst) {
  const auto schema = ArrowSchema({field("id", "utf8")});
  toolkit.putGeneratedTable("big", schema, 5000, [](std::int64_t i) { return std::vector<ArrowValue>{"row-" + std::to_string(i)}; });
  toolkit.setBatchRows(100);
  VuduriTableLimits limits;
  limits.windowRows = 100;
  limits.cacheRows = 1000;
  auto& v = makeView(tableParams("big"), limits);
  settleView();
  // Confirms the starting point: row 3000 is not held, so the copy cannot be served from memory.
  EXPECT_EQ(cellText(v.loader(), 0, 3000), "<none>");
  // The four rows lie across the border between the windows at 2900 and 3000. Both must be read
  // before the text is put together, or some lines would be missing.
  select({0, 2998}, {0, 3001});
  EXPECT_EQ(copied(), "row-2998\nrow-2999\nrow-3000\nrow-3001");
}

TEST_F(TableViewTest, AnImageCellOpensTheViewerOnADoubleClick) {
  const auto schema = ArrowSchema({field("id", "utf8"), field("png", "binary", {{"content-type", "image/png"}})});
  // The sides are 2 to 1, so the fitted image can be checked by its proportions without knowing
  // its size on screen.
  const QByteArray png = pngOf({400, 200}, QColor(200, 40, 40));
  toolkit.putTable("images", schema,
                   {{"good", ArrowBuffer::fromBytes(png)}, {"bad", ArrowBuffer::copyOf(std::string_view("not an image"))},
                    {"none", nullptr}});
  auto& v = makeView(tableParams("images"));
  settleView();
  auto doubleClick = [&](IntVector2 cell) {
    testing::doubleClick(table().viewport(), Qt::LeftButton, centreOf(cell).toPoint());
  };
  // Without bytes: nothing opens (the grid's empty editor does).
  doubleClick({1, 2});
  EXPECT_FALSE(v.imageViewer().isShown());

  doubleClick({1, 0});
  ASSERT_TRUE(v.imageViewer().isShown());
  auto* viewer = v.imageViewer().viewer();
  // The viewer covers the entire window rather than the cell or the table.
  EXPECT_EQ(viewer->geometry(), window.rect());
  QApplication::processEvents();
  viewer->repaint();
  EXPECT_TRUE(viewer->hasImage());
  const QRectF fitted = viewer->imageRect();
  EXPECT_NEAR(fitted.width() / fitted.height(), 2.0, 0.02);
  viewer->zoomBy(10, fitted.center());
  // Zooming by 10 ends at 2.5, so the zoom is capped there.
  EXPECT_EQ(viewer->zoom(), 2.5);
  testing::pressKey(viewer, Qt::Key_Escape);
  EXPECT_FALSE(v.imageViewer().isShown());

  // Bytes that are no image still open the viewer, which says so.
  doubleClick({1, 1});
  ASSERT_TRUE(v.imageViewer().isShown());
  v.imageViewer().viewer()->repaint();
  EXPECT_FALSE(v.imageViewer().viewer()->hasImage());
  v.imageViewer().viewer()->closeButton()->click();
  EXPECT_FALSE(v.imageViewer().isShown());
}

}  // namespace
}  // namespace tandrel::testing
