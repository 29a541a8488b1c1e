// The container table, the launch dialog and the container logs against the
// test containers toolkit over real sockets, on the fake clock, with clicks
// and keys through the window.

#include "devtools/views/container_table.h"

#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/toast.h"
#include "devtools/views/container_details_panel.h"
#include "devtools/views/container_logs.h"
#include "devtools/views/developer_table.h"
#include "devtools/views/terminal_launch_dialog.h"
#include "support/advance_until.h"
#include "support/peers/test_containers_toolkit.h"
#include "support/peers/test_terminal_streams.h"
#include "support/room_client_fixture.h"
#include "support/window_input.h"
#include "tandrel/services/containers_client.h"
#include "tandrel/services/exec_session.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace tandrel::devtools {
namespace {

using namespace std::chrono_literals;
using testing::HostedTool;
using testing::HostedToolCall;
using testing::pumpUntil;

// Exercises the container table, its confirmation and launch dialogs and the log view against a
// toolkit served by the test host. The fixture's JSON list is what the toolkit reports, so a test
// changes that list, advances the fake clock to bring on the next read, and waits for the window
// to follow. Calls recorded by the host show what was really asked for. Counts of calls are taken
// before the action that should add one, or the wait could miss it.
QPushButton* buttonIn(QWidget* root, const QString& text) {
  // Searches the whole window that holds root, not just root's own children, so a dialog drawn
  // over the view is covered as well. Hidden buttons are passed over, and null means that no
  // visible one matches.
  for (auto* button : root->window()->findChildren<QPushButton*>()) {
    if (button->isVisible() && (button->text() == text || button->objectName() == text)) return button;
  }
  return nullptr;
}

// Takes the first label with text from each toast as its title, so a later line of details is left
// out.
std::vector<QString> toastTitles(QWidget* view) {
  std::vector<QString> out;
  for (auto* toast : studio::ToastHost::of(view)->toasts()) {
    for (auto* label : toast->findChildren<QLabel*>()) {
      if (!label->text().isEmpty()) {
        out.push_back(label->text());
        break;
      }
    }
  }
  return out;
}

// Runs the table with a real client and the fake clock. Time-driven reads happen when a test
// advances the clock; pumpFor and pumpUntil just let sockets and events run.
class ContainerTableTest : public testing::RoomClientFixture {
protected:
  ContainerTableTest() {
    // Filled before the client starts, so the first read already finds the sample list.
    containers.containers = testing::terminal_streams::sampleContainers();
    startClient();
    window.resize(1000, 700);
  }

  ContainerTable& showTable() {
    // The window is the parent and deletes the table, so the raw pointer is good for the length of
    // a test. The callback collects the sessions that the Run action hands on.
    table = new ContainerTable(*client, [this](std::shared_ptr<ExecSession> session) { runs.push_back(session); },
                               &window);
    table->resize(window.size());
    window.show();
    (void)testing::windowOf(&window);
    // The first list has to have arrived before rows can be read. The queued work after it lets
    // the table build its row controls.
    EXPECT_TRUE(pumpUntil([&] { return table->containersResource().value().has_value(); }));
    testing::runQueued();
    return *table;
  }

  QString cellText(int row, int column) const { return table->table()->text(row, column); }

  // Looks in the two columns that hold controls. A button is found by its object name, which is
  // compared with the tooltip text passed in. The result is null for a row whose buttons are not
  // built, which the long-list test relies on.
  QPushButton* rowButton(int row, const QString& tooltip) const {
    for (int column : {0, 6}) {
      auto* cell = table->table()->control(row, column);
      if (!cell) continue;
      // The cell's control may be the button itself or a container around several buttons, so both
      // are tried.
      if (cell->objectName() == tooltip) return static_cast<QPushButton*>(cell);
      for (auto* button : cell->findChildren<QPushButton*>()) {
        if (button->objectName() == tooltip) return button;
      }
    }
    return nullptr;
  }

