// The versions and branches sheets against the test room server's dataset
// toolkit over real sockets, every press through the window: listing,
// choosing, restoring (asked first), creating and deleting branches, and
// the failures they show.

#include "tandrel_studio/rooms/datasets/views/datasets_branches_sheet.h"
#include "tandrel_studio/rooms/datasets/views/table_versions_sheet.h"

#include "arrow/type_syntax.h"
#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "components/ui/menu_button.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/page_views.h"
#include "components/ui/toast.h"
#include "support/peers/test_dataset_toolkit.h"
#include "support/room_client_fixture.h"
#include "support/window_input.h"
#include "tandrel_studio/shell/shell_test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

using shell_test::buttonWithText;
using shell_test::openDialog;

// Presses its way through the versions sheet and the branches sheet on one window, then compares
// what the window shows, the events its callbacks pushed and the calls the host received. SetUp
// fills the toolkit and starts the client, openVersions or openBranches opens a sheet and waits
// for its rows, and the press helpers act on them. Replies come over sockets, so anything that
// depends on one is waited for with pumpUntil, while shows and entryButton look only once. To get
// a failure, a test swaps one tool's reply with host.addTool.
class TableSheetsTest : public testing::RoomClientFixture {
protected:
  void SetUp() override {
    const ArrowSchema schema({ArrowField("id", parseArrowDataType("int64"))});
    // One put and two inserts leave orders on main with three versions, v1 to v3. The row lists
    // and version numbers in the tests rest on this.
    toolkit.putTable("orders", schema, {{ArrowValue(std::int64_t(1))}});
    toolkit.insertRows("orders", {{ArrowValue(std::int64_t(2))}});
    toolkit.insertRows("orders", {{ArrowValue(std::int64_t(3))}});
    // Gives the room a second branch, dev, holding the same table without rows. openBranches waits
    // for its entry, so it has to exist before a sheet opens.
    toolkit.putTable("orders", schema, {}, {}, "dev");
    window.resize(1000, 700);
    window.show();
    startClient();
  }
  // Runs what is still queued while the window and the vectors the callbacks push into are alive;
  // they are destroyed only after TearDown.
  void TearDown() override { testing::runQueued(); }

  // Pumps until the open dialog carries this object name. The result is checked again after the
  // wait, so a timeout with another dialog open gives nullptr and not that other dialog.
  [[nodiscard]] Dialog* dialogNamed(const QString& name) {
    Dialog* shown = nullptr;
    testing::pumpUntil([&] {
      shown = openDialog(&window);
      return shown && shown->objectName() == name;
    });
    return shown && shown->objectName() == name ? shown : nullptr;
  }
  // Waits until no open dialog has this name. It is also true at once for a dialog that never
  // opened, so find the dialog with dialogNamed first.
  [[nodiscard]] bool closed(const QString& name) {
    return testing::pumpUntil([&] {
      for (auto* dialog : findDescendants<Dialog>(&window)) {
        if (dialog->isOpen() && dialog->objectName() == name) return false;
      }
      return true;
    });
  }
  // Looks once, without waiting, for a visible label whose whole text matches; part of a text is
  // not enough. Wait for the content before calling it.
  [[nodiscard]] static bool shows(const QWidget* root, const QString& text) {
    for (auto* label : root->findChildren<QLabel*>()) {
      if (label->text() == text && label->isVisible()) return true;
    }
    return false;
  }
  // Waits for a label with exactly this text in one of the window's toasts, since a failure toast
  // follows a reply from the room.
  [[nodiscard]] bool toastShown(const QString& text) {
    return testing::pumpUntil([&] {
      for (auto* toast : ToastHost::of(&window)->toasts()) {
        for (auto* label : toast->findChildren<QLabel*>()) {
          if (label->text() == text) return true;
        }
      }
      return false;
    });
  }
  // The JSON of the newest call, as text, so key order and explicit nulls are compared too. At
  // least one call to the tool must have been recorded, because back() needs a non-empty list.
  [[nodiscard]] std::string lastArguments(const char* tool) const {
    return host.callsOf("dataset", tool).back()->arguments()["json"].dump();
  }

