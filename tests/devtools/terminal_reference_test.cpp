// The terminal emulator (its own cells, its text lane) against a plain
// libvterm screen fed the same bytes in one write: every cell of the screen
// and of the scroll-back (characters, colours, attributes, widths) and the
// cursor agree, whole, cut at every byte and written byte by byte. Sequences
// that crash libvterm 0.1.4 are kept from it: the reference is fed the
// stream without them.

#include "devtools/terminal_emulator.h"

#include "support/peers/test_terminal_streams.h"

#include <vterm.h>

#include <gtest/gtest.h>

#include <sstream>

namespace tandrel::devtools {
namespace {

// Feeds the same bytes to the emulator and to a plain libvterm screen, then reports the first
// place where they differ. The reference wrapper turns libvterm's cells into the emulator's cell
// type and keeps the rows that scroll off, so one comparison covers screen, cursor and
// scroll-back. Both sides must get the same palette, size and order of writes and resizes, because
// colours are compared as finished RGB values. The case tables hold the byte streams; one test
// replays them whole and cut up, the other resizes between two writes.
TerminalPalette terminalReferencePalette() {
  TerminalPalette palette;
  // Multiplying keeps the sixteen colours distinct and non-zero, and stays within 24 bits, so the
  // alpha byte is untouched: i = 0 gives 0xFF0B0A09 and i = 15 gives 0xFFB0A090. A zero colour
  // would be taken for the default one.
  for (std::size_t i = 0; i < 16; ++i) palette.colors[i] = 0xFF000000u | std::uint32_t(0x0B0A09 * (i + 1));
  palette.foreground = 0xFFCCCCCC;
  palette.background = 0xFF1E1E1E;
  return palette;
}

// The alpha byte is dropped, since libvterm colours have none; convert() puts 0xFF back when it
// reads a cell.
VTermColor terminalReferenceRgb(std::uint32_t argb) {
  VTermColor color;
  vterm_color_rgb(&color, std::uint8_t(argb >> 16), std::uint8_t(argb >> 8), std::uint8_t(argb));
  return color;
}

// libvterm's own screen, with the scroll-back it pushes.
class TerminalReferenceScreen final {
public:
  // The order of the sizes turns round here: libvterm takes rows first, while this class and the
  // emulator take columns first.
  TerminalReferenceScreen(int columns, int rows) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    // Static because libvterm keeps the pointer to this table beyond the constructor. The six null
    // entries come before the scroll-back pair in libvterm's struct, so the position of the last
    // two matters.
    static const VTermScreenCallbacks callbacks = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                   &TerminalReferenceScreen::pushLine,
                                                   &TerminalReferenceScreen::popLine};
    // libvterm hands this pointer back to the static callbacks, so the object has to stay at its
    // address; the deleted copy operations keep it there.
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // Without this libvterm has no second buffer and ignores the switches to the alternate screen
    // that some cases make.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    // Indexed colours 0 to 15 and the two defaults must resolve to the values the emulator was
    // built with, or coloured cells would differ although both read the sequence alike.
    const TerminalPalette palette = terminalReferencePalette();
    VTermState* state = vterm_obtain_state(vt_);
    const VTermColor foreground = terminalReferenceRgb(palette.foreground);
    const VTermColor background = terminalReferenceRgb(palette.background);
    vterm_state_set_default_colors(state, &foreground, &background);
    for (int i = 0; i < 16; ++i) {
      const VTermColor color = terminalReferenceRgb(palette.colors[std::size_t(i)]);
      vterm_state_set_palette_color(state, i, &color);
    }
  }
  // Frees the screen and the state too, which belong to the VTerm and are not released on their
  // own.
  ~TerminalReferenceScreen() { vterm_free(vt_); }
  TerminalReferenceScreen(const TerminalReferenceScreen&) = delete;
  TerminalReferenceScreen& operator=(const TerminalReferenceScreen&) = delete;

