#pragma once

// Builds nodes from the parser's events, one document at a time: resolves
// scalars, registers anchors and follows aliases, and rejects duplicate keys.

#include "yaml/deep_equality.h"
#include "yaml/node_arena.h"
#include "yaml/parser.h"
#include "yaml/yaml_node.h"

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tandrel::yaml {

class Loader final {
public:
  // Reads the stream start.
  explicit Loader(std::string_view text);

  // The next document, or none at the end of the stream.
  std::optional<YamlDocument> load();
  // The span read so far.
  [[nodiscard]] Span span() const { return span_; }
  [[nodiscard]] const std::shared_ptr<NodeArena>& arena() const { return arena_; }

private:
  // Recursive once per nesting level: keeps one event per level on the stack.
  const YamlNode* loadNode(Event& event, std::size_t depth);
  const YamlNode* loadAlias(const Event& event);
  const YamlNode* loadScalar(Event& event);
  const YamlNode* loadSequence(const Event& event, std::size_t depth);
  const YamlNode* loadMapping(const Event& event, std::size_t depth);
  void registerAnchor(const Event& event, const YamlNode* node);
  [[noreturn]] void fail(const std::string& message, Span span) const;

  std::shared_ptr<NodeArena> arena_;
  Parser parser_;
  std::unordered_map<std::string_view, const YamlNode*> anchors_;
  Span span_;
  DeepEquals equals_;
  // The children of the collections being read, innermost last; a
  // collection's stretch is copied into the arena when it ends.
  std::vector<const YamlNode*> items_;
  std::vector<YamlMap::Entry> entries_;
  std::vector<std::uint64_t> hashes_;
  // The key index of the mapping being read at each depth (reused).
  std::deque<std::vector<std::uint32_t>> indexes_;
};

}  // namespace tandrel::yaml
