#pragma once

// A terminal emulator over libvterm, with no view: the session's output
// bytes go in as they arrive (a character cut between two writes is held
// until its rest comes, so it shows whole), and the screen, its colours and
// attributes, the cursor and a scroll-back of the lines that scrolled off
// the top come out. Keys, pastes and mouse events are encoded by libvterm's
// input functions, so they follow the modes the program set (application
// cursor keys, bracketed paste, mouse reporting); the bytes they give reach
// `onOutput`, to be written to the session.
//
// The emulator keeps its own cells over libvterm's state layer. Plain text,
// line ends and colour changes, the bulk of any output, are written by a
// lane of its own; libvterm is then told where the cursor and the pen are
// before it reads anything else (every other sequence, and all text while a
// scroll region, insert or new-line mode or another character set is on), so
// it stays the authority for what the lane does not read. A control sequence
// of more arguments than libvterm 0.1.4 holds is kept from it whole.
//
// Lines are addressed from -scrollbackSize() (the oldest kept line) to
// rows() - 1; 0 is the top row of the screen. The alternate screen keeps no
// scroll-back. Sizes are clamped to kMinColumns..kMaxColumns by
// kMinRows..kMaxRows, so a view of 0 × 0 or of thousands of columns still
// gives a sane screen.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace tandrel::devtools {

// The 16 colours (0-7 normal, 8-15 bright) and the default colours, ARGB.
struct TerminalPalette {
  std::array<std::uint32_t, 16> colors{};
  std::uint32_t foreground = 0xFFCCCCCC;
  std::uint32_t background = 0xFF1E1E1E;
};

struct TerminalCell {
  // The character and up to two combining marks; 0 ends them. An empty
  // cell holds 0, the right half of a wide character holds 0 with width 0.
  std::array<char32_t, 3> chars{};
  // ARGB; 0 is the default colour.
  std::uint32_t foreground = 0;
  std::uint32_t background = 0;
  std::uint8_t width = 1;
  // Bits, so that a cell takes 24 bytes: screens and the scroll-back are
  // millions of them.
  bool bold : 1 = false;
  bool italic : 1 = false;
  bool underline : 1 = false;
  bool reverse : 1 = false;
  bool strike : 1 = false;

  [[nodiscard]] bool isBlank() const {
    return chars[0] == 0 && background == 0 && !reverse && !underline && !strike;
  }
  friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};
static_assert(sizeof(TerminalCell) == 24);

enum class TerminalMouseMode { none, click, drag, move };

// Modifiers of keys and mouse events, as libvterm names them.
enum TerminalModifier : unsigned { kModNone = 0, kModShift = 1, kModAlt = 2, kModCtrl = 4 };

class TerminalEmulator final {
public:
  static constexpr int kMinColumns = 2;
  static constexpr int kMaxColumns = 1000;
  static constexpr int kMinRows = 1;
  static constexpr int kMaxRows = 500;
  static constexpr int kDefaultScrollback = 10'000;

  TerminalEmulator(int columns = 80, int rows = 24, TerminalPalette palette = {});
  ~TerminalEmulator();
  TerminalEmulator(const TerminalEmulator&) = delete;
  TerminalEmulator& operator=(const TerminalEmulator&) = delete;

  // The size changed (columns, rows), after clamping; not called for a
  // resize to the size it has.
  std::function<void(int columns, int rows)> onResize;
  // Bytes the user's keys, pastes and mouse produced (or that the program
  // asked for, such as a cursor position report).
  std::function<void(const QByteArray& bytes)> onOutput;
  // The screen changed; called at most once until `takeChanged`.
  std::function<void()> onChanged;

  // Output of the program.
  void write(QByteArrayView bytes);
  void resize(int columns, int rows);

  [[nodiscard]] int columns() const { return columns_; }
  [[nodiscard]] int rows() const { return rows_; }
  [[nodiscard]] int scrollbackSize() const { return keptCount_; }
  [[nodiscard]] int scrollbackLimit() const { return scrollbackLimit_; }
  void setScrollbackLimit(int lines);
  // Lines dropped from the scroll-back's far end so far: a line's absolute
  // number is linesDropped() + scrollbackSize() + line.
  [[nodiscard]] std::int64_t linesDropped() const { return linesDropped_; }

