/*
 * The list page is driven through a real widget against canned HTTP answers: a test sets the
 * answers, opens the page, presses row menus or buttons, and then checks the requests sent and the
 * cells, dialogs or toasts shown. The server keeps one log per test, so request counts add up over
 * reloads and over several pages. An answer must be set before the action that triggers its
 * request. The run error and status texts are also tested directly, without a page.
 */
#include "tandrel_studio/accounts/scheduled_task_test_support.h"

#include "tandrel_studio/accounts/scheduled_task_runs_sheet.h"
#include "tandrel_studio/accounts/scheduled_tasks_list.h"
#include "tandrel_studio/path_router/route_registry.h"
#include "tandrel_studio/shell/neighbour_views.h"
#include "tandrel_studio/shell/paging_footer.h"
#include "components/ui/time_ago.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

namespace tandrel::studio {

// Declared here so that the last test can fill a registry of its own.
void registerAccountRoutes(RouteRegistry& registry);

namespace {

using namespace accounts_test;

// Tests append to it: "/t3" for one task, "/t1/runs" for the runs of a task.
const QByteArray kTasksPath = "/accounts/projects/p1/scheduled-tasks";

// Starts from a queue spec and swaps the queue for a container, so the record gets "container" and
// no queue_name. The active flag is set before wrapping, which keeps the spec and the top-level
// copy equal.
Json containerTaskJson(const std::string& id, const std::string& room, bool active) {
  Json spec = queueSpecJson("0 0 * * *", "x");
  spec.erase("queue");
  spec["container"] = {{"image", "alpine:3"}, {"secrets", {"s1"}}};
  spec["active"] = active;
  return scheduledTaskJson(id, room, spec);
}

class ScheduledTasksListTest : public ScheduledTaskFixture {
protected:
  // Without a room the page covers the project; with a room name alone it has to look up the id,
  // and roomId spares it that. Returns once the first listing has ended, in success or failure, so
  // a test can check either at once.
  ScheduledTasksList* open(std::vector<Json> tasks, std::optional<QString> room = std::nullopt,
                           std::optional<QString> roomId = std::nullopt, int width = 1000) {
    answerTasks(std::move(tasks));
    server.answer("GET", kUserGrantsPath, HttpAnswer::json(200, roomGrantsOn({"r", "s"})));
    server.answer("GET", "/accounts/projects/p1/rooms/lab", HttpAnswer::json(200, {{"id", "room-lab"}, {"name", "lab"}}));
    auto* view = show<ScheduledTasksList>(
        [this, room, roomId] { return new ScheduledTasksList(client(), "p1", room, roomId); }, width);
    EXPECT_TRUE(testing::pumpUntil([&] { return listed(view); }));
    return view;
  }
  // Calling it again changes what the next load receives, not what is already on screen.
  void answerTasks(std::vector<Json> tasks) {
    server.answer("GET", kTasksPath, HttpAnswer::json(200, {{"tasks", tasks}, {"total", tasks.size()}}));
  }
  // A page that is not loading may also not have begun, so a result is required as well. A failure
  // counts, or open would wait in vain for a room that does not exist.
  static bool listed(ScheduledTasksList* view) {
    const auto& listing = view->page()->state().listing();
    return !listing.isLoading() && (listing.isReady() || listing.hasFailed());
  }
  // Counts from the start of the test, so the first load is 1 and a reload makes it 2.
  std::size_t listings() const { return requestsTo("GET", kTasksPath).size(); }
  // The menu sits in the last column: index 6 of the 7 project-wide columns, index 5 when the room
  // column is absent.
  bool rowMenu(ScheduledTasksList* view, int row, const QString& entry) {
    const int menu = int(view->page()->list()->table()->content().columns.size()) - 1;
    return pressRowMenu(view->page()->list(), row, menu, entry);
  }
};

TEST_F(ScheduledTasksListTest, TheProjectPageShowsEachTaskByItsRecord) {
  // Only the record loses its queue name while the spec still has the queue. The dash expected
  // below therefore shows that the target detail comes from the record's top level.
  Json bare = scheduledTaskJson("t2", "s", queueSpecJson("   ", "q"));
  bare.erase("queue_name");
  auto* view = open({scheduledTaskJson("t1", "r", queueSpecJson("*/15 * * * *", "jobs")),
                     containerTaskJson("t3", "s", false), bare},
                    std::nullopt, std::nullopt, 1300);
  auto* list = view->page()->list();
  const auto& columns = list->table()->content().columns;
  ASSERT_EQ(columns.size(), 7u);
  QStringList headers;
  for (const auto& column : columns) headers << column.header;
  EXPECT_EQ(headers, (QStringList{"Room", "Target", "Target Detail", "Schedule", "Active", "Once", ""}));
  EXPECT_EQ(columnTexts(list, 0), (QStringList{"r", "s", "s"}));
  EXPECT_EQ(columnTexts(list, 2), (QStringList{"jobs", "alpine:3", "—"})) << "neither a queue nor a container";
  EXPECT_EQ(columnTexts(list, 3), (QStringList{"*/15 * * * *", "0 0 * * *", "—"})) << "blanks show a dash";
  // Badges are labels inside the cell's widget, so their text is read from the child.
  auto badge = [list](int row, int column) {
    auto* found = list->table()->cellView(row, column)->findChild<QLabel*>();
    return found ? found->text() : QString();
  };
  EXPECT_EQ(badge(0, 1), "Queue");
  EXPECT_EQ(badge(1, 1), "Container");
  EXPECT_EQ(badge(1, 4), "No");
  EXPECT_EQ(badge(0, 5), "No");
  const auto widths = list->table()->columnWidths();
  EXPECT_EQ(widths.at(0), 220);
  // The other six columns take 840 pixels together, so a table 1300 wide leaves about 460 for the
  // schedule.
  EXPECT_NEAR(widths.at(3), list->table()->width() - 840, 2) << "the rest of the table";
  EXPECT_EQ(list->filterField()->placeholderText(), "Filter tasks");
  EXPECT_FALSE(requestsTo("GET", kTasksPath).front().query().contains("room_id")) << "project-wide";

  testing::type(list->filterField(), "nightly");
  testing::pressKey(list->filterField(), Qt::Key_Return);
  // The count rises when the request arrives, before its answer is shown; waiting for listed too
  // makes sure the rows are back for the menu below.
  ASSERT_TRUE(testing::pumpUntil([&] { return listings() == 2 && listed(view); }));
  EXPECT_EQ(queryValue(requestsTo("GET", kTasksPath).back(), "filter"), "nightly");

  ASSERT_TRUE(rowMenu(view, 1, "Copy Task ID"));
  EXPECT_TRUE(testing::pumpUntil([] { return QGuiApplication::clipboard()->text() == "t3"; }));
}

TEST_F(ScheduledTasksListTest, ARoomScopedPageLooksTheRoomUpBeforeEveryLoadUnlessGivenItsId) {
  auto* byName = open({}, QStringLiteral("lab"));
  EXPECT_TRUE(labelWithText(window(), "No scheduled tasks found"));
  EXPECT_EQ(byName->page()->list()->table()->content().columns.size(), 6u) << "no room column";
  EXPECT_EQ(queryValue(requestsTo("GET", kTasksPath).back(), "room_id"), "room-lab");
  // A refresh repeats the lookup as well as the listing, so both counts reach 2.
  testing::click(byName->page()->list()->refreshButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return listings() == 2; }));
  EXPECT_EQ(requestsTo("GET", "/accounts/projects/p1/rooms/lab").size(), 2u);

