/*
 * Builds node and edge lists from recall results and query rows. Both builders collect nodes in a
 * MemoryGraphNodeMap and edges in a MemoryGraphEdgeMap, each a vector for the order plus an index
 * from key to place, and move the vectors out at the end. Recall items are read strictly, taking
 * only strings as ids and names, while query rows accept several key names and turn other values
 * into text. The text helpers have a quick path for ASCII and leave the rest to QString.
 */
#include "tandrel_studio/rooms/memory/memory_graph.h"

#include <QString>

#include <array>
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace tandrel::studio {
namespace {

constexpr const char* kUnknownType = "UNKNOWN";
constexpr const char* kRelatedTo = "RELATED_TO";

// A missing key gives a shared static null, so callers can keep the reference and need not tell an
// absent key from a null value.
const Json& valueAt(const Json& object, const char* key) {
  static const Json null;
  const auto found = json::field(object, key);
  return found.isPresent() ? *found.value : null;
}

std::optional<std::string> stringAt(const Json& object, const char* key) {
  const Json& value = valueAt(object, key);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::optional<double> numberAt(const Json& object, const char* key) {
  const Json& value = valueAt(object, key);
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

// The range from tab to carriage return, with the space, covers the ASCII characters
// QString::trimmed() strips, so the ASCII and the QString path trim alike.
bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isAscii(std::string_view text) {
  // No early exit, so the loop is vectorised: most texts are ASCII.
  unsigned char bits = 0;
  // One byte of 0x80 or more leaves the top bit set in the result; an empty text leaves 0 and
  // counts as ASCII.
  for (const char c : text) bits |= static_cast<unsigned char>(c);
  return bits < 0x80;
}

std::string_view trimmedAscii(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isAsciiSpace(text[begin])) ++begin;
  while (end > begin && isAsciiSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string trimmed(const std::string& text) {
  // Outside ASCII a space can take several bytes, such as the no-break space, so QString does the
  // trimming.
  if (!isAscii(text)) return QString::fromStdString(text).trimmed().toStdString();
  return std::string(trimmedAscii(text));
}

// asOptionalQueryText without a copy for ASCII texts: a view into the value,
// or into `scratch` holding the text otherwise.
std::optional<std::string_view> queryTextView(const Json& value, std::string& scratch) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (isAscii(text)) {
      const auto view = trimmedAscii(text);
      if (view.empty()) return std::nullopt;
      return view;
    }
  }
  // Reached by strings with non-ASCII characters and by values that are not strings. The view then
  // points into `scratch`, so views in use at the same time need a scratch each, and a view into
  // the value needs the value to stay alive.
  auto text = asOptionalQueryText(value);
  if (!text) return std::nullopt;
  scratch = std::move(*text);
  return scratch;
}

// Gives names that differ only in case or outer spaces the same id: "  Blue Whale " becomes
// "query-node:blue whale". Rows that carry no ids are joined to the same node this way.
std::string queryNameToNodeIdOf(std::string_view name) {
  static constexpr std::string_view prefix = "query-node:";
  if (!isAscii(name)) {
    const auto key = QString::fromUtf8(name.data(), qsizetype(name.size())).trimmed().toLower().toStdString();
    return std::string(prefix) + key;
  }
  const auto key = trimmedAscii(name);
  std::string id;
  id.reserve(prefix.size() + key.size());
  id.append(prefix);
  for (const char c : key) id.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  return id;
}

// No value leaves the target as it was, which is what lets a sparse row add to a node without
// blanking it.
void assignQueryText(std::string& to, std::optional<std::string_view> from) {
  if (from) to.assign(*from);
}

void assignQueryText(std::optional<std::string>& to, std::optional<std::string_view> from) {
  if (from) to.emplace(*from);
}

void mergeQueryNode(MemoryGraphNodeMap& nodes, const std::string& id, std::optional<std::string_view> name,
                    std::optional<std::string_view> entityType, std::optional<std::string_view> context,
                    std::optional<double> confidence) {
  // Merged in place: relationship rows name the same few endpoints again and
  // again, and a whole new node for each would copy every text it keeps.
  const auto [node, added] = nodes.slot(id);
  // A new node needs a name and a type, so the id and "UNKNOWN" stand in. A known node takes only
  // the values that are present. The score is not touched in either case.
  if (added) {
    node->name = name.value_or(id);
    node->entityType = entityType.value_or(kUnknownType);
    assignQueryText(node->context, context);
    node->confidence = confidence;
    return;
  }
  assignQueryText(node->name, name);
  assignQueryText(node->entityType, entityType);
  assignQueryText(node->context, context);
  if (confidence) node->confidence = confidence;
}

std::optional<std::string_view> queryTextViewOf(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return *text;
}

// The fields the query-row builder reads. A row is walked once and each key
// it has is filed here, so the row's keys are not searched (and hashed) for
// every name a value may go by.
enum class QueryRowKey : std::uint8_t {
  // The order must match kQueryRowKeyNames, since each value is used as an index there and in
  // values_. `count` stays last because it sizes both arrays.
  name, entityName, entityId, id, uuid, entityType, type, context, memory, confidence,
  sourceEntityName, sourceName, source, targetEntityName, targetName, target,
  sourceEntityId, sourceId, targetEntityId, targetId, relationshipType, relType, description, fact,
  count
};

constexpr std::array<std::string_view, std::size_t(QueryRowKey::count)> kQueryRowKeyNames{
    "name", "entity_name", "entity_id", "id", "uuid", "entity_type", "type", "context", "memory", "confidence",
    "source_entity_name", "source_name", "source", "target_entity_name", "target_name", "target",
    "source_entity_id", "source_id", "target_entity_id", "target_id", "relationship_type", "rel_type",
    "description", "fact"};

// Holds pointers into the row, not copies, so the row must outlive this object and stay unchanged.
// A row that is not an object has no fields.
class QueryRowFields final {
public:
  explicit QueryRowFields(const Json& row) {
    if (!row.is_object()) return;
    const auto& byLength = keysByLength();
    for (const auto& [key, value] : row.get_ref<const Json::object_t&>()) {
      // Guards the table lookup below: a key of 20 characters or more has no bucket, and no known
      // name is that long.
      if (key.size() >= byLength.size()) continue;
      for (const auto i : byLength[key.size()]) {
        if (kQueryRowKeyNames[i] == key) {
          // The first value met for a name is kept. The names are distinct, so the search can stop
          // at the match.
          if (!values_[i]) values_[i] = &value;
          break;
        }
      }
    }
  }

  [[nodiscard]] const Json& at(QueryRowKey key) const {
    static const Json null;
    const Json* value = values_[std::size_t(key)];
    return value ? *value : null;
  }

  // The first of the keys holding a text (see asOptionalQueryText), viewed
  // as queryTextView does.
  [[nodiscard]] std::optional<std::string_view> firstText(std::initializer_list<QueryRowKey> keys,
                                                          std::string& scratch) const {
    // The order of `keys` is the preference. A null or blank value does not end the search: with
    // "name" blank and "entity_name" set to "Whale", the result is "Whale".
    for (const auto key : keys) {
      if (const Json* value = values_[std::size_t(key)]) {
        if (auto text = queryTextView(*value, scratch)) return text;
      }
    }
    return std::nullopt;
  }

private:
  // The keys' places in kQueryRowKeyNames by their length, so that a key is
  // compared with the few names as long as it only.
  static const std::array<std::vector<std::uint8_t>, 20>& keysByLength() {
    // Built once, on first use. The bucket for length 4, for example, holds 0, 4, 6 and 23:
    // "name", "uuid", "type" and "fact".
    static const auto table = [] {
      std::array<std::vector<std::uint8_t>, 20> byLength;
      for (std::size_t i = 0; i < kQueryRowKeyNames.size(); ++i) {
        // The size is used as an index unchecked, so a name of 20 characters or more needs a
        // larger array here.
        byLength[kQueryRowKeyNames[i].size()].push_back(std::uint8_t(i));
      }
      return byLength;
    }();
    return table;
  }

  std::array<const Json*, std::size_t(QueryRowKey::count)> values_{};
};

// Edges by key, in first-met order; a later edge replaces in place.
class MemoryGraphEdgeMap final {
public:
  void put(MemoryGraphEdge edge) {
    key_.clear();
    edge.appendKey(key_);
    // edges_.size() is the place a new edge is about to take, so the push_back must follow
    // directly. For a known key try_emplace changes nothing and gives the earlier place.
    const auto [it, added] = index_.try_emplace(key_, edges_.size());
    if (added) {
      edges_.push_back(std::move(edge));
    } else {
      edges_[it->second] = std::move(edge);
    }
  }
  // Empties the vector but not index_, so it must be the last call on the map.
  [[nodiscard]] std::vector<MemoryGraphEdge> take() { return std::move(edges_); }

private:
  std::vector<MemoryGraphEdge> edges_;
  std::unordered_map<std::string, std::size_t> index_;
  // Reused for each key: only keys met for the first time are copied.
  std::string key_;
};

void addPlaceholder(MemoryGraphNodeMap& nodes, const std::string& id, const Json& relationship, const char* nameKey) {
  // put() would replace the whole node, so an entity already described must be left alone here.
  if (nodes.contains(id)) return;
  nodes.put({id, stringAt(relationship, nameKey).value_or(id), kUnknownType, std::nullopt, std::nullopt, std::nullopt});
}

}  // namespace

const MemoryGraphData& MemoryGraphData::none() {
  static const MemoryGraphData empty;
  return empty;
}

const MemoryGraphNode* MemoryGraphNodeMap::find(const std::string& id) const {
  const auto it = index_.find(id);
  // The pointer goes into the vector, so adding a node can invalidate it.
  return it == index_.end() ? nullptr : &nodes_[it->second];
}

void MemoryGraphNodeMap::put(MemoryGraphNode node) {
  // The id is copied into the index before the node is moved from. Unlike mergeQueryNode, a later
  // put replaces the node as a whole, so a value it lacks is lost.
  const auto [it, added] = index_.try_emplace(node.id, nodes_.size());
  if (added) {
    nodes_.push_back(std::move(node));
  } else {
    nodes_[it->second] = std::move(node);
  }
}

std::pair<MemoryGraphNode*, bool> MemoryGraphNodeMap::slot(const std::string& id) {
  const auto [it, added] = index_.try_emplace(id, nodes_.size());
  if (added) {
    // The name and type are still empty here; the caller fills them in when told the node is new.
    nodes_.emplace_back();
    nodes_.back().id = id;
  }
  return {&nodes_[it->second], added};
}

MemoryGraphData memoryGraphFromRecall(const Json& recall) {
  if (recall.is_null()) return MemoryGraphData::none();
  const auto items = asMapList(valueAt(recall, "items"));
  MemoryGraphNodeMap nodes;
  for (const auto& item : items) {
    const auto id = stringAt(item, "entity_id");
    const auto name = stringAt(item, "name");
    // An item without a string id and name makes no node, but its relationships are still read
    // below.
    if (!id || !name) continue;
    nodes.put({*id, *name, stringAt(item, "entity_type").value_or(kUnknownType), stringAt(item, "context"),
               numberAt(item, "confidence"), numberAt(item, "score")});
  }
  // A second pass, after all items are stored: nodes of items come first, and placeholders are
  // made only for ends that no item describes.
  MemoryGraphEdgeMap edges;
  for (const auto& item : items) {
    for (const auto& relationship : asMapList(valueAt(item, "relationships"))) {
      const auto source = stringAt(relationship, "source_entity_id");
      const auto target = stringAt(relationship, "target_entity_id");
      if (!source || !target) continue;
      addPlaceholder(nodes, *source, relationship, "source_entity_name");
      addPlaceholder(nodes, *target, relationship, "target_entity_name");
      edges.put({*source, *target, stringAt(relationship, "relationship_type").value_or(kRelatedTo),
                 stringAt(relationship, "description")});
    }
  }
  return {nodes.take(), edges.take()};
}

// One row can give an entity and a relationship. With {"source": "A", "target": "B", "type":
// "EATS"} there is no name or id, so no entity; the ends become "query-node:a" and "query-node:b",
// joined by an edge of type "EATS".
MemoryGraphData memoryGraphFromQueryRows(const std::vector<Json>& rows) {
  using K = QueryRowKey;
  MemoryGraphNodeMap nodes;
  MemoryGraphEdgeMap edges;
  const std::optional<std::string_view> unknown(kUnknownType);
  // Texts that are not plain ASCII strings are kept here while a row is read;
  // kept across rows so that their room is reused.
  std::array<std::string, 10> scratch;
  std::string id;
  for (const auto& row : rows) {
    const QueryRowFields fields(row);
    const auto name = fields.firstText({K::name, K::entityName}, scratch[0]);
    const auto givenId = fields.firstText({K::entityId, K::id, K::uuid}, scratch[1]);
    // A given id wins over one made from the name. With an id alone, a new node is named after it.
    if (givenId || name) {
      if (givenId) {
        id.assign(*givenId);
      } else {
        id = queryNameToNodeIdOf(*name);
      }
      mergeQueryNode(nodes, id, name, fields.firstText({K::entityType, K::type}, scratch[2]),
                     fields.firstText({K::context, K::memory}, scratch[3]),
                     asOptionalQueryDouble(fields.at(K::confidence)));
    }

    const auto sourceName = fields.firstText({K::sourceEntityName, K::sourceName, K::source}, scratch[4]);
    const auto targetName = fields.firstText({K::targetEntityName, K::targetName, K::target}, scratch[5]);
    const auto givenSourceId = fields.firstText({K::sourceEntityId, K::sourceId}, scratch[6]);
    const auto givenTargetId = fields.firstText({K::targetEntityId, K::targetId}, scratch[7]);
    // Each end needs an id or a name. Otherwise the row adds no edge, but the entity read above
    // stays.
    if (!(givenSourceId || sourceName) || !(givenTargetId || targetName)) continue;
    auto sourceId = givenSourceId ? std::string(*givenSourceId) : queryNameToNodeIdOf(*sourceName);
    auto targetId = givenTargetId ? std::string(*givenTargetId) : queryNameToNodeIdOf(*targetName);
    // Both ends are merged before the edge is put, so no edge lacks a node. The ids are moved into
    // the edge only after this last use.
    mergeQueryNode(nodes, sourceId, sourceName, unknown, std::nullopt, std::nullopt);
    mergeQueryNode(nodes, targetId, targetName, unknown, std::nullopt, std::nullopt);
    const auto type = fields.firstText({K::relationshipType, K::relType, K::type}, scratch[8]);
    const auto description = fields.firstText({K::description, K::fact, K::context}, scratch[9]);
    edges.put({std::move(sourceId), std::move(targetId), std::string(type.value_or(kRelatedTo)),
               description ? std::optional<std::string>(*description) : std::nullopt});
  }
  return {nodes.take(), edges.take()};
}

void putOrMergeQueryNode(MemoryGraphNodeMap& nodes, const std::string& id, const std::optional<std::string>& name,
                         const std::optional<std::string>& entityType, const std::optional<std::string>& context,
                         std::optional<double> confidence) {
  mergeQueryNode(nodes, id, queryTextViewOf(name), queryTextViewOf(entityType), queryTextViewOf(context), confidence);
}

std::optional<std::string> asOptionalQueryText(const Json& value) {
  if (value.is_null()) return std::nullopt;
  // A value that is not a string gives its JSON text: 42 becomes "42", and an empty list counts as
  // the text "[]".
  std::string text = trimmed(value.is_string() ? value.get_ref<const std::string&>() : value.dump());
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<double> asOptionalQueryDouble(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_number()) return value.get<double>();
  const std::string text = trimmed(value.is_string() ? value.get_ref<const std::string&>() : value.dump());
  if (text.empty()) return std::nullopt;
  double parsed = 0;
  const auto* begin = text.data();
  const auto* end = text.data() + text.size();
  // std::from_chars does not accept a leading plus, so it is skipped: "+0.5" gives 0.5. The check
  // for empty text above makes reading the first character valid.
  if (*begin == '+') ++begin;
  const auto [stop, error] = std::from_chars(begin, end, parsed);
  // The whole text must be a number within range: "0.9x" stops before the end and "1e999" is too
  // large for a double, so both give none.
  if (error != std::errc() || stop != end) return std::nullopt;
  return parsed;
}

std::string queryNameToNodeId(const std::string& name) { return queryNameToNodeIdOf(name); }

std::vector<Json> asMapList(const Json& value) {
  std::vector<Json> maps;
  if (!value.is_array()) return maps;
  for (const auto& element : value) {
    if (element.is_object()) maps.push_back(element);
  }
  return maps;
}

}  // namespace tandrel::studio
