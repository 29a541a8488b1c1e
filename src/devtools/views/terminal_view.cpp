/*
 * Draws a terminal emulator's screen on a fixed grid of cells and turns keys, mouse and wheel into
 * emulator input, text selection or scrolling. Output from the emulator only asks for a repaint;
 * paintEvent then brings the scroll state up to date and paints the whole screen. Lines are
 * counted from the live screen, with negative ones in the scroll-back, and a selection is kept in
 * absolute line numbers so that it follows its text. Glyphs take one of three paths: pixels copied
 * from cached cell images, glyph runs placed on the grid, or text laid out by Qt where a cell
 * needs it.
 */
#include "devtools/views/terminal_view.h"

#include "components/ui/studio_fonts.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tandrel::devtools {
namespace {

// Other modifiers, such as Meta or the keypad flag, are dropped here and never reach the emulator.
unsigned terminalModifiers(Qt::KeyboardModifiers modifiers) {
  unsigned out = kModNone;
  if (modifiers & Qt::ShiftModifier) out |= kModShift;
  if (modifiers & Qt::AltModifier) out |= kModAlt;
  if (modifiers & Qt::ControlModifier) out |= kModCtrl;
  return out;
}

// 0 means there is nothing to report, and callers test for it. wheelEvent uses 4 and 5 for the
// wheel, so they must not be given out here.
int terminalButton(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::MiddleButton: return 2;
    case Qt::RightButton: return 3;
    default: return 0;
  }
}

// A word is whatever lies between blanks, punctuation included: a double click on "/usr/bin" takes
// the whole path. 0 is an empty cell.
bool terminalWordChar(char32_t ch) { return ch != 0 && ch != U' ' && ch != U'\t'; }

}  // namespace

TerminalPalette TerminalTheme::palette() {
  TerminalPalette palette;
  std::copy(std::begin(kColors), std::end(kColors), palette.colors.begin());
  palette.foreground = kForeground;
  palette.background = kBackground;
  return palette;
}

QFont terminalFont() {
  QFont font(QString::fromLatin1(studio::kCodeFontFamily));
  font.setFamilies({QString::fromLatin1(studio::kCodeFontFamily), QStringLiteral("Menlo"), QStringLiteral("Monaco"),
                    QStringLiteral("Consolas"), QStringLiteral("Liberation Mono"), QStringLiteral("Courier New"),
                    QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("Noto Sans Mono CJK TC"),
                    QStringLiteral("Noto Sans Mono CJK KR"), QStringLiteral("Noto Sans Mono CJK JP"),
                    QStringLiteral("Noto Sans Mono CJK HK"), QStringLiteral("Noto Color Emoji"),
                    QStringLiteral("Noto Sans Symbols"), QStringLiteral("monospace"), QStringLiteral("sans-serif")});
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(TandrelTerminalView::kFontPixelSize);
  font.setWeight(QFont::Weight(TandrelTerminalView::kFontWeight));
  // Kerning would move characters off the cell grid in the runs that are laid out as text.
  font.setKerning(false);
  return font;
}

TandrelTerminalView::TandrelTerminalView(TerminalEmulator& terminal, bool showCursor, QMargins padding,
                                         bool translucentBackground, QWidget* parent)
    : QAbstractScrollArea(parent),
      terminal_(terminal),
      showCursor_(showCursor),
      padding_(padding),
      translucent_(translucentBackground),
      font_(terminalFont()) {
  setObjectName(QStringLiteral("TandrelTerminalView"));
  // The face index is a pair of bits, 1 for bold and 2 for italic, so 3 is both. paintScreen
  // builds the index the same way, and the two must agree.
  for (int face = 0; face < 4; ++face) {
    fonts_[face] = font_;
    if (face & 1) fonts_[face].setWeight(QFont::Bold);
    fonts_[face].setItalic((face & 2) != 0);
    rawFonts_[std::size_t(face)] = QRawFont::fromFont(fonts_[face]);
    glyphRuns_[std::size_t(face)].setRawFont(rawFonts_[std::size_t(face)]);
    glyphIndexes_[std::size_t(face)].assign(kCachedGlyphChars, kGlyphUnknown);
  }
  const QFontMetricsF metrics(font_);
  // Whole pixels keep cells aligned without gaps, and the minimum of 1 keeps the divisions by the
  // cell width valid.
  cellWidth_ = std::max(1, int(std::lround(metrics.horizontalAdvance(QLatin1Char('M')))));
  lineHeight_ = int(std::lround(kFontPixelSize * kLineHeight));
  // Centres the font's height in the line and gives the baseline's distance from the line's top.
  // The leading may be negative: with a line of 18, a font height of 20 and an ascent of 15, it is
  // (18 - 20) / 2 + 15 = 14.
  ascent_ = int(std::lround((lineHeight_ - metrics.height()) / 2 + metrics.ascent()));
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::ClickFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Always shown: a bar that came and went would change the terminal's width.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setAutoFillBackground(false);
  // Qt skips clearing under an opaque viewport, which holds because paintScreen fills the whole
  // area first. A translucent one needs its surroundings drawn beneath it.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent, !translucent_);
  // Without tracking, moves with no button down would not arrive, and TerminalMouseMode::move
  // reports those too.
  viewport()->setMouseTracking(true);
  // The emulator has a single onChanged, so it can notify one view at a time. The lambda holds
  // `this`, which is why the destructor clears it.
  terminal_.onChanged = [this] { onTerminalChanged(); };
  lastScrollbackSize_ = terminal_.scrollbackSize();
  lastDropped_ = terminal_.linesDropped();
  syncScrollBar();
}

