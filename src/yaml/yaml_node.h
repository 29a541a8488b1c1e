#pragma once

// The nodes a YAML load builds, and `YamlValue`, the plain value callers walk.
//
// A load builds a graph, not a tree: an alias is a second reference to a node
// that already exists, and an alias inside a collection to that collection's
// own anchor makes a cycle. All nodes of a load belong to one arena, which
// every `YamlValue` and `YamlDocument` keeps alive; nodes never change after
// the load. Texts are views: into the source text the arena keeps, or into
// the arena itself where escapes or folding made a text of their own. A view
// taken from a value stays valid while some value or document of the same
// load is alive.

#include "yaml/source_span.h"
#include "yaml/token.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tandrel {

class YamlScalar;
class YamlList;
class YamlMap;
class YamlValue;

namespace yaml {
class NodeArena;
class DeepEquals;
class Loader;
// Only the arena makes nodes.
class NodeKey final {
  friend class NodeArena;
  NodeKey() = default;
};
}  // namespace yaml

enum class YamlNodeKind { scalar, list, map };

class YamlNode {
public:
  YamlNode(const YamlNode&) = delete;
  YamlNode& operator=(const YamlNode&) = delete;

  [[nodiscard]] YamlNodeKind kind() const { return kind_; }
  [[nodiscard]] SourceSpan span() const;
  [[nodiscard]] yaml::Span offsets() const { return span_; }
  [[nodiscard]] const YamlScalar* asScalar() const;
  [[nodiscard]] const YamlList* asList() const;
  [[nodiscard]] const YamlMap* asMap() const;
  // The text form: a scalar's value, a list as "[a, b]", a map as
  // "{k: v, k2: v2}"; a collection met again inside itself prints as "[...]"
  // or "{...}", and what lies beyond the alias expansion budget as "...".
  [[nodiscard]] std::string toString() const;
  // Ordinal of the node in its load (0, 1, 2, ...).
  [[nodiscard]] std::uint32_t index() const { return index_; }

protected:
  YamlNode(YamlNodeKind kind, const yaml::NodeArena& arena, std::uint32_t index, yaml::Span span)
      : kind_(kind), index_(index), arena_(&arena), span_(span) {}
  ~YamlNode() = default;

private:
  friend class yaml::Loader;

  YamlNodeKind kind_;
  std::uint32_t index_;
  const yaml::NodeArena* arena_;
  yaml::Span span_;
};

// null, a boolean, a 64-bit integer, a double or a UTF-8 string.
using YamlScalarValue = std::variant<std::nullptr_t, bool, std::int64_t, double, std::string_view>;

class YamlScalar final : public YamlNode {
public:
  YamlScalar(yaml::NodeKey, const yaml::NodeArena& arena, std::uint32_t index, yaml::Span span,
             YamlScalarValue value)
      : YamlNode(YamlNodeKind::scalar, arena, index, span), value_(std::move(value)) {}

  [[nodiscard]] const YamlScalarValue& value() const { return value_; }

private:
  YamlScalarValue value_;
};

class YamlList final : public YamlNode {
public:
  YamlList(yaml::NodeKey, const yaml::NodeArena& arena, std::uint32_t index, yaml::Span span)
      : YamlNode(YamlNodeKind::list, arena, index, span) {}

  // The item nodes in document order.
  [[nodiscard]] std::span<const YamlNode* const> nodes() const { return nodes_; }
  [[nodiscard]] std::size_t size() const { return nodes_.size(); }

private:
  friend class yaml::Loader;
  std::span<const YamlNode* const> nodes_;
};

// A mapping: entries in document order, keys unique by deep equality (so
// `1` and `1.0` are the same key, and so are two NaNs).
class YamlMap final : public YamlNode {
public:
  struct Entry {
    const YamlNode* key;
    const YamlNode* value;
  };

  YamlMap(yaml::NodeKey, const yaml::NodeArena& arena, std::uint32_t index, yaml::Span span)
      : YamlNode(YamlNodeKind::map, arena, index, span) {}

  [[nodiscard]] std::span<const Entry> nodes() const { return entries_; }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  // The value node of the entry whose key is deeply equal to `key`, or null.
  [[nodiscard]] const YamlNode* find(const YamlNode& key) const;
  // The value node under a text key, or null.
  [[nodiscard]] const YamlNode* find(std::string_view key) const;
  // Whether a key is plainly equal to `key`: numbers numerically, text by
  // content, NaN equal to nothing, collections only when the very same node.
  [[nodiscard]] bool containsKey(const YamlNode& key) const;

private:
  friend class yaml::Loader;
  friend class yaml::DeepEquals;

