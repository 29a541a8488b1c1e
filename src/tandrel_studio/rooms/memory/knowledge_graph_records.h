#pragma once

// The records the knowledge graph view and the node details sheet keep about
// entities and relationships: entity records as the store writes its rows
// ({"entity_id", "name", "entity_type", "context", "confidence", "score"}),
// relationship keys and rows, the graph's signature, and the graph shown
// once deleted parts are hidden and looked-up records laid over the nodes.

#include "core/json.h"
#include "tandrel_studio/rooms/memory/memory_graph.h"

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tandrel::studio {

using KnowledgeGraphRecords = std::unordered_map<std::string, Json>;

// A type trimmed and upper-cased when it is text with something besides
// white space; "RELATED_TO" for anything else.
[[nodiscard]] std::string normalizedRelationshipType(const Json& type);
[[nodiscard]] std::string normalizedRelationshipType(const std::string& type);
// "<source>-><target>:<normalised type>".
[[nodiscard]] std::string knowledgeGraphRelationshipKey(const std::string& source, const std::string& target,
                                                        const std::string& type);
// Sorted node ids joined by "|", "::", sorted "<source>-><target>:<type as
// stored>" joined by "|".
[[nodiscard]] std::string knowledgeGraphSignature(const MemoryGraphData& graph);
// Type "UNKNOWN" in any case.
[[nodiscard]] bool isUnknownKnowledgeGraphNode(const MemoryGraphNode& node);
// All six keys from the node.
[[nodiscard]] Json knowledgeGraphRecordFromNode(const MemoryGraphNode& node);
// The shown edges that touch the node, as {"source_entity_id",
// "target_entity_id", "relationship_type", "description"} rows.
[[nodiscard]] std::vector<Json> knowledgeGraphFallbackRelationships(const MemoryGraphData& shown,
                                                                    const std::string& nodeId);
// The input nodes that are not deleted, each overlaid with its record (texts
// where the record holds text, numbers where it holds numbers); the edges
// whose ends are both kept and whose key is not deleted.
[[nodiscard]] MemoryGraphData graphDataWithHydratedNodes(const MemoryGraphData& graph,
                                                         const KnowledgeGraphRecords& records,
                                                         const std::set<std::string>& deletedNodeIds,
                                                         const std::set<std::string>& deletedRelationshipKeys);
// The node of an entity row: none without a non-empty text "entity_id"; a
// blank name gives the id, a blank type "UNKNOWN".
[[nodiscard]] std::optional<MemoryGraphNode> nodeFromEntityRow(const Json& row);
// `record` with every key of `update` written over it.
[[nodiscard]] Json mergedRecord(Json record, const Json& update);
// Whether the row's ids are the two texts and its normalised type is `type`.
[[nodiscard]] bool relationshipMatches(const Json& row, const std::string& type, const std::string& source,
                                       const std::string& target);
// Text with something besides white space.
[[nodiscard]] bool isNonBlankText(const Json& value);
[[nodiscard]] bool isNonEmptyText(const Json& value);

}  // namespace tandrel::studio
