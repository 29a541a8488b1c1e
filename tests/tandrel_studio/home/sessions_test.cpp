/*
 * Drives the sessions list and the page of one session through a real window against a test
 * account server, and checks both what is shown and which requests were made. The fixture
 * registers a default answer for the usual paths; a test replaces an answer before the step that
 * asks for it, then opens the list or the page. Since loading is asynchronous, tests wait by
 * pumping events until a condition holds before they read widgets that may be made again. Request
 * counts show when a step must, or must not, reach the server.
 */
#include "home_test_support.h"

#include "async/clock.h"
#include "components/forms/controlled_form.h"
#include "components/ui/menu_button.h"
#include "components/ui/searchable_select.h"
#include "components/ui/toast.h"
#include "devtools/views/live_log_viewer.h"
#include "devtools/views/live_metrics_viewer.h"
#include "devtools/views/live_trace_viewer.h"
#include "devtools/views/span_tree_view.h"
#include "tandrel_studio/home/choice_tabs.h"
#include "tandrel_studio/home/room_sessions_list.h"
#include "tandrel_studio/shell/elided_label.h"
#include "tandrel_studio/shell/studio_list.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>

namespace tandrel::studio {
namespace {

using namespace home_test;

// The agent's name is left out altogether when none is given, not sent as null, so a row without
// one is titled by its room.
Json sessionJson(const std::string& id, const std::string& room, bool active,
                 std::optional<std::string> agent = std::nullopt) {
  Json session = {{"id", id}, {"room_name", room}, {"created_at", "2026-01-01T00:00:00Z"}, {"is_active", active}};
  if (agent) session["agent_name"] = *agent;
  return session;
}

// Members are built in the order they are declared and destroyed in reverse, so the window goes
// before the server it refers to, and the scoped store before the store under it. Keep that order
// when adding members.
class SessionsTest : public ::testing::Test {
protected:
  // Nothing is requested for a page until a test navigates, so a test can still replace any of
  // these answers before it calls openList or openPage.
  void SetUp() override {
    server_.answer("GET", "/accounts/projects", HttpAnswer::json(200, {{"projects", {projectJson("p1", "Alpha")}}}));
    server_.answer("GET", "/accounts/projects/p1/status", HttpAnswer::json(200, {{"enabled", true}}));
    server_.answer("GET", "/accounts/projects/p1/role", HttpAnswer::json(200, {{"role", "developer"}, {"is_developer", true}}));
    server_.answer("GET", "/accounts/projects/p1/sessions/active",
                   HttpAnswer::json(200, {{"sessions", {sessionJson("s1", "main", true)}}}));
    // The agent list answers with another id, s2, than the room list's s1, so a test can tell
    // which request filled the table. Its room is also "main", which makes the agent's name the
    // only new label.
    server_.answer("GET", "/accounts/projects/p1/agents/sessions",
                   HttpAnswer::json(200, {{"sessions", {sessionJson("s2", "main", false, "helper")}}}));
    server_.answer("GET", "/accounts/projects/p1/sessions/s1",
                   HttpAnswer::json(200, {{"id", "s1"}, {"room_name", "main"}, {"is_active", true},
                                          {"created_at", "2026-01-01T00:00:00Z"}}));
    server_.answer("GET", "/accounts/projects/p1", HttpAnswer::json(200, projectJson("p1", "Alpha")));
    // The header's agent count takes agents and tools together: 2 + 3 = 5. The single user is
    // counted apart.
    server_.answer("GET", "/accounts/projects/p1/sessions/s1/participants",
                   HttpAnswer::json(200, {{"participants", {{"user", 1}, {"agent", 2}, {"tool", 3}}}}));
    server_.answer("GET", "/pricing", HttpAnswer::json(200, Json::object()));
    // One row that can be shown, with severity 17, an error, and one without a time, which the
    // page counts as skipped instead of showing.
    server_.answer("GET", "/accounts/projects/p1/sessions/s1/events",
                   HttpAnswer::json(200, {{"events", {{{"created_at", "2026-01-01T00:00:00Z"},
                                                        {"data", {{"log", "started"}, {"severity_number", 17}}}},
                                                       {{"data", {{"log", "no time"}}}}}}}));
    // Traces fail by default, which gives the page test its error view; the test of the trace
    // viewer registers spans of its own.
    server_.answer("GET", "/accounts/projects/p1/sessions/s1/spans", HttpAnswer::json(500, {{"detail", "down"}}));
    server_.answer("GET", "/accounts/projects/p1/sessions/s1/metrics", HttpAnswer::json(200, {{"metrics", Json::array()}}));
  }
  // Waits for the rows and for the cell in column 2 as well, since callers go straight on to use
  // the cell widgets and the items alone do not prove that those exist.
  RoomSessionsList* openList() {
    window_.go("/projects/p1/sessions");
    RoomSessionsList* list = nullptr;
    EXPECT_TRUE(testing::pumpUntil([&] {
      list = window_.find<RoomSessionsList>();
      return list && !list->list()->items().empty() && list->list()->table()->cellView(0, 2);
    }));
    return list;
  }
  // The page once its header holds all it loads (the project, the session
  // and, while it is live, its participants): the header is made again as
  // each arrives, so a click aimed before then can meet a button going away.
  ProjectSessionPage* openPage() {
    window_.go("/projects/p1/sessions/s1");
    // Found without pumping, as navigation makes the page at once; only its content arrives later.
    auto* page = window_.find<ProjectSessionPage>();
    // A session without a Stop button is not live, so its participants are not awaited. For a live
    // one the wait ends at the count "5", the 2 agents and 3 tools of SetUp; a test that changes
    // those numbers must change this condition too.
    EXPECT_TRUE(testing::pumpUntil([&] {
      if (page->title()->text() == "Session loading...") return false;
      const auto* project = findDescendant<QPushButton>(page->header(), "SessionProjectLink");
      if (!project || project->text() != "Alpha") return false;
      const auto* agents = findDescendant<QLabel>(page->header(), "SessionAgentCount");
      return !findDescendant<QPushButton>(page->header(), "SessionStopButton") || (agents && agents->text() == "5");
    }));
    return page;
  }

