#pragma once

// Text measurement and eliding as the grid does them. The grid ends a cut
// text with three dots ("..."), not the single ellipsis character the
// toolkit's own eliding uses.

#include "components/ui/plain_text_glyphs.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QList>
#include <QRawFont>
#include <QSizeF>
#include <QStaticText>
#include <QString>

class QPainter;

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tandrel::data_grid {

inline constexpr const char* kGridEllipsis = "...";

// `text` when it fits `maxWidth` on one line, else its longest leading part
// that fits together with "..." (as much of "..." as fits when nothing does).
[[nodiscard]] QString elideWithDots(const QString& text, const QFontMetricsF& metrics,
                                    double maxWidth);

// `elideWithDots` measured from glyphs laid out without shaping; none when
// the text or its cut needs shaping.
[[nodiscard]] std::optional<QString> elideWithDots(const QString& text, studio::PlainTextGlyphs& glyphs,
                                                   double maxWidth);

// The size of `text` laid out on one line, unlimited in width.
[[nodiscard]] QSizeF measureSingleLine(const QString& text, const QFont& font);

struct ParagraphLayout final {
  QSizeF size;  // the laid-out lines' width and total height
  int lineCount = 0;
  bool elided = false;  // the last line kept ends in "..."
};

// `text` wrapped at `width` (at word boundaries where it can). With
// `maxLines`, only that many lines are kept and the last of them ends in
// "..." when text was left out.
[[nodiscard]] ParagraphLayout layoutParagraph(const QString& text, const QFont& font, double width,
                                              std::optional<int> maxLines = std::nullopt);

// Values by text, the least recently used dropped first once more than
// `capacity` are kept. Cells of one column repeat their values and rows that
// come back into view show the same texts again: what a cell prepared from
// its text (shaping, line breaks, colours) is found here instead of being
// worked out once per cell and frame.
template <typename Value>
class GridTextCache final {
public:
  explicit GridTextCache(std::size_t capacity = 4096) : capacity_(std::max<std::size_t>(1, capacity)) {}

  // The value kept for `key`, now the most recently used; made by `make`
  // when none is kept.
  template <typename Make>
  Value& get(const QString& key, Make&& make) {
    if (auto found = index_.find(key); found != index_.end()) {
      ++hits_;
      entries_.splice(entries_.begin(), entries_, found->second);
      return found->second->second;
    }
    ++misses_;
    entries_.emplace_front(key, make());
    index_.emplace(key, entries_.begin());
    while (entries_.size() > capacity_) {
      index_.erase(entries_.back().first);
      entries_.pop_back();
    }
    return entries_.front().second;
  }

  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] std::uint64_t hits() const { return hits_; }
  [[nodiscard]] std::uint64_t misses() const { return misses_; }

private:
  using Entries = std::list<std::pair<QString, Value>>;
  std::size_t capacity_;
  Entries entries_;
  std::unordered_map<QString, typename Entries::iterator> index_;
  std::uint64_t hits_ = 0;
  std::uint64_t misses_ = 0;
};

// Glyph runs drawn for one paint of cells. Where the painter writes into an
// image of 32-bit pixels moved by whole pixels, and every pixel a glyph
// covers still holds the background the cells were filled with, the glyph
// is copied from a stamp: what the painter itself gave that glyph, at that
// fraction of a pixel and in that pen, over that background (a glyph's
// blend depends on nothing else). Anything else (a pixel under the glyph
// already drawn on, a clip that is no rectangle, a painter that scales) is
// drawn by the painter, in order. A stamp is checked against the painter's
// own drawing the first time it is copied; a font whose glyphs the painter
// draws otherwise (subpixel antialiasing on a screen) is left to the
// painter from then on. Stamps are kept for the process within one budget
// of bytes, the fonts used least recently dropped first. The painter's
// transform and clip must not change while this is in use.
class GridGlyphPainter final {
public:
  // `background`: the opaque colour the cells were filled with (none: every
  // glyph is the painter's).
  GridGlyphPainter(QPainter& painter, std::optional<QColor> background);
  GridGlyphPainter(const GridGlyphPainter&) = delete;
  GridGlyphPainter& operator=(const GridGlyphPainter&) = delete;

