#pragma once

// Owner of every node of one load, and of the source text their spans
// refer to. Nodes are made in place and never move or change afterwards.

#include "yaml/yaml_node.h"

#include <deque>
#include <limits>
#include <stdexcept>

namespace tandrel::yaml {

class NodeArena final {
public:
  explicit NodeArena(std::shared_ptr<const SourceFile> source) : source_(std::move(source)) {}
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  [[nodiscard]] const std::shared_ptr<const SourceFile>& source() const { return source_; }
  [[nodiscard]] std::size_t nodeCount() const { return count_; }

  YamlScalar* makeScalar(Span span, YamlScalarValue&& value) {
    return &scalars_.emplace_back(NodeKey(), *this, nextIndex(), span, std::move(value));
  }
  YamlList* makeList(Span span) { return &lists_.emplace_back(NodeKey(), *this, nextIndex(), span); }
  YamlMap* makeMap(Span span) { return &maps_.emplace_back(NodeKey(), *this, nextIndex(), span); }

private:
  std::uint32_t nextIndex() {
    if (count_ == std::numeric_limits<std::uint32_t>::max()) throw std::length_error("too many YAML nodes");
    return count_++;
  }

  std::shared_ptr<const SourceFile> source_;
  std::deque<YamlScalar> scalars_;
  std::deque<YamlList> lists_;
  std::deque<YamlMap> maps_;
  std::uint32_t count_ = 0;
};

}  // namespace tandrel::yaml
