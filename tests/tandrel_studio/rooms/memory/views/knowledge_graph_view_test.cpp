// The knowledge graph view in a shown window against the test room
// server's memory toolkit over real sockets: wheel zoom within its limits
// and drag panning, pills selected by a click and opened by a double click,
// the pill's menu deleting an entity (and its failure), and the node
// details sheet with its relationship dialog and the retype's "Retry".
// Every press, wheel turn and key goes through the window.

#include "tandrel_studio/rooms/memory/views/knowledge_graph_view.h"

#include "components/ui/context_menu.h"
#include "memory_views_fixture.h"
#include "tandrel_studio/rooms/memory/views/knowledge_graph_canvas.h"
#include "tandrel_studio/rooms/memory/views/memory_node_details_sheet.h"
#include "tandrel_studio/rooms/memory/views/relationship_edge_diagram.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace tandrel::studio {
namespace {

// Works the graph view as a user would and compares what the view's state shows, what the canvas
// has drawn and what the toolkit was asked to do. A test opens the view on this small sample,
// finds a pill by its node id and sends input to that point. Changes reach the state first and the
// canvas later, so tests pump until the state has changed and then run the queued work before
// looking at pills or edges. The sample is deliberately poorer than the store, so that names,
// contexts and relationships read from the store can be told apart from those given here.
MemoryGraphData graphViewSample() {
  MemoryGraphData graph;
  // Ada and the engine come with names and types. The last node has its id for a name and an
  // UNKNOWN type, which is what makes the view look it up.
  graph.nodes = {{"person-ada", "Ada Lovelace", "PERSON", std::string("Counts."), 0.9, 1.0},
                 {"project-analytical-engine", "Analytical Engine", "PROJECT", {}, {}, {}},
                 {"team-foundations", "team-foundations", "UNKNOWN", {}, {}, {}}};
  // Two edges, both from Ada, while the store knows three relationships of hers; the graph's edge
  // count and the sheet's row count therefore differ.
  graph.edges = {{"person-ada", "project-analytical-engine", "WORKS_ON", std::string("Ada works on it")},
                 {"person-ada", "team-foundations", "MEMBER_OF", {}}};
  return graph;
}

class KnowledgeGraphViewTest : public MemoryViewsFixture {
protected:
  KnowledgeGraphView& open(MemoryGraphData graph = graphViewSample()) {
    auto& view = show(new KnowledgeGraphView(*client, "notes", std::nullopt));
    // The text is what the view shows if the graph turns out to be empty.
    view.setGraph(std::move(graph), true, "No nodes matched the ask query.");
    // Gives the canvas its chance to build the pills before a test asks for one.
    testing::runQueued();
    return view;
  }
  // The cast is unchecked, so open has to come first.
  [[nodiscard]] KnowledgeGraphView& view() { return *static_cast<KnowledgeGraphView*>(view_.data()); }
  [[nodiscard]] KnowledgeGraphCanvas& canvas() { return *view().canvas(); }
  // The viewport point of a node's pill.
  [[nodiscard]] QPoint pill(const std::string& id) {
    auto* chip = canvas().chip(id);
    // An EXPECT, because googletest's ASSERT macros cannot be used in a function that returns a
    // value; the lookup is therefore guarded again below.
    EXPECT_TRUE(chip) << id;
    return chip ? canvas().viewportPoint(chip->pos()) : QPoint();
  }
  // The sign of notches gives the direction: positive zooms in, negative out. Each notch is an
  // event of its own, 120 being Qt's angle delta for one step of a wheel.
  void wheel(QPoint at, int notches) {
    auto* viewport = canvas().viewport();
    for (int i = 0; i < std::abs(notches); ++i) {
      testing::wheelAt(testing::windowOf(viewport), testing::windowPosition(viewport, at),
                       QPoint(0, notches > 0 ? 120 : -120));
    }
    testing::runQueued();
  }
  // Looks the position up at the time of the click, since zooming and panning move the pills.
  void rightClick(const std::string& id) {
    auto* viewport = canvas().viewport();
    testing::clickAt(testing::windowOf(viewport), testing::windowPosition(viewport, pill(id)), Qt::RightButton);
  }
  // Returns null when the double click opened no sheet, so callers assert on the result.
  [[nodiscard]] MemoryNodeDetailsSheet* openSheetOf(const std::string& id) {
    testing::doubleClick(canvas().viewport(), Qt::LeftButton, pill(id));
    if (!dialogNamed("MemoryNodeDetailsSheet")) return nullptr;
    auto* sheet = view().nodeSheet();
    // The sheet is still loading when it appears; without this wait a test could read it before
    // its rows have arrived.
    if (sheet) testing::pumpUntil([&] { return !sheet->state().isBusy(); });
    testing::runQueued();
    return sheet;
  }
};

TEST_F(KnowledgeGraphViewTest, TheWheelZoomsWithinItsLimitsAndADragPans) {
  open();
  const QPoint centre = canvas().viewport()->rect().center();
  const QPointF before = canvas().mapToScene(centre);
  // More notches than the range needs, so the scale has to stop exactly at its limit.
  wheel(centre, 40);
  EXPECT_DOUBLE_EQ(canvas().zoomScale(), KnowledgeGraphCanvas::kMaximumScale);
  // Zooming around the pointer keeps the canvas point under it.
  EXPECT_NEAR(canvas().mapToScene(centre).x(), before.x(), 2);
  EXPECT_NEAR(canvas().mapToScene(centre).y(), before.y(), 2);
  wheel(centre, -60);
  EXPECT_DOUBLE_EQ(canvas().zoomScale(), KnowledgeGraphCanvas::kMinimumScale);
  // Back to a scale between the limits, so that the pan is not measured at an extreme.
  wheel(centre, 7);
  // Viewport pixels per canvas unit: the scale that fits the graph times the user's zoom.
  const double scale = canvas().fitScale() * canvas().zoomScale();
  // A drag on the paper (away from every pill) moves the canvas with it.
  const QPoint from = centre + QPoint(0, 40);
  // A press on a pill would not be a drag on the paper, so the starting point is checked first.
  ASSERT_FALSE(canvas().chipAt(from));
  const QPointF under = canvas().mapToScene(from);
  testing::drag(canvas().viewport(), from, canvas().viewport(), from + QPoint(120, -60));
  testing::runQueued();
  const QPointF moved = canvas().mapToScene(from);
  // The canvas follows the pointer, so the canvas point under a fixed spot moves the opposite way.
  // At a scale of 2, dragging 120 pixels to the right lowers x by 60 units. The tolerance is two
  // pixels, converted in the same way.
  EXPECT_NEAR(moved.x(), under.x() - 120 / scale, 2 / scale);
  EXPECT_NEAR(moved.y(), under.y() + 60 / scale, 2 / scale);
  // A drag must not be taken for a click that selects something.
  EXPECT_FALSE(view().state().selectedNodeId());
}

TEST_F(KnowledgeGraphViewTest, AClickSelectsAPillAndTheUnknownNodeIsLookedUp) {
  open();
  // The lookup starts by itself, without a click on the node.
  ASSERT_TRUE(testing::pumpUntil([&] { return view().state().hydratedNodeIds().count("team-foundations") != 0; }));
  // One statement for three nodes: the two that arrived with a name and a type are not asked for.
  EXPECT_EQ(memory.statements().size(), 1u);
  testing::runQueued();
  // The name from the store has replaced the id the sample gave as a name.
  EXPECT_EQ(canvas().chip("team-foundations")->node().name, "Foundations");
  EXPECT_EQ(canvas().chip("team-foundations")->toolTip(), "Team");
  testing::click(canvas().viewport(), Qt::LeftButton, {}, pill("person-ada"));
  testing::runQueued();
  EXPECT_EQ(view().state().selectedNodeId(), "person-ada");
  EXPECT_TRUE(canvas().chip("person-ada")->isChipSelected());
  // The paper neither selects nor clears.
  testing::click(canvas().viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  testing::runQueued();
  EXPECT_EQ(view().state().selectedNodeId(), "person-ada");
  testing::hover(canvas().viewport(), pill("project-analytical-engine"));
  EXPECT_TRUE(testing::pumpUntil([&] { return canvas().chip("project-analytical-engine")->isHovered(); }));
  const auto& painter = canvas().painter();
  EXPECT_EQ(painter.edges().size(), 2u);
  EXPECT_FALSE(painter.titleRect().isEmpty());
}

TEST_F(KnowledgeGraphViewTest, ThePillMenuDeletesAnEntityAfterTheQuestion) {
  open();
  rightClick("project-analytical-engine");
  // The menu appears some time after the click, so its entry is awaited instead of being read at
  // once.
  ASSERT_TRUE(testing::pumpUntil([&] { return shell_test::buttonWithText(&window, "Delete entity") != nullptr; }));
  EXPECT_TRUE(shell_test::buttonWithText(&window, "Details..."));
  testing::click(shell_test::buttonWithText(&window, "Delete entity"));
  // Tries the dialog's name first and falls back to whichever dialog is open.
  auto* question = dialogNamed("DeleteConfirmation");
  if (!question) question = shell_test::openDialog(&window);
  ASSERT_TRUE(question);
  EXPECT_TRUE(shows(question, "Delete entity Analytical Engine?"));
  EXPECT_TRUE(shows(question, "This removes the node and any connected relationships."));
  pressIn(question, "Delete");
  // The node goes once the toolkit has answered, not when the button is pressed.
  ASSERT_TRUE(testing::pumpUntil([&] { return view().state().shownNode("project-analytical-engine") == nullptr; }));
  testing::runQueued();
  EXPECT_FALSE(canvas().chip("project-analytical-engine"));
  // The WORKS_ON edge disappears with its endpoint, which leaves MEMBER_OF.
  EXPECT_EQ(canvas().painter().edges().size(), 1u);
  EXPECT_EQ(memory.lastArguments("delete_entities")["entity_ids"].dump(), R"(["project-analytical-engine"])");
}

TEST_F(KnowledgeGraphViewTest, AFailedDeleteIsShownAndHidesNothing) {
  open();
  memory.answers["delete_entities"] = std::make_shared<ErrorContent>("entity is locked");
  rightClick("person-ada");
  ASSERT_TRUE(testing::pumpUntil([&] { return shell_test::buttonWithText(&window, "Delete entity") != nullptr; }));
  testing::click(shell_test::buttonWithText(&window, "Delete entity"));
  ASSERT_TRUE(testing::pumpUntil([&] { return shell_test::buttonWithText(&window, "Delete") != nullptr; }));
  pressIn(shell_test::openDialog(&window), "Delete");
  auto* failed = dialogNamed("FailedToDeleteEntityDialog");
  ASSERT_TRUE(failed);
  bool mentions = false;
  // Any label of the dialog may carry the toolkit's message, so all of them are searched.
  for (auto* label : failed->findChildren<QLabel*>()) mentions |= label->text().contains("entity is locked");
  EXPECT_TRUE(mentions);
  pressIn(failed, "Close");
  EXPECT_TRUE(dialogClosed());
  // The node is hidden after a successful delete, so a refused one leaves it in the graph.
  EXPECT_TRUE(view().state().shownNode("person-ada"));
}

TEST_F(KnowledgeGraphViewTest, TheSheetEditsARelationshipWithItsChecks) {
  open();
  auto* sheet = openSheetOf("person-ada");
  ASSERT_TRUE(sheet);
  auto* dialog = sheet->dialog();
  EXPECT_TRUE(shows(dialog, "ID: person-ada"));
  EXPECT_TRUE(shows(dialog, "Type: PERSON"));
  // Counts the store's rows, one more than the two edges in the sample.
  EXPECT_TRUE(shows(dialog, "Relationships (3)"));
  pressIn(dialog, "Copy ID");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "person-ada");
  const auto diagrams = findDescendants<RelationshipEdgeDiagram>(dialog);
  ASSERT_EQ(diagrams.size(), 3u);
  EXPECT_EQ(diagrams[0]->label(), "Works On");
  // The entry's menu, away from its pills.
  auto* diagram = diagrams[0];
  const QPoint middle(diagram->width() / 2, 8);
  testing::clickAt(testing::windowOf(diagram), testing::windowPosition(diagram, middle), Qt::RightButton);
  ASSERT_TRUE(testing::pumpUntil([&] { return shell_test::buttonWithText(&window, "Edit relationship") != nullptr; }));
  testing::click(shell_test::buttonWithText(&window, "Edit relationship"));
  // A guarded pointer, because the dialog may be destroyed once it closes; the wait after the
  // second save accepts either case.
  QPointer<Dialog> edit = dialogNamed("EditRelationshipDialog");
  ASSERT_TRUE(edit);
  auto* confidence = edit->findChild<QLineEdit*>("RelationshipConfidenceField");
  ASSERT_TRUE(confidence);
  replaceText(confidence, "abc");
  pressIn(edit, "Save");
  testing::runQueued();
  // Input that is not a number keeps the dialog open with its message, so the user's text is not
  // lost.
  EXPECT_TRUE(edit->isOpen());
  EXPECT_TRUE(shows(edit, "Confidence must be a number."));
  // The exponent form is accepted too and is written as 0.1.
  replaceText(confidence, "1e-1");
  pressIn(edit, "Save");
  ASSERT_TRUE(testing::pumpUntil([&] { return !edit || !edit->isOpen(); }));
  // Waits for the call and for the idle state, since the call is counted before its answer has
  // been handled.
  ASSERT_TRUE(testing::pumpUntil([&] { return callsOf("upsert_relationships") == 1 && !sheet->state().isBusy(); }));
  const Json written = Json::parse(memory.lastArguments("upsert_relationships")["records_json"].get<std::string>());
  EXPECT_EQ(written[0]["confidence"], 0.1);
  EXPECT_EQ(written[0]["relationship_type"], "WORKS_ON");
  // The type was left as it was, so there is no old relationship to delete.
  EXPECT_EQ(callsOf("delete_relationships"), 0u);
}

TEST_F(KnowledgeGraphViewTest, AFailedRetypeDeleteOffersRetryAndThenHidesTheOldEdge) {
  open();
  auto* sheet = openSheetOf("person-ada");
  ASSERT_TRUE(sheet);
  memory.answers["delete_relationships"] = std::make_shared<ErrorContent>("relationships are locked");
  // value(0) gives null for an empty list where an index would be out of range, and the assertion
  // below catches it.
  auto* diagram = findDescendants<RelationshipEdgeDiagram>(sheet->dialog()).value(0);
  ASSERT_TRUE(diagram);
  testing::clickAt(testing::windowOf(diagram), testing::windowPosition(diagram, QPoint(diagram->width() / 2, 8)),
                   Qt::RightButton);
  ASSERT_TRUE(testing::pumpUntil([&] { return shell_test::buttonWithText(&window, "Edit relationship") != nullptr; }));
  testing::click(shell_test::buttonWithText(&window, "Edit relationship"));
  auto* edit = dialogNamed("EditRelationshipDialog");
  ASSERT_TRUE(edit);
  replaceText(edit->findChild<QLineEdit*>("RelationshipTypeField"), "leads");
  pressIn(edit, "Save");
  ASSERT_TRUE(testing::pumpUntil([&] { return sheet->state().hasPendingDelete() && !sheet->state().isBusy(); }));
  testing::runQueued();
  auto* dialog = sheet->dialog();
  // The three rows plus the new type: the old row stays listed because its delete failed.
  EXPECT_TRUE(testing::pumpUntil([&] { return shows(dialog, "Relationships (4)"); }));
  ASSERT_TRUE(shell_test::buttonWithText(dialog, "Retry"));
  // Until the delete has succeeded, the graph goes on showing the old edge as well.
  EXPECT_EQ(view().state().shownGraph().edges.size(), 2u);
  memory.answers.erase("delete_relationships");
  pressIn(dialog, "Retry");
  ASSERT_TRUE(testing::pumpUntil([&] { return !sheet->state().hasPendingDelete() && !sheet->state().isBusy(); }));
  testing::runQueued();
  EXPECT_FALSE(shell_test::buttonWithText(sheet->dialog(), "Retry"));
  EXPECT_TRUE(shows(sheet->dialog(), "Relationships (3)"));
  // The graph hides the old edge.
  EXPECT_EQ(view().state().shownGraph().edges.size(), 1u);
  // Of the sample's two edges, WORKS_ON is hidden. The retyped relationship is listed in the sheet
  // but is not among the graph's edges here.
  EXPECT_EQ(view().state().shownGraph().edges[0].relationshipType, "MEMBER_OF");
}

TEST_F(KnowledgeGraphViewTest, TheSheetSavesAnEmptyContextCentresAndDeletesTheEntity) {
  open();
  auto* sheet = openSheetOf("project-analytical-engine");
  ASSERT_TRUE(sheet);
  // Guarded, because deleting the entity at the end closes this sheet and may destroy it.
  QPointer<Dialog> dialog = sheet->dialog();
  pressIn(dialog, "Edit Context");
  QPointer<Dialog> edit = dialogNamed("EditEntityContextDialog");
  ASSERT_TRUE(edit);
  auto* field = edit->findChild<QPlainTextEdit*>("EntityContextField");
  ASSERT_TRUE(field);
  // The sample gives this node no context, so the text must have been loaded from the store.
  EXPECT_EQ(field->toPlainText(), "The Analytical Engine project.");
  // Selects everything and erases it by keys, so that the field is emptied the way a user would do
  // it.
  testing::pressKey(field, Qt::Key_A, Qt::ControlModifier);
  testing::pressKey(field, Qt::Key_Backspace);
  pressIn(edit, "Save");
  ASSERT_TRUE(testing::pumpUntil([&] { return callsOf("upsert_nodes") == 1 && !sheet->state().isBusy(); }));
  EXPECT_TRUE(Json::parse(memory.lastArguments("upsert_nodes")["records_json"].get<std::string>())[0]["context"].is_null());
  EXPECT_TRUE(testing::pumpUntil([&] { return shows(dialog, "No context available."); }));
  // "Center" brings the pill to the middle of the viewport.
  pressIn(dialog, "Center");
  const QPoint middle = canvas().viewport()->rect().center();
  // Horizontal and vertical distance together may be two pixels at most, which leaves room for
  // rounding.
  EXPECT_LE((pill("project-analytical-engine") - middle).manhattanLength(), 2);
  pressIn(dialog, "Delete Entity");
  QPointer<Dialog> question = nullptr;
  // The sheet is itself an open dialog, so the wait goes on until a different one is found.
  ASSERT_TRUE(testing::pumpUntil([&] {
    question = shell_test::openDialog(&window);
    return question && question != dialog;
  }));
  EXPECT_TRUE(shows(question, "Delete entity Analytical Engine?"));
  pressIn(question, "Delete");
  // The sheet closes by itself once its entity is gone.
  ASSERT_TRUE(testing::pumpUntil([&] { return !dialog || !dialog->isOpen(); }));
  EXPECT_EQ(memory.lastArguments("delete_entities")["entity_ids"].dump(), R"(["project-analytical-engine"])");
  EXPECT_FALSE(view().state().shownNode("project-analytical-engine"));
  testing::runQueued();
  EXPECT_FALSE(canvas().chip("project-analytical-engine"));
}

TEST_F(KnowledgeGraphViewTest, EmptyGraphsShowTheHostsText) {
  open(MemoryGraphData{});
  EXPECT_EQ(view().emptyText(), "No nodes matched the ask query.");
  MemoryGraphData one;
  one.nodes = {{"solo", "", "EVENT", {}, {}, {}}};
  // A text is passed again, but with one node to show the view reports an empty one.
  view().setGraph(one, false, "Use Ask to generate and view the knowledge graph.");
  testing::runQueued();
  EXPECT_EQ(view().emptyText(), QString());
  // A node without a name still gets its pill.
  EXPECT_TRUE(canvas().chip("solo"));
  EXPECT_TRUE(canvas().painter().titleRect().isEmpty());
}

}  // namespace
}  // namespace tandrel::studio
