/*
 * Pulls events from the parser and builds the document's nodes in the arena, recursing once per
 * collection level. Children gather on stacks shared by all open collections: a collection notes
 * the stack size as its base, pushes above it, and at its end copies its stretch into the arena
 * and cuts the stack back. Anchors map to node pointers, so an alias gives the anchored node
 * itself and not a copy. Each load() reads one document.
 */
#include "yaml/loader.h"

#include "core/errors.h"
#include "yaml/map_index.h"
#include "yaml/nesting.h"
#include "yaml/scalar_resolution.h"
#include "yaml/yaml_exception.h"

namespace tandrel::yaml {
namespace {

std::shared_ptr<NodeArena> makeArena(std::string_view text) {
  // The text is copied, so the nodes' views do not depend on the caller's buffer.
  return std::make_shared<NodeArena>(std::make_shared<SourceFile>(std::string(text)));
}

}  // namespace

Loader::Loader(std::string_view text)
    : arena_(makeArena(text)), parser_(arena_->source(), arena_->memory()) {
  span_ = parser_.parse().span;
}

void Loader::fail(const std::string& message, Span span) const {
  throw YamlException(message, parser_.sourceSpan(span));
}

std::optional<YamlDocument> Loader::load() {
  // Asking the parser for an event after the stream end would throw, so further calls stop here.
  if (parser_.isDone()) return std::nullopt;
  auto event = parser_.parse();
  if (event.type == EventType::streamEnd) {
    span_ = span_.expand(event.span);
    return std::nullopt;
  }
  const auto start = event.span;
  auto rootEvent = parser_.parse();
  const auto* root = loadNode(rootEvent, 0);
  const auto end = parser_.parse();
  const auto span = start.expand(end.span);
  span_ = span_.expand(span);
  // Anchors hold for one document: an alias to an anchor of an earlier document is undefined.
  anchors_.clear();
  return YamlDocument(arena_, root, span);
}

const YamlNode* Loader::loadNode(Event& event, std::size_t depth) {
  switch (event.type) {
    case EventType::alias: return loadAlias(event);
    case EventType::scalar: return loadScalar(event);
    case EventType::sequenceStart: return loadSequence(event, depth);
    case EventType::mappingStart: return loadMapping(event, depth);
    default: throw StateError("Unexpected event " + event.toString());
  }
}

const YamlNode* Loader::loadAlias(const Event& event) {
  const auto it = anchors_.find(event.value);
  if (it == anchors_.end()) fail("Undefined alias.", event.span);
  return it->second;
}

void Loader::registerAnchor(const Event& event, const YamlNode* node) {
  // A repeated anchor name replaces the earlier one; aliases already resolved keep the older node.
  if (event.anchor) anchors_[*event.anchor] = node;
}

const YamlNode* Loader::loadScalar(Event& event) {
  YamlScalarValue value;
  // Only plain scalars arrive without a tag, so 12 may become a number while "12" in quotes stays
  // text.
  if (!event.tag) {
    if (auto parsed = tryParseScalar(event.value)) value = *parsed;
    else value = event.value;
  } else if (*event.tag == "!" || *event.tag == "tag:yaml.org,2002:str") {
    value = event.value;
  } else if (*event.tag == "tag:yaml.org,2002:null") {
    auto parsed = parseNull(event.value);
    if (!parsed) fail("Invalid null scalar.", event.span);
    value = *parsed;
  } else if (*event.tag == "tag:yaml.org,2002:bool") {
    auto parsed = parseBool(event.value);
    if (!parsed) fail("Invalid bool scalar.", event.span);
    value = *parsed;
  } else if (*event.tag == "tag:yaml.org,2002:int") {
    auto parsed = parseNumber(event.value, true, false);
    if (!parsed) fail("Invalid int scalar.", event.span);
    value = *parsed;
  } else if (*event.tag == "tag:yaml.org,2002:float") {
    auto parsed = parseNumber(event.value, false, true);
    if (!parsed) fail("Invalid float scalar.", event.span);
    value = *parsed;
  } else if (event.tag->front() == '!') {
    // A local tag stays part of the value.
    if (event.value.empty()) {
      value = *event.tag;
    } else {
      std::string text(*event.tag);
      text.append(" ").append(event.value);
      // The joined text, such as "!size 10", is a local string, so the value must view a copy in
      // the arena.
      value = arena_->memory().copy(text);
    }
  } else {
    // Other tags are dropped and the scalar stays text.
    value = event.value;
  }
  const auto* node = arena_->makeScalar(event.span, value);
  registerAnchor(event, node);
  return node;
}

const YamlNode* Loader::loadSequence(const Event& event, std::size_t depth) {
  if (event.tag && *event.tag != "!" && *event.tag != "tag:yaml.org,2002:seq") {
    fail("Invalid tag for sequence.", event.span);
  }
  if (depth >= kMaxNestingDepth) fail(kNestingTooDeep, event.span);
  auto* list = arena_->makeList(event.span);
  // Registered before the children are read, so an alias inside the list can refer to the list
  // itself.
  registerAnchor(event, list);
  const auto base = items_.size();
  while (true) {
    auto next = parser_.parse();
    if (next.type == EventType::sequenceEnd) {
      list->span_ = list->span_.expand(next.span);
      // For [a, [b, c]] the inner list has base 1 and takes items 1 and 2; the stack is then cut
      // to 1 and the inner list itself becomes item 1.
      list->nodes_ = arena_->memory().copy(std::span<const YamlNode* const>(items_).subspan(base));
      items_.resize(base);
      return list;
    }
    const auto* item = loadNode(next, depth + 1);
    items_.push_back(item);
  }
}

const YamlNode* Loader::loadMapping(const Event& event, std::size_t depth) {
  if (event.tag && *event.tag != "!" && *event.tag != "tag:yaml.org,2002:map") {
    fail("Invalid tag for mapping.", event.span);
  }
  if (depth >= kMaxNestingDepth) fail(kNestingTooDeep, event.span);
  auto* map = arena_->makeMap(event.span);
  registerAnchor(event, map);
  const auto base = entries_.size();
  while (indexes_.size() <= depth) indexes_.emplace_back();
  // An earlier mapping at this depth may have left its index here. Nested mappings use deeper
  // slots, so they leave this one alone.
  indexes_[depth].clear();
  while (true) {
    auto next = parser_.parse();
    if (next.type == EventType::mappingEnd) {
      auto& memory = arena_->memory();
      map->span_ = map->span_.expand(next.span);
      map->entries_ = memory.copy(std::span<const YamlMap::Entry>(entries_).subspan(base));
      map->hashes_ = memory.copy(std::span<const std::uint64_t>(hashes_).subspan(base)).data();
      map->table_ = memory.copy(std::span<const std::uint32_t>(indexes_[depth]));
      entries_.resize(base);
      hashes_.resize(base);
      return map;
    }
    const auto* key = loadNode(next, depth + 1);
    next = parser_.parse();
    const auto* value = loadNode(next, depth + 1);
    // The spans below are taken only after key and value are loaded: nested mappings push onto the
    // same vectors, which may reallocate them.
    const auto hash = deepHash(*key);
    auto& index = indexes_[depth];
    const auto hashes = std::span<const std::uint64_t>(hashes_).subspan(base);
    const auto duplicate = probeMapIndex(hashes, index, hash, [&](std::size_t i) {
      return equals_(*entries_[base + i].key, *key);
    });
    if (duplicate >= 0) fail("Duplicate mapping key.", key->offsets());
    entries_.push_back({key, value});
    hashes_.push_back(hash);
    // The index takes in the last hash, so the hash must be pushed first.
    addToMapIndex(std::span<const std::uint64_t>(hashes_).subspan(base), index);
  }
}

}  // namespace tandrel::yaml