  // ---- Versions.
  TableVersions* openVersions(std::optional<std::int64_t> viewing) {
    showTableVersionsSheet(
        &window, *client, "orders", {}, viewing,
        [this](std::optional<std::int64_t> version) {
          // Notes how many restore calls the host had when the choice was reported. "selected
          // latest after 1 restores" therefore proves that the restore was sent before the
          // callback ran.
          events.push_back("selected " + (version ? std::to_string(*version) : std::string("latest")) + " after " +
                           std::to_string(host.callsOf("dataset", "restore").size()) + " restores");
        },
        [this] { events.push_back("changed"); })
        .then(&window, [this] { events.push_back("closed"); });
    auto* sheet = dialogNamed("TableVersionsSheet");
    auto* versions = sheet ? findDescendant<TableVersions>(sheet) : nullptr;
    // Rows exist only once the listing has arrived. Version 1 is present in the setup, so its menu
    // shows that the list is there.
    if (versions) testing::pumpUntil([&] { return versions->rowMenuOf(1) != nullptr; });
    return versions;
  }
  // Opens the row's menu and presses an entry. The entry is searched for in the whole window, not
  // inside the sheet. A failed ASSERT leaves only this helper, and the test itself goes on.
  void chooseRow(TableVersions* versions, std::int64_t version, const QString& entry) {
    testing::click(versions->rowMenuOf(version)->trigger());
    ASSERT_TRUE(testing::pumpUntil([&] { return buttonWithText(&window, entry) != nullptr; }));
    testing::click(buttonWithText(&window, entry));
  }

  // ---- Branches.
  DatasetsBranchesSheet* openBranches(std::optional<std::string> current = std::nullopt) {
    // A choice without a branch name is recorded as "<main>", which keeps it apart from a callback
    // that passes the literal name "main".
    openBranchManager(&window, *client, std::nullopt, std::move(current),
                      [this](const std::optional<std::string>& branch) { chosen.push_back(branch.value_or("<main>")); })
        .ignore();
    auto* sheet = dialogNamed("DatasetsBranchesSheet");
    auto* branches = sheet ? findDescendant<DatasetsBranchesSheet>(sheet) : nullptr;
    if (branches) testing::pumpUntil([&] { return branches->entryOf("dev") != nullptr; });
    return branches;
  }
  // Finds a button inside one branch's entry, or null if the entry has no such button. The entry
  // itself must already be listed.
  [[nodiscard]] static QPushButton* entryButton(DatasetsBranchesSheet* sheet, const std::string& branch,
                                                const QString& text) {
    return buttonWithText(sheet->entryOf(branch), text);
  }

  testing::TestDatasetToolkit toolkit{host};
  QWidget window;
  std::vector<std::string> events;
  std::vector<std::string> chosen;
};

