#pragma once

// One-line texts laid out without shaping, placed exactly where the toolkit's
// shaping places them. A text qualifies when every character is below U+0300
// and neither a control character nor a soft hyphen (no bidi, marks or tabs),
// each maps to a base glyph of the font's own face, and no substitution or
// positioning the font applies by default can start at any of its glyphs
// (read from its GSUB and GPOS tables) except pair kerning. Kerning is taken
// from the toolkit's shaping of each pair once, so it is the same as what
// shaping gives. Glyphs, advances and pair kerning are kept per font and
// character: a text seen for the first time costs table look-ups, not a
// shaping. Texts that do not qualify are for the caller to shape.

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tandrel::studio {

class PlainTextGlyphs final {
public:
  explicit PlainTextGlyphs(const QFont& font);

  // One text's glyphs and their pen positions on the baseline from x = 0;
  // `width` is the sum of the advances, trailing blanks included.
  struct Line final {
    QList<quint32> glyphs;
    QList<QPointF> positions;
    double width = 0;
  };

  // `text` laid out on one line, or none when it needs shaping.
  [[nodiscard]] std::optional<Line> line(QStringView text);
  // The width `line` would give, without making the line.
  [[nodiscard]] std::optional<double> width(QStringView text);
  // A run of `line` in the font, to draw with its baseline at the point
  // QPainter::drawGlyphRun is given.
  [[nodiscard]] QGlyphRun glyphRun(const Line& line) const;

  // False when the font's tables rule every text out (or could not be read).
  [[nodiscard]] bool usable() const { return usable_; }
  // Whether the font kerns pairs (else no pair is ever shaped).
  [[nodiscard]] bool kerns() const { return kerns_; }

private:
  // Advances are the toolkit's fixed point, 1/64 pixel, so sums are exact.
  struct Glyph final {
    enum class State : std::uint8_t { unknown, plain, shaped } state = State::unknown;
    quint32 index = 0;
    std::int32_t advance = 0;
  };
  static constexpr char16_t kFirst = 0x20;
  static constexpr char16_t kEnd = 0x300;
  static constexpr std::int32_t kPairUnknown = INT32_MIN;

  // Advances of `text` (kerning with the next glyph included) into
  // `advances` and glyphs into `glyphs`; false when it needs shaping.
  bool resolve(QStringView text, std::vector<quint32>* glyphs, std::vector<std::int32_t>& advances);
  const Glyph& glyphOf(char16_t c);
  std::int32_t kerning(char16_t a, char16_t b);
  void readTables();

  QFont font_;
  QRawFont rawFont_;
  bool usable_ = false;
  bool kerns_ = false;
  std::vector<Glyph> chars_;
  // Glyphs at which a default substitution or a non-pair positioning may
  // start, and glyph pairs that begin a ligature; texts holding either are
  // shaped.
  std::vector<bool> triggers_;
  std::vector<std::uint16_t> glyphClasses_;    // by glyph, from GDEF
  std::vector<std::uint32_t> ligatureStarts_;  // first << 16 | second, sorted
  std::vector<bool> ligatureFirsts_;           // by glyph: first of a ligature start
  std::vector<std::int32_t> asciiPairs_;       // printable ASCII pairs
  std::unordered_map<std::uint32_t, std::int32_t> otherPairs_;
  std::vector<std::int32_t> scratch_;
  std::vector<quint32> glyphScratch_;
};

}  // namespace tandrel::studio
