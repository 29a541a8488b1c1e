// The datasets viewer against the test room server's dataset toolkit over
// real sockets, every press and key through the window: the list's states,
// the row menu's rename, drop, statistics and optimisation, the namespace
// switch, and the tabs it opens.

#include "tandrel_studio/rooms/datasets/views/datasets_viewer.h"

#include "arrow/type_syntax.h"
#include "components/ui/form.h"
#include "components/ui/menu_button.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/page_views.h"
#include "components/ui/toast.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/room_client_fixture.h"
#include "support/window_input.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/rooms/documents/dataset_document_paths.h"
#include "tandrel_studio/rooms/documents/open_document.h"
#include "tandrel_studio/shell/shell_test_support.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::studio {
namespace {

using namespace std::chrono_literals;
using shell_test::buttonWithText;
using shell_test::openDialog;
using Segments = std::vector<std::string>;

// Drives a datasets viewer in a shown window and checks two sides of each step: what its widgets
// display, and which "dataset" calls the test host recorded. The fixture seeds three tables and
// starts the client; each test then calls open() to build a viewer and settled() to wait for its
// list before reading rows. The call log belongs to the fixture, so the load counts given to
// settled() add up over every viewer and reload in a test. Several tests drop a table straight
// through the client, which leaves the viewer's list stale and makes the next menu action fail.
const std::string kUntouchedConfig =
    R"({"compact_files":true,"optimize_indices":true,"cleanup_old_versions":false,"materialize_deletions":false,)"
    R"("defer_index_remap":false,"compaction_mode":"reencode","retrain":false,"older_than_seconds":604800.0,)"
    R"("delete_unverified":false,"error_if_tagged_old_versions":true})";

class DatasetsViewerTest : public testing::RoomClientFixture {
protected:
  // The seeds carry what later tests rely on: orders has two rows for the statistics, "my table%"
  // holds a space and a percent sign that a document path must escape, and eu_orders lies in
  // sales/eu, so the default namespace's list must leave it out.
  void SetUp() override {
    const ArrowSchema schema({ArrowField("id", parseArrowDataType("int64"))});
    toolkit.putTable("orders", schema, {{ArrowValue(std::int64_t(1))}, {ArrowValue(std::int64_t(2))}});
    toolkit.putTable("my table%", schema, {});
    toolkit.putTable("eu_orders", schema, {}, {"sales", "eu"});
    window.resize(1000, 800);
    // The layout installs itself on the window, which then owns it; open() reaches it through
    // window.layout().
    new QVBoxLayout(&window);
    // QWidget::isVisible() is true only when every ancestor is shown too, so shows() would find
    // nothing in a window that was never shown.
    window.show();
    startClient();
  }
  void TearDown() override {
    // Deleting through a null QPointer does nothing, so this also holds when no viewer was opened.
    // The viewer goes, and the queued work runs, while the documents and the window it was built
    // with still exist.
    delete viewer_;
    testing::runQueued();
  }

