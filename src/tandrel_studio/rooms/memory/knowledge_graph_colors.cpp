/*
 * Derives the colours and labels of a knowledge graph from its type names. A node or relationship
 * type is trimmed and upper-cased, looked up among fixed base colours, blended with a tint and
 * then adjusted in HSL, where clamps keep saturation and lightness within set ranges. Relationship
 * types without an entry pick a palette colour and a lightness offset by hash, so a name gets the
 * same colour every time.
 */
#include "tandrel_studio/rooms/memory/knowledge_graph_colors.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace tandrel::studio {
namespace {

// Clamping first keeps the result in 0 to 255; 0.5 becomes 127.5 and rounds to 128.
int graphColorChannel(double unit) { return int(std::lround(std::clamp(unit, 0.0, 1.0) * 255.0)); }

// Undoes the sRGB transfer curve. Channels up to 10 (10 / 255 = 0.0392) take the straight part, 11
// and above the power part.
double graphLinearChannel(int channel) {
  const double c = channel / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// `t` is a hue as a fraction of the circle and is wrapped once only, so it must lie between -1 and
// 2. `argbFromHsl` keeps to this by passing a hue in 0 to 1, shifted by at most a third.
double graphHueToChannel(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 1.0 / 2) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

struct GraphRelationshipTone {
  const char* type;
  Argb base;
  double offset;
};

// Types must be in upper case here, since the lookup compares exactly with a name already
// normalised. The offset is added to the HSL lightness.
constexpr GraphRelationshipTone kGraphRelationshipTones[] = {
    {"RELATED_TO", 0xFF9C9280, 0},      {"WORKS_AT", 0xFF958B79, -0.022}, {"LOCATED_IN", 0xFFA49A88, 0.022},
    {"PART_OF", 0xFF8E846F, -0.032},    {"USES", 0xFF9A907D, 0.012},      {"OWNED_BY", 0xFF918773, -0.016},
    {"MENTIONS", 0xFFA89E8B, 0.03},
};

// The index is the hash modulo 10, and modulo 5 for the offsets below, so both numbers must follow
// the array sizes. As 5 divides 10, a palette entry always comes with the same offset: entry 7
// goes with offset 2.
constexpr Argb kGraphFallbackPalette[] = {0xFF8D836F, 0xFF938976, 0xFF998F7C, 0xFF9F9482, 0xFFA49A87,
                                          0xFFAA9F8C, 0xFF908672, 0xFF968C79, 0xFF9C917F, 0xFFA19784};
constexpr double kGraphFallbackOffsets[] = {-0.03, -0.015, 0.0, 0.015, 0.03};

const GraphRelationshipTone* graphRelationshipTone(const QString& normalised) {
  for (const auto& tone : kGraphRelationshipTones) {
    if (normalised == QLatin1String(tone.type)) return &tone;
  }
  return nullptr;
}

}  // namespace

// The strength comes from `alpha` alone; the alpha inside `front` is not read. Division truncates:
// black at 10 over a channel of 200 gives 245 * 200 / 255 = 192.
Argb blendOver(Argb front, int alpha, Argb back) {
  alpha = std::clamp(alpha, 0, 255);
  if (alpha == 0) return back;
  const int inverse = 255 - alpha;
  const int backAlpha = alphaOf(back);
  if (backAlpha == 255) {
    const auto mix = [&](int f, int b) { return (alpha * f + inverse * b) / 255; };
    return argbOf(255, mix(redOf(front), redOf(back)), mix(greenOf(front), greenOf(back)),
                  mix(blueOf(front), blueOf(back)));
  }
  // The back counts only as far as the front lets it through: with both alphas 128 it is 128 * 127
  // / 255 = 63, so the result has alpha 191. `alpha` is at least 1 here, so the division by
  // `outAlpha` is never by zero.
  const int scaledBack = backAlpha * inverse / 255;
  const int outAlpha = alpha + scaledBack;
  const auto mix = [&](int f, int b) { return (f * alpha + b * scaledBack) / outAlpha; };
  return argbOf(outAlpha, mix(redOf(front), redOf(back)), mix(greenOf(front), greenOf(back)),
                mix(blueOf(front), blueOf(back)));
}

HslColor hslFromArgb(Argb color) {
  const double r = redOf(color) / 255.0;
  const double g = greenOf(color) / 255.0;
  const double b = blueOf(color) / 255.0;
  const double high = std::max({r, g, b});
  const double low = std::min({r, g, b});
  const double chroma = high - low;
  HslColor hsl;
  hsl.alpha = alphaOf(color) / 255.0;
  hsl.lightness = (high + low) / 2;
  // Greys have no hue, and going on would divide by a chroma of zero.
  if (chroma == 0) return hsl;
  if (high == r) {
    hsl.hue = 60 * std::fmod((g - b) / chroma, 6.0);
  } else if (high == g) {
    hsl.hue = 60 * ((b - r) / chroma + 2);
  } else {
    hsl.hue = 60 * ((r - g) / chroma + 4);
  }
  // Reds that lean to blue come out negative: red 1, green 0, blue 0.5 gives -30, which becomes
  // 330.
  if (hsl.hue < 0) hsl.hue += 360;
  hsl.saturation = hsl.lightness == 1.0 ? 0.0 : std::clamp(chroma / (1 - std::abs(2 * hsl.lightness - 1)), 0.0, 1.0);
  return hsl;
}

Argb argbFromHsl(const HslColor& color) {
  const double l = std::clamp(color.lightness, 0.0, 1.0);
  const double s = std::clamp(color.saturation, 0.0, 1.0);
  // The second `fmod` brings negative hues into range, as the first keeps the sign: -30 becomes
  // 330.
  const double h = std::fmod(std::fmod(color.hue, 360.0) + 360.0, 360.0) / 360.0;
  double r = l;
  double g = l;
  double b = l;
  if (s > 0) {
    // `p` and `q` are the lowest and highest channel values, evenly spaced around the lightness:
    // 0.5 with saturation 0.4 gives 0.3 and 0.7.
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    r = graphHueToChannel(p, q, h + 1.0 / 3);
    g = graphHueToChannel(p, q, h);
    b = graphHueToChannel(p, q, h - 1.0 / 3);
  }
  return argbOf(graphColorChannel(color.alpha), graphColorChannel(r), graphColorChannel(g), graphColorChannel(b));
}

double relativeLuminance(Argb color) {
  return 0.2126 * graphLinearChannel(redOf(color)) + 0.7152 * graphLinearChannel(greenOf(color)) +
         0.0722 * graphLinearChannel(blueOf(color));
}

// Works on UTF-16 units and keeps 31 bits at each step, so the 64-bit product cannot overflow.
// "AB" gives 65 * 33 + 66 = 2211, which picks palette entry 1 and offset 1 (-0.015). Changing the
// formula recolours the types without a tone of their own.
std::uint32_t knowledgeGraphHash(const QString& text) {
  std::uint64_t h = 0;
  for (const QChar unit : text) h = (h * 33 + unit.unicode()) & 0x7FFFFFFFu;
  return std::uint32_t(h);
}

Argb knowledgeGraphApplyThemeTint(Argb color, bool darkTones, Argb tint) {
  HslColor hsl = hslFromArgb(blendOver(tint, darkTones ? 10 : 8, color));
  // The floor of 0.14 gives even a grey some colour. A saturation of 0.5 becomes 0.41, or 0.418
  // with dark tones.
  hsl.saturation = std::clamp(hsl.saturation * (darkTones ? 1.02 : 1.0) * 0.82, 0.14, 0.46);
  hsl.lightness = darkTones ? std::clamp(hsl.lightness + 0.00216, 0.26, 0.78)
                            : std::clamp(hsl.lightness - 0.00144, 0.24, 0.76);
  hsl.alpha = 1;
  return argbFromHsl(hsl);
}

Argb knowledgeGraphNodeColor(const QString& entityType, bool darkTones, Argb tint) {
  const QString type = entityType.trimmed().toUpper();
  // Stays in use for entity types that match none of the names below.
  Argb base = 0xFFC8C0AA;
  if (type == QLatin1String("PERSON")) base = 0xFFCCB99F;
  if (type == QLatin1String("ORGANIZATION")) base = 0xFFBCC5AE;
  if (type == QLatin1String("LOCATION")) base = 0xFFD2BEA2;
  if (type == QLatin1String("PROJECT")) base = 0xFFB9BCCB;
  if (type == QLatin1String("IMAGE")) base = 0xFFCBA9AE;
  return knowledgeGraphApplyThemeTint(base, darkTones, tint);
}

double knowledgeGraphRelationshipShadeOffset(const QString& relationshipType) {
  const QString type = relationshipType.trimmed().toUpper();
  if (const auto* tone = graphRelationshipTone(type)) return tone->offset;
  return kGraphFallbackOffsets[knowledgeGraphHash(type) % 5];
}

Argb knowledgeGraphRelationshipColor(const QString& relationshipType, bool darkTones, Argb tint) {
  const QString type = relationshipType.trimmed().toUpper();
  // This type skips the tint, the offset and the clamps; its colour depends only on `darkTones`.
  if (type == QLatin1String("CREATED")) {
    return withAlpha(blendOver(kKnowledgeGraphPaper, darkTones ? 134 : 146, kKnowledgeGraphSelectedFill), 255);
  }
  const auto* tone = graphRelationshipTone(type);
  Argb color = tone ? tone->base : kGraphFallbackPalette[knowledgeGraphHash(type) % 10];
  // Darkens by 34 of 255: a channel of 156 drops to 135.
  if (darkTones) color = blendOver(0x22000000, 0x22, color);
  color = blendOver(kKnowledgeGraphPaper, darkTones ? 118 : 132, color);
  color = blendOver(tint, 2, color);
  HslColor hsl = hslFromArgb(color);
  const double offset = knowledgeGraphRelationshipShadeOffset(type);
  // The offset is added before the clamp, so it cannot push a line out of the lightness range.
  // With dark tones it is weakened: PART_OF moves by -0.0208 instead of -0.032.
  hsl.lightness = std::clamp(hsl.lightness + offset * (darkTones ? 0.65 : 1.0), darkTones ? 0.48 : 0.52,
                             darkTones ? 0.74 : 0.80);
  hsl.saturation = std::clamp(hsl.saturation * 0.72, 0.06, 0.22);
  hsl.alpha = 1;
  return argbFromHsl(hsl);
}

// Light backgrounds get the dark text and dark ones the light text; the background's alpha plays
// no part.
Argb knowledgeGraphReadableTextColor(Argb background) {
  return relativeLuminance(background) >= 0.32 ? 0xFF4E4638 : 0xFFE5E1D8;
}

Argb knowledgeGraphStrokeColor(bool darkTones) { return darkTones ? 0xFF8B816E : 0xFF867A66; }

// "WORKS_AT" becomes "Works At", and runs of blanks or underscores shrink to one blank. Blank text
// is returned as it came, untrimmed.
QString formatKnowledgeGraphNodeName(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return text;
  QString spaced = trimmed;
  spaced.replace(QLatin1Char('_'), QLatin1Char(' '));
  QStringList words;
  for (const QString& word : spaced.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
    words << word.left(1).toUpper() + word.mid(1).toLower();
  }
  return words.join(QLatin1Char(' '));
}

// WORKS_AT with a confidence of 0.876 reads "Works At (0.88)".
QString formatKnowledgeGraphRelationshipLabel(const QString& type, std::optional<double> confidence) {
  QString label = formatKnowledgeGraphNodeName(type);
  if (confidence) label += " (" + QString::number(*confidence, 'f', 2) + ")";
  return label;
}

}  // namespace tandrel::studio
