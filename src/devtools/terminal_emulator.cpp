/*
 * Turns the bytes of a terminal program into a grid of cells and keys, pastes and mouse events
 * into bytes for that program. Output takes one of two paths: runLane writes plain text, line
 * feeds and simple colour changes straight into the cells, and scanForeign cuts out what is left
 * for libvterm, whose callbacks write to the same cells, cursor and pen. Before a batch goes to
 * libvterm, syncVterm tells it where the lane left off; before the lane runs, flushForeign hands
 * over what is waiting. scanForeign also follows the modes that decide whether the lane may run.
 * Rows that scroll off the top of the primary screen move into a ring of kept lines, from which a
 * taller screen takes them back. Bytes for the program gather in pendingOutput_ and leave through
 * flushOutput once libvterm has returned.
 */
#include "devtools/terminal_emulator.h"

#include <Qt>

#include <vterm.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace tandrel::devtools {
namespace {

// Real colours carry full alpha, so black is 0xFF000000 and a cell colour of 0 stays free to mean
// the default.
constexpr std::uint32_t kEmulatorOpaque = 0xFF000000u;
// The pen's colours as given: default, an index of the 256, or RGB.
constexpr std::uint32_t kEmulatorColorDefault = 0;
// The two kind flags sit above the 24 value bits, so a flag and its value fit in one word: index
// 196 is 0x10000C4, and RGB 255,128,0 is 0x2FF8000.
constexpr std::uint32_t kEmulatorColorIndexed = 0x1000000u;
constexpr std::uint32_t kEmulatorColorRgb = 0x2000000u;
constexpr std::uint32_t kEmulatorColorValue = 0xFFFFFFu;
// libvterm 0.1.4 keeps 16 arguments of a control sequence and writes past
// them on more; such a sequence never reaches it.
constexpr int kEmulatorMaxArguments = 16;
// Longer sequences are malformed and dropped too, unread.
constexpr qsizetype kEmulatorMaxSequence = 512;
constexpr char kEmulatorEsc = '\x1b';

// The sixteen colours an SGR argument names: 30–37 and 90–97 in front,
// 40–47 and 100–107 behind; any other argument sets nothing.
template <class SetColor>
void setTerminalBasicColour(int arg, SetColor&& setColor) {
  // The bright ranges land on indices 8 to 15: 97 gives 97 - 90 + 8 = 15. The ranges do not
  // overlap, so at most one of the four lines calls setColor.
  if (arg >= 30 && arg <= 37) setColor(true, kEmulatorColorIndexed | std::uint32_t(arg - 30));
  if (arg >= 90 && arg <= 97) setColor(true, kEmulatorColorIndexed | std::uint32_t(arg - 90 + 8));
  if (arg >= 40 && arg <= 47) setColor(false, kEmulatorColorIndexed | std::uint32_t(arg - 40));
  if (arg >= 100 && arg <= 107) setColor(false, kEmulatorColorIndexed | std::uint32_t(arg - 100 + 8));
}

// The alpha byte is dropped by the narrowing casts; libvterm's colours have none.
VTermColor emulatorRgb(std::uint32_t argb) {
  VTermColor color;
  vterm_color_rgb(&color, std::uint8_t(argb >> 16), std::uint8_t(argb >> 8), std::uint8_t(argb));
  return color;
}

// The length of the prefix that ends on a character boundary: the bytes
// after the last lead byte are held back when they are fewer than it
// announces.
qsizetype emulatorCompleteLength(QByteArrayView bytes) {
  const qsizetype size = bytes.size();
  // Four steps back are enough, as no character is longer. Continuation bytes are passed over
  // until a lead or ASCII byte turns up; if none does, nothing is held back and libvterm gets the
  // bytes as they are.
  for (qsizetype i = size - 1; i >= 0 && i >= size - 4; --i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if ((byte & 0xC0) == 0x80) continue;
    const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    // With 'a' then C3, the lead is at 1 and announces 2 bytes: 1 + 2 > 2, so the prefix is 1 long
    // and C3 waits. Bytes from F8 up lead no character and are not held, or they would wait for a
    // rest that never comes.
    return byte < 0xF8 && i + length > size ? i : size;
  }
  return size;
}

// The modifiers already come in libvterm's own bits; other bits are masked off before the cast.
VTermModifier emulatorModifiers(unsigned modifiers) { return VTermModifier(modifiers & VTERM_ALL_MODS_MASK); }

// Maps the keys libvterm encodes by name. VTERM_KEY_NONE tells keyPress to go on to its character
// branches.
VTermKey emulatorKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Return: return VTERM_KEY_ENTER;
    case Qt::Key_Enter: return VTERM_KEY_ENTER;
    case Qt::Key_Tab: return VTERM_KEY_TAB;
    // Backtab is Tab with Shift held; keyPress adds the Shift modifier, since it cannot be told
    // from the result here.
    case Qt::Key_Backtab: return VTERM_KEY_TAB;
    case Qt::Key_Backspace: return VTERM_KEY_BACKSPACE;
    case Qt::Key_Escape: return VTERM_KEY_ESCAPE;
    case Qt::Key_Up: return VTERM_KEY_UP;
    case Qt::Key_Down: return VTERM_KEY_DOWN;
    case Qt::Key_Left: return VTERM_KEY_LEFT;
    case Qt::Key_Right: return VTERM_KEY_RIGHT;
    case Qt::Key_Insert: return VTERM_KEY_INS;
    case Qt::Key_Delete: return VTERM_KEY_DEL;
    case Qt::Key_Home: return VTERM_KEY_HOME;
    case Qt::Key_End: return VTERM_KEY_END;
    case Qt::Key_PageUp: return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown: return VTERM_KEY_PAGEDOWN;
    default: break;
  }
  // libvterm counts function keys from 1 for F1, while the distance from Key_F1 starts at 0.
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35) return VTermKey(VTERM_KEY_FUNCTION(1 + qtKey - Qt::Key_F1));
  return VTERM_KEY_NONE;
}

// Reads the RGB members, so an indexed colour has to go through vterm_state_convert_color_to_rgb
// first, as the constructor does.
std::uint32_t emulatorArgb(const VTermColor& color) {
  return kEmulatorOpaque | (std::uint32_t(color.rgb.red) << 16) | (std::uint32_t(color.rgb.green) << 8) |
         color.rgb.blue;
}

// Lead byte first, then six bits in each continuation byte: U+00E9 gives C3 A9. syncVterm uses it
// to send the lane's last character to libvterm again.
void emulatorAppendUtf8(QByteArray& out, char32_t ch) {
  if (ch < 0x80) {
    out += char(ch);
  } else if (ch < 0x800) {
    out += char(0xC0 | (ch >> 6));
    out += char(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += char(0xE0 | (ch >> 12));
    out += char(0x80 | ((ch >> 6) & 0x3F));
    out += char(0x80 | (ch & 0x3F));
  } else {
    out += char(0xF0 | (ch >> 18));
    out += char(0x80 | ((ch >> 12) & 0x3F));
    out += char(0x80 | ((ch >> 6) & 0x3F));
    out += char(0x80 | (ch & 0x3F));
  }
}

// Whether `bytes` end inside a UTF-8 character (a lead byte without all the
// bytes it announces).
qsizetype emulatorCutCharacter(QByteArrayView bytes) {
  const qsizetype size = bytes.size();
  // Three steps back suffice here, since a cut character has at most three of its four bytes.
  for (qsizetype i = size - 1; i >= 0 && i >= size - 3; --i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if ((byte & 0xC0) == 0x80) continue;
    const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    // The result is the number of bytes the cut character has so far: E2 82 gives 2, and a
    // finished character or plain ASCII gives 0.
    return byte < 0xF8 && length > 1 && i + length > size ? size - i : 0;
  }
  return 0;
}

// The lane writes cells as three words and keeps its pen in two of them
// (the third is the character), so that no cell is read back while it is
// being written: the foreground in the high half of the second word, the
// background, the width and the attributes in the third.
static_assert(sizeof(TerminalCell) == 3 * sizeof(std::uint64_t));
static_assert(offsetof(TerminalCell, chars) == 0 && offsetof(TerminalCell, foreground) == 12 &&
              offsetof(TerminalCell, background) == 16 && offsetof(TerminalCell, width) == 20);

// A cell seen as three 64-bit words. With the lowest byte first in memory, a character widened to
// 64 bits fills the first code point and clears the second, and the foreground at offset 12 is the
// high half of word 1.
struct EmulatorCellWords {
  std::uint64_t word[3];
};

EmulatorCellWords emulatorWords(const TerminalCell& cell) {
  EmulatorCellWords words;
  // Copying with memcpy rather than through a cast pointer keeps within the aliasing rules.
  std::memcpy(&words, &cell, sizeof words);
  return words;
}

}  // namespace