  // Replaces the viewer of an earlier open(), so references to that one are dead afterwards.
  // Without an argument the viewer stands in the default namespace, which requests send as null.
  DatasetsViewer& open(DatasetNamespace namespacePath = std::nullopt) {
    delete viewer_;
    viewer_ = new DatasetsViewer(*client, documents, std::move(namespacePath));
    window.layout()->addWidget(viewer_);
    return *viewer_;
  }
  // Waits until the list has settled (ready or failed) after `loads` loads.
  [[nodiscard]] bool settled(std::size_t loads) {
    // Both conditions are needed: the count alone is reached when the request arrives at the host,
    // before the answer is back, and the loading flag alone could be read before a reload has
    // begun.
    return testing::pumpUntil([&] {
      return host.callsOf("dataset", "list_tables").size() >= loads && !viewer_->tablesResource().isLoading();
    });
  }
  // Table rows are buttons that are not QPushButtons, so the cast leaves out the push buttons
  // found in the same list. A list that is not ready gives an empty vector, just like a list
  // without tables, so call settled() first.
  [[nodiscard]] std::vector<std::string> rows() const {
    std::vector<std::string> names;
    if (!viewer_->tablesResource().isReady()) return names;
    for (auto* button : findDescendants<QAbstractButton>(viewer_->listView())) {
      if (!dynamic_cast<QPushButton*>(button)) names.push_back(button->text().toStdString());
    }
    return names;
  }
  // Opens the row's menu and chooses `entry`, by pointer.
  void choose(const std::string& table, const QString& entry) {
    // Fatal assertions leave only this helper, not the calling test; the caller notices a failed
    // choice when its dialog or toast does not appear. They also require the helper to return
    // void.
    auto* menu = viewer_->rowMenuOf(table);
    ASSERT_TRUE(menu) << table;
    testing::click(menu->trigger());
    ASSERT_TRUE(testing::pumpUntil([&] { return buttonWithText(&window, entry) != nullptr; })) << entry.toStdString();
    testing::click(buttonWithText(&window, entry));
  }
  // Null means that no open dialog had this name before the wait ran out. The name is compared
  // again after the loop because the last dialog seen may be a different one.
  [[nodiscard]] Dialog* dialogNamed(const QString& name) {
    Dialog* shown = nullptr;
    testing::pumpUntil([&] {
      shown = openDialog(&window);
      return shown && shown->objectName() == name;
    });
    return shown && shown->objectName() == name ? shown : nullptr;
  }
  [[nodiscard]] bool dialogClosed() {
    return testing::pumpUntil([&] { return openDialog(&window) == nullptr; });
  }
  // The shown toasts, each as its texts joined by a line break.
  [[nodiscard]] std::vector<std::string> toasts() const {
    std::vector<std::string> texts;
    // The toast host is looked up from a non-const widget, hence the cast in this const method.
    // Empty labels are skipped, so a toast with a title and a message reads "Optimize
    // started\nOptimizing orders. ...", and one with a single text has no line break.
    for (auto* toast : ToastHost::of(const_cast<QWidget*>(static_cast<const QWidget*>(&window)))->toasts()) {
      QStringList lines;
      for (auto* label : toast->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) lines << label->text();
      }
      texts.push_back(lines.join('\n').toStdString());
    }
    return texts;
  }
  // Compares the whole joined text, not a part of it, and keeps pumping because a toast may follow
  // an answer from the server.
  [[nodiscard]] bool toastShown(const std::string& text) {
    return testing::pumpUntil([&] {
      const auto shown = toasts();
      return std::find(shown.begin(), shown.end(), text) != shown.end();
    });
  }
  [[nodiscard]] static bool shows(const QWidget* root, const QString& text) {
    for (auto* label : root->findChildren<QLabel*>()) {
      if (label->text() == text && label->isVisible()) return true;
    }
    return false;
  }
  // Selects everything and deletes it by key, so the field sees the same edits as from a user.
  // Text typed without this would join what the field already holds.
  void clearField(QLineEdit* edit) {
    testing::pressKey(edit, Qt::Key_A, Qt::ControlModifier);
    testing::pressKey(edit, Qt::Key_Backspace);
  }

  testing::TestDatasetToolkit toolkit{host};
  DocumentsController documents;
  QWidget window;
  // Becomes null when the viewer is deleted by any owner, so TearDown cannot delete it twice and a
  // test can check that the viewer is still alive.
  QPointer<DatasetsViewer> viewer_;
};