  testing::TestContainersToolkit containers{host};
  QWidget window;
  ContainerTable* table = nullptr;
  std::vector<std::shared_ptr<ExecSession>> runs;
};

TEST_F(ContainerTableTest, RowsShowTheSortedContainersWithTheirTexts) {
  // Four containers sorted by name, where the one without a name sorts and shows by its id:
  // "f00dfeedbeef" comes before "indexer".
  showTable();
  ASSERT_NE(table->table(), nullptr);
  ASSERT_EQ(table->table()->rowCount(), 4);
  // Without the checkbox the request leaves out stopped containers; ticking it below turns the
  // same argument to true.
  EXPECT_EQ(containers.lastArguments("list_containers"), (Json{{"all", false}}));
  // By name: f00dfeedbeef has none and sorts by its id.
  EXPECT_EQ(cellText(0, 2), QStringLiteral("f00dfeedbeef"));
  EXPECT_EQ(cellText(0, 1), QStringLiteral("created"));
  EXPECT_EQ(cellText(1, 2), QStringLiteral("indexer"));
  EXPECT_EQ(cellText(1, 1), QStringLiteral("EXITED (137)"));
  EXPECT_EQ(cellText(2, 2), QStringLiteral("terminal-ada"));
  EXPECT_EQ(cellText(2, 1), QStringLiteral("RUNNING"));
  EXPECT_EQ(cellText(2, 3), QStringLiteral("tandrel/cli:1.4.2"));
  EXPECT_EQ(cellText(2, 4), QStringLiteral("8080 -> 30080"));
  EXPECT_EQ(cellText(2, 5), QStringLiteral("ada"));
  EXPECT_EQ(cellText(3, 2), QStringLiteral("worker"));
  // A private container's name comes after a lock.
  EXPECT_NE(table->table()->row(3).cells[2].icon, 0u);
  EXPECT_EQ(table->table()->row(2).cells[2].icon, 0u);
  // The exited container cannot be stopped, while one that is merely created can be.
  EXPECT_FALSE(rowButton(1, QStringLiteral("Stop"))->isEnabled());
  EXPECT_TRUE(rowButton(0, QStringLiteral("Stop"))->isEnabled());
  EXPECT_TRUE(rowButton(0, QStringLiteral("Delete"))->isEnabled());

  // A tick that moves only the usage keeps the rows as they are.
  auto* rows = table->table();
  auto* logs = rowButton(2, QStringLiteral("Logs"));
  // Changes usage figures alone, which no column shows.
  for (auto& listed : containers.containers) {
    listed["stats"] = Json{{"cpu_usage_nano_cores", 750'000'000}, {"memory_usage_bytes", 1 << 20}};
  }
  const auto reads = host.callsOf("containers", "list_containers").size();
  clock.advance(1s);
  ASSERT_TRUE(pumpUntil([&] { return host.callsOf("containers", "list_containers").size() > reads; }));
  // The call is recorded when the request arrives, before its answer is handled. Waiting for the
  // refresh to end makes the pointer checks below look at the table after the new list was
  // applied.
  ASSERT_TRUE(pumpUntil([&] { return !table->isRefreshing(); }));
  EXPECT_EQ(table->table(), rows);
  // The same pointer as before means that the button was kept. A rebuilt row would lose focus, or
  // a click between press and release.
  EXPECT_EQ(rowButton(2, QStringLiteral("Logs")), logs);

  // Stopped ones too, through the checkbox, read at once.
  const auto lists = host.callsOf("containers", "list_containers").size();
  testing::click(table->includeStoppedBox());
  ASSERT_TRUE(pumpUntil([&] { return host.callsOf("containers", "list_containers").size() > lists; }));
  EXPECT_EQ(containers.lastArguments("list_containers"), (Json{{"all", true}}));
  // A tick while that read runs is skipped: the next one reads the empty list.
  ASSERT_TRUE(pumpUntil([&] { return !table->isRefreshing(); }));

  // An empty list removes the table altogether and puts a message in its place, so table() is null
  // from here on.
  containers.containers = Json::array();
  clock.advance(1s);
  ASSERT_TRUE(pumpUntil([&] { return table->table() == nullptr; }));
  auto* empty = window.findChild<QLabel*>(QStringLiteral("NoRunningContainers"));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->text(), QStringLiteral("No running containers"));

  // Replaces the toolkit's handler with one that fails, so the next tick brings an error where a
  // list was expected.
  host.addTool("containers", "list_containers",
               HostedTool::replying(std::make_shared<ErrorContent>("containers are unavailable")));
  clock.advance(1s);
  ASSERT_TRUE(pumpUntil([&] { return table->containersResource().hasFailed(); }));
  EXPECT_TRUE(table->messageLabel()->isVisible());
  EXPECT_EQ(table->messageLabel()->text(), QStringLiteral("Error: containers are unavailable"));
}

