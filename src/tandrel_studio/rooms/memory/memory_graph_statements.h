#pragma once

// The statements the knowledge graph view and the node details sheet send
// to look entities and relationships up. Every id goes through the
// statement literal writer, so a value cannot end its literal early; an id
// holding a control character makes the statement throw.

#include <string>
#include <vector>

namespace tandrel::studio {

// "MATCH (e:Entity) WHERE e.entity_id = '<id>' OR … RETURN e.entity_id as
// entity_id, e.name as name, e.entity_type as entity_type, e.context as
// context, e.confidence as confidence".
[[nodiscard]] std::string memoryEntitiesByIdsStatement(const std::vector<std::string>& ids);
// The same for one id, with " LIMIT 1".
[[nodiscard]] std::string memoryEntityByIdStatement(const std::string& id);
// The relationships whose source or target is the id, at most 200.
[[nodiscard]] std::string memoryRelationshipsOfEntityStatement(const std::string& id);

}  // namespace tandrel::studio
