#pragma once

// The room's "memory" toolkit for tests, on a RoomToolHost: a small memory
// service that keeps its stores per namespace. "create", "drop", "list" and
// "inspect" act on the stores for real (a missing or existing store is an
// error unless told to ignore it); "recall", "ingest_text", the upserts and
// deletes act on the store's graph; "query" answers the statements the
// screens send (the default entity listing, every entity, a relationship
// listing and the lookup of one entity by its id) and any other with a parse error. Every
// statement received is recorded. The default namespace starts with
// "notes" and "research", both holding a seeded graph of 30 entities and
// 50 relationships.
//
// A tool with an entry in `answers` answers with it instead; a held tool
// keeps its calls unanswered until released. The arguments of each call
// are recorded on the host and read back with `lastArguments`.

#include "core/json.h"
#include "support/peers/room_tool_host.h"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tandrel::testing {

class TestMemoryToolkit final {
public:
  static constexpr const char* kTools[] = {"create",       "drop",         "list",         "inspect",
                                           "optimize",     "query",        "ingest_text",  "recall",
                                           "upsert_nodes", "upsert_relationships", "delete_entities",
                                           "delete_relationships"};

  struct Entity {
    std::string id;
    std::string name;
    std::string type;
    std::string context;
    std::optional<double> confidence = std::nullopt;
  };
  struct Relationship {
    std::string source;
    std::string target;
    std::string type;
    std::string description;
    std::optional<double> confidence = std::nullopt;
  };
  struct Store {
    std::vector<Entity> entities;
    std::vector<Relationship> relationships;
  };

  explicit TestMemoryToolkit(RoomToolHost& host);

  // Answers that replace the store's for a tool.
  std::map<std::string, ContentPtr> answers;
  void answerJson(const std::string& tool, Json json) { answers[tool] = std::make_shared<JsonContent>(std::move(json)); }

  // The store (made empty when missing) of `name` in the namespace.
  Store& store(const std::string& name, const std::vector<std::string>& namespacePath = {});
  // A store holding the seeded graph.
  void putSeededStore(const std::string& name, const std::vector<std::string>& namespacePath = {});
  [[nodiscard]] std::vector<std::string> storeNames(const std::vector<std::string>& namespacePath = {}) const;
  [[nodiscard]] static Store seededGraph();

  // Calls of a held tool wait until `release`, which answers them in order.
  void hold(const std::string& tool) { held_.insert(tool); }
  void release(const std::string& tool);
  [[nodiscard]] std::size_t waitingCalls() const { return waiting_.size(); }

  // The statements "query" received, in order.
  [[nodiscard]] const std::vector<std::string>& statements() const { return statements_; }
  // The JSON arguments of the last call of `tool` (null when none).
  [[nodiscard]] Json lastArguments(const std::string& tool) const;

private:
  struct Waiting {
    std::string tool;
    std::string toolCallId;
    Json arguments;
  };
  [[nodiscard]] ContentPtr answer(const std::string& tool, const Json& arguments);
  [[nodiscard]] ContentPtr query(Store& store, const std::string& statement);
  [[nodiscard]] static std::optional<Json> lookup(const Store& store, const std::string& statement);
  [[nodiscard]] Json recall(const std::string& name, Store& store, const std::string& query) const;

  RoomToolHost& host_;
  std::map<std::string, std::map<std::string, Store>> namespaces_;
  std::set<std::string> held_;
  std::vector<Waiting> waiting_;
  std::vector<std::string> statements_;
};

}  // namespace tandrel::testing