  // As QPainter::drawGlyphRun(baseline, run) in the painter's pen; with
  // `clip` (painter coordinates), clipped to it as if the painter were.
  void draw(const QPointF& baseline, const QGlyphRun& run, const QRectF* clip = nullptr);

  // Whether glyphs may be copied from stamps in this paint at all.
  [[nodiscard]] bool stamps() const { return target_ != nullptr; }

  // Glyphs copied from stamps and drawn by the painter, in this process.
  struct Counts final {
    std::uint64_t stamped = 0;
    std::uint64_t drawn = 0;
  };
  [[nodiscard]] static Counts counts();

  // The stamps kept in this process: their bytes (with a flat share for
  // each font they keep alive) and their fonts, the most recently used
  // first.
  struct Kept final {
    std::size_t bytes = 0;
    std::vector<QRawFont> fonts;
  };
  [[nodiscard]] static Kept kept();
  // The bytes stamps may take in this process (the font being drawn is
  // kept whatever its share); returns the budget before.
  static std::size_t setBudget(std::size_t bytes);

private:
  void drawClipped(const QPointF& baseline, const QGlyphRun& run, const QRectF* clip);

  QPainter& painter_;
  QImage* target_ = nullptr;
  QRect bounds_;  // device pixels a copy may write
  int made_ = 0;  // stamps made in this paint
  // Glyphs the painter draws, gathered into one run while they follow
  // one another.
  QList<quint32> fallbackGlyphs_;
  QList<QPointF> fallbackPositions_;
  bool exactBounds_ = false;  // all the pixels the painter may write, else fewer
  QPointF shift_;
  QRgb background_ = 0;
  int hints_ = 0;
};

// A one-line text ready to draw: its glyphs placed without shaping when it
// needs none, else shaped. Cheap to copy: both share their glyphs.
struct PreparedLine final {
  QString text;
  QGlyphRun plain;  // with glyphs when the text was laid out without shaping
  std::optional<QStaticText> shaped;  // else the text shaped
  [[nodiscard]] bool isPlain() const { return !shaped; }
  // Drawn with its top left at `topLeft` in the painter's pen. A painter
  // that scales (a dense screen) lays a static text out again at its own
  // scale: there a plain line is shaped in `font` once and drawn as that.
  // With `glyphs`, a plain line is drawn through it.
  void draw(QPainter& painter, const QPointF& topLeft, double ascent, const QFont& font,
            GridGlyphPainter* glyphs = nullptr);
};

// A text prepared whole, and its last cut for a width it does not fit.
struct ShapedLine final {
  PreparedLine whole;
  double wholeWidth = 0;
  double cutWidth = -1;
  PreparedLine cut;
};

// One-line texts prepared once per distinct text in one font: the text as
// it is when it fits, and its last cut with "..." for a width it does not
// fit. Texts that need no shaping (`studio::PlainTextGlyphs`) are laid out
// from glyphs kept per character, unless `plainGlyphs` is false.
class ShapedLineCache final {
public:
  explicit ShapedLineCache(QFont font, std::size_t capacity = 4096, bool plainGlyphs = true);

  // `text` in the font, cut with "..." (`elideWithDots`) when it is wider
  // than `width`.
  [[nodiscard]] PreparedLine line(const QString& text, double width);

  [[nodiscard]] const QFont& font() const { return font_; }
  [[nodiscard]] const GridTextCache<ShapedLine>& entries() const { return lines_; }
  // The font's ascent, where a line's baseline lies below its top.
  [[nodiscard]] double ascent() const { return metrics_.ascent(); }
  // How many prepared lines (wholes and cuts) were laid out without shaping.
  [[nodiscard]] std::uint64_t plainLines() const { return plainLines_; }

private:
  [[nodiscard]] PreparedLine prepare(const QString& text, double* width);

  QFont font_;
  QFontMetricsF metrics_;
  std::unique_ptr<studio::PlainTextGlyphs> plain_;
  GridTextCache<ShapedLine> lines_;
  std::uint64_t plainLines_ = 0;
};

}  // namespace tandrel::data_grid