  // A cell of a line (-scrollbackSize() .. rows() - 1); a blank cell outside.
  [[nodiscard]] TerminalCell cell(int line, int column) const;
  // The cells a line holds: columns() for a screen row, those kept of a
  // scroll-back line (the cells after them are blank); valid until the next
  // write or resize.
  [[nodiscard]] std::span<const TerminalCell> lineCells(int line) const;
  // The characters of a line without trailing blanks.
  [[nodiscard]] QString lineText(int line) const;
  // The screen's rows as text, trailing blank rows dropped, joined by "\n".
  [[nodiscard]] QString screenText() const;
  // Text from (line, column) to (line, column), inclusive of the first and
  // exclusive of the last; rows joined by "\n" without trailing blanks.
  [[nodiscard]] QString text(int fromLine, int fromColumn, int toLine, int toColumn) const;

  [[nodiscard]] int cursorRow() const { return cursorRow_; }
  [[nodiscard]] int cursorColumn() const { return cursorColumn_; }
  [[nodiscard]] bool cursorVisible() const { return cursorVisible_; }
  [[nodiscard]] bool isAlternateScreen() const { return altScreen_; }
  [[nodiscard]] bool isReverseVideo() const { return reverseVideo_; }
  [[nodiscard]] TerminalMouseMode mouseMode() const { return mouseMode_; }
  [[nodiscard]] const QString& title() const { return title_; }
  [[nodiscard]] const TerminalPalette& palette() const { return palette_; }

  // Whether the screen changed since the last call, and clears the mark.
  bool takeChanged();

  // A key as the window system names it (Qt::Key) with its text; false
  // when it gives no bytes.
  bool keyPress(int qtKey, unsigned modifiers, const QString& text);
  // Text pasted, bracketed when the program asked for it; line breaks go
  // as carriage returns.
  void paste(const QString& text);
  // Mouse reporting, in cells (0-based); buttons 1-3, 4 and 5 are the
  // wheel. Nothing goes out unless the program asked for mouse reports.
  void mouseMove(int row, int column, unsigned modifiers);
  void mouseButton(int button, bool pressed, unsigned modifiers);

  // libvterm's callbacks.
  struct Callbacks;

private:
  using Line = std::vector<TerminalCell>;
  // A screen's rows: a scroll reorders the index, the cells stay put. Each
  // row knows how far its cells may differ from a default blank cell (past
  // that they are all TerminalCell{}), so a row scrolled in is blanked only
  // as far as its old text went.
  struct Rows {
    std::vector<Line> lines;
    std::vector<int> used;  // by line, as `lines`
    std::vector<int> order;
    [[nodiscard]] Line& operator[](std::size_t row) { return lines[std::size_t(order[row])]; }
    [[nodiscard]] const Line& operator[](std::size_t row) const { return lines[std::size_t(order[row])]; }
    [[nodiscard]] int& usedOf(std::size_t row) { return used[std::size_t(order[row])]; }
    [[nodiscard]] std::size_t size() const { return order.size(); }
    void rotate(int first, int middle, int last);
    void resize(int rows, int columns, const TerminalCell& blank);
  };
  struct KeptLine {
    Line cells;  // as wide as the screen was
    int used = 0;  // as Rows::used
    // The cells up to the trailing blanks, found when first asked (most
    // lines pass through unread).
    mutable int length = -1;
  };
  // The pen as libvterm holds it; colours as ARGB for the cells and as
  // given (kColor* | value) to hand it back to libvterm.
  struct Pen {
    TerminalCell cell;  // chars empty, width 1
    std::uint32_t foreground = 0;
    std::uint32_t background = 0;
    std::uint8_t underline = 0;  // libvterm's: 1 single, 2 double, 3 curly
    std::uint8_t font = 0;
    bool blink = false;
    friend bool operator==(const Pen&, const Pen&) = default;
  };
  enum class Scan : std::uint8_t { ground, escape, csi, string, control };