  auth::MemoryKeyValueStore store_;
  auth::ScopedLocalStore scopedStore_{store_};
  TestAccountServer server_;
  HomeWindow window_{server_};
};

// Walks from the active rooms to the active agents to the recent agents, each tab click changing
// the path that is requested, and ends with a failed refresh.
TEST_F(SessionsTest, KindAndViewTabsChooseTheRequestAndTargetsNameTheAgentOrRoom) {
  auto* list = openList();
  EXPECT_EQ(requestsTo(server_, "/accounts/projects/p1/sessions/active"), 1u);
  EXPECT_EQ(list->list()->items()[0].id, "s1");
  EXPECT_EQ(dynamic_cast<ElidedLabel*>(list->list()->table()->cellView(0, 1))->fullText(), "main");
  testing::click(list->kindTabs()->tab("Agents"));
  // Waits for the request alone, since SetUp registers no answer for this path. The rows are
  // looked at after the next tab.
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo(server_, "/accounts/projects/p1/agents/sessions/active") == 1; }));
  testing::click(list->viewTabs()->tab("Recent Sessions"));
  // The id is part of the condition because rows of an earlier choice could otherwise satisfy it;
  // the cell is checked since it is read next.
  ASSERT_TRUE(testing::pumpUntil([&] {
    return !list->list()->items().empty() && list->list()->items()[0].id == "s2" && list->list()->table()->cellView(0, 1);
  }));
  // The row has both a room, "main", and an agent, "helper"; under the Agents tab the agent's name
  // is the one shown.
  EXPECT_EQ(dynamic_cast<ElidedLabel*>(list->list()->table()->cellView(0, 1))->fullText(), "helper");
  auto* menu = dynamic_cast<ShadMenuButton*>(list->list()->table()->cellView(0, 2)->findChild<QWidget*>());
  (void)menu;
  // Replaces the answer that has just filled the list, so the same request now fails on refresh.
  server_.answer("GET", "/accounts/projects/p1/agents/sessions", HttpAnswer::json(500, {{"detail", "x"}}));
  testing::click(list->list()->refreshButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return list->list()->errorView()->isVisible(); }));
  EXPECT_EQ(list->list()->errorTitleText(), "Unable to load sessions");
  EXPECT_EQ(list->list()->errorDescriptionText(), "ClickHouse did not return session data. Refresh to try again.");
}

