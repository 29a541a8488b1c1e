// The graphs built from recall results and query rows, and their lenient
// readers, as tables of inputs and the nodes and edges they give.

#include "tandrel_studio/rooms/memory/memory_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace tandrel::studio {
namespace {

using Node = MemoryGraphNode;
using Edge = MemoryGraphEdge;

// Checks how recall results and query rows become nodes and edges, and how loosely typed values
// are read on the way. Both builders key nodes by id and edges by their ends and type, so repeats
// replace or merge instead of adding up. Query rows often lack ids, and then the id is derived
// from the name. Fixed tables pin the expected graphs, and a plain second builder in this test
// serves as the yardstick for thousands of generated rows.
TEST(MemoryGraph, FromRecall) {
  // Both calls must return the same object, not merely equal ones.
  EXPECT_EQ(&MemoryGraphData::none(), &MemoryGraphData::none());
  EXPECT_EQ(memoryGraphFromRecall(nullptr), MemoryGraphData::none());
  // Items that are not a list count as no items.
  EXPECT_EQ(memoryGraphFromRecall(Json{{"items", "many"}}), MemoryGraphData{});

  const Json recall = Json::parse(R"({"name":"notes","query":"q","items":[
    {"entity_id":"a","entity_type":"PERSON","score":0.9,"relationships":[
      {"source_entity_id":"a","target_entity_id":"b","relationship_type":"KNOWS","description":"first"},
      {"source_entity_id":"a","target_entity_id":"x","target_entity_name":"Xavier"},
      {"source_entity_id":"a","target_entity_id":"b","relationship_type":"KNOWS","description":"later"},
      {"source_entity_id":"a","target_entity_id":"b","relationship_type":"LIKES"},
      {"source_entity_id":"a","target_entity_id":7}]},
    {"entity_id":"b","name":"Bea","entity_type":"PERSON","context":"ctx","confidence":0.5,"score":1,
     "relationships":"none"},
    {"entity_id":"b","name":"Bea again","entity_type":3,"confidence":"0.7","score":0.4},
    "not a map"]})");
  // Nodes are built from the items first, then the relationships add edges and any ends still
  // missing. The edge to 7 is dropped, because that target id is not text.
  const auto graph = memoryGraphFromRecall(recall);
  // "a" has no name: no node of its own, but a placeholder as an end; "b" is
  // the later item's node (the node pass runs first), replaced whole.
  EXPECT_EQ(graph.nodes, (std::vector<Node>{
                             {"b", "Bea again", "UNKNOWN", std::nullopt, std::nullopt, 0.4},
                             {"a", "a", "UNKNOWN", std::nullopt, std::nullopt, std::nullopt},
                             {"x", "Xavier", "UNKNOWN", std::nullopt, std::nullopt, std::nullopt},
                         }));
  // The second KNOWS edge from a to b replaces the first where it stands, so "later" comes before
  // the edge to x. LIKES between the same ends is an edge of its own.
  EXPECT_EQ(graph.edges, (std::vector<Edge>{
                             {"a", "b", "KNOWS", "later"},
                             {"a", "x", "RELATED_TO", std::nullopt},
                             {"a", "b", "LIKES", std::nullopt},
                         }));
}

TEST(MemoryGraph, FromQueryRows) {
  // In the first case "Ada " and " ada" both give the id query-node:ada, so they are one node, and
  // the later name and type win. In the last case each row lacks an end or has no fields at all,
  // so nothing is added.
  const struct {
    const char* rows;
    std::vector<Node> nodes;
    std::vector<Edge> edges;
  } cases[] = {
      {R"([{"name":"Ada ","type":"PERSON"},{"name":" ada","type":"X"},{"name":"Grace"}])",
       {{"query-node:ada", "ada", "X", std::nullopt, std::nullopt, std::nullopt},
        {"query-node:grace", "Grace", "UNKNOWN", std::nullopt, std::nullopt, std::nullopt}},
       {}},
      {R"([{"source":"A","target":" B "}])",
       {{"query-node:a", "A", "UNKNOWN", std::nullopt, std::nullopt, std::nullopt},
        {"query-node:b", "B", "UNKNOWN", std::nullopt, std::nullopt, std::nullopt}},
       {{"query-node:a", "query-node:b", "RELATED_TO", std::nullopt}}},
      // An entity met again as an end keeps its name, context and confidence
      // but its type becomes "UNKNOWN".
      {R"([{"entity_id":"e1","name":"Ada","entity_type":"PERSON","memory":"m","confidence":"0.7"},
          {"source_entity_id":"e1","target_name":"Lab","rel_type":"WORKS_AT","fact":"since 1840"},
          {"id":"e2","name":"  ","confidence":"abc","context":"  "},
          {"uuid":42,"name":12}])",
       {{"e1", "Ada", "UNKNOWN", "m", 0.7, std::nullopt},
        {"query-node:lab", "Lab", "UNKNOWN", std::nullopt, std::nullopt, std::nullopt},
        {"e2", "e2", "UNKNOWN", std::nullopt, std::nullopt, std::nullopt},
        {"42", "12", "UNKNOWN", std::nullopt, std::nullopt, std::nullopt}},
       {{"e1", "query-node:lab", "WORKS_AT", "since 1840"}}},
      {R"([{"source":"A"},{"target":"B"},{}])", {}, {}},
  };
  for (const auto& c : cases) {
    std::vector<Json> rows;
    for (const auto& row : Json::parse(c.rows)) rows.push_back(row);
    const auto graph = memoryGraphFromQueryRows(rows);
    EXPECT_EQ(graph.nodes, c.nodes) << c.rows;
    EXPECT_EQ(graph.edges, c.edges) << c.rows;
  }
}