// The functions libvterm calls while it reads input. Each gets the emulator back from the user
// pointer. A result of 1 means the event is dealt with; 0 makes libvterm fall back on its own way,
// which scrollRect uses.
struct TerminalEmulator::Callbacks {
  static TerminalEmulator* self(void* user) { return static_cast<TerminalEmulator*>(user); }

  static int putGlyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    auto* terminal = self(user);
    terminal->putGlyph(pos.row, pos.col, info->chars, info->width);
    // libvterm waits at the last column for the next character.
    terminal->phantom_ = terminal->autowrap_ && pos.col + info->width >= terminal->columns_;
    return 1;
  }

  static int moveCursor(VTermPos pos, VTermPos, int visible, void* user) {
    auto* terminal = self(user);
    terminal->cursorRow_ = pos.row;
    terminal->cursorColumn_ = pos.col;
    terminal->cursorVisible_ = visible != 0;
    // A cursor that was moved no longer waits to wrap, so the next character goes where the cursor
    // stands.
    terminal->phantom_ = false;
    return 1;
  }

  static int scrollRect(VTermRect rect, int downward, int rightward, void* user) {
    auto* terminal = self(user);
    // Sideways and part-width scrolls are rare: libvterm moves and erases.
    if (rightward != 0 || rect.start_col != 0 || rect.end_col != terminal->columns_) return 0;
    // For full-width scrolls only row numbers change places, which is far cheaper than moving
    // cells, and the rows that leave can go to the scroll-back.
    terminal->scrollRows(rect.start_row, rect.end_row, downward);
    return 1;
  }

  static int moveRect(VTermRect dest, VTermRect src, void* user) {
    self(user)->moveCells(dest.start_row, dest.start_col, src.start_row, src.start_col, src.end_row - src.start_row,
                          src.end_col - src.start_col);
    return 1;
  }

  static int erase(VTermRect rect, int, void* user) {
    auto* terminal = self(user);
    // Rows are bounded here, columns in eraseCells, so a rectangle reaching past the grid is cut
    // to it.
    for (int row = std::max(0, rect.start_row); row < rect.end_row && row < terminal->rows_; ++row) {
      terminal->eraseCells(row, rect.start_col, rect.end_col);
    }
    return 1;
  }

  static int initPen(void* user) {
    auto* terminal = self(user);
    // The default pen has default colours and no attributes; it is also what blank cells are made
    // from, through blankCell.
    terminal->pen_ = Pen{};
    return 1;
  }

  static int setPenAttr(VTermAttr attr, VTermValue* value, void* user) {
    auto* terminal = self(user);
    Pen& pen = terminal->pen_;
    switch (attr) {
      case VTERM_ATTR_BOLD: pen.cell.bold = value->boolean != 0; break;
      case VTERM_ATTR_UNDERLINE:
        // The cell has only an on/off flag for underlining, so the style number is kept beside it
        // for penSequence to send back. Blink and font below are kept in the pen for the same
        // reason, having no place in the cell.
        pen.underline = std::uint8_t(value->number);
        pen.cell.underline = value->number != VTERM_UNDERLINE_OFF;
        break;
      case VTERM_ATTR_ITALIC: pen.cell.italic = value->boolean != 0; break;
      case VTERM_ATTR_BLINK: pen.blink = value->boolean != 0; break;
      case VTERM_ATTR_REVERSE: pen.cell.reverse = value->boolean != 0; break;
      case VTERM_ATTR_STRIKE: pen.cell.strike = value->boolean != 0; break;
      case VTERM_ATTR_FONT: pen.font = std::uint8_t(value->number); break;
      case VTERM_ATTR_FOREGROUND: terminal->setPenColor(true, &value->color); break;
      case VTERM_ATTR_BACKGROUND: terminal->setPenColor(false, &value->color); break;
      default: break;
    }
    return 1;
  }

  static int setTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* terminal = self(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE: terminal->cursorVisible_ = value->boolean != 0; break;
      case VTERM_PROP_ALTSCREEN: terminal->altScreen_ = value->boolean != 0; break;
      case VTERM_PROP_REVERSE: terminal->reverseVideo_ = value->boolean != 0; break;
      case VTERM_PROP_TITLE: terminal->title_ = QString::fromUtf8(value->string ? value->string : ""); break;
      case VTERM_PROP_MOUSE:
        terminal->mouseMode_ = value->number == VTERM_PROP_MOUSE_CLICK  ? TerminalMouseMode::click
                               : value->number == VTERM_PROP_MOUSE_DRAG ? TerminalMouseMode::drag
                               : value->number == VTERM_PROP_MOUSE_MOVE ? TerminalMouseMode::move
                                                                        : TerminalMouseMode::none;
        break;
      default: break;
    }
    return 1;
  }

  static int resize(int rows, int columns, VTermPos* delta, void* user) {
    // The row offset goes back to libvterm, which shifts its cursor by as much as the lines moved.
    self(user)->resizeCells(rows, columns, &delta->row);
    return 1;
  }

  static void output(const char* bytes, size_t length, void* user) {
    // Only collected here: libvterm is still at work, and onOutput should not run in the middle of
    // it. flushOutput sends it on after the call.
    self(user)->pendingOutput_.append(bytes, qsizetype(length));
  }
};

namespace {

// Filled by position, so the entries have to stay in the order of libvterm's struct. A null entry
// leaves that event unhandled.
const VTermStateCallbacks kEmulatorStateCallbacks = {
    &TerminalEmulator::Callbacks::putGlyph,
    &TerminalEmulator::Callbacks::moveCursor,
    &TerminalEmulator::Callbacks::scrollRect,
    &TerminalEmulator::Callbacks::moveRect,
    &TerminalEmulator::Callbacks::erase,
    &TerminalEmulator::Callbacks::initPen,
    &TerminalEmulator::Callbacks::setPenAttr,
    &TerminalEmulator::Callbacks::setTermProp,
    nullptr,  // bell
    &TerminalEmulator::Callbacks::resize,
    nullptr,  // line info: double-width lines are drawn single
};

}  // namespace

TerminalEmulator::TerminalEmulator(int columns, int rows, TerminalPalette palette)
    : palette_(palette),
      columns_(std::clamp(columns, kMinColumns, kMaxColumns)),
      rows_(std::clamp(rows, kMinRows, kMaxRows)) {
  // Both grids need their size before the reset at the end, which already erases and sets the pen
  // through the callbacks.
  primary_.resize(rows_, columns_, TerminalCell{});
  alternate_.resize(rows_, columns_, TerminalCell{});
  vt_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &Callbacks::output, this);
  state_ = vterm_obtain_state(vt_);
  vterm_state_set_callbacks(state_, &kEmulatorStateCallbacks, this);
  const VTermColor foreground = emulatorRgb(palette_.foreground);
  const VTermColor background = emulatorRgb(palette_.background);
  vterm_state_set_default_colors(state_, &foreground, &background);
  for (int i = 0; i < 16; ++i) {
    const VTermColor color = emulatorRgb(palette_.colors[std::size_t(i)]);
    vterm_state_set_palette_color(state_, i, &color);
  }
  // Read back after the palette is set, so the first 16 entries are the given colours and the rest
  // are libvterm's own. colorArgb then needs only a table lookup for each colour change.
  for (int i = 0; i < 256; ++i) {
    VTermColor color;
    vterm_color_indexed(&color, std::uint8_t(i));
    vterm_state_convert_color_to_rgb(state_, &color);
    colors_[std::size_t(i)] = emulatorArgb(color);
  }
  // A hard reset comes last, with callbacks and colours in place: it clears the screen and brings
  // cursor and pen to their starting state on both sides.
  vterm_state_reset(state_, 1);
}

TerminalEmulator::~TerminalEmulator() { vterm_free(vt_); }

// onChanged fires once for a series of changes, and not again until takeChanged has cleared the
// flag.
void TerminalEmulator::markChanged() {
  if (changed_) return;
  changed_ = true;
  if (onChanged) onChanged();
}

bool TerminalEmulator::takeChanged() { return std::exchange(changed_, false); }

void TerminalEmulator::flushOutput() {
  if (pendingOutput_.isEmpty()) return;
  // The buffer is emptied before the callback runs, so output that the callback itself brings
  // about is neither lost nor sent twice.
  const QByteArray bytes = std::exchange(pendingOutput_, {});
  if (onOutput) onOutput(bytes);
}