// Goes through the dialog twice, first cancelling and then confirming, to show that only the
// confirmation sends the request.
TEST_F(SessionsTest, StopAsksFirstAndAFailedStopSaysWhy) {
  auto* list = openList();
  // Opens the row's menu, picks Stop and returns once the confirmation dialog is open. It returns
  // nothing because ASSERT needs a void function.
  auto chooseStop = [&] {
    auto* menu = findDescendant<ShadMenuButton>(list->list()->table()->cellView(0, 2));
    ASSERT_TRUE(menu);
    testing::click(menu->trigger());
    ASSERT_TRUE(testing::pumpUntil([&] { return buttonWithText(window_.window(), "Stop") != nullptr; }));
    chooseMenuEntry(window_.window(), "Stop");
    ASSERT_TRUE(testing::pumpUntil([&] { return openDialog(window_.window()) != nullptr; }));
  };
  chooseStop();
  EXPECT_TRUE(labelWithText(openDialog(window_.window()), "The session of main will end for everyone in it."));
  testing::click(buttonWithText(openDialog(window_.window()), "Cancel"));
  // Lets work queued by the click run first, so that a request sent late would still be counted.
  testing::runQueued();
  EXPECT_EQ(requestsTo(server_, "/accounts/projects/p1/sessions/s1/terminate"), 0u);

  server_.answer("POST", "/accounts/projects/p1/sessions/s1/terminate", HttpAnswer::json(500, {{"detail", "busy"}}));
  // The cancelled dialog must be gone before Stop is chosen again, or the wait at the end of
  // chooseStop would accept the old dialog and the next click would go to it.
  ASSERT_TRUE(testing::pumpUntil([&] { return openDialog(window_.window()) == nullptr; }));
  chooseStop();
  testing::click(buttonWithText(openDialog(window_.window()), "Stop"));
  // The message is looked for in the whole window, as it is not part of the dialog.
  ASSERT_TRUE(testing::pumpUntil([&] {
    return labelWithText(window_.window(), "Unable to stop the session") != nullptr;
  }));
}

// Entering a room is navigation only: the name typed becomes the last part of the location, here
// "standup".
TEST_F(SessionsTest, NewSessionEntersTheNamedRoomWithoutARequest) {
  auto* list = openList();
  testing::click(buttonWithText(list, "New Session"));
  Dialog* dialog = nullptr;
  ASSERT_TRUE(testing::pumpUntil([&] { return (dialog = openDialog(window_.window())) != nullptr; }));
  auto* name = dynamic_cast<TextFormField*>(findDescendant<ControlledForm>(dialog)->form().field("room_name"));
  // Counted once the dialog is open, so the requests that filled the list are not held against the
  // dialog.
  const auto before = server_.requests().size();
  // The name is still empty, so OK sets an error on the field and leaves the dialog open for the
  // second try.
  testing::click(buttonWithText(dialog, "OK"));
  EXPECT_FALSE(name->error().isEmpty());
  testing::type(name->lineEdit(), "standup");
  testing::click(buttonWithText(dialog, "OK"));
  EXPECT_EQ(window_.location(), "/projects/p1/rooms/standup");
  EXPECT_EQ(server_.requests().size(), before);
}