// The emulator outlives the view, and its next change would otherwise call into a destroyed
// object.
TandrelTerminalView::~TandrelTerminalView() { terminal_.onChanged = nullptr; }

void TandrelTerminalView::setTranslucentBackground(bool translucent) {
  if (translucent_ == translucent) return;
  translucent_ = translucent;
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent, !translucent_);
  viewport()->update();
}

void TandrelTerminalView::setCellCopies(bool on) {
  if (cellCopies_ == on) return;
  cellCopies_ = on;
  viewport()->update();
}

// With the cursor off it is still painted, but in a transparent colour that leaves the pixels as
// they were.
QColor TandrelTerminalView::cursorColor() const {
  return showCursor_ ? QColor::fromRgba(TerminalTheme::kCursor) : QColor(Qt::transparent);
}

// Only whole cells count: 100 pixels at a cell width of 9 give 11 columns and leave 1 pixel over.
// Padding larger than the viewport gives 0, not a negative size.
QSize TandrelTerminalView::fittingSize() const {
  const QRect area = viewport()->rect().marginsRemoved(padding_);
  return QSize(std::max(0, area.width() / cellWidth_), std::max(0, area.height() / lineHeight_));
}

void TandrelTerminalView::fitTerminal() {
  const QSize size = fittingSize();
  terminal_.resize(size.width(), size.height());
}

void TandrelTerminalView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  scheduleFit();
  syncScrollBar();
}

void TandrelTerminalView::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  scheduleFit();
}

void TandrelTerminalView::scheduleFit() {
  // The sizes a view passes through while its window is laid out are no
  // terminal's (and a terminal shrunk by them would keep their wrapping):
  // the size it has once the layouts settled is the one that counts.
  if (fitScheduled_) return;
  fitScheduled_ = true;
  // Several resizes before the event loop runs again share one fit. Passing `this` as the context
  // drops the call if the view is destroyed first.
  QTimer::singleShot(0, this, [this] {
    fitScheduled_ = false;
    // A view hidden in the meantime leaves the terminal's size alone; showEvent schedules the fit
    // again.
    if (isVisible()) fitTerminal();
  });
}

// Qt merges update() calls made before the next paint, so a burst of output costs one repaint. The
// scroll bar is left to paintEvent for the same reason.
void TandrelTerminalView::onTerminalChanged() { viewport()->update(); }

void TandrelTerminalView::syncScrollBar() {
  // Lines that scrolled off while the user reads back push the view along,
  // so the text under the reader stays put.
  const int size = terminal_.scrollbackSize();
  // Kept plus dropped lines counts everything that has scrolled off, so it grows even when a full
  // scroll-back keeps its size. With 1000 lines kept and 5 more dropped since the last call, an
  // offset of 10 becomes 15.
  const std::int64_t dropped = terminal_.linesDropped();
  if (scrollOffset_ > 0) {
    scrollOffset_ += int((size + dropped) - (lastScrollbackSize_ + lastDropped_));
  }
  // Stops the reader at the oldest line still kept, and pulls the view back when the scroll-back
  // has shrunk.
  scrollOffset_ = std::clamp(scrollOffset_, 0, size);
  lastScrollbackSize_ = size;
  lastDropped_ = dropped;
  // setRange and setValue below call scrollContentsBy, which would read a half-updated bar back
  // into scrollOffset_ without this flag.
  syncingBar_ = true;
  auto* bar = verticalScrollBar();
  bar->setRange(0, size);
  bar->setPageStep(std::max(1, terminal_.rows()));
  bar->setSingleStep(1);
  // The bar counts from the oldest line while the offset counts from the live screen: 200 lines
  // kept and an offset of 30 put the bar at 170.
  bar->setValue(size - scrollOffset_);
  syncingBar_ = false;
}

