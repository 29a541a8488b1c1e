// The table tab's viewer against the test room server's dataset toolkit
// over real sockets, every press and key through the window: the default
// query and its table reference, queries typed and selected, failures, the
// cancel, versions, and the rename's tab swap.

#include "tandrel_studio/rooms/datasets/views/table_viewer.h"

#include "arrow/ipc_writer.h"
#include "arrow/type_syntax.h"
#include "async/event_loop.h"
#include "components/code_editor/code_editor.h"
#include "components/code_editor/code_line_editing_controller.h"
#include "components/data_grid/dataset/shared_grid.h"
#include "components/data_grid/dataset/vuduri_table_view.h"
#include "components/ui/badge.h"
#include "components/ui/form.h"
#include "components/ui/menu_button.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/page_views.h"
#include "components/ui/spinner.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/room_client_fixture.h"
#include "support/window_input.h"
#include "tandrel_studio/rooms/datasets/views/table_versions_sheet.h"
#include "tandrel_studio/rooms/documents/dataset_document_paths.h"
#include "tandrel_studio/rooms/documents/open_document.h"
#include "tandrel_studio/shell/shell_test_support.h"

#include <Qsci/qsciscintilla.h>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

using shell_test::buttonWithText;
using shell_test::openDialog;
using testing::HostedTool;
using testing::HostedToolCall;
using testing::HostedToolCallPtr;

// This is the exact text the viewer builds from the fixture's three fields in schema order. The
// column named default is a SQL keyword and so comes out quoted, while id and label stand bare.
// Tests compare the string as a whole, so the line breaks and two-space indents count.
const QString kDefaultQuery = QStringLiteral("SELECT\n  id,\n  label,\n  \"default\"\nFROM orders\nLIMIT 100");

// The tests share one window and one toolkit, and at most one viewer lives at a time. The toolkit
// keeps its log of SQL requests for the whole test, so query counts go on rising when a test opens
// a second viewer.
class TableViewerTest : public testing::RoomClientFixture {
protected:
  // The table gets its history from three writes: version 1 holds rows 1 to 3, and the two inserts
  // bring the latest version to five rows. Row counts of 3 and 5 therefore tell the tests which
  // version was read.
  void SetUp() override {
    toolkit.putTable("orders", schema, rowsUpTo(3));
    toolkit.insertRows("orders", {row(4)});
    toolkit.insertRows("orders", {row(5)});
    window.resize(1000, 700);
    new QVBoxLayout(&window);
    window.show();
    startClient();
  }
  // The viewer was given the client and the documents controller, so it is deleted while both
  // still exist. The queued work it leaves behind then runs before the members are destroyed.
  void TearDown() override {
    delete viewer_;
    testing::runQueued();
  }

  // The values follow the schema's column order. For example, row(2) is id 2, "label-2" and true,
  // since the last column is true for even ids.
  static std::vector<ArrowValue> row(int i) {
    return {ArrowValue(std::int64_t(i)), ArrowValue("label-" + std::to_string(i)), ArrowValue(i % 2 == 0)};
  }
  static testing::TestRows rowsUpTo(int count) {
    testing::TestRows rows;
    for (int i = 1; i <= count; ++i) rows.push_back(row(i));
    return rows;
  }

