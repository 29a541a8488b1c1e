#pragma once

// TandrelTerminalView: a terminal emulator's screen, painted cell by cell in
// the terminal theme (Source Code Pro at weight 500, 15 px, line height 1.2,
// with the fallback families), inside the given padding; the emulator is
// resized to what fits. Keys typed in the view (it takes the focus on a
// press, never by itself), pastes (Ctrl+Shift+V, the context menu) and,
// while the program asks for them, mouse reports go to the emulator, which
// hands their bytes on. A drag selects text (with Shift while the program
// takes the mouse), Ctrl+Shift+C copies it; the wheel and Shift+PageUp/Down
// move through the scroll-back, and typing returns to the live screen.
// Changes are painted once per frame, however much output arrived.
//
// The background is opaque unless `translucentBackground` is set (a view
// that shows a finished run over its surroundings); the cursor is a block
// in the cursor colour, fully transparent when `showCursor` is off.

#include "devtools/terminal_emulator.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QMargins>
#include <QRawFont>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

class QPainter;

namespace tandrel::devtools {

// The terminal theme, ARGB.
struct TerminalTheme {
  static constexpr std::uint32_t kCursor = 0xAAAEAFAD;
  static constexpr std::uint32_t kSelection = 0xAAAEAFAD;
  static constexpr std::uint32_t kForeground = 0xFFCCCCCC;
  static constexpr std::uint32_t kBackground = 0xFF1E1E1E;
  static constexpr std::uint32_t kSearchHitBackground = 0xFFFFFF2B;
  static constexpr std::uint32_t kSearchHitBackgroundCurrent = 0xFF31FF26;
  static constexpr std::uint32_t kSearchHitForeground = 0xFF000000;
  // Black, red, green, yellow, blue, magenta, cyan, white, then the bright ones.
  static constexpr std::uint32_t kColors[16] = {
      0xFF000000, 0xFFCD3131, 0xFF0DBC79, 0xFFE5E510, 0xFF2472C8, 0xFFBC3FBC, 0xFF11A8CD, 0xFFE5E5E5,
      0xFF666666, 0xFFF14C4C, 0xFF23D18B, 0xFFF5F543, 0xFF3B8EEA, 0xFFD670D6, 0xFF29B8DB, 0xFFFFFFFF,
  };
  // The background's alpha when translucent.
  static constexpr int kTranslucentAlpha = 0x99;

  [[nodiscard]] static TerminalPalette palette();
};

// The text style: Source Code Pro first, then these (Menlo, Monaco and
// Consolas are not found on Linux and are passed over).
[[nodiscard]] QFont terminalFont();

class TandrelTerminalView final : public QAbstractScrollArea {
public:
  static constexpr int kFontPixelSize = 15;
  static constexpr int kFontWeight = 500;
  static constexpr qreal kLineHeight = 1.2;
  static constexpr int kWheelLines = 3;

  // `terminal` must outlive the view.
  TandrelTerminalView(TerminalEmulator& terminal, bool showCursor, QMargins padding,
                      bool translucentBackground = false, QWidget* parent = nullptr);
  ~TandrelTerminalView() override;

  [[nodiscard]] TerminalEmulator& terminal() const { return terminal_; }
  [[nodiscard]] bool showsCursor() const { return showCursor_; }
  [[nodiscard]] QMargins padding() const { return padding_; }
  void setTranslucentBackground(bool translucent);
  [[nodiscard]] bool isTranslucentBackground() const { return translucent_; }
  [[nodiscard]] QColor cursorColor() const;

  [[nodiscard]] int cellWidth() const { return cellWidth_; }
  [[nodiscard]] int lineHeight() const { return lineHeight_; }
  // Lines scrolled back from the live screen (0: live).
  [[nodiscard]] int scrollOffset() const { return scrollOffset_; }
  void scrollBack(int lines);
  void scrollToLive() { scrollBack(-scrollOffset_); }
  // The viewport position of a cell of the shown screen (row 0 at the top).
  [[nodiscard]] QPoint cellPosition(int row, int column) const;

  [[nodiscard]] bool hasSelection() const;
  [[nodiscard]] QString selectedText() const;
  void clearSelection();
  void copySelection();
  void pasteClipboard();