TEST_F(ContainerTableTest, ATickRemakesOnlyTheRowsThatChangedAndTheColumnsStayInLine) {
  showTable();
  auto* rows = table->table();
  std::vector<QPushButton*> logs;
  // Remembers one button per row as a mark of identity: a row that is made again gets a new button
  // at another address.
  for (int row = 0; row < 4; ++row) logs.push_back(rowButton(row, QStringLiteral("Logs")));
  for (auto& listed : containers.containers) {
    if (listed["name"] == "worker") listed["state"] = "EXITED";
  }
  clock.advance(1s);
  ASSERT_TRUE(pumpUntil([&] { return cellText(3, 1).startsWith(QStringLiteral("EXITED")); }));
  EXPECT_EQ(table->table(), rows);
  // The first three rows did not change and must keep their widgets; the fourth, whose state went
  // to EXITED, must have new ones, with Stop disabled.
  for (int row = 0; row < 3; ++row) EXPECT_EQ(rowButton(row, QStringLiteral("Logs")), logs[std::size_t(row)]) << row;
  EXPECT_NE(rowButton(3, QStringLiteral("Logs")), logs[3]);
  EXPECT_EQ(cellText(3, 2), QStringLiteral("worker"));
  EXPECT_FALSE(rowButton(3, QStringLiteral("Stop"))->isEnabled());

  // A column starts at the same place and is as wide in every row, the one
  // sized by its buttons included, and each row's buttons sit in their cells.
  testing::runQueued();
  // Layout requests are posted events. Sending them now makes the geometry read below the final
  // one.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  for (int column = 0; column < 7; ++column) {
    const QRect first = rows->cellRect(0, column);
    for (int row = 1; row < 4; ++row) {
      const QRect other = rows->cellRect(row, column);
      EXPECT_EQ(other.left(), first.left()) << row << " " << column;
      EXPECT_EQ(other.width(), first.width()) << row << " " << column;
      // Rows have a fixed height, so row 3 starts three row heights below row 0 and any drift
      // would show in the last row.
      EXPECT_EQ(other.top(), first.top() + row * DeveloperDataTable::kRowHeight) << row << " " << column;
    }
  }
  for (int row = 0; row < 4; ++row) {
    for (int column : {0, 6}) {
      auto* control = rows->control(row, column);
      ASSERT_NE(control, nullptr) << row << " " << column;
      EXPECT_TRUE(rows->cellRect(row, column).contains(control->geometry())) << row << " " << column;
    }
  }
  const QWidget* actions = rows->control(0, 6);
  // Room for three buttons of at least 40 pixels, 120 in all; a narrower control would squeeze or
  // cut them.
  EXPECT_GE(actions->width(), 3 * 40);
  // QRect::right() is the last pixel inside the rectangle, hence the 1 added to get its outer
  // edge.
  EXPECT_LE(actions->geometry().right() + 1, rows->viewport()->width() - DeveloperDataTable::kMargin);
}

