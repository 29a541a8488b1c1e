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
// Lines are addressed from -scrollbackSize() (the oldest kept line) to
// rows() - 1; 0 is the top row of the screen. The alternate screen keeps no
// scroll-back. Sizes are clamped to kMinColumns..kMaxColumns by
// kMinRows..kMaxRows, so a view of 0 × 0 or of thousands of columns still
// gives a sane screen.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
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
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool reverse = false;
  bool strike = false;

  [[nodiscard]] bool isBlank() const {
    return chars[0] == 0 && background == 0 && !reverse && !underline && !strike;
  }
  friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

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
  [[nodiscard]] int scrollbackSize() const { return int(scrollback_.size()); }
  [[nodiscard]] int scrollbackLimit() const { return scrollbackLimit_; }
  void setScrollbackLimit(int lines);
  // Lines dropped from the scroll-back's far end so far: a line's absolute
  // number is linesDropped() + scrollbackSize() + line.
  [[nodiscard]] std::int64_t linesDropped() const { return linesDropped_; }

  // A cell of a line (-scrollbackSize() .. rows() - 1); a blank cell outside.
  [[nodiscard]] TerminalCell cell(int line, int column) const;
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

  [[nodiscard]] TerminalCell screenCell(int row, int column) const;
  // The cells kept of a scroll-back line (0 for screen rows).
  [[nodiscard]] int lineLength(int line) const;
  [[nodiscard]] TerminalCell convert(const void* vtermCell) const;
  void markChanged();
  void pushLine(int columns, const void* cells);
  bool popLine(int columns, void* cells);
  void flushOutput();

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  TerminalPalette palette_;
  int columns_;
  int rows_;
  std::deque<Line> scrollback_;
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
};

}  // namespace tandrel::devtools
