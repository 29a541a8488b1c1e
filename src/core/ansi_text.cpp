#include "core/ansi_text.h"

#include <algorithm>
#include <array>
#include <limits>

namespace tandrel {

namespace {

constexpr char16_t kEscape = 0x1B;
constexpr char16_t kBell = 0x07;

std::uint32_t opaque(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return 0xFF000000u | (red << 16) | (green << 8) | blue;
}

bool startsWithAt(const QString& text, qsizetype at, QStringView what) {
  return QStringView(text).sliced(at).startsWith(what);
}

// "ESC[1G ESC[0K x ESC[1G ESC[0K": a spinner drawing one frame in place.
QString ansiKillSpinnerFrames(const QString& text) {
  static const QString kFrameEdge = QStringLiteral("\x1b[1G\x1b[0K");
  if (!text.contains(kFrameEdge)) return text;
  QString out;
  out.reserve(text.size());
  const qsizetype n = text.size();
  const qsizetype edge = kFrameEdge.size();
  qsizetype i = 0;
  while (i < n) {
    if (text[i] == kEscape && i + 2 * edge + 1 <= n && startsWithAt(text, i, kFrameEdge)) {
      const char16_t frame = text[i + edge].unicode();
      if (frame != kEscape && frame != u'\r' && frame != u'\n' && startsWithAt(text, i + edge + 1, kFrameEdge)) {
        i += 2 * edge + 1;
        continue;
      }
    }
    out.append(text[i]);
    ++i;
  }
  return out;
}

// Every control sequence but SGR: ESC "[", parameter bytes (0x30-0x3F),
// intermediate bytes (0x20-0x2F) and a final byte (0x40-0x7E). A sequence
// cut short stays as it is.
QString ansiStripControlSequences(const QString& text) {
  QString out;
  out.reserve(text.size());
  const qsizetype n = text.size();
  qsizetype copied = 0;
  for (qsizetype i = text.indexOf(QChar(kEscape)); i >= 0 && i < n; i = text.indexOf(QChar(kEscape), i)) {
    if (i + 1 >= n || text[i + 1] != u'[') {
      ++i;
      continue;
    }
    qsizetype j = i + 2;
    bool sgrParameters = true;
    while (j < n && text[j].unicode() >= 0x30 && text[j].unicode() <= 0x3F) {
      const char16_t c = text[j].unicode();
      if (!(c == u';' || (c >= u'0' && c <= u'9'))) sgrParameters = false;
      ++j;
    }
    const qsizetype intermediates = j;
    while (j < n && text[j].unicode() >= 0x20 && text[j].unicode() <= 0x2F) ++j;
    if (j >= n || text[j].unicode() < 0x40 || text[j].unicode() > 0x7E) {
      ++i;
      continue;
    }
    const bool sgr = sgrParameters && intermediates == j && text[j] == u'm';
    if (!sgr) {
      out.append(QStringView(text).sliced(copied, i - copied));
      copied = j + 1;
    }
    i = j + 1;
  }
  if (copied == 0) return text;
  out.append(QStringView(text).sliced(copied));
  return out;
}

bool introducesControlString(char16_t c) { return c == u']' || c == u'P' || c == u'X' || c == u'^' || c == u'_'; }

// ESC and one of "]", "P", "X", "^", "_", up to the first BEL or ESC "\".
QString ansiStripControlStrings(const QString& text) {
  QString out;
  const qsizetype n = text.size();
  qsizetype copied = 0;
  // Once no terminator follows a point, none follows any later one either.
  qsizetype unterminatedFrom = n;
  for (qsizetype i = text.indexOf(QChar(kEscape)); i >= 0 && i < n; i = text.indexOf(QChar(kEscape), i)) {
    if (i + 1 >= n || !introducesControlString(text[i + 1].unicode()) || i + 2 >= unterminatedFrom) {
      ++i;
      continue;
    }
    qsizetype end = -1;
    for (qsizetype j = i + 2; j < n; ++j) {
      if (text[j] == kBell) {
        end = j + 1;
        break;
      }
      if (text[j] == kEscape && j + 1 < n && text[j + 1] == u'\\') {
        end = j + 2;
        break;
      }
    }
    if (end < 0) {
      unterminatedFrom = i + 2;
      ++i;
      continue;
    }
    if (copied == 0) out.reserve(text.size());
    out.append(QStringView(text).sliced(copied, i - copied));
    copied = end;
    i = end;
  }
  if (copied == 0) return text;
  out.append(QStringView(text).sliced(copied));
  return out;
}

// Decimal digits as a number, saturating: a parameter longer than 64 bits
// can hold reads as the largest one.
std::int64_t saturatedDecimal(QStringView digits) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (const QChar c : digits) {
    const int digit = c.unicode() - u'0';
    if (value > (kMax - digit) / 10) return kMax;
    value = value * 10 + digit;
  }
  return value;
}

std::vector<std::int64_t> sgrParameters(QStringView run) {
  std::vector<std::int64_t> parameters;
  if (run.isEmpty()) return {0};
  qsizetype start = 0;
  while (start <= run.size()) {
    qsizetype end = run.indexOf(u';', start);
    if (end < 0) end = run.size();
    if (end > start) parameters.push_back(saturatedDecimal(run.sliced(start, end - start)));
    start = end + 1;
  }
  return parameters;
}

// An extended colour after 38 or 48 at `i`: the colour and how many
// parameters it takes (the 38/48 included), or none.
std::optional<std::pair<std::uint32_t, std::size_t>> extendedColor(const std::vector<std::int64_t>& p,
                                                                   std::size_t i, const AnsiColorTable& table) {
  if (i + 1 >= p.size()) return std::nullopt;
  if (p[i + 1] == 5 && i + 2 < p.size()) return std::pair{ansi256Color(p[i + 2], table), std::size_t(3)};
  if (p[i + 1] == 2 && i + 4 < p.size()) {
    const auto channel = [&](std::size_t k) { return std::uint32_t(p[k] % 256); };
    return std::pair{opaque(channel(i + 2), channel(i + 3), channel(i + 4)), std::size_t(5)};
  }
  return std::nullopt;
}

void applySgr(AnsiTextStyle& style, const std::vector<std::int64_t>& p, const AnsiColorTable& table) {
  std::size_t i = 0;
  while (i < p.size()) {
    const std::int64_t code = p[i];
    if (code == 38 || code == 48) {
      if (const auto colour = extendedColor(p, i, table)) {
        (code == 38 ? style.foreground : style.background) = colour->first;
        i += colour->second;
        continue;
      }
    } else if (code == 0) {
      style = {};
    } else if (code == 1) {
      style.weight = 700;
    } else if (code == 22) {
      style.weight = 400;
    } else if (code == 3 || code == 23) {
      style.italic = code == 3;
    } else if (code == 4 || code == 24) {
      style.underline = code == 4;
    } else if (code >= 30 && code <= 37) {
      style.foreground = table.colors[std::size_t(code - 30)];
    } else if (code >= 90 && code <= 97) {
      style.foreground = table.colors[std::size_t(code - 90 + 8)];
    } else if (code >= 40 && code <= 47) {
      style.background = table.colors[std::size_t(code - 40)];
    } else if (code >= 100 && code <= 107) {
      style.background = table.colors[std::size_t(code - 100 + 8)];
    } else if (code == 39 && table.defaultColorCodes) {
      style.foreground.reset();
    } else if (code == 49 && table.defaultColorCodes) {
      style.background.reset();
    }
    ++i;
  }
}

}  // namespace