TEST_F(ContainerTableTest, ALongListMakesButtonsOnlyForTheRowsInViewAndScrollsToTheOthers) {
  containers.containers = Json::array();
  // Counting from 100 keeps the numbers at three digits, so sorting by name matches the order of
  // creation and row 50 is "worker-150".
  for (int i = 0; i < 60; ++i) {
    containers.containers.push_back(Json{{"id", "c" + std::to_string(100 + i) + "0123456789"},
                                         {"image", "busybox"},
                                         {"name", "worker-" + std::to_string(100 + i)},
                                         {"started_by", {{"id", "p"}, {"name", "ada"}}},
                                         {"state", "RUNNING"},
                                         {"private", false}});
  }
  showTable();
  auto* rows = table->table();
  ASSERT_EQ(rows->rowCount(), 60);
  // A screenful of rows and one past its edge have their buttons.
  const int inView = (rows->viewport()->height() - DeveloperDataTable::kHeaderHeight) / DeveloperDataTable::kRowHeight;
  const auto built = rows->builtRows();
  ASSERT_FALSE(built.empty());
  EXPECT_EQ(built.front(), 0);
  // Allows two rows beyond those that fit, for one cut off at the bottom edge and one past it.
  EXPECT_LE(built.size(), std::size_t(inView + 2));
  EXPECT_EQ(rowButton(50, QStringLiteral("Stop")), nullptr);
  // The text of a row can be read without its buttons, so the data covers the full list even
  // though the widgets do not.
  EXPECT_EQ(cellText(50, 2), QStringLiteral("worker-150"));

  // Tab goes on from the last row in view to the next one and scrolls it into view.
  const int lastInView = inView - 1;
  // Rows count from 0, so the last full one is inView - 1. Delete is its last button; the focus
  // has to go on to Run in the next row, whose buttons may first have to be made.
  testing::pressKey(rowButton(lastInView, QStringLiteral("Delete")), Qt::Key_Tab);
  ASSERT_NE(rowButton(lastInView + 1, QStringLiteral("Run")), nullptr);
  EXPECT_EQ(QApplication::focusWidget(), rowButton(lastInView + 1, QStringLiteral("Run")));
  EXPECT_TRUE(rows->viewport()->rect().contains(rows->cellRect(lastInView + 1, 0)));
  EXPECT_GT(rows->verticalScrollBar()->value(), 0);

  // Wheel turns over the table scroll it; the rows that come into view get
  // their buttons, which take clicks.
  auto* shown = testing::windowOf(table);
  const QPoint over = testing::windowPosition(rows->viewport());
  // The limit of 40 turns ends the loop if the wheel has no effect; the assertion after it then
  // reports that the end was not reached.
  for (int turn = 0; turn < 40 && rows->verticalScrollBar()->value() < rows->verticalScrollBar()->maximum(); ++turn) {
    testing::wheelAt(shown, over, QPoint(0, -120));
    testing::runQueued();
  }
  ASSERT_EQ(rows->verticalScrollBar()->value(), rows->verticalScrollBar()->maximum());
  // Row 0 has lost its buttons after leaving the view, so pointers to row buttons must not be held
  // across scrolling.
  EXPECT_EQ(rowButton(0, QStringLiteral("Stop")), nullptr);
  // The rows in view, one past the edge and the one that holds the focus.
  EXPECT_LE(rows->builtRows().size(), std::size_t(inView + 4));
  auto* stop = rowButton(59, QStringLiteral("Stop"));
  ASSERT_NE(stop, nullptr);
  EXPECT_TRUE(stop->isVisible());
  testing::click(stop);
  studio::Dialog* dialog = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    return (dialog = studio::findDescendant<studio::Dialog>(&window, QStringLiteral("DeveloperConfirmation")));
  }));
  QStringList texts;
  for (auto* label : dialog->findChildren<QLabel*>()) texts << label->text();
  // The dialog names the container by its id cut to 12 characters: row 59 has "c1590123456789",
  // shown as "c15901234567". This also proves that the button belongs to the right row.
  EXPECT_TRUE(texts.contains(QStringLiteral("Container c15901234567"))) << texts.join(" | ").toStdString();
}

TEST_F(ContainerTableTest, ATickIsSkippedWhileTheLastReadRuns) {
  showTable();
  std::vector<HostedToolCall*> pending;
  HostedTool slow;
  // Returning no content leaves the call open. The saved pointer lets the test answer it later, so
  // the read lasts as long as the test wants.
  slow.onCall = [&](HostedToolCall& call) -> std::optional<ContentPtr> {
    pending.push_back(&call);
    return std::nullopt;
  };
  host.addTool("containers", "list_containers", slow);
  clock.advance(1s);
  ASSERT_TRUE(pumpUntil([&] { return pending.size() == 1; }));
  EXPECT_TRUE(table->isRefreshing());
  // Five ticks pass while the read is open. They must be dropped and not saved up, or five
  // requests would follow at once.
  for (int i = 0; i < 5; ++i) clock.advance(1s);
  // A call that should not come cannot be waited for, so some real time is given in which a wrong
  // one would arrive.
  testing::pumpFor(100ms);
  EXPECT_EQ(pending.size(), 1u);
  EXPECT_EQ(table->table()->rowCount(), 4);  // the last list stays meanwhile
  // Answers with a single container, so the row count going from 4 to 1 shows that the late answer
  // is still applied.
  pending[0]->respond(JsonContent(Json{{"containers", Json::array({containers.containers[3]})}}));
  ASSERT_TRUE(pumpUntil([&] { return table->table() && table->table()->rowCount() == 1; }));
  EXPECT_FALSE(table->isRefreshing());
  clock.advance(1s);
  // Once the read has ended, the next tick starts a new one; a refresh flag left standing would
  // stop the updates for good.
  ASSERT_TRUE(pumpUntil([&] { return pending.size() == 2; }));
}

