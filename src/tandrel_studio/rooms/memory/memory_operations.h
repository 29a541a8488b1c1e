#pragma once

// The memory screens' one-call operations: each is one call of the room's
// memory client and hands back nothing, a list, or the JSON form of the
// client's record (keys in the record's order). The screens keep and show
// these JSON values, never the typed records. Failures come through as the
// client raised them; nothing is caught or retried.

#include "async/future.h"
#include "core/json.h"
#include "tandrel/services/memory_records.h"

#include <optional>
#include <string>
#include <vector>

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

// Exactly "heuristic" or "llm"; anything else (case counts) throws
// RoomServerException "Unsupported memory ingest strategy: <text>".
[[nodiscard]] MemoryIngestStrategy memoryIngestStrategy(const std::string& strategy);

[[nodiscard]] async::Task<std::vector<std::string>> memoryList(RoomClient& room, MemoryNamespace namespacePath);
[[nodiscard]] async::Task<void> memoryCreate(RoomClient& room, std::string name, MemoryNamespace namespacePath,
                                             bool overwrite);
[[nodiscard]] async::Task<void> memoryDrop(RoomClient& room, std::string name, MemoryNamespace namespacePath);
[[nodiscard]] async::Task<Json> memoryOptimize(RoomClient& room, std::string name, MemoryNamespace namespacePath);
[[nodiscard]] async::Task<Json> memoryInspect(RoomClient& room, std::string name, MemoryNamespace namespacePath);
[[nodiscard]] async::Task<Json> memoryRecall(RoomClient& room, std::string name, MemoryNamespace namespacePath,
                                             std::string query);
// The strategy is checked first: an unsupported one sends nothing.
[[nodiscard]] async::Task<Json> memoryIngestText(RoomClient& room, std::string name, MemoryNamespace namespacePath,
                                                 std::string text, std::string strategy,
                                                 std::optional<std::string> model = std::nullopt,
                                                 std::optional<double> temperature = std::nullopt);
// The user's statement goes as it is.
[[nodiscard]] async::Task<std::vector<Json>> memoryQuery(RoomClient& room, std::string name,
                                                         MemoryNamespace namespacePath, std::string statement);
[[nodiscard]] async::Task<Json> memoryDeleteEntities(RoomClient& room, std::string name, MemoryNamespace namespacePath,
                                                     std::vector<std::string> entityIds);
// Each map read as a relationship selector, each as a record below: a map
// that does not read fails with the client's error for its tool before
// anything is sent.
[[nodiscard]] async::Task<Json> memoryDeleteRelationships(RoomClient& room, std::string name,
                                                          MemoryNamespace namespacePath,
                                                          std::vector<Json> relationships);
[[nodiscard]] async::Task<void> memoryUpsertRelationships(RoomClient& room, std::string name,
                                                          MemoryNamespace namespacePath, std::vector<Json> records);
[[nodiscard]] async::Task<void> memoryUpsertNodes(RoomClient& room, std::string name, MemoryNamespace namespacePath,
                                                  std::vector<Json> records);

}  // namespace tandrel::studio
