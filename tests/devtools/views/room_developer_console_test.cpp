// The developer console over the test room server: its log source, view
// switching with the filter resets, "Clear Logs", the switcher's two
// layouts, and terminals end to end against the test containers toolkit,
// with clicks and keys through the window.

#include "devtools/views/room_developer_console.h"

#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/searchable_select.h"
#include "components/ui/toast.h"
#include "core/logging.h"
#include "devtools/room_developer_logs_listener.h"
#include "devtools/room_event_log.h"
#include "devtools/views/developer_console_terminals.h"
#include "devtools/views/live_log_viewer.h"
#include "devtools/views/room_developer_logs_scope.h"
#include "devtools/views/terminal_launch_dialog.h"
#include "support/peers/test_containers_toolkit.h"
#include "support/peers/test_developer_toolkit.h"
#include "support/room_client_fixture.h"
#include "support/window_input.h"
#include "devtools/views/terminal_view.h"
#include "tandrel/services/containers_client.h"
#include "tandrel/services/exec_session.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QListView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tandrel::devtools {
namespace {

using namespace std::chrono_literals;
using testing::pumpUntil;

// The braces are part of the text: the run call is expected to carry this string unchanged.
const QString kConsoleImage = QStringLiteral("registry.tandrel.dev/tandrel/cli:{SERVER_VERSION}");
// The fixture's client is built with this token, which has to reach the container's environment
// and stay out of the log.
const std::string kConsoleToken = "eyJ.room-bearer.secret";

// Takes the first non-empty label of each toast, so a toast with several texts gives one entry and
// a toast without text gives none.
std::vector<QString> consoleToasts(QWidget* view) {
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

// The search covers the whole window of root, so any widget inside it will do as a starting point.
// Hidden buttons are passed over, the first visible match wins, and null means there was none.
QPushButton* shownButton(QWidget* root, const QString& text) {
  for (auto* button : root->window()->findChildren<QPushButton*>()) {
    if (button->isVisible() && button->text() == text) return button;
  }
  return nullptr;
}

std::vector<std::string> consoleEventTypes(const RoomEventLog& events) {
  std::vector<std::string> out;
  for (const auto& entry : events.entries()) out.push_back(entry.event->name());
  return out;
}

// All bodies go into a single event, one record each: {"alpha", "beta"} is one entry in the event
// list but two lines in the viewer.
RoomEventPtr consoleLogsEvent(const std::vector<std::string>& bodies) {
  Json records = Json::array();
  for (const auto& body : bodies) {
    records.push_back({{"timeUnixNano", "0"}, {"severityNumber", 9}, {"body", {{"stringValue", body}}}});
  }
  return std::make_shared<RoomLogEvent>("otel.log", Json{{"resourceLogs", {{{"scopeLogs", {{{"logRecords", records}}}}}}}});
}

// Reads the rows from the list's model, so lines scrolled out of sight count as well. While
// another view is current the result is empty, which lets callers poll it during a switch.
std::vector<QString> consoleShownLines(RoomDeveloperConsole& console) {
  std::vector<QString> out;
  auto* logs = dynamic_cast<LiveLogViewer*>(console.currentView());
  if (!logs) return out;
  auto* model = logs->list()->model();
  for (int row = 0; row < model->rowCount(); ++row) out.push_back(model->index(row, 0).data().toString());
  return out;
}

class RoomDeveloperConsoleTest : public testing::RoomClientFixture {
protected:
  RoomDeveloperConsoleTest() {
    // The token has to be in place before the client starts, because the terminal test looks for
    // it in the container's environment.
    makeClient(factoryFor({server.url()}, kConsoleToken));
    startClient();
    window.resize(1000, 700);
    column = new QVBoxLayout(&window);
    // Without margins the console is exactly as wide as the window, which the switcher test needs
    // to hit 940 and 939 pixels.
    column->setContentsMargins(0, 0, 0, 0);
  }

  // A holder must already have a layout. The console belongs to the widget it is laid out in, so
  // it goes when that widget is deleted, unless a test deletes it sooner.
  RoomDeveloperConsole& showConsole(QWidget* holder = nullptr) {
    console = new RoomDeveloperConsole(kConsoleImage, std::nullopt, *client, events);
    if (holder) {
      holder->layout()->addWidget(console);
    } else {
      column->addWidget(console);
    }
    window.show();
    (void)testing::windowOf(&window);
    testing::runQueued();
    return *console;
  }

  // Waits for the state and for the view to be visible, since callers read widgets right away. A
  // failed ASSERT leaves only this helper, and the test goes on.
  void chooseView(DeveloperConsoleView view) {
    testing::click(console->switcher()->tab(view));
    ASSERT_TRUE(pumpUntil([&] { return console->state().view == view && console->currentView()->isVisible(); }));
  }

  void chooseLevel(const QString& label) {
    auto* select = console->levelSelect();
    testing::click(select->button());
    ASSERT_TRUE(pumpUntil([&] { return select->list()->isVisible(); }));
    // Gives the opened list time to settle before an item's position is read from it.
    testing::pumpFor(200ms);
    const auto items = select->list()->findItems(label, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    // A list item is not a widget, so the press goes to the viewport, at the centre of the item's
    // rectangle in viewport coordinates.
    testing::click(select->list()->viewport(), Qt::LeftButton, {}, select->list()->visualItemRect(items[0]).center());
    ASSERT_TRUE(pumpUntil([&] { return select->value() == label; }));
  }

  // "Add Terminal", then "Send" in the launch dialog.
  TerminalLaunchDialog* openLaunch() {
    // The terminal view has to be chosen before this, because the button is pressed where it
    // stands in the window. The result may be null if no dialog appears.
    testing::click(console->terminalPane()->addButton());
    TerminalLaunchDialog* launch = nullptr;
    EXPECT_TRUE(pumpUntil([&] { return (launch = studio::findDescendant<TerminalLaunchDialog>(&window)) != nullptr; }));
    testing::pumpFor(250ms);  // the dialog's entrance
    return launch;
  }
  void sendLaunch(TerminalLaunchDialog* launch) { testing::click(shownButton(launch, QStringLiteral("Send"))); }

  // The ids come in the order of the stop calls, and a call without an id shows up as an empty
  // string rather than being dropped.
  [[nodiscard]] std::vector<std::string> stoppedContainers() const {
    std::vector<std::string> out;
    for (const auto& call : host.callsOf("containers", "stop_container")) {
      out.push_back(contentAs<JsonContent>(call->input())->json().value("container_id", ""));
    }
    return out;
  }

  // The exec call's input channels after the start chunk ("close" once closed).
  [[nodiscard]] std::vector<std::string> inputOf(const testing::HostedToolCallPtr& call) const {
    std::vector<std::string> out;
    // Counting from 1 skips the start chunk and is also fine for a call with no chunks yet. A
    // binary chunk without a channel header counts as channel 0, and a chunk that isn't binary as
    // "other".
    for (std::size_t i = 1; i < call->requestChunks().size(); ++i) {
      const auto* binary = contentAs<BinaryContent>(call->requestChunks()[i]);
      out.push_back(binary ? "channel " + std::to_string(binary->headers().value("channel", 0)) : "other");
    }
    if (call->isInputClosed()) out.push_back("close");
    return out;
  }

  void failToStart(RoomClient& room, const std::optional<std::string>& refusal, const QString& toast);

  testing::TestDeveloperToolkit developer{host};
  testing::TestContainersToolkit containers{host};
  // Declared before the window and so destroyed after it: a console still in the window never
  // outlives the list it reads.
  RoomEventLog events;
  QWidget window;
  QVBoxLayout* column = nullptr;
  // Turns null by itself when the console is deleted, whether by a test or along with its holder.
  QPointer<RoomDeveloperConsole> console;
};

// The console subscribes by itself unless a scope around it already serves the very list it was
// given. A scope for a different list doesn't count.
TEST_F(RoomDeveloperConsoleTest, ChoosesItsLogSource) {
  enum class Scope { none, otherList, sameList };
  struct Case {
    Scope scope;
    bool subscribes;
  };
  for (const Case& c : {Case{Scope::none, true}, Case{Scope::otherList, true}, Case{Scope::sameList, false}}) {
    SCOPED_TRACE(int(c.scope));
    // The toolkit is shared by the three cases, so calls add up: the total goes from 0 to 1, then
    // to 2, and stays at 2 for the scope with the same list.
    const auto callsBefore = developer.logCalls().size();
    RoomEventLog otherEvents;
    RoomDeveloperLogsListener scopeListener(c.scope == Scope::sameList ? events : otherEvents);
    auto* inner = new QWidget;
    inner->setLayout(new QVBoxLayout);
    QWidget* holder = inner;
    // With a scope, the scope widget goes into the column around inner; without one, inner goes in
    // directly. The console sits in inner either way.
    if (c.scope != Scope::none) {
      holder = new RoomDeveloperLogsScope(c.scope == Scope::sameList ? events : otherEvents, scopeListener, inner);
    }
    column->addWidget(holder);
    showConsole(inner);
    EXPECT_EQ(console->subscribedRoom(), c.subscribes ? client.get() : nullptr);
    ASSERT_TRUE(pumpUntil([&] { return developer.logCalls().size() == callsBefore + (c.subscribes ? 1 : 0); }));
    if (c.subscribes) {
      // Its own events are counted and shown to the same list.
      testing::TestDeveloperToolkit::sendRecord(*developer.logCalls().back(), "otel.trace", Json::object());
      ASSERT_TRUE(pumpUntil([&] { return console->ownVersion() == 1; }));
      EXPECT_EQ(consoleEventTypes(events).back(), "otel.trace");
    }
    // The widgets have to go before the end of the pass, where the listener and the other list
    // they were given are destroyed.
    delete holder;
    testing::runQueued();
    events.clearLogs();
  }
}

TEST_F(RoomDeveloperConsoleTest, ABuiltConsoleResubscribesOnlyForAnotherRoom) {
  showConsole();
  ASSERT_TRUE(pumpUntil([&] { return developer.logCalls().size() == 1; }));
  console->setRoom(*client);
  // Setting the same room again must start nothing, so a stray second call gets some time to
  // arrive before the count is checked.
  testing::pumpFor(50ms);
  EXPECT_EQ(developer.logCalls().size(), 1u);

  // Same server and same token, but another client object, and that is enough for the console to
  // subscribe anew.
  RoomClient other(factoryFor({server.url()}, kConsoleToken));
  testing::waitFor(other.start());
  console->setRoom(other);
  EXPECT_EQ(console->subscribedRoom(), &other);
  ASSERT_TRUE(pumpUntil([&] { return developer.logCalls().size() == 2; }));
  // The first subscription was cancelled: its call's input closed.
  ASSERT_TRUE(pumpUntil([&] { return developer.logCalls().front()->isInputClosed(); }));
  // The console goes back to the fixture's client and is deleted before the second client is
  // disposed of, so it isn't left holding a client that is gone.
  console->setRoom(*client);
  delete console;
  other.dispose();
}

// One filter field serves both logs and traces, while the state keeps a text for each. Leaving a
// view must clear its text and level, or they would still apply unseen when the view comes back.
TEST_F(RoomDeveloperConsoleTest, ChangingTheViewResetsTheFiltersOfTheOthers) {
  showConsole();
  EXPECT_EQ(console->filterField()->placeholderText(), QStringLiteral("Filter..."));
  EXPECT_TRUE(console->levelSelect()->isVisible());
  EXPECT_EQ(console->levelSelect()->width(), RoomDeveloperConsole::kLevelSelectWidth);
  testing::type(console->filterField(), QStringLiteral("timeout"));
  chooseLevel(QStringLiteral("Warn"));
  EXPECT_EQ(console->state().logSearch, QStringLiteral("timeout"));
  EXPECT_EQ(console->state().logLevel, LogLevelFilter::warn);
  // The level has to reach the viewer too, not just the console's state.
  EXPECT_EQ(dynamic_cast<LiveLogViewer*>(console->currentView())->level(), LogLevelFilter::warn);

  chooseView(DeveloperConsoleView::traces);
  EXPECT_TRUE(console->state().logSearch.isEmpty());
  EXPECT_EQ(console->state().logLevel, LogLevelFilter::all);
  EXPECT_EQ(console->filterField()->placeholderText(), QStringLiteral("Filter traces..."));
  EXPECT_TRUE(console->filterField()->text().isEmpty());
  EXPECT_FALSE(console->levelSelect()->isVisible());
  EXPECT_FALSE(console->clearLogsButton()->isVisible());
  testing::type(console->filterField(), QStringLiteral("checkout"));
  EXPECT_EQ(console->state().traceSearch, QStringLiteral("checkout"));

  chooseView(DeveloperConsoleView::metrics);
  EXPECT_TRUE(console->state().traceSearch.isEmpty());
  // Metrics have nothing to filter, so the whole row goes, whereas traces only lose the level
  // select and the clear button.
  EXPECT_FALSE(console->filterRow()->isVisible());

  chooseView(DeveloperConsoleView::logs);
  EXPECT_TRUE(console->filterField()->text().isEmpty());
  EXPECT_EQ(console->levelSelect()->value(), QStringLiteral("All levels"));
}

// The logs view shown again takes over the lines the last one read: what it
// shows is what a fresh reading of the list gives.
TEST_F(RoomDeveloperConsoleTest, TheLogsViewShownAgainShowsTheWholeListAsItIsNow) {
  events.append(consoleLogsEvent({"alpha", "beta"}));
  // A number where the list of resource logs belongs gives no line at all; this event is the one
  // counted as unreadable below.
  events.append(std::make_shared<RoomLogEvent>("otel.log", Json{{"resourceLogs", 3}}));
  showConsole();
  testing::type(console->filterField(), QStringLiteral("beta"));
  ASSERT_TRUE(pumpUntil([&] { return consoleShownLines(*console) == std::vector<QString>{"beta"}; }));

  chooseView(DeveloperConsoleView::traces);
  // Arrives while the logs view is not shown, so it must be picked up on return, once and after
  // the lines already read. The "beta" filter is gone by then, which brings "alpha" back.
  events.append(consoleLogsEvent({"gamma"}));
  chooseView(DeveloperConsoleView::logs);
  ASSERT_TRUE(pumpUntil([&] { return consoleShownLines(*console) == std::vector<QString>{"alpha", "beta", "gamma"}; }));
  auto* logs = dynamic_cast<LiveLogViewer*>(console->currentView());
  EXPECT_EQ(logs->unreadableLine()->text(), "1 event could not be read");
  // After taking over the earlier lines the view still has to follow the list live, which makes
  // four.
  events.append(consoleLogsEvent({"delta"}));
  ASSERT_TRUE(pumpUntil([&] { return consoleShownLines(*console).size() == 4; }));

  chooseView(DeveloperConsoleView::metrics);
  // The list is cleared and refilled while another view is up. Lines kept from before the clear
  // would show here as extra rows ahead of the new one.
  events.clearLogs();
  events.append(consoleLogsEvent({"after the clear"}));
  chooseView(DeveloperConsoleView::logs);
  ASSERT_TRUE(pumpUntil([&] { return consoleShownLines(*console) == std::vector<QString>{"after the clear"}; }));

  RoomEventLog other;
  other.append(consoleLogsEvent({"another list"}));
  chooseView(DeveloperConsoleView::traces);
  // Lines kept for one list must not be shown for another, even when the swap happens out of
  // sight.
  console->setEvents(other);
  chooseView(DeveloperConsoleView::logs);
  ASSERT_TRUE(pumpUntil([&] { return consoleShownLines(*console) == std::vector<QString>{"another list"}; }));
  // The other list is local and ends with this test body, while the console lives on in the
  // window, so it needs the fixture's list back first.
  console->setEvents(events);
}

// Two of the five events are logs; the other three have to stay, in their old order. One press
// counts as one clear, however many events it removes.
TEST_F(RoomDeveloperConsoleTest, ClearLogsRemovesOnlyLogEvents) {
  for (const char* type : {"otel.log", "otel.trace", "otel.log", "otel.metric", "status"}) {
    events.append(std::make_shared<RoomLogEvent>(type, Json::object()));
  }
  showConsole();
  testing::click(console->clearLogsButton());
  ASSERT_TRUE(pumpUntil([&] { return console->state().logClearCount == 1; }));
  EXPECT_EQ(consoleEventTypes(events), (std::vector<std::string>{"otel.trace", "otel.metric", "status"}));
  EXPECT_EQ(events.clearCount(), 1u);
}

TEST_F(RoomDeveloperConsoleTest, TheSwitcherIsOneRowFrom940Pixels) {
  showConsole();
  // 940 is the first width with a single row, and 939 the last without.
  for (const auto& [width, oneRow] : {std::pair{940, true}, std::pair{939, false}, std::pair{560, false}}) {
    SCOPED_TRACE(width);
    window.resize(width, 700);
    ASSERT_TRUE(pumpUntil([&] { return console->width() == width; }));
    EXPECT_EQ(console->switcher()->isOneRow(), oneRow);
    auto* logs = console->switcher()->tab(DeveloperConsoleView::logs);
    auto* containersTab = console->switcher()->tab(DeveloperConsoleView::containers);
    auto* terminal = console->switcher()->tab(DeveloperConsoleView::terminal);
    // The rows are compared through the tabs' positions, with a wait because the layout follows
    // the resize later. Logs and containers share a row only in the wide layout, logs and terminal
    // in both.
    ASSERT_TRUE(pumpUntil([&] { return (containersTab->y() == logs->y()) == oneRow; }));
    EXPECT_EQ(terminal->y(), logs->y());
    if (!oneRow) {
      EXPECT_EQ(terminal->width(), DeveloperConsoleSwitcher::kNarrowTerminalWidth);
    }
  }
}

// Follows two terminals from launch to stop: the run call, the exec session that comes after it,
// typed input, switching between sessions, closing one by hand and leaving the other to the
// console's disposal.
TEST_F(RoomDeveloperConsoleTest, AddTerminalRunsAPrivateContainerAndCleansUp) {
  containers.echo = true;
  // Starts before the console exists, so that the token is looked for in everything logged from
  // here on.
  LogCapture logs;
  showConsole();
  chooseView(DeveloperConsoleView::terminal);
  auto* pane = console->terminalPane();
  for (int width : {1400, 1000, 700}) {
    window.resize(width, 700);
    ASSERT_TRUE(pumpUntil([&] {
      // The sidebar takes a share of the pane's own width, cut to whole pixels and held between a
      // least and a most width. The three window sizes give it different widths to work from.
      return pane->sidebar()->width() == std::clamp(int(pane->width() * ConsoleTerminalPane::kSidebarShare),
                                                    ConsoleTerminalPane::kSidebarLeast,
                                                    ConsoleTerminalPane::kSidebarMost);
    }));
  }
  window.resize(1000, 700);

  auto* launch = openLaunch();
  ASSERT_NE(launch, nullptr);
  EXPECT_EQ(launch->commandField()->text(), QStringLiteral("bash -l"));
  ASSERT_EQ(launch->roomMounts().size(), 1u);
  EXPECT_EQ(launch->roomMounts()[0].path, QStringLiteral("/data"));
  EXPECT_FALSE(launch->roomMounts()[0].readOnly);
  QStringList texts;
  // The notice is looked for in the whole dialog around the launch form, since it may lie outside
  // the form itself.
  for (auto* label : studio::Dialog::of(launch)->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains(RoomDeveloperConsole::kTokenNotice));
  sendLaunch(launch);
  ASSERT_TRUE(pumpUntil([&] { return console->state().sessions.size() == 1; }));

  const Json run = containers.lastArguments("run");
  std::vector<std::string> keys;
  for (const auto& [key, value] : run.items()) keys.push_back(key);
  // The full set of argument names is compared, so an added or dropped one shows up here. Sorting
  // keeps the order in which they were written out of it.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"command", "credentials", "env", "image", "mount_path", "mount_subpath",
                                            "mounts", "name", "participant_name", "ports", "private", "role",
                                            "template", "working_dir", "writable_root_fs"}));
  EXPECT_EQ(run["image"], kConsoleImage.toStdString());
  EXPECT_EQ(run["command"], "sleep infinity");
  EXPECT_EQ(run["env"], Json::parse(R"([{"key": "TANDREL_TOKEN", "value": ")" + kConsoleToken + R"("}])"));
  EXPECT_EQ(run["private"], true);
  EXPECT_EQ(run["template"], "agent");
  EXPECT_EQ(run["writable_root_fs"], true);
  EXPECT_EQ(run["mounts"]["room"][0]["path"], "/data");

