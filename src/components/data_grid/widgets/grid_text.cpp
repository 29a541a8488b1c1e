#include "components/data_grid/widgets/grid_text.h"

#include "components/data_grid/int_vector2.h"

#include <QCoreApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QRawFont>
#include <QRegion>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace tandrel::data_grid {

namespace {

// Cut points never split a surrogate pair.
qsizetype safeCut(const QString& text, qsizetype at) {
  if (at > 0 && at < text.size() && text.at(at - 1).isHighSurrogate()) return at - 1;
  return at;
}

// The grid's cut, with `measure` giving the width of a text on one line
// (none: it cannot say, and neither can the cut).
template <typename Measure>
std::optional<QString> gridElideMeasured(const QString& text, double maxWidth, Measure&& measure) {
  const auto whole = measure(text);
  if (!whole) return std::nullopt;
  if (*whole <= maxWidth) return text;
  const QString dots = QString::fromLatin1(kGridEllipsis);
  const auto dotsWidth = measure(dots);
  if (!dotsWidth) return std::nullopt;
  if (*dotsWidth > maxWidth) {
    QString part = dots;
    for (;;) {
      if (part.isEmpty()) return part;
      const auto partWidth = measure(part);
      if (!partWidth) return std::nullopt;
      if (*partWidth <= maxWidth) return part;
      part.chop(1);
    }
  }
  // The longest prefix whose width with the dots fits; widths grow with the
  // prefix. The search starts where the text's mean character width puts
  // the cut: for even widths (code fonts, digits) two measures find it,
  // else a binary search between what they settled.
  bool failed = false;
  const auto fits = [&](qsizetype length) {
    const auto width = measure(text.left(safeCut(text, length)) + dots);
    if (!width) failed = true;
    return width && *width <= maxWidth;
  };
  const qsizetype size = text.size();
  qsizetype low = 0;
  qsizetype high = size;
  if (size > 1 && *whole > 0) {
    const auto guess =
        std::clamp<qsizetype>(qsizetype((maxWidth - *dotsWidth) / *whole * double(size)), 0, size - 1);
    if (fits(guess)) {
      if (!fits(guess + 1)) {
        if (failed) return std::nullopt;
        return text.left(safeCut(text, guess)) + dots;
      }
      low = guess + 1;
    } else {
      high = std::max<qsizetype>(0, guess - 1);
    }
  }
  while (low < high) {
    const qsizetype mid = (low + high + 1) / 2;
    if (fits(mid)) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  if (failed) return std::nullopt;
  return text.left(safeCut(text, low)) + dots;
}

}  // namespace

QString elideWithDots(const QString& text, const QFontMetricsF& metrics, double maxWidth) {
  return *gridElideMeasured(text, maxWidth,
                            [&](const QString& part) { return std::optional(metrics.horizontalAdvance(part)); });
}

std::optional<QString> elideWithDots(const QString& text, studio::PlainTextGlyphs& glyphs, double maxWidth) {
  return gridElideMeasured(text, maxWidth, [&](const QString& part) { return glyphs.width(part); });
}

QSizeF measureSingleLine(const QString& text, const QFont& font) {
  const QFontMetricsF metrics(font);
  return {metrics.horizontalAdvance(text), metrics.height()};
}

ParagraphLayout layoutParagraph(const QString& text, const QFont& font, double width,
                                std::optional<int> maxLines) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.setCacheEnabled(false);
  ParagraphLayout out;
  double height = 0;
  double widest = 0;
  const double lineWidth = std::max(0.0, width);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(lineWidth);
    if (maxLines && out.lineCount == *maxLines) {
      out.elided = true;
      break;
    }
    ++out.lineCount;
    height += line.height();
    widest = std::max(widest, line.naturalTextWidth());
  }
  layout.endLayout();
  if (out.lineCount == 0) height = QFontMetricsF(font).height();
  out.size = {widest, height};
  return out;
}