  // The length is passed along, so a zero byte in the stream would not end it early. The
  // scroll-back callbacks can run inside this call.
  void write(const QByteArray& bytes) {
    vterm_input_write(vt_, bytes.constData(), size_t(bytes.size()));
    vterm_screen_flush_damage(screen_);
  }
  // Growing can call popLine and shrinking can call pushLine before this returns, so kept_ may be
  // longer or shorter afterwards.
  void resize(int columns, int rows) {
    vterm_set_size(vt_, rows, columns);
    vterm_screen_flush_damage(screen_);
  }

  [[nodiscard]] TerminalCell cell(int row, int column) const {
    VTermScreenCell source;
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &source);
    return convert(source);
  }
  [[nodiscard]] VTermPos cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }
  // Oldest line first, with no upper limit; the comparison applies the emulator's limit itself.
  [[nodiscard]] const std::vector<std::vector<TerminalCell>>& kept() const { return kept_; }

private:
  // Brings a libvterm cell to the form the emulator reports. Default colours are not resolved: the
  // field keeps its initial value, which pushLine and popLine read as 0. This lets a cell that was
  // explicitly given the default's RGB value be told from one that has no colour of its own.
  [[nodiscard]] TerminalCell convert(const VTermScreenCell& source) const {
    TerminalCell cell;
    // libvterm marks the column after a wide character with this value in place of a character;
    // here that becomes width 0 with no characters.
    if (source.chars[0] == std::uint32_t(-1)) {
      cell.width = 0;
    } else {
      // Stops at the terminating zero or when the target array is full, whichever comes first, so
      // a base character and its combining marks are copied in order.
      for (std::size_t i = 0; i < cell.chars.size() && source.chars[i]; ++i) cell.chars[i] = source.chars[i];
      cell.width = std::uint8_t(std::clamp<int>(source.width, 1, 2));
    }
    // Copies, because the conversion below rewrites the colour in place and the source is const.
    VTermColor foreground = source.fg;
    VTermColor background = source.bg;
    auto argb = [](const VTermColor& c) {
      // Reads the RGB member of a union, so it may be called only once the colour has been
      // converted from an index.
      return 0xFF000000u | (std::uint32_t(c.rgb.red) << 16) | (std::uint32_t(c.rgb.green) << 8) | c.rgb.blue;
    };
    // The default flag has to be tested before the conversion. Otherwise plain text would come out
    // as 0xFFCCCCCC instead of unset.
    if (!VTERM_COLOR_IS_DEFAULT_FG(&foreground)) {
      vterm_screen_convert_color_to_rgb(screen_, &foreground);
      cell.foreground = argb(foreground);
    }
    if (!VTERM_COLOR_IS_DEFAULT_BG(&background)) {
      vterm_screen_convert_color_to_rgb(screen_, &background);
      cell.background = argb(background);
    }
    cell.bold = source.attrs.bold;
    cell.italic = source.attrs.italic;
    // Double and curly underlines count as underlined too, as the cell type here holds a plain yes
    // or no.
    cell.underline = source.attrs.underline != VTERM_UNDERLINE_OFF;
    cell.reverse = source.attrs.reverse;
    cell.strike = source.attrs.strike;
    return cell;
  }

  // libvterm calls this when a row leaves the top of the screen. The cells are converted at once,
  // so colours are stored as they resolve at that moment and nothing refers to libvterm's buffer
  // later.
  static int pushLine(int columns, const VTermScreenCell* cells, void* user) {
    auto* self = static_cast<TerminalReferenceScreen*>(user);
    std::vector<TerminalCell> line;
    for (int i = 0; i < columns; ++i) line.push_back(self->convert(cells[i]));
    // Kept without trailing blanks, as the emulator keeps them.
    while (!line.empty()) {
      const TerminalCell& last = line.back();
      // Foreground, bold and italic are not looked at, since they do not show on a blank. "ab"
      // followed by eight plain spaces is kept as two cells, but with a red background on those
      // spaces all ten stay.
      if (!((last.chars[0] == 0 || last.chars[0] == U' ') && last.background == 0 && !last.reverse &&
            !last.underline && !last.strike)) {
        break;
      }
      line.pop_back();
    }
    self->kept_.push_back(std::move(line));
    return 1;
  }

  // libvterm calls this when a growing screen wants a row back. It takes the newest kept line,
  // rebuilds libvterm cells from it and fills the rest of the row with blanks. Returning 0 on an
  // empty scroll-back tells libvterm that there is no line to restore.
  static int popLine(int columns, VTermScreenCell* cells, void* user) {
    auto* self = static_cast<TerminalReferenceScreen*>(user);
    if (self->kept_.empty()) return 0;
    // Moved out before pop_back, which destroys the element it came from.
    const std::vector<TerminalCell> line = std::move(self->kept_.back());
    self->kept_.pop_back();
    for (int i = 0; i < columns; ++i) {
      VTermScreenCell& out = cells[i];
      // Starting from a zeroed cell clears characters and attributes left in libvterm's buffer;
      // the columns beyond the stored line then need nothing more than a width and default
      // colours.
      out = VTermScreenCell{};
      out.width = 1;
      vterm_color_rgb(&out.fg, 0, 0, 0);
      // The flag goes on after vterm_color_rgb, which sets the type anew and would wipe it out.
      // With the flag, convert() reports the colour as unset again.
      out.fg.type = VTermColorType(out.fg.type | VTERM_COLOR_DEFAULT_FG);
      vterm_color_rgb(&out.bg, 0, 0, 0);
      out.bg.type = VTermColorType(out.bg.type | VTERM_COLOR_DEFAULT_BG);
      // Trailing blanks were trimmed by pushLine, so a stored line can be shorter than the row; it
      // can also be longer after a narrowing, and the loop then cuts it at the new width.
      if (std::size_t(i) >= line.size()) continue;
      const TerminalCell& in = line[std::size_t(i)];
      if (in.width == 0) {
        // Puts libvterm's marker back for the right half, so that a restored wide character still
        // covers two columns.
        out.chars[0] = std::uint32_t(-1);
      } else {
        for (std::size_t c = 0; c < in.chars.size(); ++c) out.chars[c] = in.chars[c];
        out.width = char(in.width);
      }
      // A colour that was once an index returns as plain RGB. That makes no difference to the
      // comparison, because convert() reduces both to the same value.
      if (in.foreground != 0) out.fg = terminalReferenceRgb(in.foreground);
      if (in.background != 0) out.bg = terminalReferenceRgb(in.background);
      out.attrs.bold = in.bold;
      out.attrs.italic = in.italic;
      out.attrs.underline = in.underline ? VTERM_UNDERLINE_SINGLE : VTERM_UNDERLINE_OFF;
      out.attrs.reverse = in.reverse;
      out.attrs.strike = in.strike;
    }
    return 1;
  }

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::vector<std::vector<TerminalCell>> kept_;
};

