/*
 * Reads the finished node graph: prints it, looks up map keys and gives callers typed access.
 * YamlValue checks the kind of its node and hands key lookups to YamlMap, whose lookups go through
 * probe, each with its own hash and match. Nodes found are wrapped with the owner of the load, so
 * the results keep it alive. A value without a node counts as null in kind, printing, equality and
 * hashing.
 */
#include "yaml/yaml_node.h"

#include "core/errors.h"
#include "yaml/deep_equality.h"
#include "yaml/map_index.h"
#include "yaml/node_arena.h"
#include "yaml/scalar_text.h"

#include <algorithm>

namespace tandrel {

SourceSpan YamlNode::span() const { return {arena_->source(), span_.start, span_.end}; }


namespace {

// Writes the text form; aliases are followed, so the walk is bounded like the
// JSON conversion: a collection met again inside itself, nesting beyond the
// limit, and nodes beyond the budget print as "...".
class TextWriter final {
public:
  explicit TextWriter(std::size_t budget) : budget_(budget) {}

  void write(const YamlNode& node, std::string& out) {
    // Each node written costs one visit, map keys included. Once the budget is spent, the nodes
    // still to come print as "..." and the open brackets are still closed.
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
    // For `&a [1, *a]` the list is already on path_ when the alias is reached, so the text is "[1,
    // [...]]". The path holds only open collections, so one shared by two siblings is not cut off
    // as a cycle.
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

// Maps.

template <class Match>
const YamlMap::Entry* YamlMap::probe(std::uint64_t hash, Match&& match) const {
  const auto index = yaml::probeMapIndex({hashes_, entries_.size()}, table_, hash,
                                         [&](std::size_t i) { return match(entries_[i]); });
  return index < 0 ? nullptr : &entries_[std::size_t(index)];
}

const YamlMap::Entry* YamlMap::findPlain(const YamlNode& key, std::uint64_t hash) const {
  return probe(hash, [&](const Entry& entry) { return yaml::plainEquals(*entry.key, key); });
}

const YamlNode* YamlMap::find(const YamlNode& key) const {
  yaml::DeepEquals equals;
  const auto* entry = probe(yaml::deepHash(key), [&](const Entry& e) { return equals(*e.key, key); });
  return entry ? entry->value : nullptr;
}

// stringHash must agree with the hash stored for a text key, or this would miss keys that are
// there. Only text matches: the number key 1 is not found under "1".
const YamlNode* YamlMap::find(std::string_view key) const {
  const auto* entry = probe(yaml::stringHash(key), [&](const Entry& e) {
    const auto* scalar = e.key->asScalar();
    if (!scalar) return false;
    const auto* text = std::get_if<std::string_view>(&scalar->value());
    return text && *text == key;
  });
  return entry ? entry->value : nullptr;
}

// The deep hash serves here too, because plainly equal keys are also deeply equal. The reverse
// fails for NaN: find can return its value while this returns false.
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
  // The cases are the positions of the alternatives in YamlScalarValue, so a change of their order
  // there must be followed here.
  switch (node_->asScalar()->value().index()) {
    case 0: return YamlValueKind::null;
    case 1: return YamlValueKind::boolean;
    case 2: return YamlValueKind::integer;
    case 3: return YamlValueKind::floating;
    default: return YamlValueKind::string;
  }
}

namespace {

// Nothing is converted: asDouble on the integer 3 throws TypeError, and so does reading a
// collection or a value without a node as a scalar.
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
std::string_view YamlValue::asString() const { return scalarAs<std::string_view>(node_, "a string"); }

const YamlList& YamlValue::asList() const {
  if (!node_ || !node_->asList()) throw TypeError("YAML value is not a list");
  return *node_->asList();
}

const YamlMap& YamlValue::asMap() const {
  if (!node_ || !node_->asMap()) throw TypeError("YAML value is not a map");
  return *node_->asMap();
}

// A scalar or a null falls through to asMap, which throws TypeError.
std::size_t YamlValue::size() const {
  if (node_ && node_->asList()) return node_->asList()->size();
  return asMap().size();
}

YamlValue YamlValue::operator[](std::size_t index) const {
  const auto& list = asList();
  if (index >= list.size()) throw RangeError("YAML list index out of range");
  return wrap(list.nodes()[index]);
}

// A missing key and a key whose value is null both read as null; only the missing one gives a
// value whose node() is null.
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

// With a node on one side only, the two are equal just when that node is a null scalar, so
// YamlValue() equals a null read from a document.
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

// A value without a node takes the scalar hash of null, since deepEquals holds it equal to a null
// scalar and equal values must hash alike.
std::uint64_t deepHashCode(const YamlValue& value) {
  return value.node() ? yaml::deepHash(*value.node()) : yaml::scalarHash(nullptr);
}

}  // namespace tandrel