namespace {

// A stamp is found by the glyph, the fractions of a pixel its pen position
// lies at on the device (their exact bits), the pen, the background, the
// image's format and the painter's render hints.
struct GridGlyphStampKey final {
  quint32 glyph = 0;
  quint64 fractionX = 0;
  quint64 fractionY = 0;
  QRgb pen = 0;
  QRgb background = 0;
  int format = 0;
  int hints = 0;
  bool operator==(const GridGlyphStampKey&) const = default;
};

struct GridGlyphStampHash final {
  std::size_t operator()(const GridGlyphStampKey& k) const noexcept {
    std::size_t h = k.glyph;
    for (const std::uint64_t part : std::initializer_list<std::uint64_t>{k.fractionX, k.fractionY, std::uint64_t(k.pen) << 32 | k.background,
                                     std::uint64_t(k.format) << 32 | std::uint32_t(k.hints)}) {
      h = hashCombine(h, std::size_t(part));
    }
    return h;
  }
};

// The pixels a glyph covers (where its coverage is not zero), in a box
// placed from the whole pixel its pen position lies in: per row of the box
// the span from its first covered pixel to its last, and what the painter
// gave the span's pixels over the background (the background itself where
// the glyph covers nothing).
struct GridGlyphStamp final {
  bool usable = false;
  bool verified = false;
  QPoint offset;
  int width = 0;
  int height = 0;
  std::vector<std::int32_t> first;   // per row, from the box's left
  std::vector<std::int32_t> length;  // per row; 0: nothing covered
  std::vector<std::uint32_t> start;  // per row, into `pixels`
  std::vector<quint32> pixels;
};

struct GridGlyphFont final {
  QRawFont font;
  bool refused = false;
  std::size_t bytes = 0;  // of its stamps
  std::unordered_map<GridGlyphStampKey, GridGlyphStamp, GridGlyphStampHash> stamps;
};

// 16 MiB: about 27 000 stamps of the grid's 13-pixel faces (600 to 620
// bytes each), near the 32 768 one font could hold before, now shared by
// every font, pen and fraction of the process; a page of cells takes a few
// thousand.
constexpr std::size_t kGridGlyphStampBudget = std::size_t(16) << 20;
// A font kept holds its font engine alive, whose own caches are not seen
// here: each is charged a flat share, so that fonts without stamps are
// bounded too.
constexpr std::size_t kGridGlyphFontBytes = std::size_t(64) << 10;
constexpr int kGridGlyphStampsMadePerPaint = 24;

// The fonts with their stamps, the most recently used first, and the bytes
// they take.
struct GridGlyphStore final {
  std::list<GridGlyphFont> fonts;
  std::size_t bytes = 0;
  std::size_t budget = kGridGlyphStampBudget;
};

GridGlyphStore& gridGlyphStore() {
  static GridGlyphStore store;
  // The fonts go while the application is still there to take them.
  static const bool dropped = [] {
    qAddPostRoutine([] {
      gridGlyphStore().fonts.clear();
      gridGlyphStore().bytes = 0;
    });
    return true;
  }();
  (void)dropped;
  return store;
}

GridGlyphPainter::Counts& gridGlyphCounts() {
  static GridGlyphPainter::Counts counts;
  return counts;
}

std::size_t gridGlyphStampBytes(const GridGlyphStamp& stamp) {
  // With the map's node and bucket.
  return sizeof(GridGlyphStampKey) + sizeof(GridGlyphStamp) + 2 * sizeof(void*) +
         sizeof(std::int32_t) * (stamp.first.capacity() + stamp.length.capacity()) +
         sizeof(std::uint32_t) * stamp.start.capacity() + sizeof(quint32) * stamp.pixels.capacity();
}

// Room for `wanted` more bytes: the fonts used least recently but `keep`
// go first, then `keep`'s own stamps. False when even that leaves no room.
bool gridGlyphMakeRoom(GridGlyphFont& keep, std::size_t wanted) {
  GridGlyphStore& store = gridGlyphStore();
  while (store.bytes + wanted > store.budget && store.fonts.size() > 1) {
    auto last = std::prev(store.fonts.end());
    if (&*last == &keep) last = std::prev(last);
    store.bytes -= kGridGlyphFontBytes + last->bytes;
    store.fonts.erase(last);
  }
  if (store.bytes + wanted > store.budget && keep.bytes > 0) {
    store.bytes -= keep.bytes;
    keep.bytes = 0;
    keep.stamps.clear();
  }
  return store.bytes + wanted <= store.budget;
}

// The font's stamps, now the most recently used.
GridGlyphFont& gridGlyphFontFor(const QRawFont& font) {
  GridGlyphStore& store = gridGlyphStore();
  for (auto known = store.fonts.begin(); known != store.fonts.end(); ++known) {
    if (known->font == font) {
      if (known != store.fonts.begin()) store.fonts.splice(store.fonts.begin(), store.fonts, known);
      return store.fonts.front();
    }
  }
  store.fonts.emplace_front().font = font;
  store.bytes += kGridGlyphFontBytes;
  gridGlyphMakeRoom(store.fonts.front(), 0);
  return store.fonts.front();
}

quint64 gridGlyphBits(double value) { return std::bit_cast<quint64>(value); }

// What the painter draws for `glyph` with its pen at `fractionX`,
// `fractionY` past a whole pixel: the pixels it covers from a draw on a
// transparent image in an opaque pen (alpha is then the coverage), and
// their blend from a draw over the background in `pen`.
GridGlyphStamp makeGridGlyphStamp(const QRawFont& font, quint32 glyph, double fractionX, double fractionY,
                                  const QColor& pen, const QColor& background, QImage::Format format,
                                  QPainter::RenderHints hints) {
  GridGlyphStamp stamp;
  const QRectF ink = font.boundingRect(glyph);
  constexpr int kMargin = 4;
  const int originX = kMargin + int(std::ceil(std::max(0.0, -ink.left())));
  const int originY = kMargin + int(std::ceil(std::max(0.0, -ink.top())));
  const QSize size(originX + int(std::ceil(std::max(0.0, ink.right()))) + kMargin + 1,
                   originY + int(std::ceil(std::max(0.0, ink.bottom()))) + kMargin + 1);
  // The pen position differs from the device's by whole pixels only.
  const QPointF at(originX + fractionX, originY + fractionY);
  if (at.x() - originX != fractionX || at.y() - originY != fractionY || size.width() > 512 || size.height() > 512) {
    return stamp;
  }
  QGlyphRun run;
  run.setRawFont(font);
  run.setGlyphIndexes({glyph});
  run.setPositions({at});
  QImage coverage(size, QImage::Format_ARGB32_Premultiplied);
  coverage.fill(Qt::transparent);
  QImage blended(size, format);
  blended.fill(background);
  {
    QPainter painter(&coverage);
    painter.setRenderHints(hints);
    painter.setPen(QColor(0, 0, 0));
    painter.drawGlyphRun(QPointF(0, 0), run);
  }
  {
    QPainter painter(&blended);
    painter.setRenderHints(hints);
    painter.setPen(pen);
    painter.drawGlyphRun(QPointF(0, 0), run);
  }
  QRect box;
  for (int y = 0; y < size.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(coverage.constScanLine(y));
    for (int x = 0; x < size.width(); ++x) {
      if (qAlpha(line[x]) != 0) box |= QRect(x, y, 1, 1);
    }
  }
  const QRgb plain = blended.pixel(0, 0);
  // Nothing may change outside what the glyph covers, and nothing may be
  // covered at the image's edge (the glyph could reach past it).
  for (int y = 0; y < size.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(blended.constScanLine(y));
    const auto* cover = reinterpret_cast<const QRgb*>(coverage.constScanLine(y));
    for (int x = 0; x < size.width(); ++x) {
      if (qAlpha(cover[x]) == 0 && line[x] != plain) return stamp;
    }
  }
  if (!box.isEmpty() && (box.left() == 0 || box.top() == 0 || box.right() == size.width() - 1 ||
                         box.bottom() == size.height() - 1)) {
    return stamp;
  }
  stamp.usable = true;
  if (box.isEmpty()) return stamp;
  stamp.offset = box.topLeft() - QPoint(originX, originY);
  stamp.width = box.width();
  stamp.height = box.height();
  for (int y = 0; y < box.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(blended.constScanLine(box.top() + y)) + box.left();
    const auto* cover = reinterpret_cast<const QRgb*>(coverage.constScanLine(box.top() + y)) + box.left();
    int from = -1;
    int to = -1;
    for (int x = 0; x < box.width(); ++x) {
      if (qAlpha(cover[x]) == 0) continue;
      if (from < 0) from = x;
      to = x;
    }
    stamp.start.push_back(std::uint32_t(stamp.pixels.size()));
    stamp.first.push_back(std::max(0, from));
    stamp.length.push_back(from < 0 ? 0 : to - from + 1);
    if (from >= 0) stamp.pixels.insert(stamp.pixels.end(), line + from, line + to + 1);
  }
  return stamp;
}

// Whether every pixel of the stamp's spans, with the box's top left at
// `at`, `stride` pixels a row, still holds the background.
bool gridGlyphSpansPlain(const GridGlyphStamp& stamp, const quint32* at, qsizetype stride, quint32 background) {
  const quint32* line = at;
  for (int r = 0; r < stamp.height; ++r, line += stride) {
    const std::int32_t length = stamp.length[std::size_t(r)];
    const quint32* span = line + stamp.first[std::size_t(r)];
    quint32 differ = 0;
    for (std::int32_t c = 0; c < length; ++c) differ |= span[c] ^ background;
    if (differ != 0) return false;
  }
  return true;
}

// Copies the stamp's spans at `box` within `allowed`, row by row, where
// they lie on the background; false (and the rows copied put back to the
// background) as soon as one does not.
template <typename Row>
bool gridGlyphCopy(const GridGlyphStamp& stamp, const QRect& box, const QRect& allowed, Row&& row,
                   quint32 background) {
  // Row `r`'s span within `allowed`, [from, to) in device pixels; empty
  // when nothing of it is.
  const auto span = [&](int r) -> std::pair<int, int> {
    const int y = box.top() + r;
    if (y < allowed.top() || y > allowed.bottom() || stamp.length[std::size_t(r)] == 0) return {0, 0};
    const int spanFrom = box.left() + stamp.first[std::size_t(r)];
    return {std::max(spanFrom, allowed.left()),
            std::min(spanFrom + stamp.length[std::size_t(r)], allowed.right() + 1)};
  };
  for (int r = 0; r < box.height(); ++r) {
    const auto [from, to] = span(r);
    if (from >= to) continue;
    quint32* line = row(box.top() + r);
    quint32 differ = 0;
    for (int c = from; c < to; ++c) differ |= line[c] ^ background;
    if (differ != 0) {
      for (int back = 0; back < r; ++back) {
        const auto [f, t] = span(back);
        quint32* undo = row(box.top() + back);
        for (int c = f; c < t; ++c) undo[c] = background;
      }
      return false;
    }
    const int spanFrom = box.left() + stamp.first[std::size_t(r)];
    std::memcpy(line + from, stamp.pixels.data() + stamp.start[std::size_t(r)] + std::size_t(from - spanFrom),
                std::size_t(to - from) * sizeof(quint32));
  }
  return true;
}

// The device pixels of a clip rectangle: all of them when its edges lie on
// whole pixels, else those a pixel short of its edges on every side, which
// it holds whichever way the painter rounds it; and which of the two.
std::pair<QRect, bool> gridGlyphDeviceRect(const QRectF& logical, const QPointF& shift) {
  const QRectF d = logical.translated(shift);
  const bool whole = d.left() == std::round(d.left()) && d.top() == std::round(d.top()) &&
                     d.right() == std::round(d.right()) && d.bottom() == std::round(d.bottom());
  if (whole) return {d.toRect(), true};
  return {QRect(QPoint(int(std::ceil(d.left())) + 1, int(std::ceil(d.top())) + 1),
                QPoint(int(std::floor(d.right())) - 2, int(std::floor(d.bottom())) - 2)),
          false};
}

// Copies the stamp's spans with the box's top left at `at`, `stride`
// pixels a row, pixel by pixel while each lies on the background; false
// (and what was copied put back to the background) as soon as one does not.
bool gridGlyphCopyWhole(const GridGlyphStamp& stamp, quint32* at, qsizetype stride, quint32 background) {
  const quint32* pixels = stamp.pixels.data();
  quint32* line = at;
  for (int r = 0; r < stamp.height; ++r, line += stride) {
    const std::int32_t length = stamp.length[std::size_t(r)];
    quint32* out = line + stamp.first[std::size_t(r)];
    const quint32* in = pixels + stamp.start[std::size_t(r)];
    for (std::int32_t c = 0; c < length; ++c) {
      if (out[c] != background) {
        std::fill(out, out + c, background);
        quint32* back = at;
        for (int b = 0; b < r; ++b, back += stride) {
          quint32* from = back + stamp.first[std::size_t(b)];
          std::fill(from, from + stamp.length[std::size_t(b)], background);
        }
        return false;
      }
      out[c] = in[c];
    }
  }
  return true;
}

}  // namespace