TEST_F(TableSheetsTest, VersionsAreListedNewestFirstWithTheViewedOneMarked) {
  // Each case gives the viewed version, the toolbar text and the row labels from top to bottom.
  struct Case {
    std::optional<std::int64_t> viewing;
    const char* toolbar;
    std::vector<const char*> rows;
  };
  for (const auto& c : {Case{std::nullopt, "viewing: latest", {"v3", "v2", "v1"}},
                        Case{2, "viewing: v2", {"v3", "v2 \u2022 viewing", "v1"}}}) {
    SCOPED_TRACE(c.toolbar);
    events.clear();
    auto* versions = openVersions(c.viewing);
    ASSERT_TRUE(versions);
    EXPECT_TRUE(shows(openDialog(&window), "orders \u2022 branch: main \u2022 namespace: default namespace"));
    EXPECT_TRUE(shows(versions, c.toolbar));
    // Going to the latest makes sense only while an older version is chosen, so the button is
    // disabled in the first case.
    EXPECT_EQ(versions->latestButton()->isEnabled(), c.viewing.has_value());
    // Starts below any valid position, so a first row at y = 0 still passes.
    int previous = -1;
    for (const char* row : c.rows) {
      QLabel* label = nullptr;
      for (auto* candidate : versions->findChildren<QLabel*>()) {
        if (candidate->text() == QString::fromUtf8(row)) label = candidate;
      }
      ASSERT_TRUE(label) << row;
      // Compares positions on screen and not the order of child widgets, which need not match what
      // the user sees.
      EXPECT_GT(label->mapTo(versions, QPoint()).y(), previous) << row;
      previous = label->mapTo(versions, QPoint()).y();
    }
    // The two cases leave by different ways: from v2 with the latest button, from the latest with
    // "View Snapshot" on v1. Both must report one choice and close the sheet.
    if (c.viewing) {
      testing::click(versions->latestButton());
    } else {
      chooseRow(versions, 1, "View Snapshot");
    }
    ASSERT_TRUE(closed("TableVersionsSheet"));
    // Two events are expected, the choice and "closed". The second comes through the sheet's
    // future, so it is waited for even after the dialog has gone; otherwise it could land in the
    // next case's events.
    ASSERT_TRUE(testing::pumpUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events.front(), c.viewing ? "selected latest after 0 restores" : "selected 1 after 0 restores");
  }
}

TEST_F(TableSheetsTest, RestoreAsksFirstThenReportsTheLatestAndCloses) {
  auto* versions = openVersions(2);
  ASSERT_TRUE(versions);
  chooseRow(versions, 2, "Restore");
  auto* confirmation = dialogNamed("RestoreTableConfirmation");
  ASSERT_TRUE(confirmation);
  EXPECT_TRUE(shows(confirmation, "Restore orders to v2?"));
  testing::click(buttonWithText(confirmation, "Cancel"));
  ASSERT_TRUE(closed("RestoreTableConfirmation"));
  EXPECT_TRUE(host.callsOf("dataset", "restore").empty());
  // No events also means no "closed": cancelling the question leaves the versions sheet open, and
  // the second attempt below uses it.
  EXPECT_TRUE(events.empty());

  chooseRow(versions, 2, "Restore");
  confirmation = dialogNamed("RestoreTableConfirmation");
  ASSERT_TRUE(confirmation);
  testing::click(buttonWithText(confirmation, "Restore"));
  ASSERT_TRUE(testing::pumpUntil([&] { return events.size() == 3; }));
  // The order matters: the choice moves to the latest after the restore call, then the change is
  // reported, and the sheet ends last.
  EXPECT_EQ(events, (std::vector<std::string>{"selected latest after 1 restores", "changed", "closed"}));
  EXPECT_EQ(lastArguments("restore"), R"({"table":"orders","version":2,"namespace":null,"branch":null})");
  // A restore adds a version and removes none: three from the setup plus one makes four.
  EXPECT_EQ(toolkit.table("orders")->versions.size(), 4u);
}

TEST_F(TableSheetsTest, AFailedRestoreIsAToastAndTheSheetStays) {
  // From here on the host answers restore with an error, whatever the toolkit holds.
  host.addTool("dataset", "restore",
               testing::HostedTool::replying(std::make_shared<ErrorContent>("version 2 was cleaned up")));
  auto* versions = openVersions(std::nullopt);
  ASSERT_TRUE(versions);
  chooseRow(versions, 2, "Restore");
  auto* confirmation = dialogNamed("RestoreTableConfirmation");
  ASSERT_TRUE(confirmation);
  testing::click(buttonWithText(confirmation, "Restore"));
  ASSERT_TRUE(toastShown("Restore failed: version 2 was cleaned up"));
  // A refused restore reports no choice, no change and no closing.
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(openDialog(&window) && openDialog(&window)->objectName() == "TableVersionsSheet");
  // The rows on both sides of v2 still have menus, so the failure did not replace the list.
  EXPECT_TRUE(versions->rowMenuOf(3) && versions->rowMenuOf(1));
}

