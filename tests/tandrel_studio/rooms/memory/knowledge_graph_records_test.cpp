// The records of the knowledge graph view and the node details sheet: keys,
// signatures, the shown graph, entity rows, and the statements that look
// entities and relationships up (every id through the literal writer).

#include "tandrel_studio/rooms/memory/knowledge_graph_records.h"

#include "tandrel/room/room_server_exception.h"
#include "tandrel_studio/rooms/memory/memory_graph_statements.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

// Checks the plain functions that turn graphs and store rows into what the view shows, and the
// text of the statements that fetch those rows. One small sample graph feeds the signature,
// overlay, fallback and record checks. It carries the awkward cases on purpose: a node whose name
// is just its id, a relationship type with spaces around it, and an edge to e9, which is not among
// the nodes. Tests that need a variant change their own copy.
MemoryGraphData graphRecordsSample() {
  MemoryGraphData graph;
  graph.nodes = {{"e1", "Ada", "PERSON", {}, 0.5, 0.9}, {"e2", "e2", "UNKNOWN", {}, {}, {}},
                 {"e3", "Lab", "ORGANIZATION", std::string("A lab"), {}, {}}};
  graph.edges = {{"e1", "e2", " works_at ", {}}, {"e2", "e3", "PART_OF", std::string("d")},
                 {"e1", "e9", "KNOWS", {}}};
  return graph;
}

TEST(KnowledgeGraphRecords, KeysAndSignatures) {
  EXPECT_EQ(knowledgeGraphRelationshipKey("e1", "e2", " works_at "), "e1->e2:WORKS_AT");
  // The signature lists the node ids, then "::", then the edges, each part sorted. Unlike the key
  // above, it keeps the relationship type as given, spaces and case included.
  EXPECT_EQ(knowledgeGraphSignature(graphRecordsSample()), "e1|e2|e3::e1->e2: works_at |e1->e9:KNOWS|e2->e3:PART_OF");
  auto reordered = graphRecordsSample();
  std::swap(reordered.nodes[0], reordered.nodes[2]);
  std::swap(reordered.edges[0], reordered.edges[1]);
  // Sorting makes the signature independent of order, so a graph that merely arrives reordered
  // does not count as changed.
  EXPECT_EQ(knowledgeGraphSignature(reordered), knowledgeGraphSignature(graphRecordsSample()));
  EXPECT_EQ(knowledgeGraphSignature({}), "::");
  struct Type {
    Json given;
    const char* normalised;
  };
  // The type is trimmed and upper-cased, and a space inside it is kept. Blank text and values that
  // are not strings fall back to RELATED_TO.
  for (const auto& c : {Type{" works_at", "WORKS_AT"}, Type{"", "RELATED_TO"}, Type{"  ", "RELATED_TO"},
                        Type{nullptr, "RELATED_TO"}, Type{3, "RELATED_TO"}, Type{"Related To", "RELATED TO"}}) {
    EXPECT_EQ(normalizedRelationshipType(c.given), c.normalised) << c.given.dump();
  }
}

TEST(KnowledgeGraphRecords, ShownGraphHidesDeletedPartsAndOverlaysRecords) {
  KnowledgeGraphRecords records;
  // Record values of the wrong kind are passed over: "high" gives no confidence, while the whole
  // number 2 becomes the score 2.0.
  records["e2"] = Json{{"entity_id", "e2"}, {"name", "Bletchley"}, {"entity_type", "LOCATION"},
                       {"context", nullptr}, {"confidence", "high"}, {"score", 2}};
  // A name that is not text leaves "Ada" in place. Confidence goes from 0.5 to 0.75, and the
  // score, which the record lacks, stays 0.9.
  records["e1"] = Json{{"name", 7}, {"confidence", 0.75}};
  // Deleted relationships are given by normalised key, so "e1->e2:WORKS_AT" hides the edge whose
  // stored type is " works_at ".
  const auto shown = graphDataWithHydratedNodes(graphRecordsSample(), records, {"e3"}, {"e1->e2:WORKS_AT"});
  ASSERT_EQ(shown.nodes.size(), 2u);
  EXPECT_EQ(shown.nodes[0], (MemoryGraphNode{"e1", "Ada", "PERSON", {}, 0.75, 0.9}));
  EXPECT_EQ(shown.nodes[1], (MemoryGraphNode{"e2", "Bletchley", "LOCATION", {}, {}, 2.0}));
  // The edge to e3 goes with e3; the one to e9 (not a node) stays for the
  // painter to skip.
  ASSERT_EQ(shown.edges.size(), 1u);
  EXPECT_EQ(shown.edges[0].targetEntityId, "e9");
  // Edges count in either direction: e1->e2 ends at e2 and e2->e3 starts there.
  const auto rows = knowledgeGraphFallbackRelationships(graphRecordsSample(), "e2");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].dump(),
            R"({"source_entity_id":"e2","target_entity_id":"e3","relationship_type":"PART_OF","description":"d"})");
  // An absent context is written as null rather than left out, so the record has the same keys
  // whatever the node knows.
  EXPECT_EQ(knowledgeGraphRecordFromNode(graphRecordsSample().nodes[0]).dump(),
            R"({"entity_id":"e1","name":"Ada","entity_type":"PERSON","context":null,"confidence":0.5,"score":0.9})");
}