TEST_F(ContainerTableTest, StopAndDeleteAskFirstAndTellTheOutcome) {
  showTable();
  testing::click(rowButton(2, QStringLiteral("Stop")));
  studio::Dialog* dialog = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    return (dialog = studio::findDescendant<studio::Dialog>(&window, QStringLiteral("DeveloperConfirmation")));
  }));
  QPushButton* cancel = nullptr;
  for (auto* button : dialog->findChildren<QPushButton*>()) {
    if (button->text() == QStringLiteral("Cancel")) cancel = button;
  }
  ASSERT_NE(cancel, nullptr);
  testing::click(cancel);
  testing::pumpFor(50ms);
  // Cancelling must send nothing. The short wait before this gives a wrongly sent call time to
  // show up.
  EXPECT_TRUE(host.callsOf("containers", "stop_container").empty());

  // Gives the cancelled dialog time to go away, because the lookup below searches for the same
  // object name.
  testing::pumpFor(250ms);
  testing::click(rowButton(2, QStringLiteral("Stop")));
  QPushButton* confirm = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    // Looked up again on every poll, since the dialog may not be there yet and its button may
    // appear later than the dialog.
    auto* open = studio::findDescendant<studio::Dialog>(&window, QStringLiteral("DeveloperConfirmation"));
    for (auto* button : open ? open->findChildren<QPushButton*>() : QList<QPushButton*>()) {
      if (button->text() == QStringLiteral("Stop")) confirm = button;
    }
    return confirm != nullptr;
  }));
  const auto lists = host.callsOf("containers", "list_containers").size();
  testing::click(confirm);
  ASSERT_TRUE(pumpUntil([&] { return !toastTitles(&window).empty(); }));
  EXPECT_EQ(containers.lastArguments("stop_container"),
            (Json{{"container_id", "c8f1a2b3c4d5e6f7a8b9"}, {"force", false}}));
  EXPECT_EQ(toastTitles(&window).back(), QStringLiteral("Container stopped"));
  // The list is read again after the stop without the clock moving, so the table does not wait for
  // the next tick.
  EXPECT_TRUE(pumpUntil([&] { return host.callsOf("containers", "list_containers").size() > lists; }));

  host.addTool("containers", "delete_container", HostedTool::replying(std::make_shared<ErrorContent>("in use")));
  // Called directly, as this part is about the failure message and not about the button. The tool
  // was replaced just above to answer "in use".
  table->deleteContainer(*table->containersResource().value()->begin());
  QPushButton* remove = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    // Goes through all open dialogs and asks for a visible button, because the earlier Stop dialog
    // may still be closing.
    for (auto* open : studio::findDescendants<studio::Dialog>(&window)) {
      for (auto* button : open->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Delete") && button->isVisible()) remove = button;
      }
    }
    return remove != nullptr;
  }));
  testing::click(remove);
  ASSERT_TRUE(pumpUntil([&] { return toastTitles(&window).back() == QStringLiteral("Delete failed: in use"); }));
}

TEST_F(ContainerTableTest, RunAsksForTheCommandAndHandsTheSessionOn) {
  containers.shell = true;
  showTable();
  // Row 2 is the container "terminal-ada"; its id is checked on the session further down.
  testing::click(rowButton(2, QStringLiteral("Run")));
  TerminalLaunchDialog* launch = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (launch = studio::findDescendant<TerminalLaunchDialog>(&window)) != nullptr; }));
  EXPECT_EQ(launch->commandField()->text(), QStringLiteral("/bin/bash -il"));
  // The container already exists, so its mounts are settled and the dialog must not offer to add
  // more.
  EXPECT_EQ(window.findChild<QPushButton*>(QStringLiteral("Add room mount")), nullptr);
  // Selecting the suggested command first makes the typed text replace it.
  launch->commandField()->selectAll();
  testing::type(launch->commandField(), QStringLiteral("sh -l"));
  testing::click(buttonIn(launch, QStringLiteral("Send")));
  // The session reaches the test through the callback given to the table, which means that
  // starting it is separate from showing it.
  ASSERT_TRUE(pumpUntil([&] { return runs.size() == 1; }));
  EXPECT_EQ(runs[0]->command(), "sh -l");
  EXPECT_EQ(runs[0]->containerId(), "c8f1a2b3c4d5e6f7a8b9");
  EXPECT_TRUE(runs[0]->tty());
  ASSERT_TRUE(pumpUntil([&] { return !toastTitles(&window).empty(); }));
  EXPECT_EQ(toastTitles(&window).back(), QStringLiteral("Starting container"));
}