  // The size that fits the viewport, in cells.
  [[nodiscard]] QSize fittingSize() const;
  // Paints counted since the view was made (benchmarks, tests).
  [[nodiscard]] std::int64_t paintCount() const { return paints_; }
  // Whether glyphs drawn before may be copied from where they were drawn
  // rather than drawn again (on by default; the same pixels come out).
  void setCellCopies(bool on);
  // Glyphs copied rather than drawn since the view was made.
  [[nodiscard]] std::int64_t glyphsCopied() const { return glyphsCopied_; }

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void scrollContentsBy(int dx, int dy) override;

private:
  struct Position {
    std::int64_t line;  // absolute: TerminalEmulator::linesDropped() + scrollbackSize() + line
    int column;
    auto operator<=>(const Position&) const = default;
  };

  [[nodiscard]] Position positionAt(QPointF point) const;
  [[nodiscard]] int shownLine(int row) const;
  [[nodiscard]] std::int64_t absoluteLine(int line) const;
  [[nodiscard]] bool takesMouse(const QMouseEvent* event) const;
  [[nodiscard]] std::pair<int, int> cellAt(QPointF point) const;
  // A face's glyph for a character drawn alone in a cell (0: it lacks one,
  // or the character needs laying out).
  [[nodiscard]] quint32 glyphFor(int face, char32_t ch);
  // The glyphs of a run of one-cell characters, one a cell, into glyphs_
  // and glyphPositions_: how many, or -1 when the run needs laying out.
  [[nodiscard]] int cellGlyphs(int face, std::span<const TerminalCell> cells, int from, int to);
  // A glyph drawn in a cell of a colour, as the screen draws it: its
  // pixels when it stays inside the cell.
  struct CellImage {
    bool contained = false;
    std::vector<QRgb> pixels;  // lineHeight() rows of cellWidth()
  };
  struct CellImageKey {
    quint32 glyph;
    QRgb foreground;
    QRgb background;
    std::uint32_t face;
    bool operator==(const CellImageKey&) const = default;
  };
  struct CellImageHash {
    std::size_t operator()(const CellImageKey& key) const {
      return std::hash<std::uint64_t>()((std::uint64_t(key.glyph) << 34 | std::uint64_t(key.face) << 32) ^
                                        (std::uint64_t(key.foreground) << 17) ^ key.background);
    }
  };
  // Null once kMaxCellImages are kept or kCellImagesPerPaint made, until
  // the next paint.
  [[nodiscard]] const CellImage* cellImage(int face, quint32 glyph, QRgb foreground, QRgb background);
  // The screen into `painter`; `frame`, when given, is the image it paints
  // on, where glyphs may be copied.
  void paintScreen(QPainter& painter, QImage* frame);
  void onTerminalChanged();
  void syncScrollBar();
  void fitTerminal();
  void scheduleFit();

  TerminalEmulator& terminal_;
  bool showCursor_;
  QMargins padding_;
  bool translucent_;
  QFont font_;
  // Regular, bold, italic, bold italic.
  std::array<QFont, 4> fonts_;
  std::array<QRawFont, 4> rawFonts_;
  std::array<QGlyphRun, 4> glyphRuns_;
  // Each face's glyph for the characters below kCachedGlyphChars and for
  // the others drawn (see glyphFor), looked up when first drawn.
  static constexpr char32_t kCachedGlyphChars = 0x300;
  static constexpr quint32 kGlyphUnknown = 0xFFFFFFFFu;
  std::array<std::vector<quint32>, 4> glyphIndexes_;
  std::array<std::unordered_map<char32_t, quint32>, 4> otherGlyphIndexes_;
  std::vector<quint32> glyphs_;
  std::vector<QPointF> glyphPositions_;
  std::vector<quint32> rowGlyphs_;
  std::vector<QPointF> rowGlyphPositions_;
  std::vector<const CellImage*> rowImages_;  // by glyph of rowGlyphs_, when copied
  static constexpr std::size_t kMaxCellImages = 4096;
  static constexpr int kCellImagesPerPaint = 48;
  int cellImagesMade_ = 0;
  std::unordered_map<CellImageKey, CellImage, CellImageHash> cellImages_;
  QImage frame_;
  static constexpr int kFrameBandPixels = 32'768;
  bool cellCopies_ = true;
  int cellWidth_ = 9;
  int lineHeight_ = 18;
  int ascent_ = 14;
  int scrollOffset_ = 0;
  int lastScrollbackSize_ = 0;
  std::int64_t lastDropped_ = 0;
  std::optional<Position> anchor_;
  std::optional<Position> extent_;
  bool selecting_ = false;
  bool syncingBar_ = false;
  bool fitScheduled_ = false;
  std::int64_t paints_ = 0;
  std::int64_t glyphsCopied_ = 0;
};

}  // namespace tandrel::devtools