// Takes the list through its four views: progress, rows, the empty text and the error alert. Each
// step adds one load, so the counts given to settled() run from 1 to 4.
TEST_F(DatasetsViewerTest, ListsTablesInEachState) {
  auto& viewer = open();
  // Nothing has been pumped since open(), so the first load is still on its way.
  EXPECT_TRUE(dynamic_cast<CenteredProgress*>(viewer.listView()));
  EXPECT_EQ(viewer.branchLabel()->text(), "branch: main");
  EXPECT_EQ(viewer.namespaceLabel()->text(), "namespace: default namespace");
  ASSERT_TRUE(settled(1));
  // Expected in name order, although orders was put first.
  EXPECT_EQ(rows(), (std::vector<std::string>{"my table%", "orders"}));
  EXPECT_EQ(host.callsOf("dataset", "list_tables").back()->arguments()["json"].dump(),
            R"({"namespace":null,"branch":null})");

  // This deletes the first viewer, so the reference taken above must not be used any more; the
  // rest of the test goes through viewer_.
  open(Segments{"sales", "eu"});
  EXPECT_EQ(viewer_->namespaceLabel()->text(), "namespace: sales/eu");
  ASSERT_TRUE(settled(2));
  EXPECT_EQ(rows(), std::vector<std::string>{"eu_orders"});

  // The label follows at once, while the rows wait for the third load. The tables were not put on
  // dev, so that load gives an empty list and not an error.
  viewer_->selectBranch("dev");
  EXPECT_EQ(viewer_->branchLabel()->text(), "branch: dev");
  ASSERT_TRUE(settled(3));
  auto* empty = dynamic_cast<CenteredText*>(viewer_->listView());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->text(), "No tables");
  EXPECT_EQ(host.callsOf("dataset", "list_tables").back()->arguments()["json"].dump(),
            R"({"namespace":["sales","eu"],"branch":"dev"})");

  // A failed load shows its error in place of the list; the toolbar still works.
  host.addTool("dataset", "list_tables",
               testing::HostedTool::replying(std::make_shared<ErrorContent>("the dataset service is down")));
  viewer_->reloadTables().ignore();
  // Calls to the replaced tool are still recorded, which makes the failed load the fourth.
  ASSERT_TRUE(settled(4));
  auto* alert = dynamic_cast<Alert*>(viewer_->listView());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->text(), "the dataset service is down");
  EXPECT_EQ(alert->variant(), Alert::Variant::destructive);
  testing::click(viewer_->changeButton());
  EXPECT_TRUE(dialogNamed("SwitchNamespaceDialog"));
}

// A tab is identified by its path, so pressing a row again brings back the tab it opened before
// instead of adding one.
TEST_F(DatasetsViewerTest, ARowOpensItsTableTabOnce) {
  auto& viewer = open();
  ASSERT_TRUE(settled(1));
  testing::click(viewer.rowOf("my table%"));
  const auto tab = documents.activeDocument();
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->kind(), "table");
  // The name is percent-encoded: the space becomes %20 and the percent sign %25. The unset branch
  // and namespace are written as main and default.
  EXPECT_EQ(tab->path(), ".datasets/main/default/my%20table%25.lance");
  EXPECT_EQ(tab->label(), "my table%");
  testing::click(viewer.rowOf("orders"));
  testing::click(viewer.rowOf("my table%"));
  EXPECT_EQ(documents.activeDocument(), tab);
  // Three presses, two tables: the third press only made the first tab active again.
  EXPECT_EQ(documents.length(), 2u);

  // A rename made in the table's tab reloads this list.
  ASSERT_TRUE(tab->onRenamed());
  // Calls the callback directly, in place of a rename inside the tab; the second load shows that
  // the callback leads back to this viewer.
  tab->onRenamed()();
  ASSERT_TRUE(settled(2));
  // A version makes a tab of its own: orders is already open without one, yet the count goes from
  // 2 to 3.
  viewer.openTableTab("orders", 4);
  EXPECT_EQ(documents.activeDocument()->label(), "orders v4");
  EXPECT_EQ(documents.length(), 3u);
}

// Covers the three outcomes of the dialog: a blank name is refused, an unchanged name closes
// without a call, and a new name is sent and followed by a reload.
TEST_F(DatasetsViewerTest, RenameChecksTheNameAndReloads) {
  auto& viewer = open();
  ASSERT_TRUE(settled(1));
  choose("orders", "Rename...");
  auto* dialog = dialogNamed("RenameTableDialog");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(shows(dialog, "Rename Table"));
  auto* name = findDescendant<TextFormField>(dialog)->lineEdit();
  EXPECT_EQ(name->text(), "orders");
  clearField(name);
  // Three spaces are not an empty string, so the refusal shows that the name is trimmed before it
  // is checked.
  testing::type(name, "   ");
  testing::click(buttonWithText(dialog, "Rename"));
  auto* failure = findDescendant<FormFailureAlert>(dialog);
  ASSERT_TRUE(testing::pumpUntil([&] { return failure->text() == "Table name is required"; }));
  EXPECT_TRUE(dialog->isOpen());

  // The same name after trimming closes the dialog and renames nothing.
  clearField(name);
  testing::type(name, " orders ");
  testing::click(buttonWithText(dialog, "Rename"));
  ASSERT_TRUE(dialogClosed());
  EXPECT_TRUE(host.callsOf("dataset", "rename_table").empty());

  choose("orders", "Rename...");
  dialog = dialogNamed("RenameTableDialog");
  ASSERT_TRUE(dialog);
  name = findDescendant<TextFormField>(dialog)->lineEdit();
  clearField(name);
  testing::type(name, "orders_2024");
  // Return submits the form just as the Rename button does.
  testing::pressKey(name, Qt::Key_Return);
  ASSERT_TRUE(dialogClosed());
  ASSERT_TRUE(settled(2));
  EXPECT_EQ(rows(), (std::vector<std::string>{"my table%", "orders_2024"}));
  // One call over the whole test: neither the blank nor the unchanged name reached the server.
  EXPECT_EQ(host.callsOf("dataset", "rename_table").size(), 1u);
  (void)viewer;
}