  // Any earlier viewer is deleted first, so a reference returned by a previous call is dead after
  // this one. The new viewer becomes a child of the window through the layout. It has only been
  // constructed on return: no event loop has turned, and callers use that to check the loading
  // state.
  TableViewer& open(std::optional<std::int64_t> version = std::nullopt, std::string table = "orders") {
    delete viewer_;
    TableViewerParams params;
    params.table = std::move(table);
    params.initialVersion = version;
    params.onRenamed = [this] { ++renamed; };
    viewer_ = new TableViewer(*client, documents, std::move(params));
    window.layout()->addWidget(viewer_);
    return *viewer_;
  }
  [[nodiscard]] QsciScintilla* control() const { return viewer_->editor()->control(); }
  [[nodiscard]] const std::vector<Json>& queries() const { return toolkit.sqlRequests(); }
  // The grid holds `rows` rows of the query run last (the `calls`-th).
  [[nodiscard]] bool showsRows(std::size_t calls, std::int64_t rows) {
    // The number of queries must match exactly, so a needless extra query makes the wait fail. The
    // row count is checked in both the loader and the status, and both must have stopped loading,
    // so a half-streamed result that happens to have enough rows doesn't pass.
    return testing::pumpUntil([&] {
      auto* grid = viewer_->grid();
      return queries().size() == calls && grid && grid->loader().source().sqlQuery &&
             !grid->loader().isLoading() && grid->loader().loadedRows() == rows && viewer_->lastStatus() &&
             viewer_->lastStatus()->totalRows == rows && !viewer_->lastStatus()->isLoading &&
             !viewer_->lastStatus()->isStreaming;
    });
  }
  [[nodiscard]] std::string lastQueryText() const { return queries().back()["query"].get<std::string>(); }
  // The text goes in as real input: the click gives the editor focus, Ctrl+A and Delete empty it,
  // and the rest is typed. The viewer sees a user's edit, after which isGenerated() is false.
  void replaceText(const QString& text) {
    testing::click(control()->viewport());
    testing::pressKey(control(), Qt::Key_A, Qt::ControlModifier);
    testing::pressKey(control(), Qt::Key_Delete);
    testing::type(control(), text);
  }
  void chooseFromMenu(const QString& entry) {
    testing::click(viewer_->menuButton()->trigger());
    // The entry's button appears only after the menu has opened, hence the wait. A failed
    // assertion here leaves this helper only, and the calling test carries on with its next line.
    ASSERT_TRUE(testing::pumpUntil([&] { return buttonWithText(&window, entry) != nullptr; })) << entry.toStdString();
    testing::click(buttonWithText(&window, entry));
  }
  // "Stats..." is the entry to wait for because the menu has it for the latest version and for
  // earlier ones alike. The result follows the order of the list below, so it shows which entries
  // are present and not how the menu arranges them.
  [[nodiscard]] QStringList menuEntries() {
    testing::click(viewer_->menuButton()->trigger());
    QStringList shown;
    testing::pumpUntil([&] { return buttonWithText(&window, "Stats...") != nullptr; });
    for (const QString label : {"Versions...", "Stats...", "Rename...", "Optimize..."}) {
      if (buttonWithText(&window, label)) shown << label;
    }
    testing::pressKey(windowOf(&window), Qt::Key_Escape);
    // Waiting until the menu is gone lets the next press on the trigger start from a closed menu.
    testing::pumpUntil([&] { return buttonWithText(&window, "Stats...") == nullptr; });
    return shown;
  }
  [[nodiscard]] Dialog* dialogNamed(const QString& name) {
    Dialog* shown = nullptr;
    testing::pumpUntil([&] {
      shown = openDialog(&window);
      return shown && shown->objectName() == name;
    });
    // When the wait runs out, the pointer may still hold some other open dialog, so the name is
    // checked again and a mismatch gives null.
    return shown && shown->objectName() == name ? shown : nullptr;
  }
  static QWindow* windowOf(QWidget* widget) { return testing::windowOf(widget); }

  const ArrowSchema schema{{ArrowField("id", parseArrowDataType("int64"), false),
                            ArrowField("label", parseArrowDataType("utf8")),
                            ArrowField("default", parseArrowDataType("bool"))}};
  testing::TestDatasetToolkit toolkit{host};
  DocumentsController documents;
  QWidget window;
  // The window may delete the viewer as its child, and the QPointer then turns null, so a later
  // delete does no harm.
  QPointer<TableViewer> viewer_;
  int renamed = 0;
};

