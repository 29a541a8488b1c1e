/*
 * Resolves the text style for a chain of nested highlighting scopes, in the way CSS matches
 * descendant selectors. Theme tables are first turned into keyed styles, with opacity worked into
 * the colours; the map's constructor then parses each key into a rule. A lookup matches these
 * rules against each scope from the outermost inwards, merges the styles found and caches the
 * result under the scope string. The cache relies on the entries staying unchanged after
 * construction.
 */
#include "components/code_editor/code_highlight_theme.h"

#include "components/code_editor/highlight_theme_tables.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace tandrel::studio {
namespace {

using ClassSet = std::set<std::string, std::less<>>;

// Empty pieces are dropped, so repeated, leading or trailing separators add nothing, and an empty
// text gives an empty list.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find(separator, start);
    const auto piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!piece.empty()) parts.emplace_back(piece);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// The classes highlight.js gives an element of `scope`: "title.class.inherited"
// is "title", "class_" and "inherited__"; a sub-language's scope has none a
// theme names.
ClassSet classesOfScope(std::string_view scope) {
  if (scope.starts_with("language:")) return {};
  const auto pieces = split(scope, '.');
  ClassSet classes;
  for (std::size_t i = 0; i < pieces.size(); ++i) classes.insert(pieces[i] + std::string(i, '_'));
  return classes;
}

// A negative bold or italic means the rule does not say, and the field stays unset. Opacity is
// handed back separately because applying it needs a base colour from outside this rule.
TextStyle styleOf(const HighlightThemeRule& rule, float& opacity) {
  TextStyle style;
  if (rule.color) style.color = QColor(rule.color);
  if (rule.background) style.background = QColor(rule.background);
  if (rule.bold >= 0) style.fontWeight = rule.bold ? QFont::Bold : QFont::Normal;
  if (rule.italic >= 0) style.italic = rule.italic == 1;
  opacity = rule.opacity;
  return style;
}

// Scales the alpha already there: 0.5 at opacity 0.6 becomes 0.3.
QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(float(color.alphaF() * opacity));
  return color;
}

HighlightStyleMap fromRules(const std::vector<HighlightThemeRule>& rules) {
  std::vector<std::pair<std::string, TextStyle>> entries;
  for (const auto& rule : rules) {
    float opacity = 1;
    TextStyle style = styleOf(rule, opacity);
    if (opacity < 1) {
      // An element's opacity fades its text: the theme's own colour for it
      // when one is given in the map before, else its root colour.
      QColor base;
      // Searched from the back, so the latest earlier entry with this key and a colour wins.
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->first == rule.key && it->second.color) {
          base = *it->second.color;
          break;
        }
      }
      if (!base.isValid()) {
        for (const auto& r : rules) {
          if (std::string_view(r.key) == "root" && r.color) base = QColor(r.color);
        }
      }
      // With no base colour found, there is nothing to fade and the style is kept as it is.
      if (base.isValid()) style.color = withOpacity(base, opacity);
    }
    entries.emplace_back(rule.key, std::move(style));
  }
  return HighlightStyleMap(std::move(entries));
}

}  // namespace

struct HighlightStyleMap::Rule {
  // The selector's compounds, outermost first; each the classes one element has.
  std::vector<ClassSet> compounds;
  // The number of class names over all compounds: "a.b c" counts 3.
  int specificity = 0;
  std::size_t order = 0;  // the entry's index
};

// Held by shared pointer, so copies of a map share the styles already resolved.
struct HighlightStyleMap::Cache {
  std::unordered_map<std::string, TextStyle> styles;
};

HighlightStyleMap::HighlightStyleMap(std::vector<std::pair<std::string, TextStyle>> entries)
    : entries_(std::move(entries)), cache_(std::make_shared<Cache>()) {
  auto rules = std::make_shared<std::vector<Rule>>();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // The root style takes no part in matching; it is read through root().
    if (entries_[i].first == "root") continue;
    Rule rule;
    for (const auto& compound : split(entries_[i].first, ' ')) {
      ClassSet classes;
      for (const auto& name : split(compound, '.')) classes.insert(name);
      rule.specificity += int(classes.size());
      rule.compounds.push_back(std::move(classes));
    }
    // A key of only separators has no compound, and matching calls back() on the list, which must
    // not be empty.
    if (rule.compounds.empty()) continue;
    rule.order = i;
    rules->push_back(std::move(rule));
  }
  rules_ = std::move(rules);
}

// The first entry wins if a key occurs twice. The pointer refers into entries_ and must not
// outlive it.
const TextStyle* HighlightStyleMap::find(std::string_view key) const {
  for (const auto& [name, style] : entries_) {
    if (name == key) return &style;
  }
  return nullptr;
}

TextStyle HighlightStyleMap::root() const {
  const auto* style = find("root");
  return style ? *style : TextStyle{};
}

const TextStyle& HighlightStyleMap::styleForScopes(const std::string& scopes) const {
  static const TextStyle kEmpty;
  if (scopes.empty() || !rules_) return kEmpty;
  if (const auto cached = cache_->styles.find(scopes); cached != cache_->styles.end()) return cached->second;

  std::vector<ClassSet> chain;
  for (const auto& scope : split(scopes, ' ')) chain.push_back(classesOfScope(scope));

  const auto contains = [](const ClassSet& element, const ClassSet& compound) {
    return std::includes(element.begin(), element.end(), compound.begin(), compound.end());
  };
  TextStyle style;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    std::vector<const Rule*> matched;
    for (const auto& rule : *rules_) {
      // The last compound has to match the element itself; the earlier ones are looked for among
      // the elements around it.
      if (!contains(chain[i], rule.compounds.back())) continue;
      // The enclosing compounds must match enclosing elements, in order.
      std::size_t want = rule.compounds.size() - 1;
      // Walks outwards, counting `want` down at each match. For "a b c" at the third of three
      // elements, it starts at 2, looks for b and then for a. Elements that do not match are
      // skipped, so gaps are allowed; a single compound starts at 0 and matches at once.
      for (std::size_t j = i; want > 0 && j-- > 0;) {
        if (contains(chain[j], rule.compounds[want - 1])) --want;
      }
      if (want == 0) matched.push_back(&rule);
    }
    // Weakest first, so stronger rules are merged later; at equal specificity the later entry
    // comes last.
    std::stable_sort(matched.begin(), matched.end(), [](const Rule* a, const Rule* b) {
      return a->specificity != b->specificity ? a->specificity < b->specificity : a->order < b->order;
    });
    for (const Rule* rule : matched) style = style.mergedWith(entries_[rule->order].second);
  }
  // References into an unordered_map survive rehashing, so the returned style stays valid as later
  // lookups add more.
  return cache_->styles.emplace(scopes, std::move(style)).first->second;
}

// Built on the first call and then kept for the life of the program, so callers may hold the
// reference.
const HighlightStyleMap& materialDarkerHighlightStyles() {
  static const HighlightStyleMap styles = fromRules(materialDarkerThemeRules());
  return styles;
}

const HighlightStyleMap& materialLighterHighlightStyles() {
  static const HighlightStyleMap styles = fromRules(materialLighterThemeRules());
  return styles;
}

const HighlightStyleMap& monokaiSublimeHighlightStyles() {
  static const HighlightStyleMap styles = fromRules(monokaiSublimeThemeRules());
  return styles;
}

const HighlightStyleMap& codeHighlightStylesFor(bool darkTheme) {
  return darkTheme ? materialDarkerHighlightStyles() : materialLighterHighlightStyles();
}

}  // namespace tandrel::studio