  ASSERT_TRUE(pumpUntil([&] { return containers.execCalls().size() == 1; }));
  const auto first = console->state().sessions[0];
  EXPECT_EQ(console->state().selectedSession, first);
  EXPECT_EQ(first->command(), "bash -l");
  EXPECT_EQ(first->containerId(), "container-1");
  EXPECT_TRUE(first->tty());
  ASSERT_TRUE(pumpUntil([&] { return pane->terminal() && pane->terminal()->session() == first; }));
  // The button is off while a terminal starts, and a press made too early would not open the
  // second launch dialog.
  ASSERT_TRUE(pumpUntil([&] { return pane->addButton()->isEnabled() && !console->state().startingTerminal; }));

  // Keys typed into the terminal reach the session.
  testing::type(pane->terminal()->view(), QStringLiteral("ls"));
  // Two typed keys should give at least two chunks after the start chunk.
  ASSERT_TRUE(pumpUntil([&] { return inputOf(containers.execCalls()[0]).size() >= 2; }));

  sendLaunch(openLaunch());
  ASSERT_TRUE(pumpUntil([&] { return console->state().sessions.size() == 2 && containers.execCalls().size() == 2; }));
  const auto second = console->state().sessions[1];
  EXPECT_EQ(second->containerId(), "container-2");
  EXPECT_EQ(console->state().selectedSession, second);
  ASSERT_EQ(pane->sessionButtons().size(), 2u);
  // The second session became the selected one when it started, so the first is chosen again to
  // have the shown session be the one that gets closed.
  testing::click(pane->sessionButtons()[0]);
  ASSERT_TRUE(pumpUntil([&] { return pane->terminal() && pane->terminal()->session() == first; }));

