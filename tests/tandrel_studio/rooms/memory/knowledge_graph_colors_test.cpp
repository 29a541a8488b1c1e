// The knowledge graph's colour rules as numbers: the hash, the tables and
// their fallbacks, the tint and the band the relationship colours keep to;
// the luminance and the HSL conversion checked against independent npm
// implementations.

#include "tandrel_studio/rooms/memory/knowledge_graph_colors.h"

#include "support/node_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tandrel::studio {
namespace {

// One tint for all the tests, so expected colours can be worked out with the same blends as the
// real ones.
constexpr Argb kGraphTestTint = 0xFFFAFAFA;

TEST(KnowledgeGraphColors, HashAndTheFallbacksItPicks) {
  // The number fits a hash that starts at 0, multiplies by 33 and adds each character code: 75,
  // 2553, 84328, 2782911, 91836146. Types outside the table get their colour through it, so
  // changing the hash would recolour them.
  EXPECT_EQ(knowledgeGraphHash(QStringLiteral("KNOWS")), 91836146u);
  EXPECT_EQ(knowledgeGraphHash(QString()), 0u);
  // Long texts stay within 31 bits.
  EXPECT_LE(knowledgeGraphHash(QString(500, QChar(0xffff))), 0x7FFFFFFFu);
  EXPECT_DOUBLE_EQ(knowledgeGraphRelationshipShadeOffset(QStringLiteral("KNOWS")), -0.015);
  EXPECT_DOUBLE_EQ(knowledgeGraphRelationshipShadeOffset(QStringLiteral(" works_at ")), -0.022);
  EXPECT_DOUBLE_EQ(knowledgeGraphRelationshipShadeOffset(QStringLiteral("MENTIONS")), 0.03);
  // KNOWS is outside the table: its colour is the rule worked through on
  // palette entry 6 (0xFF908672) with the offset -0.015.
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    Argb base = 0xFF908672;
    // The order of the blends matters, as each one covers the result of the one before: the dark
    // theme's black first, then the paper at roughly half strength, then a trace of tint.
    if (dark) base = blendOver(0x22000000, 0x22, base);
    base = blendOver(kKnowledgeGraphPaper, dark ? 118 : 132, base);
    base = blendOver(kGraphTestTint, 2, base);
    HslColor hsl = hslFromArgb(base);
    // The dark theme applies only 0.65 of the offset, here 0.00975 instead of 0.015, and has a
    // lower band. Clamping comes after the offset, so no offset can push a colour out of the band.
    hsl.lightness = std::clamp(hsl.lightness - 0.015 * (dark ? 0.65 : 1.0), dark ? 0.48 : 0.52, dark ? 0.74 : 0.80);
    hsl.saturation = std::clamp(hsl.saturation * 0.72, 0.06, 0.22);
    EXPECT_EQ(knowledgeGraphRelationshipColor(QStringLiteral("KNOWS"), dark, kGraphTestTint), argbFromHsl(hsl));
  }
}

TEST(KnowledgeGraphColors, TypesAreReadTrimmedAndUpperCased) {
  struct Case {
    const char* given;
    const char* same;
  };
  for (const auto& c : {Case{" works_at", "WORKS_AT"}, Case{"Related_To ", "RELATED_TO"}}) {
    EXPECT_EQ(knowledgeGraphRelationshipColor(c.given, true, kGraphTestTint),
              knowledgeGraphRelationshipColor(c.same, true, kGraphTestTint))
        << c.given;
  }
  EXPECT_EQ(knowledgeGraphNodeColor(" person", true, kGraphTestTint),
            knowledgeGraphApplyThemeTint(0xFFCCB99F, true, kGraphTestTint));
  EXPECT_EQ(knowledgeGraphNodeColor("EVENT", false, kGraphTestTint),
            knowledgeGraphApplyThemeTint(0xFFC8C0AA, false, kGraphTestTint));
  // Tinting and clamping must not make two different table colours fall together.
  EXPECT_NE(knowledgeGraphNodeColor("PERSON", true, kGraphTestTint),
            knowledgeGraphNodeColor("ORGANIZATION", true, kGraphTestTint));
  // CREATED: the paper over the selected fill, nothing else.
  EXPECT_EQ(knowledgeGraphRelationshipColor("created", true, kGraphTestTint),
            withAlpha(blendOver(kKnowledgeGraphPaper, 134, kKnowledgeGraphSelectedFill), 255));
}