// Text for failure messages. std::hex stays in force for the colours that follow, and only the
// first two characters of a cell are printed, so cells that differ in a later combining mark look
// the same here.
std::string terminalReferenceDescribe(const TerminalCell& c) {
  std::ostringstream out;
  out << "U+" << std::hex << std::uint32_t(c.chars[0]);
  if (c.chars[1]) out << "+U+" << std::uint32_t(c.chars[1]);
  out << " w" << int(c.width) << " fg " << c.foreground << " bg " << c.background << (c.bold ? " bold" : "")
      << (c.italic ? " italic" : "") << (c.underline ? " underline" : "") << (c.reverse ? " reverse" : "")
      << (c.strike ? " strike" : "");
  return out.str();
}

// The right half of a wide character carries no look of its own.
bool terminalReferenceSame(const TerminalCell& a, const TerminalCell& b) {
  // Two right halves agree whatever their colours; a right half against an ordinary cell does not,
  // since 0 differs from 1 or 2.
  if (a.width == 0 || b.width == 0) return a.width == b.width;
  return a == b;
}

// Empty when they agree, else the first difference.
std::string terminalReferenceDifference(const TerminalEmulator& terminal, const TerminalReferenceScreen& reference) {
  // Goes from the screen to the cursor to the scroll-back and returns at the first mismatch, so a
  // cursor message means the cells already agreed.
  std::ostringstream out;
  for (int row = 0; row < terminal.rows(); ++row) {
    for (int column = 0; column < terminal.columns(); ++column) {
      const TerminalCell ours = terminal.cell(row, column);
      const TerminalCell theirs = reference.cell(row, column);
      if (!terminalReferenceSame(ours, theirs)) {
        out << "row " << row << " column " << column << ": " << terminalReferenceDescribe(ours) << " instead of "
            << terminalReferenceDescribe(theirs) << "\nscreen:\n" << terminal.screenText().toStdString();
        return out.str();
      }
    }
  }
  const VTermPos cursor = reference.cursor();
  if (terminal.cursorRow() != cursor.row || terminal.cursorColumn() != cursor.col) {
    out << "cursor " << terminal.cursorRow() << "," << terminal.cursorColumn() << " instead of " << cursor.row << ","
        << cursor.col;
    return out.str();
  }
  const auto& kept = reference.kept();
  // The reference keeps lines without end while the emulator drops its oldest. With 12 lines in
  // the reference and a limit of 3, the emulator must hold exactly 3.
  const int size = std::min<int>(int(kept.size()), terminal.scrollbackLimit());
  if (terminal.scrollbackSize() != size) {
    out << terminal.scrollbackSize() << " lines kept instead of " << size;
    return out.str();
  }
  for (int line = 1; line <= size; ++line) {
    // Negative line numbers count back from the screen: -1 is the newest kept line. With 12 kept
    // and 3 compared, this reads indexes 11, 10 and 9.
    const auto& theirs = kept[kept.size() - std::size_t(line)];
    const auto ours = terminal.lineCells(-line);
    // Equal lengths are required before the loop, which then indexes both lines with one counter.
    // A difference in trimming therefore fails too.
    bool same = ours.size() == theirs.size();
    for (std::size_t i = 0; same && i < ours.size(); ++i) same = terminalReferenceSame(ours[i], theirs[i]);
    if (!same) {
      out << "kept line " << -line << ": \"" << terminal.lineText(-line).toStdString() << "\" (" << ours.size()
          << " cells, " << theirs.size() << " expected)";
      return out.str();
    }
  }
  return {};
}

