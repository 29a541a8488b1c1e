#include "yaml/yaml_node.h"

#include "core/errors.h"
#include "yaml/deep_equality.h"
#include "yaml/node_arena.h"
#include "yaml/scalar_text.h"

#include <algorithm>

namespace tandrel {

SourceSpan YamlNode::span() const { return {arena_->source(), span_.start, span_.end}; }

const YamlScalar* YamlNode::asScalar() const {
  return kind_ == YamlNodeKind::scalar ? static_cast<const YamlScalar*>(this) : nullptr;
}
const YamlList* YamlNode::asList() const {
  return kind_ == YamlNodeKind::list ? static_cast<const YamlList*>(this) : nullptr;
}
const YamlMap* YamlNode::asMap() const {
  return kind_ == YamlNodeKind::map ? static_cast<const YamlMap*>(this) : nullptr;
}

namespace {

// Writes the text form; aliases are followed, so the walk is bounded like the
// JSON conversion: a collection met again inside itself, nesting beyond the
// limit, and nodes beyond the budget print as "...".
class TextWriter final {
public:
  explicit TextWriter(std::size_t budget) : budget_(budget) {}

  void write(const YamlNode& node, std::string& out) {
    if (budget_ == 0) {
      out += "...";
      return;
    }
    --budget_;
    if (const auto* scalar = node.asScalar()) {
      out += yaml::scalarText(scalar->value());
      return;
    }
    const bool isList = node.kind() == YamlNodeKind::list;
    if (std::find(path_.begin(), path_.end(), &node) != path_.end() ||
        path_.size() >= yaml::kMaxNestingDepth) {
      out += isList ? "[...]" : "{...}";
      return;
    }
    path_.push_back(&node);
    out += isList ? '[' : '{';
    bool first = true;
    if (isList) {
      for (const auto* item : node.asList()->nodes()) {
        if (!first) out += ", ";
        first = false;
        write(*item, out);
      }
    } else {
      for (const auto& entry : node.asMap()->nodes()) {
        if (!first) out += ", ";
        first = false;
        write(*entry.key, out);
        out += ": ";
        write(*entry.value, out);
      }
    }
    out += isList ? ']' : '}';
    path_.pop_back();
  }

private:
  std::vector<const YamlNode*> path_;
  std::size_t budget_;
};

}  // namespace

std::string YamlNode::toString() const {
  TextWriter writer(arena_->nodeCount() + yaml::kMaxAliasExpansion);
  std::string out;
  writer.write(*this, out);
  return out;
}

// Maps: entries in order, plus an open-addressing index over their key
// hashes once the map is no longer small.

namespace {
constexpr std::size_t kIndexFrom = 8;
}

template <class Match>
const YamlMap::Entry* YamlMap::probe(std::uint64_t hash, Match&& match) const {
  if (table_.empty()) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (hashes_[i] == hash && match(entries_[i])) return &entries_[i];
    }
    return nullptr;
  }
  const auto mask = table_.size() - 1;
  for (auto slot = std::size_t(hash) & mask; table_[slot] != 0; slot = (slot + 1) & mask) {
    const auto index = table_[slot] - 1;
    if (hashes_[index] == hash && match(entries_[index])) return &entries_[index];
  }
  return nullptr;
}

void YamlMap::rebuildTable() {
  std::size_t capacity = 16;
  while (capacity < entries_.size() * 4) capacity *= 2;
  table_.assign(capacity, 0);
  const auto mask = capacity - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    auto slot = std::size_t(hashes_[i]) & mask;
    while (table_[slot] != 0) slot = (slot + 1) & mask;
    table_[slot] = std::uint32_t(i + 1);
  }
}

const YamlMap::Entry* YamlMap::findDeep(const YamlNode& key, std::uint64_t hash,
                                        yaml::DeepEquals& equals) const {
  return probe(hash, [&](const Entry& entry) { return equals(*entry.key, key); });
}

const YamlMap::Entry* YamlMap::findPlain(const YamlNode& key, std::uint64_t hash) const {
  return probe(hash, [&](const Entry& entry) { return yaml::plainEquals(*entry.key, key); });
}

bool YamlMap::insert(const YamlNode* key, const YamlNode* value, yaml::DeepEquals& equals) {
  const auto hash = yaml::deepHash(*key);
  if (findDeep(*key, hash, equals)) return false;
  entries_.push_back({key, value});
  hashes_.push_back(hash);
  if (entries_.size() >= kIndexFrom) {
    if (table_.empty() || entries_.size() * 2 > table_.size()) {
      rebuildTable();
    } else {
      const auto mask = table_.size() - 1;
      auto slot = std::size_t(hash) & mask;
      while (table_[slot] != 0) slot = (slot + 1) & mask;
      table_[slot] = std::uint32_t(entries_.size());
    }
  }
  return true;
}

