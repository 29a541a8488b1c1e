#pragma once

// The colour rules of the knowledge graph: a warm paper, entity-type fills
// and relationship colours that keep to a narrow band of hue, saturation and
// lightness, tinted faintly by the theme. Colours are ARGB words; the HSL
// conversion and the relative luminance are our own, in double precision,
// so the rules give the same words on every platform. The theme's inputs
// (dark tones, the tint) are parameters here; the views pass the theme's.

#include <QString>

#include <cstdint>
#include <optional>

namespace tandrel::studio {

using Argb = std::uint32_t;

struct HslColor {
  double alpha = 1;
  double hue = 0;  // degrees, 0 to 360
  double saturation = 0;
  double lightness = 0;
};

[[nodiscard]] constexpr Argb argbOf(int alpha, int red, int green, int blue) {
  return (Argb(alpha & 0xff) << 24) | (Argb(red & 0xff) << 16) | (Argb(green & 0xff) << 8) | Argb(blue & 0xff);
}
[[nodiscard]] constexpr int alphaOf(Argb c) { return int((c >> 24) & 0xff); }
[[nodiscard]] constexpr int redOf(Argb c) { return int((c >> 16) & 0xff); }
[[nodiscard]] constexpr int greenOf(Argb c) { return int((c >> 8) & 0xff); }
[[nodiscard]] constexpr int blueOf(Argb c) { return int(c & 0xff); }
[[nodiscard]] constexpr Argb withAlpha(Argb c, int alpha) { return (c & 0x00ffffffu) | (Argb(alpha & 0xff) << 24); }

// Source-over: `front` with its alpha replaced by `alpha` (0-255) onto `back`.
[[nodiscard]] Argb blendOver(Argb front, int alpha, Argb back);
[[nodiscard]] HslColor hslFromArgb(Argb color);
// Channels rounded to the nearest integer.
[[nodiscard]] Argb argbFromHsl(const HslColor& color);
// WCAG 2 relative luminance, 0 (black) to 1 (white).
[[nodiscard]] double relativeLuminance(Argb color);

inline constexpr Argb kKnowledgeGraphPaper = 0xFFE5E1D8;
inline constexpr Argb kKnowledgeGraphSelectedFill = 0xFF5F3946;

// h := (h × 33 + UTF-16 unit) AND 0x7FFFFFFF over the text.
[[nodiscard]] std::uint32_t knowledgeGraphHash(const QString& text);
[[nodiscard]] Argb knowledgeGraphApplyThemeTint(Argb color, bool darkTones, Argb tint);
// The type trimmed and upper-cased looked up in the entity table (DEFAULT
// for any other), tinted.
[[nodiscard]] Argb knowledgeGraphNodeColor(const QString& entityType, bool darkTones, Argb tint);
[[nodiscard]] double knowledgeGraphRelationshipShadeOffset(const QString& relationshipType);
[[nodiscard]] Argb knowledgeGraphRelationshipColor(const QString& relationshipType, bool darkTones, Argb tint);
// Dark text on light fills (luminance 0.32 or more), paper-coloured text
// otherwise.
[[nodiscard]] Argb knowledgeGraphReadableTextColor(Argb background);
[[nodiscard]] Argb knowledgeGraphStrokeColor(bool darkTones);
[[nodiscard]] constexpr Argb knowledgeGraphPaperBackgroundColor() { return kKnowledgeGraphPaper; }
// The paper, opaque, whatever it is given.
[[nodiscard]] constexpr Argb knowledgeGraphLabelBackgroundColor(Argb) { return kKnowledgeGraphPaper; }

// "WORKS_AT" → "Works At"; a blank text comes back unchanged.
[[nodiscard]] QString formatKnowledgeGraphNodeName(const QString& text);
// The label of a relationship in the details sheet: the formatted type and,
// with a confidence, " (0.90)".
[[nodiscard]] QString formatKnowledgeGraphRelationshipLabel(const QString& type, std::optional<double> confidence);

}  // namespace tandrel::studio