TEST_F(TableSheetsTest, NoVersionsAndAFailedListSaySo) {
  host.addTool("dataset", "list_versions",
               testing::HostedTool::replying(std::make_shared<JsonContent>(Json{{"versions", Json::array()}})));
  // Opened directly, because openVersions would wait for a version 1 that this reply does not
  // contain.
  showTableVersionsSheet(&window, *client, "orders", {}, std::nullopt, {}, {}).ignore();
  auto* versions = findDescendant<TableVersions>(dialogNamed("TableVersionsSheet"));
  ASSERT_TRUE(versions);
  // The kind of widget returned by listView tells the state: CenteredText for an empty list, Alert
  // for a failed load. It is fetched again on each poll because the view is swapped when the state
  // changes.
  ASSERT_TRUE(testing::pumpUntil([&] { return dynamic_cast<CenteredText*>(versions->listView()) != nullptr; }));
  EXPECT_EQ(dynamic_cast<CenteredText*>(versions->listView())->text(), "No versions");

  host.addTool("dataset", "list_versions",
               testing::HostedTool::replying(std::make_shared<ErrorContent>("the dataset service is down")));
  // Loads again through the same open sheet, which must go from the empty text to the error.
  versions->versionsResource().refresh().ignore();
  ASSERT_TRUE(testing::pumpUntil([&] { return dynamic_cast<Alert*>(versions->listView()) != nullptr; }));
  EXPECT_EQ(dynamic_cast<Alert*>(versions->listView())->text(), "the dataset service is down");
}

TEST_F(TableSheetsTest, BranchesAreListedUsedAndMainIsKept) {
  auto* branches = openBranches();
  ASSERT_TRUE(branches);
  EXPECT_EQ(branches->currentLabel()->text(), "current: main");
  EXPECT_TRUE(shows(branches->entryOf("main"), "current"));
  EXPECT_TRUE(shows(branches->entryOf("main"), "root branch \u2022 created time unavailable"));
  EXPECT_FALSE(entryButton(branches, "main", "Delete"));
  // Main lacks "Use" here only because it is the current branch; the button is pressed further
  // down, after dev has become current. "Delete" is absent because main is kept.
  EXPECT_FALSE(entryButton(branches, "main", "Use"));
  ASSERT_TRUE(entryButton(branches, "dev", "Delete"));
  EXPECT_TRUE(shows(branches->entryOf("dev"), "from main \u2022 just now"));

  testing::click(entryButton(branches, "dev", "Use"));
  // Read without a wait, so the choice has to be reported by the time the click returns.
  EXPECT_EQ(chosen, std::vector<std::string>{"dev"});
  // The entry is looked up anew on each poll, as the rows may be rebuilt when the current branch
  // changes.
  ASSERT_TRUE(testing::pumpUntil([&] { return branches->entryOf("dev") && shows(branches->entryOf("dev"), "current"); }));
  EXPECT_EQ(branches->currentLabel()->text(), "current: dev");
  testing::click(entryButton(branches, "main", "Use"));
  EXPECT_EQ(chosen, (std::vector<std::string>{"dev", "<main>"}));
  // Main is held as no branch at all, not as the string "main".
  EXPECT_EQ(branches->selectedBranch(), std::nullopt);
  EXPECT_TRUE(openDialog(&window) && openDialog(&window)->objectName() == "DatasetsBranchesSheet");
}

