#pragma once

// What the node details sheet shows of one entity and the changes it makes:
// the entity's record and relationship rows, reloaded from the store, the
// entities met in those rows, a busy flag and the last failure. Context
// edits, relationship edits and deletions go to the store and are reported
// through the callbacks, so the graph view hides what was deleted. A retype
// writes the new relationship first and deletes the old one only after
// that write succeeded; when the delete then fails both rows stay listed
// and `retryPendingDelete` tries it again. Every change notifies the
// listeners; a call that completes after the state is gone changes nothing.

#include "async/future.h"
#include "core/change_emitter.h"
#include "core/json.h"
#include "tandrel/services/memory_records.h"
#include "tandrel_studio/rooms/memory/memory_graph.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

struct ResolvedRelationship {
  MemoryGraphNode source;
  MemoryGraphNode target;
  std::string relationshipType;
  std::optional<std::string> description;
  std::optional<double> confidence;
};

struct RelationshipEditRequest {
  // Trimmed and upper-cased, never empty.
  std::string relationshipType;
  std::optional<std::string> description;
  std::optional<double> confidence;
};

struct MemoryNodeDetailsCallbacks {
  std::function<void(const std::string& entityId)> onNodeDeleted;
  std::function<void(const std::string& relationshipType, const std::string& sourceEntityId,
                     const std::string& targetEntityId)>
      onRelationshipDeleted;
  std::function<void(const Json& record)> onNodeRecordUpdated;
};

class MemoryNodeDetailsState final : public ChangeEmitter {
public:
  MemoryNodeDetailsState(RoomClient& room, std::string memoryName, MemoryNamespace namespacePath,
                         MemoryGraphNode node, Json initialRecord, std::vector<Json> initialRelationships,
                         MemoryNodeDetailsCallbacks callbacks);

  [[nodiscard]] const MemoryGraphNode& node() const { return node_; }
  [[nodiscard]] const Json& nodeRecord() const { return record_; }
  [[nodiscard]] const std::vector<Json>& relationships() const { return relationships_; }
  [[nodiscard]] const std::unordered_map<std::string, MemoryGraphNode>& relationshipNodes() const { return nodes_; }
  [[nodiscard]] bool isBusy() const { return busy_; }
  [[nodiscard]] const std::optional<QString>& error() const { return error_; }
  // A retype whose old relationship is still to be deleted.
  [[nodiscard]] bool hasPendingDelete() const { return pendingDelete_.has_value(); }

  [[nodiscard]] std::string entityId() const;
  [[nodiscard]] std::string name() const;
  [[nodiscard]] std::string entityType() const;
  [[nodiscard]] std::optional<std::string> context() const;
  [[nodiscard]] std::optional<double> score() const;
  [[nodiscard]] std::optional<double> confidence() const;
  // The rows that can be shown, in order, with their nodes resolved.
  [[nodiscard]] std::vector<ResolvedRelationship> resolvedRelationships() const;

  // Reloads the entity, its relationships and the related entities.
  async::Future<void> refresh();
  // The text trimmed; empty saves no context (null).
  async::Future<void> saveContext(const QString& text);
  async::Future<void> saveRelationship(ResolvedRelationship relationship, RelationshipEditRequest request);
  async::Future<void> retryPendingDelete();
  async::Future<void> deleteRelationship(ResolvedRelationship relationship);
  // Completes with true once the entity was deleted (the sheet then closes).
  async::Future<bool> deleteEntity();
  // Shows another entity of the store in place; ignored while busy.
  void openRelated(const MemoryGraphNode& node);

private:
  struct PendingDelete {
    std::string type;
    std::string source;
    std::string target;
  };
  async::Task<void> reload();
  async::Task<void> deleteOld(PendingDelete pending);
  void begin();
  void fail();
  void cacheEndpoint(const Json& row, bool source);
  [[nodiscard]] MemoryGraphNode endpointNode(const std::string& id, const std::string& name) const;

  RoomClient& room_;
  std::string memoryName_;
  MemoryNamespace namespace_;
  MemoryGraphNode node_;
  Json record_;
  std::vector<Json> relationships_;
  std::unordered_map<std::string, MemoryGraphNode> nodes_;
  bool busy_ = false;
  std::optional<QString> error_;
  std::optional<PendingDelete> pendingDelete_;
  MemoryNodeDetailsCallbacks callbacks_;
  async::Lifetime lifetime_;
};

}  // namespace tandrel::studio
