#pragma once

// Owner of every node of one load, of the texts the load made, and of the
// source text their spans and views refer to. Nodes are made in place and
// never move or change afterwards; they are all released together.

#include "yaml/arena.h"
#include "yaml/yaml_node.h"

#include <limits>
#include <stdexcept>

namespace tandrel::yaml {

class NodeArena final {
public:
  // Nodes take about six times the text of a document of short scalars (a
  // mapping entry is two nodes and an entry for a dozen bytes of text); a
  // document of long texts takes less, and pages it does not touch cost
  // nothing.
  explicit NodeArena(std::shared_ptr<const SourceFile> source)
      : source_(std::move(source)), memory_(source_->text().size() * 6) {}
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  [[nodiscard]] const std::shared_ptr<const SourceFile>& source() const { return source_; }
  [[nodiscard]] std::size_t nodeCount() const { return count_; }
  // Where the load's texts and child arrays go.
  [[nodiscard]] Arena& memory() { return memory_; }

  YamlScalar* makeScalar(Span span, YamlScalarValue value) {
    return memory_.make<YamlScalar>(NodeKey(), *this, nextIndex(), span, std::move(value));
  }
  YamlList* makeList(Span span) { return memory_.make<YamlList>(NodeKey(), *this, nextIndex(), span); }
  YamlMap* makeMap(Span span) { return memory_.make<YamlMap>(NodeKey(), *this, nextIndex(), span); }

private:
  std::uint32_t nextIndex() {
    if (count_ == std::numeric_limits<std::uint32_t>::max()) throw std::length_error("too many YAML nodes");
    return count_++;
  }

  std::shared_ptr<const SourceFile> source_;
  Arena memory_;
  std::uint32_t count_ = 0;
};

}  // namespace tandrel::yaml
