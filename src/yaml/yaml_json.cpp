/*
 * Converts a loaded node graph to JSON in one recursive walk. toJson makes a fresh JsonConverter,
 * whose convert fills scalars directly and sends lists and maps to helpers that call it back one
 * level deeper. The visit budget and the marks of open collections are shared by the whole walk,
 * and going past a limit throws a YamlException with the span of the node concerned.
 */
#include "yaml/yaml_json.h"

#include "yaml/nesting.h"
#include "yaml/node_arena.h"
#include "yaml/yaml_exception.h"

#include <cmath>

namespace tandrel::yaml {
namespace {

class JsonConverter final {
public:
  // Without aliases each node is visited at most once, so nodeCount() visits would be enough;
  // kMaxAliasExpansion is how many extra visits aliases may cause.
  explicit JsonConverter(const NodeArena& arena)
      : onPath_(arena.nodeCount(), false), budget_(arena.nodeCount() + kMaxAliasExpansion) {}

  // Fills `out` (null) in place, so that no value is built twice.
  void convert(const YamlNode& node, std::size_t depth, Json& out) {
    if (budget_ == 0) throw YamlException(kAliasExpansionTooLarge, node.span());
    --budget_;
    if (const auto* scalar = node.asScalar()) {
      convertScalar(*scalar, out);
      return;
    }
    // Only a collection that is still open counts as a cycle: its mark is cleared once it is done,
    // so two aliases to one list side by side both expand.
    if (onPath_[node.index()]) throw YamlException("Alias cycle.", node.span());
    if (depth >= kMaxNestingDepth) throw YamlException(kNestingTooDeep, node.span());
    onPath_[node.index()] = true;
    if (const auto* list = node.asList()) convertList(*list, depth, out);
    else convertMap(*node.asMap(), depth, out);
    onPath_[node.index()] = false;
  }

private:
  // A null matches no branch and leaves `out` as it came, so the caller must pass in a null value.
  static void convertScalar(const YamlScalar& scalar, Json& out) {
    const auto& value = scalar.value();
    if (const auto* text = std::get_if<std::string_view>(&value)) out = *text;
    else if (const auto* i = std::get_if<std::int64_t>(&value)) out = *i;
    else if (const auto* b = std::get_if<bool>(&value)) out = *b;
    else if (const auto* d = std::get_if<double>(&value)) {
      if (!std::isfinite(*d)) throw YamlException(kNonFinite, scalar.span());
      out = *d;
    }
  }

  void convertList(const YamlList& list, std::size_t depth, Json& out) {
    out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    items.reserve(list.size());
    for (const auto* item : list.nodes()) convert(*item, depth + 1, items.emplace_back());
  }

  void convertMap(const YamlMap& map, std::size_t depth, Json& out) {
    out = Json::object();
    // The loader has already made text keys unique; keys that were not text
    // (numbers, booleans) can still meet as the same text.
    auto& object = out.get_ref<Json::object_t&>();
    object.reserve(map.size());
    for (const auto& entry : map.nodes()) {
      // The keys 1 and "1" differ for the loader but both give the text "1", so the second one
      // throws instead of being lost.
      auto [slot, inserted] = object.emplace(keyText(*entry.key), Json());
      if (!inserted) throw YamlException("Duplicate mapping key.", entry.key->span());
      convert(*entry.value, depth + 1, slot->second);
    }
  }

  // Keys do not go through convert, so they use up no budget; a null or a collection as key
  // throws.
  static std::string keyText(const YamlNode& key) {
    const auto* scalar = key.asScalar();
    if (!scalar) throw YamlException(kBadKey, key.span());
    const auto& value = scalar->value();
    if (const auto* text = std::get_if<std::string_view>(&value)) return std::string(*text);
    if (const auto* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
    if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&value)) {
      if (!std::isfinite(*d)) throw YamlException(kNonFinite, key.span());
      return Json(*d).dump();
    }
    throw YamlException(kBadKey, key.span());
  }

  static constexpr const char* kNonFinite = "Non-finite number cannot be converted to JSON.";
  static constexpr const char* kBadKey = "Mapping key cannot be converted to JSON.";

  std::vector<bool> onPath_;
  std::size_t budget_;
};

}  // namespace

Json toJson(const YamlDocument& document) {
  JsonConverter converter(document.arena());
  Json out;
  converter.convert(document.contentsNode(), 0, out);
  return out;
}

}  // namespace tandrel::yaml
