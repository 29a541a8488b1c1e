/*
 * Turns each graph memory operation into one tool call: build the argument map, send it, decode
 * the reply. The helpers above the class methods fill in the shared keys. invoke() serves
 * operations whose reply is not read, and invokeForJson() those that decode it, mostly through the
 * fromJson() of a result record. Each coroutine binds to lifetime_ before it does anything else,
 * and no other state is shared between calls.
 */
#include "tandrel/services/memory_client.h"

#include "tandrel/room/room_connection.h"
#include "tandrel/room/service_invocation.h"
#include "tandrel/services/memory_errors.h"

#include <utility>

namespace tandrel {

namespace {

// {"name", "namespace"}, the start of most argument maps.
Json storeArguments(std::string name, const MemoryNamespace& namespace_) {
  // This is a plain function, not a coroutine, so it may borrow the namespace: it is read in full
  // before the function returns.
  Json arguments = Json::object();
  arguments["name"] = std::move(name);
  arguments["namespace"] = toJsonValue(namespace_);
  return arguments;
}

// An upsert's arguments: the records as JSON text, merged into what is stored.
Json upsertArguments(std::string name, const MemoryNamespace& namespace_, const Json& records) {
  Json arguments = storeArguments(std::move(name), namespace_);
  // The list travels as one string inside the map, not as a nested array, so the receiver has to
  // parse it a second time.
  arguments["records_json"] = json::dump(records);
  arguments["merge"] = true;
  return arguments;
}

}  // namespace

// Only a reference is kept, so the room has to outlive this client and its running calls.
MemoryClient::MemoryClient(RoomConnection& room) : room_(room) {}

MemoryClient::~MemoryClient() = default;

async::Task<void> MemoryClient::invoke(std::string tool, Json arguments) {
  // Comes before room_ is touched. The public methods bind as well, since they have work of their
  // own to do before and after this call.
  co_await async::bind(lifetime_);
  // tool is passed without a move because the error below still needs it. The content itself is
  // dropped; only its absence counts as a failure.
  const auto content = co_await invokeForContent(room_, "memory", tool, std::move(arguments));
  if (!content) throw memory_errors::invalidReturnType(tool);
}

async::Task<Json> MemoryClient::invokeForJson(std::string tool, Json arguments) {
  co_await async::bind(lifetime_);
  // Built in a statement of its own because the next one moves tool away; within a single call the
  // order of the two would not be fixed.
  std::string notJson = memory_errors::invalidReturnType(tool).message();
  // The qualifier is needed: inside the class the plain name finds this member, which hides the
  // free function.
  co_return co_await tandrel::invokeForJson(room_, "memory", std::move(tool), std::move(arguments), std::move(notJson));
}

// Parameters are taken by value, here and in the other operations, so that the coroutine owns them
// across its awaits and callers may pass temporaries. Nothing from the reply is returned, so
// success is simply the absence of an exception.
async::Task<void> MemoryClient::create(std::string name, MemoryNamespace namespace_, bool overwrite) {
  co_await async::bind(lifetime_);
  Json arguments = storeArguments(std::move(name), namespace_);
  arguments["overwrite"] = overwrite;
  arguments["ignore_exists"] = false;
  co_await invoke("create", std::move(arguments));
}

async::Task<void> MemoryClient::drop(std::string name, MemoryNamespace namespace_) {
  co_await async::bind(lifetime_);
  Json arguments = storeArguments(std::move(name), namespace_);
  arguments["ignore_missing"] = false;
  co_await invoke("drop", std::move(arguments));
}

async::Task<std::vector<std::string>> MemoryClient::list(MemoryNamespace namespace_) {
  co_await async::bind(lifetime_);
  // Built by hand because storeArguments() would add a "name", and listing addresses a whole
  // namespace.
  Json arguments = Json::object();
  arguments["namespace"] = toJsonValue(namespace_);
  const Json result = co_await invokeForJson("list", std::move(arguments));
  std::vector<std::string> names;
  const auto memories = json::field(result, "memories");
  // Presence is tested first because value is dereferenced right after. A reply without the list
  // looks to the caller the same as a namespace with no stores.
  if (!memories.isPresent() || !memories.value->is_array()) co_return names;
  for (const Json& item : *memories.value) {
    // For example ["a", 3, "b"] gives "a" and "b"; order and duplicates are kept.
    if (item.is_string()) names.push_back(item.get<std::string>());
  }
  co_return names;
}

async::Task<MemoryDetails> MemoryClient::inspect(std::string name, MemoryNamespace namespace_) {
  co_await async::bind(lifetime_);
  // Name and namespace are the whole request. Decoding starts once the reply is in, and an
  // exception from it reaches the caller through the task.
  co_return MemoryDetails::fromJson(co_await invokeForJson("inspect", storeArguments(std::move(name), namespace_)));
}

async::Task<MemoryOptimizeResult> MemoryClient::optimize(std::string name, MemoryNamespace namespace_) {
  co_await async::bind(lifetime_);
  Json arguments = storeArguments(std::move(name), namespace_);
  // Both steps are requested on each call; the caller cannot pick just one.
  arguments["compact"] = true;
  arguments["cleanup"] = true;
  co_return MemoryOptimizeResult::fromJson(co_await invokeForJson("optimize", std::move(arguments)));
}

async::Task<std::vector<Json>> MemoryClient::query(std::string name, MemoryNamespace namespace_,
                                                   std::string statement) {
  co_await async::bind(lifetime_);
  Json arguments = storeArguments(std::move(name), namespace_);
  // The statement is sent exactly as given, neither parsed nor altered on this side.
  arguments["statement"] = std::move(statement);
  co_return decodeMemoryQueryRows(co_await invokeForJson("query", std::move(arguments)));
}

async::Task<MemoryIngestResult> MemoryClient::ingestText(std::string name, MemoryNamespace namespace_,
                                                         std::string text, MemoryIngestStrategy strategy,
                                                         std::optional<std::string> model,
                                                         std::optional<double> temperature) {
  co_await async::bind(lifetime_);
  Json arguments = storeArguments(std::move(name), namespace_);
  arguments["text"] = std::move(text);
  arguments["strategy"] = toWire(strategy);
  // An unset option differs from a zero one: a temperature of 0 is sent as a number, no
  // temperature as null.
  arguments["llm_model"] = toJsonValue(model);
  arguments["llm_temperature"] = toJsonValue(temperature);
  co_return MemoryIngestResult::fromJson(co_await invokeForJson("ingest_text", std::move(arguments)));
}

async::Task<MemoryRecallResult> MemoryClient::recall(std::string name, MemoryNamespace namespace_,
                                                     std::string query) {
  co_await async::bind(lifetime_);
  Json arguments = storeArguments(std::move(name), namespace_);
  arguments["query"] = std::move(query);
  // The limit is fixed here and not a parameter, so a query with 25 matches brings back 10 at the
  // most.
  arguments["limit"] = 10;
  arguments["include_relationships"] = true;
  co_return MemoryRecallResult::fromJson(co_await invokeForJson("recall", std::move(arguments)));
}

async::Task<void> MemoryClient::upsertNodes(std::string name, MemoryNamespace namespace_,
                                            std::vector<MemoryEntityRecord> records) {
  co_await async::bind(lifetime_);
  // All records share one call and so one outcome: an exception does not tell which record caused
  // it. An empty list is not special and is still sent.
  Json arguments = upsertArguments(std::move(name), namespace_, toJsonValue(records));
  co_await invoke("upsert_nodes", std::move(arguments));
}

async::Task<void> MemoryClient::upsertRelationships(std::string name, MemoryNamespace namespace_,
                                                    std::vector<MemoryRelationshipRecord> records) {
  co_await async::bind(lifetime_);
  // Takes the same path as upsertNodes(); only the tool and the record type differ.
  Json arguments = upsertArguments(std::move(name), namespace_, toJsonValue(records));
  co_await invoke("upsert_relationships", std::move(arguments));
}

async::Task<MemoryDeleteEntitiesResult> MemoryClient::deleteEntities(std::string name, MemoryNamespace namespace_,
                                                                     std::vector<std::string> entityIds) {
  co_await async::bind(lifetime_);
  Json arguments = storeArguments(std::move(name), namespace_);
  // The ids stay JSON inside the map, without the extra text encoding that the upserts apply to
  // their records.
  arguments["entity_ids"] = toJsonValue(entityIds);
  co_return MemoryDeleteEntitiesResult::fromJson(co_await invokeForJson("delete_entities", std::move(arguments)));
}

async::Task<MemoryDeleteRelationshipsResult> MemoryClient::deleteRelationships(
    std::string name, MemoryNamespace namespace_, std::vector<MemoryRelationshipSelector> selectors) {
  co_await async::bind(lifetime_);
  Json arguments = storeArguments(std::move(name), namespace_);
  // Relationships are picked by selector objects instead of ids. As with deleteEntities(), an
  // empty list still makes the call.
  arguments["relationships"] = toJsonValue(selectors);
  co_return MemoryDeleteRelationshipsResult::fromJson(
      co_await invokeForJson("delete_relationships", std::move(arguments)));
}

}  // namespace tandrel