std::uint32_t ansi256Color(std::int64_t index, const AnsiColorTable& table) {
  if (index < 0 || (index > 255 && !table.greysPastTable)) return 0;
  if (index < 16) return table.colors[std::size_t(index)];
  if (index < 232) {
    const auto level = [](std::int64_t c) { return std::uint32_t(c == 0 ? 0 : 55 + 40 * c); };
    const std::int64_t cube = index - 16;
    return opaque(level(cube / 36), level((cube / 6) % 6), level(cube % 6));
  }
  // Past 255 (for tables that go on) the ramp wraps at 256; the index is
  // reduced first so that a huge one cannot overflow.
  const auto grey = std::uint32_t((8 + 10 * ((index - 232) % 256)) % 256);
  return opaque(grey, grey, grey);
}

namespace {

// Characters the replay changes: every control but tab, line feed, escape
// and the bell, and delete.
bool isReplayedControl(char16_t code) {
  return (code < 32 && code != u'\t' && code != u'\n' && code != kEscape && code != kBell) || code == 127;
}

}  // namespace

QString normalizeAnsiControlChars(const QString& text) {
  // Most output has none of them: nothing to replay.
  if (std::none_of(text.begin(), text.end(), [](QChar c) { return isReplayedControl(c.unicode()); })) return text;
  QString buffer;
  buffer.reserve(text.size());
  qsizetype cursor = 0;
  const auto insert = [&](QChar c) {
    if (cursor == buffer.size()) {
      buffer.append(c);
    } else {
      buffer.insert(cursor, c);
    }
    ++cursor;
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    const char16_t code = c.unicode();
    if (code >= 32 && code != 127) {
      if (cursor == buffer.size()) {
        buffer.append(c);
      } else {
        buffer[cursor] = c;
      }
      ++cursor;
    } else if (code == 8) {
      if (cursor > 0) {
        buffer.remove(cursor - 1, 1);
        --cursor;
      }
    } else if (code == u'\r') {
      // "\r\n" is a line break. A lone one goes back to the start of the
      // current line: progress lines redraw themselves, the lines above stay.
      if (i + 1 < text.size() && text[i + 1] == u'\n') continue;
      cursor = cursor == 0 ? 0 : buffer.lastIndexOf(u'\n', cursor - 1) + 1;
    } else if (code == u'\n') {
      // A new line after the whole current one, however far a carriage
      // return took the cursor back.
      buffer.append(c);
      cursor = buffer.size();
    } else if (code == u'\t') {
      insert(c);
    } else if (code == kEscape || code == kBell) {
      // Kept for the later steps: escape starts sequences, the bell ends
      // control strings (one left over is shown in caret notation then).
      if (cursor == buffer.size()) {
        buffer.append(c);
      } else {
        buffer[cursor] = c;
      }
      ++cursor;
    } else {
      insert(QChar(u'^'));
      insert(QChar(code == 127 ? u'?' : char16_t(code + 64)));
    }
  }
  return buffer;
}