// The query-row graph as first written, one key lookup per name a value may
// go by: the builder must give the same graph whatever it does to be faster.
std::optional<std::string> memoryGraphReferenceText(const Json& row, std::initializer_list<const char*> keys) {
  // The first key with usable text wins. A key that is present but null or blank does not end the
  // search, so the order of the list is the order of preference.
  for (const char* key : keys) {
    const auto found = json::field(row, key);
    if (!found.isPresent()) continue;
    if (auto text = asOptionalQueryText(*found.value)) return text;
  }
  return std::nullopt;
}

// The yardstick for the real builder. A row can give an entity, a relationship or both, and the
// entity is put in first, so the node order depends on these steps. Change it only when the
// intended graph changes, or the comparison below loses its meaning.
MemoryGraphData memoryGraphReferenceFromQueryRows(const std::vector<Json>& rows) {
  MemoryGraphNodeMap nodes;
  std::vector<Edge> edges;
  const std::optional<std::string> unknown("UNKNOWN");
  for (const auto& row : rows) {
    const auto name = memoryGraphReferenceText(row, {"name", "entity_name"});
    auto id = memoryGraphReferenceText(row, {"entity_id", "id", "uuid"});
    // An explicit id wins; the name stands in only when none is given. A row with neither adds no
    // entity but may still describe a relationship.
    if (!id && name) id = queryNameToNodeId(*name);
    if (id) {
      const auto confidence = json::field(row, "confidence");
      // Absent values are passed as nullopt, which leaves what an earlier row gave. That is how
      // Ada keeps her context "m" and confidence 0.7 when she is met again as an end.
      putOrMergeQueryNode(nodes, *id, name, memoryGraphReferenceText(row, {"entity_type", "type"}),
                          memoryGraphReferenceText(row, {"context", "memory"}),
                          confidence.isPresent() ? asOptionalQueryDouble(*confidence.value) : std::nullopt);
    }
    const auto sourceName = memoryGraphReferenceText(row, {"source_entity_name", "source_name", "source"});
    const auto targetName = memoryGraphReferenceText(row, {"target_entity_name", "target_name", "target"});
    auto sourceId = memoryGraphReferenceText(row, {"source_entity_id", "source_id"});
    auto targetId = memoryGraphReferenceText(row, {"target_entity_id", "target_id"});
    if (!sourceId && sourceName) sourceId = queryNameToNodeId(*sourceName);
    if (!targetId && targetName) targetId = queryNameToNodeId(*targetName);
    // An edge needs both ends. Leaving before the two puts below means that a row with one end
    // adds no placeholder node.
    if (!sourceId || !targetId) continue;
    // The ends are given the type "UNKNOWN" as a value, not as absent, so it replaces a known
    // type. Passing nullopt here would keep PERSON and change the result.
    putOrMergeQueryNode(nodes, *sourceId, sourceName, unknown, std::nullopt, std::nullopt);
    putOrMergeQueryNode(nodes, *targetId, targetName, unknown, std::nullopt, std::nullopt);
    // "type" is also read as the entity type above, and "context" as the entity's context, so one
    // field can serve both the node and the edge of a row.
    Edge edge{*sourceId, *targetId,
              memoryGraphReferenceText(row, {"relationship_type", "rel_type", "type"}).value_or("RELATED_TO"),
              memoryGraphReferenceText(row, {"description", "fact", "context"})};
    // A linear search keeps the edges in the order they were first seen; a repeat overwrites its
    // earlier place instead of moving to the end.
    const auto same = std::find_if(edges.begin(), edges.end(), [&](const Edge& e) { return e.key() == edge.key(); });
    if (same == edges.end()) {
      edges.push_back(std::move(edge));
    } else {
      *same = std::move(edge);
    }
  }
  return {nodes.take(), std::move(edges)};
}

