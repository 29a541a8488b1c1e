// The knowledge graph view's state against the test room server's memory
// toolkit over real sockets: unknown nodes looked up with one statement per
// graph change and never twice, failures not retried, deletions kept hidden
// across stale graphs, records from the sheet laid over the nodes.

#include "tandrel_studio/rooms/memory/knowledge_graph_state.h"

#include "support/peers/test_memory_toolkit.h"
#include "support/room_client_fixture.h"
#include "tandrel/room/room_server_exception.h"

namespace tandrel::studio {
namespace {

using testing::pumpUntil;
using testing::waitFor;

// Drives the view state through graph changes, lookups, deletions and sheet records, with a test
// toolkit answering the calls. A graph handed to setGraph starts a lookup of its unknown nodes,
// which finishes later, so the tests pump the event loop until the state settles and then count
// the statements sent. Holding the query call keeps a lookup in flight, and a preset answer makes
// a call fail. Nodes made by this helper use the id as their name and are unknown unless a type is
// given.
MemoryGraphNode graphStateNode(std::string id, std::string type = "UNKNOWN") {
  return {id, id, std::move(type), {}, {}, {}};
}

// Three of the four nodes need a lookup: the type is compared without regard to case, so "unknown"
// counts, while the PROJECT node is left out. Hence the waits for three ids in the tests below.
MemoryGraphData graphStateGraph() {
  MemoryGraphData graph;
  graph.nodes = {graphStateNode("person-ada"), graphStateNode("project-compiler", "PROJECT"),
                 graphStateNode("team-theory", "unknown"), graphStateNode("ghost")};
  graph.edges = {{"person-ada", "project-compiler", "WORKS_ON", {}}, {"project-compiler", "team-theory", "PART_OF", {}},
                 {"ghost", "person-ada", "knows", {}}};
  return graph;
}

class KnowledgeGraphStateTest : public testing::RoomClientFixture {
protected:
  void SetUp() override {
    startClient();
    // The client must be started first, because the state is built on it.
    state = std::make_unique<KnowledgeGraphViewState>(*client, "notes", std::nullopt);
  }
  void TearDown() override { state.reset(); }
  // Waits for the lookup to end and for the number of ids marked as looked up. Ids whose lookup
  // failed or was refused are marked too, so this also works for the failure tests.
  [[nodiscard]] bool lookedUp(std::size_t ids) {
    return pumpUntil([&] { return !state->isHydrating() && state->hydratedNodeIds().size() == ids; });
  }
  [[nodiscard]] std::size_t queries() const { return host.callsOf("memory", "query").size(); }

