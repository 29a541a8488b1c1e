#include "devtools/terminal_emulator.h"

#include <Qt>

#include <vterm.h>

#include <algorithm>

namespace tandrel::devtools {
namespace {

constexpr std::uint32_t kEmulatorOpaque = 0xFF000000u;
// libvterm marks the right half of a wide character this way.
constexpr std::uint32_t kEmulatorWideTail = std::uint32_t(-1);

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
  for (qsizetype i = size - 1; i >= 0 && i >= size - 4; --i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if ((byte & 0xC0) == 0x80) continue;
    const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return byte < 0xF8 && i + length > size ? i : size;
  }
  return size;
}

VTermModifier emulatorModifiers(unsigned modifiers) { return VTermModifier(modifiers & VTERM_ALL_MODS_MASK); }

VTermKey emulatorKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Return: return VTERM_KEY_ENTER;
    case Qt::Key_Enter: return VTERM_KEY_ENTER;
    case Qt::Key_Tab: return VTERM_KEY_TAB;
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
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35) return VTermKey(VTERM_KEY_FUNCTION(1 + qtKey - Qt::Key_F1));
  return VTERM_KEY_NONE;
}

}  // namespace

struct TerminalEmulator::Callbacks {
  static int moveCursor(VTermPos pos, VTermPos, int visible, void* user) {
    auto* self = static_cast<TerminalEmulator*>(user);
    self->cursorRow_ = pos.row;
    self->cursorColumn_ = pos.col;
    self->cursorVisible_ = visible != 0;
    self->markChanged();
    return 1;
  }

  static int setTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<TerminalEmulator*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE: self->cursorVisible_ = value->boolean != 0; break;
      case VTERM_PROP_ALTSCREEN: self->altScreen_ = value->boolean != 0; break;
      case VTERM_PROP_REVERSE: self->reverseVideo_ = value->boolean != 0; break;
      case VTERM_PROP_TITLE: self->title_ = QString::fromUtf8(value->string ? value->string : ""); break;
      case VTERM_PROP_MOUSE:
        self->mouseMode_ = value->number == VTERM_PROP_MOUSE_CLICK  ? TerminalMouseMode::click
                           : value->number == VTERM_PROP_MOUSE_DRAG ? TerminalMouseMode::drag
                           : value->number == VTERM_PROP_MOUSE_MOVE ? TerminalMouseMode::move
                                                                    : TerminalMouseMode::none;
        break;
      default: break;
    }
    self->markChanged();
    return 1;
  }

  static int pushLine(int columns, const VTermScreenCell* cells, void* user) {
    static_cast<TerminalEmulator*>(user)->pushLine(columns, cells);
    return 1;
  }

  static int popLine(int columns, VTermScreenCell* cells, void* user) {
    return static_cast<TerminalEmulator*>(user)->popLine(columns, cells) ? 1 : 0;
  }

  static void output(const char* bytes, size_t length, void* user) {
    static_cast<TerminalEmulator*>(user)->pendingOutput_.append(bytes, qsizetype(length));
  }
};

namespace {

const VTermScreenCallbacks kEmulatorScreenCallbacks = {
    nullptr,  // damage: every write marks the screen changed
    nullptr,
    &TerminalEmulator::Callbacks::moveCursor,
    &TerminalEmulator::Callbacks::setTermProp,
    nullptr,
    nullptr,
    &TerminalEmulator::Callbacks::pushLine,
    &TerminalEmulator::Callbacks::popLine,
};

}  // namespace

TerminalEmulator::TerminalEmulator(int columns, int rows, TerminalPalette palette)
    : palette_(palette),
      columns_(std::clamp(columns, kMinColumns, kMaxColumns)),
      rows_(std::clamp(rows, kMinRows, kMaxRows)) {
  vt_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &Callbacks::output, this);
  screen_ = vterm_obtain_screen(vt_);
  state_ = vterm_obtain_state(vt_);
  vterm_screen_set_callbacks(screen_, &kEmulatorScreenCallbacks, this);
  vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCROLL);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  const VTermColor foreground = emulatorRgb(palette_.foreground);
  const VTermColor background = emulatorRgb(palette_.background);
  vterm_state_set_default_colors(state_, &foreground, &background);
  for (int i = 0; i < 16; ++i) {
    const VTermColor color = emulatorRgb(palette_.colors[std::size_t(i)]);
    vterm_state_set_palette_color(state_, i, &color);
  }
}

TerminalEmulator::~TerminalEmulator() { vterm_free(vt_); }

void TerminalEmulator::markChanged() {
  if (changed_) return;
  changed_ = true;
  if (onChanged) onChanged();
}

bool TerminalEmulator::takeChanged() { return std::exchange(changed_, false); }