GridGlyphPainter::GridGlyphPainter(QPainter& painter, std::optional<QColor> background) : painter_(painter) {
  if (!background || background->alpha() != 255) return;
  QPaintEngine* engine = painter.paintEngine();
  if (!engine || engine->type() != QPaintEngine::Raster) return;
  QPaintDevice* device = engine->paintDevice();
  if (!device || device->devType() != QInternal::Image) return;
  auto* image = static_cast<QImage*>(device);
  const QImage::Format format = image->format();
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
      format != QImage::Format_ARGB32_Premultiplied) {
    return;
  }
  if (image->devicePixelRatio() != 1.0 || image->isNull()) return;
  const QTransform transform = painter.deviceTransform();
  if (transform.type() > QTransform::TxTranslate || transform.dx() != std::round(transform.dx()) ||
      transform.dy() != std::round(transform.dy())) {
    return;
  }
  if (painter.compositionMode() != QPainter::CompositionMode_SourceOver || painter.opacity() != 1.0) return;
  shift_ = QPointF(transform.dx(), transform.dy());
  QRect bounds = image->rect();
  const QRegion system = engine->systemClip();
  if (!system.isEmpty()) {
    if (system.rectCount() != 1) return;
    bounds &= system.boundingRect();
  }
  exactBounds_ = true;
  if (painter.hasClipping()) {
    if (painter.clipRegion().rectCount() != 1) return;
    const auto [clip, exact] = gridGlyphDeviceRect(painter.clipBoundingRect(), shift_);
    bounds &= clip;
    exactBounds_ = exact;
  }
  if (bounds.isEmpty()) return;
  QImage probe(1, 1, format);
  probe.fill(*background);
  background_ = probe.pixel(0, 0);
  bounds_ = bounds;
  hints_ = painter.renderHints().toInt();
  target_ = image;
}