void TerminalEmulator::write(QByteArrayView bytes) {
  if (bytes.isEmpty()) return;
  // libvterm 0.1.4 decodes each write by itself, so the bytes of a
  // character cut at a chunk's end wait here for the rest.
  QByteArray joined;
  if (!heldBytes_.isEmpty()) {
    joined = std::exchange(heldBytes_, {});
    joined.append(bytes);
    bytes = joined;
  }
  const qsizetype complete = emulatorCompleteLength(bytes);
  // Copied, since the caller's buffer is gone by the next write. If the whole input is one cut
  // character, nothing is fed and no change is reported.
  if (complete < bytes.size()) heldBytes_ = bytes.sliced(complete).toByteArray();
  bytes = bytes.first(complete);
  if (bytes.isEmpty()) return;
  feed(bytes.data(), bytes.data() + bytes.size());
  // Hands over what is still waiting, so that cells and cursor are up to date before markChanged.
  // An unfinished escape sequence is not part of it: it stays in sequence_ until a later write
  // completes it.
  flushForeign();
  markChanged();
  // Answers the program asked for (a cursor position report, say).
  flushOutput();
}

void TerminalEmulator::resize(int columns, int rows) {
  columns = std::clamp(columns, kMinColumns, kMaxColumns);
  rows = std::clamp(rows, kMinRows, kMaxRows);
  if (columns == columns_ && rows == rows_) return;
  // libvterm places the cursor from its own record of it, so it first has to learn where the lane
  // went.
  syncVterm();
  // Calls resizeCells through the resize callback; rows_ and columns_ hold the new size once this
  // returns.
  vterm_set_size(vt_, rows, columns);
  VTermPos cursor;
  vterm_state_get_cursorpos(state_, &cursor);
  cursorRow_ = cursor.row;
  cursorColumn_ = cursor.col;
  // A pending wrap may or may not have survived the new width. Until this is settled the lane
  // prints nothing and leaves the next character to libvterm.
  phantomUnknown_ = true;
  markChanged();
  if (onResize) onResize(columns_, rows_);
}

// --- The scanner -----------------------------------------------------------

bool TerminalEmulator::laneReady() const { return scan_ == Scan::ground && !utf8Pending_ && laneModes(); }

bool TerminalEmulator::laneModes() const {
  // The lane overwrites, moves straight down on a line feed, wraps at the edge and scrolls the
  // whole screen. Any mode that changes one of these, or a character set other than ASCII, hands
  // the text to libvterm. A region bottom below 0 means the last row.
  return !insertMode_ && !newLineMode_ && autowrap_ && !sideMargins_ && regionTop_ == 0 &&
         (regionBottom_ < 0 || regionBottom_ == rows_) && asciiSet_[std::size_t(shiftedSet_)] && !singleShift_;
}

void TerminalEmulator::feed(const char* p, const char* end) {
  while (p < end) {
    if (laneReady()) {
      // The lane starts from the cursor and pen in the members, and bytes still waiting may change
      // both.
      flushForeign();
      p = runLane(p, end);
      if (p == end) break;
    }
    // Takes at least one byte, so the loop moves on even where the lane stopped at once.
    p = scanForeign(p, end);
  }
}

void TerminalEmulator::appendForeign(const char* data, qsizetype size) {
  // syncVterm writes to libvterm immediately, while these bytes wait for flushForeign, so it has
  // to run before the first of a batch.
  if (size <= 0) return;
  // libvterm first learns what the lane did, then reads on from there.
  if (foreign_.isEmpty()) syncVterm();
  foreign_.append(data, size);
}

void TerminalEmulator::flushForeign() {
  if (foreign_.isEmpty()) return;
  vterm_input_write(vt_, foreign_.constData(), size_t(foreign_.size()));
  foreign_.clear();
  // libvterm may wait at the last column without saying so.
  phantomUnknown_ = cursorColumn_ >= columns_ - 1;
}

