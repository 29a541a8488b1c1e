/*
 * Combines the host's graph with cached records and local deletions into the graph that is shown,
 * and looks up nodes whose type is unknown. A graph with a new signature passes through pruning,
 * rebuilding and lookup in that order, since each step reads what the one before it wrote. Edits,
 * deletions and lookup results change the caches first and then call reshow, which derives the
 * shown graph afresh and notifies. The input graph itself is never edited, so hiding something is
 * a matter of the deletion sets.
 */
#include "tandrel_studio/rooms/memory/knowledge_graph_state.h"

#include "tandrel_studio/rooms/memory/memory_graph_statements.h"
#include "tandrel_studio/rooms/memory/memory_operations.h"

#include <algorithm>
#include <cctype>

namespace tandrel::studio {
namespace {

bool graphStateTextMissing(const Json& record, const char* key) {
  return !record.contains(key) || !record[key].is_string() || record[key].get<std::string>().empty();
}

bool graphStateIsUnknownText(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  return upper == "UNKNOWN";
}

}  // namespace

KnowledgeGraphViewState::KnowledgeGraphViewState(RoomClient& room, std::string memoryName,
                                                 MemoryNamespace namespacePath)
    : room_(room), memoryName_(std::move(memoryName)), namespace_(std::move(namespacePath)) {}

void KnowledgeGraphViewState::setGraph(MemoryGraphData graph) {
  // Taken before the move below empties the argument.
  std::string signature = knowledgeGraphSignature(graph);
  graph_ = std::move(graph);
  // The signature is unset until the first graph arrives, so that one never matches, even when
  // empty. On a match the caches stay as they are and just the shown graph is rebuilt.
  if (signature_ == signature) {
    reshow();
    return;
  }
  signature_ = std::move(signature);
  syncCachedNodeRecordsWithGraph();
  reshow();
  hydration_ = hydrateUnknownNodesIfNeeded();
  hydration_.ignore();
}

void KnowledgeGraphViewState::syncCachedNodeRecordsWithGraph() {
  std::set<std::string> ids;
  std::set<std::string> keys;
  for (const auto& node : graph_.nodes) ids.insert(node.id);
  for (const auto& edge : graph_.edges) {
    keys.insert(knowledgeGraphRelationshipKey(edge.sourceEntityId, edge.targetEntityId, edge.relationshipType));
  }
  // Entries for ids the new graph lacks are dropped. A deletion mark thus lasts as long as
  // incoming graphs still hold the deleted part; if the id returns later, it is shown again.
  std::erase_if(records_, [&](const auto& entry) { return !ids.count(entry.first); });
  std::erase_if(hydrated_, [&](const std::string& id) { return !ids.count(id); });
  std::erase_if(deletedNodes_, [&](const std::string& id) { return !ids.count(id); });
  std::erase_if(deletedRelationships_, [&](const std::string& key) { return !keys.count(key); });
  for (const auto& node : graph_.nodes) {
    const auto it = records_.find(node.id);
    if (it == records_.end() || !it->second.is_object()) {
      records_[node.id] = knowledgeGraphRecordFromNode(node);
      continue;
    }
    Json& record = it->second;
    record["entity_id"] = node.id;
    // The score follows the newest graph, even when that means null; the fields below are filled
    // in where the record has nothing better.
    record["score"] = node.score ? Json(*node.score) : Json();
    // A name equal to the id counts as a placeholder, so a real name from the graph replaces it,
    // but a name already looked up or edited stays.
    if ((graphStateTextMissing(record, "name") || record["name"].get<std::string>() == node.id) &&
        node.name != node.id) {
      record["name"] = node.name;
    }
    // The missing test must come first: it guarantees that the value read after it is text.
    if ((graphStateTextMissing(record, "entity_type") ||
         graphStateIsUnknownText(record["entity_type"].get<std::string>())) &&
        !graphStateIsUnknownText(node.entityType)) {
      record["entity_type"] = node.entityType;
    }
    if ((!record.contains("context") || record["context"].is_null()) && node.context) record["context"] = *node.context;
    if ((!record.contains("confidence") || record["confidence"].is_null()) && node.confidence) {
      record["confidence"] = *node.confidence;
    }
  }
  // Needs no notification here, because setGraph calls reshow right after.
  if (selected_ && !ids.count(*selected_)) selected_.reset();
}

async::Task<void> KnowledgeGraphViewState::hydrateUnknownNodesIfNeeded() {
  // One lookup runs at a time. A graph that arrives meanwhile is picked up by the call at the end
  // of the running lookup.
  if (hydrating_) co_return;
  std::vector<std::string> asked;
  for (const auto& node : shown_.nodes) {
    if (!isUnknownKnowledgeGraphNode(node) || hydrated_.count(node.id)) continue;
    // Nodes may share an id; the statement asks for it once.
    if (std::find(asked.begin(), asked.end(), node.id) == asked.end()) asked.push_back(node.id);
  }
  if (asked.empty()) co_return;
  co_await async::bind(lifetime_);
  hydrating_ = true;
  notifyListeners();
  std::optional<std::vector<Json>> rows;
  try {
    rows = co_await memoryQuery(room_, memoryName_, namespace_, memoryEntitiesByIdsStatement(asked));
  } catch (...) {
    // A failed lookup shows nothing; the ids count as looked up all the same.
  }
  if (rows) {
    for (const auto& row : *rows) {
      if (!row.is_object() || !row.contains("entity_id") || !row["entity_id"].is_string()) continue;
      const std::string id = row["entity_id"].get<std::string>();
      // Rows for ids that weren't asked for are ignored.
      if (std::find(asked.begin(), asked.end(), id) == asked.end()) continue;
      const auto it = records_.find(id);
      records_[id] = mergedRecord(it == records_.end() ? Json::object() : it->second, row);
    }
  }
  // Ids without a row and ids of a failed lookup are marked too. Without this the call at the end
  // would ask for them again and again.
  hydrated_.insert(asked.begin(), asked.end());
  // Must be cleared before the follow-up call, which would otherwise return at once.
  hydrating_ = false;
  reshow();
  // A graph that came while this lookup ran may hold unknown nodes of its own.
  hydration_ = hydrateUnknownNodesIfNeeded();
  hydration_.ignore();
}

void KnowledgeGraphViewState::reshow() {
  // Replaces the whole shown graph, so pointers obtained from shownNode are no longer valid
  // afterwards.
  shown_ = graphDataWithHydratedNodes(graph_, records_, deletedNodes_, deletedRelationships_);
  notifyListeners();
}

void KnowledgeGraphViewState::select(const std::string& id) {
  if (selected_ == id) return;
  selected_ = id;
  notifyListeners();
}

Json KnowledgeGraphViewState::recordFor(const MemoryGraphNode& node) const {
  const auto it = records_.find(node.id);
  return it != records_.end() ? it->second : knowledgeGraphRecordFromNode(node);
}

const MemoryGraphNode* KnowledgeGraphViewState::shownNode(const std::string& id) const {
  for (const auto& node : shown_.nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

async::Future<void> KnowledgeGraphViewState::deleteNode(std::string id) {
  co_await async::bind(lifetime_);
  // A copy goes to the store, because the id is needed again once the call has succeeded.
  std::vector<std::string> ids{id};
  co_await memoryDeleteEntities(room_, memoryName_, namespace_, std::move(ids));
  markNodeDeleted(id);
}

void KnowledgeGraphViewState::markNodeDeleted(const std::string& id) {
  deletedNodes_.insert(id);
  // Goes through the input graph, so edges already hidden are marked as well. Node marks and edge
  // marks are pruned separately, so an edge stays hidden if a later graph drops the node but still
  // lists the edge.
  for (const auto& edge : graph_.edges) {
    if (edge.sourceEntityId != id && edge.targetEntityId != id) continue;
    deletedRelationships_.insert(
        knowledgeGraphRelationshipKey(edge.sourceEntityId, edge.targetEntityId, edge.relationshipType));
  }
  records_.erase(id);
  hydrated_.erase(id);
  if (selected_ == id) selected_.reset();
  reshow();
}

void KnowledgeGraphViewState::markRelationshipDeleted(const std::string& relationshipType,
                                                      const std::string& sourceEntityId,
                                                      const std::string& targetEntityId) {
  deletedRelationships_.insert(knowledgeGraphRelationshipKey(sourceEntityId, targetEntityId, relationshipType));
  reshow();
}

void KnowledgeGraphViewState::updateRecord(const Json& record) {
  if (!record.is_object() || !record.contains("entity_id") || !isNonEmptyText(record["entity_id"])) return;
  const std::string id = record["entity_id"].get<std::string>();
  const auto it = records_.find(id);
  records_[id] = mergedRecord(it == records_.end() ? Json::object() : it->second, record);
  // Marked even if the type is still unknown, so a later lookup doesn't ask for an entity the
  // sheet has supplied.
  hydrated_.insert(id);
  reshow();
}

}  // namespace tandrel::studio