// CREATED is absent from the list because its colour is a plain blend without the clamping that
// produces the band.
TEST(KnowledgeGraphColors, RelationshipColoursKeepToTheirBand) {
  for (const char* type : {"RELATED_TO", "WORKS_AT", "LOCATED_IN", "PART_OF", "USES", "OWNED_BY", "MENTIONS",
                           "KNOWS", "DEPENDS_ON", "x"}) {
    for (const bool dark : {false, true}) {
      const HslColor hsl = hslFromArgb(knowledgeGraphRelationshipColor(type, dark, kGraphTestTint));
      // Channels are whole numbers, so allow their rounding.
      EXPECT_GE(hsl.lightness, (dark ? 0.48 : 0.52) - 0.004) << type;
      EXPECT_LE(hsl.lightness, (dark ? 0.74 : 0.80) + 0.004) << type;
      // Saturation needs more slack than lightness, because rounding errors are divided by the
      // possible channel spread. At lightness 0.80 that spread is 102 steps, so one step is
      // already about 0.01.
      EXPECT_LE(hsl.saturation, 0.22 + 0.02) << type;
    }
  }
  // Black, white and a vivid blue start outside the node band of 0.26 to 0.78 lightness or 0.14 to
  // 0.46 saturation, so the limits themselves are put to work.
  for (const Argb base : {0xFFCCB99Fu, 0xFF000000u, 0xFFFFFFFFu, 0xFF2050F0u}) {
    const HslColor dark = hslFromArgb(knowledgeGraphApplyThemeTint(base, true, kGraphTestTint));
    EXPECT_GE(dark.lightness, 0.26 - 0.004);
    EXPECT_LE(dark.lightness, 0.78 + 0.004);
    EXPECT_GE(dark.saturation, 0.14 - 0.02);
    EXPECT_LE(dark.saturation, 0.46 + 0.02);
  }
}

TEST(KnowledgeGraphColors, BlendingIsSourceOver) {
  EXPECT_EQ(blendOver(0xFFFFFFFF, 0, 0xFF102030), 0xFF102030u);
  EXPECT_EQ(blendOver(0xFFFFFFFF, 255, 0xFF102030), 0xFFFFFFFFu);
  // 51 is a fifth of 255, so white over black gives 51, or 0x33, in each channel.
  EXPECT_EQ(blendOver(0xFFFFFFFF, 51, 0xFF000000), 0xFF333333u);
  // A fully transparent destination adds nothing, so the result keeps the source's alpha of 128.
  EXPECT_EQ(alphaOf(blendOver(0xFF000000, 128, 0x00FFFFFF)), 128);
}

TEST(KnowledgeGraphColors, ReadableTextAndFixedColours) {
  // Backgrounds brighter than the luminance threshold get the dark text, the others the light one.
  EXPECT_EQ(knowledgeGraphReadableTextColor(kKnowledgeGraphPaper), 0xFF4E4638u);
  EXPECT_EQ(knowledgeGraphReadableTextColor(kKnowledgeGraphSelectedFill), 0xFFE5E1D8u);
  EXPECT_EQ(knowledgeGraphStrokeColor(true), 0xFF8B816Eu);
  EXPECT_EQ(knowledgeGraphStrokeColor(false), 0xFF867A66u);
  EXPECT_EQ(knowledgeGraphLabelBackgroundColor(0x12345678), kKnowledgeGraphPaper);
  // The threshold 0.32 lies between these two greys.
  EXPECT_EQ(knowledgeGraphReadableTextColor(0xFF9C9C9C), 0xFF4E4638u);  // 0.33
  EXPECT_EQ(knowledgeGraphReadableTextColor(0xFF979797), 0xFFE5E1D8u);  // 0.31
}

TEST(KnowledgeGraphColors, TypeNamesForDisplay) {
  struct Case {
    const char* given;
    const char* shown;
  };
  // Runs of underscores and blanks count as one separator and outer blanks are dropped, but a text
  // of blanks alone comes back unchanged.
  for (const auto& c : {Case{"WORKS_AT", "Works At"}, Case{"  part_of  ", "Part Of"}, Case{"ORGANIZATION", "Organization"},
                        Case{"", ""}, Case{"   ", "   "}, Case{"a__b  c", "A B C"}, Case{"related to", "Related To"}}) {
    EXPECT_EQ(formatKnowledgeGraphNodeName(QString::fromUtf8(c.given)), QString::fromUtf8(c.shown)) << c.given;
  }
  EXPECT_EQ(formatKnowledgeGraphRelationshipLabel("works_at", 0.9), "Works At (0.90)");
  // Without a number there are no brackets either, so an empty type gives an empty label.
  EXPECT_EQ(formatKnowledgeGraphRelationshipLabel("", std::nullopt), "");
}

