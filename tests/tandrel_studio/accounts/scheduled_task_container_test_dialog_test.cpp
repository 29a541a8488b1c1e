/*
 * Checks the container test in three layers: the filter that turns raw log chunks into terminal
 * text, the function that builds the run's environment, and the dialog that joins them to a room
 * connection. The first two are plain functions run over tables of cases. A dialog test scripts
 * the container, shows the window if the terminal is to report a size, starts the test, pumps
 * events until a state is reached, and then checks the tool calls made and the release of the
 * connection. Time limits are tested by advancing the fixture's clock, so the script and the
 * window must be set up before the start.
 */
#include "tandrel_studio/accounts/scheduled_task_container_test_dialog.h"

#include "components/ui/badge.h"
#include "components/ui/dialog.h"
#include "components/ui/spinner.h"
#include "core/errors.h"
#include "devtools/views/terminal_view.h"
#include "tandrel/client/room_client.h"
#include "tandrel_studio/accounts/scheduled_task_tests_fixture.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace tandrel::studio::task_tests {
namespace {

// ---- Output

QString taskTestFeedAll(const std::vector<QString>& chunks) {
  // The filter carries state from chunk to chunk, so each log gets a fresh one. finish() must come
  // last: it hands out what was still held back when the log ended without a line feed.
  ContainerTestOutput output;
  QString shown;
  for (const auto& chunk : chunks) shown += output.feed(chunk);
  return shown + output.finish();
}

// The expected text is the same for each way of cutting the log, because a stream can split a
// timestamp at any character. Line feeds come out as carriage return plus line feed, which a
// terminal needs to start the next line at its left edge; a log that already has both does not get
// a second carriage return.
TEST(ContainerTestOutput, StripsTheRuntimePrefixOfEveryLineHoweverTheLogIsCut) {
  struct Case {
    QString log;
    QString shown;
  };
  // Time and stream name are judged separately. In "2024-01-01T00:00:00Z stdouts F x" the time is
  // dropped, but "stdouts" is no stream name, so "stdouts F x" stays whole.
  const std::vector<Case> cases = {
      {"2024-01-01T00:00:00.123Z stdout F hello\n2024-01-01T00:00:01+02:00 stderr P x\nplain\n",
       "hello\r\nx\r\nplain\r\n"},
      {"2024-01-01T00:00:00Z hello\n", "hello\r\n"},  // no stream name
      {"2024-01-01T00:00:00 stdout F a\n", "a\r\n"},   // no zone
      {"2024-01-01T00:00:00.5-05:30\tstderr\tF\tb\n", "b\r\n"},
      {"2024-01-01T00:00:00Z stdout F \n", "\r\n"},  // an empty line
      {"2024 was a year\n", "2024 was a year\r\n"},
      {"say 2024-01-01T00:00:00Z stdout F x\n", "say 2024-01-01T00:00:00Z stdout F x\r\n"},  // not at a line start
      {"2024-01-01T00:00:00Z stdouts F x\n", "stdouts F x\r\n"},  // the stream part is all or nothing
      {"2024-01-01T00:00:00Z stdout F 2024-01-01T00:00:00Z x\n", "2024-01-01T00:00:00Z x\r\n"},  // once per line
      {"2024-01-01T00:00:00Z stdout F no line feed at the end", "no line feed at the end"},
      {"2024-01-01T00:00:00Z stdout F ", ""},
      {"crlf\r\n2024-01-01T00:00:00Z stdout F next\r\n", "crlf\r\nnext\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log.toStdString());
    EXPECT_EQ(taskTestFeedAll({c.log}), c.shown);
    // Cut in two at every place, and one character at a time.
    for (qsizetype cut = 0; cut <= c.log.size(); ++cut) {
      // The first and last cut feed an empty chunk, which must change nothing. The assertion ends
      // the test at the first bad cut instead of reporting the same fault for each later one.
      ASSERT_EQ(taskTestFeedAll({c.log.left(cut), c.log.mid(cut)}), c.shown) << "cut at " << cut;
    }
    std::vector<QString> characters;
    for (const QChar ch : c.log) characters.emplace_back(ch);
    EXPECT_EQ(taskTestFeedAll(characters), c.shown);
  }
}

// One filter is used throughout, so each expectation depends on the chunks fed before it. The test
// is about when text is released: holding back too much would hide a prompt, too little would show
// half a timestamp.
TEST(ContainerTestOutput, ShowsTheTextOfALineAsSoonAsItsPrefixIsSettled) {
  ContainerTestOutput output;
  EXPECT_EQ(output.feed("2024-01-01T00:00:00.123Z std"), "");  // could still be a prefix
  // Joined to the chunk before, this completes "stdout F ". The prefix is now settled and dropped,
  // so there is still nothing to show.
  EXPECT_EQ(output.feed("out F "), "");
  EXPECT_EQ(output.feed("Enter your name: "), "Enter your name: ");  // a prompt without a line feed
  // The line is past its prefix, so later chunks of it go straight through.
  EXPECT_EQ(output.feed("and more"), "and more");
  EXPECT_EQ(output.feed("\nplain"), "\r\nplain");  // a line that cannot be prefixed shows at once
  // What is held back stays small, whatever the container writes.
  EXPECT_EQ(output.feed("\n2024-01-01T00:00:00Z"), "\r\n");
  // After a timestamp, blanks could still be the gap before a stream name and so be held back.
  // 8192 of them must make the filter give up waiting and release text; how much it releases is
  // left open, but the next character has to pass at once.
  const QString blanks(8192, QLatin1Char(' '));
  EXPECT_FALSE(output.feed(blanks).isEmpty());
  EXPECT_EQ(output.feed("x"), "x");
}

// Colour sequences (ESC [ ... m) pass through. Operating system commands (ESC ]), which can set a
// window title, write the clipboard or make links, are removed together with their payload, while
// the text around them stays.
TEST(ContainerTestOutput, KeepsColoursAndDropsWhatWouldReachBeyondTheTerminal) {
  struct Case {
    QString log;
    QString shown;
  };
  // An operating system command ends with BEL or with ESC and a backslash; 0x9D and 0x9C are the
  // one-character forms of its start and end. The table uses each of these forms, and one command
  // that never ends: it is dropped up to the line feed, so the next line is not swallowed.
  const QString esc(QChar(0x1B));
  const QString bel(QChar(0x07));
  const std::vector<Case> cases = {
      {esc + "[31mred" + esc + "[0m\n", esc + "[31mred" + esc + "[0m\r\n"},
      {esc + "]0;new window title" + bel + "text\n", "text\r\n"},
      {esc + "]52;c;aGVsbG8=" + bel + "clip\n", "clip\r\n"},  // clipboard write
      {esc + "]8;;https://example.test" + esc + "\\link" + esc + "]8;;" + esc + "\\\n", "link\r\n"},
      {QString(QChar(0x9D)) + "2;title" + QChar(0x9C) + "c1\n", "c1\r\n"},
      {esc + "]0;never ended\nnext\n", "\r\nnext\r\n"},  // ends at its line
      {"2024-01-01T00:00:00Z stdout F " + esc + "]2;t" + bel + esc + "[1mbold\n", esc + "[1mbold\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log.toStdString());
    EXPECT_EQ(taskTestFeedAll({c.log}), c.shown);
    // Some cuts fall between ESC and the character after it, or inside a payload, so a half-read
    // sequence has to be remembered across chunks.
    for (qsizetype cut = 0; cut <= c.log.size(); ++cut) {
      ASSERT_EQ(taskTestFeedAll({c.log.left(cut), c.log.mid(cut)}), c.shown) << "cut at " << cut;
    }
  }
}

// ---- Environment

EnvironmentVariable taskTestLiteral(std::string name, std::optional<std::string> value) {
  // Secret and token variables are built from this too: they pass no value and then set their own
  // member.
  EnvironmentVariable variable;
  variable.name = std::move(name);
  variable.value = std::move(value);
  return variable;
}

// The size is a pair of columns and rows. It is added as COLUMNS and LINES after the container's
// own variables, and only for a name the container does not set itself; without a reported size
// 120 by 32 is used.
TEST(ContainerTestEnvironment, NamesValuesAndTheTerminalSize) {
  struct Case {
    const char* name;
    std::vector<EnvironmentVariable> variables;
    std::optional<std::pair<int, int>> size;
    std::vector<TextMap::Entry> environment;
  };
  // Names are trimmed before they are compared. For A=1, B=2, " A"=3 the last name becomes A, so
  // its value replaces the first one while A keeps its place: A=3, B=2.
  const std::vector<Case> cases = {
      {"defaults", {}, std::nullopt, {{"COLUMNS", "120"}, {"LINES", "32"}}},
      {"the reported size", {}, std::make_pair(94, 27), {{"COLUMNS", "94"}, {"LINES", "27"}}},
      {"own COLUMNS kept",
       {taskTestLiteral("COLUMNS", "200")},
       std::make_pair(94, 27),
       {{"COLUMNS", "200"}, {"LINES", "27"}}},
      {"trimmed, empty skipped, no value empty",
       {taskTestLiteral("  A ", "1"), taskTestLiteral("   ", "x"), taskTestLiteral("B", std::nullopt)},
       std::nullopt,
       {{"A", "1"}, {"B", ""}, {"COLUMNS", "120"}, {"LINES", "32"}}},
      {"a later one replaces an earlier one in place",
       {taskTestLiteral("A", "1"), taskTestLiteral("B", "2"), taskTestLiteral(" A", "3")},
       std::nullopt,
       {{"A", "3"}, {"B", "2"}, {"COLUMNS", "120"}, {"LINES", "32"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ContainerSpec container;
    container.image = "img";
    container.environment = c.variables;
    const TextMap environment = containerTestEnvironment(container, c.size);
    // Compared as a list, so the order of the entries counts as well as their values.
    EXPECT_EQ(std::vector<TextMap::Entry>(environment.begin(), environment.end()), c.environment);
  }
}

// A secret or a token makes the whole build fail, even when the variables before it are fine, so
// no partial environment is returned.
TEST(ContainerTestEnvironment, RefusesSecretsAndTokens) {
  ContainerSpec container;
  container.image = "img";
  // The blanks around the name show that the message uses the trimmed name.
  auto secret = taskTestLiteral(" DB ", std::nullopt);
  secret.secret = SecretValue{"svc", "secret-1"};
  container.environment = {taskTestLiteral("A", "1"), secret};
  try {
    (void)containerTestEnvironment(container, std::nullopt);
    // Reached only when nothing was thrown. An exception of another type is not caught here and
    // fails the test by itself.
    ADD_FAILURE() << "no failure";
  } catch (const PlainException& e) {
    EXPECT_EQ(e.textForm(), "Exception: Container tests cannot resolve secret environment variable DB.");
  }
  auto token = taskTestLiteral("TANDREL_TOKEN", std::nullopt);
  token.token = TokenValue{"svc", std::nullopt, std::nullopt};
  container.environment = {token};
  try {
    (void)containerTestEnvironment(container, std::nullopt);
    ADD_FAILURE() << "no failure";
  } catch (const PlainException& e) {
    EXPECT_STREQ(e.what(), kApiAccessRefusal);
  }
}

// An empty result means the container may run. Secrets are not refused at this point: a container
// with one still opens the dialog and fails after connecting, as a test further down shows.
TEST(ContainerTestRefusal, ImageAndApiAccessAreCheckedBeforeAnyConnection) {
  ContainerSpec container;
  // An image of blanks counts as no image.
  container.image = "  ";
  EXPECT_EQ(containerTestRefusal(container), QString("Image is required."));
  container.image = "loopback/echo";
  EXPECT_EQ(containerTestRefusal(container), std::nullopt);
  auto token = taskTestLiteral("TANDREL_TOKEN", std::nullopt);
  token.token = TokenValue{"svc", std::nullopt, std::nullopt};
  // The image is valid by now, so the refusal can only come from the token.
  container.environment = {token};
  EXPECT_EQ(containerTestRefusal(container), QString::fromUtf8(kApiAccessRefusal));
}

// ---- The dialog against a room

using ContainerTestDialog = ScheduledTaskTestsFixture;

// Screen lines are joined by line feeds, and colour sequences are not part of the text.
QString taskTestScreen(ScheduledTaskContainerTestDialog* dialog) { return dialog->terminal().screenText(); }

// Looks for a label with exactly this text anywhere in the dialog. Hidden labels count too, so a
// match does not prove that the user can see it.
bool taskTestHasLabel(ScheduledTaskContainerTestDialog* dialog, const QString& text) {
  const auto labels = dialog->dialog()->findChildren<QLabel*>();
  return std::any_of(labels.begin(), labels.end(), [&](const QLabel* label) { return label->text() == text; });
}

QString taskTestBadge(ScheduledTaskContainerTestDialog* dialog) {
  return dialog->findChild<Badge*>("containerTestStatus")->text();
}

// The full successful run: connect, run, live output, exit code 0, delete, release. The dialog
// stays open after the run until the user closes it.
TEST_F(ContainerTestDialog, RunsTheContainerToItsExitWithItsOutputLive) {
  const QByteArray first = "2024-01-01T00:00:00.123Z stdout F hello\n";
  // The cut after 14 characters falls inside the timestamp ("2024-01-01T00:"), so "hello" appears
  // alone only if the dialog feeds its chunks through one filter.
  script({first.left(14), first.mid(14), "2024-01-01T00:00:01Z stderr F \x1b[32mdone\x1b[0m\n"}, 0,
         [](auto& s) { s.interval = 20ms; });
  // Shown before the start so that the terminal view gets laid out and reports a real size.
  showWindow();
  ContainerSpec container = containerFor("loopback/echo", "echo hello");
  container.workingDir = "/work";
  container.environment = {taskTestLiteral("GREETING", "hi")};
  auto* dialog = startContainerTest(container);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(taskTestHasLabel(dialog, "Container Test"));
  EXPECT_TRUE(taskTestHasLabel(dialog, "ops"));
  EXPECT_EQ(taskTestBadge(dialog), "Connecting");
  EXPECT_EQ(dialog->dialog()->width(), ScheduledTaskContainerTestDialog::kWidth);
  EXPECT_EQ(dialog->dialog()->height(), ScheduledTaskContainerTestDialog::kHeight);
  EXPECT_TRUE(dialog->state().running);
  EXPECT_TRUE(dialog->stopButton()->isVisible());

  ASSERT_TRUE(pumpUntil([&] { return dialog->state().status == "Running"; }));
  ASSERT_TRUE(dialog->terminalSize().has_value());
  const auto [columns, rows] = *dialog->terminalSize();
  // A width other than the default proves that the environment checked below carries the reported
  // size and not the fallback.
  EXPECT_NE(columns, ScheduledTaskContainerTestDialog::kDefaultColumns);
  // The connection asked for no client name.
  ASSERT_EQ(connectRequests().size(), 1u);
  EXPECT_EQ(connectRequests()[0].jsonBody(), (Json{{"client", nullptr}}));
  const Json run = containers.lastArguments("run");
  EXPECT_EQ(run["image"], "loopback/echo");
  EXPECT_EQ(run["command"], "echo hello");
  EXPECT_EQ(run["working_dir"], "/work");
  // The container's own variable comes first, then the terminal size, with the numbers sent as
  // strings.
  EXPECT_EQ(run["env"], (Json::array({{{"key", "GREETING"}, {"value", "hi"}},
                                      {{"key", "COLUMNS"}, {"value", std::to_string(columns)}},
                                      {{"key", "LINES"}, {"value", std::to_string(rows)}}})));
  // The id is known only once the run call has answered, so the label shows just the room name
  // until then.
  EXPECT_TRUE(taskTestHasLabel(dialog, "ops · container-1"));
  ASSERT_TRUE(pumpUntil([&] { return taskTestScreen(dialog).contains("hello"); }));  // live, before the exit

  ASSERT_TRUE(runToEnd(dialog));
  EXPECT_EQ(dialog->state().status, "Completed");
  EXPECT_EQ(taskTestBadge(dialog), "Completed");
  EXPECT_EQ(dialog->state().exitCode, 0);
  EXPECT_EQ(dialog->findChild<QLabel*>("containerTestExitCode")->text(), "exit code 0");
  EXPECT_FALSE(dialog->findChild<QLabel*>("containerTestError")->isVisible());
  // The green of "done" was interpreted by the terminal, so no escape characters are left in the
  // text.
  EXPECT_EQ(taskTestScreen(dialog), "hello\ndone");
  EXPECT_FALSE(dialog->stopButton()->isVisible());
  EXPECT_TRUE(dialog->terminalView()->isTranslucentBackground());
  EXPECT_FALSE(dialog->findChild<Spinner*>("containerTestSpinner")->isVisible());
  // The exited container is deleted, never stopped, and the connection released.
  EXPECT_EQ(containers.deletedContainers(), std::vector<std::string>{"container-1"});
  EXPECT_TRUE(containers.stoppedContainers().empty());
  EXPECT_TRUE(waitForRelease());
  EXPECT_EQ(dialog->roomClient(), nullptr);

  // The end of the run does not complete the result; closing the dialog does.
  EXPECT_FALSE(closed.isDone());
  testing::click(dialog->closeButton());
  waitFor(closed);
  // Compared after closing, so it also shows that closing a finished test sends no further stop or
  // delete.
  EXPECT_EQ(containerTools(), (std::vector<std::string>{"run", "logs", "wait_for_exit", "delete_container"}));
}

// An exit code other than 0 is a failure with its own message, but the output stays on the screen
// and the connection is released as after a success.
TEST_F(ContainerTestDialog, ANonZeroExitCodeFails) {
  script({"2024-01-01T00:00:00Z stderr F boom\n"}, 3);
  showWindow();
  auto* dialog = startContainerTest(containerFor("loopback/fail"));
  ASSERT_TRUE(runToEnd(dialog));
  EXPECT_EQ(dialog->state().status, "Failed");
  EXPECT_EQ(dialog->state().exitCode, 3);
  EXPECT_EQ(dialog->findChild<QLabel*>("containerTestExitCode")->text(), "exit code 3");
  auto* error = dialog->findChild<QLabel*>("containerTestError");
  EXPECT_TRUE(error->isVisible());
  EXPECT_EQ(error->text(), "Container exited with code 3.");
  EXPECT_EQ(taskTestScreen(dialog), "boom");
  EXPECT_TRUE(waitForRelease());
}

TEST_F(ContainerTestDialog, StopStopsWithForceThenDeletesAndEndsStopped) {
  // Without an exit code the container keeps running and writes ticks, so the run can end only
  // through the stop.
  script({"2024-01-01T00:00:00Z stdout F waiting\n"}, std::nullopt, [](auto& s) {
    s.interval = 50ms;
    s.tick = [](int n) { return "tick " + QByteArray::number(n) + "\n"; };
  });
  showWindow();
  auto* dialog = startContainerTest(containerFor("loopback/forever"));
  // Waiting for a tick makes sure that the container is running, so there is an id to stop.
  ASSERT_TRUE(pumpUntil([&] { return taskTestScreen(dialog).contains("tick 2"); }));
  testing::click(dialog->stopButton());
  // Checked with no pumping after the click: the state has to change at once, and the disabled
  // button keeps a second press from sending a second stop.
  EXPECT_TRUE(dialog->state().stopping);
  EXPECT_EQ(taskTestBadge(dialog), "Stopping");
  EXPECT_FALSE(dialog->stopButton()->isEnabled());
  ASSERT_TRUE(pumpUntil([&] { return dialog->state().status == "Stopped"; }));
  EXPECT_FALSE(dialog->state().running);
  // A stop the user asked for is not an error.
  EXPECT_FALSE(dialog->state().error.has_value());
  EXPECT_FALSE(dialog->stopButton()->isVisible());
  const auto stops = host.callsOf("containers", "stop_container");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(containers.lastArguments("stop_container"), (Json{{"container_id", "container-1"}, {"force", true}}));
  EXPECT_EQ(containers.deletedContainers(), std::vector<std::string>{"container-1"});
  const auto tools = containerTools();
  // Only the last two calls are compared: the stop must come before the delete. The earlier ones
  // belong to the start of the run.
  EXPECT_EQ(std::vector<std::string>(tools.end() - 2, tools.end()),
            (std::vector<std::string>{"stop_container", "delete_container"}));
  EXPECT_TRUE(waitForRelease());
  // Whatever the run's own wait then does, the dialog stays "Stopped".
  clock.advance(300ms);
  testing::runQueued();
  EXPECT_EQ(dialog->state().status, "Stopped");
}

TEST_F(ContainerTestDialog, ClosingWhileRunningStopsAndDeletesTheContainer) {
  script({"started\n"}, std::nullopt, [](auto& s) {
    s.interval = 50ms;
    s.tick = [](int n) { return "tick " + QByteArray::number(n) + "\n"; };
  });
  showWindow();
  auto* dialog = startContainerTest(containerFor("loopback/forever"));
  ASSERT_TRUE(pumpUntil([&] { return taskTestScreen(dialog).contains("started"); }));
  // Turns null when the dialog is destroyed, which lets the test wait for that without touching a
  // dead object.
  QPointer<ScheduledTaskContainerTestDialog> alive(dialog);
  testing::click(dialog->closeButton());
  waitFor(closed);
  ASSERT_TRUE(pumpUntil([&] { return alive.isNull(); }));
  // Waited for separately from the dialog's end, because the cleanup has to finish even when the
  // dialog is already gone.
  ASSERT_TRUE(pumpUntil([&] { return containers.deletedContainers().size() == 1; }));
  EXPECT_EQ(containers.stoppedContainers(), std::vector<std::string>{"container-1"});
  EXPECT_EQ(containers.lastArguments("stop_container")["force"], true);
  EXPECT_TRUE(waitForRelease());
}

TEST_F(ContainerTestDialog, ClosingWhileConnectingReleasesTheConnection) {
  greets = false;  // the room never gets ready
  showWindow();
  auto* dialog = startContainerTest(containerFor("loopback/echo"));
  // The dialog is closed only once the socket exists, so there really is a connection to release.
  ASSERT_TRUE(pumpUntil([&] { return !roomServer.connections().empty(); }));
  EXPECT_EQ(dialog->state().status, "Connecting");
  testing::click(dialog->closeButton());
  waitFor(closed);
  EXPECT_TRUE(waitForRelease());
  EXPECT_TRUE(host.callsOf("containers", "run").empty());
}

// Log text that arrives before the terminal has a size is held and then written in order, because
// text written earlier would be wrapped for the wrong width.
TEST_F(ContainerTestDialog, OutputBeforeTheTerminalReportsItsSizeWaitsForIt) {
  script({"2024-01-01T00:00:00Z stdout F from the container\n"}, 0);
  // The window stays hidden, so the view reports no size by itself.
  auto* dialog = startContainerTest(containerFor("loopback/echo"));
  ASSERT_NE(dialog, nullptr);
  // The text is already filtered when it is shown: the prefix is gone, and the unfinished "more "
  // is kept with its blank.
  dialog->appendLog("2024-01-01T00:00:00Z stdout F early\nmore ");
  EXPECT_FALSE(dialog->isTerminalReady());
  EXPECT_EQ(taskTestScreen(dialog), "");
  // Stands in for the view's size report. It opens the terminal for the held text and supplies the
  // 100 by 30 that the run's environment carries below.
  dialog->terminal().resize(100, 30);
  EXPECT_TRUE(dialog->isTerminalReady());
  EXPECT_EQ(taskTestScreen(dialog), "early\nmore ");
  ASSERT_TRUE(runToEnd(dialog));
  EXPECT_EQ(dialog->state().status, "Completed");
  const Json env = containers.lastArguments("run")["env"];
  EXPECT_EQ(env, (Json::array({{{"key", "COLUMNS"}, {"value", "100"}}, {{"key", "LINES"}, {"value", "30"}}})));
  EXPECT_TRUE(taskTestScreen(dialog).contains("from the container"));
}

// With a hidden window no size ever comes, so a limit of one second keeps the test from waiting
// for ever.
TEST_F(ContainerTestDialog, WithoutASizeReportTheTestGoesOnAfterASecond) {
  script({"2024-01-01T00:00:00Z stdout F straight\n"}, 0);
  auto* dialog = startContainerTest(containerFor("loopback/echo"));
  dialog->appendLog("early\n");
  // One millisecond short of the limit: neither the held text nor the connection may have moved on
  // yet. The next millisecond makes it 1000.
  clock.advance(999ms);
  testing::runQueued();
  EXPECT_FALSE(dialog->isTerminalReady());
  EXPECT_TRUE(connectRequests().empty());
  clock.advance(1ms);
  ASSERT_TRUE(pumpUntil([&] { return dialog->isTerminalReady(); }));
  EXPECT_EQ(taskTestScreen(dialog), "early");
  EXPECT_TRUE(pumpUntil([&] { return !connectRequests().empty(); }));
  ASSERT_TRUE(runToEnd(dialog));
  EXPECT_EQ(dialog->state().status, "Completed");
  const Json env = containers.lastArguments("run")["env"];
  // No size was reported, so the default of 120 by 32 is sent.
  EXPECT_EQ(env, (Json::array({{{"key", "COLUMNS"}, {"value", "120"}}, {{"key", "LINES"}, {"value", "32"}}})));
  EXPECT_EQ(taskTestScreen(dialog), "early\nstraight");
}

// The environment is built after the connection is open, so a secret fails late: one connect
// request has been made and must be released, but no container tool has been called.
TEST_F(ContainerTestDialog, ASecretVariableFailsAfterTheConnectionOpenedAndReleasesIt) {
  showWindow();
  ContainerSpec container = containerFor("loopback/echo");
  EnvironmentVariable secret;
  secret.name = "DB";
  secret.secret = SecretValue{"svc", "secret-1"};
  container.environment = {secret};
  auto* dialog = startContainerTest(container);
  ASSERT_TRUE(runToEnd(dialog));
  EXPECT_EQ(dialog->state().status, "Failed");
  EXPECT_EQ(dialog->state().error, "Exception: Container tests cannot resolve secret environment variable DB.");
  EXPECT_EQ(connectRequests().size(), 1u);
  EXPECT_TRUE(waitForRelease());
  EXPECT_TRUE(containerTools().empty());
}

// A refusal comes before the dialog exists: the start returns null and the result fails with the
// reason, without a single request to the account server.
TEST_F(ContainerTestDialog, RefusedContainersOpenNoDialogAndNoConnection) {
  ContainerSpec container = containerFor("loopback/echo");
  EnvironmentVariable token;
  token.name = "TANDREL_TOKEN";
  token.token = TokenValue{"svc", std::nullopt, std::nullopt};
  container.environment = {token};
  EXPECT_EQ(startContainerTest(container), nullptr);
  ASSERT_TRUE(closed.hasError());
  EXPECT_EQ(failureTextForm(closed.error()), std::string("Exception: ") + kApiAccessRefusal);
  EXPECT_EQ(startContainerTest(containerFor(" ")), nullptr);
  // The second start has a result of its own, so this reads a new error and not the token's.
  EXPECT_EQ(failureTextForm(closed.error()), "Exception: Image is required.");
  EXPECT_TRUE(account.requests().empty());
}

TEST_F(ContainerTestDialog, FailuresOfTheRoomEndFailedWithTheirText) {
  showWindow();
  {
    SCOPED_TRACE("a room that does not exist");
    // The account server refuses this room name, so the failure comes before any socket is opened.
    auto* dialog = startContainerTest(containerFor("loopback/echo"), "elsewhere");
    ASSERT_TRUE(runToEnd(dialog));
    EXPECT_EQ(dialog->state().status, "Failed");
    EXPECT_EQ(dialog->state().error, "HttpException: Room not found");
    EXPECT_TRUE(roomServer.connections().empty());
    testing::click(dialog->closeButton());
    waitFor(closed);
  }
  {
    SCOPED_TRACE("a room that never gets ready");
    greets = false;
    auto* dialog = startContainerTest(containerFor("loopback/echo"));
    // The clock is moved only after the socket is open; time passed before the wait for the room
    // begins would not count towards its 30 seconds.
    ASSERT_TRUE(pumpUntil([&] { return !roomServer.connections().empty(); }));
    // At 29 seconds the dialog must still be waiting; one more second reaches the limit.
    clock.advance(29s);
    testing::runQueued();
    EXPECT_EQ(dialog->state().status, "Connecting");
    clock.advance(1s);
    ASSERT_TRUE(runToEnd(dialog));
    EXPECT_EQ(dialog->state().status, "Failed");
    EXPECT_EQ(dialog->state().error, "The room did not become ready within 30 seconds.");
    EXPECT_TRUE(waitForRelease());
  }
}

// A lost connection ends the run as failed with the client's own message. The output received so
// far stays readable, and the client is let go although the container never exited.
TEST_F(ContainerTestDialog, ADroppedSocketMidRunFails) {
  script({"started\n"}, std::nullopt, [](auto& s) {
    s.interval = 50ms;
    s.tick = [](int n) { return "tick " + QByteArray::number(n) + "\n"; };
  });
  showWindow();
  auto* dialog = startContainerTest(containerFor("loopback/forever"));
  ASSERT_TRUE(pumpUntil([&] { return taskTestScreen(dialog).contains("tick 1"); }));
  roomServer.lastConnection()->drop();
  ASSERT_TRUE(runToEnd(dialog));
  EXPECT_EQ(dialog->state().status, "Failed");
  EXPECT_EQ(dialog->state().error.value_or("").toStdString(), "room connection closed before request completed");
  EXPECT_TRUE(taskTestScreen(dialog).contains("started"));
  EXPECT_EQ(dialog->roomClient(), nullptr);
  EXPECT_TRUE(waitForRelease());
}

// The outcome comes from the container's exit, not from its log. A broken log stream therefore
// only adds a line in brackets, and the status still follows exit code 0.
TEST_F(ContainerTestDialog, AFailingLogOnlyAddsItsLineAndTheRunGoesOn) {
  struct Case {
    const char* name;
    std::function<void(testing::TestContainersToolkit::ContainerScript&)> end;
    QString line;
  };
  const std::vector<Case> cases = {
      {"error content", [](auto& s) { s.logFailure = "log backend gone"; }, "[log stream failed: log backend gone]"},
      {"a chunk without a channel", [](auto& s) { s.malformedLogEnd = true; },
       "[log stream failed: containers.logs returned a chunk without a valid channel]"},
  };
  showWindow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script({"2024-01-01T00:00:00Z stdout F before\n"}, 0, c.end);
    auto* dialog = startContainerTest(containerFor("loopback/echo"));
    ASSERT_TRUE(runToEnd(dialog));
    EXPECT_EQ(dialog->state().status, "Completed");
    // The output ended with a line feed, and the notice puts an empty line between itself and the
    // output.
    EXPECT_EQ(taskTestScreen(dialog), "before\n\n" + c.line);
    testing::click(dialog->closeButton());
    waitFor(closed);
    // Lets the closed dialog be destroyed before the next round opens its own.
    shell_test::flushDeletes();
  }
}

// A missing exit code must not pass for 0: the run fails and the exit code stays unset.
TEST_F(ContainerTestDialog, AnExitAnswerWithoutACodeFails) {
  containers.exitStatus = Json::object();  // an unscripted container answers this
  showWindow();
  auto* dialog = startContainerTest(containerFor("plain/image"));
  ASSERT_TRUE(runToEnd(dialog));
  EXPECT_EQ(dialog->state().status, "Failed");
  EXPECT_FALSE(dialog->state().exitCode.has_value());
  EXPECT_EQ(dialog->state().error, "unexpected return type from containers.wait_for_exit");
  EXPECT_TRUE(waitForRelease());
}

TEST_F(ContainerTestDialog, AFailedDeleteAfterTheExitIsALineNotAFailure) {
  script({"done\n"}, 0);
  // Replaces the delete tool with one that answers an error. It has to be in place before the
  // dialog starts.
  host.addTool("containers", "delete_container",
               testing::HostedTool::replying(std::make_shared<ErrorContent>("container is busy")));
  showWindow();
  auto* dialog = startContainerTest(containerFor("loopback/echo"));
  ASSERT_TRUE(runToEnd(dialog));
  // The container had already exited with 0, so the failed cleanup does not change the status.
  EXPECT_EQ(dialog->state().status, "Completed");
  EXPECT_EQ(taskTestScreen(dialog), "done\n\n[container delete failed: container is busy]");
  EXPECT_TRUE(waitForRelease());
}

}  // namespace
}  // namespace tandrel::studio::task_tests
