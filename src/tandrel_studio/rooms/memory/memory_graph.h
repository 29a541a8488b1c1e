#pragma once

// The knowledge graph of a memory store as the screens draw and count it,
// built from the JSON form of a recall result or from query rows: entities
// become nodes, relationships edges. Both builders read loosely shaped
// JSON and never fail.
//
// In every graph built here node ids are unique and nodes keep the place
// their id was first met at (a later meeting replaces the values); edges
// are unique by "<source>-><target>:<type>", in the order their key was
// first met, a later one replacing the values in place; every edge's ends
// are nodes of the graph.

#include "core/json.h"

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tandrel::studio {

struct MemoryGraphNode {
  std::string id;
  // The id when no name is known.
  std::string name;
  // "UNKNOWN" when not known.
  std::string entityType;
  std::optional<std::string> context;
  std::optional<double> confidence;
  std::optional<double> score;

  bool operator==(const MemoryGraphNode&) const = default;
};

struct MemoryGraphEdge {
  std::string sourceEntityId;
  std::string targetEntityId;
  // "RELATED_TO" when not given.
  std::string relationshipType;
  std::optional<std::string> description;

  [[nodiscard]] std::string key() const {
    std::string out;
    appendKey(out);
    return out;
  }
  void appendKey(std::string& out) const {
    out.append(sourceEntityId).append("->").append(targetEntityId).append(":").append(relationshipType);
  }
  bool operator==(const MemoryGraphEdge&) const = default;
};

struct MemoryGraphData {
  std::vector<MemoryGraphNode> nodes;
  std::vector<MemoryGraphEdge> edges;

  // The absence of a graph.
  [[nodiscard]] static const MemoryGraphData& none();
  bool operator==(const MemoryGraphData&) const = default;
};

// The nodes met so far, by id, in first-met order.
class MemoryGraphNodeMap final {
public:
  [[nodiscard]] const MemoryGraphNode* find(const std::string& id) const;
  [[nodiscard]] bool contains(const std::string& id) const { return index_.count(id) != 0; }
  // Stores the node under its id, in place when the id is known.
  void put(MemoryGraphNode node);
  // The node stored under the id, made with only its id when there was none
  // (second: whether it was made). Valid until the next node is added.
  [[nodiscard]] std::pair<MemoryGraphNode*, bool> slot(const std::string& id);
  [[nodiscard]] std::vector<MemoryGraphNode> take() { return std::move(nodes_); }

private:
  std::vector<MemoryGraphNode> nodes_;
  std::unordered_map<std::string, std::size_t> index_;
};

// The graph of a recall result's JSON form (null: MemoryGraphData::none()).
[[nodiscard]] MemoryGraphData memoryGraphFromRecall(const Json& recall);
// The graph of query rows: each row read as a possible entity, then as a
// possible relationship.
[[nodiscard]] MemoryGraphData memoryGraphFromQueryRows(const std::vector<Json>& rows);

// Puts the node with the given values, each missing one taken from the node
// already there; the score is always the existing node's.
void putOrMergeQueryNode(MemoryGraphNodeMap& nodes, const std::string& id, const std::optional<std::string>& name,
                         const std::optional<std::string>& entityType, const std::optional<std::string>& context,
                         std::optional<double> confidence);
// A text trimmed (other values in their JSON text form, trimmed); none when
// null or empty after trimming.
[[nodiscard]] std::optional<std::string> asOptionalQueryText(const Json& value);
// A number as a double; a text (or any other value's text form) parsed as
// one; none when null or when it does not parse.
[[nodiscard]] std::optional<double> asOptionalQueryDouble(const Json& value);
// "query-node:" + the name trimmed and in lower case.
[[nodiscard]] std::string queryNameToNodeId(const std::string& name);
// The objects of a list, in order; anything else gives none.
[[nodiscard]] std::vector<Json> asMapList(const Json& value);

}  // namespace tandrel::studio