  auto* byId = open({}, QStringLiteral("lab"), QStringLiteral("given-id"));
  (void)byId;
  EXPECT_EQ(queryValue(requestsTo("GET", kTasksPath).back(), "room_id"), "given-id");
  // Still the two lookups of the first page, since the log is shared by both pages.
  EXPECT_EQ(requestsTo("GET", "/accounts/projects/p1/rooms/lab").size(), 2u) << "never looked up";

  // The nested braces make "tasks" an object, {"a": 1}, where the page expects a list.
  server.answer("GET", kTasksPath, HttpAnswer::json(200, {{"tasks", {{"a", 1}}}}));
  testing::click(byId->page()->list()->refreshButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return byId->page()->state().listing().hasFailed(); }));
  EXPECT_EQ(failureText(byId->page()->state().listing().error()).toStdString(),
            "HttpException: Invalid scheduled-tasks payload: expected 'tasks' to be a list");

  // No answer is set for this room, so the lookup fails and the page shows that error in place of
  // a listing.
  auto* missing = open({}, QStringLiteral("nowhere"));
  ASSERT_TRUE(testing::pumpUntil([&] { return missing->page()->state().listing().hasFailed(); }));
  EXPECT_EQ(failureText(missing->page()->state().listing().error()).toStdString(), "HttpException: room not found");
  EXPECT_EQ(missing->page()->list()->errorTitleText(), "Unable to load data");
}

