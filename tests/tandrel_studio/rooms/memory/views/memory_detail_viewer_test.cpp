// The memory detail viewer: the refresh it starts with, ask with its busy
// state and latency on the fake clock, query with its rows and details,
// ingest with its strategy inputs, optimise, the failure alert and the two
// sheets.

#include "tandrel_studio/rooms/memory/views/memory_detail_viewer.h"

#include "components/ui/page_views.h"
#include "memory_views_fixture.h"
#include "tandrel_studio/rooms/memory/views/knowledge_graph_view.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

namespace tandrel::studio {
namespace {

using namespace std::chrono_literals;

// The query dialog opens with this text, and runQuery() checks that each time. Run untouched, it
// is also the exact statement the server receives.
const char* const kDefaultStatement = "MATCH (e:Entity) RETURN e.name as name, e.entity_type as type LIMIT 50";

class MemoryDetailViewerTest : public MemoryViewsFixture {
protected:
  // Opening a second viewer deletes the first, because show() keeps a single view. Leaving out the
  // namespace makes the viewer send "namespace":null with its calls.
  MemoryDetailViewer& open(std::string name = "notes", MemoryNamespace namespacePath = std::nullopt) {
    auto& shown = show(new MemoryDetailViewer(*client, std::move(name), std::move(namespacePath)));
    return shown;
  }
  // The cast is unchecked, so a MemoryDetailViewer must have been shown first. Ask again after
  // each show(), since the reference from before it points at a deleted widget.
  [[nodiscard]] MemoryDetailViewer& viewer() { return *static_cast<MemoryDetailViewer*>(view_.data()); }
  // Waits for the state and for a button, so that the widgets have caught up with the state before
  // a test clicks them. The Ask button counts as enabled even while its input is empty.
  [[nodiscard]] bool idle() {
    return testing::pumpUntil([&] { return !viewer().state().isBusy() && viewer().askButton()->isEnabled(); });
  }
  [[nodiscard]] QString status() { return viewer().statusLine()->text(); }
  [[nodiscard]] bool actionButtonsEnabled() {
    auto& v = viewer();
    return v.askButton()->isEnabled() && v.ingestButton()->isEnabled() && v.queryButton()->isEnabled() &&
           v.optimizeButton()->isEnabled() && v.refreshButton()->isEnabled();
  }
  // Not the opposite of actionButtonsEnabled(): with four of the five buttons enabled, both return
  // false. The stats menu is left out because it stays usable during an action.
  [[nodiscard]] bool noActionButtonEnabled() {
    auto& v = viewer();
    return !v.askButton()->isEnabled() && !v.ingestButton()->isEnabled() && !v.queryButton()->isEnabled() &&
           !v.optimizeButton()->isEnabled() && !v.refreshButton()->isEnabled();
  }
  // Goes through the dialog by pointer and keys, and returns once the dialog has closed, which is
  // before the rows are in. Callers wait for the result or the alert themselves.
  void runQuery(const QString& statement = {}) {
    testing::click(viewer().queryButton());
    auto* dialog = dialogNamed("QueryMemoryDialog");
    ASSERT_TRUE(dialog);
    auto* edit = dialog->findChild<QPlainTextEdit*>("QueryStatement");
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->toPlainText(), kDefaultStatement);
    // A null string means "keep the default statement". An empty but non-null string would clear
    // the field and type nothing.
    if (!statement.isNull()) {
      testing::pressKey(edit, Qt::Key_A, Qt::ControlModifier);
      testing::pressKey(edit, Qt::Key_Backspace);
      testing::type(edit, statement);
    }
    pressIn(dialog, "Run");
    ASSERT_TRUE(dialogClosed());
  }
  // Reads the label's own text rather than the viewer's state, so the checks cover what is really
  // displayed.
  [[nodiscard]] Json shownDetails() { return Json::parse(viewer().queryDetailsText()->text().toStdString()); }
};

TEST_F(MemoryDetailViewerTest, ReadsTheStoreWhenItOpens) {
  // The hold has to be in place before the viewer opens, because the viewer sends this call on its
  // own.
  memory.hold("inspect");
  open("notes", std::vector<std::string>{"team"});
  // One waiting call means the request has reached the server and is parked there, so the busy
  // state checked below cannot end in the middle of the checks.
  ASSERT_TRUE(testing::pumpUntil([&] { return memory.waitingCalls() == 1; }));
  EXPECT_EQ(status(), "Refreshing memory");
  EXPECT_TRUE(noActionButtonEnabled());
  EXPECT_TRUE(viewer().statsMenu()->isEnabled());
  EXPECT_TRUE(viewer().busyBar()->isVisible());
  EXPECT_EQ(viewer().graphView()->emptyText(), "Use Ask to generate and view the knowledge graph.");
  EXPECT_FALSE(viewer().askDetailsButton()->isVisible());
  // Letting the call go brings back an error, since no "notes" store was made in "team" yet.
  memory.release("inspect");
  ASSERT_TRUE(idle());
  // The store is missing in "team": the alert says so.
  ASSERT_TRUE(viewer().errorAlert());
  EXPECT_EQ(viewer().errorAlert()->title(), "Memory action failed");
  EXPECT_EQ(viewer().errorAlert()->text(), "memory not found: notes");
  EXPECT_EQ(status(), "");
  EXPECT_FALSE(viewer().busyBar()->isVisible());

  // Refreshing again starts by clearing the error.
  memory.store("notes", {"team"});
  testing::click(viewer().refreshButton());
  // Both conditions are needed: "not busy" could still hold from before the click took effect, and
  // the count could reach 2 before the reply has been handled.
  ASSERT_TRUE(testing::pumpUntil([&] { return callsOf("inspect") == 2 && !viewer().state().isBusy(); }));
  EXPECT_FALSE(viewer().errorAlert());
  // Comparing the whole dump also catches extra or missing arguments. The namespace travels as a
  // list of segments.
  EXPECT_EQ(memory.lastArguments("inspect").dump(), R"({"name":"notes","namespace":["team"]})");
  ASSERT_TRUE(viewer().state().memoryDetails());
  EXPECT_EQ((*viewer().state().memoryDetails())["path"], "/memory/team/notes");
}

TEST_F(MemoryDetailViewerTest, AskRunsOnceAtATimeAndReportsItsLatency) {
  open();
  ASSERT_TRUE(idle());
  auto* input = viewer().askInput();
  // Spaces only start nothing.
  testing::type(input, "   ");
  testing::pressKey(input, Qt::Key_Return);
  testing::runQueued();
  EXPECT_EQ(callsOf("recall"), 0u);

  // Holding the reply gives the test time to look at the busy state and to move the clock while
  // the ask is running.
  memory.hold("recall");
  replaceText(input, "Who works on the Compiler?");
  testing::pressKey(input, Qt::Key_Return);
  ASSERT_TRUE(testing::pumpUntil([&] { return memory.waitingCalls() == 1; }));
  EXPECT_EQ(status(), "Recalling memory");
  EXPECT_TRUE(noActionButtonEnabled());
  // While it runs, Enter and the action routine start nothing more.
  testing::pressKey(input, Qt::Key_Return);
  // The buttons are disabled by now, so the routine is called directly on the state. It is done at
  // once and no "optimize" call arrives, which shows that the state itself refuses a second
  // action.
  auto ignored = viewer().state().optimize();
  testing::runQueued();
  EXPECT_TRUE(ignored.isDone());
  EXPECT_EQ(callsOf("recall"), 1u);
  EXPECT_EQ(callsOf("optimize"), 0u);
  // The clock must move after the call has started and before its reply is released, or the time
  // would not count as latency. 1234 ms is 1.234 s, shown with two decimals as 1.23 s.
  clock.advance(1234ms);
  memory.release("recall");
  ASSERT_TRUE(idle());
  EXPECT_EQ(status(), "Recalled memory in 1.23 s");
  // The limit of 10 and the relationships flag are sent although the test set neither.
  EXPECT_EQ(memory.lastArguments("recall").dump(),
            R"({"name":"notes","namespace":null,"query":"Who works on the Compiler?","limit":10,)"
            R"("include_relationships":true})");
  EXPECT_EQ(input->text(), "Who works on the Compiler?");
  const auto& graph = viewer().state().askGraph();
  ASSERT_FALSE(graph.nodes.empty());
  EXPECT_EQ(viewer().graphView()->emptyText(), QString());
  // The graph view must have been handed the same graph the state holds, not merely some graph.
  EXPECT_EQ(viewer().graphView()->state().inputGraph(), graph);
  EXPECT_TRUE(viewer().graphView()->hasAskPrompt());
  EXPECT_TRUE(viewer().askDetailsButton()->isVisible());
  EXPECT_FALSE(viewer().showsQuery());

  // The Ask Details sheet: the prompt, the items, the result and the counts.
  testing::click(viewer().askDetailsButton());
  auto* sheet = dialogNamed("AskDetailsSheet");
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(shows(sheet, "Ask Details"));
  EXPECT_TRUE(shows(sheet, ".memory/notes.memory"));
  // The sheet's text is parsed back from its label, then compared with the state: the prompt, the
  // items and the node count all have to agree.
  const Json payload = Json::parse(sheet->findChild<QLabel*>("AskDetailsText")->text().toStdString());
  EXPECT_EQ(payload["ask_prompt"], "Who works on the Compiler?");
  EXPECT_EQ(payload["ask_items"], (*viewer().state().askResult())["items"]);
  EXPECT_EQ(payload["ask_graph_nodes"], graph.nodes.size());
  testing::pressKey(sheet, Qt::Key_Escape);
  ASSERT_TRUE(dialogClosed());

  // A failed ask keeps the graph and the input, and says it failed.
  memory.answers["recall"] = std::make_shared<ErrorContent>("recall index is rebuilding");
  testing::click(viewer().askButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return viewer().errorAlert() != nullptr; }));
  EXPECT_EQ(viewer().errorAlert()->text(), "recall index is rebuilding");
  EXPECT_EQ(status(), "Recalling memory failed");
  EXPECT_EQ(input->text(), "Who works on the Compiler?");
  EXPECT_EQ(viewer().state().askGraph(), graph);

  // An ask that finds nothing says so where the graph goes.
  memory.answers.erase("recall");
  replaceText(input, "zzz");
  testing::click(viewer().askButton());
  // Failed calls count too: the first ask, the one answered with an error and this one make three.
  ASSERT_TRUE(testing::pumpUntil([&] { return callsOf("recall") == 3 && !viewer().state().isBusy(); }));
  EXPECT_EQ(viewer().graphView()->emptyText(), "No nodes matched the ask query.");
  // The alert of the failed ask is gone, because a new ask clears it even when it finds nothing.
  EXPECT_FALSE(viewer().errorAlert());
}