// Declines the question once by button and once by Escape, then accepts it, and finally accepts it
// for a table that is already gone.
TEST_F(DatasetsViewerTest, DropAsksFirstAndSaysWhenItFails) {
  auto& viewer = open();
  ASSERT_TRUE(settled(1));
  choose("orders", "Drop Table");
  auto* dialog = dialogNamed("DropTableConfirmation");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(shows(dialog, "Are you sure you want to delete the table orders?"));
  EXPECT_TRUE(shows(dialog, "Deleting the table cannot be undone"));
  testing::click(buttonWithText(dialog, "Don't Drop"));
  ASSERT_TRUE(dialogClosed());
  choose("orders", "Drop Table");
  ASSERT_TRUE(dialogNamed("DropTableConfirmation"));
  testing::pressKey(openDialog(&window), Qt::Key_Escape);
  ASSERT_TRUE(dialogClosed());
  // Lets work queued by the dismissal run first, so that a drop sent late would be seen by the
  // next check.
  testing::runQueued();
  EXPECT_TRUE(host.callsOf("dataset", "drop_table").empty());

  choose("orders", "Drop Table");
  dialog = dialogNamed("DropTableConfirmation");
  ASSERT_TRUE(dialog);
  testing::click(buttonWithText(dialog, "Drop Table"));
  ASSERT_TRUE(settled(2));
  EXPECT_EQ(rows(), std::vector<std::string>{"my table%"});
  // With ignore_missing false the service reports a missing table as an error, which the last part
  // of this test depends on.
  EXPECT_EQ(host.callsOf("dataset", "drop_table").back()->arguments()["json"].dump(),
            R"({"name":"orders","ignore_missing":false,"namespace":null,"branch":null})");

  // Another client dropped it first: the failure is said, the list stays.
  (void)testing::waitFor(client->datasets().dropTable("my table%"));
  // The viewer has not reloaded since the direct drop, so the row and its menu are still there to
  // press.
  choose("my table%", "Drop Table");
  dialog = dialogNamed("DropTableConfirmation");
  ASSERT_TRUE(dialog);
  testing::click(buttonWithText(dialog, "Drop Table"));
  EXPECT_TRUE(toastShown("Drop table failed: table not found: my table%"));
  // Still the two loads from before: a failed drop does not reload the list.
  EXPECT_EQ(host.callsOf("dataset", "list_tables").size(), 2u);
  (void)viewer;
}