// One stream with the screen it runs on. The defaults let a plain case give just a name and its
// bytes; the order of the fields matters, as the cases are filled in by position.
struct TerminalReferenceCase {
  const char* name;
  QByteArray bytes;
  // What libvterm is fed instead, where the stream holds what it cannot take.
  QByteArray referenceBytes = {};
  int columns = 10;
  int rows = 4;
  // Switched off where a cut would change what the sequence means to the reference itself.
  bool cut = true;  // also written cut and byte by byte
  int scrollback = TerminalEmulator::kDefaultScrollback;
};

// The two-byte é gives the cut tests a place to split a character, and the closing CR LF leaves
// the cursor on a fresh row: 12 lines on a screen of 5 rows put 8 into the scroll-back.
QByteArray terminalReferenceLines(int count, const QByteArray& colour) {
  QByteArray out;
  for (int i = 0; i < count; ++i) {
    out += colour + "line " + QByteArray::number(i) + "\x1b[0m caf\xc3\xa9\r\n";
  }
  return out;
}

// The arguments run from 1 to 9 and start over, so a count of 3 with 'm' gives ESC [ 1;2;3m and
// the 17th argument is 8.
QByteArray terminalReferenceManyArguments(int count, char final) {
  QByteArray out = "\x1b[";
  for (int i = 0; i < count; ++i) out += (i ? ";" : "") + QByteArray::number(i % 9 + 1);
  return out + final;
}