// Handles the user moving the bar. The offset is worked out from the bar's value and not from the
// deltas, so errors cannot add up.
void TandrelTerminalView::scrollContentsBy(int, int) {
  if (syncingBar_) return;
  scrollOffset_ = std::clamp(terminal_.scrollbackSize() - verticalScrollBar()->value(), 0,
                             terminal_.scrollbackSize());
  viewport()->update();
}

// Positive counts go back in time, negative ones towards the live screen. The repaint is asked for
// here because scrollContentsBy returns early while syncScrollBar moves the bar.
void TandrelTerminalView::scrollBack(int lines) {
  scrollOffset_ = std::clamp(scrollOffset_ + lines, 0, terminal_.scrollbackSize());
  syncScrollBar();
  viewport()->update();
}

int TandrelTerminalView::shownLine(int row) const { return row - scrollOffset_; }

std::int64_t TandrelTerminalView::absoluteLine(int line) const {
  return terminal_.linesDropped() + terminal_.scrollbackSize() + line;
}

QPoint TandrelTerminalView::cellPosition(int row, int column) const {
  return QPoint(padding_.left() + column * cellWidth_, padding_.top() + row * lineHeight_);
}

// Points in the padding or outside the viewport go to the nearest cell, so a drag may leave the
// view. floor, unlike a plain cast, rounds negative values down.
std::pair<int, int> TandrelTerminalView::cellAt(QPointF point) const {
  const int row = std::clamp(int(std::floor((point.y() - padding_.top()) / lineHeight_)), 0, terminal_.rows() - 1);
  const int column =
      std::clamp(int(std::floor((point.x() - padding_.left()) / cellWidth_)), 0, terminal_.columns() - 1);
  return {row, column};
}

TandrelTerminalView::Position TandrelTerminalView::positionAt(QPointF point) const {
  const auto [row, column] = cellAt(point);
  // Past the middle of a cell selects from its right edge.
  const qreal inCell = point.x() - padding_.left() - column * cellWidth_;
  // Positions name the edges between cells, from 0 to columns, so the later end of a selection is
  // exclusive. At a cell width of 9 and no padding, x = 14 lies 5 pixels into cell 1, past 4.5,
  // and gives edge 2.
  const int edge = std::clamp(column + (inCell > cellWidth_ / 2.0 ? 1 : 0), 0, terminal_.columns());
  return {absoluteLine(shownLine(row)), edge};
}

// A press without a drag leaves both ends equal, which counts as no selection.
bool TandrelTerminalView::hasSelection() const { return anchor_ && extent_ && *anchor_ != *extent_; }

QString TandrelTerminalView::selectedText() const {
  if (!hasSelection()) return {};
  // The ends are sorted because a drag may run backwards. Position compares by line first, then by
  // column.
  const auto [from, to] = std::minmax(*anchor_, *extent_);
  const std::int64_t base = terminal_.linesDropped() + terminal_.scrollbackSize();
  // Lines dropped since the selection was made are cut off. An end that was cut loses its column
  // as well: the text then starts at column 0 or runs to the full width of the last line.
  const auto first = std::max<std::int64_t>(from.line - base, -terminal_.scrollbackSize());
  const auto last = std::min<std::int64_t>(to.line - base, terminal_.rows() - 1);
  if (first > last) return {};
  return terminal_.text(int(first), first == from.line - base ? from.column : 0, int(last),
                        last == to.line - base ? to.column : terminal_.columns());
}

void TandrelTerminalView::clearSelection() {
  anchor_.reset();
  extent_.reset();
  viewport()->update();
}

void TandrelTerminalView::copySelection() {
  // With nothing selected, the clipboard keeps what it holds.
  if (hasSelection()) QApplication::clipboard()->setText(selectedText());
}

void TandrelTerminalView::pasteClipboard() {
  const QString text = QApplication::clipboard()->text();
  if (text.isEmpty()) return;
  terminal_.paste(text);
  scrollToLive();
}