TEST_F(TableSheetsTest, CreateChecksTheNameThenCreatesFromTheCurrentBranch) {
  auto* branches = openBranches();
  ASSERT_TRUE(branches);
  EXPECT_EQ(branches->sourceChoices(), (std::vector<std::string>{"main", "dev"}));
  testing::click(branches->createButton());
  auto* dialog = dialogNamed("CreateBranchDialog");
  ASSERT_TRUE(dialog);
  testing::click(buttonWithText(dialog, "Create"));
  // The empty name is caught in the dialog, and the host sees no create_branch call.
  ASSERT_TRUE(testing::pumpUntil([&] { return findDescendant<FormFailureAlert>(dialog)->text() == "Branch name is required"; }));
  EXPECT_TRUE(host.callsOf("dataset", "create_branch").empty());

  auto* name = dynamic_cast<TextFormField*>(findDescendant<Form>(dialog)->field("branch"))->lineEdit();
  testing::type(name, "  feature ");
  testing::click(buttonWithText(dialog, "Create"));
  ASSERT_TRUE(closed("CreateBranchDialog"));
  // The typed "  feature " is sent trimmed. The source goes out as the explicit name "main",
  // although the current branch is held as an empty value.
  EXPECT_EQ(lastArguments("create_branch"), R"({"branch":"feature","from_branch":"main","namespace":null})");
  EXPECT_EQ(chosen, std::vector<std::string>{"feature"});
  ASSERT_TRUE(testing::pumpUntil([&] { return branches->entryOf("feature") != nullptr; }));
  // Creating a branch also switches to it: the callback got "feature", and the label follows.
  EXPECT_EQ(branches->currentLabel()->text(), "current: feature");
}

TEST_F(TableSheetsTest, DeleteAsksAndGoesBackToMainFromTheCurrentBranch) {
  // A third branch that outlives the deletion of dev and serves the failing delete at the end.
  toolkit.putTable("orders", ArrowSchema({ArrowField("id", parseArrowDataType("int64"))}), {}, {}, "staging");
  auto* branches = openBranches("dev");
  ASSERT_TRUE(branches);
  testing::click(entryButton(branches, "dev", "Delete"));
  auto* confirmation = dialogNamed("DeleteBranchConfirmation");
  ASSERT_TRUE(confirmation);
  EXPECT_TRUE(shows(confirmation, "Delete branch dev?"));
  EXPECT_TRUE(shows(confirmation, "This removes the branch from default namespace."));
  testing::click(buttonWithText(confirmation, "Cancel"));
  ASSERT_TRUE(closed("DeleteBranchConfirmation"));
  EXPECT_TRUE(host.callsOf("dataset", "delete_branch").empty());

  testing::click(entryButton(branches, "dev", "Delete"));
  testing::click(buttonWithText(dialogNamed("DeleteBranchConfirmation"), "Delete"));
  // Waits for the whole chain: the choice falls back to main, a second listing follows the one
  // made on opening, and the new list has staging but not dev. Checking the rows alone could catch
  // the moment between two lists.
  ASSERT_TRUE(testing::pumpUntil([&] {
    return chosen.size() == 1 && host.callsOf("dataset", "list_branches").size() == 2 &&
           branches->branchesResource().isReady() && branches->entryOf("staging") && !branches->entryOf("dev");
  }));
  EXPECT_EQ(chosen, std::vector<std::string>{"<main>"});
  EXPECT_EQ(lastArguments("delete_branch"), R"({"branch":"dev","namespace":null})");
  EXPECT_EQ(branches->currentLabel()->text(), "current: main");

  // A failed delete says so and changes nothing.
  host.addTool("dataset", "delete_branch",
               testing::HostedTool::replying(std::make_shared<ErrorContent>("branch staging is protected")));
  ASSERT_TRUE(branches->entryOf("staging"));
  testing::click(entryButton(branches, "staging", "Delete"));
  testing::click(buttonWithText(dialogNamed("DeleteBranchConfirmation"), "Delete"));
  ASSERT_TRUE(toastShown("Delete branch failed: branch staging is protected"));
  EXPECT_EQ(branches->currentLabel()->text(), "current: main");
  EXPECT_TRUE(branches->entryOf("staging"));
  // Still the single "<main>" from the first deletion, so the refused one reported no choice.
  EXPECT_EQ(chosen.size(), 1u);
}

}  // namespace
}  // namespace tandrel::studio