TEST_F(ScheduledTasksListTest, SwitchingSendsTheSpecificationWithOnlyActiveChangedAndAFailureSaysSo) {
  const Json inactive = containerTaskJson("t3", "s", false);
  auto* view = open({inactive});
  const QByteArray path = kTasksPath + "/t3";
  server.answer("PUT", path, HttpAnswer::json(200, Json::object()));
  // The record holds the flag twice, so both copies change for the reload to show an enabled task.
  // The answer is in place before the switch because the reload follows the PUT by itself.
  Json enabled = inactive;
  enabled["active"] = true;
  enabled["spec"]["active"] = true;
  answerTasks({enabled});
  ASSERT_TRUE(rowMenu(view, 0, "Enable"));
  ASSERT_TRUE(testing::pumpUntil([&] { return listings() == 2 && listed(view); }));
  Json expected = inactive["spec"];
  expected["active"] = true;
  // Comparing the whole body catches a lost or altered field, such as the container's secrets, and
  // not just a wrong flag.
  EXPECT_EQ(requestsTo("PUT", path).at(0).jsonBody(), Json({{"spec", expected}}));

  server.answer("PUT", path, HttpAnswer::text(500, "scheduler offline"));
  // The cells can come later than the listing, and the menu press needs the one in column 6.
  ASSERT_TRUE(testing::pumpUntil([&] { return view->page()->list()->table()->cellView(0, 6) != nullptr; }));
  // The entry offered depends on this flag: an active task has "Disable" where an inactive one has
  // "Enable".
  ASSERT_TRUE(view->page()->list()->items().at(0).active);
  ASSERT_TRUE(rowMenu(view, 0, "Disable")) << "after the reload";
  ASSERT_TRUE(testing::pumpUntil([&] { return !toastTexts().isEmpty(); }));
  EXPECT_EQ(toastTexts().front(), "Unable to update scheduled task: scheduler offline");
  // Gives a reload that should not happen the chance to show up in the count.
  testing::runQueued();
  EXPECT_EQ(listings(), 2u) << "the row keeps its state";
}

TEST_F(ScheduledTasksListTest, DeletingAsksAndAFailureStaysInTheQuestion) {
  auto* view = open({scheduledTaskJson("t1", "r", queueSpecJson("0 * * * *", "q"))});
  const QByteArray path = kTasksPath + "/t1";
  ASSERT_TRUE(rowMenu(view, 0, "Delete"));
  Dialog* question = waitForDialog("DeleteConfirmation");
  ASSERT_TRUE(question);
  EXPECT_TRUE(labelWithText(question, "Delete Scheduled Task"));
  EXPECT_TRUE(labelWithText(question, "Delete task “t1”? This cannot be undone."));
  ASSERT_TRUE(press(question, "Cancel"));
  ASSERT_TRUE(waitUntilClosed("DeleteConfirmation"));
  // Runs what the closed dialog may have queued, so that the two checks for no request mean
  // something.
  testing::runQueued();
  EXPECT_TRUE(requestsTo("DELETE", path).empty());
  EXPECT_EQ(listings(), 1u) << "nothing to reload";

  server.answer("DELETE", path, HttpAnswer::text(409, "task is running"));
  ASSERT_TRUE(rowMenu(view, 0, "Delete"));
  question = waitForDialog("DeleteConfirmation");
  ASSERT_TRUE(press(question, "Delete"));
  EXPECT_EQ(alertText(question), "Unable to delete scheduled task: task is running");
  EXPECT_TRUE(question->isOpen());
  // The same question stays open after the failure, so a second press retries without going
  // through the menu again.
  server.answer("DELETE", path, HttpAnswer::json(200, Json::object()));
  ASSERT_TRUE(press(question, "Delete"));
  ASSERT_TRUE(waitUntilClosed("DeleteConfirmation"));
  ASSERT_TRUE(testing::pumpUntil([&] { return listings() == 2; }));
  // The refused request and the successful one; the cancelled question sent none.
  EXPECT_EQ(requestsTo("DELETE", path).size(), 2u);
}