QString stripNonSgrAnsiSequences(const QString& text) {
  QString stripped = text.contains(QChar(kEscape))
                         ? ansiStripControlStrings(ansiStripControlSequences(ansiKillSpinnerFrames(text)))
                         : text;
  if (stripped.contains(QChar(kBell))) stripped.replace(QChar(kBell), QStringLiteral("^G"));
  return stripped;
}

AnsiTextSpan ansiTextSpan(const QString& input, const AnsiColorTable& table) {
  const QString text = stripNonSgrAnsiSequences(normalizeAnsiControlChars(input));
  AnsiTextSpan span;
  span.text.reserve(text.size());
  AnsiTextStyle style;
  const auto piece = [&](qsizetype from, qsizetype to) {
    if (to <= from) return;
    span.runs.push_back({int(span.text.size()), int(to - from), style});
    span.text.append(QStringView(text).sliced(from, to - from));
  };
  const qsizetype n = text.size();
  qsizetype pieceStart = 0;
  for (qsizetype i = text.indexOf(QChar(kEscape)); i >= 0 && i < n; i = text.indexOf(QChar(kEscape), i)) {
    qsizetype j = i + 1;
    if (j >= n || text[j] != u'[') {
      i = j;
      continue;
    }
    ++j;
    while (j < n && (text[j] == u';' || (text[j] >= u'0' && text[j] <= u'9'))) ++j;
    if (j >= n || text[j] != u'm') {
      i = i + 1;
      continue;
    }
    piece(pieceStart, i);
    applySgr(style, sgrParameters(QStringView(text).sliced(i + 2, j - i - 2)), table);
    pieceStart = j + 1;
    i = j + 1;
  }
  piece(pieceStart, n);
  return span;
}

QString ansiPlainText(const QString& text) {
  // Most lines hold no sequence and no control to replay: they are their
  // own plain text, shared rather than copied.
  if (std::none_of(text.begin(), text.end(), [](QChar c) {
        const char16_t code = c.unicode();
        return isReplayedControl(code) || code == kEscape || code == kBell;
      })) {
    return text;
  }
  // The colours play no part in the text.
  static const AnsiColorTable kNoColors;
  return ansiTextSpan(text, kNoColors).text;
}

}  // namespace tandrel