TEST_F(TableViewerTest, OpensWithTheDefaultQueryAndItsTableReference) {
  auto& viewer = open();
  // Nothing has been pumped since open(), so neither the schema nor any rows can have arrived and
  // the progress must be showing.
  EXPECT_TRUE(findDescendant<CenteredProgress>(viewer.resultArea()));
  EXPECT_EQ(viewer.scopeLabel()->text(), "branch: main \u2022 namespace: default namespace \u2022 version: latest");
  EXPECT_FALSE(viewer.historicalLabel()->isVisible());
  EXPECT_FALSE(viewer.latestButton()->isVisible());
  ASSERT_TRUE(showsRows(1, 5));
  EXPECT_EQ(viewer.sqlController().text(), kDefaultQuery);
  EXPECT_TRUE(viewer.isGenerated());
  EXPECT_EQ(QString::fromStdString(lastQueryText()), kDefaultQuery);
  // Comparing the dumped text also fixes the key order and the explicit nulls. A null version
  // stands for the latest, and a null namespace and branch for the defaults named in the scope
  // label.
  EXPECT_EQ(queries().back()["tables"].dump(),
            R"([{"name":"orders","namespace":null,"alias":"orders","branch":null,"version":null}])");
  EXPECT_TRUE(viewer.statusLabel()->text().startsWith("Rows: 5")) << viewer.statusLabel()->text().toStdString();
  EXPECT_EQ(viewer.executeButton()->text(), "Execute");
  EXPECT_EQ(menuEntries(), (QStringList{"Versions...", "Stats...", "Rename...", "Optimize..."}));
}

TEST_F(TableViewerTest, RunsTheTypedTextOrItsSelection) {
  auto& viewer = open();
  ASSERT_TRUE(showsRows(1, 5));
  replaceText("SELECT label FROM orders WHERE id = 2 LIMIT 5");
  EXPECT_FALSE(viewer.isGenerated());
  testing::click(viewer.executeButton());
  // Only row 2 matches the filter, so a single row shows that the typed query ran and not the
  // default one.
  ASSERT_TRUE(showsRows(2, 1));
  EXPECT_EQ(lastQueryText(), "SELECT label FROM orders WHERE id = 2 LIMIT 5");

  // Only the selected line runs.
  testing::pressKey(control(), Qt::Key_Return);
  testing::type(control(), "SELECT id FROM orders LIMIT 3");
  testing::pressKey(control(), Qt::Key_Home, Qt::ShiftModifier);
  testing::click(viewer.executeButton());
  ASSERT_TRUE(showsRows(3, 3));
  EXPECT_EQ(lastQueryText(), "SELECT id FROM orders LIMIT 3");

  // A selection of blanks runs the whole text, trimmed.
  replaceText(" SELECT \"default\" FROM orders   ");
  testing::pressKey(control(), Qt::Key_Left, Qt::ShiftModifier);
  testing::pressKey(control(), Qt::Key_Left, Qt::ShiftModifier);
  testing::click(viewer.executeButton());
  ASSERT_TRUE(showsRows(4, 5));
  EXPECT_EQ(lastQueryText(), "SELECT \"default\" FROM orders");

  // Blanks alone run nothing.
  replaceText("   ");
  // No event would mark a query that never starts, so the refresh counter is compared around the
  // click and the last executed query must stay as it was.
  const auto refreshes = viewer.refreshCount();
  testing::click(viewer.executeButton());
  EXPECT_EQ(viewer.refreshCount(), refreshes);
  EXPECT_EQ(viewer.executedQuery(), "SELECT \"default\" FROM orders");
}

TEST_F(TableViewerTest, ARefusedQueryShowsTheGridsAlertAndKeepsTheText) {
  auto& viewer = open();
  ASSERT_TRUE(showsRows(1, 5));
  replaceText("SELECT nope FROM orders");
  testing::click(viewer.executeButton());
  InlineAlert* alert = nullptr;
  // The grid may be absent while the query changes over, so it is fetched again on each pass.
  // Requiring two queries ties the alert to the refused one and not to the default query.
  ASSERT_TRUE(testing::pumpUntil([&] {
    alert = viewer.grid() ? findDescendant<InlineAlert>(viewer.grid()) : nullptr;
    return alert && queries().size() == 2;
  }));
  EXPECT_NE(alert->description().indexOf("unknown column nope"), -1) << alert->description().toStdString();
  EXPECT_EQ(viewer.sqlController().text(), "SELECT nope FROM orders");
  EXPECT_TRUE(testing::pumpUntil([&] { return viewer.executeButton()->text() == "Execute"; }));
}

