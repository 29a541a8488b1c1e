#pragma once

// MemoryClient: the room client's client of the room's "memory" toolkit,
// the room's graph memory: named stores (addressed by name and namespace),
// each a knowledge graph of entities and relationships. Created by the room
// client's constructor (`RoomClient::memory()`).
//
// Every operation is one tool call with a JSON argument map. Operations that
// return nothing accept any single result; the others need JSON content.
// A streamed result, a result of another kind, or a record that breaks its
// reading rules (memory_records.h) fails with RoomServerException "Invalid
// return type from memory.<tool> call" (not retryable, no code). The room's
// error content and connection failures come through with their own texts.

#include "async/future.h"
#include "core/json.h"
#include "tandrel/services/memory_records.h"

#include <optional>
#include <string>
#include <vector>

namespace tandrel {

class RoomConnection;

class MemoryClient final {
public:
  explicit MemoryClient(RoomConnection& room);
  ~MemoryClient();

  [[nodiscard]] RoomConnection& room() const { return room_; }

  // "ignore_exists": false is always sent.
  [[nodiscard]] async::Task<void> create(std::string name, MemoryNamespace namespace_, bool overwrite);
  // "ignore_missing": false is always sent.
  [[nodiscard]] async::Task<void> drop(std::string name, MemoryNamespace namespace_);
  // The store names: the texts of "memories" (other items skipped; empty
  // when it is not a list).
  [[nodiscard]] async::Task<std::vector<std::string>> list(MemoryNamespace namespace_);
  [[nodiscard]] async::Task<MemoryDetails> inspect(std::string name, MemoryNamespace namespace_);
  // Compacts and cleans up ("compact" and "cleanup" true).
  [[nodiscard]] async::Task<MemoryOptimizeResult> optimize(std::string name, MemoryNamespace namespace_);
  // The rows of a graph query statement (decodeMemoryQueryRows).
  [[nodiscard]] async::Task<std::vector<Json>> query(std::string name, MemoryNamespace namespace_,
                                                     std::string statement);
  // "llm_model" and "llm_temperature" are always sent, null when none.
  [[nodiscard]] async::Task<MemoryIngestResult> ingestText(std::string name, MemoryNamespace namespace_,
                                                           std::string text, MemoryIngestStrategy strategy,
                                                           std::optional<std::string> model = std::nullopt,
                                                           std::optional<double> temperature = std::nullopt);
  // At most 10 items, with their relationships.
  [[nodiscard]] async::Task<MemoryRecallResult> recall(std::string name, MemoryNamespace namespace_,
                                                       std::string query);
  // The records go as "records_json", the JSON text of their list; "merge": true.
  [[nodiscard]] async::Task<void> upsertNodes(std::string name, MemoryNamespace namespace_,
                                              std::vector<MemoryEntityRecord> records);
  [[nodiscard]] async::Task<void> upsertRelationships(std::string name, MemoryNamespace namespace_,
                                                      std::vector<MemoryRelationshipRecord> records);
  [[nodiscard]] async::Task<MemoryDeleteEntitiesResult> deleteEntities(std::string name, MemoryNamespace namespace_,
                                                                       std::vector<std::string> entityIds);
  // The selectors go as a list of their JSON objects.
  [[nodiscard]] async::Task<MemoryDeleteRelationshipsResult> deleteRelationships(
      std::string name, MemoryNamespace namespace_, std::vector<MemoryRelationshipSelector> selectors);

private:
  // Any single result of `tool`.
  async::Task<void> invoke(std::string tool, Json arguments);
  // The JSON result of `tool`.
  async::Task<Json> invokeForJson(std::string tool, Json arguments);

  RoomConnection& room_;
  async::Lifetime lifetime_;
};

}  // namespace tandrel