GridGlyphPainter::Counts GridGlyphPainter::counts() { return gridGlyphCounts(); }

GridGlyphPainter::Kept GridGlyphPainter::kept() {
  const GridGlyphStore& store = gridGlyphStore();
  Kept out;
  out.bytes = store.bytes;
  for (const GridGlyphFont& font : store.fonts) out.fonts.push_back(font.font);
  return out;
}

std::size_t GridGlyphPainter::setBudget(std::size_t bytes) {
  GridGlyphStore& store = gridGlyphStore();
  const std::size_t before = store.budget;
  store.budget = bytes;
  while (store.bytes > store.budget && !store.fonts.empty()) {
    store.bytes -= kGridGlyphFontBytes + store.fonts.back().bytes;
    store.fonts.pop_back();
  }
  return before;
}

void GridGlyphPainter::drawClipped(const QPointF& baseline, const QGlyphRun& run, const QRectF* clip) {
  if (clip) {
    painter_.save();
    painter_.setClipRect(*clip, Qt::IntersectClip);
    painter_.drawGlyphRun(baseline, run);
    painter_.restore();
  } else {
    painter_.drawGlyphRun(baseline, run);
  }
  gridGlyphCounts().drawn += std::uint64_t(run.glyphIndexes().size());
}

void GridGlyphPainter::draw(const QPointF& baseline, const QGlyphRun& run, const QRectF* clip) {
  const QPen& pen = painter_.pen();
  if (!target_ || pen.brush().style() != Qt::SolidPattern) {
    drawClipped(baseline, run, clip);
    return;
  }
  const QRawFont font = run.rawFont();
  GridGlyphFont& stamps = gridGlyphFontFor(font);
  if (stamps.refused) {
    drawClipped(baseline, run, clip);
    return;
  }
  // Glyphs the painter draws are gathered while they follow one another and
  // drawn before anything is read or copied; the painter is clipped once,
  // for the first of them, and restored when this returns (copies write the
  // image and leave the painter's state alone).
  bool clipped = false;
  const auto flush = [&] {
    if (fallbackGlyphs_.isEmpty()) return;
    if (clip && !clipped) {
      painter_.save();
      painter_.setClipRect(*clip, Qt::IntersectClip);
      clipped = true;
    }
    {
      QGlyphRun gathered;
      gathered.setRawFont(font);
      gathered.setGlyphIndexes(fallbackGlyphs_);
      gathered.setPositions(fallbackPositions_);
      painter_.drawGlyphRun(baseline, gathered);
    }
    gridGlyphCounts().drawn += std::uint64_t(fallbackGlyphs_.size());
    // No longer shared with the run: cleared in place, their room kept.
    fallbackGlyphs_.clear();
    fallbackPositions_.clear();
  };
  struct Restore final {
    QPainter& painter;
    bool& clipped;
    ~Restore() {
      if (clipped) painter.restore();
    }
  };
  QRect allowed = bounds_;
  bool exact = exactBounds_;
  if (clip) {
    const auto [rect, whole] = gridGlyphDeviceRect(*clip, shift_);
    allowed &= rect;
    exact = exact && whole;
  }
  const QColor penColour = pen.color();
  const QRgb penRgba = penColour.rgba();
  const QList<quint32> glyphs = run.glyphIndexes();
  const QList<QPointF> positions = run.positions();
  const QImage::Format format = target_->format();
  auto* bits = const_cast<uchar*>(target_->constBits());
  const qsizetype stride = target_->bytesPerLine();
  const auto row = [&](int y) { return reinterpret_cast<quint32*>(bits + stride * y); };
  const qsizetype count = std::min(glyphs.size(), positions.size());
  const auto fallback = [&](qsizetype i) {
    fallbackGlyphs_.push_back(glyphs[i]);
    fallbackPositions_.push_back(positions[i]);
  };
  const Restore restore{painter_, clipped};
  for (qsizetype i = 0; i < count; ++i) {
    // The device position exactly as the painter works it out.
    const QPointF logical = baseline + positions[i];
    const double x = logical.x() + shift_.x();
    const double y = logical.y() + shift_.y();
    if (!(x >= 0 && y >= 0 && x < 1e6 && y < 1e6)) {
      fallback(i);
      continue;
    }
    const double wholeX = std::floor(x);
    const double wholeY = std::floor(y);
    const GridGlyphStampKey key{glyphs[i],
                                gridGlyphBits(x - wholeX),
                                gridGlyphBits(y - wholeY),
                                penRgba,
                                background_,
                                int(format),
                                hints_};
    auto found = stamps.stamps.find(key);
    if (found == stamps.stamps.end()) {
      // Stamps are made a few a paint, so that a page of glyphs not seen
      // before costs no more than the painter drawing them.
      if (made_ >= kGridGlyphStampsMadePerPaint) {
        fallback(i);
        continue;
      }
      ++made_;
      GridGlyphStamp made = makeGridGlyphStamp(font, glyphs[i], x - wholeX, y - wholeY, penColour,
                                               QColor::fromRgba(background_), format,
                                               QPainter::RenderHints::fromInt(hints_));
      const std::size_t bytes = gridGlyphStampBytes(made);
      if (!gridGlyphMakeRoom(stamps, bytes)) {
        fallback(i);
        continue;
      }
      stamps.bytes += bytes;
      gridGlyphStore().bytes += bytes;
      found = stamps.stamps.emplace(key, std::move(made)).first;
    }
    GridGlyphStamp& stamp = found->second;
    if (!stamp.usable) {
      fallback(i);
      continue;
    }
    // Its making showed that the painter changes no pixel for it.
    if (stamp.width == 0) continue;
    flush();
    const QRect box(int(wholeX) + stamp.offset.x(), int(wholeY) + stamp.offset.y(), stamp.width, stamp.height);
    const bool inside = box.left() >= allowed.left() && box.top() >= allowed.top() &&
                        box.right() <= allowed.right() && box.bottom() <= allowed.bottom();
    if (!stamp.verified) {
      if (!inside || !gridGlyphSpansPlain(stamp, row(box.top()) + box.left(), stride / 4, background_)) {
        fallback(i);
        continue;
      }
      // The painter draws it once here; what it left must be the stamp, and
      // around it nothing may have changed.
      const QRect around = box.adjusted(-2, -2, 2, 2) & target_->rect();
      std::vector<quint32> before;
      before.reserve(std::size_t(around.width()) * std::size_t(around.height()));
      for (int r = around.top(); r <= around.bottom(); ++r) {
        const quint32* line = row(r);
        before.insert(before.end(), line + around.left(), line + around.left() + around.width());
      }
      fallback(i);
      flush();
      bool same = true;
      std::size_t at = 0;
      for (int r = around.top(); same && r <= around.bottom(); ++r) {
        const quint32* line = row(r);
        const int inRow = r - box.top();
        const bool stamped = inRow >= 0 && inRow < box.height() && stamp.length[std::size_t(inRow)] > 0;
        const int spanFrom = stamped ? box.left() + stamp.first[std::size_t(inRow)] : 0;
        const int spanTo = stamped ? spanFrom + stamp.length[std::size_t(inRow)] : 0;
        for (int c = around.left(); c <= around.right(); ++c, ++at) {
          const quint32 expected = stamped && c >= spanFrom && c < spanTo
                                       ? stamp.pixels[stamp.start[std::size_t(inRow)] + std::size_t(c - spanFrom)]
                                       : before[at];
          if (line[c] != expected) {
            same = false;
            break;
          }
        }
      }
      if (!same) {
        stamps.refused = true;
        for (qsizetype rest = i + 1; rest < count; ++rest) fallback(rest);
        flush();
        return;
      }
      stamp.verified = true;
      continue;
    }
    // A glyph across the edge of exact bounds is copied as far as they go;
    // across bounds kept a pixel short of a clip, it is the painter's.
    const bool copied = inside ? gridGlyphCopyWhole(stamp, row(box.top()) + box.left(), stride / 4, background_)
                               : exact && gridGlyphCopy(stamp, box, allowed, row, background_);
    if (!copied) {
      fallback(i);
      continue;
    }
    ++gridGlyphCounts().stamped;
  }
  flush();
}

