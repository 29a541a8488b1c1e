#pragma once

// What the knowledge graph view keeps across the graphs its host hands it:
// records of entities (from the graph, from lookups of unknown nodes and
// from the details sheet), which ids were looked up, which nodes and
// relationships the user deleted (hidden also when a stale graph still
// holds them), the selection. Nodes of unknown type are looked up with one
// statement per graph change and never again for the same ids, also when
// the lookup failed. Every change notifies the listeners; a call that
// completes after the state is gone changes nothing.

#include "async/future.h"
#include "core/change_emitter.h"
#include "core/json.h"
#include "tandrel/services/memory_records.h"
#include "tandrel_studio/rooms/memory/knowledge_graph_records.h"
#include "tandrel_studio/rooms/memory/memory_graph.h"

#include <optional>
#include <set>
#include <string>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class KnowledgeGraphViewState final : public ChangeEmitter {
public:
  KnowledgeGraphViewState(RoomClient& room, std::string memoryName, MemoryNamespace namespacePath);

  [[nodiscard]] RoomClient& room() const { return room_; }
  [[nodiscard]] const std::string& memoryName() const { return memoryName_; }
  [[nodiscard]] const MemoryNamespace& namespacePath() const { return namespace_; }

  // The host's graph: a graph with another signature (or the first one)
  // prunes the caches to it and looks its unknown nodes up.
  void setGraph(MemoryGraphData graph);
  [[nodiscard]] const MemoryGraphData& inputGraph() const { return graph_; }
  // The graph as shown: deleted parts hidden, records laid over the nodes.
  [[nodiscard]] const MemoryGraphData& shownGraph() const { return shown_; }

  [[nodiscard]] const KnowledgeGraphRecords& cachedNodeRecords() const { return records_; }
  [[nodiscard]] const std::set<std::string>& hydratedNodeIds() const { return hydrated_; }
  [[nodiscard]] const std::set<std::string>& deletedNodeIds() const { return deletedNodes_; }
  [[nodiscard]] const std::set<std::string>& deletedRelationshipKeys() const { return deletedRelationships_; }
  [[nodiscard]] bool isHydrating() const { return hydrating_; }
  [[nodiscard]] const std::optional<std::string>& selectedNodeId() const { return selected_; }
  void select(const std::string& id);

  // The record the details sheet opens with: the cached one, or the node's.
  [[nodiscard]] Json recordFor(const MemoryGraphNode& node) const;
  // The first shown node with the id.
  [[nodiscard]] const MemoryGraphNode* shownNode(const std::string& id) const;

  // Deletes the entity in the store, then hides it; a failure propagates and
  // hides nothing.
  [[nodiscard]] async::Future<void> deleteNode(std::string id);
  void markNodeDeleted(const std::string& id);
  void markRelationshipDeleted(const std::string& relationshipType, const std::string& sourceEntityId,
                               const std::string& targetEntityId);
  // A record from the details sheet: written over the cached one, the id
  // then counts as looked up. Ignored without a non-empty text "entity_id".
  void updateRecord(const Json& record);

  // Completes when the lookup that the last graph change started has ended.
  [[nodiscard]] async::Future<void> hydration() const { return hydration_; }

private:
  void syncCachedNodeRecordsWithGraph();
  async::Task<void> hydrateUnknownNodesIfNeeded();
  void reshow();

  RoomClient& room_;
  std::string memoryName_;
  MemoryNamespace namespace_;
  MemoryGraphData graph_;
  std::optional<std::string> signature_;
  MemoryGraphData shown_;
  KnowledgeGraphRecords records_;
  std::set<std::string> hydrated_;
  std::set<std::string> deletedNodes_;
  std::set<std::string> deletedRelationships_;
  bool hydrating_ = false;
  std::optional<std::string> selected_;
  async::Future<void> hydration_ = async::readyFuture();
  async::Lifetime lifetime_;
};

}  // namespace tandrel::studio
