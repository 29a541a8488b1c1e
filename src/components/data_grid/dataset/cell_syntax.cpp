#include "components/data_grid/dataset/cell_syntax.h"

#include <QTextCharFormat>

namespace tandrel::data_grid {

namespace {

void addRange(CellTextSpan& span, qsizetype start, qsizetype end, std::string_view token) {
  const auto colour = cellTokenColor(token);
  if (!colour || end <= start) return;
  QTextCharFormat format;
  format.setForeground(*colour);
  span.formats.push_back(QTextLayout::FormatRange{int(start), int(end - start), format});
}

[[nodiscard]] bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

}  // namespace

std::optional<QColor> cellTokenColor(std::string_view token) {
  // Material Darker, as highlight.js publishes it.
  if (token == "comment") return QColor(0x4a, 0x4a, 0x4a);
  if (token == "number" || token == "literal" || token == "attr") return QColor(0xf7, 0x8c, 0x6c);
  if (token == "string") return QColor(0xc3, 0xe8, 0x8d);
  if (token == "meta") return QColor(0xff, 0x53, 0x70);
  if (token == "punctuation") return QColor(0xee, 0xff, 0xff);
  return std::nullopt;
}

// The token classes a JSON highlighter gives: object keys "attr", strings,
// numbers, the literals true, false and null, and the punctuation. Lenient,
// as a highlighter is: text that is not JSON still gets the tokens it has.
CellTextSpan highlightCellJson(const QString& text) {
  CellTextSpan span{text, {}};
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = text[i];
    if (c.isSpace()) {
      ++i;
    } else if (c == u'"') {
      qsizetype end = i + 1;
      while (end < n && text[end] != u'"') end += text[end] == u'\\' ? 2 : 1;
      end = std::min(end + 1, n);
      qsizetype next = end;
      while (next < n && text[next].isSpace()) ++next;
      addRange(span, i, end, next < n && text[next] == u':' ? "attr" : "string");
      i = end;
    } else if (c == u'-' || c.isDigit()) {
      qsizetype end = i + 1;
      while (end < n && (text[end].isDigit() || QStringView(u".eE+-").contains(text[end]))) ++end;
      addRange(span, i, end, "number");
      i = end;
    } else if (isWordChar(c)) {
      qsizetype end = i + 1;
      while (end < n && isWordChar(text[end])) ++end;
      const QStringView word = QStringView(text).mid(i, end - i);
      if (word == u"true" || word == u"false" || word == u"null") addRange(span, i, end, "literal");
      i = end;
    } else {
      if (QStringView(u"{}[],:").contains(c)) addRange(span, i, i + 1, "punctuation");
      ++i;
    }
  }
  return span;
}

}  // namespace tandrel::data_grid