TEST_F(DatasetsViewerTest, SwitchNamespaceOpensTheTypedNamespacesTab) {
  auto& viewer = open();
  // Opens the default namespace's tab first, so the tab counts below start from one.
  const auto own = ensureDatasetDocument(documents);
  ASSERT_TRUE(settled(1));
  // The counts are running totals. Blank segments and outer spaces are dropped, so the first two
  // inputs give the same path and share a tab. Empty input leads to the default namespace, whose
  // tab already exists. In the last case each segment is encoded on its own: "a b" becomes a%20b
  // and "50%" becomes 50%25, while the slash between them stays.
  const struct {
    const char* typed;
    const char* path;
    std::size_t tabs;
  } cases[] = {
      {"sales//eu", ".datasets-browser/sales/eu", 2},
      {"  sales/eu/ ", ".datasets-browser/sales/eu", 2},
      {"", ".datasets-browser", 2},
      {"a b/50%", ".datasets-browser/a%20b/50%25", 3},
  };
  for (const auto& c : cases) {
    testing::click(viewer.changeButton());
    auto* dialog = dialogNamed("SwitchNamespaceDialog");
    ASSERT_TRUE(dialog) << c.typed;
    testing::type(findDescendant<TextFormField>(dialog)->lineEdit(), c.typed);
    testing::click(buttonWithText(dialog, "OK"));
    ASSERT_TRUE(dialogClosed()) << c.typed;
    // The tab may open only after the dialog has closed, so queued work runs before the documents
    // are checked.
    testing::runQueued();
    ASSERT_TRUE(documents.activeDocument()) << c.typed;
    EXPECT_EQ(documents.activeDocument()->path(), c.path) << c.typed;
    EXPECT_EQ(documents.activeDocument()->kind(), "tables") << c.typed;
    EXPECT_EQ(documents.length(), c.tabs) << c.typed;
  }
  // The empty input reused this first tab instead of replacing it, and the viewer whose button was
  // pressed is still alive: switching opens tabs and leaves the viewer in place.
  EXPECT_EQ(documents.documents().front(), own);
  EXPECT_TRUE(viewer_);

  // Dismissed, it changes nothing.
  const auto active = documents.activeDocument();
  testing::click(viewer.changeButton());
  ASSERT_TRUE(dialogNamed("SwitchNamespaceDialog"));
  testing::pressKey(openDialog(&window), Qt::Key_Escape);
  ASSERT_TRUE(dialogClosed());
  testing::runQueued();
  EXPECT_EQ(documents.activeDocument(), active);
}

TEST_F(DatasetsViewerTest, StatsShowTheRecordOrTheFailure) {
  open();
  ASSERT_TRUE(settled(1));
  choose("orders", "Stats...");
  auto* dialog = dialogNamed("JsonDialog");
  ASSERT_TRUE(dialog);
  auto* text = findDescendant<QLabel>(dialog, QStringLiteral("JsonDialogText"));
  ASSERT_TRUE(text);
  // The 2 is the number of rows seeded for orders. The line break and the four spaces also fix the
  // indented layout of the text.
  EXPECT_TRUE(text->text().contains("\"dataset\": {\n    \"num_rows\": 2")) << text->text().toStdString();
  EXPECT_EQ(host.callsOf("dataset", "stats").back()->arguments()["json"].dump(),
            R"({"table":"orders","namespace":null,"branch":null,"version":null,"max_rows_per_group":null})");
  testing::pressKey(openDialog(&window), Qt::Key_Escape);
  ASSERT_TRUE(dialogClosed());

  (void)testing::waitFor(client->datasets().dropTable("orders"));
  // The row is stale after the direct drop, so the request fails and a toast takes the place of
  // the dialog.
  choose("orders", "Stats...");
  EXPECT_TRUE(toastShown("Table stats failed: table not found: orders"));
  EXPECT_EQ(openDialog(&window), nullptr);
}

TEST_F(DatasetsViewerTest, OptimizeRunsAfterTheDialogAndReportsByToasts) {
  open();
  ASSERT_TRUE(settled(1));
  // A word where a number belongs keeps the dialog and sends nothing.
  choose("orders", "Optimize...");
  auto* dialog = dialogNamed("OptimizeTableDialog");
  ASSERT_TRUE(dialog);
  // The form finds the field by the name that the error message below also uses.
  auto* threads = dynamic_cast<TextFormField*>(findDescendant<Form>(dialog)->field("num_threads"));
  ASSERT_TRUE(threads);
  testing::type(threads->lineEdit(), "four");
  testing::click(buttonWithText(dialog, "Optimize"));
  EXPECT_TRUE(toastShown("Optimize failed\nnum_threads: \"four\" is not a whole number"));
  EXPECT_TRUE(dialog->isOpen());
  // A refused value leaves the button enabled and the typed text in place, so the input can be
  // corrected and sent again.
  EXPECT_TRUE(buttonWithText(dialog, "Optimize")->isEnabled());
  EXPECT_EQ(threads->lineEdit()->text(), "four");
  testing::pressKey(openDialog(&window), Qt::Key_Escape);
  ASSERT_TRUE(dialogClosed());
  EXPECT_TRUE(host.callsOf("dataset", "optimize").empty());

  // Untouched: the defaults go, the dialog closes at once, the list reloads.
  choose("orders", "Optimize...");
  dialog = dialogNamed("OptimizeTableDialog");
  ASSERT_TRUE(dialog);
  testing::click(buttonWithText(dialog, "Optimize"));
  EXPECT_TRUE(toastShown("Optimize started\nOptimizing orders. This can take a while."));
  EXPECT_TRUE(dialogClosed());
  EXPECT_TRUE(toastShown("Optimize finished\nFinished optimizing orders."));
  ASSERT_TRUE(settled(2));
  const auto call = host.callsOf("dataset", "optimize").back();
  // Compared as text, so key order and the float form of 604800.0 (seven days in seconds) count as
  // well. The untouched num_threads field is left out of the config instead of being sent as null.
  EXPECT_EQ(call->arguments()["json"]["config"].dump(), kUntouchedConfig);
  EXPECT_EQ(call->arguments()["json"]["table"], "orders");

  // The toasts leave on the clock.
  clock.advance(5s);
  // The fixture's clock moves only when told to, so the toasts stay up for the checks above, and
  // this run lets their expiry take effect.
  testing::runQueued();
  EXPECT_TRUE(toasts().empty());

  // A failing service is said after the dialog has gone; nothing reloads.
  (void)testing::waitFor(client->datasets().dropTable("orders"));
  choose("orders", "Optimize...");
  dialog = dialogNamed("OptimizeTableDialog");
  ASSERT_TRUE(dialog);
  testing::click(buttonWithText(dialog, "Optimize"));
  EXPECT_TRUE(toastShown("Optimize failed\ntable not found: orders"));
  EXPECT_EQ(openDialog(&window), nullptr);
  // Two loads, as after the successful run: only a finished optimisation reloads the list.
  EXPECT_EQ(host.callsOf("dataset", "list_tables").size(), 2u);
}