  [[nodiscard]] Rows& grid() { return altScreen_ ? alternate_ : primary_; }
  [[nodiscard]] const Rows& grid() const { return altScreen_ ? alternate_ : primary_; }
  [[nodiscard]] const KeptLine* keptLine(int line) const;
  [[nodiscard]] TerminalCell blankCell() const;
  [[nodiscard]] bool laneReady() const;
  [[nodiscard]] bool laneModes() const;
  [[nodiscard]] std::uint32_t colorArgb(std::uint32_t color) const;
  void markChanged();
  void flushOutput();

  // The input scanner: the lane takes what it can, the rest goes to libvterm
  // by whole sequences.
  void feed(const char* data, const char* end);
  const char* runLane(const char* p, const char* end);
  const char* scanForeign(const char* p, const char* end);
  void appendForeign(const char* data, qsizetype size);
  void flushForeign();
  void endSequence(bool keep);
  void trackEscape();
  void trackCsi(char leader, char final, const std::vector<int>& args);
  // A colour change (SGR) from its arguments: where it ends, or null for
  // one the lane leaves to libvterm.
  [[nodiscard]] const char* applySgr(const char* params, const char* end);
  void syncVterm();
  [[nodiscard]] QByteArray penSequence(const Pen& pen) const;

  // The cells, as libvterm's callbacks and the lane change them.
  void scrollRows(int top, int bottom, int downward);
  void eraseCells(int row, int from, int to);
  void moveCells(int destRow, int destColumn, int srcRow, int srcColumn, int rows, int columns);
  void putGlyph(int row, int column, const std::uint32_t* chars, int width);
  void pushKept(Rows& cells, int row);
  bool popKept(Line& row);
  void blankRow(Rows& cells, int row);
  void resizeCells(int rows, int columns, int* deltaRow);
  void setPenColor(bool foreground, const void* vtermColor);
  void linearizeKept();

  VTerm* vt_ = nullptr;
  VTermState* state_ = nullptr;
  TerminalPalette palette_;
  std::array<std::uint32_t, 256> colors_{};
  int columns_;
  int rows_;
  Rows primary_;
  Rows alternate_;
  // The scroll-back, a ring from keptStart_ (the oldest) of keptCount_ lines.
  std::vector<KeptLine> kept_;
  std::size_t keptStart_ = 0;
  int keptCount_ = 0;
  int scrollbackLimit_ = kDefaultScrollback;
  std::int64_t linesDropped_ = 0;
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  bool cursorVisible_ = true;
  bool altScreen_ = false;
  bool reverseVideo_ = false;
  TerminalMouseMode mouseMode_ = TerminalMouseMode::none;
  QString title_;
  bool changed_ = false;
  QByteArray pendingOutput_;
  QByteArray heldBytes_;

  Pen pen_;
  // A character is to be written on the next line (libvterm's pending wrap).
  bool phantom_ = false;
  // Whether libvterm may hold a pending wrap the lane cannot see (its cursor
  // stopped in the last column).
  bool phantomUnknown_ = false;
  // What the lane did since libvterm last heard: its last character (kept to
  // be written again through libvterm, which then knows the cursor, the
  // pending wrap and what a combining mark or a repeat applies to).
  bool laneDirty_ = false;
  bool laneGlyph_ = false;
  bool glyphLast_ = false;  // nothing moved the cursor after it
  int glyphRow_ = 0;
  int glyphColumn_ = 0;
  char32_t glyphChar_ = 0;

  Scan scan_ = Scan::ground;
  QByteArray sequence_;  // an escape or control sequence until it ends
  int sequenceArguments_ = 1;
  bool sequenceControls_ = false;
  QByteArray foreign_;  // for libvterm, in one write
  // The modes the lane leaves to libvterm.
  bool insertMode_ = false;
  bool newLineMode_ = false;
  bool autowrap_ = true;
  bool sideMargins_ = false;
  int regionTop_ = 0;
  int regionBottom_ = -1;  // -1: the screen's
  std::array<bool, 4> asciiSet_{true, true, true, true};
  int shiftedSet_ = 0;
  bool singleShift_ = false;
  // libvterm holds the first bytes of a character.
  bool utf8Pending_ = false;
};

}  // namespace tandrel::devtools