std::vector<TerminalReferenceCase> terminalReferenceCases() {
  // Exactly as long as the default width of 10, so writing it fills a row and leaves the wrap
  // pending; the edge cases check what then resolves or keeps that state.
  const QByteArray edge = "0123456789";
  return {
      {"text to the edge", edge},
      {"text past the edge wraps", edge + "X" + edge + edge + "ab"},
      {"edge then CR LF", edge + "\r\nab"},
      {"edge then LF on the last row keeps the pending wrap", "\x1b[4;1H" + edge + "\nX"},
      {"edge then LF above the last row", "\x1b[2;1H" + edge + "\nX"},
      {"edge then CR", edge + "\rX"},
      {"edge then a bell and more", edge + "\x07X"},
      {"edge then a colour and more", edge + "\x1b[31mX"},
      {"edge then the cursor placed where it is", edge + "\x1b[1;10HX"},
      {"edge then a combining mark", edge + "e\xcc\x81"},
      {"line feeds keep the column", "abc\ndef\nghi\njkl\nmno\npqr"},
      {"CR LF mixes", "a\r\n\r\nb\n\rc\r\rd\n\n\n\n\n\ne\r\n\r\r\nf"},
      {"scrolling into the scroll-back", terminalReferenceLines(12, "\x1b[32m"), {}, 20, 5},
      {"scrolling with a coloured pen fills new rows with it", "\x1b[44m" + terminalReferenceLines(6, "\x1b[44m")},
      {"colours", "\x1b[31mred\x1b[0m \x1b[1;4;32mb\x1b[22;24mx\x1b[38;5;200mi\x1b[48;2;1;2;3mj\x1b[39;49m"
                  "\x1b[91;102mk\x1b[m\x1b[;33ml\x1b[0;;35mm\x1b[38;5;7;48;5;15mn\x1b[38;2;255;0;10mo",
       {}, 20, 4},
      {"attributes", "\x1b[3mi\x1b[7mr\x1b[9ms\x1b[23;27;29mn\x1b[5mb\x1b[25m\x1b[21md\x1b[24m\x1b[4:3mc\x1b[4:0m"
                     "\x1b[2mh\x1b[8mx\x1b[28m\x1b[11mf\x1b[10m\x1b[53mo\x1b[m.",
       {}, 20, 4},
      {"erasing takes the pen", "abcdef\x1b[4;41m\x1b[1;3H\x1b[K\r\n\x1b[7m\x1b[2K\x1b[m\n\x1b[42m\x1b[J"},
      {"a scroll region", "\x1b[2;3r" + terminalReferenceLines(5, "\x1b[33m") + "\x1b[r" +
                              terminalReferenceLines(5, "\x1b[34m"),
       {}, 20, 5},
      {"a region from the top scrolls into the scroll-back", "\x1b[1;3r" + terminalReferenceLines(6, {}) + "\x1b[r",
       {}, 20, 5},
      {"insert mode", "abcdef\r\x1b[4hXY\x1b[4lZ"},
      {"new-line mode", "\x1b[20hab\ncd\x1b[20l\nef"},
      {"no autowrap", "\x1b[?7l" + edge + "ABC\x1b[?7h\r\n" + edge + "ABC"},
      {"side margins", "\x1b[?69h\x1b[3;6s" + edge + edge + "\x1b[?69l" + edge},
      {"UTF-8", "caf\xc3\xa9 \xc3\xb1\xc3\xbc \xe2\x82\xac \xe6\x97\xa5\xe6\x9c\xac e\xcc\x81 \xf0\x9f\x98\x80"
                "\xc2\xa0\xcb\xbf\xcc\x80x\xc2\xad",
       {}, 24, 4},
      {"malformed UTF-8", "\xe2\x82" "A\xff" "B\xc3" "C\x80" "D\xed\xa0\x80" "E\xc0\xaf" "F\xf8\x88\x80\x80\x80G"
                          "\xf0\x9f\x98H\xcc\x81",
       {}, 24, 4},
      {"wide characters overwritten by halves", "\xe6\x97\xa5\xe6\x9c\xac\xe6\x97\xa5\x1b[1;2Hx\x1b[1;3Hy"
                                                "\x1b[2;1H\xe6\x97\xa5\xe6\x97\xa5\x1b[2;3H\x1b[K\x1b[3;1H\xe6\x97"
                                                "\xa5\xe6\x97\xa5\x1b[3;2H\x1b[1X"},
      {"a wide character at the edge wraps", "123456789\xe6\x97\xa5" "a"},
      {"inserting and deleting", "abcdefgh\r\n12345678\x1b[1;3H\x1b[2@\x1b[2;2H\x1b[3P\x1b[1;1H\x1b[1L\x1b[3;1H"
                                 "\x1b[1M\x1b[2;4H\x1b[2X"},
      {"scrolling up and down by sequence", terminalReferenceLines(6, {}) + "\x1b[2S\x1b[1T\x1b[99S" +
                                                terminalReferenceLines(2, {})},
      {"cursor moves", "abc\x1b[2Dx\x1b[Ky\x1b[3;3Hz\x1b[A\x1b[2Cw\x1b[10;10Hq\x1b[G\x1b[2;5fr\x1b[2Jq\x1b[H"},
      {"saved cursor and pen", "\x1b[31ma\x1b" "7\x1b[32;1mb\x1b[3;3Hc\x1b" "8d\x1b[se\x1b[4;4H\x1b[uf"},
      {"repeat", "a\x1b[3b\r\nx\r\x1b[2b"},
      {"tabs and backspace", "a\tb\tc\r\nabc\b\bX\b\b\b\bY"},
      {"the alternate screen", "main\r\nrows\x1b[?1049halt\x1b[31mscreen\x1b[?1049lback" +
                                   terminalReferenceLines(5, {}) + "\x1b[?47hx\x1b[?47l"},
      {"titles and strings", "\x1b]0;title\x07t1\x1b]2;other\x1b\\t2\x1bPq#0;1;2\x1b\\t3\x1b]0;t\x18t4\x1b]0;t"
                             "\x1b[1mt5\x1b_app\x07t6\xc2\x9d" "0;c1\xc2\x9ct7\x1b^pm\x1b\\t8",
       {}, 30, 4},
      {"broken-off control sequences", "\x1b[1\x18mab\x1b[1\x1amcd\x1b[4\x1b[1mef\x1b[1\nmgh\x1b[\x07" "5mij\x1b[1\x7f" "4mkl",
       {}, 30, 4},
      // libvterm reads these differently itself when they come cut.
      {"text inside control sequences", "\x1b[3\xc3\xa9mn\x1b(\xc3\xa9op\x1b[mqr", {}, 30, 4, false},
      {"escapes with intermediates", "\x1b#8\x1b[2;2Hab\x1b(0qqlk\x1b(Bqq\x1b)0\x0eqq\x0fqq\x1b*0\x1bNqq\x1b(0"
                                     "\x1b" "cqq",
       {}, 12, 4},
      {"a control sequence in C1 form", "\xc2\x9b" "31mX\xc2\x9b" "2;3HY"},
      {"a full reset", "\x1b[2;3r\x1b[4h\x1b[?7l\x1b[31mabc\x1b" "cdef" + edge + "xy"},
      {"a control sequence of 17 arguments is kept from libvterm",
       "ab" + terminalReferenceManyArguments(17, 'm') + "cd" + terminalReferenceManyArguments(20, 'H') + "ef" +
           terminalReferenceManyArguments(40, 'h') + "gh" + terminalReferenceManyArguments(17, 'c') + "\x1b[" +
           QByteArray(600, '1') + "mij" + terminalReferenceManyArguments(16, 'm') + "kl",
       "abcdefgh\x1b[" + QByteArray(600, '1') + "mij" + terminalReferenceManyArguments(16, 'm') + "kl"},
      {"the benchmark's lines", [] {
         QByteArray out;
         // Thirty lines on six rows, with the pen going through colours 31 to 37, so most of the
         // output is compared in the scroll-back.
         for (int i = 0; i < 30; ++i) {
           out += "\x1b[3" + QByteArray::number(1 + i % 7) + "m" + QByteArray::number(i).rightJustified(7, '0') +
                  "\x1b[0m GET /rooms/ops/files \x1b[1;32m200\x1b[0m in \x1b[38;5;244m12 ms\x1b[0m caf\xc3\xa9 "
                  "\x1b[4mdone\x1b[24m\r\n";
         }
         return out;
       }(), {}, 40, 6},
      // Rows that come back from a full scroll-back are blanked: long and
      // coloured lines, then short ones, through a scroll-back of three.
      {"rows recycled from a full scroll-back hold nothing of their old lines",
       "\x1b[33m" + QByteArray(20, 'x') + "\x1b[44m\x1b[K" + QByteArray(9, 'y') + "\r\n\x1b[0m" +
           terminalReferenceLines(3, "\x1b[35m") + "\x1b[41m\x1b[2K\x1b[0m" + QByteArray(30, 'z') + "\r\n" +
           terminalReferenceLines(9, {}) + "\x1b[42m\r\n\n\x1b[0mab\r\n" + terminalReferenceLines(5, "\x1b[1m"),
       {}, 20, 4, true, 3},
      {"a full scroll-back of wide characters, marks and colours",
       [] {
         QByteArray out;
         for (int i = 0; i < 9; ++i) {
           out += "\x1b[3" + QByteArray::number(1 + i % 7) + "m\xe6\x97\xa5" + QByteArray::number(i) +
                  "\x1b[1;7me\xcc\x81\x1b[0m\xc3\xb1\x1b[4m\xe2\x82\xac\x1b[24m" +
                  (i % 3 ? QByteArray("\x1b[45m\x1b[K\x1b[0m") : QByteArray("  ")) + "\r\n";
         }
         return out;
       }(),
       {}, 10, 4, true, 4},
      {"a colour listing", testing::terminal_streams::colorListing(), {}, 60, 14},
      {"a progress bar", testing::terminal_streams::progressBar(), {}, 60, 14},
      {"a full-screen frame left", testing::terminal_streams::fullScreenFrame() +
                                       testing::terminal_streams::leaveFullScreen() + "after\r\n",
       {}, 60, 14},
  };
}