void TerminalEmulator::flushOutput() {
  if (pendingOutput_.isEmpty()) return;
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
  if (complete < bytes.size()) heldBytes_ = bytes.sliced(complete).toByteArray();
  bytes = bytes.first(complete);
  if (bytes.isEmpty()) return;
  vterm_input_write(vt_, bytes.data(), size_t(bytes.size()));
  vterm_screen_flush_damage(screen_);
  markChanged();
  // Answers the program asked for (a cursor position report, say).
  flushOutput();
}

void TerminalEmulator::resize(int columns, int rows) {
  columns = std::clamp(columns, kMinColumns, kMaxColumns);
  rows = std::clamp(rows, kMinRows, kMaxRows);
  if (columns == columns_ && rows == rows_) return;
  columns_ = columns;
  rows_ = rows;
  vterm_set_size(vt_, rows_, columns_);
  vterm_screen_flush_damage(screen_);
  markChanged();
  if (onResize) onResize(columns_, rows_);
}

void TerminalEmulator::setScrollbackLimit(int lines) {
  scrollbackLimit_ = std::max(0, lines);
  while (int(scrollback_.size()) > scrollbackLimit_) {
    scrollback_.pop_front();
    ++linesDropped_;
  }
}

TerminalCell TerminalEmulator::convert(const void* vtermCell) const {
  const auto& source = *static_cast<const VTermScreenCell*>(vtermCell);
  TerminalCell cell;
  if (source.chars[0] == kEmulatorWideTail) {
    cell.width = 0;
  } else {
    for (std::size_t i = 0; i < cell.chars.size() && i < VTERM_MAX_CHARS_PER_CELL && source.chars[i]; ++i) {
      cell.chars[i] = source.chars[i];
    }
    cell.width = std::uint8_t(std::clamp<int>(source.width, 1, 2));
  }
  VTermColor foreground = source.fg;
  VTermColor background = source.bg;
  if (!VTERM_COLOR_IS_DEFAULT_FG(&foreground)) {
    vterm_screen_convert_color_to_rgb(screen_, &foreground);
    cell.foreground = kEmulatorOpaque | (std::uint32_t(foreground.rgb.red) << 16) |
                      (std::uint32_t(foreground.rgb.green) << 8) | foreground.rgb.blue;
  }
  if (!VTERM_COLOR_IS_DEFAULT_BG(&background)) {
    vterm_screen_convert_color_to_rgb(screen_, &background);
    cell.background = kEmulatorOpaque | (std::uint32_t(background.rgb.red) << 16) |
                      (std::uint32_t(background.rgb.green) << 8) | background.rgb.blue;
  }
  cell.bold = source.attrs.bold;
  cell.italic = source.attrs.italic;
  cell.underline = source.attrs.underline != VTERM_UNDERLINE_OFF;
  cell.reverse = source.attrs.reverse;
  cell.strike = source.attrs.strike;
  return cell;
}

void TerminalEmulator::pushLine(int columns, const void* cells) {
  if (scrollbackLimit_ == 0) return;
  const auto* source = static_cast<const VTermScreenCell*>(cells);
  // Trailing blank cells are not kept; they are found before converting.
  int length = columns;
  while (length > 0) {
    const VTermScreenCell& last = source[length - 1];
    const bool blank = (last.chars[0] == 0 || last.chars[0] == ' ') && VTERM_COLOR_IS_DEFAULT_BG(&last.bg) &&
                       !last.attrs.reverse && !last.attrs.underline && !last.attrs.strike;
    if (!blank) break;
    --length;
  }
  Line line;
  line.reserve(std::size_t(length));
  for (int i = 0; i < length; ++i) line.push_back(convert(&source[i]));
  scrollback_.push_back(std::move(line));
  if (int(scrollback_.size()) > scrollbackLimit_) {
    scrollback_.pop_front();
    ++linesDropped_;
  }
}

bool TerminalEmulator::popLine(int columns, void* cells) {
  if (scrollback_.empty()) return false;
  auto* target = static_cast<VTermScreenCell*>(cells);
  const Line line = std::move(scrollback_.back());
  scrollback_.pop_back();
  for (int i = 0; i < columns; ++i) {
    VTermScreenCell& out = target[i];
    out = VTermScreenCell{};
    out.width = 1;
    vterm_color_rgb(&out.fg, 0, 0, 0);
    out.fg.type = VTermColorType(out.fg.type | VTERM_COLOR_DEFAULT_FG);
    vterm_color_rgb(&out.bg, 0, 0, 0);
    out.bg.type = VTermColorType(out.bg.type | VTERM_COLOR_DEFAULT_BG);
    if (std::size_t(i) >= line.size()) continue;
    const TerminalCell& in = line[std::size_t(i)];
    if (in.width == 0) {
      out.chars[0] = kEmulatorWideTail;
    } else {
      for (std::size_t c = 0; c < in.chars.size(); ++c) out.chars[c] = in.chars[c];
      out.width = char(in.width);
    }
    if (in.foreground != 0) out.fg = emulatorRgb(in.foreground);
    if (in.background != 0) out.bg = emulatorRgb(in.background);
    out.attrs.bold = in.bold;
    out.attrs.italic = in.italic;
    out.attrs.underline = in.underline ? VTERM_UNDERLINE_SINGLE : VTERM_UNDERLINE_OFF;
    out.attrs.reverse = in.reverse;
    out.attrs.strike = in.strike;
  }
  return true;
}