// One byte or sequence (or as much of one as there is) for libvterm, or
// dropped; returns where the lane may go on.
const char* TerminalEmulator::scanForeign(const char* p, const char* end) {
  while (p < end) {
    const auto byte = static_cast<unsigned char>(*p);
    switch (scan_) {
      case Scan::ground: {
        if (byte == 0x1B) {
          // The escape is kept back, not forwarded: the sequence may turn out to be a colour
          // change for the lane, or one to drop, and libvterm must not have seen half of it.
          sequence_ = QByteArray(1, kEmulatorEsc);
          scan_ = Scan::escape;
          ++p;
          continue;
        }
        // A C1 control written as UTF-8: what libvterm makes of the bytes
        // after it is its own, up to the next escape.
        if (byte == 0xC2 && p + 1 < end && static_cast<unsigned char>(p[1]) >= 0x80 &&
            static_cast<unsigned char>(p[1]) < 0xA0) {
          appendForeign(p, 2);
          p += 2;
          scan_ = Scan::control;
          continue;
        }
        // Shift out and shift in choose set 1 or 0 for the text that follows. Done before
        // laneReady is asked, so the answer below already counts with it.
        if (byte == 0x0E) shiftedSet_ = 1;
        if (byte == 0x0F) shiftedSet_ = 0;
        // A run of bytes the lane does not take (or all of them, while it
        // stands aside), up to the next escape.
        const char* start = p;
        // If the lane is ready, it has just refused this byte, and only this character goes to
        // libvterm. Otherwise a longer run is taken at once.
        const bool ready = laneReady();
        const bool shift = singleShift_;
        ++p;
        if (byte >= 0x80) {
          while (p < end && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) ++p;
        }
        // A single shift covers one printable character; controls in between do not use it up.
        if (shift && byte >= 0x20) singleShift_ = false;
        if (!ready && !shift) {
          // Stops at the bytes that have to be looked at one by one above: escape, a possible C1
          // lead, and the two shifts.
          while (p < end && *p != kEmulatorEsc && static_cast<unsigned char>(*p) != 0xC2 && *p != 0x0E && *p != 0x0F) {
            ++p;
          }
        }
        appendForeign(start, p - start);
        // libvterm goes on with a cut character across controls and
        // escapes; the next text it takes ends it.
        const auto last = static_cast<unsigned char>(p[-1]);
        if (last >= 0x20 && last != 0x7F) {
          // E2 82 followed by a line feed leaves this true after E2 82, and the line feed does not
          // clear it. The lane keeps out until later text has ended the cut character inside
          // libvterm.
          utf8Pending_ = emulatorCutCharacter(QByteArrayView(start, p - start)) > 0;
        }
        if (laneReady()) return p;
        continue;
      }
      case Scan::escape: {
        ++p;
        if (byte == '[' && sequence_.size() == 1) {
          sequence_ += char(byte);
          // The count starts at 1, because a sequence without separators still has one argument;
          // each separator adds one.
          sequenceArguments_ = 1;
          sequenceControls_ = false;
          scan_ = Scan::csi;
          continue;
        }
        // These open a string: operating system command, device control, start of string, privacy
        // message and application command. The opening goes out at once, as the contents are not
        // examined.
        if (sequence_.size() == 1 && (byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_')) {
          sequence_ += char(byte);
          appendForeign(sequence_.constData(), sequence_.size());
          sequence_.clear();
          scan_ = Scan::string;
          continue;
        }
        if (byte == 0x1B) {
          // A new escape; libvterm drops the one before.
          appendForeign(sequence_.constData(), sequence_.size());
          sequence_ = QByteArray(1, kEmulatorEsc);
          continue;
        }
        sequence_ += char(byte);
        if (byte >= 0x80) {
          // Not a sequence: whatever libvterm makes of it, it is left to it
          // up to the next escape.
          appendForeign(sequence_.constData(), sequence_.size());
          sequence_.clear();
          scan_ = Scan::control;
          continue;
        }
        if ((byte >= 0x20 && byte < 0x30) || byte == 0x7F) continue;  // an intermediate, or ignored
        // Cancel and substitute are excepted: they break off the sequence, and fall through to its
        // end below.
        if (byte < 0x20 && byte != 0x18 && byte != 0x1A) continue;    // a control, done in passing
        // Has to come before endSequence, which clears the bytes trackEscape reads.
        if (byte >= 0x30 && byte < 0x7F) trackEscape();
        endSequence(true);
        if (laneReady()) return p;
        continue;
      }
      case Scan::csi: {
        ++p;
        if (byte == 0x1B) {
          endSequence(true);
          sequence_ = QByteArray(1, kEmulatorEsc);
          scan_ = Scan::escape;
          continue;
        }
        // Keeps the buffer bounded however long the sequence runs. From here on the count stands
        // above the limit, so the final byte drops the sequence.
        if (sequence_.size() < kEmulatorMaxSequence) {
          sequence_ += char(byte);
        } else {
          sequenceArguments_ = kEmulatorMaxArguments + 1;  // dropped whole
        }
        // Colons count as well as semicolons, as libvterm stores sub-arguments in the same list.
        // 38:2:1:2:3 makes five; sixteen separators make 17, one too many.
        if (byte == ';' || byte == ':') {
          ++sequenceArguments_;
          continue;
        }
        // Digits, private leaders and intermediates: stored above, and the sequence goes on.
        if ((byte >= 0x20 && byte < 0x40) || byte == 0x7F) continue;
        if (byte >= 0x80) {
          if (sequenceArguments_ <= kEmulatorMaxArguments) appendForeign(sequence_.constData(), sequence_.size());
          sequence_.clear();
          scan_ = Scan::control;
          continue;
        }
        if (byte < 0x20 && byte != 0x18 && byte != 0x1A) {
          // A control inside the sequence, such as a line feed, still has to take effect. The
          // lane's colour reader would not do that, so libvterm gets the sequence.
          sequenceControls_ = true;
          continue;
        }
        if (byte >= 0x40 && byte < 0x7F && sequenceArguments_ <= kEmulatorMaxArguments) {
          // The sequence is whole: the lane's colours, or libvterm's.
          const char* params = sequence_.constData() + 2;  // after ESC [ or its C1 form
          const char* last = sequence_.constData() + sequence_.size() - 1;
          // A colour change cut in two by the end of a write lands here and not in runLane; with
          // the lane's modes in force it can still be applied directly.
          const bool mine = byte == 'm' && !sequenceControls_ && !utf8Pending_ && laneModes();
          if (mine && applySgr(params, last + 1)) {
            sequence_.clear();
            scan_ = Scan::ground;
            return p;
          }
          // The modes the lane leaves to libvterm.
          char leader = 0;
          const char* q = params;
          // The private leaders are the four characters from < to ?. With ?7;25l the leader is ?
          // and the arguments are 7 and 25.
          if (q < last && *q >= 0x3C && *q <= 0x3F) leader = *q++;
          std::vector<int> args;
          // -1 stands for an argument not given, so that trackCsi can fill in its default: ;5r
          // gives -1 and 5.
          long value = -1;
          bool plain = true;
          for (; q < last; ++q) {
            if (*q >= '0' && *q <= '9') {
              // The cap keeps a long row of digits from overflowing; no mode or row followed here
              // comes near it.
              value = std::min<long>((value < 0 ? 0 : value) * 10 + (*q - '0'), 1'000'000);
            } else if (*q == ';' || *q == ':') {
              args.push_back(int(value));
              value = -1;
            } else {
              // An intermediate or an embedded control gives the final byte another meaning or
              // makes the reading uncertain, so the modes stay as they were.
              plain = false;
            }
          }
          args.push_back(int(value));
          if (plain) trackCsi(leader, char(byte), args);
          endSequence(true);
        } else {
          // Too many arguments, or a byte no sequence has: libvterm never
          // sees it.
          endSequence(byte >= 0x40 && byte < 0x7F ? false : sequenceArguments_ <= kEmulatorMaxArguments);
        }
        if (laneReady()) return p;
        continue;
      }
      case Scan::control: {
        const char* start = p;
        while (p < end && *p != kEmulatorEsc) ++p;
        appendForeign(start, p - start);
        // The state outlives the write when no escape was found. The escape itself is not
        // consumed; the ground state takes it on the next turn.
        if (p < end) scan_ = Scan::ground;
        continue;
      }
      case Scan::string: {
        // Strings (titles, device control) go through as they come.
        const char* start = p;
        while (p < end) {
          const auto b = static_cast<unsigned char>(*p);
          // A string ends at an escape, a bell, cancel or substitute; the line below adds the
          // UTF-8 form of the string terminator, C2 9C.
          if (b == 0x1B || b == 0x07 || b == 0x18 || b == 0x1A) break;
          if (b == 0xC2 && p + 1 < end && static_cast<unsigned char>(p[1]) == 0x9C) break;
          ++p;
        }
        appendForeign(start, p - start);
        if (p == end) return p;
        const auto b = static_cast<unsigned char>(*p);
        if (b == 0x1B) {
          // Usually the start of ESC \, which ends the string. The escape state forwards it like
          // any two-byte sequence.
          sequence_ = QByteArray(1, kEmulatorEsc);
          scan_ = Scan::escape;
          ++p;
          continue;
        }
        const int length = b == 0xC2 ? 2 : 1;
        appendForeign(p, length);
        p += length;
        scan_ = Scan::ground;
        if (laneReady()) return p;
        continue;
      }
    }
  }
  return p;
}

// Ends the sequence in hand, forwarding it if `keep` is set and otherwise dropping it without a
// trace in libvterm.
void TerminalEmulator::endSequence(bool keep) {
  if (keep) appendForeign(sequence_.constData(), sequence_.size());
  sequence_.clear();
  scan_ = Scan::ground;
}

void TerminalEmulator::trackEscape() {
  // sequence_: ESC, intermediates, the final byte.
  const char final = sequence_.back();
  if (sequence_.size() == 2) {
    switch (final) {
      case 'c':  // a full reset
        // Brings the tracked modes to what libvterm has after its own reset; a mode left over
        // would keep the lane shut or let it run where it should not.
        insertMode_ = newLineMode_ = sideMargins_ = singleShift_ = false;
        autowrap_ = true;
        regionTop_ = 0;
        regionBottom_ = -1;
        asciiSet_ = {true, true, true, true};
        shiftedSet_ = 0;
        break;
      // The locking shifts to sets 2 and 3 last until another shift; N and O below hold for one
      // character only.
      case 'n': shiftedSet_ = 2; break;
      case 'o': shiftedSet_ = 3; break;
      case 'N':
      case 'O': singleShift_ = true; break;
      default: break;
    }
    return;
  }
  if (sequence_.size() == 3) {
    const char set = sequence_[1];
    // The intermediate names the set being loaded, 0 to 3, and a final B means US ASCII. After ESC
    // ( 0, for line drawing, set 0 is no longer ASCII, and the lane stands aside while that set is
    // shifted in.
    const int index = set == '(' ? 0 : set == ')' ? 1 : set == '*' ? 2 : set == '+' ? 3 : -1;
    if (index >= 0) asciiSet_[std::size_t(index)] = final == 'B';
  }
}

void TerminalEmulator::trackCsi(char leader, char final, const std::vector<int>& args) {
  if (final == 'h' || final == 'l') {
    const bool on = final == 'h';
    // One sequence may switch several modes, so each argument is looked at. The leader matters: 4
    // is insert mode without one, and autowrap is 7 only with ?.
    for (const int mode : args) {
      if (leader == 0 && mode == 4) insertMode_ = on;
      if (leader == 0 && mode == 20) newLineMode_ = on;
      if (leader == '?' && mode == 7) autowrap_ = on;
      if (leader == '?' && mode == 69) sideMargins_ = on;
    }
    return;
  }
  if (final == 'r' && leader == 0) {
    // Rows arrive counted from 1 with the bottom included, and are kept as a zero-based top and an
    // exclusive bottom: 2;10r gives 1 and 10. Without arguments the region is 0 and -1, the whole
    // screen.
    const int top = args.empty() || args[0] <= 0 ? 1 : args[0];
    const int bottom = args.size() < 2 || args[1] <= 0 ? -1 : args[1];
    regionTop_ = top - 1;
    regionBottom_ = bottom;
  }
}

// --- The lane --------------------------------------------------------------

const char* TerminalEmulator::runLane(const char* p, const char* end) {
  const char* const start = p;
  Rows& cells = grid();
  const int columns = columns_;
  const int bottom = rows_ - 1;
  // In locals while the lane runs: members would be read again after every
  // cell written.
  int row = cursorRow_;
  int column = cursorColumn_;
  bool phantom = phantom_;
  bool phantomUnknown = phantomUnknown_;
  bool glyph = laneGlyph_;
  bool glyphLast = glyphLast_;
  int glyphRow = glyphRow_;
  int glyphColumn = glyphColumn_;
  char32_t glyphChar = glyphChar_;
  // The pen's words (see EmulatorCellWords), read again after each colour
  // change.
  std::uint64_t penColors = 0;
  std::uint64_t penLook = 0;
  auto loadPen = [&] {
    // The words are a copy, so a colour change is not seen by the lane until loadPen runs again.
    const EmulatorCellWords words = emulatorWords(pen_.cell);
    penColors = words.word[1];
    penLook = words.word[2];
  };
  loadPen();
  // Writes a whole cell in three stores. Width and attributes come with the pen's third word, so a
  // caller corrects the width afterwards where half a wide character is involved.
  auto stamp = [](TerminalCell* cell, char32_t ch, std::uint64_t colors, std::uint64_t look) {
    auto* out = reinterpret_cast<unsigned char*>(cell);
    const std::uint64_t first = ch;
    std::memcpy(out, &first, sizeof first);
    std::memcpy(out + 8, &colors, sizeof colors);
    std::memcpy(out + 16, &look, sizeof look);
  };
  TerminalCell* line = cells[std::size_t(row)].data();
  // Cells from this count to the row's end are plain blanks, which lets blankRow clear only the
  // part before it. Whatever writes a cell has to raise it.
  int* used = &cells.usedOf(std::size_t(row));
  auto toRow = [&](int next) {
    row = next;
    line = cells[std::size_t(row)].data();
    used = &cells.usedOf(std::size_t(row));
  };
  // A line feed at the bottom: the rows move up.
  auto scroll = [&] {
    scrollRows(0, rows_, 1);
    // The screen row number stays, but other cells are behind it now, so both pointers have to be
    // fetched again.
    toRow(row);
    // The last character went up with its row. Below 0 it has left the screen, and syncVterm will
    // not send it again.
    --glyphRow;
  };
  while (p < end) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte >= 0x20 && byte < 0x7F && !phantom && !phantomUnknown) {
      // Printable ASCII to the row's end at most, the bulk of any output;
      // the widths come out as the character by character way below gives.
      const char* q = p;
      // At column 75 of 80, ten letters are cut to five. They fill the row and leave a pending
      // wrap; the sixth then goes the slower way below, which wraps, and the rest come back here.
      const char* last = p + std::min<std::ptrdiff_t>(end - p, columns - column);
      TerminalCell* cell = line + column;
      // The first cell was the second half of a wide character; the half to its left now stands
      // alone.
      if (column > 0 && cell->width == 0) line[column - 1].width = 1;
      // In locals of their own: a cell written could be the pen's words for
      // all the compiler knows.
      const std::uint64_t colors = penColors;
      const std::uint64_t look = penLook;
      for (; q < last && static_cast<unsigned char>(*q) >= 0x20 && static_cast<unsigned char>(*q) < 0x7F; ++q) {
        stamp(cell, static_cast<unsigned char>(*q), colors, look);
        ++cell;
      }
      column += int(q - p);
      *used = std::max(*used, column);
      // The run ended on the first half of a wide character and its second half is still there, so
      // the last cell written takes width 2.
      if (column < columns && line[column].width == 0) line[column - 1].width = 2;
      glyph = glyphLast = true;
      glyphRow = row;
      glyphColumn = column - 1;
      glyphChar = static_cast<unsigned char>(q[-1]);
      if (column == columns) {
        // The cursor stays on the last column, and the wrap happens only when another character
        // comes.
        column = columns - 1;
        phantom = true;
      }
      p = q;
      continue;
    }
    char32_t ch;
    int length = 1;
    if (byte >= 0x20 && byte < 0x7F) {
      ch = byte;
    } else if (byte >= 0xC2 && byte <= 0xCB && p + 1 < end && (static_cast<unsigned char>(p[1]) & 0xC0) == 0x80 &&
               !(byte == 0xC2 && static_cast<unsigned char>(p[1]) < 0xA0)) {
      // U+00A0 to U+02FF: one column each, none of them combining.
      ch = (char32_t(byte & 0x1F) << 6) | (static_cast<unsigned char>(p[1]) & 0x3F);
      // C3 A9 gives (3 << 6) | 0x29 = 0xE9 and takes two bytes.
      length = 2;
    } else if (byte == '\r') {
      if (column != 0) {
        column = 0;
        // The cursor has left the character it followed, so syncVterm has to move it explicitly
        // after sending that character.
        phantom = phantomUnknown = glyphLast = false;
      }
      ++p;
      continue;
    } else if (byte == '\n' || byte == 0x0B || byte == 0x0C) {
      if (row == bottom) {
        // libvterm keeps a pending wrap over the scroll: it does this one.
        if (phantom || phantomUnknown) break;
        scroll();
      } else {
        // Only the row changes: with new line mode off the column is kept, and a pending wrap is
        // given up.
        toRow(row + 1);
        phantom = phantomUnknown = false;
      }
      glyphLast = false;
      ++p;
      continue;
    } else if (byte == 0x1B) {
      // A colour change: the digits and separators up to its final byte.
      if (end - p < 3 || p[1] != '[') break;
      const char* after = applySgr(p + 2, end);
      if (!after) break;
      loadPen();
      p = after;
      continue;
    } else {
      break;
    }
    // Whether this character wraps is known only to libvterm here, so it goes there.
    if (phantomUnknown) break;
    if (phantom) {
      if (row == bottom) {
        scroll();
      } else {
        toRow(row + 1);
      }
      column = 0;
      phantom = false;
    }
    TerminalCell& cell = line[column];
    // Half a wide character written over: libvterm's cells then give the
    // widths these do.
    if (cell.width == 0 && column > 0) line[column - 1].width = 1;
    stamp(&cell, ch, penColors, penLook);
    *used = std::max(*used, column + 1);
    if (column + 1 < columns && line[column + 1].width == 0) cell.width = 2;
    glyph = glyphLast = true;
    glyphRow = row;
    glyphColumn = column;
    glyphChar = ch;
    if (column + 1 >= columns) {
      phantom = true;
    } else {
      ++column;
    }
    p += length;
  }
  // Stays unset when the lane stopped at its first byte, which spares libvterm a needless sync.
  if (p != start) laneDirty_ = true;
  cursorRow_ = row;
  cursorColumn_ = column;
  phantom_ = phantom;
  phantomUnknown_ = phantomUnknown;
  laneGlyph_ = glyph;
  glyphLast_ = glyphLast;
  glyphRow_ = glyphRow;
  glyphColumn_ = glyphColumn;
  glyphChar_ = glyphChar;
  return p;
}