TEST_F(ContainerTableTest, TheLaunchDialogChecksItsRowsThroughTheWindow) {
  window.resize(1000, 1100);
  window.show();
  // The outer optional says whether the dialog has answered at all, the inner one whether it
  // answered with options. A dialog closed without a choice can thus be told from one still open.
  std::optional<std::optional<TerminalLaunchOptions>> result;
  RoomStorageMountSpec data;
  data.path = "/data";
  data.readOnly = false;
  promptForImageTerminal(&window, QStringLiteral("bash -l"), {data}).listen([&](const auto& done) { result = done.get(); });
  TerminalLaunchDialog* launch = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (launch = studio::findDescendant<TerminalLaunchDialog>(&window)) != nullptr; }));
  // The mount passed in appears as a first row, so the added one is the second.
  EXPECT_EQ(launch->roomMountCount(), 1u);
  // What is out of view is scrolled to first, as the user does.
  auto* scroll = studio::findDescendant<QScrollArea>(&window);
  // Runs queued work before scrolling, so that a row just added has its place, and again
  // afterwards, so that the click hits the new position.
  auto reach = [&](QWidget* widget) {
    testing::runQueued();
    scroll->ensureWidgetVisible(widget, 10, 10);
    testing::runQueued();
    return widget;
  };
  testing::click(reach(buttonIn(launch, QStringLiteral("Add room mount"))));
  testing::click(reach(buttonIn(launch, QStringLiteral("Add image mount"))));
  ASSERT_EQ(launch->roomMountCount(), 2u);
  ASSERT_EQ(launch->imageMountCount(), 1u);
  // Children come in the order they were created, so the last match belongs to the row just added
  // and not to the one for /data.
  testing::type(reach(launch->findChildren<QLineEdit*>(QStringLiteral("RoomMountSubpath")).back()), QStringLiteral("team"));
  auto* send = buttonIn(launch, QStringLiteral("Send"));
  // A subpath without a path must be refused. The dialog stays open with what was typed, and the
  // following steps complete it one field at a time.
  testing::click(send);
  testing::runQueued();
  EXPECT_TRUE(launch->errorLabel()->isVisible());
  EXPECT_EQ(launch->errorLabel()->text(), QStringLiteral("Room mount path is required."));
  testing::type(reach(launch->findChildren<QLineEdit*>(QStringLiteral("RoomMountPath")).back()), QStringLiteral("/team"));
  testing::type(reach(launch->findChild<QLineEdit*>(QStringLiteral("ImageMountImage"))), QStringLiteral("tools:1"));
  testing::click(send);
  testing::runQueued();
  // The room mount now passes, so the check has moved on to the image mount, which has an image
  // but no path yet.
  EXPECT_EQ(launch->errorLabel()->text(), QStringLiteral("Image mounts require both an image and a path."));
  testing::type(reach(launch->findChild<QLineEdit*>(QStringLiteral("ImageMountPath"))), QStringLiteral("/opt/tools"));
  testing::click(send);
  ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
  ASSERT_TRUE(result->has_value());
  const auto& options = **result;
  EXPECT_EQ(options.command, QStringLiteral("bash -l"));
  ASSERT_TRUE(options.mounts && options.mounts->room && options.mounts->images);
  // Compares the exact text and with it what is left out: /data has no subpath and so no such key.
  // The room mounts are writable here, while the image mount comes out read-only without being
  // told to.
  EXPECT_EQ(options.mounts->toJson().dump(),
            R"({"room":[{"path":"/data","read_only":false},{"path":"/team","subpath":"team","read_only":false}],)"
            R"("images":[{"path":"/opt/tools","read_only":true,"image":"tools:1"}]})");
}

