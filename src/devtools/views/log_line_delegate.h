#pragma once

// One log line of the live log viewer, painted straight from its record: a
// details glyph, a 6 px gap, then the body in the code face at a line
// height of 1.5, wrapping anywhere (the face is monospaced, so a row's
// height is counted from its characters without laying it out). The body
// is coloured by severity (orange for warn, red for error); with a search,
// it is the plain text with the matches highlighted, else its terminal
// colours. Only the rows on screen are laid out, each body cut at
// kMaxShownCharacters.

#include "devtools/live_log_records.h"

#include <QFont>
#include <QStyledItemDelegate>

namespace tandrel::devtools {

class LogLineDelegate final : public QStyledItemDelegate {
public:
  static constexpr int kIconWidth = 16;
  static constexpr int kGap = 6;
  static constexpr int kMaxShownCharacters = 20'000;

  LogLineDelegate(const LiveLogRecords& records, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  [[nodiscard]] const QFont& font() const { return font_; }
  [[nodiscard]] int lineHeight() const { return lineHeight_; }
  // Where a row's details glyph is.
  [[nodiscard]] QRect iconRect(const QRect& row) const;
  // The body's colour for a severity.
  [[nodiscard]] static QColor bodyColor(Severity severity);

private:
  [[nodiscard]] int rowHeight(const LogLine& line, int width) const;

  const LiveLogRecords& records_;
  QFont font_;
  int lineHeight_ = 18;
  qreal charWidth_ = 8;
};

}  // namespace tandrel::devtools
