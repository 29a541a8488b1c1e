/*
 * Converts between graph nodes and edges and the JSON rows kept about them, and builds the graph
 * to show from an input graph, cached records and sets of deletions. JSON input is checked for
 * presence and type before a value is read, so a malformed row yields a default or no result
 * instead of an exception. Relationship types are compared trimmed and upper-cased, while nodes
 * and edges keep the text they came with. The functions hold no state and return new values,
 * leaving their inputs unchanged.
 */
#include "tandrel_studio/rooms/memory/knowledge_graph_records.h"

#include <algorithm>
#include <cctype>

namespace tandrel::studio {
namespace {

std::string graphRecordTrimmed(const std::string& text) {
  const auto first = std::find_if_not(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
  const auto last = std::find_if_not(text.rbegin(), text.rend(), [](unsigned char c) { return std::isspace(c); });
  // For blank text the reverse search ends at the beginning, so the range below would run
  // backwards; this test has to come before the string is built.
  if (first == text.end()) return {};
  return std::string(first, last.base());
}

std::string graphRecordUpper(std::string text) {
  // toupper is undefined for negative values, which a plain char can hold for bytes above 127;
  // hence the cast.
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// An absent value becomes JSON null, so the key stays in the record and readers can tell "no
// value" by type.
Json graphRecordOptional(const std::optional<std::string>& value) { return value ? Json(*value) : Json(); }
Json graphRecordOptional(const std::optional<double>& value) { return value ? Json(*value) : Json(); }

}  // namespace

bool isNonBlankText(const Json& value) { return value.is_string() && !graphRecordTrimmed(value.get<std::string>()).empty(); }
bool isNonEmptyText(const Json& value) { return value.is_string() && !value.get<std::string>().empty(); }

std::string normalizedRelationshipType(const std::string& type) {
  const std::string trimmed = graphRecordTrimmed(type);
  return trimmed.empty() ? std::string("RELATED_TO") : graphRecordUpper(trimmed);
}

// A missing, null or numeric type falls back to the same default as blank text.
std::string normalizedRelationshipType(const Json& type) {
  return type.is_string() ? normalizedRelationshipType(type.get<std::string>()) : std::string("RELATED_TO");
}

std::string knowledgeGraphRelationshipKey(const std::string& source, const std::string& target,
                                          const std::string& type) {
  return source + "->" + target + ":" + graphRecordUpper(graphRecordTrimmed(type));
}

// Sorting makes the result independent of the order in which nodes and edges arrive. Nodes "b",
// "a" and an edge a to b of type "knows" give "a|b::a->b:knows"; an empty graph gives "::". Names,
// entity types, contexts and scores are left out, so two graphs that differ in those alone have
// the same signature.
std::string knowledgeGraphSignature(const MemoryGraphData& graph) {
  std::vector<std::string> ids;
  ids.reserve(graph.nodes.size());
  for (const auto& node : graph.nodes) ids.push_back(node.id);
  std::vector<std::string> edges;
  edges.reserve(graph.edges.size());
  for (const auto& edge : graph.edges) {
    edges.push_back(edge.sourceEntityId + "->" + edge.targetEntityId + ":" + edge.relationshipType);
  }
  std::sort(ids.begin(), ids.end());
  std::sort(edges.begin(), edges.end());
  std::string signature;
  for (std::size_t i = 0; i < ids.size(); ++i) signature += (i ? "|" : "") + ids[i];
  signature += "::";
  for (std::size_t i = 0; i < edges.size(); ++i) signature += (i ? "|" : "") + edges[i];
  return signature;
}

bool isUnknownKnowledgeGraphNode(const MemoryGraphNode& node) { return graphRecordUpper(node.entityType) == "UNKNOWN"; }

Json knowledgeGraphRecordFromNode(const MemoryGraphNode& node) {
  return Json{{"entity_id", node.id},
              {"name", node.name},
              {"entity_type", node.entityType},
              {"context", graphRecordOptional(node.context)},
              {"confidence", graphRecordOptional(node.confidence)},
              {"score", graphRecordOptional(node.score)}};
}

std::vector<Json> knowledgeGraphFallbackRelationships(const MemoryGraphData& shown, const std::string& nodeId) {
  std::vector<Json> rows;
  for (const auto& edge : shown.edges) {
    // One test covers both directions, so an edge from the node to itself gives a single row.
    if (edge.sourceEntityId != nodeId && edge.targetEntityId != nodeId) continue;
    rows.push_back(Json{{"source_entity_id", edge.sourceEntityId},
                        {"target_entity_id", edge.targetEntityId},
                        {"relationship_type", edge.relationshipType},
                        {"description", graphRecordOptional(edge.description)}});
  }
  return rows;
}

MemoryGraphData graphDataWithHydratedNodes(const MemoryGraphData& graph, const KnowledgeGraphRecords& records,
                                           const std::set<std::string>& deletedNodeIds,
                                           const std::set<std::string>& deletedRelationshipKeys) {
  MemoryGraphData shown;
  shown.nodes.reserve(graph.nodes.size());
  for (const auto& node : graph.nodes) {
    // Deletion is checked before the overlay, so a cached record can't bring a hidden node back.
    if (deletedNodeIds.count(node.id)) continue;
    MemoryGraphNode overlaid = node;
    // The overlay works on a copy. A key that is missing, null or of another type leaves the
    // node's own value standing, so a record can replace a confidence but not clear it.
    if (const auto it = records.find(node.id); it != records.end() && it->second.is_object()) {
      const Json& record = it->second;
      const auto text = [&](const char* key, std::string& into) {
        if (record.contains(key) && record[key].is_string()) into = record[key].get<std::string>();
      };
      const auto number = [&](const char* key, std::optional<double>& into) {
        if (record.contains(key) && record[key].is_number()) into = record[key].get<double>();
      };
      text("name", overlaid.name);
      text("entity_type", overlaid.entityType);
      if (record.contains("context") && record["context"].is_string()) {
        overlaid.context = record["context"].get<std::string>();
      }
      number("confidence", overlaid.confidence);
      number("score", overlaid.score);
    }
    shown.nodes.push_back(std::move(overlaid));
  }
  for (const auto& edge : graph.edges) {
    // An edge goes when either end is deleted, even if its own key was never marked; otherwise it
    // would point at a node that is no longer shown.
    if (deletedNodeIds.count(edge.sourceEntityId) || deletedNodeIds.count(edge.targetEntityId)) continue;
    // The key upper-cases the type, so an edge stored as "works_at" is hidden by a deletion of
    // "WORKS_AT".
    if (deletedRelationshipKeys.count(
            knowledgeGraphRelationshipKey(edge.sourceEntityId, edge.targetEntityId, edge.relationshipType))) {
      continue;
    }
    shown.edges.push_back(edge);
  }
  return shown;
}

std::optional<MemoryGraphNode> nodeFromEntityRow(const Json& row) {
  if (!row.is_object() || !row.contains("entity_id") || !isNonEmptyText(row["entity_id"])) return std::nullopt;
  MemoryGraphNode node;
  node.id = row["entity_id"].get<std::string>();
  // The blank test decides between name and id, but the name is taken as it stands, with its
  // surrounding white space.
  node.name = row.contains("name") && isNonBlankText(row["name"]) ? row["name"].get<std::string>() : node.id;
  node.entityType = row.contains("entity_type") && isNonBlankText(row["entity_type"])
                        ? row["entity_type"].get<std::string>()
                        : std::string("UNKNOWN");
  if (row.contains("context") && row["context"].is_string()) node.context = row["context"].get<std::string>();
  if (row.contains("confidence") && row["confidence"].is_number()) node.confidence = row["confidence"].get<double>();
  if (row.contains("score") && row["score"].is_number()) node.score = row["score"].get<double>();
  return node;
}

// Keys missing from the update survive, and a null in the update does overwrite. The merge is one
// level deep: a nested object is replaced whole. A record that isn't an object starts again as an
// empty one, and an update that isn't an object adds nothing.
Json mergedRecord(Json record, const Json& update) {
  if (!record.is_object()) record = Json::object();
  if (update.is_object()) {
    for (const auto& [key, value] : update.items()) record[key] = value;
  }
  return record;
}

bool relationshipMatches(const Json& row, const std::string& type, const std::string& source,
                         const std::string& target) {
  if (!row.is_object()) return false;
  const auto textIs = [&](const char* key, const std::string& expected) {
    return row.contains(key) && row[key].is_string() && row[key].get<std::string>() == expected;
  };
  // Normalisation is applied to the row's side alone, so the caller must pass a type that is
  // already normalised: a row with " works_at " matches "WORKS_AT", while passing "works_at"
  // matches no row.
  return textIs("source_entity_id", source) && textIs("target_entity_id", target) &&
         normalizedRelationshipType(row.contains("relationship_type") ? row["relationship_type"] : Json()) == type;
}

}  // namespace tandrel::studio