void TandrelTerminalView::paintEvent(QPaintEvent*) {
  ++paints_;
  // The result is not needed, as each paint draws the whole screen.
  terminal_.takeChanged();
  if (scrollOffset_ > 0 || verticalScrollBar()->maximum() != terminal_.scrollbackSize()) syncScrollBar();
  // Recorded even when syncScrollBar was skipped. On the live screen with a full scroll-back,
  // lines are dropped while the size stays the same; without this, the first scroll back would
  // jump by all of them at once.
  lastScrollbackSize_ = terminal_.scrollbackSize();
  lastDropped_ = terminal_.linesDropped();

  QPainter out(viewport());
  // An opaque screen at one device pixel a pixel is painted into an image
  // of its own, where glyphs drawn before are copied rather than blended
  // again (see paintScreen).
  if (!cellCopies_ || translucent_ || viewport()->devicePixelRatioF() != 1.0) {
    // The image is released while it is not in use.
    frame_ = QImage();
    paintScreen(out, nullptr);
    return;
  }
  if (frame_.size() != viewport()->size()) frame_ = QImage(viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  {
    // The inner scope ends this painter before the image is read below.
    QPainter painter(&frame_);
    paintScreen(painter, &frame_);
  }
  // Replaces the viewport's pixels with the image's, with no blending.
  out.setCompositionMode(QPainter::CompositionMode_Source);
  // Qt hands the copy of a large image to other threads and waits for
  // them, which a loaded machine makes a stall: it is copied in bands.
  const int band = std::max(1, kFrameBandPixels / std::max(1, frame_.width()));
  // An image 800 pixels wide is copied 32768 / 800 = 40 rows at a time. At a height of 605 that
  // makes 15 full bands and a last one of 5 rows.
  for (int y = 0; y < frame_.height(); y += band) {
    out.drawImage(QPoint(0, y), frame_, QRect(0, y, frame_.width(), std::min(band, frame_.height() - y)));
  }
}

// Null tells the caller to draw the glyph instead. The returned pointer survives later insertions,
// since an unordered_map does not move its elements; only the clear() at the start of paintScreen
// ends its life.
const TandrelTerminalView::CellImage* TandrelTerminalView::cellImage(int face, quint32 glyph, QRgb foreground,
                                                                     QRgb background) {
  const CellImageKey key{glyph, foreground, background, std::uint32_t(face)};
  if (const auto found = cellImages_.find(key); found != cellImages_.end()) return &found->second;
  // A few screens' worth of looks (the paint starts afresh past them), and
  // a few made a paint: a screen of new looks is drawn, not stalled on
  // drawing each look apart first.
  if (cellImages_.size() >= kMaxCellImages || cellImagesMade_ >= kCellImagesPerPaint) return nullptr;
  ++cellImagesMade_;
  // The glyph drawn alone, as the screen draws it, on its cell's colour
  // with a cell of room around: it is copied only when all it drew is
  // inside its cell.
  const int width = cellWidth_;
  const int height = lineHeight_;
  // Three by three cells, with the glyph's own cell in the middle: at 9 by 18 the image is 27 by
  // 54.
  QImage scratch(3 * width, 3 * height, QImage::Format_ARGB32_Premultiplied);
  scratch.fill(background);
  {
    QPainter painter(&scratch);
    painter.setPen(QColor::fromRgba(foreground));
    const QPointF at(0, 0);
    QGlyphRun& run = glyphRuns_[std::size_t(face)];
    // setRawData keeps pointers and copies nothing, so `glyph` and `at` must live until the run is
    // drawn.
    run.setRawData(&glyph, &at, 1);
    painter.drawGlyphRun(QPointF(width, height + ascent_), run);
  }
  CellImage image;
  image.contained = true;
  // A pixel outside the middle cell that differs from the fill means the glyph reaches out of its
  // cell, and the search stops there.
  for (int y = 0; y < scratch.height() && image.contained; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
    const bool middle = y >= height && y < 2 * height;
    for (int x = 0; x < scratch.width(); ++x) {
      if ((!middle || x < width || x >= 2 * width) && line[x] != background) {
        image.contained = false;
        break;
      }
    }
  }
  // A glyph that reaches out is kept as well, without pixels, so that later paints do not draw it
  // again just to find out.
  if (image.contained) {
    image.pixels.resize(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
      std::memcpy(image.pixels.data() + std::size_t(y) * std::size_t(width),
                  reinterpret_cast<const QRgb*>(scratch.constScanLine(height + y)) + width,
                  std::size_t(width) * sizeof(QRgb));
    }
  }
  return &cellImages_.emplace(key, std::move(image)).first->second;
}

void TandrelTerminalView::paintScreen(QPainter& painter, QImage* frame) {
  // The images a row copies stay until the paint ends.
  if (cellImages_.size() >= kMaxCellImages) cellImages_.clear();
  // Looks left out because this paint's allowance ran out are made by later paints, so a screen
  // that stays the same ends up copied.
  cellImagesMade_ = 0;
  QColor background = QColor::fromRgba(TerminalTheme::kBackground);
  if (translucent_) {
    background.setAlpha(TerminalTheme::kTranslucentAlpha);
    // Writes the half-transparent colour as it is instead of blending it over what the viewport
    // holds. Text needs blending, so SourceOver is set again after the fill.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
  }
  // The image is filled by itself: the painter would hand a fill this large
  // to other threads and wait for them.
  if (frame) {
    frame->fill(background);
  } else {
    painter.fillRect(viewport()->rect(), background);
  }
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

  const bool reverseScreen = terminal_.isReverseVideo();
  const QRgb defaultForeground = TerminalTheme::kForeground;
  const QRgb defaultBackground = TerminalTheme::kBackground;
  std::optional<std::pair<Position, Position>> selection;
  if (hasSelection()) selection = std::minmax(*anchor_, *extent_);
  const QColor selectionColor = QColor::fromRgba(TerminalTheme::kSelection);

  const int rows = terminal_.rows();
  const int columns = terminal_.columns();
  QString run;
  // Adds a cell's text as UTF-16. An empty cell becomes a space so that what follows keeps its
  // column, and characters from 0x10000 up become a surrogate pair.
  auto appendCell = [&run](const TerminalCell& cell) {
    if (cell.chars[0] == 0) {
      run.append(u' ');
      return;
    }
    for (char32_t ch : cell.chars) {
      if (ch == 0) break;
      if (ch < 0x10000) {
        run.append(QChar(char16_t(ch)));
      } else {
        run.append(QChar::highSurrogate(ch));
        run.append(QChar::lowSurrogate(ch));
      }
    }
  };
  // A row's runs: cells of one look (wide characters alone), with their
  // glyphs (from `glyph` on in rowGlyphs_, -1: laid out).
  struct Run {
    int start;
    // One past the last column.
    int end;
    int face;
    QRgb foreground;
    QRgb background;  // 0: the screen's
    int glyph;
    // 0 means the run is blank and draws no glyphs; -1 means it goes through drawText.
    int glyphs;
  };
  std::vector<Run> runs;
  // Whether glyphs of the row above may reach into this one (drawn before
  // it, a copy over them would lose them).
  bool aboveReaches = false;
  // Copies write into the image's memory while the painter draws on the same image, so the order
  // of rows and runs decides what ends up on top.
  uchar* const bits = frame ? frame->bits() : nullptr;
  const qsizetype stride = frame ? frame->bytesPerLine() : 0;
  // Pens are set only when they change: most runs alternate few colours.
  QRgb penRgba = 0;
  // Makes the painter's pen match penRgba from the start. Each later setPen in the row loop must
  // update penRgba too, or a run could take the wrong colour.
  painter.setPen(QColor::fromRgba(penRgba));
  for (int row = 0; row < rows; ++row) {
    const int line = shownLine(row);
    const int y = padding_.top() + row * lineHeight_;
    const std::int64_t absolute = absoluteLine(line);
    // The line's cells as the emulator holds them; past them it is blank.
    const std::span<const TerminalCell> cells = terminal_.lineCells(line);
    const TerminalCell blank;
    // This local function takes a column and hides the member cellAt, which takes a point.
    auto cellAt = [&](int c) -> const TerminalCell& {
      return std::size_t(c) < cells.size() ? cells[std::size_t(c)] : blank;
    };
    runs.clear();
    rowGlyphs_.clear();
    rowGlyphPositions_.clear();
    int column = 0;
    while (column < columns) {
      const TerminalCell& first = cellAt(column);
      // A reversed cell on a reversed screen looks normal again.
      const bool reverse = first.reverse != reverseScreen;
      QRgb fg = first.foreground ? first.foreground : defaultForeground;
      // 0 leaves the screen's own background showing, translucent or not. Reversing fills it in: a
      // cell of default colours gets 0xFFCCCCCC behind text of 0xFF1E1E1E.
      QRgb bg = first.background ? first.background : 0;
      if (reverse) {
        const QRgb shownBg = bg ? bg : defaultBackground;
        bg = fg;
        fg = shownBg;
      }
      const int start = column;
      // Moves on by at least one column, since a cell of width 0 would keep the loop from ending.
      column += std::max<int>(1, first.width);
      if (first.width == 1) {
        while (column < columns) {
          const TerminalCell& next = cellAt(column);
          if (next.width != 1 || next.foreground != first.foreground || next.background != first.background ||
              next.bold != first.bold || next.italic != first.italic || next.underline != first.underline ||
              next.reverse != first.reverse || next.strike != first.strike) {
            break;
          }
          ++column;
        }
      }
      // The same four faces every time: Qt resolves a font it has seen
      // once, where a new QFont per run would be looked up anew.
      const int face = (first.bold ? 1 : 0) + (first.italic ? 2 : 0);
      const int glyphs = first.width == 1 ? cellGlyphs(face, cells, start, column) : -1;
      // The run records where its glyphs will start, so it is pushed before they are added to
      // rowGlyphs_.
      runs.push_back({start, column, face, fg, bg, int(rowGlyphs_.size()), glyphs});
      // After a -1, glyphs_ may hold part of the run, so it is read only for a positive count.
      if (glyphs > 0) {
        rowGlyphs_.insert(rowGlyphs_.end(), glyphs_.begin(), glyphs_.end());
        rowGlyphPositions_.insert(rowGlyphPositions_.end(), glyphPositions_.begin(), glyphPositions_.end());
      }
    }
    // The row's glyphs are copied when every one of them stays in its cell,
    // none of the row above reaches into it and it sits wholly in the
    // image; otherwise they are drawn.
    bool contained = bits != nullptr;
    // Stays in step with rowGlyphs_ as long as the row is contained, so one index serves both. A
    // row that stops early leaves it short, and it is then not read.
    rowImages_.clear();
    for (const Run& r : runs) {
      if (!contained) break;
      if (r.glyphs < 0) {
        contained = false;
        break;
      }
      const QRgb under = r.background ? r.background : defaultBackground;
      for (int g = r.glyph; g < r.glyph + r.glyphs; ++g) {
        const CellImage* image = cellImage(r.face, rowGlyphs_[std::size_t(g)], r.foreground, under);
        if (!image || !image->contained) {
          contained = false;
          break;
        }
        rowImages_.push_back(image);
      }
    }
    // `contained` comes first because it also means there is a frame to ask for its size.
    const bool copies = contained && !aboveReaches && y >= 0 && y + lineHeight_ <= frame->height() &&
                        padding_.left() + columns * cellWidth_ <= frame->width();
    // Set only after `copies` has used the previous row's value. A row whose images could not be
    // made counts as reaching out too, as its glyphs' extent is unknown.
    aboveReaches = !contained;
    for (const Run& r : runs) {
      const QRect rect(padding_.left() + r.start * cellWidth_, y, (r.end - r.start) * cellWidth_, lineHeight_);
      const TerminalCell& first = cellAt(r.start);
      if (r.background) painter.fillRect(rect, QColor::fromRgba(r.background));
      const QColor pen = QColor::fromRgba(r.foreground);
      const QPointF origin(rect.left(), y + ascent_);
      if (r.glyphs > 0 && copies) {
        glyphsCopied_ += r.glyphs;
        for (int g = r.glyph; g < r.glyph + r.glyphs; ++g) {
          const CellImage* image = rowImages_[std::size_t(g)];
          // Glyph positions are relative to the run's start, hence the added left edge.
          const int x = rect.left() + int(rowGlyphPositions_[std::size_t(g)].x());
          for (int dy = 0; dy < lineHeight_; ++dy) {
            // Overwrites the whole cell, background included, which is why the image was made on
            // the run's own background colour.
            std::memcpy(bits + (y + dy) * stride + qsizetype(x) * qsizetype(sizeof(QRgb)),
                        image->pixels.data() + std::size_t(dy) * std::size_t(cellWidth_),
                        std::size_t(cellWidth_) * sizeof(QRgb));
          }
        }
      } else if (r.glyphs > 0) {
        if (r.foreground != penRgba) {
          painter.setPen(pen);
          penRgba = r.foreground;
        }
        QGlyphRun& glyphs = glyphRuns_[std::size_t(r.face)];
        // The run points into the row's vectors, which are complete by now and do not move before
        // the draw.
        glyphs.setRawData(rowGlyphs_.data() + r.glyph, rowGlyphPositions_.data() + r.glyph, r.glyphs);
        painter.drawGlyphRun(origin, glyphs);
      } else if (r.glyphs < 0) {
        run.clear();
        // Steps by cell width, so the columns a wide character covers add no text of their own.
        for (int c = r.start; c < r.end; c += std::max<int>(1, cellAt(c).width)) appendCell(cellAt(c));
        if (!run.trimmed().isEmpty()) {
          painter.setFont(fonts_[r.face]);
          painter.setPen(pen);
          penRgba = r.foreground;
          // A wide character is centred over its two cells, because a fallback font's advance need
          // not match them.
          if (first.width == 2) {
            painter.drawText(QRectF(rect), Qt::AlignCenter | Qt::TextDontClip, run);
          } else {
            painter.drawText(origin, run);
          }
        }
      }
      // With ascent_ at 14, the underline lies 16 pixels below the line's top and the strike 14 -
      // 14 / 3 = 10.
      if (first.underline) painter.fillRect(QRect(rect.left(), y + ascent_ + 2, rect.width(), 1), pen);
      if (first.strike) painter.fillRect(QRect(rect.left(), y + ascent_ - ascent_ / 3, rect.width(), 1), pen);
    }
    // Painted over the text, which shows through the half-transparent colour. The first line runs
    // from its column to the end, lines between are covered whole, and the last stops at its
    // column.
    if (selection) {
      const auto& [from, to] = *selection;
      if (absolute >= from.line && absolute <= to.line) {
        const int left = absolute == from.line ? from.column : 0;
        const int right = absolute == to.line ? to.column : columns;
        if (right > left) {
          painter.fillRect(QRect(padding_.left() + left * cellWidth_, y, (right - left) * cellWidth_, lineHeight_),
                           selectionColor);
        }
      }
    }
  }

  // Scrolling back pushes the cursor down: on row 20 with an offset of 5 it is at row 25, out of
  // sight on a screen of 24 rows.
  const int cursorRow = terminal_.cursorRow() + scrollOffset_;
  if (terminal_.cursorVisible() && cursorRow >= 0 && cursorRow < rows) {
    const QRect cursor(cellPosition(cursorRow, terminal_.cursorColumn()), QSize(cellWidth_, lineHeight_));
    if (hasFocus()) {
      painter.fillRect(cursor, cursorColor());
    } else {
      painter.setPen(cursorColor());
      painter.setBrush(Qt::NoBrush);
      // drawRect with a one-pixel pen covers one pixel more than the rectangle each way, so it is
      // shrunk to stay in the cell.
      painter.drawRect(cursor.adjusted(0, 0, -1, -1));
    }
  }
}

quint32 TandrelTerminalView::glyphFor(int face, char32_t ch) {
  // Looked up once a face: asking the font for every cell of every frame
  // is most of what a frame would cost.
  quint32* glyph = nullptr;
  if (ch < kCachedGlyphChars) {
    glyph = &glyphIndexes_[std::size_t(face)][std::size_t(ch)];
  } else {
    // Adds an unknown entry when there is none, so the lookup below works the same for both
    // tables.
    glyph = &otherGlyphIndexes_[std::size_t(face)].try_emplace(ch, kGlyphUnknown).first->second;
  }
  if (*glyph == kGlyphUnknown) {
    // One UTF-16 unit a cell: a character past the BMP is laid out.
    const QChar qch{char16_t(ch)};
    quint32 index = 0;
    int count = 1;
    *glyph = ch < 0x10000 && !qch.isSurrogate() && !qch.isMark() &&
                     rawFonts_[std::size_t(face)].glyphIndexesForChars(&qch, 1, &index, &count) && count == 1
                 ? index
                 : 0;
  }
  return *glyph;
}

int TandrelTerminalView::cellGlyphs(int face, std::span<const TerminalCell> cells, int from, int to) {
  // One glyph a cell, placed on the grid. Blank cells draw nothing; a cell
  // with a combining mark, or a character the face lacks, has the run laid
  // out.
  if (!rawFonts_[std::size_t(face)].isValid()) return -1;
  glyphs_.clear();
  glyphPositions_.clear();
  // Cells past the end of the line's data are blank and need no glyph.
  const int end = std::min(to, int(cells.size()));
  for (int c = from; c < end; ++c) {
    const TerminalCell& cell = cells[std::size_t(c)];
    const char32_t ch = cell.chars[0];
    // A mark on a space is drawn too.
    if (cell.chars[1] != 0) return -1;
    if (ch == 0 || ch == U' ') continue;
    const quint32 glyph = glyphFor(face, ch);
    // Laying the run out lets Qt find the character in a fallback font.
    if (glyph == 0) return -1;
    glyphs_.push_back(glyph);
    glyphPositions_.emplace_back(qreal(c - from) * cellWidth_, 0);
  }
  return int(glyphs_.size());
}

void TandrelTerminalView::keyPressEvent(QKeyEvent* event) {
  // Masked so that the keypad flag or Meta does not keep the shortcuts below from matching.
  const auto modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const bool ctrlShift = modifiers == (Qt::ControlModifier | Qt::ShiftModifier);
  if (ctrlShift && event->key() == Qt::Key_C) {
    copySelection();
    return;
  }
  if (ctrlShift && event->key() == Qt::Key_V) {
    pasteClipboard();
    return;
  }
  if (modifiers == Qt::ShiftModifier && (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)) {
    scrollBack(event->key() == Qt::Key_PageUp ? terminal_.rows() : -terminal_.rows());
    return;
  }
  // The view returns to the live screen only when the emulator takes the key; others go on to the
  // base class.
  if (terminal_.keyPress(event->key(), terminalModifiers(modifiers), event->text())) {
    scrollToLive();
    event->accept();
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void TandrelTerminalView::inputMethodEvent(QInputMethodEvent* event) {
  if (!event->commitString().isEmpty()) {
    // Sent one code point at a time, as if typed, with 0 for the key. Going through UCS-4 keeps a
    // surrogate pair together.
    for (const char32_t ch : event->commitString().toUcs4()) {
      terminal_.keyPress(0, kModNone, QString::fromUcs4(&ch, 1));
    }
    scrollToLive();
  }
  event->accept();
}

// Refusing to move the focus makes Qt deliver Tab and Shift+Tab to keyPressEvent, so the program
// receives them.
bool TandrelTerminalView::focusNextPrevChild(bool) { return false; }

// Shift hands the mouse back to text selection. So does scrolling back, when the rows shown are
// not those of the live screen the program knows.
bool TandrelTerminalView::takesMouse(const QMouseEvent* event) const {
  return terminal_.mouseMode() != TerminalMouseMode::none && !(event->modifiers() & Qt::ShiftModifier) &&
         scrollOffset_ == 0;
}

void TandrelTerminalView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (takesMouse(event)) {
    const auto [row, column] = cellAt(event->position());
    // The button report carries no position, so the emulator is told the cell first.
    terminal_.mouseMove(row, column, terminalModifiers(event->modifiers()));
    if (const int button = terminalButton(event->button())) {
      terminal_.mouseButton(button, true, terminalModifiers(event->modifiers()));
    }
    return;
  }
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  // Both ends start equal, which also drops an earlier selection.
  anchor_ = extent_ = positionAt(event->position());
  selecting_ = true;
  viewport()->update();
}

void TandrelTerminalView::mouseMoveEvent(QMouseEvent* event) {
  // A drag that began as a selection stays one, even if the program asks for the mouse meanwhile.
  if (selecting_) {
    extent_ = positionAt(event->position());
    viewport()->update();
    return;
  }
  const auto mode = terminal_.mouseMode();
  if (takesMouse(event) &&
      (mode == TerminalMouseMode::move || (mode == TerminalMouseMode::drag && event->buttons() != Qt::NoButton))) {
    const auto [row, column] = cellAt(event->position());
    terminal_.mouseMove(row, column, terminalModifiers(event->modifiers()));
  }
}

void TandrelTerminalView::mouseReleaseEvent(QMouseEvent* event) {
  if (selecting_) {
    selecting_ = false;
    extent_ = positionAt(event->position());
    viewport()->update();
    return;
  }
  if (takesMouse(event)) {
    if (const int button = terminalButton(event->button())) {
      terminal_.mouseButton(button, false, terminalModifiers(event->modifiers()));
    }
  }
}

void TandrelTerminalView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt sends this event in place of the second press, so a program that takes the mouse must get
  // it as a press.
  if (takesMouse(event) || event->button() != Qt::LeftButton) {
    mousePressEvent(event);
    return;
  }
  // The word under the pointer.
  const auto [row, column] = cellAt(event->position());
  const int line = shownLine(row);
  auto isWord = [&](int c) { return terminalWordChar(terminal_.cell(line, c).chars[0]); };
  if (!isWord(column)) return;
  int left = column;
  int right = column + 1;
  while (left > 0 && isWord(left - 1)) --left;
  while (right < terminal_.columns() && isWord(right)) ++right;
  // The right end is exclusive: in "ls -la", a double click on column 4 selects from 3 to 6.
  anchor_ = Position{absoluteLine(line), left};
  extent_ = Position{absoluteLine(line), right};
  // Otherwise the release that follows would move the end of the selection to the pointer.
  selecting_ = false;
  viewport()->update();
}

void TandrelTerminalView::wheelEvent(QWheelEvent* event) {
  // 120 is one notch of the wheel, and the division keeps whole notches only.
  const int steps = event->angleDelta().y() / 120;
  if (steps == 0) return;
  if (terminal_.mouseMode() != TerminalMouseMode::none && !(event->modifiers() & Qt::ShiftModifier) &&
      scrollOffset_ == 0) {
    const auto [row, column] = cellAt(event->position());
    terminal_.mouseMove(row, column, kModNone);
    // One press a notch, 4 for up and 5 for down, with no release sent.
    for (int i = 0; i < std::abs(steps); ++i) terminal_.mouseButton(steps > 0 ? 4 : 5, true, kModNone);
    event->accept();
    return;
  }
  // Turning the wheel up gives positive steps and goes back in time: two notches move 6 lines.
  scrollBack(steps * kWheelLines);
  event->accept();
}

}  // namespace tandrel::devtools