TEST_F(MemoryDetailViewerTest, QueryShowsRowsAndTheSelectedRowsDetails) {
  open();
  ASSERT_TRUE(idle());
  runQuery();
  // Waits for the query panel as well as the end of the action, since the viewer is also not busy
  // just before the query starts.
  ASSERT_TRUE(testing::pumpUntil([&] { return viewer().showsQuery() && !viewer().state().isBusy(); }));
  EXPECT_EQ(memory.statements(), std::vector<std::string>{kDefaultStatement});
  EXPECT_EQ(viewer().queryHeading()->text(), "Query Results (30 rows)");
  EXPECT_EQ(viewer().queryStatement()->text(), kDefaultStatement);
  auto* list = viewer().queryRowList();
  ASSERT_EQ(list->count(), 30);
  EXPECT_EQ(list->item(0)->text(), "Ada Lovelace");
  // The first row is selected without a click, so the details panel has a row to describe from the
  // start.
  EXPECT_EQ(list->currentRow(), 0);
  Json details = shownDetails();
  EXPECT_EQ(details["selected_row_index"], 0);
  EXPECT_EQ(details["selected_row"].dump(), R"({"name":"Ada Lovelace","type":"PERSON"})");
  // The preview stops at 25 rows. With 30 rows returned, 5 are left out and the truncated flag is
  // true, while the heading and the node count still give all 30.
  EXPECT_EQ(details["preview_rows"].size(), 25u);
  EXPECT_EQ(details["preview_truncated"], true);
  EXPECT_EQ(details["query_graph_nodes"], 30);
  EXPECT_FALSE(viewer().askDetailsButton()->isVisible());

  // The row has to be scrolled into view first: its rectangle is in viewport coordinates, and a
  // click outside the visible part would miss it.
  list->scrollToItem(list->item(3));
  testing::click(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(3)).center());
  ASSERT_TRUE(testing::pumpUntil([&] { return shownDetails()["selected_row_index"] == 3; }));
  EXPECT_EQ(shownDetails()["selected_row"]["name"], "Katherine Johnson");

  // A failing statement leaves the rows, the selection and the panels.
  runQuery("MATCH nonsense");
  ASSERT_TRUE(testing::pumpUntil([&] { return viewer().errorAlert() != nullptr; }));
  EXPECT_EQ(viewer().errorAlert()->text(), "query failed: cannot parse statement near \"MATCH nonsense\"");
  EXPECT_TRUE(viewer().showsQuery());
  EXPECT_EQ(list->count(), 30);
  // Row 3 is still selected. Had the failure rebuilt the list, the selection would be back at row
  // 0.
  EXPECT_EQ(shownDetails()["selected_row_index"], 3);

  // A cleared statement starts nothing; one without rows says so.
  runQuery("   ");
  testing::runQueued();
  // The two calls are the default statement and the failing one. The statement of spaces closes
  // the dialog, as runQuery() asserts, but is not sent.
  EXPECT_EQ(callsOf("query"), 2u);
  memory.store("empty");
  // This deletes the first viewer, so `list` must not be used from here on; the checks below ask
  // viewer() for its widgets again.
  show(new MemoryDetailViewer(*client, "empty", std::nullopt));
  ASSERT_TRUE(idle());
  runQuery();
  ASSERT_TRUE(testing::pumpUntil([&] { return viewer().showsQuery() && !viewer().state().isBusy(); }));
  EXPECT_EQ(viewer().queryHeading()->text(), "Query Results (0 rows)");
  EXPECT_TRUE(viewer().noRowsText()->isVisible());
  EXPECT_EQ(viewer().noRowsText()->text(), "No rows returned.");
  EXPECT_FALSE(viewer().queryRowList()->isVisible());
  // Without rows there is no selection, and the index is null rather than 0 or -1.
  EXPECT_EQ(shownDetails()["selected_row_index"], nullptr);
  EXPECT_EQ(shownDetails()["query_has_graph_shape"], false);
}

