#pragma once

// The spans of a room's "otel.trace" events, one copy each: a span is known
// by its trace id and span id ("trace/span"), held in the order it first
// arrived, and replaced in place when a changed copy arrives (a span sent
// while running and again with its end and status). Children are filed by
// their trace id and parent span id, so two traces that reuse a parent id
// keep their children apart. A parent id that is absent or empty makes a
// root; a span whose parent has not arrived is filed under it all the same
// and listed at the top (`topLevel`) until the parent arrives.

#include "devtools/otlp_records.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace tandrel::devtools {

// "traceId/spanId".
[[nodiscard]] std::string spanKey(const Span& span);
[[nodiscard]] std::string spanKey(const std::string& traceId, const std::string& spanId);
// Whether the span names a parent (a present, non-empty parent span id).
[[nodiscard]] bool hasParent(const Span& span);

class SpanCollection final {
public:
  using Index = std::size_t;

  // Inserts or replaces the span; false when an equal copy was held already
  // (one comparison, nothing changes).
  bool add(Span span);
  void clear();

  // Every span in order of first arrival; indices stay valid until `clear`.
  [[nodiscard]] const std::vector<Span>& spans() const { return spans_; }
  [[nodiscard]] std::size_t size() const { return spans_.size(); }
  [[nodiscard]] const Span& at(Index index) const { return spans_[index]; }
  // The spans without a parent, in order of first arrival.
  [[nodiscard]] const std::vector<Index>& roots() const { return roots_; }
  // The spans filed under `parentSpanId` of that trace, in order of arrival
  // under it (a re-filed span goes last).
  [[nodiscard]] const std::vector<Index>& getChildren(const std::string& traceId, const std::string& parentSpanId) const;
  [[nodiscard]] const std::vector<Index>& getChildren(const Span& parent) const;
  [[nodiscard]] const std::vector<Index>& getChildren(Index parent) const;
  // The span of a key, or null.
  [[nodiscard]] const Span* byKey(const std::string& key) const;
  [[nodiscard]] const Index* indexOf(const std::string& key) const;
  // Whether the span's parent is held (false for a root).
  [[nodiscard]] bool parentHeld(const Span& span) const;
  [[nodiscard]] bool parentHeld(Index index) const { return parentOf_[index] != kNoParent; }
  // The held parent of a span whose parent is held.
  [[nodiscard]] Index parentOf(Index index) const { return parentOf_[index]; }
  // What the tree starts from: the roots and the spans whose parent has not
  // arrived, in order of first arrival.
  [[nodiscard]] std::vector<Index> topLevel() const;

private:
  static constexpr Index kNoParent = Index(-1);

  void file(Index index);
  void unfile(Index index);

  std::vector<Span> spans_;
  // By index, so that the tree is walked without building keys: the held
  // parent (kNoParent for a root or a parent not held) and the list filed
  // under the span (null for none). The lists are nodes of `children_`,
  // which stay where they are until erased.
  std::vector<Index> parentOf_;
  std::vector<std::vector<Index>*> childList_;
  std::vector<Index> roots_;
  std::unordered_map<std::string, std::vector<Index>> children_;
  std::unordered_map<std::string, Index> byKey_;
};

}  // namespace tandrel::devtools