// Goes through the three tabs in turn. Logs load with one row skipped, Traces fail and offer a
// retry, and Metrics need neither filter nor level.
TEST_F(SessionsTest, TheSessionPageShowsItsRecordCountsAndViews) {
  auto* page = openPage();
  EXPECT_TRUE(page->title()->text().startsWith("Session started "));
  EXPECT_TRUE(page->title()->text().endsWith(" in main"));
  ASSERT_TRUE(testing::pumpUntil([&] { return findDescendant<QLabel>(page->header(), "SessionAgentCount") != nullptr &&
                                              findDescendant<QLabel>(page->header(), "SessionAgentCount")->text() == "5"; }));
  EXPECT_EQ(findDescendant<QLabel>(page->header(), "SessionUserCount")->text(), "1");
  EXPECT_TRUE(buttonWithText(page->header(), "Goto Room"));
  // Of the two stored events, the one without a time is left out and counted, hence "1 stored
  // row".
  ASSERT_TRUE(testing::pumpUntil([&] { return findDescendant<QLabel>(page->body(), "SkippedTelemetryRows") != nullptr; }));
  EXPECT_EQ(findDescendant<QLabel>(page->body(), "SkippedTelemetryRows")->text(), "1 stored row could not be shown");
  EXPECT_TRUE(page->downloadButton()->isEnabled());
  EXPECT_EQ(page->downloadFileName(page->view()), "tandrel-session-s1-logs.json");
  EXPECT_EQ(page->filterField()->placeholderText(), "Filter...");

  testing::click(page->viewTabs()->tab("Traces"));
  // The error view may be the body itself or lie inside it, and a search of descendants alone
  // would miss the first case.
  ASSERT_TRUE(testing::pumpUntil([&] { return findDescendant<QWidget>(page->body(), "UnavailableTelemetryView") || page->body()->objectName() == "UnavailableTelemetryView"; }));
  EXPECT_TRUE(labelWithText(page->body(), "Unable to load traces"));
  EXPECT_FALSE(page->downloadButton()->isEnabled());
  EXPECT_EQ(page->filterField()->placeholderText(), "Filter traces...");
  // Compared with the count before the click, so the test does not depend on how many reads came
  // before; Retry must add exactly one.
  const auto before = requestsTo(server_, "/accounts/projects/p1/sessions/s1/spans");
  testing::click(buttonWithText(page->body(), "Retry"));
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo(server_, "/accounts/projects/p1/sessions/s1/spans") == before + 1; }));
  testing::click(page->viewTabs()->tab("Metrics"));
  EXPECT_FALSE(page->filterField()->isVisible());
  EXPECT_FALSE(page->levelSelect()->isVisible());
}

// The answer to the first visit is held back until its page has been destroyed, then delivered. A
// second visit shows that the window still works after it.
TEST_F(SessionsTest, APageLeftWhileItsSessionLoadsTakesTheLateAnswerQuietly) {
  std::vector<TestAccountServer::Reply> held;
  // Returning true takes the request over and keeps its reply for later; returning false leaves it
  // to the registered answers. The path is compared whole, so the session's events and
  // participants are still answered as usual.
  server_.setDeferredResponder([&](const testing::HttpRequest& request, const TestAccountServer::Reply& reply) {
    if (request.path() != "/accounts/projects/p1/sessions/s1") return false;
    held.push_back(reply);
    return true;
  });
  window_.go("/projects/p1/sessions/s1");
  // A QPointer turns null when its object is deleted, which is how the test knows that the page is
  // really gone.
  QPointer<ProjectSessionPage> left = window_.find<ProjectSessionPage>();
  ASSERT_TRUE(left);
  // The request must be under way before the page is left, or there would be no late answer to
  // deliver.
  ASSERT_TRUE(testing::pumpUntil([&] { return held.size() == 1; }));
  window_.go("/projects/p1/sessions");
  ASSERT_TRUE(testing::pumpUntil([&] { return left.isNull(); }));

  // Not found: the load goes on to make the record of an ended session.
  held[0](HttpAnswer::json(404, {{"detail", "gone"}}));
  window_.go("/projects/p1/sessions/s1");
  auto* page = window_.find<ProjectSessionPage>();
  // The second entry belongs to the new page, which makes a request of its own and does not wait
  // on the first.
  ASSERT_TRUE(testing::pumpUntil([&] { return held.size() == 2; }));
  held[1](HttpAnswer::json(200, {{"id", "s1"}, {"room_name", "main"}, {"is_active", true},
                                 {"created_at", "2026-01-01T00:00:00Z"}}));
  EXPECT_TRUE(testing::pumpUntil([&] { return page->title()->text().endsWith(" in main"); }));
}