std::uint32_t TerminalEmulator::colorArgb(std::uint32_t color) const {
  if (color & kEmulatorColorIndexed) return colors_[color & 0xFF];
  if (color & kEmulatorColorRgb) return kEmulatorOpaque | (color & kEmulatorColorValue);
  // A default colour is 0 in the cell; real colours have their alpha set and cannot be mistaken
  // for it.
  return 0;
}

void TerminalEmulator::setPenColor(bool foreground, const void* vtermColor) {
  VTermColor color = *static_cast<const VTermColor*>(vtermColor);
  std::uint32_t given = kEmulatorColorDefault;
  // Asked first, since a default colour also carries a colour value and would otherwise be taken
  // for an ordinary one.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) {
    given = kEmulatorColorDefault;
  } else if (VTERM_COLOR_IS_INDEXED(&color)) {
    // The index is kept as given next to the ARGB in the cell, so penSequence can hand libvterm
    // the same kind of colour it started from.
    given = kEmulatorColorIndexed | color.indexed.idx;
  } else {
    given = kEmulatorColorRgb | (emulatorArgb(color) & kEmulatorColorValue);
  }
  (foreground ? pen_.foreground : pen_.background) = given;
  (foreground ? pen_.cell.foreground : pen_.cell.background) = colorArgb(given);
}