void PreparedLine::draw(QPainter& painter, const QPointF& topLeft, double ascent, const QFont& font,
                        GridGlyphPainter* glyphs) {
  if (!shaped && painter.deviceTransform().type() > QTransform::TxTranslate) {
    QStaticText& made = shaped.emplace();
    made.setTextFormat(Qt::PlainText);
    made.setText(text);
    made.prepare(QTransform(), font);
  }
  if (shaped) {
    painter.drawStaticText(topLeft, *shaped);
  } else if (!plain.glyphIndexes().isEmpty()) {
    const QPointF baseline(topLeft.x(), topLeft.y() + ascent);
    if (glyphs) {
      glyphs->draw(baseline, plain);
    } else {
      painter.drawGlyphRun(baseline, plain);
    }
  }
}

ShapedLineCache::ShapedLineCache(QFont font, std::size_t capacity, bool plainGlyphs)
    : font_(std::move(font)), metrics_(font_), lines_(capacity) {
  if (plainGlyphs) {
    plain_ = std::make_unique<studio::PlainTextGlyphs>(font_);
    if (!plain_->usable()) plain_.reset();
  }
}

PreparedLine ShapedLineCache::prepare(const QString& text, double* width) {
  PreparedLine out;
  out.text = text;
  // A static text's width leaves out trailing blanks; texts that end in one
  // are shaped so that both paths cut at the same widths.
  if (plain_ && !(!text.isEmpty() && text.back().isSpace())) {
    if (auto line = plain_->line(text)) {
      out.plain = plain_->glyphRun(*line);
      if (width) *width = line->width;
      ++plainLines_;
      return out;
    }
  }
  QStaticText& shaped = out.shaped.emplace();
  shaped.setTextFormat(Qt::PlainText);
  shaped.setText(text);
  shaped.prepare(QTransform(), font_);
  if (width) *width = shaped.size().width();
  return out;
}

PreparedLine ShapedLineCache::line(const QString& text, double width) {
  ShapedLine& line = lines_.get(text, [&] {
    ShapedLine made;
    made.whole = prepare(text, &made.wholeWidth);
    return made;
  });
  if (line.wholeWidth <= width) return line.whole;
  if (line.cutWidth != width) {
    line.cutWidth = width;
    std::optional<QString> cut;
    if (plain_ && line.whole.isPlain()) cut = elideWithDots(text, *plain_, width);
    line.cut = prepare(cut ? *cut : elideWithDots(text, metrics_, width), nullptr);
  }
  return line.cut;
}

}  // namespace tandrel::data_grid