// The page's search text and level are set through its widgets and then read back from the viewer,
// both as settings and as the lines left showing.
TEST_F(SessionsTest, TheLogsAreTheLiveLogViewerFollowingThePagesSearchAndLevel) {
  auto* page = openPage();
  // Looked up again on each call, so no pointer is held while the body may be changing.
  const auto viewer = [&] { return findDescendant<devtools::LiveLogViewer>(page->body()); };
  ASSERT_TRUE(testing::pumpUntil([&] { return viewer() && viewer()->records().shown().size() == 1; }));
  EXPECT_EQ(viewer()->records().line(viewer()->records().shown()[0])->plain, "started");

  testing::type(page->filterField(), "nothing like it");
  ASSERT_TRUE(testing::pumpUntil([&] { return viewer() && viewer()->records().needle() == "nothing like it"; }));
  EXPECT_TRUE(viewer()->records().shown().empty());
  // Select all and Backspace empty the field the way a user would, so the change reaches the
  // viewer through the field's own signals.
  testing::pressKey(page->filterField(), Qt::Key_A, Qt::ControlModifier);
  testing::pressKey(page->filterField(), Qt::Key_Backspace);

  // The stored record is an error: "Warn" hides it, "Error" shows it.
  const auto chooseLevel = [&](const QString& label) {
    // Takes the real path of a user: open the popover, then click the middle of the matching item.
    // The list has to be visible before its item's position is asked for, since the click is aimed
    // by it.
    SearchableSelect* select = page->levelSelect();
    testing::click(select->button());
    ASSERT_TRUE(testing::pumpUntil(
        [&]() -> bool { return select->popoverController().isOpen() && select->list()->isVisible(); }));
    const auto items = select->list()->findItems(label, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    testing::click(select->list()->viewport(), Qt::LeftButton, {}, select->list()->visualItemRect(items[0]).center());
  };
  chooseLevel("Warn");
  // The empty search is awaited along with the level. With "nothing like it" still in force the
  // list would be empty whatever the level, and the check after this would prove nothing.
  ASSERT_TRUE(testing::pumpUntil([&] {
    return viewer() && viewer()->records().needle().isEmpty() && viewer()->level() == devtools::LogLevelFilter::warn;
  }));
  EXPECT_TRUE(viewer()->records().shown().empty());
  chooseLevel("Error");
  // The stored severity is 17, the first of the error range, so this level brings back the one
  // line.
  EXPECT_TRUE(testing::pumpUntil([&] {
    return viewer() && viewer()->level() == devtools::LogLevelFilter::error && viewer()->records().shown().size() == 1;
  }));
}

// The viewer holds the converted lines while it is shown; the page takes
// them back for the next viewer, and a reload brings new ones.
TEST_F(SessionsTest, TheLogLinesOutliveTabSwitchesAndAReloadReplacesThem) {
  auto* page = openPage();
  // Gives an empty list when there is no log viewer, so it can be polled while tabs change.
  const auto shown = [&] {
    QStringList bodies;
    if (auto* viewer = findDescendant<devtools::LiveLogViewer>(page->body())) {
      for (const auto id : viewer->records().shown()) bodies << viewer->records().line(id)->plain;
    }
    return bodies;
  };
  ASSERT_TRUE(testing::pumpUntil([&] { return shown() == QStringList{"started"}; }));
  testing::click(page->viewTabs()->tab("Metrics"));
  // The old viewer must be gone first; otherwise the lines read after the return could still be
  // its own and would say nothing about a new one.
  ASSERT_TRUE(testing::pumpUntil([&] { return !findDescendant<devtools::LiveLogViewer>(page->body()); }));
  testing::click(page->viewTabs()->tab("Logs"));
  ASSERT_TRUE(testing::pumpUntil([&] { return shown() == QStringList{"started"}; }));
  EXPECT_EQ(findDescendant<QLabel>(page->body(), "SkippedTelemetryRows")->text(), "1 stored row could not be shown");
  // Still the one request of the first load: coming back to Logs used the lines already converted.
  EXPECT_EQ(requestsTo(server_, "/accounts/projects/p1/sessions/s1/events"), 1u);

  // Both new rows have a time, so none is skipped and the label with the count must disappear
  // along with the old line.
  server_.answer("GET", "/accounts/projects/p1/sessions/s1/events",
                 HttpAnswer::json(200, {{"events", {{{"created_at", "2026-01-01T00:00:01Z"}, {"data", {{"log", "again"}}}},
                                                    {{"created_at", "2026-01-01T00:00:02Z"}, {"data", {{"log", "more"}}}}}}}));
  testing::click(page->refreshButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return shown() == QStringList({"again", "more"}); }));
  EXPECT_EQ(findDescendant<QLabel>(page->body(), "SkippedTelemetryRows"), nullptr);
}

