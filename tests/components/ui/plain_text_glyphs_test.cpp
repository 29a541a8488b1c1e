// Texts laid out without shaping against the toolkit's shaping of the same
// texts: glyph for glyph, position for position, in faces that kern, join
// ligatures and swap glyphs by context.

#include "components/ui/plain_text_glyphs.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QTextLayout>

#include <random>
#include <string>
#include <vector>

namespace tandrel::studio {
namespace {

// The reference side of the comparison: entry i of both lists belongs to the same glyph.
struct PlainShapedGlyphs {
  QList<quint32> glyphs;
  std::vector<double> x;
};

// Drops the vertical part, leaving the same form as the x list taken from the shaped layout.
std::vector<double> plainXs(const QList<QPointF>& positions) {
  std::vector<double> out;
  for (const QPointF& p : positions) out.push_back(p.x());
  return out;
}

PlainShapedGlyphs plainShapedGlyphsOf(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  // No width is set, so the line does not wrap and all glyphs share one row of x positions.
  layout.createLine();
  layout.endLayout();
  PlainShapedGlyphs out;
  // A layout may split a text into several runs; they are appended in order, so that the text
  // still compares as one sequence.
  for (const QGlyphRun& run : layout.glyphRuns()) {
    out.glyphs += run.glyphIndexes();
    for (const QPointF& p : run.positions()) out.x.push_back(p.x());
  }
  return out;
}

QFont plainTestFont(const char* family, int pixels) {
  QFont font(QString::fromLatin1(family));
  // A size in pixels keeps the metrics independent of the screen's resolution, which a size in
  // points would not.
  font.setPixelSize(pixels);
  return font;
}

// Words with kerned pairs, ligatures and contextual forms, digits and
// punctuation, and characters that rule a text out.
const char* const kPlainSamples[] = {"AVATAR",
                                     "To Wa Yo",
                                     "R12 C3",
                                     "office",
                                     "fi fl ffi",
                                     "-> (A-B) [X]",
                                     "A:B",
                                     "0x1F 3/4",
                                     "text 123456",
                                     "row-42",
                                     "\xc3\xa9t\xc3\xa9 \xc3\x85ngstr\xc3\xb6m",
                                     "na\xc3\xafve caf\xc3\xa9",
                                     "1.5e-10",
                                     "\"quoted\" 'single'",
                                     "snake_case_name",
                                     "x\xcc\x81",
                                     "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7",
                                     "tab\there",
                                     "soft\xc2\xadhyphen",
                                     "emoji \xf0\x9f\x98\x80",
                                     "line\nbreak",
                                     "\xce\xb1\xce\xb2\xce\xb3"};

// A text may be refused, but one that is accepted has to match the toolkit exactly. The positions
// and widths are compared without tolerance, so arithmetic that rounds differently fails even when
// it looks the same on screen.
TEST(PlainTextGlyphs, LaysOutTextsAsShapingDoesOrLeavesThemToShaping) {
  const QFont fonts[] = {plainTestFont("DejaVu Sans", 12), plainTestFont("DejaVu Sans Mono", 12),
                         plainTestFont("Inter", 13), plainTestFont("DejaVu Serif", 15)};
  // The fixed seed gives the same 400 texts on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<QString> texts;
  for (const char* sample : kPlainSamples) texts.push_back(QString::fromUtf8(sample));
  // Random texts over printable ASCII and Latin-1, where pairs of every
  // kind meet.
  for (int i = 0; i < 400; ++i) {
    QString text;
    // Between 1 and 14 characters, so never an empty text.
    const int length = 1 + int(random() % 14);
    for (int c = 0; c < length; ++c) {
      const auto pick = random() % 10;
      // Eight picks in ten fall in 0x20 to 0x7e, the others in 0xa0 to 0xff. The control
      // characters between the two ranges are left out, but the soft hyphen at 0xad can occur.
      text += QChar(char16_t(pick < 8 ? 0x20 + random() % 0x5f : 0xa0 + random() % 0x60));
    }
    texts.push_back(text);
  }
  for (const QFont& font : fonts) {
    // The family that was really matched, so that messages name the face in use even if the
    // requested one is not installed.
    const std::string family = QFontInfo(font).family().toStdString();
    PlainTextGlyphs glyphs(font);
    ASSERT_TRUE(glyphs.usable()) << family;
    const QFontMetricsF metrics(font);
    int plain = 0;
    for (const QString& text : texts) {
      const auto line = glyphs.line(text);
      const auto width = glyphs.width(text);
      // Both calls have to accept or refuse the same texts; this also makes it valid to read the
      // width below once the line exists.
      ASSERT_EQ(line.has_value(), width.has_value());
      if (!line) continue;
      ++plain;
      const PlainShapedGlyphs shaped = plainShapedGlyphsOf(text, font);
      EXPECT_EQ(line->glyphs, shaped.glyphs) << family << ": " << text.toStdString();
      EXPECT_EQ(plainXs(line->positions), shaped.x) << family << ": " << text.toStdString();
      EXPECT_EQ(*width, metrics.horizontalAdvance(text)) << family << ": " << text.toStdString();
      EXPECT_EQ(line->width, *width);
    }
    // Many of these texts need no shaping in any of the faces (fewer in
    // the one whose punctuation changes by context).
    EXPECT_GT(plain, int(texts.size()) / 4) << family;
  }
}

// Names the texts that must be refused, since the comparison above skips a refused text without
// complaint. Here a wrong acceptance fails by itself.
TEST(PlainTextGlyphs, TextsThatNeedShapingAreLeftToIt) {
  PlainTextGlyphs glyphs(plainTestFont("DejaVu Sans", 12));
  const char* const shaped[] = {"x\xcc\x81",                                 // a combining mark
                                "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7",  // Arabic
                                "tab\there",
                                "line\nbreak",
                                "soft\xc2\xadhyphen",
                                "emoji \xf0\x9f\x98\x80",
                                "\xce\xb1\xce\xb2\xce\xb3",  // Greek, past U+0300
                                "office"};                   // the face joins "ffi"
  for (const char* text : shaped) {
    EXPECT_FALSE(glyphs.line(QString::fromUtf8(text)).has_value()) << text;
  }
  // Kerning alone is no reason to refuse: this text has kerned pairs and is still laid out, and
  // the next check confirms that the face does kern.
  EXPECT_TRUE(glyphs.line(u"AVATAR To").has_value());
  EXPECT_TRUE(glyphs.kerns());
}

// Underline, letter spacing and small capitals each rule out the font as a whole, whatever the
// text.
TEST(PlainTextGlyphs, FontsThePainterDecoratesAreNotUsable) {
  QFont underlined = plainTestFont("DejaVu Sans", 12);
  underlined.setUnderline(true);
  QFont spaced = plainTestFont("DejaVu Sans", 12);
  spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1);
  QFont capitals = plainTestFont("DejaVu Sans", 12);
  capitals.setCapitalization(QFont::SmallCaps);
  for (const QFont& font : {underlined, spaced, capitals}) {
    PlainTextGlyphs glyphs(font);
    EXPECT_FALSE(glyphs.usable());
    // Callers that skip usable() still get no line, so they can fall back in the same way as for a
    // refused text.
    EXPECT_FALSE(glyphs.line(u"plain").has_value());
  }
}

}  // namespace
}  // namespace tandrel::studio
