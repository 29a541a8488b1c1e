/*
 * Keeps one entity's record and relationship rows for display and turns edits into calls to the
 * memory store. The getters read record_ first and fall back to node_, while nodes_ caches the
 * entities at either end of the relationship rows so that resolvedRelationships can name them. A
 * store operation raises the busy flag through begin(), awaits its call, and then either changes
 * the local copy and tells listeners and callbacks, or hands the exception to fail(). Local rows
 * are changed after the store has accepted a write, so a failed one leaves the earlier data on
 * show. Edits and deletions return at once while busy_ is set.
 */
#include "tandrel_studio/rooms/memory/memory_node_details_state.h"

#include "core/errors.h"
#include "tandrel_studio/rooms/memory/knowledge_graph_records.h"
#include "tandrel_studio/rooms/memory/memory_graph_statements.h"
#include "tandrel_studio/rooms/memory/memory_operations.h"

#include <algorithm>

namespace tandrel::studio {
namespace {

// An empty optional becomes JSON null, so the key is still present in the written record instead
// of being left out.
Json nodeDetailsOptional(const std::optional<std::string>& value) { return value ? Json(*value) : Json(); }
Json nodeDetailsOptional(const std::optional<double>& value) { return value ? Json(*value) : Json(); }

// Returns a reference into row, or to one shared null value when row is not an object or lacks the
// key. Callers can therefore test the type straight away without checking for the key. The
// reference into row is valid only as long as row itself is left alone.
const Json& nodeDetailsValue(const Json& row, const char* key) {
  static const Json none;
  return row.is_object() && row.contains(key) ? row[key] : none;
}

// Going through QString trims Unicode white space at both ends, not just ASCII blanks.
std::string nodeDetailsTrimmed(const std::string& text) {
  return QString::fromStdString(text).trimmed().toStdString();
}

}  // namespace

// An initial record that is not an object is replaced by an empty one, so the getters fall back to
// node_ and openRelated can assign keys to record_.
MemoryNodeDetailsState::MemoryNodeDetailsState(RoomClient& room, std::string memoryName,
                                               MemoryNamespace namespacePath, MemoryGraphNode node,
                                               Json initialRecord, std::vector<Json> initialRelationships,
                                               MemoryNodeDetailsCallbacks callbacks)
    : room_(room),
      memoryName_(std::move(memoryName)),
      namespace_(std::move(namespacePath)),
      node_(std::move(node)),
      record_(initialRecord.is_object() ? std::move(initialRecord) : Json::object()),
      relationships_(std::move(initialRelationships)),
      callbacks_(std::move(callbacks)) {
  // Seeds the cache with the entity itself, so relationship rows that point back to it resolve to
  // its full node.
  if (auto read = nodeFromEntityRow(record_)) nodes_[read->id] = *read;
}

// The record wins over node_ because openRelated switches record_ to another entity and leaves
// node_ as it was constructed. An empty or non-text id counts as absent.
std::string MemoryNodeDetailsState::entityId() const {
  const Json& id = nodeDetailsValue(record_, "entity_id");
  return isNonEmptyText(id) ? id.get<std::string>() : node_.id;
}

// Any string in the record is taken, even an empty one; only a missing or non-text name falls back
// to node_.
std::string MemoryNodeDetailsState::name() const {
  const Json& value = nodeDetailsValue(record_, "name");
  return value.is_string() ? value.get<std::string>() : node_.name;
}

std::string MemoryNodeDetailsState::entityType() const {
  const Json& value = nodeDetailsValue(record_, "entity_type");
  return value.is_string() ? value.get<std::string>() : node_.entityType;
}

std::optional<std::string> MemoryNodeDetailsState::context() const {
  const Json& value = nodeDetailsValue(record_, "context");
  return value.is_string() ? std::optional<std::string>(value.get<std::string>()) : node_.context;
}

std::optional<double> MemoryNodeDetailsState::score() const {
  const Json& value = nodeDetailsValue(record_, "score");
  return value.is_number() ? std::optional<double>(value.get<double>()) : node_.score;
}

std::optional<double> MemoryNodeDetailsState::confidence() const {
  const Json& value = nodeDetailsValue(record_, "confidence");
  return value.is_number() ? std::optional<double>(value.get<double>()) : node_.confidence;
}

// A cached entity wins over the offered name. Without one, a placeholder is built from the id and
// name, and nothing is added to nodes_, so this can be called while rendering.
MemoryGraphNode MemoryNodeDetailsState::endpointNode(const std::string& id, const std::string& name) const {
  if (const auto it = nodes_.find(id); it != nodes_.end()) return it->second;
  MemoryGraphNode node;
  node.id = id;
  node.name = name;
  node.entityType = id == entityId() ? node_.entityType : std::string("UNKNOWN");
  return node;
}

// Builds the displayable form from the raw rows on each call. For a row with source id "a1", no
// source name and no type, an uncached source gets the name "a1" and the type reads "RELATED_TO".
// A description or confidence of the wrong JSON type is left empty.
std::vector<ResolvedRelationship> MemoryNodeDetailsState::resolvedRelationships() const {
  std::vector<ResolvedRelationship> resolved;
  for (const auto& row : relationships_) {
    const Json& source = nodeDetailsValue(row, "source_entity_id");
    const Json& target = nodeDetailsValue(row, "target_entity_id");
    // A row without both ids cannot be drawn or addressed for deletion, so it is skipped here but
    // stays in relationships_.
    if (!isNonEmptyText(source) || !isNonEmptyText(target)) continue;
    const std::string sourceId = source.get<std::string>();
    const std::string targetId = target.get<std::string>();
    const Json& sourceName = nodeDetailsValue(row, "source_entity_name");
    const Json& targetName = nodeDetailsValue(row, "target_entity_name");
    const Json& type = nodeDetailsValue(row, "relationship_type");
    const Json& description = nodeDetailsValue(row, "description");
    const Json& confidence = nodeDetailsValue(row, "confidence");
    ResolvedRelationship relationship;
    relationship.source = endpointNode(sourceId, isNonBlankText(sourceName) ? sourceName.get<std::string>() : sourceId);
    relationship.target = endpointNode(targetId, isNonBlankText(targetName) ? targetName.get<std::string>() : targetId);
    relationship.relationshipType = isNonBlankText(type) ? type.get<std::string>() : std::string("RELATED_TO");
    if (description.is_string()) relationship.description = description.get<std::string>();
    if (confidence.is_number()) relationship.confidence = confidence.get<double>();
    resolved.push_back(std::move(relationship));
  }
  return resolved;
}

// Opens an operation. Each call must be followed by a path that clears busy_, through success or
// fail(), because the edit methods refuse to run while it is set.
void MemoryNodeDetailsState::begin() {
  busy_ = true;
  error_.reset();
  notifyListeners();
}

// Must be called from inside a catch block, since std::current_exception() holds the failure only
// there. The busy flag is cleared before listeners run, so they see the error and the idle state
// together.
void MemoryNodeDetailsState::fail() {
  error_ = QString::fromStdString(failureTextForm(std::current_exception()));
  busy_ = false;
  notifyListeners();
}

// Remembers one end of a relationship row, the source or the target as the flag says. A blank name
// is replaced by the id, which marks the entry as not yet named.
void MemoryNodeDetailsState::cacheEndpoint(const Json& row, bool source) {
  const Json& id = nodeDetailsValue(row, source ? "source_entity_id" : "target_entity_id");
  if (!isNonEmptyText(id)) return;
  const std::string key = id.get<std::string>();
  const Json& offered = nodeDetailsValue(row, source ? "source_entity_name" : "target_entity_name");
  const std::string name = isNonBlankText(offered) ? offered.get<std::string>() : key;
  const auto it = nodes_.find(key);
  // A cached name equal to its id is a placeholder and may be improved. If "e7" was cached as "e7"
  // and a later row offers "Alpha", the name becomes "Alpha"; a third row offering "Beta" then
  // changes nothing.
  if (it == nodes_.end()) {
    nodes_[key] = endpointNode(key, name);
  } else if (it->second.name == it->second.id && name != key) {
    it->second.name = name;
  }
}

async::Future<void> MemoryNodeDetailsState::refresh() { return reload(); }

// Runs up to three queries: the entity, its relationships, and the entities those rows mention.
// Only a failure of the first is meant to end the reload with an error; the other two have their
// own handlers and fall back to what is known. The record and row list are replaced after the last
// query, so listeners are not shown a half-loaded mix of them.
async::Task<void> MemoryNodeDetailsState::reload() {
  co_await async::bind(lifetime_);
  begin();
  try {
    // Copied before the first await, so both queries ask for the same entity even if record_
    // changes in between.
    const std::string id = entityId();
    const auto entityRows = co_await memoryQuery(room_, memoryName_, namespace_, memoryEntityByIdStatement(id));
    std::vector<Json> relationshipRows;
    try {
      relationshipRows =
          co_await memoryQuery(room_, memoryName_, namespace_, memoryRelationshipsOfEntityStatement(id));
    } catch (...) {
      // The relationships known so far stay listed.
    }
    // Names from the rows are cached before the entity lookup, so they are there to show if that
    // lookup fails.
    for (const auto& row : relationshipRows) {
      cacheEndpoint(row, true);
      cacheEndpoint(row, false);
    }
    // Collects each id once, in the order met: rows a to b and a to c give a, b, c. The linear
    // search compares against the ids gathered so far.
    std::vector<std::string> ids;
    for (const auto& row : relationshipRows) {
      for (const char* key : {"source_entity_id", "target_entity_id"}) {
        const Json& value = nodeDetailsValue(row, key);
        if (isNonEmptyText(value) && std::find(ids.begin(), ids.end(), value.get<std::string>()) == ids.end()) {
          ids.push_back(value.get<std::string>());
        }
      }
    }
    std::vector<MemoryGraphNode> looked;
    // Without ids there is nothing to look up, so the third query is skipped.
    if (!ids.empty()) {
      try {
        const auto rows = co_await memoryQuery(room_, memoryName_, namespace_, memoryEntitiesByIdsStatement(ids));
        for (const auto& row : rows) {
          if (auto node = nodeFromEntityRow(row)) looked.push_back(std::move(*node));
        }
      } catch (...) {
        // The names from the relationship rows stay.
      }
    }
    std::optional<Json> updated;
    // When the store returns no usable row for the entity, record_ stays as it is and updated
    // stays empty, so the record callback is not called.
    if (!entityRows.empty() && entityRows.front().is_object()) {
      record_ = mergedRecord(record_, entityRows.front());
      updated = record_;
      if (auto read = nodeFromEntityRow(record_)) nodes_[read->id] = *read;
    }
    // A failed relationship query leaves this vector empty, so the check is what keeps the listed
    // rows in that case.
    if (!relationshipRows.empty()) relationships_ = std::move(relationshipRows);
    // Full entities from the store overwrite the placeholders cacheEndpoint made above, including
    // their "UNKNOWN" type.
    for (auto& node : looked) nodes_[node.id] = std::move(node);
    // Cleared before listeners and the callback run, so either may start an edit without being
    // turned away as busy.
    busy_ = false;
    notifyListeners();
    if (updated && callbacks_.onNodeRecordUpdated) callbacks_.onNodeRecordUpdated(*updated);
  } catch (...) {
    fail();
  }
}

// Writes the entity back with a new context. The other fields are resent from the current record,
// with fallbacks where the record has no usable value.
async::Future<void> MemoryNodeDetailsState::saveContext(const QString& text) {
  if (busy_) co_return;
  co_await async::bind(lifetime_);
  const QString trimmed = text.trimmed();
  const Json context = trimmed.isEmpty() ? Json() : Json(trimmed.toStdString());
  // A blank stored name is replaced by the entity id, so the written name is not blank merely
  // because the record's was.
  const Json& storedName = nodeDetailsValue(record_, "name");
  const std::string name =
      isNonBlankText(storedName) ? nodeDetailsTrimmed(storedName.get<std::string>()) : entityId();
  const Json& storedType = nodeDetailsValue(record_, "entity_type");
  std::string type = storedType.is_string() ? nodeDetailsTrimmed(storedType.get<std::string>()) : node_.entityType;
  // Covers both a stored type that was only white space and an empty type on node_.
  if (type.empty()) type = "UNKNOWN";
  const Json& storedConfidence = nodeDetailsValue(record_, "confidence");
  const Json confidence =
      storedConfidence.is_number() ? storedConfidence : nodeDetailsOptional(node_.confidence);
  Json written{{"entity_id", entityId()},
               {"name", name},
               {"entity_type", type},
               {"context", context},
               {"confidence", confidence}};
  begin();
  try {
    std::vector<Json> records{written};
    co_await memoryUpsertNodes(room_, memoryName_, namespace_, std::move(records));
    // Merged only after the upsert succeeded, so a failed save keeps the previous context in
    // record_.
    record_ = mergedRecord(record_, written);
    busy_ = false;
    notifyListeners();
    if (callbacks_.onNodeRecordUpdated) callbacks_.onNodeRecordUpdated(record_);
  } catch (...) {
    fail();
  }
}

// Saves an edited relationship. The type is part of what identifies a row, so an edit that keeps
// the type replaces the row, while a new type means one upsert followed by one delete. Changing
// KNOWS to WORKS_WITH between a and b writes a, WORKS_WITH, b and then deletes a, KNOWS, b.
async::Future<void> MemoryNodeDetailsState::saveRelationship(ResolvedRelationship relationship,
                                                             RelationshipEditRequest request) {
  if (busy_) co_return;
  co_await async::bind(lifetime_);
  // Normalised so that it can be compared with the request's type, which is already trimmed and
  // upper-cased.
  const std::string old = normalizedRelationshipType(relationship.relationshipType);
  const std::string& source = relationship.source.id;
  const std::string& target = relationship.target.id;
  Json written{{"source_entity_id", source},
               {"target_entity_id", target},
               {"relationship_type", request.relationshipType},
               {"description", nodeDetailsOptional(request.description)},
               {"confidence", nodeDetailsOptional(request.confidence)},
               {"source_entity_name", relationship.source.name},
               {"target_entity_name", relationship.target.name}};
  begin();
  try {
    // The new row first: a failed retype must never leave the store without
    // the relationship.
    std::vector<Json> records{written};
    co_await memoryUpsertRelationships(room_, memoryName_, namespace_, std::move(records));
  } catch (...) {
    fail();
    co_return;
  }
  // With the type unchanged there is no old row to delete from the store. The local row is removed
  // and the written one appended, so an edited relationship moves to the end of the list.
  if (old == request.relationshipType) {
    std::erase_if(relationships_, [&](const Json& row) { return relationshipMatches(row, old, source, target); });
    relationships_.push_back(written);
    busy_ = false;
    notifyListeners();
    co_return;
  }
  // Both rows are in the store until the old one is deleted.
  relationships_.push_back(written);
  // Recorded before the delete starts, so that a failure leaves the key in place for
  // retryPendingDelete. busy_ stays set from the upsert into the delete, which keeps other edits
  // out between the two steps.
  pendingDelete_ = PendingDelete{old, source, target};
  co_await deleteOld(*pendingDelete_);
}

// Completes at once, without notifying, when an operation is running or no old row is waiting.
async::Future<void> MemoryNodeDetailsState::retryPendingDelete() {
  if (busy_ || !pendingDelete_) return async::readyFuture();
  begin();
  return deleteOld(*pendingDelete_);
}

// Takes its key by value because pendingDelete_ is reset halfway through, while the key is still
// needed to erase the local row and to call the callback.
async::Task<void> MemoryNodeDetailsState::deleteOld(PendingDelete pending) {
  co_await async::bind(lifetime_);
  busy_ = true;
  error_.reset();
  notifyListeners();
  try {
    Json selector{{"source_entity_id", pending.source},
                  {"target_entity_id", pending.target},
                  {"relationship_type", pending.type}};
    std::vector<Json> selectors{selector};
    co_await memoryDeleteRelationships(room_, memoryName_, namespace_, std::move(selectors));
  } catch (...) {
    // pendingDelete_ is left set here, so hasPendingDelete() stays true and the delete can be
    // tried again.
    fail();
    co_return;
  }
  pendingDelete_.reset();
  std::erase_if(relationships_,
                [&](const Json& row) { return relationshipMatches(row, pending.type, pending.source, pending.target); });
  busy_ = false;
  notifyListeners();
  if (callbacks_.onRelationshipDeleted) callbacks_.onRelationshipDeleted(pending.type, pending.source, pending.target);
}

// Deletes by type, source and target together, so other relationships between the same two
// entities stay. The local row goes only after the store call succeeded.
async::Future<void> MemoryNodeDetailsState::deleteRelationship(ResolvedRelationship relationship) {
  if (busy_) co_return;
  co_await async::bind(lifetime_);
  const std::string type = normalizedRelationshipType(relationship.relationshipType);
  const std::string source = relationship.source.id;
  const std::string target = relationship.target.id;
  begin();
  try {
    Json selector{{"source_entity_id", source}, {"target_entity_id", target}, {"relationship_type", type}};
    std::vector<Json> selectors{selector};
    co_await memoryDeleteRelationships(room_, memoryName_, namespace_, std::move(selectors));
  } catch (...) {
    fail();
    co_return;
  }
  std::erase_if(relationships_, [&](const Json& row) { return relationshipMatches(row, type, source, target); });
  busy_ = false;
  notifyListeners();
  if (callbacks_.onRelationshipDeleted) callbacks_.onRelationshipDeleted(type, source, target);
}

// False means either that another operation was running or that the delete failed; error_ is set
// by the latter. The record and rows are not cleared on success.
async::Future<bool> MemoryNodeDetailsState::deleteEntity() {
  if (busy_) co_return false;
  co_await async::bind(lifetime_);
  // Copied up front so that the callback reports the id that was sent to the store.
  const std::string id = entityId();
  begin();
  try {
    std::vector<std::string> ids{id};
    co_await memoryDeleteEntities(room_, memoryName_, namespace_, std::move(ids));
  } catch (...) {
    fail();
    co_return false;
  }
  busy_ = false;
  notifyListeners();
  if (callbacks_.onNodeDeleted) callbacks_.onNodeDeleted(id);
  co_return true;
}

// Fills the record from the node already at hand, so the getters have something to show while the
// reload runs. Absent optionals are written as null, which replaces the previous entity's values.
void MemoryNodeDetailsState::openRelated(const MemoryGraphNode& node) {
  if (busy_) return;
  record_["entity_id"] = node.id;
  record_["name"] = node.name;
  record_["entity_type"] = node.entityType;
  record_["context"] = nodeDetailsOptional(node.context);
  record_["confidence"] = nodeDetailsOptional(node.confidence);
  record_["score"] = nodeDetailsOptional(node.score);
  // Rows, error and pending delete belong to the entity being left, so they are dropped before the
  // new one loads.
  relationships_.clear();
  error_.reset();
  pendingDelete_.reset();
  // The future can be ignored because reload catches failures itself and reports them through
  // error_.
  refresh().ignore();
}

}  // namespace tandrel::studio