// Spans, metrics and prices are all registered before the page is opened, so the first load
// already finds them.
TEST_F(SessionsTest, TracesAndMetricsAreTheLiveViewersWithThePagesSearchAndPrices) {
  // An empty parent leaves the key out, which makes the span a root. Here r is the root, and c and
  // d are its children.
  const auto spanRow = [](const char* id, const char* parent, const char* name, std::int64_t duration) {
    Json row = {{"created_at", "2026-01-01T00:00:00Z"}, {"duration", duration}, {"trace_id", "t1"},
                {"span_id", id}, {"span_name", name}};
    if (*parent) row["parent_span_id"] = parent;
    return row;
  };
  server_.answer("GET", "/accounts/projects/p1/sessions/s1/spans",
                 HttpAnswer::json(200, {{"spans", {spanRow("r", "", "handle request", 1'500'000'000),
                                                   spanRow("c", "r", "call model", 1'000'000'000),
                                                   spanRow("d", "r", "save reply", 200'000'000)}}}));
  server_.answer("GET", "/accounts/projects/p1/sessions/s1/metrics",
                 HttpAnswer::json(200, {{"metrics", {{{"started_at", "2026-01-01T00:00:00Z"},
                                                      {"ended_at", "2026-01-01T00:00:01Z"},
                                                      {"metric_name", "tokens"},
                                                      {"metric_unit", "tokens"},
                                                      {"value", 1500},
                                                      {"metric_attributes", {{"provider", "p"}, {"model", "m"}}}}}}}));
  // Prices are nested by provider, model and unit, the same "p", "m" and "tokens" that the metric
  // row carries.
  server_.answer("GET", "/pricing", HttpAnswer::json(200, {{"p", {{"m", {{"tokens", 0.001}}}}}}));
  auto* page = openPage();
  testing::click(page->viewTabs()->tab("Traces"));
  const auto traces = [&] { return findDescendant<devtools::LiveTraceViewer>(page->body()); };
  ASSERT_TRUE(testing::pumpUntil([&] { return traces() && traces()->collection().size() == 3; }));
  auto* tree = traces()->tree();
  // The tree starts collapsed, so only the root has a row; a click on its expander adds the two
  // children, making 3.
  ASSERT_EQ(tree->rows().rows.size(), 1u);
  testing::click(tree->viewport(), Qt::LeftButton, {}, tree->expanderRect(tree->rows().rows[0]).center());
  ASSERT_EQ(tree->rows().rows.size(), 3u);

  // Typing the search keeps the viewer and its expanded rows.
  auto* viewer = traces();
  testing::type(page->filterField(), "save");
  ASSERT_TRUE(testing::pumpUntil([&] { return viewer->search() == "save"; }));
  EXPECT_EQ(traces(), viewer);
  // "save" matches only the child "save reply". Its root stays as the way down to it, though its
  // own name does not match, and "call model" goes: 2 rows, with the match second.
  ASSERT_EQ(tree->rows().rows.size(), 2u);
  EXPECT_EQ(viewer->collection().at(tree->rows().rows[1].span).name, "save reply");

  testing::click(page->viewTabs()->tab("Metrics"));
  const auto metrics = [&] { return findDescendant<devtools::LiveMetricsViewer>(page->body()); };
  ASSERT_TRUE(testing::pumpUntil([&] { return metrics() && !metrics()->shownText().isEmpty(); }));
  // The cost is the value times the price of its unit, 1500 * 0.001 = 1.5, written with five
  // decimals.
  EXPECT_EQ(metrics()->shownText(), "p/m/tokens = 1500 tokens = $1.50000\n");
}

// The filter and level belong to the stay on the Logs tab. The text is checked in the page's state
// and in the field, which must not disagree after the reset.
TEST_F(SessionsTest, LeavingLogsResetsItsFilterAndLevel) {
  auto* page = openPage();
  testing::type(page->filterField(), "start");
  EXPECT_EQ(page->filterText(), "start");
  // Set directly, since picking from the popover is tested elsewhere and only the reset matters
  // here.
  page->levelSelect()->setValue("Error");
  testing::click(page->viewTabs()->tab("Metrics"));
  testing::click(page->viewTabs()->tab("Logs"));
  EXPECT_EQ(page->filterText(), "");
  EXPECT_EQ(page->levelFilter(), devtools::LogLevelFilter::all);
  EXPECT_EQ(page->filterField()->text(), "");
}

TEST_F(SessionsTest, AnUnknownSessionIsShownAsEndedWithoutGotoOrStop) {
  // Replaced before the page opens, so its first read gets the 404. The page treats that as a
  // session that has ended, not as a failure to load.
  server_.answer("GET", "/accounts/projects/p1/sessions/s1", HttpAnswer::json(404, {{"detail", "gone"}}));
  auto* page = openPage();
  // With no record there is no start time or room for the title, so the id stands in.
  EXPECT_EQ(page->title()->text(), "Session s1");
  EXPECT_TRUE(labelWithText(page->header(), "Not Live"));
  EXPECT_FALSE(buttonWithText(page->header(), "Goto Room"));
  EXPECT_FALSE(buttonWithText(page->header(), "Stop"));
}

TEST_F(SessionsTest, ConfirmedStopPollsEverySecondUntilTheSessionHasEnded) {
  auto* page = openPage();
  // Put in place after the page has loaded, so the delay read below comes from the polling. The
  // clock is declared first and so outlives the scope that refers to it.
  async::FakeClock clock;
  async::ScopedClock scoped(clock);
  server_.answer("POST", "/accounts/projects/p1/sessions/s1/terminate", HttpAnswer::json(200, Json::object()));
  testing::click(buttonWithText(page->header(), "Stop"));
  ASSERT_TRUE(testing::pumpUntil([&] { return openDialog(window_.window()) != nullptr; }));
  testing::click(buttonWithText(openDialog(window_.window()), "Stop"));
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo(server_, "/accounts/projects/p1/sessions/s1/terminate") == 1; }));
  // Counts the page's own load as the first read, so polling after the stop begins with the
  // second. The count is for the exact path and leaves out events and participants.
  const auto reads = [&] { return requestsTo(server_, "/accounts/projects/p1/sessions/s1"); };
  // The second read answers "still live": the page waits a second for the next.
  ASSERT_TRUE(testing::pumpUntil([&] { return reads() == 2 && clock.nextDelay() && *clock.nextDelay() <= 1s; }));
  EXPECT_TRUE(page->isStopping());
  // One millisecond short of the second: no third read may go out yet, and the 1 ms further on
  // completes the 1000.
  clock.advance(std::chrono::milliseconds(999));
  testing::runQueued();
  EXPECT_EQ(reads(), 2u);
  // Changed only after the second read has been answered as live, so the third is the first to see
  // the session ended and stops the polling.
  server_.answer("GET", "/accounts/projects/p1/sessions/s1",
                 HttpAnswer::json(200, {{"id", "s1"}, {"room_name", "main"}, {"is_active", false}}));
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(testing::pumpUntil([&] { return !page->isStopping(); }));
  EXPECT_EQ(reads(), 3u);
  EXPECT_TRUE(labelWithText(page->header(), "Not Live"));
}

}  // namespace
}  // namespace tandrel::studio