TEST_F(TableViewerTest, TypingBeforeTheSchemaArrivesKeepsTheText) {
  std::vector<HostedToolCallPtr> held;
  // Returning nullopt leaves the call unanswered, and the stored handle lets the test send the
  // schema later, at a moment it chooses.
  host.addTool("dataset", "inspect", HostedTool{[&](HostedToolCall& call) -> std::optional<ContentPtr> {
                                                  held.push_back(host.findCall(call.toolCallId()));
                                                  return std::nullopt;
                                                }});
  auto& viewer = open();
  ASSERT_TRUE(testing::pumpUntil([&] { return held.size() == 1; }));
  // This edit falls between the schema request and its answer. The schema's arrival must then
  // neither overwrite the text nor start the default query.
  replaceText("SELECT id FROM orders");
  held.front()->respond(BinaryContent(writeArrowIpcSchema(schema)));
  ASSERT_TRUE(testing::pumpUntil([&] { return viewer.loadedSchema() != nullptr; }));
  // Work queued by the schema's arrival gets its turn here, so the checks below would catch a late
  // overwrite or query.
  testing::runQueued();
  EXPECT_EQ(viewer.sqlController().text(), "SELECT id FROM orders");
  EXPECT_TRUE(viewer.executedQuery().isEmpty());
  EXPECT_TRUE(findDescendant<CenteredProgress>(viewer.resultArea()));
  EXPECT_TRUE(queries().empty());
}

TEST_F(TableViewerTest, AFailedSchemaReadSaysWhyAndWaitsForAQuery) {
  host.addTool("dataset", "inspect",
               testing::HostedTool::replying(std::make_shared<ErrorContent>("the dataset service is down")));
  auto& viewer = open();
  ASSERT_TRUE(testing::pumpUntil([&] { return viewer.schemaResource().hasFailed(); }));
  EXPECT_TRUE(viewer.schemaErrorLabel()->isVisible());
  EXPECT_NE(viewer.schemaErrorLabel()->text().indexOf("the dataset service is down"), -1);
  EXPECT_TRUE(findDescendant<CenteredProgress>(viewer.resultArea()));
  replaceText("SELECT id FROM orders");
  testing::click(viewer.executeButton());
  // A count of one shows that the failed schema read sent no default query and that the typed
  // query is the first to reach the service. The grid then works without a display schema.
  ASSERT_TRUE(showsRows(1, 5));
  EXPECT_EQ(viewer.grid()->params().source.displaySchema, nullptr);
}

TEST_F(TableViewerTest, CancelReachesTheRunningQuery) {
  auto& viewer = open();
  ASSERT_TRUE(showsRows(1, 5));
  // Holding back every read from the first keeps the second query running for as long as the test
  // needs to press Cancel.
  toolkit.holdReadsAfter(0);
  replaceText("SELECT id FROM orders");
  testing::click(viewer.executeButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return viewer.executeButton()->text() == "Cancel" && toolkit.heldReads() > 0; }));
  EXPECT_TRUE(findDescendant<Spinner>(viewer.executeButton())->isVisible());
  testing::click(viewer.executeButton());
  // The cancel is on the wire before the loop next waits: the service has it
  // after one turn of the loop, not after the socket's next write chance.
  QCoreApplication::processEvents();
  async::drainMicrotasks();
  ASSERT_EQ(toolkit.cancelledQueries().size(), 1u);
  // The default query was the first to run, so the typed one carries the number 2.
  EXPECT_EQ(toolkit.cancelledQueries().front(), "query-2");
  toolkit.releaseReads();
  ASSERT_TRUE(testing::pumpUntil([&] { return viewer.executeButton()->text() == "Execute"; }));
  EXPECT_EQ(viewer.sqlController().text(), "SELECT id FROM orders");
}

