/*
 * Composes the query texts that look up entities by id and the relationships touching an entity.
 * The returned columns are named with keys that memoryGraphFromQueryRows reads, so renaming one
 * here means changing the keys there too.
 */
#include "tandrel_studio/rooms/memory/memory_graph_statements.h"

#include "tandrel_studio/rooms/memory/memory_query_literal.h"

namespace tandrel::studio {
namespace {

// The leading space separates this from the condition it is appended to.
constexpr const char* kMemoryEntityColumns =
    " RETURN e.entity_id as entity_id, e.name as name, e.entity_type as entity_type, e.context as context, "
    "e.confidence as confidence";

}  // namespace

std::string memoryEntitiesByIdsStatement(const std::vector<std::string>& ids) {
  std::string statement = "MATCH (e:Entity) WHERE ";
  // Needs at least one id, since WHERE must have a condition. Two ids give two comparisons joined
  // by one OR.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) statement += " OR ";
    statement += "e.entity_id = " + memoryQueryLiteral(ids[i]);
  }
  return statement + kMemoryEntityColumns;
}

std::string memoryEntityByIdStatement(const std::string& id) {
  return "MATCH (e:Entity) WHERE e.entity_id = " + memoryQueryLiteral(id) + kMemoryEntityColumns + " LIMIT 1";
}

std::string memoryRelationshipsOfEntityStatement(const std::string& id) {
  // Written once and used for both ends, so relationships in either direction are found.
  const std::string literal = memoryQueryLiteral(id);
  return "MATCH (r:RELATIONSHIP) WHERE r.source_entity_id = " + literal + " OR r.target_entity_id = " + literal +
         " RETURN r.source_entity_id as source_entity_id, r.target_entity_id as target_entity_id, "
         "r.relationship_type as relationship_type, r.description as description, "
         "r.source_entity_name as source_entity_name, r.target_entity_name as target_entity_name, "
         "r.confidence as confidence LIMIT 200";
}

}  // namespace tandrel::studio
