/*
 * Decides from a font's own tables which strings can be laid out by adding up stored advances, and
 * then lays them out. Construction runs readTables once, which walks the tables, fills the
 * per-glyph lists and sets usable_ last. After that, line and width go through resolve, which asks
 * glyphOf for each character and kerning for each neighbouring pair, filling their caches as it
 * goes. A table that cannot be read rules out the whole font, while a character or pair that
 * cannot be placed rules out only the text holding it.
 */
#include "components/ui/plain_text_glyphs.h"

#include <QByteArray>
#include <QFontMetricsF>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>

namespace tandrel::studio {

namespace {

// Characters 0x20 to 0x7e, so 95 of them; the pair table built on this count holds 95 * 95 = 9025
// entries.
constexpr int kPlainAsciiCount = 0x7f - 0x20;

// Big-endian reads of a font table; every read is checked, and a table that
// points outside itself is not read further.
class PlainFontTable final {
public:
  // The reader keeps its own QByteArray, so it can be built straight from the temporary that
  // fontTable returns.
  explicit PlainFontTable(QByteArray bytes) : bytes_(std::move(bytes)) {}
  [[nodiscard]] bool empty() const { return bytes_.isEmpty(); }
  // Compares `size` with the bytes left after `at` instead of adding the two, so a huge offset
  // cannot overflow. In a 10-byte table, two bytes at 8 pass (2 <= 2) and two bytes at 9 do not (2
  // > 1).
  [[nodiscard]] bool has(qsizetype at, qsizetype size) const {
    return at >= 0 && size >= 0 && at <= bytes_.size() && size <= bytes_.size() - at;
  }
  // The value is widened to 32 bits so callers can shift it by 16 or count past 65535 without
  // wrapping. Bytes 0x01 0x2c give 300.
  [[nodiscard]] std::optional<std::uint32_t> u16(qsizetype at) const {
    if (!has(at, 2)) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes_.constData()) + at;
    return std::uint32_t(p[0]) << 8 | p[1];
  }
  [[nodiscard]] std::optional<std::uint32_t> u32(qsizetype at) const {
    const auto high = u16(at);
    const auto low = u16(at + 2);
    if (!high || !low) return std::nullopt;
    return *high << 16 | *low;
  }

private:
  QByteArray bytes_;
};

// Packs the letters in the order u32 reads them, so "kern" is 0x6b65726e and compares directly
// with a tag from the table. The casts to uint8_t stop a negative char from spreading its sign
// bits over the other letters.
std::uint32_t plainTag(const char (&tag)[5]) {
  return std::uint32_t(std::uint8_t(tag[0])) << 24 | std::uint32_t(std::uint8_t(tag[1])) << 16 |
         std::uint32_t(std::uint8_t(tag[2])) << 8 | std::uint32_t(std::uint8_t(tag[3]));
}

// The features the shaper applies to left-to-right text by default (frac,
// numr and dnom only around a fraction slash, which is no plain character).
bool plainDefaultSubstitution(std::uint32_t tag) {
  // Lookups reached only through tags outside this list are never read, so the list has to follow
  // what the shaper turns on by default.
  static const std::array<std::uint32_t, 11> tags{
      plainTag("rvrn"), plainTag("ltra"), plainTag("ltrm"), plainTag("ccmp"), plainTag("locl"), plainTag("rlig"),
      plainTag("rand"), plainTag("calt"), plainTag("clig"), plainTag("liga"), plainTag("rclt")};
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

bool plainDefaultPositioning(std::uint32_t tag) {
  // "kern" belongs here although pair kerning is allowed: its lookups must be read to tell pairs
  // that only change an advance from those that do more.
  static const std::array<std::uint32_t, 7> tags{plainTag("kern"), plainTag("mark"), plainTag("mkmk"), plainTag("curs"),
                                                 plainTag("dist"), plainTag("abvm"), plainTag("blwm")};
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// Calls `glyph` for every glyph of the coverage table at `at`; false when
// the table cannot be read.
template <typename Each>
bool plainForEachCovered(const PlainFontTable& table, qsizetype at, Each&& glyph) {
  // Glyphs found before a failed read have already been passed to `glyph`, so a caller must drop
  // its result when this returns false.
  const auto format = table.u16(at);
  const auto count = table.u16(at + 2);
  if (!format || !count) return false;
  if (*format == 1) {
    for (std::uint32_t i = 0; i < *count; ++i) {
      const auto g = table.u16(at + 4 + qsizetype(i) * 2);
      if (!g) return false;
      glyph(*g);
    }
    return true;
  }
  // Each record takes six bytes, of which the first and last glyph are read. Callers that need a
  // glyph's coverage index count the calls, so glyphs must be reported in table order.
  if (*format == 2) {
    for (std::uint32_t i = 0; i < *count; ++i) {
      const qsizetype range = at + 4 + qsizetype(i) * 6;
      const auto start = table.u16(range);
      const auto end = table.u16(range + 2);
      if (!start || !end) return false;
      // The counter is 32 bits wide, so a range ending at 0xffff still ends. A range whose start
      // lies above its end reports nothing.
      for (std::uint32_t g = *start; g <= *end; ++g) glyph(g);
    }
    return true;
  }
  return false;
}

// What the lookups of one layout table say about plain texts.
struct PlainLookupFacts final {
  // These pointers are borrowed: the first two point at members of the PlainTextGlyphs being
  // built, `reachable` at a local of readTables.
  std::vector<bool>* triggers;
  std::vector<std::uint32_t>* ligatureStarts;
  const std::vector<bool>* reachable;  // glyphs plain characters map to
  bool pairs = false;                  // pairwise kerning seen
};

bool plainMarkCoverage(const PlainFontTable& table, qsizetype at, PlainLookupFacts& facts) {
  return plainForEachCovered(table, at, [&](std::uint32_t g) {
    // Marks covered glyphs whether or not plain text can show them. Glyph numbers beyond the
    // font's glyph count have no entry and are dropped.
    if (g < facts.triggers->size()) (*facts.triggers)[g] = true;
  });
}

// Whether the coverage at `at` holds a glyph plain texts can show.
std::optional<bool> plainCoversReachable(const PlainFontTable& table, qsizetype at,
                                         const std::vector<bool>& reachable) {
  // An unreadable coverage gives none rather than false, so a broken table is not taken for one
  // that covers nothing relevant.
  bool any = false;
  if (!plainForEachCovered(table, at, [&](std::uint32_t g) { any = any || (g < reachable.size() && reachable[g]); })) {
    return std::nullopt;
  }
  return any;
}

// A chained (or plain) context rule of format 3: it can only match where
// every one of its coverages holds a glyph of the text, so one that holds
// none never applies to plain texts; else its first input glyphs trigger.
bool plainContextFormat3(const PlainFontTable& table, qsizetype sub, bool chained, PlainLookupFacts& facts) {
  std::vector<qsizetype> coverages;
  qsizetype inputFirst = -1;
  // The unchained layout has one list of coverage offsets starting at byte 6, and its first entry
  // is where the rule is applied.
  if (!chained) {
    const auto glyphCount = table.u16(sub + 2);
    if (!glyphCount || *glyphCount == 0) return false;
    for (std::uint32_t i = 0; i < *glyphCount; ++i) {
      const auto off = table.u16(sub + 6 + qsizetype(i) * 2);
      if (!off) return false;
      coverages.push_back(sub + *off);
    }
    inputFirst = coverages.front();
  } else {
    // The chained layout holds three counted lists in a row: backtrack, input, lookahead. With one
    // backtrack and two input coverages the counts lie at sub + 2, sub + 6 and sub + 12, so `at`
    // has to step over each list to find the next.
    qsizetype at = sub + 2;
    for (int part = 0; part < 3; ++part) {
      const auto count = table.u16(at);
      if (!count) return false;
      at += 2;
      if (part == 1) {
        if (*count == 0) return false;
        // Peeks at the first input offset without moving `at`; the loop below reads it again with
        // the rest of its list.
        const auto first = table.u16(at);
        if (!first) return false;
        inputFirst = sub + *first;
      }
      for (std::uint32_t i = 0; i < *count; ++i, at += 2) {
        const auto off = table.u16(at);
        if (!off) return false;
        coverages.push_back(sub + *off);
      }
    }
  }
  for (const qsizetype coverage : coverages) {
    const auto reachable = plainCoversReachable(table, coverage, *facts.reachable);
    if (!reachable) return false;
    // Success without a mark: the rule is understood and cannot apply, so the font stays usable
    // and no glyph becomes a trigger.
    if (!*reachable) return true;
  }
  return plainMarkCoverage(table, inputFirst, facts);
}

// Class values by glyph of the class definition at `at` (none: every
// glyph is in class 0).
bool plainReadClassDef(const PlainFontTable& table, std::optional<qsizetype> at, std::vector<std::uint16_t>& classes) {
  // The caller sets the size and may reuse the vector, so old values are cleared before anything
  // is read.
  std::fill(classes.begin(), classes.end(), 0);
  if (!at) return true;
  const auto format = table.u16(*at);
  if (!format) return false;
  const auto put = [&](std::uint32_t glyph, std::uint32_t value) {
    if (glyph < classes.size()) classes[glyph] = std::uint16_t(value);
  };
  if (*format == 1) {
    const auto start = table.u16(*at + 2);
    const auto count = table.u16(*at + 4);
    if (!start || !count) return false;
    // Format 1 gives one class per glyph in an unbroken run: start 36 with values 1, 1, 2 puts
    // glyphs 36 and 37 in class 1 and glyph 38 in class 2.
    for (std::uint32_t i = 0; i < *count; ++i) {
      const auto value = table.u16(*at + 6 + qsizetype(i) * 2);
      if (!value) return false;
      put(*start + i, *value);
    }
    return true;
  }
  if (*format == 2) {
    const auto count = table.u16(*at + 2);
    if (!count) return false;
    for (std::uint32_t i = 0; i < *count; ++i) {
      const qsizetype range = *at + 4 + qsizetype(i) * 6;
      const auto start = table.u16(range);
      const auto end = table.u16(range + 2);
      const auto value = table.u16(range + 4);
      if (!start || !end || !value) return false;
      // Glyphs that no range names keep class 0 from the fill above.
      for (std::uint32_t g = *start; g <= *end; ++g) put(g, *value);
    }
    return true;
  }
  return false;
}

// Context rules of formats 1 (glyph sequences) and 2 (class sequences):
// a covered glyph triggers only when one of its rules can match plain
// text, every glyph (or class) it names being one plain texts can show.
bool plainContextRules(const PlainFontTable& table, qsizetype sub, bool chained, bool classes,
                       PlainLookupFacts& facts) {
  const auto coverage = table.u16(sub + 2);
  if (!coverage) return false;
  const std::size_t glyphCount = facts.reachable->size();
  // Per sequence part (backtrack, input, lookahead): which values plain
  // glyphs take.
  std::array<std::vector<bool>, 3> reachableValues;
  std::vector<std::uint16_t> inputClasses(glyphCount, 0);
  qsizetype setCountAt = sub + 4;
  // Class rules put their class definition offsets before the set count: one offset moves the
  // count to sub + 6, three move it to sub + 10. Glyph rules have it at sub + 4.
  if (classes) {
    const int parts = chained ? 3 : 1;
    std::vector<std::uint16_t> values(glyphCount, 0);
    for (int part = 0; part < parts; ++part) {
      const auto off = table.u16(sub + 4 + qsizetype(part) * 2);
      if (!off) return false;
      if (!plainReadClassDef(table, *off ? std::optional<qsizetype>(sub + *off) : std::nullopt, values)) return false;
      auto& reachable = reachableValues[std::size_t(chained ? part : 1)];
      // Sized for every 16-bit value, so canShow can index it with whatever class number a rule
      // holds.
      reachable.assign(65536, false);
      for (std::size_t g = 0; g < glyphCount; ++g) {
        // Class 0 is marked as well when a plain glyph has no class of its own, since rules may
        // name class 0.
        if ((*facts.reachable)[g]) reachable[values[g]] = true;
      }
      // Only the classes of the input part choose a rule set, so they are kept before `values` is
      // overwritten for the next part.
      if ((chained && part == 1) || !chained) inputClasses = values;
    }
    if (!chained) reachableValues[0] = reachableValues[2] = reachableValues[1];
    setCountAt = sub + 4 + qsizetype(parts) * 2;
  }
  const auto setCount = table.u16(setCountAt);
  if (!setCount) return false;
  const auto canShow = [&](int part, std::uint32_t value) {
    if (classes) return bool(reachableValues[std::size_t(part)][value]);
    return value < glyphCount && (*facts.reachable)[value];
  };
  // Whether one rule at `rule` can match.
  const auto ruleMatches = [&](qsizetype rule) -> std::optional<bool> {
    // Reading goes on after a mismatch, so a rule cut short still counts as unreadable. Values are
    // tested one by one, not as a sequence that some text really contains; that can only add
    // triggers, which costs shaping but not correctness.
    bool matches = true;
    if (!chained) {
      const auto count = table.u16(rule);
      if (!count) return std::nullopt;
      // The first input glyph is implied by the coverage and is not listed, so a count of 3 reads
      // two values, at rule + 4 and rule + 6.
      for (std::uint32_t i = 1; i < *count; ++i) {
        const auto value = table.u16(rule + 4 + qsizetype(i - 1) * 2);
        if (!value) return std::nullopt;
        matches = matches && canShow(1, *value);
      }
      return matches;
    }
    qsizetype at = rule;
    for (int part = 0; part < 3; ++part) {
      const auto count = table.u16(at);
      if (!count) return std::nullopt;
      at += 2;
      // The input part again leaves out its first glyph. The test for zero keeps the unsigned
      // subtraction from wrapping to a huge count.
      const std::uint32_t listed = part == 1 ? (*count == 0 ? 0 : *count - 1) : *count;
      for (std::uint32_t i = 0; i < listed; ++i, at += 2) {
        const auto value = table.u16(at);
        if (!value) return std::nullopt;
        matches = matches && canShow(part, *value);
      }
    }
    return matches;
  };
  std::vector<std::uint32_t> covered;
  if (!plainForEachCovered(table, sub + *coverage, [&](std::uint32_t g) { covered.push_back(g); })) return false;
  for (std::size_t index = 0; index < covered.size(); ++index) {
    const std::uint32_t glyph = covered[index];
    if (glyph >= glyphCount || !(*facts.reachable)[glyph]) continue;
    // Class rules choose the set by the glyph's class, glyph rules by its place in the coverage:
    // the third covered glyph uses set 2. This is why `covered` keeps unreachable glyphs, which
    // are skipped only here.
    const std::uint32_t set = classes ? inputClasses[glyph] : std::uint32_t(index);
    if (set >= *setCount) continue;
    const auto setOff = table.u16(setCountAt + 2 + qsizetype(set) * 2);
    if (!setOff) return false;
    // A zero offset means that the set has no rules.
    if (*setOff == 0) continue;
    const qsizetype setAt = sub + *setOff;
    const auto rules = table.u16(setAt);
    if (!rules) return false;
    for (std::uint32_t r = 0; r < *rules; ++r) {
      const auto ruleOff = table.u16(setAt + 2 + qsizetype(r) * 2);
      if (!ruleOff) return false;
      const auto matches = ruleMatches(setAt + *ruleOff);
      if (!matches) return false;
      if (*matches) {
        (*facts.triggers)[glyph] = true;
        // One rule that can match is enough; the remaining rules of the set could not change the
        // mark.
        break;
      }
    }
  }
  return true;
}

bool plainLigatureSubtable(const PlainFontTable& table, qsizetype sub, PlainLookupFacts& facts) {
  const auto coverage = table.u16(sub + 2);
  const auto setCount = table.u16(sub + 4);
  if (!coverage || !setCount) return false;
  std::vector<std::uint32_t> firsts;
  if (!plainForEachCovered(table, sub + *coverage, [&](std::uint32_t g) { firsts.push_back(g); })) return false;
  // Sets and covered glyphs correspond one to one, so with differing counts a set could not be
  // tied to its first glyph.
  if (firsts.size() != *setCount) return false;
  for (std::size_t s = 0; s < firsts.size(); ++s) {
    const auto setOff = table.u16(sub + 6 + qsizetype(s) * 2);
    if (!setOff) return false;
    const qsizetype set = sub + *setOff;
    const auto ligatures = table.u16(set);
    if (!ligatures) return false;
    for (std::uint32_t l = 0; l < *ligatures; ++l) {
      const auto ligOff = table.u16(set + 2 + qsizetype(l) * 2);
      if (!ligOff) return false;
      const qsizetype ligature = set + *ligOff;
      const auto components = table.u16(ligature + 2);
      if (!components) return false;
      // With fewer than two components there is no second glyph to pair with, so the first glyph
      // alone becomes a trigger.
      if (*components < 2) {
        if (firsts[s] < facts.triggers->size()) (*facts.triggers)[firsts[s]] = true;
        continue;
      }
      const auto second = table.u16(ligature + 4);
      if (!second) return false;
      // Only the first two glyphs are stored, so a longer ligature already rules out a text that
      // holds its first two. Glyphs 70 and 73 become 70 << 16 | 73 = 4587593.
      facts.ligatureStarts->push_back(firsts[s] << 16 | *second);
    }
  }
  return true;
}

bool plainSubstitutionSubtable(const PlainFontTable& table, std::uint32_t type, qsizetype sub,
                               PlainLookupFacts& facts) {
  const auto format = table.u16(sub);
  if (!format) return false;
  switch (type) {
    case 1:
    case 2:
    case 3:
    case 8: {
      // These types are taken by their coverage alone. For type 8 the surrounding glyphs are not
      // looked at, so it may mark more than needed.
      const auto coverage = table.u16(sub + 2);
      return coverage && plainMarkCoverage(table, sub + *coverage, facts);
    }
    case 4: return plainLigatureSubtable(table, sub, facts);
    case 5:
    case 6:
      if (*format == 3) return plainContextFormat3(table, sub, type == 6, facts);
      if (*format == 1 || *format == 2) return plainContextRules(table, sub, type == 6, *format == 2, facts);
      return false;
    // A wrapper that names the real type and a 32-bit offset counted from this subtable. Refusing
    // a wrapper inside a wrapper limits the recursion to one level.
    case 7: {
      const auto inner = table.u16(sub + 2);
      const auto off = table.u32(sub + 4);
      if (!inner || !off || *inner == 7) return false;
      return plainSubstitutionSubtable(table, *inner, sub + qsizetype(*off), facts);
    }
    // A type not handled above might change any glyph, so it makes the table, and with it the
    // font, unusable.
    default: return false;
  }
}

bool plainPositioningSubtable(const PlainFontTable& table, std::uint32_t type, qsizetype sub, PlainLookupFacts& facts) {
  const auto format = table.u16(sub);
  if (!format) return false;
  switch (type) {
    case 2: {
      // Pairs that only move the first glyph's advance are pairwise: the
      // kerning measured per pair is what shaping applies. Others trigger.
      const auto coverage = table.u16(sub + 2);
      const auto first = table.u16(sub + 4);
      const auto second = table.u16(sub + 6);
      if (!coverage || !first || !second) return false;
      // With `second` 0, a `first` of 0x0004 counts as pairwise, while 0x0005 has a bit outside
      // the mask and marks its coverage. If both are 0 nothing moves, and `pairs` stays as it was.
      if (*second == 0 && (*first & ~std::uint32_t(0x0044)) == 0) {
        facts.pairs = facts.pairs || *first != 0;
        return true;
      }
      return plainMarkCoverage(table, sub + *coverage, facts);
    }
    case 1:
    case 3:
    case 4:
    case 5:
    case 6: {
      // Attachments apply at the mark (its coverage comes first).
      const auto coverage = table.u16(sub + 2);
      return coverage && plainMarkCoverage(table, sub + *coverage, facts);
    }
    case 7:
    case 8:
      if (*format == 3) return plainContextFormat3(table, sub, type == 8, facts);
      if (*format == 1 || *format == 2) return plainContextRules(table, sub, type == 8, *format == 2, facts);
      return false;
    // The positioning counterpart of substitution type 7, with the same limit of one level.
    case 9: {
      const auto inner = table.u16(sub + 2);
      const auto off = table.u32(sub + 4);
      if (!inner || !off || *inner == 9) return false;
      return plainPositioningSubtable(table, *inner, sub + qsizetype(*off), facts);
    }
    default: return false;
  }
}

// Reads the lookups of the default features of a GSUB or GPOS table.
bool plainReadLayoutTable(const PlainFontTable& table, bool substitution, PlainLookupFacts& facts) {
  // A font without this table has nothing to apply, which counts as success, not as a failed read.
  if (table.empty()) return true;
  const auto major = table.u16(0);
  const auto minor = table.u16(2);
  const auto featureList = table.u16(6);
  const auto lookupList = table.u16(8);
  if (!major || !minor || !featureList || !lookupList || *major != 1) return false;
  // Feature variations swap lookups by axis position: not followed.
  if (*minor >= 1) {
    const auto variations = table.u32(10);
    if (!variations || *variations != 0) return false;
  }
  const auto featureCount = table.u16(*featureList);
  const auto lookupCount = table.u16(*lookupList);
  if (!featureCount || !lookupCount) return false;
  // Collecting the lookup indexes first means that a lookup shared by several features is read
  // once, and one used by no default feature is not read at all.
  std::vector<bool> used(*lookupCount, false);
  // The feature list is scanned whole, without choosing a script or language, so a default feature
  // counts whichever script it was written for.
  for (std::uint32_t f = 0; f < *featureCount; ++f) {
    const qsizetype record = *featureList + 2 + qsizetype(f) * 6;
    const auto tag = table.u32(record);
    const auto off = table.u16(record + 4);
    if (!tag || !off) return false;
    if (substitution ? !plainDefaultSubstitution(*tag) : !plainDefaultPositioning(*tag)) continue;
    const qsizetype feature = *featureList + *off;
    const auto indexCount = table.u16(feature + 2);
    if (!indexCount) return false;
    for (std::uint32_t i = 0; i < *indexCount; ++i) {
      const auto index = table.u16(feature + 4 + qsizetype(i) * 2);
      if (!index) return false;
      if (*index < used.size()) used[*index] = true;
    }
  }
  for (std::uint32_t l = 0; l < *lookupCount; ++l) {
    if (!used[l]) continue;
    const auto off = table.u16(*lookupList + 2 + qsizetype(l) * 2);
    if (!off) return false;
    const qsizetype lookup = *lookupList + *off;
    const auto type = table.u16(lookup);
    const auto subCount = table.u16(lookup + 4);
    if (!type || !subCount) return false;
    for (std::uint32_t s = 0; s < *subCount; ++s) {
      const auto subOff = table.u16(lookup + 6 + qsizetype(s) * 2);
      if (!subOff) return false;
      // Offsets are relative to their parent: lookups to the lookup list, subtables to their
      // lookup.
      const qsizetype sub = lookup + *subOff;
      if (!(substitution ? plainSubstitutionSubtable(table, *type, sub, facts)
                         : plainPositioningSubtable(table, *type, sub, facts))) {
        return false;
      }
    }
  }
  return true;
}

// Glyph classes from GDEF (1 base, 2 ligature, 3 mark, 4 component).
bool plainReadGlyphClasses(const PlainFontTable& table, std::vector<std::uint16_t>& classes) {
  std::fill(classes.begin(), classes.end(), 0);
  if (table.empty()) return true;
  const auto off = table.u16(4);
  if (!off) return false;
  // Without a class definition every glyph stays in class 0, which glyphOf accepts, as it turns
  // away only classes above 1.
  return plainReadClassDef(table, *off ? std::optional<qsizetype>(*off) : std::nullopt, classes);
}

// The legacy kerning table: pairwise formats only (0 and 2).
std::optional<bool> plainLegacyKerningIsPairwise(const PlainFontTable& table) {
  // False means there is no kerning and none means the table cannot be used; readTables gives up
  // only on the latter.
  if (table.empty()) return false;
  const auto version = table.u16(0);
  if (!version) return std::nullopt;
  if (*version == 0) {
    const auto count = table.u16(2);
    if (!count) return std::nullopt;
    qsizetype at = 4;
    for (std::uint32_t i = 0; i < *count; ++i) {
      const auto length = table.u16(at + 2);
      const auto coverage = table.u16(at + 4);
      // The length includes the six header bytes, so a smaller one is refused; this also
      // guarantees that `at` moves on. A subtable at 4 with length 20 puts the next at 24.
      if (!length || !coverage || *length < 6) return std::nullopt;
      const auto format = *coverage >> 8;
      if (format != 0 && format != 2) return std::nullopt;
      at += *length;
    }
    return true;
  }
  // The newer layout of the table may hold state machines: not read.
  return std::nullopt;
}

}  // namespace

// chars_ gets 0x300 - 0x20 = 736 entries in the unknown state and is not resized later, so
// references returned by glyphOf stay valid.
PlainTextGlyphs::PlainTextGlyphs(const QFont& font)
    : font_(font),
      rawFont_(QRawFont::fromFont(font)),
      chars_(kEnd - kFirst) {
  readTables();
}

void PlainTextGlyphs::readTables() {
  // Each early return below leaves this false, and resolve then refuses every text.
  usable_ = false;
  if (!rawFont_.isValid()) return;
  // What the painter adds to shaped text only.
  if (font_.letterSpacing() != 0 || font_.wordSpacing() != 0 || font_.capitalization() != QFont::MixedCase ||
      font_.underline() || font_.overline() || font_.strikeOut()) {
    return;
  }
  // Tables the shaper would use instead of GSUB/GPOS, or that vary.
  for (const char* tag : {"morx", "mort", "kerx", "trak", "fvar"}) {
    if (!rawFont_.fontTable(tag).isEmpty()) return;
  }
  const QByteArray maxp = rawFont_.fontTable("maxp");
  const auto glyphCount = PlainFontTable(maxp).u16(4);
  if (!glyphCount) return;
  // The per-glyph vectors all get this size, so an index checked against triggers_ in glyphOf also
  // fits glyphClasses_ and ligatureFirsts_.
  triggers_.assign(*glyphCount, false);
  glyphClasses_.assign(*glyphCount, 0);
  if (!plainReadGlyphClasses(PlainFontTable(rawFont_.fontTable("GDEF")), glyphClasses_)) return;
  std::vector<bool> reachable(*glyphCount, false);
  // Must be complete before GSUB and GPOS are read, because the context rules are judged by it. A
  // character without a glyph marks glyph 0, which can only lead to more triggers.
  for (char16_t c = kFirst; c < kEnd; ++c) {
    const quint32 g = rawFont_.glyphIndexesForString(QString(QChar(c))).value(0, 0);
    if (g < reachable.size()) reachable[g] = true;
  }
  PlainLookupFacts facts{&triggers_, &ligatureStarts_, &reachable};
  const PlainFontTable gpos(rawFont_.fontTable("GPOS"));
  if (!plainReadLayoutTable(PlainFontTable(rawFont_.fontTable("GSUB")), true, facts)) return;
  if (!plainReadLayoutTable(gpos, false, facts)) return;
  bool kerns = facts.pairs;
  // The older kerning table is consulted only when the font has no GPOS table.
  if (gpos.empty()) {
    const auto legacy = plainLegacyKerningIsPairwise(PlainFontTable(rawFont_.fontTable("kern")));
    if (!legacy) return;
    kerns = *legacy;
  }
  // resolve searches this list with binary_search, which needs it sorted.
  std::sort(ligatureStarts_.begin(), ligatureStarts_.end());
  ligatureFirsts_.assign(*glyphCount, false);
  for (const std::uint32_t start : ligatureStarts_) {
    if ((start >> 16) < ligatureFirsts_.size()) ligatureFirsts_[start >> 16] = true;
  }
  kerns_ = kerns && font_.kerning();
  // Without kerning the entries are 0, a finished answer, so kerning never measures an ASCII pair.
  asciiPairs_.assign(std::size_t(kPlainAsciiCount) * kPlainAsciiCount, kerns_ ? kPairUnknown : 0);
  usable_ = true;
}

const PlainTextGlyphs::Glyph& PlainTextGlyphs::glyphOf(char16_t c) {
  Glyph& glyph = chars_[c - kFirst];
  if (glyph.state != Glyph::State::unknown) return glyph;
  // Set before the checks, so each early return stores the refusal and the character is not
  // examined again.
  glyph.state = Glyph::State::shaped;
  const bool control = c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0xad;
  if (control) return glyph;
  const QString one{QChar(c)};
  const quint32 index = rawFont_.glyphIndexesForString(one).value(0, 0);
  // Index 0 means the face has no glyph for the character.
  if (index == 0 || index >= triggers_.size() || triggers_[index]) return glyph;
  if (glyphClasses_[index] > 1) return glyph;
  // The shaped advance, rounded as shaping rounds it.
  const double advance = QFontMetricsF(font_).horizontalAdvance(one);
  glyph.index = index;
  // An advance of 7.5 pixels is stored as 480.
  glyph.advance = std::int32_t(std::lround(advance * 64));
  glyph.state = Glyph::State::plain;
  return glyph;
}

// Both characters must already be known as plain, because their stored advances are subtracted
// below; resolve calls this only after checking both.
std::int32_t PlainTextGlyphs::kerning(char16_t a, char16_t b) {
  std::int32_t* slot = nullptr;
  if (a < 0x7f && b < 0x7f) {
    // One row per first character: 'A' then 'V' is 33 * 95 + 54 = 3189.
    slot = &asciiPairs_[std::size_t(a - kFirst) * kPlainAsciiCount + std::size_t(b - kFirst)];
  } else {
    if (!kerns_) return 0;
    slot = &otherPairs_.try_emplace(std::uint32_t(a) << 16 | b, kPairUnknown).first->second;
  }
  if (*slot != kPairUnknown) return *slot;
  // The pair's kerning: what shaping the two adds to their advances.
  const QString pair = QString(QChar(a)) + QChar(b);
  // If the pair measures 14.25 pixels and the two advances are 7.5 and 7, the kerning is 912 - 480
  // - 448 = -16, a quarter pixel closer.
  const double both = QFontMetricsF(font_).horizontalAdvance(pair);
  *slot = std::int32_t(std::lround(both * 64)) - glyphOf(a).advance - glyphOf(b).advance;
  return *slot;
}

// After a false return the output vectors may be partly filled and must not be used.
bool PlainTextGlyphs::resolve(QStringView text, std::vector<quint32>* glyphs, std::vector<std::int32_t>& advances) {
  if (!usable_) return false;
  const qsizetype n = text.size();
  advances.resize(std::size_t(n));
  if (glyphs) glyphs->resize(std::size_t(n));
  const char16_t* chars = text.utf16();
  quint32 previous = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = chars[i];
    if (c < kFirst || c >= kEnd) return false;
    const Glyph& glyph = glyphOf(c);
    if (glyph.state != Glyph::State::plain) return false;
    if (i > 0) {
      // The per-glyph flag spares most pairs the binary search. Both indexes are below the 16-bit
      // glyph count, so the packed key cannot mix them up.
      if (ligatureFirsts_[previous] &&
          std::binary_search(ligatureStarts_.begin(), ligatureStarts_.end(), previous << 16 | glyph.index)) {
        return false;
      }
      if (kerns_) {
        // Kerning goes to the earlier glyph, whose advance was written in the previous round. The
        // entry for `i` is assigned, not added to, so values left from an earlier text do not
        // matter.
        advances[std::size_t(i - 1)] += kerning(chars[i - 1], c);
      }
    }
    advances[std::size_t(i)] = glyph.advance;
    if (glyphs) (*glyphs)[std::size_t(i)] = glyph.index;
    previous = glyph.index;
  }
  return true;
}

// An empty text succeeds with no glyphs and width 0.
std::optional<PlainTextGlyphs::Line> PlainTextGlyphs::line(QStringView text) {
  std::vector<quint32>& glyphs = glyphScratch_;
  if (!resolve(text, &glyphs, scratch_)) return std::nullopt;
  Line out;
  out.glyphs.reserve(qsizetype(glyphs.size()));
  out.positions.reserve(qsizetype(glyphs.size()));
  std::int64_t x = 0;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    out.glyphs.push_back(glyphs[i]);
    // Each glyph stands at the sum of the advances before it: advances 480 and 448 give positions
    // 0 and 7.5 and a width of 14.5.
    out.positions.push_back(QPointF(double(x) / 64, 0));
    x += scratch_[i];
  }
  out.width = double(x) / 64;
  return out;
}

std::optional<double> PlainTextGlyphs::width(QStringView text) {
  if (!resolve(text, nullptr, scratch_)) return std::nullopt;
  std::int64_t x = 0;
  // Adds the same integers as `line`, so the two widths are identical.
  for (const std::int32_t advance : scratch_) x += advance;
  return double(x) / 64;
}

// Glyph indexes mean something only in the face they came from, so `line` has to come from this
// object or one with the same font.
QGlyphRun PlainTextGlyphs::glyphRun(const Line& line) const {
  QGlyphRun run;
  run.setRawFont(rawFont_);
  run.setGlyphIndexes(line.glyphs);
  run.setPositions(line.positions);
  return run;
}

}  // namespace tandrel::studio