  // Closing the running first session kills it, then closes its input, and
  // stops its container; it stays shown until another is chosen.
  testing::click(pane->closeButtons()[0]);
  ASSERT_TRUE(pumpUntil([&] { return containers.execCalls()[0]->isInputClosed(); }));
  const auto input = inputOf(containers.execCalls()[0]);
  // With fewer than two entries the unsigned index size() - 2 would wrap round, so the test has to
  // stop here.
  ASSERT_GE(input.size(), 2u);
  EXPECT_EQ(input[input.size() - 2], "channel 5");
  EXPECT_EQ(input.back(), "close");
  ASSERT_TRUE(pumpUntil([&] { return stoppedContainers() == std::vector<std::string>{"container-1"}; }));
  EXPECT_EQ(console->state().sessions.size(), 1u);
  // The closed session has left the list but is still the selected one, so the selection may point
  // to a session that sessions no longer holds.
  EXPECT_EQ(console->state().selectedSession, first);
  EXPECT_EQ(pane->terminal()->session(), first);

  // Disposal stops the rest.
  delete console;
  ASSERT_TRUE(pumpUntil([&] { return containers.execCalls()[1]->isInputClosed(); }));
  ASSERT_TRUE(pumpUntil([&] { return stoppedContainers().size() == 2; }));
  EXPECT_EQ(stoppedContainers().back(), "container-2");
  for (const auto& record : logs.records()) {
    EXPECT_EQ(record.message.find(kConsoleToken), std::string::npos) << record.message;
  }
}