// Colours spread over the cube: greys, primaries, the graph's own tables.
std::vector<Argb> graphOracleColours() {
  std::vector<Argb> colours{0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808080, 0xFF0A0A0A,
                            kKnowledgeGraphPaper, kKnowledgeGraphSelectedFill, 0xFFCCB99F, 0xFFBCC5AE, 0xFF908672};
  // The multipliers are odd, so no channel repeats a value within the 24 steps. The first two
  // colours are (0, 31, 7) and (53, 128, 158), and the list is the same on each run.
  for (int i = 0; i < 24; ++i) colours.push_back(argbOf(255, (i * 53) % 256, (i * 97 + 31) % 256, (i * 151 + 7) % 256));
  return colours;
}

TEST(KnowledgeGraphColors, LuminanceMatchesTheNpmImplementation) {
  const auto colours = graphOracleColours();
  std::ostringstream list;
  // Each colour ends with a semicolon, which leaves an empty last piece that the script's
  // filter(Boolean) removes. The script prints twelve decimals, well beyond the 1e-9 allowed
  // below.
  for (const Argb c : colours) list << redOf(c) << ',' << greenOf(c) << ',' << blueOf(c) << ';';
  const auto result = testing::runNodeCode(
      "const lum = require(process.argv[1] + '/tests/node_modules/relative-luminance');"
      "const out = process.argv[2].split(';').filter(Boolean).map(t => lum(t.split(',').map(Number)).toFixed(12));"
      "console.log(out.join(' '));",
      {testing::sourceDir(), list.str()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::istringstream expected(result.out);
  for (const Argb c : colours) {
    // If the output ends early, this stays at -1, which no luminance comes near, so the comparison
    // fails.
    double theirs = -1;
    expected >> theirs;
    EXPECT_NEAR(relativeLuminance(c), theirs, 1e-9) << std::hex << c;
  }
}

TEST(KnowledgeGraphColors, HslRoundTripsAgreeCoarselyWithColorConvert) {
  const auto colours = graphOracleColours();
  std::ostringstream list;
  for (const Argb c : colours) list << redOf(c) << ',' << greenOf(c) << ',' << blueOf(c) << ';';
  const auto result = testing::runNodeCode(
      "import(process.argv[1] + '/tests/node_modules/color-convert/index.js').then(({default: convert}) => {"
      "  const out = process.argv[2].split(';').filter(Boolean).map(t => convert.rgb.hsl(t.split(',').map(Number)).join(','));"
      "  console.log(out.join(' '));"
      "});",
      {testing::sourceDir(), list.str()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::istringstream expected(result.out);
  for (const Argb c : colours) {
    std::string triple;
    // The script joins a triple with commas and no blanks, so one read takes exactly one colour.
    expected >> triple;
    double h = 0, s = 0, l = 0;
    ASSERT_EQ(std::sscanf(triple.c_str(), "%lf,%lf,%lf", &h, &s, &l), 3) << triple;
    const HslColor ours = hslFromArgb(c);
    // color-convert rounds to whole degrees and percents.
    if (ours.saturation > 0.01) {
      // Measures the difference around the circle: 359.8 against 0 gives 899.8, then 179.8 after
      // the remainder, and finally -0.2 instead of almost a full turn.
      EXPECT_NEAR(std::fmod(ours.hue - h + 540, 360) - 180, 0, 0.6) << std::hex << c;
    }
    EXPECT_NEAR(ours.saturation * 100, s, 0.6) << std::hex << c;
    EXPECT_NEAR(ours.lightness * 100, l, 0.6) << std::hex << c;
    // Converting back must return the exact channels, which whole degrees and percents could not
    // ensure, so our HSL values have to stay unrounded.
    EXPECT_EQ(argbFromHsl(ours), c) << std::hex << c;
  }
}

}  // namespace
}  // namespace tandrel::studio