TEST_F(TableViewerTest, AnEarlierVersionIsReadOnlyAndLatestReturns) {
  struct Case {
    const char* name;
    bool edit;
  };
  for (const Case c : {Case{"generated", false}, Case{"edited", true}}) {
    SCOPED_TRACE(c.name);
    auto& viewer = open();
    // Taken right after open(), before the new viewer can send anything. The first case starts at
    // 0 and ends with 3 queries: default, snapshot and latest. The second starts at 3, and its
    // edited query makes it end at 7.
    const auto before = queries().size();
    ASSERT_TRUE(showsRows(before + 1, 5));
    if (c.edit) {
      replaceText("SELECT id FROM orders");
      testing::click(viewer.executeButton());
      ASSERT_TRUE(showsRows(before + 2, 5));
    }
    const auto runs = queries().size();
    chooseFromMenu("Versions...");
    auto* sheet = dialogNamed("TableVersionsSheet");
    ASSERT_TRUE(sheet);
    auto* versions = findDescendant<TableVersions>(sheet);
    ASSERT_TRUE(testing::pumpUntil([&] { return versions->rowMenuOf(1) != nullptr; }));
    testing::click(versions->rowMenuOf(1)->trigger());
    ASSERT_TRUE(testing::pumpUntil([&] { return buttonWithText(&window, "View Snapshot") != nullptr; }));
    testing::click(buttonWithText(&window, "View Snapshot"));
    // Version 1 dates from before the two inserts, so three rows show that the snapshot was read.
    // The query text is the same as before, and only the version in the table reference changes.
    ASSERT_TRUE(showsRows(runs + 1, 3));
    EXPECT_EQ(viewer.selectedVersion(), 1);
    EXPECT_EQ(queries().back()["tables"][0]["version"], 1);
    EXPECT_EQ(QString::fromStdString(lastQueryText()), c.edit ? QString("SELECT id FROM orders") : kDefaultQuery);
    EXPECT_TRUE(viewer.historicalLabel()->isVisible());
    EXPECT_EQ(viewer.historicalLabel()->text(), "Historical view, writes disabled");
    EXPECT_TRUE(viewer.scopeLabel()->text().endsWith("version: v1"));
    // Rename and Optimize would write to the table, so they are missing from the menu while an
    // earlier version is shown.
    EXPECT_EQ(menuEntries(), (QStringList{"Versions...", "Stats..."}));

    testing::click(viewer.latestButton());
    ASSERT_TRUE(showsRows(runs + 2, 5));
    EXPECT_EQ(viewer.selectedVersion(), std::nullopt);
    EXPECT_FALSE(viewer.latestButton()->isVisible());
    EXPECT_EQ(menuEntries(), (QStringList{"Versions...", "Stats...", "Rename...", "Optimize..."}));
  }
}

TEST_F(TableViewerTest, RenameSwapsTheTabs) {
  // The old tab is kept here so that the wait below can tell by identity when another document has
  // become active.
  auto old = ensureTableDocument(documents, std::nullopt, std::nullopt, "orders", std::nullopt);
  documents.setActiveDocument(old);
  open();
  ASSERT_TRUE(showsRows(1, 5));
  chooseFromMenu("Rename...");
  auto* dialog = dialogNamed("RenameTableDialog");
  ASSERT_TRUE(dialog);
  auto* name = findDescendant<TextFormField>(dialog)->lineEdit();
  // Selecting the whole field first makes the typed name replace its content instead of adding to
  // it.
  testing::pressKey(name, Qt::Key_A, Qt::ControlModifier);
  testing::type(name, "archive");
  testing::pressKey(name, Qt::Key_Return);
  ASSERT_TRUE(testing::pumpUntil([&] { return documents.activeDocument() != old; }));
  EXPECT_EQ(renamed, 1);
  // One remaining document means the old tab was closed as the new one opened. The unnamed branch
  // and namespace appear in its path as main and default.
  ASSERT_EQ(documents.length(), 1u);
  EXPECT_EQ(documents.activeDocument()->path(), ".datasets/main/default/archive.lance");
  EXPECT_EQ(toolkit.tableNames(), std::vector<std::string>{"archive"});
}

}  // namespace
}  // namespace tandrel::studio