// The reference is written once per case and every emulator run is held against that one result,
// so a failure under a cut but not under "whole" points to state lost between two writes.
TEST(TerminalReference, EveryCellTheCursorAndTheScrollBackAgreeWithLibvterm) {
  for (const auto& c : terminalReferenceCases()) {
    SCOPED_TRACE(c.name);
    TerminalReferenceScreen reference(c.columns, c.rows);
    // An empty replacement means that both sides get the same bytes.
    reference.write(c.referenceBytes.isEmpty() ? c.bytes : c.referenceBytes);
    {
      TerminalEmulator terminal(c.columns, c.rows, terminalReferencePalette());
      // Set before the first write, so that lines are dropped while the stream runs and not
      // afterwards.
      terminal.setScrollbackLimit(c.scrollback);
      terminal.write(c.bytes);
      EXPECT_EQ(terminalReferenceDifference(terminal, reference), "") << "whole";
    }
    if (!c.cut) continue;
    {
      TerminalEmulator terminal(c.columns, c.rows, terminalReferencePalette());
      terminal.setScrollbackLimit(c.scrollback);
      // A view of a single byte that lives for one iteration: the emulator has to carry half-read
      // characters and sequences in its own state.
      for (const char byte : c.bytes) terminal.write(QByteArrayView(&byte, 1));
      EXPECT_EQ(terminalReferenceDifference(terminal, reference), "") << "byte by byte";
    }
    // From 1 to size - 1, so both parts hold something. Each position needs a new emulator, which
    // makes the work grow with the square of the stream's length.
    for (qsizetype cut = 1; cut < c.bytes.size(); ++cut) {
      TerminalEmulator terminal(c.columns, c.rows, terminalReferencePalette());
      terminal.setScrollbackLimit(c.scrollback);
      terminal.write(QByteArrayView(c.bytes).first(cut));
      terminal.write(QByteArrayView(c.bytes).sliced(cut));
      const std::string difference = terminalReferenceDifference(terminal, reference);
      if (!difference.empty()) {
        ADD_FAILURE() << "cut at " << cut << ": " << difference;
        // One failing position is enough; neighbouring cuts tend to fail for the same reason and
        // would flood the output.
        break;
      }
    }
  }
}