// A colour change the lane takes (libvterm's meaning of each argument),
// read from its arguments up to its final 'm': where it ends, or null, with
// the pen as it was, for any other.
const char* TerminalEmulator::applySgr(const char* p, const char* end) {
  // The changes go to a copy, so a null return part way through leaves pen_ untouched and libvterm
  // can read the sequence from its start.
  Pen pen = pen_;
  int count = 0;
  bool last = false;
  // The next argument (0 when not given); false on a byte no colour change
  // has, at the end of the bytes, or past the arguments libvterm holds.
  auto next = [&](int& value, bool& given) {
    value = 0;
    given = false;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
      value = std::min(value * 10 + (*p - '0'), 100'000);
      given = true;
    }
    // A colon is refused, so forms such as 4:3 go to libvterm. ESC [ m passes with value 0 and
    // nothing given, which is a reset. In 1;31m the first call leaves `last` false and the second
    // sets it.
    if (p == end || ++count > kEmulatorMaxArguments || (*p != ';' && *p != 'm')) return false;
    last = *p++ == 'm';
    return true;
  };
  // Of 38 and 48's forms, 5;index and 2;r;g;b, every part given, each under 256.
  auto part = [&](int& value) {
    bool given = false;
    return !last && next(value, given) && given && value < 256;
  };
  auto setColor = [this, &pen](bool foreground, std::uint32_t given) {
    (foreground ? pen.foreground : pen.background) = given;
    (foreground ? pen.cell.foreground : pen.cell.background) = colorArgb(given);
  };
  while (!last) {
    int arg = 0;
    bool given = false;
    if (!next(arg, given)) return nullptr;
    switch (arg) {
      case 0: pen = Pen{}; break;
      case 1: pen.cell.bold = true; break;
      case 22: pen.cell.bold = false; break;
      case 3: pen.cell.italic = true; break;
      case 23: pen.cell.italic = false; break;
      case 4:
        pen.underline = 1;
        pen.cell.underline = true;
        break;
      case 24:
        pen.underline = 0;
        pen.cell.underline = false;
        break;
      case 7: pen.cell.reverse = true; break;
      case 27: pen.cell.reverse = false; break;
      case 9: pen.cell.strike = true; break;
      case 29: pen.cell.strike = false; break;
      case 39: setColor(true, kEmulatorColorDefault); break;
      case 49: setColor(false, kEmulatorColorDefault); break;
      case 38:
      case 48: {
        int form = 0;
        int r = 0;
        int g = 0;
        int b = 0;
        // 38 or 48 as the final argument has no form after it: `part` fails on `last`, and
        // libvterm decides.
        if (!part(form)) return nullptr;
        if (form == 5 && part(r)) {
          // 38;5;196 sets the foreground to index 196; 48;2;255;128;0 takes the next branch and
          // sets the background to RGB 0xFF8000.
          setColor(arg == 38, kEmulatorColorIndexed | std::uint32_t(r));
        } else if (form == 2 && part(r) && part(g) && part(b)) {
          setColor(arg == 38, kEmulatorColorRgb | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b));
        } else {
          return nullptr;
        }
        break;
      }
      default:
        if (!((arg >= 30 && arg <= 37) || (arg >= 40 && arg <= 47) || (arg >= 90 && arg <= 97) ||
              (arg >= 100 && arg <= 107))) {
          return nullptr;
        }
        setTerminalBasicColour(arg, setColor);
        break;
    }
  }
  pen_ = pen;
  // Set here as well as in runLane, because scanForeign calls this too; without it libvterm would
  // keep the old pen.
  laneDirty_ = true;
  return p;
}

QByteArray TerminalEmulator::penSequence(const Pen& pen) const {
  // Two sequences, each within the arguments libvterm holds.
  QByteArray out = "\x1b[0";
  if (pen.cell.bold) out += ";1";
  if (pen.cell.italic) out += ";3";
  if (pen.underline == 1) out += ";4";
  if (pen.underline == 2) out += ";21";
  if (pen.underline == 3) out += ";4:3";
  if (pen.blink) out += ";5";
  if (pen.cell.reverse) out += ";7";
  if (pen.cell.strike) out += ";9";
  // Fonts 1 to 9 are chosen by arguments 11 to 19; font 0 is the default after the reset.
  if (pen.font > 0 && pen.font < 10) out += ";" + QByteArray::number(10 + pen.font);
  out += 'm';
  QByteArray colors;
  auto color = [&colors](std::uint32_t given, const char* kind) {
    if (given == kEmulatorColorDefault) return;
    if (!colors.isEmpty()) colors += ';';
    colors += kind;
    if (given & kEmulatorColorIndexed) {
      colors += ";5;" + QByteArray::number(given & 0xFF);
    } else {
      colors += ";2;" + QByteArray::number((given >> 16) & 0xFF) + ';' + QByteArray::number((given >> 8) & 0xFF) + ';' +
                QByteArray::number(given & 0xFF);
    }
  };
  color(pen.foreground, "38");
  color(pen.background, "48");
  // In one sequence the worst case is nine arguments for the attributes and ten for two RGB
  // colours, 19 in all and over the limit of 16. Split in two, each part fits.
  if (!colors.isEmpty()) out += "\x1b[" + colors + 'm';
  return out;
}

// Brings libvterm to the lane's position by writing it ordinary sequences: last character, cursor
// and pen. The callbacks run for these too and set the same cell, cursor and pen again. Does
// nothing if the lane has been idle since the last sync.
void TerminalEmulator::syncVterm() {
  if (!laneDirty_) return;
  laneDirty_ = false;
  auto moveTo = [](int row, int column) {
    // The sequence counts rows and columns from 1: row 0, column 5 becomes 1;6H.
    return "\x1b[" + QByteArray::number(row + 1) + ';' + QByteArray::number(column + 1) + 'H';
  };
  QByteArray out;
  if (laneGlyph_ && glyphRow_ >= 0) {
    // The character again in its own colours (the cell's, as RGB: the same
    // cell comes out).
    const TerminalCell& cell = grid()[std::size_t(glyphRow_)][std::size_t(glyphColumn_)];
    Pen pen;
    pen.cell = cell;
    pen.underline = cell.underline ? 1 : 0;
    pen.foreground = cell.foreground ? kEmulatorColorRgb | (cell.foreground & kEmulatorColorValue) : 0;
    pen.background = cell.background ? kEmulatorColorRgb | (cell.background & kEmulatorColorValue) : 0;
    out += moveTo(glyphRow_, glyphColumn_);
    out += penSequence(pen);
    emulatorAppendUtf8(out, glyphChar_);
    // When the cursor still follows the character, no move is sent. Printing it has already put
    // the cursor right, and a move would cancel a wrap pending at the last column.
    if (!glyphLast_) out += moveTo(cursorRow_, cursorColumn_);
  } else {
    out += moveTo(cursorRow_, cursorColumn_);
  }
  // Comes after the character, whose own colours would otherwise remain as libvterm's pen.
  out += penSequence(pen_);
  laneGlyph_ = glyphLast_ = false;
  vterm_input_write(vt_, out.constData(), size_t(out.size()));
}

// --- The cells ---------------------------------------------------------------

TerminalCell TerminalEmulator::blankCell() const { return pen_.cell; }

void TerminalEmulator::blankRow(Rows& cells, int row) {
  const TerminalCell blank = blankCell();
  Line& line = cells[std::size_t(row)];
  int& used = cells.usedOf(std::size_t(row));
  // A plain blank needs writing only over the used part, as the rest is plain already. A coloured
  // blank has to fill the whole row, and then the whole row counts as used.
  const bool plain = blank == TerminalCell{};
  // A row that was exchanged with a kept line can be empty or have an older width.
  if (line.size() != std::size_t(columns_)) {
    line.assign(std::size_t(columns_), blank);
  } else {
    std::fill(line.begin(), line.begin() + (plain ? std::min(used, columns_) : columns_), blank);
  }
  used = plain ? 0 : columns_;
}

void TerminalEmulator::Rows::rotate(int first, int middle, int last) {
  // Only the row numbers in `order` turn; the cells stay put. With four rows, rotate(0, 1, 4)
  // changes 0 1 2 3 into 1 2 3 0.
  std::rotate(order.begin() + first, order.begin() + middle, order.begin() + last);
}

// Keeps rows from the top in screen order, so a shorter grid loses its bottom rows and a taller
// one gains blanks below. Afterwards `order` is back to 0, 1, 2 and so on.
void TerminalEmulator::Rows::resize(int rows, int columns, const TerminalCell& blank) {
  std::vector<Line> kept;
  kept.reserve(std::size_t(rows));
  for (std::size_t row = 0; row < order.size() && int(kept.size()) < rows; ++row) {
    kept.push_back(std::move(lines[std::size_t(order[row])]));
  }
  kept.resize(std::size_t(rows), Line(std::size_t(columns), blank));
  for (Line& line : kept) {
    line.resize(std::size_t(columns), blank);
    // The new edge cut a wide character in half, and what is left takes one column.
    if (line.back().width == 2) line.back().width = 1;
  }
  lines = std::move(kept);
  // Full width is the cautious value: the blanks added may be coloured, and then blankRow must not
  // skip them.
  used.assign(std::size_t(rows), columns);
  order.resize(std::size_t(rows));
  for (int row = 0; row < rows; ++row) order[std::size_t(row)] = row;
}