  [[nodiscard]] const Entry* findPlain(const YamlNode& key, std::uint64_t hash) const;
  template <class Match>
  [[nodiscard]] const Entry* probe(std::uint64_t hash, Match&& match) const;

  // The loader fills these in once the mapping has ended, with keys already
  // unique.
  std::span<const Entry> entries_;
  const std::uint64_t* hashes_ = nullptr;  // of the keys, by entry
  std::span<const std::uint32_t> table_;   // see map_index.h; empty for small maps
};

enum class YamlValueKind { null, boolean, integer, floating, string, list, map };

// The plain value of a node: a scalar's value, or the list or map itself.
// Holds the load's nodes alive. Reading a value as the wrong kind throws
// TypeError.
class YamlValue final {
public:
  // null, with no node.
  YamlValue() = default;
  YamlValue(std::shared_ptr<const yaml::NodeArena> owner, const YamlNode* node)
      : owner_(std::move(owner)), node_(node) {}

  [[nodiscard]] YamlValueKind kind() const;
  [[nodiscard]] bool isNull() const { return kind() == YamlValueKind::null; }
  [[nodiscard]] bool isBool() const { return kind() == YamlValueKind::boolean; }
  [[nodiscard]] bool isInt() const { return kind() == YamlValueKind::integer; }
  [[nodiscard]] bool isDouble() const { return kind() == YamlValueKind::floating; }
  [[nodiscard]] bool isString() const { return kind() == YamlValueKind::string; }
  [[nodiscard]] bool isList() const { return kind() == YamlValueKind::list; }
  [[nodiscard]] bool isMap() const { return kind() == YamlValueKind::map; }

  [[nodiscard]] bool asBool() const;
  [[nodiscard]] std::int64_t asInt() const;
  [[nodiscard]] double asDouble() const;
  // A view that stays valid while a value or document of this load lives.
  [[nodiscard]] std::string_view asString() const;
  [[nodiscard]] const YamlList& asList() const;
  [[nodiscard]] const YamlMap& asMap() const;

  // Lists and maps: the number of items or entries.
  [[nodiscard]] std::size_t size() const;
  // List item i (RangeError past the end).
  [[nodiscard]] YamlValue operator[](std::size_t index) const;
  // Map lookup; null when the key is not there.
  [[nodiscard]] YamlValue operator[](std::string_view key) const;
  [[nodiscard]] YamlValue get(const YamlValue& key) const;
  // Map entries as values, in document order.
  [[nodiscard]] std::vector<std::pair<YamlValue, YamlValue>> entries() const;

  // The node (null for a value made without one), and its span.
  [[nodiscard]] const YamlNode* node() const { return node_; }
  [[nodiscard]] std::string toString() const;

private:
  [[nodiscard]] YamlValue wrap(const YamlNode* node) const { return {owner_, node}; }

  std::shared_ptr<const yaml::NodeArena> owner_;
  const YamlNode* node_ = nullptr;
};

// One document: its root node and its span.
class YamlDocument final {
public:
  YamlDocument(std::shared_ptr<const yaml::NodeArena> arena, const YamlNode* contents,
               yaml::Span span)
      : arena_(std::move(arena)), contents_(contents), span_(span) {}

  [[nodiscard]] const YamlNode& contentsNode() const { return *contents_; }
  [[nodiscard]] YamlValue contents() const { return {arena_, contents_}; }
  [[nodiscard]] SourceSpan span() const;
  [[nodiscard]] const yaml::NodeArena& arena() const { return *arena_; }
  [[nodiscard]] std::string toString() const { return contents_->toString(); }

private:
  std::shared_ptr<const yaml::NodeArena> arena_;
  const YamlNode* contents_;
  yaml::Span span_;
};

inline const YamlScalar* YamlNode::asScalar() const {
  return kind_ == YamlNodeKind::scalar ? static_cast<const YamlScalar*>(this) : nullptr;
}
inline const YamlList* YamlNode::asList() const {
  return kind_ == YamlNodeKind::list ? static_cast<const YamlList*>(this) : nullptr;
}
inline const YamlMap* YamlNode::asMap() const {
  return kind_ == YamlNodeKind::map ? static_cast<const YamlMap*>(this) : nullptr;
}

// Deep equality of two values: lists item by item, maps entry by entry in
// any order, numbers numerically (NaN equal to NaN), cycles met on both sides
// at the same depth are equal.
[[nodiscard]] bool deepEquals(const YamlValue& a, const YamlValue& b);
// A hash consistent with deepEquals.
[[nodiscard]] std::uint64_t deepHashCode(const YamlValue& value);

}  // namespace tandrel