TEST_F(RoomDeveloperConsoleTest, SessionsOfTheTablesAreStoppedOnlyWhenTheConsoleStartedTheirContainer) {
  containers.echo = true;
  showConsole();
  console->onRun(client->containers().exec("sh", "user-container", true));
  // The extra argument names the container to stop when the session is closed. The first session
  // was given none, so its container has to keep running.
  console->onRun(client->containers().exec("bash", "image-container", true), "image-container");
  ASSERT_TRUE(pumpUntil([&] { return console->state().view == DeveloperConsoleView::terminal; }));
  auto* pane = console->terminalPane();
  ASSERT_TRUE(pumpUntil([&] { return pane->closeButtons().size() == 2 && pane->closeButtons()[0]->isVisible(); }));
  EXPECT_EQ(console->state().selectedSession, console->state().sessions[1]);
  // The session without a container to stop is closed first. The other one then moves up to index
  // 0, so the second press uses the same index again.
  testing::click(pane->closeButtons()[0]);
  ASSERT_TRUE(pumpUntil([&] { return pane->closeButtons().size() == 1 && pane->closeButtons()[0]->isVisible(); }));
  testing::click(pane->closeButtons()[0]);
  ASSERT_TRUE(pumpUntil([&] { return stoppedContainers() == std::vector<std::string>{"image-container"}; }));
  // Leaves time for a late stop call, which would mean that the user's own container was stopped
  // as well.
  testing::pumpFor(50ms);
  EXPECT_EQ(stoppedContainers().size(), 1u);
}