// A positive `downward` moves the contents up, a negative one moves them down. The rows that come
// free are blanked with the present pen.
void TerminalEmulator::scrollRows(int top, int bottom, int downward) {
  Rows& cells = grid();
  top = std::max(0, top);
  bottom = std::min(int(cells.size()), bottom);
  const int height = bottom - top;
  const int count = std::abs(downward);
  if (height <= 0 || count == 0) return;
  // Nothing of the old contents stays in the region, so there is nothing to rotate.
  if (count >= height) {
    for (int row = top; row < bottom; ++row) eraseCells(row, 0, columns_);
    return;
  }
  if (downward > 0) {
    // Rows that leave the top of the primary screen go to the scroll-back
    // (their cells move, none are copied).
    if (top == 0 && !altScreen_) {
      // Has to come before the rotation, while the leaving rows still have the lowest numbers.
      // pushKept leaves a slot's old cells in the row, which blankRow then clears at the bottom.
      for (int row = 0; row < count; ++row) pushKept(cells, row);
    }
    cells.rotate(top, top + count, bottom);
    for (int row = bottom - count; row < bottom; ++row) blankRow(cells, row);
  } else {
    cells.rotate(top, bottom - count, bottom);
    for (int row = top; row < top + count; ++row) blankRow(cells, row);
  }
}

void TerminalEmulator::eraseCells(int row, int from, int to) {
  Line& line = grid()[std::size_t(row)];
  from = std::max(0, from);
  to = std::min(columns_, to);
  if (from >= to) return;
  const TerminalCell blank = blankCell();
  // Coloured blanks count as used cells; plain ones do not raise the count.
  if (!(blank == TerminalCell{})) {
    int& used = grid().usedOf(std::size_t(row));
    used = std::max(used, to);
  }
  std::fill(line.begin() + from, line.begin() + to, blank);
  // An edge of the erased range may cut a wide character. On the left its first half shrinks to
  // one column; on the right, a second half that remains makes the blank before it two wide.
  if (from > 0 && line[std::size_t(from - 1)].width == 2) line[std::size_t(from - 1)].width = 1;
  if (to < columns_ && line[std::size_t(to)].width == 0) line[std::size_t(to - 1)].width = 2;
}

// Copies a block by way of a buffer, so source and target may overlap. Both blocks have to lie
// inside the grid, as nothing is clipped here.
void TerminalEmulator::moveCells(int destRow, int destColumn, int srcRow, int srcColumn, int rows, int columns) {
  Rows& cells = grid();
  if (rows <= 0 || columns <= 0) return;
  std::vector<TerminalCell> moved;
  moved.reserve(std::size_t(rows * columns));
  for (int r = 0; r < rows; ++r) {
    const Line& line = cells[std::size_t(srcRow + r)];
    moved.insert(moved.end(), line.begin() + srcColumn, line.begin() + srcColumn + columns);
  }
  for (int r = 0; r < rows; ++r) {
    Line& line = cells[std::size_t(destRow + r)];
    int& used = cells.usedOf(std::size_t(destRow + r));
    used = std::max(used, std::min(columns_, destColumn + columns + 1));
    std::copy_n(moved.begin() + std::ptrdiff_t(r) * columns, columns, line.begin() + destColumn);
    // The target's left and right edges may now split wide characters, so widths on either side
    // are made to agree again: a width of 0 needs a 2 before it, and a 2 needs a 0 after it.
    const int from = destColumn;
    const int to = destColumn + columns;
    if (from > 0 && line[std::size_t(from - 1)].width == 2 && line[std::size_t(from)].width != 0) {
      line[std::size_t(from - 1)].width = 1;
    }
    if (line[std::size_t(from)].width == 0 && (from == 0 || line[std::size_t(from - 1)].width != 2)) {
      // A tail without its character.
      if (from > 0) line[std::size_t(from - 1)].width = 2;
    }
    if (to < columns_ && line[std::size_t(to)].width == 0 && line[std::size_t(to - 1)].width != 0) {
      line[std::size_t(to - 1)].width = 2;
    }
    if (to < columns_ && line[std::size_t(to)].width != 0 && line[std::size_t(to - 1)].width == 2) {
      line[std::size_t(to - 1)].width = 1;
    }
  }
}

void TerminalEmulator::putGlyph(int row, int column, const std::uint32_t* chars, int width) {
  // Positions outside the grid are ignored.
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return;
  Line& line = grid()[std::size_t(row)];
  int& used = grid().usedOf(std::size_t(row));
  // Two cells, to leave room for the second half of a wide character.
  used = std::max(used, std::min(columns_, column + 2));
  TerminalCell& cell = line[std::size_t(column)];
  if (cell.width == 0 && column > 0) line[std::size_t(column - 1)].width = 1;
  cell = pen_.cell;
  // A zero ends the list. Combining marks beyond what a cell can hold are left out.
  for (std::size_t i = 0; i < cell.chars.size() && i < VTERM_MAX_CHARS_PER_CELL && chars[i]; ++i) {
    cell.chars[i] = chars[i];
  }
  // A wide character takes a second cell of width 0 in the same colours. At the last column there
  // is no room for one, and it is stored as a single cell.
  if (width == 2 && column + 1 < columns_) {
    TerminalCell& tail = line[std::size_t(column + 1)];
    tail = pen_.cell;
    tail.width = 0;
    cell.width = 2;
  } else {
    cell.width = column + 1 < columns_ && line[std::size_t(column + 1)].width == 0 ? 2 : 1;
  }
}

// Turns the ring so that its oldest line is at index 0. Needed before lines are added at the end
// of the vector or removed from its front.
void TerminalEmulator::linearizeKept() {
  if (keptStart_ == 0) return;
  std::rotate(kept_.begin(), kept_.begin() + std::ptrdiff_t(keptStart_), kept_.end());
  keptStart_ = 0;
}

void TerminalEmulator::pushKept(Rows& cells, int row) {
  // With no scroll-back the row keeps its cells, and scrollRows blanks them for reuse.
  if (scrollbackLimit_ == 0) return;
  KeptLine* slot = nullptr;
  if (keptCount_ < int(kept_.size())) {
    // A free slot in the ring, left by popKept; it still has its old cells, so nothing is
    // allocated.
    slot = &kept_[(keptStart_ + std::size_t(keptCount_)) % kept_.size()];
    ++keptCount_;
  } else if (int(kept_.size()) < scrollbackLimit_) {
    // A slot appended while the ring was turned would land between older and newer lines.
    linearizeKept();
    slot = &kept_.emplace_back();
    ++keptCount_;
  } else {
    // The oldest line's cells take the new one.
    slot = &kept_[keptStart_];
    // The slot of the oldest line now has the newest, and the start moves on to the next oldest.
    // In a ring of 1000, 999 is followed by 0.
    keptStart_ = (keptStart_ + 1) % kept_.size();
    ++linesDropped_;
  }
  // The row takes the slot's old cells, to be blanked as far as they went.
  std::swap(slot->cells, cells[std::size_t(row)]);
  std::swap(slot->used, cells.usedOf(std::size_t(row)));
  // The length without trailing blanks is unknown until keptLine is asked for it, which spares
  // that work for lines never looked at.
  slot->length = -1;
  // The cells the next line to scroll off will take were last written a
  // whole scroll-back ago: asked for now, they are in the cache by then
  // rather than each write waiting for memory.
  if (keptCount_ == int(kept_.size()) && keptCount_ > 0) {
    const KeptLine& next = kept_[keptStart_];
    const auto* bytes = reinterpret_cast<const char*>(next.cells.data());
    // Only the used part is worth fetching, since blankRow will not touch more when the blank is
    // plain.
    const std::size_t size = std::min(next.cells.size(), std::size_t(std::max(0, next.used))) * sizeof(TerminalCell);
    for (std::size_t at = 0; at < size; at += 64) __builtin_prefetch(bytes + at, 1, 3);
  }
}

// Takes the newest kept line back in the present width, cut or filled with blanks. Its slot stays
// in the ring for pushKept to use again.
bool TerminalEmulator::popKept(Line& row) {
  if (keptCount_ == 0) return false;
  const KeptLine& line = *keptLine(-1);
  row.assign(std::size_t(columns_), TerminalCell{});
  std::copy_n(line.cells.begin(), std::min(line.length, columns_), row.begin());
  --keptCount_;
  return true;
}

void TerminalEmulator::setScrollbackLimit(int lines) {
  scrollbackLimit_ = std::max(0, lines);
  // With the oldest line at index 0, dropping lines from the front and unused slots from the back
  // are both simple cuts.
  linearizeKept();
  if (keptCount_ > scrollbackLimit_) {
    const int drop = keptCount_ - scrollbackLimit_;
    // With 1000 lines kept and a new limit of 600, the oldest 400 go and linesDropped_ grows by
    // 400.
    kept_.erase(kept_.begin(), kept_.begin() + drop);
    keptCount_ -= drop;
    linesDropped_ += drop;
  }
  if (int(kept_.size()) > scrollbackLimit_) kept_.resize(std::size_t(scrollbackLimit_));
}