TEST_F(ScheduledTasksListTest, EditingFromTheProjectPageFixesTheTasksRoomAndASaveReloadsAndCloses) {
  auto* view = open({scheduledTaskJson("t1", "s", queueSpecJson("0 * * * *", "q"))});
  server.answer("PUT", kTasksPath + "/t1", HttpAnswer::json(200, Json::object()));
  ASSERT_TRUE(rowMenu(view, 0, "View / Edit"));
  Dialog* sheet = waitForDialog("ScheduledTaskEditor");
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(labelWithText(sheet, "Scheduled Task"));
  auto* editor = findDescendant<ScheduledTaskEditorSheet>(sheet);
  // The editor shows the room as text instead of a field, because the task being edited already
  // belongs to one.
  EXPECT_FALSE(formOf(editor).field("room")) << "the task's own room";
  EXPECT_TRUE(labelWithText(sheet, "s"));
  ASSERT_TRUE(press(sheet, "Save"));
  ASSERT_TRUE(waitUntilClosed("ScheduledTaskEditor"));
  // The reload may come after the sheet has closed, so it is awaited separately.
  ASSERT_TRUE(testing::pumpUntil([&] { return listings() == 2; }));

  testing::click(view->newButton());
  sheet = waitForDialog("ScheduledTaskEditor");
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(labelWithText(sheet, "New Scheduled Task"));
  ASSERT_TRUE(roomField(sheet));
  // The field is ready because open has already answered the grants request with the rooms r and
  // s.
  EXPECT_EQ(roomField(sheet)->phase(), RoomSelectFormField::Phase::ready) << "a new task picks its room";
}

TEST_F(ScheduledTasksListTest, ARowOpensItsRunsFiftyAtATime) {
  auto* view = open({scheduledTaskJson("t1", "r", queueSpecJson("0 * * * *", "q"))});
  const QByteArray runsPath = kTasksPath + "/t1/runs";
  // Builds a queue run with the common fields; keys in extra are added, or replace those of the
  // same name.
  auto run = [](const std::string& id, const std::string& status, Json extra) {
    Json record = {{"id", id},         {"task_id", "t1"},  {"project_id", "p1"},
                   {"room_id", "id-r"}, {"room_name", "r"}, {"target", "queue"},
                   {"status", status},  {"attempt_count", 1}, {"scheduled_time", "2026-01-01T00:00:00Z"}};
    record.update(extra);
    return record;
  };
  // One run for each kind of detail text: completed, failed with a known error in odd case and
  // spacing, failed with a blank error, and not yet started.
  const Json runs = Json::array(
      {run("1", "completed", {{"completed_at", "2026-01-01T00:01:00Z"}}),
       run("2", "failed", {{"error", "  Scheduled Task Run Exceeded Retry Limit "}, {"completed_at", "2026-01-01T00:01:00Z"}}),
       run("3", "failed", {{"error", "   "}, {"started_at", "2026-01-01T00:00:30Z"}}),
       run("4", "scheduled", Json::object())});
  // The total of 120 is far above the four runs sent; it is what gives a page size of 50 a next
  // page.
  server.answer("GET", runsPath, HttpAnswer::json(200, {{"runs", runs}, {"total", 120}}));
  ASSERT_TRUE(testing::pumpUntil([&] { return view->page()->list()->table()->cellView(0, 1) != nullptr; }));
  testing::click(view->page()->list()->table()->cellView(0, 1));
  Dialog* sheet = waitForDialog("ScheduledTaskRuns");
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(labelWithText(sheet, "Scheduled Task Runs"));
  EXPECT_TRUE(labelWithText(sheet, "t1"));
  auto* runsSheet = findDescendant<ScheduledTaskRunsSheet>(sheet);
  ASSERT_TRUE(testing::pumpUntil([&] { return runsSheet->page()->state().listing().isReady(); }));
  EXPECT_EQ(queryValue(requestsTo("GET", runsPath).at(0), "limit"), "50");
  auto* list = runsSheet->page()->list();
  EXPECT_EQ(list->table()->columnWidths().at(0), 120);
  EXPECT_EQ(list->table()->columnWidths().at(1), 240);
  // Row 3 is the last one, so its cell is awaited before any row is read.
  ASSERT_TRUE(testing::pumpUntil([&] { return list->table()->cellView(3, 2) != nullptr; }));
  auto* error = dynamic_cast<QLabel*>(list->table()->cellView(1, 2));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->toolTip(), "The task could not be started after several attempts.");
  // Run 3 has failed, but its error is only blanks and it has no completion time, so the text
  // falls back to its start.
  EXPECT_TRUE(columnTexts(list, 2).at(2).startsWith("Started ")) << "blanks are no error";
  EXPECT_TRUE(columnTexts(list, 2).at(3).startsWith("Scheduled "));
  EXPECT_FALSE(list->filterField() && list->filterField()->isVisible()) << "no filter";

  testing::click(list->footer()->nextButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo("GET", runsPath).size() == 2; }));
  // The second page begins after the first 50 runs.
  EXPECT_EQ(queryValue(requestsTo("GET", runsPath).at(1), "offset"), "50");
}