// Rows mixing every key the builder reads, with values it must fall through
// (null, blank, wrong type), non-ASCII and number values, rows of more keys
// than an object scans linearly, and rows that are not objects.
TEST(MemoryGraph, FromQueryRowsAsFirstWritten) {
  // All the keys read by the builder above, plus "other", which it does not read.
  const std::vector<const char*> keys = {
      "name", "entity_name", "entity_id", "id", "uuid", "entity_type", "type", "context", "memory", "confidence",
      "source_entity_name", "source_name", "source", "target_entity_name", "target_name", "target",
      "source_entity_id", "source_id", "target_entity_id", "target_id", "relationship_type", "rel_type",
      "description", "fact", "other"};
  // " Ada " and "ada" give the same derived id, so generated rows meet on shared nodes and the
  // merging is exercised. The array is there as a value of the wrong type.
  const std::vector<Json> values = {
      Json(nullptr), Json(""),    Json("  "),       Json(" Ada "), Json("ada"), Json("\u00a0\u00c9cole\u3000"),
      Json(7),       Json("0.5"), Json(" 2 "),      Json(true),    Json::array({1}), Json("B"), Json("Ada\u00a0")};
  // A fixed seed gives the same rows on each run, so a mismatch can be reproduced. The unsigned
  // arithmetic wraps round by definition.
  std::uint32_t seed = 1;
  const auto next = [&seed](std::uint32_t below) {
    seed = seed * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short cycles, so they are shifted out before
    // the remainder is taken.
    return (seed >> 8) % below;
  };
  std::vector<Json> rows = {Json("a row"), Json::array({Json{{"name", "x"}}})};
  for (int i = 0; i < 3000; ++i) {
    Json row = Json::object();
    // Every tenth row draws up to 24 fields, the others up to 5. A key drawn twice is overwritten,
    // so a row may end up with fewer.
    const auto fields = next(i % 10 == 0 ? 25 : 6);
    for (std::uint32_t f = 0; f < fields; ++f) {
      row[keys[next(std::uint32_t(keys.size()))]] = values[next(std::uint32_t(values.size()))];
    }
    rows.push_back(std::move(row));
  }
  const auto graph = memoryGraphFromQueryRows(rows);
  const auto reference = memoryGraphReferenceFromQueryRows(rows);
  // Guards against an empty success: two graphs with hardly any edges would agree without testing
  // much.
  EXPECT_GT(graph.edges.size(), 10u);
  EXPECT_EQ(graph.nodes, reference.nodes);
  EXPECT_EQ(graph.edges, reference.edges);
}

TEST(MemoryGraph, LenientReaders) {
  // Text is trimmed, and blank text counts as absent. Numbers and booleans are read as their text,
  // which lets a numeric id such as 42 work.
  EXPECT_EQ(asOptionalQueryText(Json(" x ")), "x");
  EXPECT_EQ(asOptionalQueryText(Json("  ")), std::nullopt);
  EXPECT_EQ(asOptionalQueryText(Json(nullptr)), std::nullopt);
  EXPECT_EQ(asOptionalQueryText(Json(12)), "12");
  EXPECT_EQ(asOptionalQueryText(Json(true)), "true");
  EXPECT_EQ(asOptionalQueryText(Json(" Café ")), "Café");
  // Numbers may come as text with spaces around them, but the whole text must be a number: "1.5x"
  // gives nothing rather than 1.5.
  EXPECT_EQ(asOptionalQueryDouble(Json("0.7")), 0.7);
  EXPECT_EQ(asOptionalQueryDouble(Json(" 2 ")), 2.0);
  EXPECT_EQ(asOptionalQueryDouble(Json(3)), 3.0);
  EXPECT_EQ(asOptionalQueryDouble(Json("abc")), std::nullopt);
  EXPECT_EQ(asOptionalQueryDouble(Json("1.5x")), std::nullopt);
  EXPECT_EQ(asOptionalQueryDouble(Json(nullptr)), std::nullopt);
  EXPECT_EQ(asOptionalQueryDouble(Json::array()), std::nullopt);
  // The name is trimmed and lower-cased with its inner space kept. Lower-casing covers letters
  // beyond ASCII, so É and é lead to the same node.
  EXPECT_EQ(queryNameToNodeId("  Ada Lovelace "), "query-node:ada lovelace");
  EXPECT_EQ(queryNameToNodeId("ÉCOLE"), "query-node:école");
  // Entries that are not maps are skipped, while a map holding a null is kept. A lone map is not
  // taken as a list of one.
  EXPECT_EQ(asMapList(Json::parse(R"([{"a":1},2,"x",{"b":null}])")),
            (std::vector<Json>{Json{{"a", 1}}, Json{{"b", nullptr}}}));
  EXPECT_TRUE(asMapList(Json{{"a", 1}}).empty());
}

}  // namespace
}  // namespace tandrel::studio