void TerminalEmulator::resizeCells(int rows, int columns, int* deltaRow) {
  const int oldRows = rows_;
  if (!altScreen_ && rows < oldRows) {
    // Rows below the cursor that hold nothing go first; the rest push the
    // top lines into the scroll-back.
    int row = oldRows - 1;
    for (; row >= rows; --row) {
      // The cursor's row is never given up as empty, even if nothing is written on it.
      if (row == cursorRow_) break;
      const Line& line = primary_[std::size_t(row)];
      if (std::any_of(line.begin(), line.end(),
                      [](const TerminalCell& c) { return c.chars[0] != 0 || c.width == 0; })) {
        break;
      }
    }
    const int firstBlank = row + 1;
    if (firstBlank > rows) {
      // From 24 rows to 20 with the cursor on row 22 and row 23 empty: firstBlank is 23, three
      // rows go to the scroll-back, the offset is -3 and the cursor ends on row 19. Runs before
      // the grids change size, while the old numbers still hold.
      scrollRows(0, oldRows, firstBlank - rows);
      *deltaRow -= firstBlank - rows;
    }
  }
  primary_.resize(rows, columns, blankCell());
  alternate_.resize(rows, columns, blankCell());
  // Set before lines are taken back below, because popKept makes its rows columns_ wide.
  rows_ = rows;
  columns_ = columns;
  if (!altScreen_ && rows > oldRows) {
    // Lines come back from the scroll-back to fill the new rows.
    for (int added = rows - oldRows; added > 0; --added) {
      Line line;
      if (!popKept(line)) break;
      // The last row, one of the new blank ones, becomes the first and takes the line. Lines come
      // newest first, each above the one before, so their order is right again.
      primary_.rotate(0, rows - 1, rows);
      primary_[0] = std::move(line);
      ++*deltaRow;
    }
  }
}

// Kept lines count backwards from the screen: -1 is the newest and -keptCount_ the oldest;
// anything else gives null. With 100 kept, -1 is index 99 from the ring's start.
const TerminalEmulator::KeptLine* TerminalEmulator::keptLine(int line) const {
  const int index = keptCount_ + line;
  if (line >= 0 || index < 0) return nullptr;
  const KeptLine& kept = kept_[(keptStart_ + std::size_t(index)) % kept_.size()];
  if (kept.length < 0) {
    // Trailing blank cells are not kept.
    int length = std::min(int(kept.cells.size()), kept.used);
    while (length > 0) {
      const TerminalCell& last = kept.cells[std::size_t(length - 1)];
      // A blank with a background, reverse video, an underline or a strike can be seen, so it is
      // kept.
      const bool blank = (last.chars[0] == 0 || last.chars[0] == U' ') && last.background == 0 && !last.reverse &&
                         !last.underline && !last.strike;
      if (!blank) break;
      --length;
    }
    kept.length = length;
  }
  return &kept;
}

// Lines from 0 are on the screen, negative ones in the scroll-back. Whatever lies outside either
// one reads as a default cell.
TerminalCell TerminalEmulator::cell(int line, int column) const {
  if (column < 0) return {};
  if (line >= 0) {
    return line < rows_ && column < columns_ ? grid()[std::size_t(line)][std::size_t(column)] : TerminalCell{};
  }
  const KeptLine* kept = keptLine(line);
  return kept && column < kept->length ? kept->cells[std::size_t(column)] : TerminalCell{};
}

// The span looks into the emulator's own cells, so it is good only until the next write, resize or
// change of the scroll-back limit. A kept line's span ends at its last visible cell and may be
// shorter than the screen.
std::span<const TerminalCell> TerminalEmulator::lineCells(int line) const {
  if (line >= 0) {
    return line < rows_ ? std::span<const TerminalCell>(grid()[std::size_t(line)]) : std::span<const TerminalCell>{};
  }
  const KeptLine* kept = keptLine(line);
  return kept ? std::span<const TerminalCell>(kept->cells.data(), std::size_t(kept->length))
              : std::span<const TerminalCell>{};
}

QString TerminalEmulator::text(int fromLine, int fromColumn, int toLine, int toColumn) const {
  QString out;
  for (int line = fromLine; line <= toLine; ++line) {
    const KeptLine* kept = keptLine(line);
    // A line kept from a wider screen can be longer than the present one, and its text is given in
    // full.
    const int width = std::max(columns_, kept ? kept->length : 0);
    const int first = line == fromLine ? std::max(0, fromColumn) : 0;
    const int last = line == toLine ? std::min(toColumn, width) : width;
    QString row;
    int length = 0;  // without trailing blanks
    for (int column = first; column < last; ++column) {
      const TerminalCell c = cell(line, column);
      // The second half of a wide character adds nothing; its first half has the text.
      if (c.width == 0) continue;
      if (c.chars[0] == 0) {
        // An empty cell becomes a space but does not move `length`, so it survives only if a
        // written cell follows on the same row.
        row.append(u' ');
        continue;
      }
      for (char32_t ch : c.chars) {
        if (ch == 0) break;
        if (ch < 0x10000) {
          row.append(QChar(char16_t(ch)));
        } else {
          // QString is UTF-16, so characters past U+FFFF need two units: U+1F600 becomes D83D
          // DE00.
          row.append(QChar::highSurrogate(ch));
          row.append(QChar::lowSurrogate(ch));
        }
      }
      length = int(row.size());
    }
    row.truncate(length);
    out.append(row);
    if (line != toLine) out.append(u'\n');
  }
  return out;
}

QString TerminalEmulator::lineText(int line) const { return text(line, 0, line, columns_); }

QString TerminalEmulator::screenText() const {
  QStringList lines;
  // Empty rows at the bottom are left out, while those between lines of text stay.
  for (int row = 0; row < rows_; ++row) lines.append(lineText(row));
  while (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines.join(u'\n');
}

// Tries named keys first, then Ctrl with a letter or another ASCII key, and last the typed text.
// The result tells whether any bytes came of it.
bool TerminalEmulator::keyPress(int qtKey, unsigned modifiers, const QString& text) {
  const VTermModifier mods = emulatorModifiers(modifiers);
  if (const VTermKey key = emulatorKey(qtKey); key != VTERM_KEY_NONE) {
    const VTermModifier keyMods = qtKey == Qt::Key_Backtab ? VTermModifier(mods | VTERM_MOD_SHIFT) : mods;
    vterm_keyboard_key(vt_, key, keyMods);
  } else if ((mods & VTERM_MOD_CTRL) && qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
    // Taken from the key and not from the text: for Ctrl+C the text is a control character, which
    // the last branch skips.
    vterm_keyboard_unichar(vt_, std::uint32_t('a' + (qtKey - Qt::Key_A)), mods);
  } else if ((mods & VTERM_MOD_CTRL) && qtKey >= Qt::Key_Space && qtKey <= Qt::Key_AsciiTilde) {
    vterm_keyboard_unichar(vt_, std::uint32_t(qtKey), mods);
  } else {
    for (const char32_t ch : text.toUcs4()) {
      if (ch < 0x20 || ch == 0x7F) continue;  // controls come from their keys
      vterm_keyboard_unichar(vt_, ch, mods);
    }
  }
  // Asked before flushOutput, which empties the buffer.
  const bool produced = !pendingOutput_.isEmpty();
  flushOutput();
  return produced;
}

void TerminalEmulator::paste(const QString& text) {
  QString body = text;
  // Pairs go first; replacing single line feeds first would turn each pair into two returns.
  body.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
  body.replace(u'\n', u'\r');
  // A pasted end marker would let the rest of the paste run as typed keys.
  body.remove(QStringLiteral("\x1b[201~"));
  vterm_keyboard_start_paste(vt_);
  // Added directly to the buffer libvterm's output goes to, so it stands between the paste markers
  // when the program has asked for them.
  pendingOutput_.append(body.toUtf8());
  vterm_keyboard_end_paste(vt_);
  flushOutput();
}

void TerminalEmulator::mouseMove(int row, int column, unsigned modifiers) {
  // libvterm 0.1.4 reports presses even when no mode asked for them.
  if (mouseMode_ == TerminalMouseMode::none) return;
  // A pointer dragged past the edge is reported at the nearest cell.
  vterm_mouse_move(vt_, std::clamp(row, 0, rows_ - 1), std::clamp(column, 0, columns_ - 1),
                   emulatorModifiers(modifiers));
  flushOutput();
}

void TerminalEmulator::mouseButton(int button, bool pressed, unsigned modifiers) {
  if (mouseMode_ == TerminalMouseMode::none) return;
  // No position is given: libvterm reports the one from the last mouseMove, which therefore has to
  // come before.
  vterm_mouse_button(vt_, button, pressed, emulatorModifiers(modifiers));
  flushOutput();
}

}  // namespace tandrel::devtools