// Known errors match whatever their case and surrounding blanks. An unknown one is only trimmed
// and keeps its case, as "Image Pull Failed" does.
TEST(ScheduledTaskRunsTest, RunErrorsReadInFriendlyWordsAndTheStatusAccountOtherwise) {
  const struct {
    const char* error;
    const char* shown;
  } errors[] = {
      {"scheduled task run was not claimed before its initial timeout", "The task did not start before its timeout."},
      {" SCHEDULED TASK RUN TIMED OUT BEFORE THE NEXT SCHEDULED RUN\n",
       "The task did not finish before the next scheduled run."},
      {"scheduled task run exceeded retry limit", "The task could not be started after several attempts."},
      {"  Image Pull Failed  ", "Image Pull Failed"}};
  for (const auto& c : errors) EXPECT_EQ(friendlyRunError(c.error), c.shown) << c.error;

  const Timestamp at = Timestamp::fromMillis(1'700'000'000'000);
  // One run is filled step by step, so each check sees the times set before it. The latest stage
  // wins: completion over start, start over the scheduled time.
  ScheduledTaskRun run;
  run.scheduledTime = at;
  EXPECT_EQ(runStatusDetails(run), "Scheduled " + timeAgo(at));
  run.startedAt = at;
  // Without a completion time the status has no say, so even "completed" reads as started.
  run.status = "completed";
  EXPECT_EQ(runStatusDetails(run), "Started " + timeAgo(at)) << "whatever the status";
  run.completedAt = at;
  run.status = "failed";
  EXPECT_EQ(runStatusDetails(run), "Failed " + timeAgo(at));
  // With a completion time, only the lower-case "failed" gives "Failed"; other spellings read as
  // "Completed".
  run.status = "FAILED";
  EXPECT_EQ(runStatusDetails(run), "Completed " + timeAgo(at)) << "only the exact word";
}

// Both ways of building the page go through NeighbourViews under one name: the tab lends its
// client as "client" and has no room, the room sheet lends it as "account" and names the room.
TEST_F(ScheduledTasksListTest, TheTabAndTheRoomSheetsBuildThePage) {
  RouteRegistry registry;
  registerAccountRoutes(registry);
  server.answer("GET", kTasksPath, HttpAnswer::json(200, {{"tasks", Json::array()}, {"total", 0}}));
  // Lent by address, so the local is declared before the arguments and the page and outlives both.
  Tandrel lent = client();
  NeighbourViewArguments tab(std::vector<std::pair<QString, QString>>{{"project", "p1"}});
  tab.lend("client", &lent);
  std::unique_ptr<QWidget> page(NeighbourViews::build("ScheduledTasksList", tab));
  ASSERT_TRUE(dynamic_cast<ScheduledTasksList*>(page.get()));
  const Tandrel account = client();
  NeighbourViewArguments roomPage(std::vector<std::pair<QString, QString>>{{"project", "p1"}, {"room", "lab"}});
  roomPage.lend("account", &account);
  std::unique_ptr<QWidget> sheet(NeighbourViews::build("ScheduledTasksList", roomPage));
  ASSERT_TRUE(dynamic_cast<ScheduledTasksList*>(sheet.get()));
  // The lookup request proves that the room argument reached the page; its answer does not matter
  // here.
  ASSERT_TRUE(testing::pumpUntil([&] { return !requestsTo("GET", "/accounts/projects/p1/rooms/lab").empty(); }));
  // The builders are kept statically, so they are removed before another test runs.
  NeighbourViews::clear();
}

}  // namespace
}  // namespace tandrel::studio