const YamlNode* YamlMap::find(const YamlNode& key) const {
  yaml::DeepEquals equals;
  const auto* entry = findDeep(key, yaml::deepHash(key), equals);
  return entry ? entry->value : nullptr;
}

const YamlNode* YamlMap::find(std::string_view key) const {
  const auto* entry = probe(yaml::stringHash(key), [&](const Entry& e) {
    const auto* scalar = e.key->asScalar();
    if (!scalar) return false;
    const auto* text = std::get_if<std::string>(&scalar->value());
    return text && *text == key;
  });
  return entry ? entry->value : nullptr;
}

bool YamlMap::containsKey(const YamlNode& key) const {
  return findPlain(key, yaml::deepHash(key)) != nullptr;
}

// Values.

YamlValueKind YamlValue::kind() const {
  if (!node_) return YamlValueKind::null;
  switch (node_->kind()) {
    case YamlNodeKind::list: return YamlValueKind::list;
    case YamlNodeKind::map: return YamlValueKind::map;
    case YamlNodeKind::scalar: break;
  }
  switch (node_->asScalar()->value().index()) {
    case 0: return YamlValueKind::null;
    case 1: return YamlValueKind::boolean;
    case 2: return YamlValueKind::integer;
    case 3: return YamlValueKind::floating;
    default: return YamlValueKind::string;
  }
}

namespace {

template <class T>
const T& scalarAs(const YamlNode* node, const char* expected) {
  if (node) {
    if (const auto* scalar = node->asScalar()) {
      if (const auto* value = std::get_if<T>(&scalar->value())) return *value;
    }
  }
  throw TypeError(std::string("YAML value is not ") + expected);
}

}  // namespace

bool YamlValue::asBool() const { return scalarAs<bool>(node_, "a boolean"); }
std::int64_t YamlValue::asInt() const { return scalarAs<std::int64_t>(node_, "an integer"); }
double YamlValue::asDouble() const { return scalarAs<double>(node_, "a double"); }
const std::string& YamlValue::asString() const { return scalarAs<std::string>(node_, "a string"); }

const YamlList& YamlValue::asList() const {
  if (!node_ || !node_->asList()) throw TypeError("YAML value is not a list");
  return *node_->asList();
}

const YamlMap& YamlValue::asMap() const {
  if (!node_ || !node_->asMap()) throw TypeError("YAML value is not a map");
  return *node_->asMap();
}

std::size_t YamlValue::size() const {
  if (node_ && node_->asList()) return node_->asList()->size();
  return asMap().size();
}

YamlValue YamlValue::operator[](std::size_t index) const {
  const auto& list = asList();
  if (index >= list.size()) throw RangeError("YAML list index out of range");
  return wrap(list.nodes()[index]);
}

YamlValue YamlValue::operator[](std::string_view key) const { return wrap(asMap().find(key)); }

YamlValue YamlValue::get(const YamlValue& key) const {
  const auto& map = asMap();
  if (key.node_) return wrap(map.find(*key.node_));
  // A value made without a node is null: find a null key.
  for (const auto& entry : map.nodes()) {
    const auto* scalar = entry.key->asScalar();
    if (scalar && std::holds_alternative<std::nullptr_t>(scalar->value())) return wrap(entry.value);
  }
  return {};
}

std::vector<std::pair<YamlValue, YamlValue>> YamlValue::entries() const {
  std::vector<std::pair<YamlValue, YamlValue>> out;
  for (const auto& entry : asMap().nodes()) out.emplace_back(wrap(entry.key), wrap(entry.value));
  return out;
}

std::string YamlValue::toString() const { return node_ ? node_->toString() : "null"; }

SourceSpan YamlDocument::span() const { return {arena_->source(), span_.start, span_.end}; }

bool deepEquals(const YamlValue& a, const YamlValue& b) {
  if (!a.node() || !b.node()) {
    const auto* other = a.node() ? a.node() : b.node();
    if (!other) return true;
    const auto* scalar = other->asScalar();
    return scalar && std::holds_alternative<std::nullptr_t>(scalar->value());
  }
  yaml::DeepEquals equals;
  return equals(*a.node(), *b.node());
}

std::uint64_t deepHashCode(const YamlValue& value) {
  return value.node() ? yaml::deepHash(*value.node()) : yaml::scalarHash(nullptr);
}

}  // namespace tandrel