TEST(KnowledgeGraphRecords, NodesFromEntityRows) {
  // Without a non-empty entity_id there is no node, and a row that is not an object is refused
  // rather than throwing.
  EXPECT_FALSE(nodeFromEntityRow(Json{{"entity_id", ""}}));
  EXPECT_FALSE(nodeFromEntityRow(Json{{"name", "x"}}));
  EXPECT_FALSE(nodeFromEntityRow(Json::array()));
  EXPECT_EQ(*nodeFromEntityRow(Json{{"entity_id", "e1"}, {"name", "  "}, {"entity_type", nullptr}}),
            (MemoryGraphNode{"e1", "e1", "UNKNOWN", {}, {}, {}}));
  // A name with text in it keeps its outer spaces and the type keeps its case. An empty context
  // stays an empty string, distinct from none, and a score given as text is not read.
  EXPECT_EQ(*nodeFromEntityRow(Json{{"entity_id", "e1"}, {"name", " Ada "}, {"entity_type", "person"},
                                    {"context", ""}, {"confidence", 1}, {"score", "0.5"}}),
            (MemoryGraphNode{"e1", " Ada ", "person", std::string(), 1.0, {}}));
  // The row's type is normalised before comparing, so an empty one matches RELATED_TO; a missing
  // one does not match WORKS_AT.
  EXPECT_TRUE(relationshipMatches(Json{{"source_entity_id", "a"}, {"target_entity_id", "b"}, {"relationship_type", ""}},
                                  "RELATED_TO", "a", "b"));
  EXPECT_FALSE(relationshipMatches(Json{{"source_entity_id", "a"}, {"target_entity_id", "b"}}, "WORKS_AT", "a", "b"));
}

TEST(KnowledgeGraphRecords, StatementsWriteEveryIdThroughTheLiteralWriter) {
  const std::string columns =
      " RETURN e.entity_id as entity_id, e.name as name, e.entity_type as entity_type, e.context as context, "
      "e.confidence as confidence";
  EXPECT_EQ(memoryEntitiesByIdsStatement({"e1", "O'Brien"}),
            "MATCH (e:Entity) WHERE e.entity_id = 'e1' OR e.entity_id = 'O''Brien'" + columns);
  // The hostile id stays inside its literal: its quote doubled, its
  // backslash escaped.
  EXPECT_EQ(memoryEntityByIdStatement(R"(x\' OR 1=1 //)"),
            R"(MATCH (e:Entity) WHERE e.entity_id = 'x\\'' OR 1=1 //')" + columns + " LIMIT 1");
  EXPECT_EQ(memoryRelationshipsOfEntityStatement("a'b"),
            "MATCH (r:RELATIONSHIP) WHERE r.source_entity_id = 'a''b' OR r.target_entity_id = 'a''b' RETURN "
            "r.source_entity_id as source_entity_id, r.target_entity_id as target_entity_id, r.relationship_type as "
            "relationship_type, r.description as description, r.source_entity_name as source_entity_name, "
            "r.target_entity_name as target_entity_name, r.confidence as confidence LIMIT 200");
  // One id with a control character fails the whole statement, even when the other ids are fine.
  EXPECT_THROW((void)memoryEntitiesByIdsStatement({"ok", "bad\nid"}), RoomServerException);
}

}  // namespace
}  // namespace tandrel::studio