TerminalCell TerminalEmulator::screenCell(int row, int column) const {
  VTermScreenCell source;
  if (!vterm_screen_get_cell(screen_, VTermPos{row, column}, &source)) return {};
  return convert(&source);
}

int TerminalEmulator::lineLength(int line) const {
  const auto index = std::int64_t(scrollback_.size()) + line;
  if (line >= 0 || index < 0) return 0;
  return int(scrollback_[std::size_t(index)].size());
}

TerminalCell TerminalEmulator::cell(int line, int column) const {
  if (column < 0) return {};
  if (line >= 0) return line < rows_ && column < columns_ ? screenCell(line, column) : TerminalCell{};
  const auto index = std::int64_t(scrollback_.size()) + line;
  if (index < 0) return {};
  const Line& kept = scrollback_[std::size_t(index)];
  return std::size_t(column) < kept.size() ? kept[std::size_t(column)] : TerminalCell{};
}

QString TerminalEmulator::text(int fromLine, int fromColumn, int toLine, int toColumn) const {
  QString out;
  for (int line = fromLine; line <= toLine; ++line) {
    const int width = std::max(columns_, lineLength(line));
    const int first = line == fromLine ? std::max(0, fromColumn) : 0;
    const int last = line == toLine ? std::min(toColumn, width) : width;
    QString row;
    int kept = 0;  // length without trailing blanks
    for (int column = first; column < last; ++column) {
      const TerminalCell c = cell(line, column);
      if (c.width == 0) continue;
      if (c.chars[0] == 0) {
        row.append(u' ');
        continue;
      }
      for (char32_t ch : c.chars) {
        if (ch == 0) break;
        row.append(QString::fromUcs4(&ch, 1));
      }
      kept = int(row.size());
    }
    row.truncate(kept);
    out.append(row);
    if (line != toLine) out.append(u'\n');
  }
  return out;
}

QString TerminalEmulator::lineText(int line) const { return text(line, 0, line, columns_); }

QString TerminalEmulator::screenText() const {
  QStringList lines;
  for (int row = 0; row < rows_; ++row) lines.append(lineText(row));
  while (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines.join(u'\n');
}

bool TerminalEmulator::keyPress(int qtKey, unsigned modifiers, const QString& text) {
  const VTermModifier mods = emulatorModifiers(modifiers);
  if (const VTermKey key = emulatorKey(qtKey); key != VTERM_KEY_NONE) {
    const VTermModifier keyMods = qtKey == Qt::Key_Backtab ? VTermModifier(mods | VTERM_MOD_SHIFT) : mods;
    vterm_keyboard_key(vt_, key, keyMods);
  } else if ((mods & VTERM_MOD_CTRL) && qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
    vterm_keyboard_unichar(vt_, std::uint32_t('a' + (qtKey - Qt::Key_A)), mods);
  } else if ((mods & VTERM_MOD_CTRL) && qtKey >= Qt::Key_Space && qtKey <= Qt::Key_AsciiTilde) {
    vterm_keyboard_unichar(vt_, std::uint32_t(qtKey), mods);
  } else {
    for (const char32_t ch : text.toUcs4()) {
      if (ch < 0x20 || ch == 0x7F) continue;  // controls come from their keys
      vterm_keyboard_unichar(vt_, ch, mods);
    }
  }
  const bool produced = !pendingOutput_.isEmpty();
  flushOutput();
  return produced;
}

void TerminalEmulator::paste(const QString& text) {
  QString body = text;
  body.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
  body.replace(u'\n', u'\r');
  // A pasted end marker would let the rest of the paste run as typed keys.
  body.remove(QStringLiteral("\x1b[201~"));
  vterm_keyboard_start_paste(vt_);
  pendingOutput_.append(body.toUtf8());
  vterm_keyboard_end_paste(vt_);
  flushOutput();
}

void TerminalEmulator::mouseMove(int row, int column, unsigned modifiers) {
  // libvterm 0.1.4 reports presses even when no mode asked for them.
  if (mouseMode_ == TerminalMouseMode::none) return;
  vterm_mouse_move(vt_, std::clamp(row, 0, rows_ - 1), std::clamp(column, 0, columns_ - 1),
                   emulatorModifiers(modifiers));
  flushOutput();
}

void TerminalEmulator::mouseButton(int button, bool pressed, unsigned modifiers) {
  if (mouseMode_ == TerminalMouseMode::none) return;
  vterm_mouse_button(vt_, button, pressed, emulatorModifiers(modifiers));
  flushOutput();
}

}  // namespace tandrel::devtools