TEST_F(MemoryDetailViewerTest, IngestSendsTheChosenStrategyAndReadsTheStoreAgain) {
  open();
  ASSERT_TRUE(idle());
  // Each `sent` is the tail of the expected arguments. With the box off, model and temperature
  // both go as null. "warm" is not a number, so the temperature goes as null while the ingest
  // still runs. The last case leaves the inputs alone and sends their defaults.
  const struct {
    bool useLlm;
    const char* temperature;
    const char* sent;
  } cases[] = {
      {false, nullptr, R"("strategy":"heuristic","llm_model":null,"llm_temperature":null})"},
      {true, "warm", R"("strategy":"llm","llm_model":"gpt-5.4-mini","llm_temperature":null})"},
      {true, nullptr, R"("strategy":"llm","llm_model":"gpt-5.4-mini","llm_temperature":0.2})"},
  };
  std::size_t ingests = 0;
  for (const auto& c : cases) {
    testing::click(viewer().ingestButton());
    auto* dialog = dialogNamed("IngestMemoryDialog");
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(shows(dialog, "Extract entities and relationships from text"));
    auto* text = dialog->findChild<QPlainTextEdit*>("IngestText");
    // Blank text: "Ingest" does nothing.
    pressIn(dialog, "Ingest");
    // Lets a close that was wrongly queued happen before the dialog is checked for being open.
    testing::runQueued();
    EXPECT_TRUE(dialog->isOpen());
    // The outer spaces are there to be trimmed: the arguments below carry the text without them.
    testing::type(text, " Ada met Grace in London ");
    auto* box = findDescendant<QCheckBox>(dialog);
    QLineEdit* inputs[2] = {nullptr, nullptr};
    int found = 0;
    // The two inputs are told apart by their placeholder, as the dialog may hold other line edits.
    // They land in `inputs` in the order found, so model is not sure to come first, and the bound
    // of 2 keeps the array from overflowing.
    for (auto* edit : dialog->findChildren<QLineEdit*>()) {
      if (found < 2 && (edit->placeholderText() == "model" || edit->placeholderText() == "temperature")) {
        inputs[found++] = edit;
      }
    }
    ASSERT_EQ(found, 2);
    // The box starts ticked, so both inputs are visible until the heuristic case unticks it.
    EXPECT_TRUE(inputs[0]->isVisible());
    if (c.temperature) {
      for (auto* edit : inputs) {
        if (edit->placeholderText() == "temperature") replaceText(edit, c.temperature);
      }
    }
    if (!c.useLlm) {
      testing::click(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));  // on its indicator
      EXPECT_FALSE(inputs[0]->isVisible());
      EXPECT_FALSE(inputs[1]->isVisible());
    }
    // Taken before the button is pressed, because a finished ingest makes the viewer inspect the
    // store once more. The count must then be exactly one higher.
    const auto inspects = callsOf("inspect");
    pressIn(dialog, "Ingest");
    ASSERT_TRUE(dialogClosed());
    ASSERT_TRUE(testing::pumpUntil(
        [&] { return callsOf("ingest_text") == ingests + 1 && callsOf("inspect") == inspects + 1 && !viewer().state().isBusy(); }));
    ++ingests;
    EXPECT_EQ(memory.lastArguments("ingest_text").dump(),
              std::string(R"({"name":"notes","namespace":null,"text":"Ada met Grace in London",)") + c.sent);
  }
  ASSERT_TRUE(viewer().state().lastMaintenanceResult());
  EXPECT_EQ((*viewer().state().lastMaintenanceResult())["stats"]["entities"], 3);
  // This number comes from the inspect after the last ingest, not from the ingest's own reply.
  EXPECT_EQ((*viewer().state().memoryDetails())["datasets"][0]["rows"], 33);
}

