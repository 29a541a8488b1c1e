// The graphs built from recall results and query rows, and their lenient
// readers, as tables of inputs and the nodes and edges they give.

#include "tandrel_studio/rooms/memory/memory_graph.h"

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

using Node = MemoryGraphNode;
using Edge = MemoryGraphEdge;

TEST(MemoryGraph, FromRecall) {
  EXPECT_EQ(&MemoryGraphData::none(), &MemoryGraphData::none());
  EXPECT_EQ(memoryGraphFromRecall(nullptr), MemoryGraphData::none());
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
  const auto graph = memoryGraphFromRecall(recall);
  // "a" has no name: no node of its own, but a placeholder as an end; "b" is
  // the later item's node (the node pass runs first), replaced whole.
  EXPECT_EQ(graph.nodes, (std::vector<Node>{
                             {"b", "Bea again", "UNKNOWN", std::nullopt, std::nullopt, 0.4},
                             {"a", "a", "UNKNOWN", std::nullopt, std::nullopt, std::nullopt},
                             {"x", "Xavier", "UNKNOWN", std::nullopt, std::nullopt, std::nullopt},
                         }));
  EXPECT_EQ(graph.edges, (std::vector<Edge>{
                             {"a", "b", "KNOWS", "later"},
                             {"a", "x", "RELATED_TO", std::nullopt},
                             {"a", "b", "LIKES", std::nullopt},
                         }));
}

TEST(MemoryGraph, FromQueryRows) {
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

TEST(MemoryGraph, LenientReaders) {
  EXPECT_EQ(asOptionalQueryText(Json(" x ")), "x");
  EXPECT_EQ(asOptionalQueryText(Json("  ")), std::nullopt);
  EXPECT_EQ(asOptionalQueryText(Json(nullptr)), std::nullopt);
  EXPECT_EQ(asOptionalQueryText(Json(12)), "12");
  EXPECT_EQ(asOptionalQueryText(Json(true)), "true");
  EXPECT_EQ(asOptionalQueryText(Json(" Café ")), "Café");
  EXPECT_EQ(asOptionalQueryDouble(Json("0.7")), 0.7);
  EXPECT_EQ(asOptionalQueryDouble(Json(" 2 ")), 2.0);
  EXPECT_EQ(asOptionalQueryDouble(Json(3)), 3.0);
  EXPECT_EQ(asOptionalQueryDouble(Json("abc")), std::nullopt);
  EXPECT_EQ(asOptionalQueryDouble(Json("1.5x")), std::nullopt);
  EXPECT_EQ(asOptionalQueryDouble(Json(nullptr)), std::nullopt);
  EXPECT_EQ(asOptionalQueryDouble(Json::array()), std::nullopt);
  EXPECT_EQ(queryNameToNodeId("  Ada Lovelace "), "query-node:ada lovelace");
  EXPECT_EQ(queryNameToNodeId("ÉCOLE"), "query-node:école");
  EXPECT_EQ(asMapList(Json::parse(R"([{"a":1},2,"x",{"b":null}])")),
            (std::vector<Json>{Json{{"a", 1}}, Json{{"b", nullptr}}}));
  EXPECT_TRUE(asMapList(Json{{"a", 1}}).empty());
}

}  // namespace
}  // namespace tandrel::studio
