// How one dataset cell lays out and draws: cut and wrapped text, padding,
// collapsed cells, token colours, and image bytes decoded within limits.

#include "components/data_grid/dataset/cell_syntax.h"
#include "components/data_grid/dataset/grid_style.h"
#include "components/data_grid/dataset/image_decode.h"
#include "components/data_grid/dataset/shared_cell_layout.h"
#include "components/data_grid/widgets/grid_text.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace tandrel::data_grid {
namespace {

struct Painted {
  std::unique_ptr<SharedVuduriCellLayout> layout;
  QImage image;
};

Painted paintCell(ArrowValue value, ColumnDisplay display, QSizeF size, bool wrap) {
  auto cell = std::make_shared<const SharedVuduriCellData>(0, 0, std::move(value), display);
  Painted out;
  out.layout = std::make_unique<SharedVuduriCellLayout>(cell, std::make_shared<const SharedCellLook>(sharedCellLook()), wrap);
  out.image = QImage(size.toSize(), QImage::Format_ARGB32_Premultiplied);
  out.image.fill(Qt::black);
  QPainter painter(&out.image);
  out.layout->paint(painter, QRectF(QPointF(0, 0), size));
  return out;
}

double lineHeight() { return QFontMetricsF(sharedCellLook().font).height(); }

QByteArray pngOf(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor(10, 120, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

std::uint32_t crc32(const QByteArray& data) {
  std::uint32_t crc = 0xffffffffu;
  for (const char byte : data) {
    crc ^= std::uint8_t(byte);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void putBigEndian(QByteArray& bytes, int at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = char((value >> (24 - 8 * i)) & 0xff);
}

TEST(CellLayoutTest, WrappedTextKeepsTheLinesThatFitAndEndsInDots) {
  const QString longText = QString("word ").repeated(60).trimmed();
  const auto look = sharedCellLook();
  const double h = lineHeight();
  // An inner height of three lines and a bit.
  const QSizeF size(160, 3 * h + 0.5 + 16);
  const QMarginsF padding(8, 8, 8, 8);
  EXPECT_EQ(resolveWrappedTextLayout(size.width(), size.height(), padding, true, look.font, longText),
            (WrappedTextLayout{3, true}));
  EXPECT_EQ(resolveWrappedTextLayout(size.width(), size.height(), padding, true, look.font, "short"),
            (WrappedTextLayout{std::nullopt, false}));
  EXPECT_EQ(resolveWrappedTextLayout(size.width(), size.height(), padding, false, look.font, longText),
            (WrappedTextLayout{1, true}));
  EXPECT_EQ(resolveWrappedTextLayout(size.width(), INFINITY, padding, true, look.font, longText),
            (WrappedTextLayout{std::nullopt, false}));
  EXPECT_EQ(resolveWrappedTextLayout(10, size.height(), padding, true, look.font, longText),
            (WrappedTextLayout{1, true}));

  const auto painted = paintCell(longText.toStdString(), ColumnDisplay::text, size, true);
  EXPECT_EQ(painted.layout->shownLineCount(), 3);
  EXPECT_TRUE(painted.layout->shownText().endsWith("..."));
  // Wrapping text without vertical padding of its own gets half the
  // horizontal padding above and below.
  EXPECT_EQ(painted.layout->shownPadding(), QMarginsF(8, 8, 8, 8));
  const auto fits = paintCell("short", ColumnDisplay::text, size, true);
  EXPECT_EQ(fits.layout->shownText(), "short");
  EXPECT_EQ(fits.layout->shownPadding(), look.padding);

  // On one line the text is cut to the cell.
  const auto oneLine = paintCell(longText.toStdString(), ColumnDisplay::text, QSizeF(120, 40), false);
  EXPECT_EQ(oneLine.layout->shownLineCount(), 1);
  EXPECT_TRUE(oneLine.layout->shownText().endsWith("..."));
  EXPECT_LE(QFontMetricsF(look.font).horizontalAdvance(oneLine.layout->shownText()), 120 - 16);
}

TEST(CellLayoutTest, NarrowCellsShowDotsAndValuesTakeTheirTokenColour) {
  EXPECT_EQ(paintCell("a long value", ColumnDisplay::text, QSizeF(40, 40), true).layout->shownText(), "...");
  EXPECT_EQ(paintCell("", ColumnDisplay::text, QSizeF(40, 40), true).layout->shownText(), "");
  // A short value that fits a narrow column (one measured to it) shows.
  EXPECT_EQ(paintCell(37, ColumnDisplay::text, QSizeF(40, 40), true).layout->shownText(), "37");

  const auto null = paintCell(ArrowValue(), ColumnDisplay::text, QSizeF(160, 40), false);
  EXPECT_EQ(null.layout->shownText(), "null");
  ASSERT_EQ(null.layout->shownFormats().size(), 1);
  EXPECT_EQ(null.layout->shownFormats()[0].format.foreground().color(), *cellTokenColor("comment"));
  const struct {
    ArrowValue value;
    const char* token;
  } cases[] = {{7, "number"}, {0.5, "number"}, {true, "literal"}, {"text", "string"},
               {ArrowValue::list({1}), "meta"}, {ArrowTimestampValue(ArrowTimeUnit::second, 0), "meta"}};
  for (const auto& c : cases) {
    EXPECT_STREQ(cellValueToken(c.value), c.token);
    const auto painted = paintCell(c.value, ColumnDisplay::text, QSizeF(200, 40), false);
    ASSERT_EQ(painted.layout->shownFormats().size(), 1) << c.token;
    EXPECT_EQ(painted.layout->shownFormats()[0].format.foreground().color(), *cellTokenColor(c.token));
  }
  // Numbers sit at the right of the cell.
  const auto number = paintCell(12345, ColumnDisplay::text, QSizeF(200, 40), false);
  int leftmost = 200;
  for (int x = 0; x < number.image.width(); ++x) {
    for (int y = 0; y < number.image.height(); ++y) {
      if (number.image.pixelColor(x, y) != QColor(Qt::black)) leftmost = std::min(leftmost, x);
    }
  }
  EXPECT_GT(leftmost, 100);
}

// The token colour of each character of a painted cell, none where no
// range covers it.
std::vector<std::optional<QColor>> charColours(const SharedVuduriCellLayout& layout) {
  std::vector<std::optional<QColor>> colours(std::size_t(layout.shownText().size()));
  for (const auto& range : layout.shownFormats()) {
    for (int i = range.start; i < range.start + range.length; ++i) colours[std::size_t(i)] = range.format.foreground().color();
  }
  return colours;
}

TEST(CellLayoutTest, JsonCellsAreHighlightedByToken) {
  const auto painted = paintCell(R"({"key": [12, true, null, "text"]})", ColumnDisplay::json, QSizeF(400, 40), false);
  const QString shown = painted.layout->shownText();
  ASSERT_EQ(shown, R"({"key":[12,true,null,"text"]})");
  const auto colours = charColours(*painted.layout);
  const struct {
    const char* piece;
    const char* token;
  } cases[] = {{"\"key\"", "attr"}, {"12", "number"}, {"true", "literal"}, {"null", "literal"},
               {"\"text\"", "string"}, {"{", "punctuation"}, {"[", "punctuation"}};
  for (const auto& c : cases) {
    const auto at = shown.indexOf(QString::fromUtf8(c.piece));
    ASSERT_GE(at, 0) << c.piece;
    for (qsizetype i = at; i < at + qsizetype(std::strlen(c.piece)); ++i) {
      EXPECT_EQ(colours[std::size_t(i)], cellTokenColor(c.token)) << c.piece << " at " << i;
    }
  }
  // Not JSON: shown as it is, with the tokens it has.
  const auto raw = paintCell("plain words 7", ColumnDisplay::json, QSizeF(400, 40), false);
  EXPECT_EQ(raw.layout->shownText(), "plain words 7");
  EXPECT_EQ(charColours(*raw.layout).front(), std::nullopt);
  EXPECT_EQ(charColours(*raw.layout).back(), cellTokenColor("number"));
}

// A cell painted by a delegate, at a fractional offset as cells of a
// scrolled grid are.
// With `stamped`, through a glyph painter that may copy glyphs from stamps
// over the image's fill.
QImage cellImageThroughDelegate(const SharedVuduriCellDelegate& delegate, const ArrowValue& value,
                                ColumnDisplay display, QSizeF size, double ratio, bool stamped = false,
                                QPointF at = QPointF(3, 5.5)) {
  auto cell = std::make_shared<const SharedVuduriCellData>(0, 0, value, display);
  auto layout = delegate.getCellLayout(cell);
  const QColor fill(0x18, 0x18, 0x1b);
  QImage image(QSize(int(size.width()) + 20, int(size.height()) + 20) * ratio, QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  image.fill(fill);
  QPainter painter(&image);
  if (stamped) {
    GridGlyphPainter glyphs(painter, fill);
    layout->paintWith(painter, QRectF(at, size), glyphs);
  } else {
    layout->paint(painter, QRectF(at, size));
  }
  painter.end();
  return image;
}

TEST(CellLayoutTest, TextsLaidOutWithoutShapingPaintAsShapedTexts) {
  // Every kind of value, cut or whole, left or right, in the code face and
  // in a proportional face that kerns, at one and two device pixels a
  // pixel: a delegate that lays out plain
  // texts from kept glyphs paints what one that shapes every text paints.
  SharedCellLook code = sharedCellLook();
  SharedCellLook kerning = sharedCellLook();
  kerning.font = QFont(QStringLiteral("DejaVu Sans"));
  kerning.font.setPixelSize(13);
  const struct {
    ArrowValue value;
    ColumnDisplay display;
    std::optional<bool> plain;  // laid out without shaping in both faces (none: once cut)
  } cases[] = {{"AVATAR To Wa", ColumnDisplay::text, true},
               {12345, ColumnDisplay::text, true},
               {-0.125, ColumnDisplay::text, true},
               {true, ColumnDisplay::text, true},
               {ArrowValue(), ColumnDisplay::text, true},
               {"row-42 text 1234", ColumnDisplay::text, true},
               {"A rather long text that is cut with dots", ColumnDisplay::text, true},
               {R"({"key": [12, true, null, "text"]})", ColumnDisplay::json, true},
               {"line\nbreak", ColumnDisplay::text, true},
               {"x\u0301 combining", ColumnDisplay::text, false},
               {"\u0645\u0631\u062d\u0628\u0627 42", ColumnDisplay::text, false},
               {"ends in a blank ", ColumnDisplay::text, std::nullopt}};
  const QSizeF sizes[] = {{220, 32}, {87.5, 30}, {64, 24}};
  const auto before = GridGlyphPainter::counts();
  for (const SharedCellLook& look : {code, kerning}) {
    const SharedVuduriCellDelegate plain(look, false, true);
    const SharedVuduriCellDelegate shaped(look, false, false);
    for (const auto& c : cases) {
      for (const QSizeF& size : sizes) {
        auto cell = std::make_shared<const SharedVuduriCellData>(0, 0, c.value, c.display);
        const std::string what = cell->preview().toStdString() + " in " + std::to_string(size.width()) + " (" +
                                 look.font.family().toStdString() + ")";
        // On a dense screen too (a painter that scales).
        for (const double ratio : {1.0, 2.0}) {
          const QImage expected = cellImageThroughDelegate(shaped, c.value, c.display, size, ratio);
          EXPECT_TRUE(cellImageThroughDelegate(plain, c.value, c.display, size, ratio) == expected)
              << what << " at " << ratio;
          // Glyphs copied from stamps (the first paint checks them, the
          // second copies), on fractional and whole pixels.
          for (const QPointF at : {QPointF(3, 5.5), QPointF(3, 5)}) {
            const QImage unstamped = cellImageThroughDelegate(shaped, c.value, c.display, size, ratio, false, at);
            for (int round = 0; round < 2; ++round) {
              EXPECT_TRUE(cellImageThroughDelegate(plain, c.value, c.display, size, ratio, true, at) == unstamped)
                  << what << " at " << ratio << " from " << at.y() << ", stamped round " << round;
            }
          }
        }
        auto layout = plain.getCellLayout(cell);
        QImage scratch(QSize(300, 60), QImage::Format_RGB32);
        QPainter painter(&scratch);
        layout->paint(painter, QRectF(QPointF(0, 0), size));
        const bool shownPlain = static_cast<const SharedVuduriCellLayout&>(*layout).shownPlain();
        if (c.plain) {
          EXPECT_EQ(shownPlain, *c.plain) << what;
        }
      }
    }
  }
  EXPECT_GT(GridGlyphPainter::counts().stamped, before.stamped);
}

TEST(CellLayoutTest, ImageCellsDecodeWithinTheirBoxOrSayWhyNot) {
  const QByteArray png = pngOf({800, 400});
  const auto shown = paintCell(ArrowBuffer::fromBytes(png), ColumnDisplay::image, QSizeF(220, 180), false);
  EXPECT_TRUE(shown.layout->hasDecodedImage());
  // The image lies inside the cell's inset box.
  EXPECT_EQ(shown.image.pixelColor(110, 90), QColor(10, 120, 200));
  EXPECT_NE(shown.image.pixelColor(110, 3), QColor(10, 120, 200));
  const auto garbage = paintCell(ArrowBuffer::copyOf(std::string_view("nope")), ColumnDisplay::image, QSizeF(220, 180), false);
  EXPECT_FALSE(garbage.layout->hasDecodedImage());

  const auto fitted = decodeImageToFit(QByteArrayView(png), QSize(100, 100));
  ASSERT_TRUE(fitted);
  EXPECT_EQ(fitted->size(), QSize(100, 50));
  // Never larger than the image itself.
  EXPECT_EQ(decodeImageToFit(QByteArrayView(png), QSize(2000, 2000))->size(), QSize(800, 400));
  EXPECT_FALSE(decodeImageToFit(QByteArrayView(png), QSize(0, 10)));

  // A header that claims 60 000 × 60 000 pixels is refused before anything
  // of that size is allocated.
  QByteArray huge = pngOf({2, 2});
  putBigEndian(huge, 16, 60000);
  putBigEndian(huge, 20, 60000);
  putBigEndian(huge, 29, crc32(huge.mid(12, 17)));
  QBuffer header(&huge);
  header.open(QIODevice::ReadOnly);
  EXPECT_EQ(QImageReader(&header).size(), QSize(60000, 60000));
  EXPECT_FALSE(decodeImageToFit(QByteArrayView(huge), QSize(60000, 60000)));
}

}  // namespace
}  // namespace tandrel::data_grid
