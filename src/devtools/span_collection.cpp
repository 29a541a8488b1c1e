/*
 * Stores spans in a vector and links them by index, with one map from key to index and one from a
 * parent's key to its children. A child may come before its parent: its list is created under the
 * parent's key at once, and the parent adopts that list on arrival. Two vectors parallel to the
 * spans cache the link in both directions. Changes go through add and clear, which must keep these
 * structures in step.
 */
#include "devtools/span_collection.h"

#include <algorithm>

namespace tandrel::devtools {
namespace {

// One shared empty list, so that the lookups can return a reference when there are no children.
const std::vector<SpanCollection::Index>& spanNoChildren() {
  static const std::vector<SpanCollection::Index> none;
  return none;
}

}  // namespace

std::string spanKey(const std::string& traceId, const std::string& spanId) {
  std::string key;
  key.reserve(traceId.size() + 1 + spanId.size());
  key += traceId;
  key += '/';
  key += spanId;
  return key;
}

std::string spanKey(const Span& span) { return spanKey(span.traceId, span.spanId); }

bool hasParent(const Span& span) { return span.parentSpanId && !span.parentSpanId->empty(); }

bool SpanCollection::add(Span span) {
  std::string key = spanKey(span);
  const auto held = byKey_.find(key);
  if (held == byKey_.end()) {
    const Index index = spans_.size();
    spans_.push_back(std::move(span));
    parentOf_.push_back(kNoParent);
    childList_.push_back(nullptr);
    // Children that arrived first now have their parent.
    if (const auto waiting = children_.find(key); waiting != children_.end()) {
      // Takes over the waiting list and points each child back at the new index. If A, child of B,
      // arrives first, A has index 0 and no held parent; when B arrives as index 1, A's parent
      // becomes 1.
      childList_[index] = &waiting->second;
      for (const auto child : waiting->second) parentOf_[child] = index;
    }
    // The key is moved away here, so the search for waiting children has to come before this.
    byKey_.emplace(std::move(key), index);
    file(index);
    return true;
  }
  const Index index = held->second;
  Span& stored = spans_[index];
  if (stored == span) return false;
  const bool refiled = hasParent(stored) != hasParent(span) || (hasParent(span) && *stored.parentSpanId != *span.parentSpanId);
  // Under the same parent the span keeps its index, so its place among its
  // siblings stays; under another it goes to the end of the new list.
  if (refiled) unfile(index);
  // Unfiling finds the old list through the stored copy's parent id, so it must run before this
  // assignment, and filing after it.
  stored = std::move(span);
  if (refiled) file(index);
  return true;
}

// All six are emptied together, because they hold indices and pointers into one another.
void SpanCollection::clear() {
  spans_.clear();
  parentOf_.clear();
  childList_.clear();
  roots_.clear();
  children_.clear();
  byKey_.clear();
}

void SpanCollection::file(Index index) {
  const Span& span = spans_[index];
  if (!hasParent(span)) {
    roots_.push_back(index);
    parentOf_[index] = kNoParent;
    return;
  }
  const std::string parentKey = spanKey(span.traceId, *span.parentSpanId);
  auto [list, created] = children_.try_emplace(parentKey);
  list->second.push_back(index);
  const auto parent = byKey_.find(parentKey);
  parentOf_[index] = parent == byKey_.end() ? kNoParent : parent->second;
  // Needed only for a new list: an existing one was linked when it was created or when the parent
  // arrived.
  if (created && parent != byKey_.end()) childList_[parent->second] = &list->second;
}

void SpanCollection::unfile(Index index) {
  const Span& span = spans_[index];
  if (!hasParent(span)) {
    std::erase(roots_, index);
    return;
  }
  const auto list = children_.find(spanKey(span.traceId, *span.parentSpanId));
  if (list == children_.end()) return;
  std::erase(list->second, index);
  if (list->second.empty()) {
    // The parent's pointer is cleared before the list is erased, or it would dangle. A later child
    // then creates a new list and links it again.
    if (parentOf_[index] != kNoParent) childList_[parentOf_[index]] = nullptr;
    children_.erase(list);
  }
  parentOf_[index] = kNoParent;
}

// The returned list is live: adding a span can change it, and erasing it when its last child moves
// away ends the reference.
const std::vector<SpanCollection::Index>& SpanCollection::getChildren(const std::string& traceId,
                                                                       const std::string& parentSpanId) const {
  const auto list = children_.find(spanKey(traceId, parentSpanId));
  return list == children_.end() ? spanNoChildren() : list->second;
}

const std::vector<SpanCollection::Index>& SpanCollection::getChildren(const Span& parent) const {
  return getChildren(parent.traceId, parent.spanId);
}

const std::vector<SpanCollection::Index>& SpanCollection::getChildren(Index parent) const {
  // The index must be below size(); it is not checked.
  const auto* list = childList_[parent];
  return list ? *list : spanNoChildren();
}

const Span* SpanCollection::byKey(const std::string& key) const {
  const auto* index = indexOf(key);
  return index ? &spans_[*index] : nullptr;
}

const SpanCollection::Index* SpanCollection::indexOf(const std::string& key) const {
  const auto held = byKey_.find(key);
  return held == byKey_.end() ? nullptr : &held->second;
}

// Looks the parent up by key, so it also works for a span that is not in the collection.
bool SpanCollection::parentHeld(const Span& span) const {
  return hasParent(span) && byKey_.contains(spanKey(span.traceId, *span.parentSpanId));
}

// Scans all spans on each call, so a waiting child leaves the result as soon as its parent is
// added: with A waiting for root B the result is A, afterwards B.
std::vector<SpanCollection::Index> SpanCollection::topLevel() const {
  std::vector<Index> top;
  for (Index i = 0; i < spans_.size(); ++i) {
    if (!parentHeld(i)) top.push_back(i);
  }
  return top;
}

}  // namespace tandrel::devtools