TEST_F(MemoryDetailViewerTest, OptimizeAndTheStatsSheet) {
  open();
  ASSERT_TRUE(idle());
  choose(viewer().statsMenu(), "Memory Stats");
  auto* sheet = dialogNamed("MemoryStatsSheet");
  ASSERT_TRUE(sheet);
  for (const char* heading : {"Memory Stats", "Memory Details", "Last Ingest/Optimize", "Last Query Result",
                              "Last Ask Result", ".memory/notes.memory"}) {
    EXPECT_TRUE(shows(sheet, heading)) << heading;
  }
  // Before any action has run, the result sections hold placeholders: a "none" status, and an
  // empty row list for the query. The text is JSON indented by two spaces.
  EXPECT_TRUE(shows(sheet, "{\n  \"status\": \"none\"\n}"));
  EXPECT_TRUE(shows(sheet, "{\n  \"rows\": []\n}"));
  testing::pressKey(sheet, Qt::Key_Escape);
  ASSERT_TRUE(dialogClosed());

  testing::click(viewer().optimizeButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return callsOf("optimize") == 1 && !viewer().state().isBusy(); }));
  // Optimise leaves the status line empty, unlike ask, which leaves its latency there.
  EXPECT_EQ(status(), "");
  choose(viewer().statsMenu(), "Memory Stats");
  sheet = dialogNamed("MemoryStatsSheet");
  ASSERT_TRUE(sheet);
  EXPECT_FALSE(shows(sheet, "{\n  \"status\": \"loading...\"\n}"));
  // Sections are pairs of heading and JSON, in the order of the headings above: 1 is the last
  // ingest or optimise, 3 the last ask. No ask was made, so 3 still holds its placeholder.
  const auto sections = viewer().state().statsSections();
  EXPECT_EQ(sections[1].second["datasets"][0]["bytes_removed"], 4096);
  EXPECT_EQ(sections[3].second.dump(), R"({"status":"none"})");
}

}  // namespace
}  // namespace tandrel::studio