TEST_F(ContainerTableTest, LogsFollowTheContainerWithItsDetails) {
  containers.logChunks = testing::terminal_streams::sampleLogChunks();
  // A byte that cannot occur in UTF-8, to show that bad input is replaced and does not hold back
  // the rest of its chunk.
  containers.logChunks.push_back("bad \xff byte\n");
  containers.containers.push_back(Json{{"id", "log-only"}, {"image", "i"}, {"started_by", {{"id", "p"}, {"name", "n"}}},
                                       {"state", "RUNNING"}, {"private", false}});
  showTable();
  table->openLogs(RoomContainer::fromJson(containers.containers[0]));
  auto* dialog = table->logsDialog();
  ASSERT_NE(dialog, nullptr);
  auto* logs = studio::findDescendant<ContainerLogs>(dialog);
  ASSERT_NE(logs, nullptr);
  // Waits for the last of the ten items, so the lines before it are complete when they are
  // compared.
  ASSERT_TRUE(pumpUntil([&] { return logs->stream()->lineCount() == 10; }));
  auto* stream = logs->stream();
  // Each chunk one item, trimmed; characters cut across chunks arrive whole
  // with the chunk that ends them, bytes that are no UTF-8 as U+FFFD.
  EXPECT_EQ(stream->line(0), QStringLiteral("\x1b[32mINFO\x1b[0m  server listening on :8080"));
  EXPECT_EQ(stream->line(2), QStringLiteral("INFO  user caf"));
  // The two bytes of é came in different chunks. The first was held back from the line ending in
  // "caf" and joined with the second here.
  EXPECT_EQ(stream->line(3), QStringLiteral("\u00e9 signed in"));
  EXPECT_EQ(stream->line(4), QStringLiteral("\u2713"));
  EXPECT_EQ(stream->line(5), QStringLiteral("\x1b[31mERROR\x1b[0m connection refused by 10.0.0.7:5432\n    at connect (db.js:42:17)"));
  EXPECT_EQ(stream->line(7), QStringLiteral("INFO  \u65e5\u672c\u8a9e"));
  EXPECT_EQ(stream->line(8), QStringLiteral("\U0001F680 deployed"));
  EXPECT_EQ(stream->line(9), QStringLiteral("bad \uFFFD byte"));
  // The list shows the line without its colour sequences, while line() keeps them as they were
  // received.
  EXPECT_EQ(stream->list()->model()->index(0, 0).data().toString(), QStringLiteral("INFO  server listening on :8080"));
  const auto details = logs->details()->details();
  // The indexes below go up to 7, so fewer than eight entries must end the test here.
  ASSERT_GE(details.size(), 8u);
  EXPECT_EQ(details[4]->value(), QStringLiteral("0.25 cores"));
  EXPECT_EQ(details[5]->value(), QStringLiteral("1.5 GiB"));
  EXPECT_EQ(details[7]->value(), QStringLiteral("8080 -> 30080"));

  // A log that fails says so and the details go on refreshing.
  auto call = host.callsOf("containers", "logs").back();
  call->sendChunk(ErrorContent("log driver stopped"));
  ASSERT_TRUE(pumpUntil([&] { return stream->endedLine()->isVisible(); }));
  EXPECT_EQ(stream->endedLine()->text(), QStringLiteral("log stream ended: log driver stopped"));
  const auto lists = host.callsOf("containers", "list_containers").size();
  clock.advance(1s);
  // The details are refreshed by their own reads of the list, which the failed log stream must not
  // stop.
  EXPECT_TRUE(pumpUntil([&] { return host.callsOf("containers", "list_containers").size() > lists; }));

  // Without a record, and while the container is not listed.
  auto* missing = new ContainerLogs(*client, "not-listed", std::nullopt, &window);
  missing->show();
  clock.advance(1s);
  testing::pumpFor(50ms);
  EXPECT_EQ(missing->details()->statusLine()->text(), QStringLiteral("Loading container details"));
  // Closing stops the stream.
  dialog->dismiss();
  EXPECT_TRUE(pumpUntil([&] { return call->isInputClosed(); }));
  // Deleted straight away, without a dialog around it, so the view itself has to end its stream
  // when it is destroyed. The last log call is its own, as it was opened after the other.
  delete missing;
  EXPECT_TRUE(pumpUntil([&] { return host.callsOf("containers", "logs").back()->isInputClosed(); }));
}

}  // namespace
}  // namespace tandrel::devtools