// "Add Terminal" that fails: the alert for a refused run, else the toast; no
// session, no container to stop, and the sidebar idle again.
void RoomDeveloperConsoleTest::failToStart(RoomClient& room, const std::optional<std::string>& refusal,
                                           const QString& toast) {
  // From here on the "run" tool answers each call with this error.
  if (refusal) host.addTool("containers", "run", testing::HostedTool::replying(std::make_shared<ErrorContent>(*refusal)));
  // Without a refusal the failure has to come before any run call is made, so the count is
  // compared with this one afterwards.
  const auto runsBefore = host.callsOf("containers", "run").size();
  console = new RoomDeveloperConsole(kConsoleImage, std::nullopt, room, events);
  column->addWidget(console);
  window.show();
  (void)testing::windowOf(&window);
  chooseView(DeveloperConsoleView::terminal);
  sendLaunch(openLaunch());
  if (refusal) {
    QLabel* message = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
      // Other dialogs may still be in the window, so the alert is picked by being open, by its
      // object name and by a label with exactly the refusal's text.
      for (auto* dialog : studio::findDescendants<studio::Dialog>(&window)) {
        if (!dialog->isOpen() || dialog->objectName() != QStringLiteral("UnableToRunContainer")) continue;
        for (auto* label : dialog->findChildren<QLabel*>()) {
          if (label->text() == QString::fromStdString(*refusal)) message = label;
        }
      }
      return message != nullptr;
    }));
    testing::pumpFor(250ms);
    testing::click(shownButton(message, QStringLiteral("OK")));
  } else {
    ASSERT_TRUE(pumpUntil([&] { return !consoleToasts(&window).empty() && consoleToasts(&window).back() == toast; }));
    EXPECT_EQ(host.callsOf("containers", "run").size(), runsBefore);
  }
  // The alert or toast may show before the start has been wound up, so the state is read only once
  // the button is back on.
  ASSERT_TRUE(pumpUntil([&] { return console->terminalPane()->addButton()->isEnabled(); }));
  EXPECT_FALSE(console->state().startingTerminal);
  EXPECT_TRUE(console->state().sessions.empty());
  EXPECT_TRUE(stoppedContainers().empty());
  // Deleted here because the caller may dispose of the room right after this returns.
  delete console;
}

TEST_F(RoomDeveloperConsoleTest, WithoutARoomTokenNoContainerStarts) {
  // An empty token still lets the client start, so the failure comes from the console when it is
  // about to run the container.
  RoomClient room(factoryFor({server.url()}, ""));
  testing::waitFor(room.start());
  failToStart(room, std::nullopt, QStringLiteral("Unable to run container: room token unavailable"));
  room.dispose();
}

TEST_F(RoomDeveloperConsoleTest, ARefusedRunIsAnAlert) {
  // The toast text stays empty because it is only compared when there is no refusal.
  failToStart(*client, std::string("no capacity for private containers"), {});
}

}  // namespace
}  // namespace tandrel::devtools
