/*
 * Wraps the room's memory client in coroutines that take and return plain JSON, so that callers
 * need not handle its typed records. Reads convert the client's result with toJson after the
 * await, and writes convert each JSON map with fromJson before it. Names, namespaces and lists are
 * taken by value, so the coroutine owns them across suspension and can move them on. The room is
 * held by reference and must outlive the running task.
 */
#include "tandrel_studio/rooms/memory/memory_operations.h"

#include "tandrel/client/room_client.h"
#include "tandrel/room/room_server_exception.h"
#include "tandrel/services/memory_client.h"

namespace tandrel::studio {

// Maps the text to the client's enum. The throw is the fallthrough case, so a new strategy needs
// its own line above it.
MemoryIngestStrategy memoryIngestStrategy(const std::string& strategy) {
  if (strategy == "heuristic") return MemoryIngestStrategy::heuristic;
  if (strategy == "llm") return MemoryIngestStrategy::llm;
  throw RoomServerException("Unsupported memory ingest strategy: " + strategy);
}

async::Task<std::vector<std::string>> memoryList(RoomClient& room, MemoryNamespace namespacePath) {
  co_return co_await room.memory().list(std::move(namespacePath));
}

async::Task<void> memoryCreate(RoomClient& room, std::string name, MemoryNamespace namespacePath, bool overwrite) {
  co_await room.memory().create(std::move(name), std::move(namespacePath), overwrite);
}

async::Task<void> memoryDrop(RoomClient& room, std::string name, MemoryNamespace namespacePath) {
  co_await room.memory().drop(std::move(name), std::move(namespacePath));
}

// The typed result is kept in a local until toJson has run, then only the JSON form leaves the
// coroutine.
async::Task<Json> memoryOptimize(RoomClient& room, std::string name, MemoryNamespace namespacePath) {
  const auto result = co_await room.memory().optimize(std::move(name), std::move(namespacePath));
  co_return result.toJson();
}

async::Task<Json> memoryInspect(RoomClient& room, std::string name, MemoryNamespace namespacePath) {
  const auto details = co_await room.memory().inspect(std::move(name), std::move(namespacePath));
  co_return details.toJson();
}

async::Task<Json> memoryRecall(RoomClient& room, std::string name, MemoryNamespace namespacePath, std::string query) {
  const auto result = co_await room.memory().recall(std::move(name), std::move(namespacePath), std::move(query));
  co_return result.toJson();
}

// An omitted model or temperature is passed on as an empty optional; no default is filled in here.
async::Task<Json> memoryIngestText(RoomClient& room, std::string name, MemoryNamespace namespacePath,
                                   std::string text, std::string strategy, std::optional<std::string> model,
                                   std::optional<double> temperature) {
  // Converted before the client is touched, which is what makes an unknown strategy fail without a
  // request.
  const MemoryIngestStrategy chosen = memoryIngestStrategy(strategy);
  const auto result = co_await room.memory().ingestText(std::move(name), std::move(namespacePath), std::move(text),
                                                        chosen, std::move(model), temperature);
  co_return result.toJson();
}

// The rows are handed back without a toJson step, unlike the single-record results.
async::Task<std::vector<Json>> memoryQuery(RoomClient& room, std::string name, MemoryNamespace namespacePath,
                                           std::string statement) {
  co_return co_await room.memory().query(std::move(name), std::move(namespacePath), std::move(statement));
}

async::Task<Json> memoryDeleteEntities(RoomClient& room, std::string name, MemoryNamespace namespacePath,
                                       std::vector<std::string> entityIds) {
  const auto result =
      co_await room.memory().deleteEntities(std::move(name), std::move(namespacePath), std::move(entityIds));
  co_return result.toJson();
}

// Converts the whole list before the one client call. If the third of three selectors fails to
// read, the first two are not sent either, so a bad entry cannot cause a partial delete.
async::Task<Json> memoryDeleteRelationships(RoomClient& room, std::string name, MemoryNamespace namespacePath,
                                            std::vector<Json> relationships) {
  std::vector<MemoryRelationshipSelector> selectors;
  selectors.reserve(relationships.size());
  for (const auto& relationship : relationships) selectors.push_back(MemoryRelationshipSelector::fromJson(relationship));
  const auto result =
      co_await room.memory().deleteRelationships(std::move(name), std::move(namespacePath), std::move(selectors));
  co_return result.toJson();
}

async::Task<void> memoryUpsertRelationships(RoomClient& room, std::string name, MemoryNamespace namespacePath,
                                            std::vector<Json> records) {
  // The typed list keeps the order of the input, and an empty input still makes the call with an
  // empty list.
  std::vector<MemoryRelationshipRecord> read;
  read.reserve(records.size());
  for (const auto& record : records) read.push_back(MemoryRelationshipRecord::fromJson(record));
  co_await room.memory().upsertRelationships(std::move(name), std::move(namespacePath), std::move(read));
}

// Follows the same convert-all-then-send order as the relationship upsert, with entity records in
// place of relationship records.
async::Task<void> memoryUpsertNodes(RoomClient& room, std::string name, MemoryNamespace namespacePath,
                                    std::vector<Json> records) {
  std::vector<MemoryEntityRecord> read;
  read.reserve(records.size());
  for (const auto& record : records) read.push_back(MemoryEntityRecord::fromJson(record));
  co_await room.memory().upsertNodes(std::move(name), std::move(namespacePath), std::move(read));
}

}  // namespace tandrel::studio