  // Declared before the state, so it is destroyed after it.
  testing::TestMemoryToolkit memory{host};
  std::unique_ptr<KnowledgeGraphViewState> state;
};

TEST_F(KnowledgeGraphStateTest, UnknownNodesAreLookedUpOncePerIdSet) {
  state->setGraph(graphStateGraph());
  EXPECT_TRUE(state->isHydrating());
  ASSERT_TRUE(lookedUp(3));
  ASSERT_EQ(memory.statements().size(), 1u);
  EXPECT_EQ(memory.statements()[0],
            "MATCH (e:Entity) WHERE e.entity_id = 'person-ada' OR e.entity_id = 'team-theory' OR e.entity_id = "
            "'ghost' RETURN e.entity_id as entity_id, e.name as name, e.entity_type as entity_type, e.context as "
            "context, e.confidence as confidence");
  // The looked-up records overlay the nodes: Ada is a person from now on.
  const auto* ada = state->shownNode("person-ada");
  ASSERT_TRUE(ada);
  EXPECT_EQ(ada->name, "Ada Lovelace");
  EXPECT_EQ(ada->entityType, "PERSON");
  EXPECT_EQ(state->shownNode("team-theory")->entityType, "TEAM");
  // The lookup brought no type for ghost, yet the id counts as looked up and is not asked for
  // again.
  EXPECT_EQ(state->shownNode("ghost")->entityType, "UNKNOWN");

  // The same graph again, and one with a changed edge: nothing asked again.
  state->setGraph(graphStateGraph());
  auto changed = graphStateGraph();
  // Drops the edge from ghost. The graph differs now, but its set of unknown ids does not.
  changed.edges.pop_back();
  state->setGraph(changed);
  // Queued work runs before the count, so a wrongly scheduled second lookup would have its chance
  // to show.
  testing::runQueued();
  EXPECT_EQ(queries(), 1u);
  // A new unknown node alone is asked for.
  changed.nodes.push_back(graphStateNode("place-london"));
  state->setGraph(changed);
  ASSERT_TRUE(lookedUp(4));
  ASSERT_EQ(memory.statements().size(), 2u);
  EXPECT_NE(memory.statements()[1].find("WHERE e.entity_id = 'place-london' RETURN"), std::string::npos);
}

TEST_F(KnowledgeGraphStateTest, AFailedLookupIsNotRepeated) {
  memory.answers["query"] = std::make_shared<ErrorContent>("query failed: store is busy");
  state->setGraph(graphStateGraph());
  // The failed ids are marked as looked up all the same, which is what keeps the same graph from
  // asking again.
  ASSERT_TRUE(lookedUp(3));
  EXPECT_EQ(state->shownNode("person-ada")->entityType, "UNKNOWN");
  state->setGraph(graphStateGraph());
  testing::runQueued();
  EXPECT_EQ(queries(), 1u);
}

TEST_F(KnowledgeGraphStateTest, AnIdTheLiteralWriterRefusesCountsAsLookedUp) {
  MemoryGraphData graph;
  graph.nodes = {graphStateNode("bad\x01id")};
  state->setGraph(graph);
  ASSERT_TRUE(lookedUp(1));
  // The literal writer throws on the control character before a statement exists, so nothing
  // reaches the server, and the id is still marked.
  EXPECT_EQ(queries(), 0u);
}

TEST_F(KnowledgeGraphStateTest, AGraphThatCameDuringALookupHasItsOwnLookedUpAfter) {
  memory.hold("query");
  state->setGraph(graphStateGraph());
  // The first lookup must have reached the toolkit before the second graph arrives; otherwise the
  // test would not cover a graph that comes in mid-lookup.
  ASSERT_TRUE(pumpUntil([&] { return memory.waitingCalls() == 1; }));
  auto bigger = graphStateGraph();
  bigger.nodes.push_back(graphStateNode("place-zurich"));
  state->setGraph(bigger);
  testing::runQueued();
  // The new graph waits for the running lookup. Once that is released, a second statement asks for
  // place-zurich alone, as the other three ids are already marked.
  EXPECT_EQ(memory.statements().size(), 1u);
  memory.release("query");
  ASSERT_TRUE(lookedUp(4));
  ASSERT_EQ(memory.statements().size(), 2u);
  EXPECT_NE(memory.statements()[1].find("WHERE e.entity_id = 'place-zurich' RETURN"), std::string::npos);
  EXPECT_EQ(state->shownNode("place-zurich")->entityType, "PLACE");
}

TEST_F(KnowledgeGraphStateTest, DeletionsStayHiddenAcrossStaleGraphs) {
  state->setGraph(graphStateGraph());
  ASSERT_TRUE(lookedUp(3));
  state->select("project-compiler");
  waitFor(state->deleteNode("project-compiler"));
  EXPECT_EQ(memory.lastArguments("delete_entities")["entity_ids"].dump(), R"(["project-compiler"])");
  EXPECT_FALSE(state->selectedNodeId());
  EXPECT_FALSE(state->shownNode("project-compiler"));
  // Two of the three edges touch the deleted project and go with it; the one from ghost to
  // person-ada is left.
  ASSERT_EQ(state->shownGraph().edges.size(), 1u);
  EXPECT_EQ(state->shownGraph().edges[0].relationshipType, "knows");
  // Matches the edge typed "knows", since relationship keys are compared with the type normalised.
  state->markRelationshipDeleted("KNOWS", "ghost", "person-ada");
  EXPECT_TRUE(state->shownGraph().edges.empty());
  // The host still hands the graph that holds them.
  auto stale = graphStateGraph();
  stale.nodes.push_back(graphStateNode("team-systems", "TEAM"));
  state->setGraph(stale);
  EXPECT_FALSE(state->shownNode("project-compiler"));
  EXPECT_TRUE(state->shownGraph().edges.empty());
  // Five nodes were handed in, and the deleted one is still held back.
  EXPECT_EQ(state->shownGraph().nodes.size(), 4u);
  // A graph without them drops the marks.
  MemoryGraphData other;
  other.nodes = {graphStateNode("team-systems", "TEAM")};
  // Marks last only while the incoming graph still holds what was deleted, so they do not pile up.
  state->setGraph(other);
  EXPECT_TRUE(state->deletedNodeIds().empty());
  EXPECT_TRUE(state->deletedRelationshipKeys().empty());
}

TEST_F(KnowledgeGraphStateTest, AFailedDeleteHidesNothing) {
  state->setGraph(graphStateGraph());
  memory.answers["delete_entities"] = std::make_shared<ErrorContent>("delete refused");
  // The error reaches the caller, and the node is hidden only after the server has accepted the
  // delete.
  EXPECT_THROW(waitFor(state->deleteNode("person-ada")), RoomServerException);
  EXPECT_TRUE(state->shownNode("person-ada"));
  EXPECT_TRUE(state->deletedNodeIds().empty());
}

TEST_F(KnowledgeGraphStateTest, RecordsFromTheSheetAndSelection) {
  // With the lookup held, the name "Casper" can only have come from updateRecord.
  memory.hold("query");
  state->setGraph(graphStateGraph());
  state->updateRecord(Json{{"entity_id", "ghost"}, {"name", "Casper"}, {"entity_type", "PERSON"}});
  // A record with an empty id belongs to no node and is dropped.
  state->updateRecord(Json{{"entity_id", ""}, {"name", "ignored"}});
  EXPECT_EQ(state->shownNode("ghost")->name, "Casper");
  EXPECT_TRUE(state->hydratedNodeIds().count("ghost"));
  EXPECT_EQ(state->recordFor(*state->shownNode("ghost"))["name"], "Casper");
  state->select("ghost");
  MemoryGraphData without = graphStateGraph();
  // Removes ghost, the last node. Its selection and its cached record go with it, even though an
  // edge still names it.
  without.nodes.pop_back();
  state->setGraph(without);
  EXPECT_FALSE(state->selectedNodeId());
  EXPECT_FALSE(state->cachedNodeRecords().count("ghost"));
  // Lets the held call answer, so that the lookup finishes before the state is torn down.
  memory.release("query");
  EXPECT_TRUE(pumpUntil([&] { return !state->isHydrating(); }));
}

}  // namespace
}  // namespace tandrel::studio