// Its own suite (and process): what it adds stays for every later viewer.
class DatasetsViewerExtensionTest : public DatasetsViewerTest {};

// Registers a row entry and a toolbar button on the class, then checks where the entry stands and
// that both callbacks get the viewer they were pressed in.
TEST_F(DatasetsViewerExtensionTest, OtherScreensAddRowEntriesAndToolbarButtons) {
  // Shared with the entry, which stays registered after this test.
  auto chosen = std::make_shared<std::vector<std::string>>();
  DatasetsViewer::addRowMenuEntry(
      {10, QStringLiteral("Schema..."), 0, false, [chosen](DatasetsViewer& viewer, const std::string& table) {
         // Records the table together with the viewer's namespace, so the expected "orders@default
         // namespace" proves that both arguments are the right ones.
         chosen->push_back(table + "@" + namespaceLabel(viewer.namespacePath()).toStdString());
       }});
  DatasetsViewer::addToolbarButton({DatasetsViewer::ToolbarPlace::besideBranch, 10, QStringLiteral("Branches"),
                                    [](DatasetsViewer& viewer) { viewer.selectBranch("dev"); }});
  // Built after the registrations, so that the viewer has the added entry and button.
  auto& viewer = open();
  ASSERT_TRUE(settled(1));
  testing::click(viewer.rowMenuOf("orders")->trigger());
  ASSERT_TRUE(testing::pumpUntil([&] { return buttonWithText(&window, "Schema...") != nullptr; }));
  // Entries keep their places among the viewer's own.
  std::vector<std::pair<int, QString>> shown;
  // These labels stand in another order than the one expected, so the result below comes from the
  // positions on screen and not from this list.
  for (const QString label : {"Drop Table", "Schema...", "Optimize...", "Stats...", "Rename..."}) {
    auto* entry = buttonWithText(&window, label);
    ASSERT_TRUE(entry) << label.toStdString();
    shown.emplace_back(entry->mapToGlobal(QPoint()).y(), label);
  }
  // Pairs sort by their first member, the global y position, which gives the order from top to
  // bottom.
  std::sort(shown.begin(), shown.end());
  QStringList order;
  for (const auto& [y, label] : shown) order << label;
  EXPECT_EQ(order, (QStringList{"Schema...", "Stats...", "Rename...", "Optimize...", "Drop Table"}));
  testing::click(buttonWithText(&window, "Schema..."));
  EXPECT_EQ(*chosen, std::vector<std::string>{"orders@default namespace"});
  testing::click(buttonWithText(&window, "Branches"));
  EXPECT_EQ(viewer.branchLabel()->text(), "branch: dev");
  // The added button's selectBranch() call starts the second load.
  EXPECT_TRUE(settled(2));
}

}  // namespace
}  // namespace tandrel::studio
