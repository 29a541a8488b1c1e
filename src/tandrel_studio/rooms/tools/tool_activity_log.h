#pragma once

// The activity log of a tool call: what went in and came out, oldest first.
// Entries are only ever appended, so a long stream costs one row per chunk;
// its view takes in the rows that came since its last frame, at most one
// frame per 16 ms, however fast they come.

#include <QAbstractListModel>
#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QPixmap>
#include <QPointer>
#include <QStaticText>
#include <QString>
#include <QTimer>

#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

class QPainter;
class QPlainTextEdit;

namespace tandrel::studio {

enum class _ToolActivityKind { input, output, system };

// "Input", "Output", "System".
[[nodiscard]] QString activityLabel(_ToolActivityKind kind);

struct _ToolActivityEntry {
  _ToolActivityKind kind;
  QString text;
};

// The face of the entries' texts: monospaced, 13 px.
[[nodiscard]] QFont activityTextFont();

// The text of an entry laid out at `width` as its row shows it: broken at
// its line breaks, and anywhere in a line longer than the width.
[[nodiscard]] QStaticText activityLaidOutText(QString text, int width, const QFont& font);

// The height of a text without laying it out, when it is printable ASCII
// (with line breaks) in a monospaced face and none of its lines is longer
// than the width: its number of lines tells it, the same height as its
// laid-out text. Tool output is mostly such text; anything else is laid out.
class ActivityPlainTextMeasure final {
public:
  explicit ActivityPlainTextMeasure(const QFont& font);

  // The height of `activityLaidOutText(text, width, font)`, or none when the
  // text is not such plain text that fits.
  [[nodiscard]] std::optional<qreal> height(const QString& text, int width) const;

private:
  // Whether every printable ASCII character has the face's own glyph, all
  // of one advance.
  bool monospaced_ = false;
  qreal advance_ = 0;
  // The farthest a glyph reaches past its advance.
  qreal overhang_ = 0;
  qreal firstLine_ = 0;
  qreal lineStep_ = 0;
};

class ToolActivityModel final : public QAbstractListModel {
public:
  static constexpr int kKindRole = Qt::UserRole + 1;
  // "Input", "Output" or "System".
  static constexpr int kLabelRole = Qt::UserRole + 2;

  using QAbstractListModel::QAbstractListModel;

  void appendEntry(const QString& text, _ToolActivityKind kind);
  void clear();
  [[nodiscard]] const std::vector<_ToolActivityEntry>& entries() const { return entries_; }

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
  std::vector<_ToolActivityEntry> entries_;
};

// One framed box per entry, 8 px apart: the label above the text in the
// monospaced face. With `reverseFeed` it stays at its newest entry while the
// user has not scrolled away from it. The hovered entry's text can be
// selected and copied: a read-only text laid over it, which stays while it
// holds a selection until the user presses elsewhere.
//
// A scroll area of its own rather than a QListView: a list view lays every
// row out again whenever one is inserted, so each turn of a long stream
// would cost the whole log. Here an append only records the entry; a frame
// (the next turn after a quiet spell, else 16 ms after the last frame)
// measures the rows that came since, once each (again only when the width
// or the labels' face changes), scrolls once to follow the newest entry and
// paints what came into view. The rows above never move.
class ToolActivityView final : public QAbstractScrollArea {
public:
  ToolActivityView(ToolActivityModel* model, bool reverseFeed, QWidget* parent = nullptr);

  [[nodiscard]] ToolActivityModel* model() const { return model_; }
  [[nodiscard]] bool isReverseFeed() const { return reverseFeed_; }
  // The frame of `row` and the gap under it, in the viewport's coordinates
  // (empty until a frame has taken the row in).
  [[nodiscard]] QRect entryRect(int row) const;
  // The row at a point of the viewport (-1: none).
  [[nodiscard]] int rowAt(QPoint point) const;
  // The selectable text over `row`, if it is the one shown.
  [[nodiscard]] QPlainTextEdit* selectableText(int row) const;
  // The row under the selectable text (-1: none).
  [[nodiscard]] int selectableTextRow() const;
  // Rows appended that the next frame takes in.
  [[nodiscard]] int pendingRows() const;

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void appendRows(int first, int last);
  void scheduleFrame();
  void frame();
  void measureAll();
  [[nodiscard]] int measure(int row);
  [[nodiscard]] const QStaticText& laidOutRow(int row, int width);
  void updateScrollRange();
  [[nodiscard]] bool isAtEnd() const;
  void showSelectableText(int row, bool keepSelection);
  void placeSelectableText();
  void paintEntry(QPainter& painter, int row);
  void paintFrame(QPainter& painter, const QRect& box);
  [[nodiscard]] QRect sourceRect(int x, int y, int side) const;
  void takeFaces();

  ToolActivityModel* model_;
  bool reverseFeed_;
  // The top of each row, and the bottom of the last one at the end.
  std::vector<int> tops_{0};
  int measuredWidth_ = 0;
  int textRow_ = -1;
  QPointer<QPlainTextEdit> text_;
  // What measuring and painting a row reuse: the faces, the frame's
  // corners, the three labels, and the laid-out text of rows painted or
  // measured lately (dropped with the width).
  QFont textFont_;
  QFontMetrics textMetrics_;
  ActivityPlainTextMeasure plainText_;
  QFont labelFont_;
  int labelHeight_ = 0;
  std::array<QStaticText, 3> labels_;
  QPixmap frame_;
  std::unordered_map<int, QStaticText> laidOut_;
  QTimer frameTimer_;
  QElapsedTimer sinceFrame_;
};

}  // namespace tandrel::studio