// Compares twice per case: right after the resize, and again after more output. The second check
// catches a cursor, pen or restored row that looks right but continues differently.
TEST(TerminalReference, ResizesMoveLinesAsLibvtermDoes) {
  struct Resize {
    const char* name;
    QByteArray before;
    int columns;
    int rows;
    QByteArray after;
  };
  const std::vector<Resize> cases = {
      {"fewer rows push lines into the scroll-back", terminalReferenceLines(8, "\x1b[35m") + "tail", 20, 3, "x\r\ny"},
      {"fewer rows with the cursor high drop blank rows", "top\x1b[H", 20, 2, "x"},
      {"more rows take lines back", terminalReferenceLines(12, {}) + "tail", 20, 9, "x\r\ny"},
      {"more rows take back wide, marked and coloured lines",
       [] {
         QByteArray out;
         // Ten lines on five rows leave six in the scroll-back, and growing to nine rows asks for
         // up to four of them, so popLine has to rebuild wide cells, marks and backgrounds.
         for (int i = 0; i < 10; ++i) {
           out += "\x1b[4" + QByteArray::number(i % 8) + "m\xe6\x97\xa5\x1b[0;1m" + QByteArray::number(i) +
                  " a\xcc\x81\x1b[7m\xe6\x9c\xac\x1b[mz\r\n";
         }
         return out;
       }(),
       20, 9, "x\r\ny"},
      {"narrower cuts lines and wide characters", "\x1b[H123456789\xe6\x97\xa5x\r\n\xe6\x97\xa5\xe6\x97\xa5", 9, 5,
       "abcdefghijk"},
      {"wider", "abc\r\n" + QByteArray(20, 'w'), 30, 5, QByteArray(31, 'z')},
      {"on the alternate screen", "\x1b[?1049h" + terminalReferenceLines(8, {}), 15, 3,
       "x\x1b[?1049l" + terminalReferenceLines(2, {})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalReferenceScreen reference(20, 5);
    TerminalEmulator terminal(20, 5, terminalReferencePalette());
    reference.write(c.before);
    terminal.write(c.before);
    // Both sides are resized at the same point in the stream; text written before and after would
    // otherwise wrap at different widths.
    reference.resize(c.columns, c.rows);
    terminal.resize(c.columns, c.rows);
    EXPECT_EQ(terminalReferenceDifference(terminal, reference), "") << "resized";
    reference.write(c.after);
    terminal.write(c.after);
    EXPECT_EQ(terminalReferenceDifference(terminal, reference), "") << "after";
  }
}

}  // namespace
}  // namespace tandrel::devtools
