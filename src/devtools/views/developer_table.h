#pragma once

// The controls the developer tables share (containers, services, images):
// a vertically scrolling table as wide as its area (wider, scrolling
// sideways, when its columns do not fit), with a header row of labels cut
// with an ellipsis, fixed and flexible columns and 12 px between them; 40 × 40 ghost icon buttons with a tooltip, enabled exactly
// when they have a press handler; checkboxes; one-line texts cut with an
// ellipsis; the confirmation the tables ask before destructive actions.

#include "async/future.h"
#include "core/timestamp.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QRegion>
#include <QStaticText>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPainter;
class QPushButton;

namespace tandrel::devtools {

struct DeveloperTableColumn {
  QString label;
  // Fixed width in px; 0 takes the remaining width; -1 is sized by content.
  int width = -1;
  // A view in place of the label (a checkbox column's box).
  QWidget* header = nullptr;
};

[[nodiscard]] DeveloperTableColumn fixedTextColumn(const QString& label, int width);
[[nodiscard]] DeveloperTableColumn flexTextColumn(const QString& label);
[[nodiscard]] DeveloperTableColumn checkboxColumn(QWidget* checkbox);

[[nodiscard]] QPushButton* tableIconButtonChild(QWidget* child, std::function<void()> onPressed,
                                                const QString& tooltip);
[[nodiscard]] QPushButton* tableIconButton(char32_t icon, std::function<void()> onPressed, const QString& tooltip);
// Cannot be toggled without a change handler.
[[nodiscard]] QCheckBox* tableCheckbox(std::function<void(bool)> onChanged, bool value);
// "—" when absent.
[[nodiscard]] QString formatImageTimeAgo(const std::optional<Timestamp>& time);

// What a row shows in one column, painted: one line of text cut with an
// ellipsis to the column's width, after an optional glyph or a slot where a
// control of the row sits.
struct DeveloperTableCell {
  QString text;
  char32_t icon = 0;
  int iconSize = 0;
  // Where the text starts, from the cell's left.
  int textIndent = 0;
  bool operator==(const DeveloperTableCell&) const = default;
};

[[nodiscard]] DeveloperTableCell textCell(QString text);
// The glyph (`size` px, centred in the row's height), 8 px, the text.
[[nodiscard]] DeveloperTableCell iconTextCell(char32_t icon, int size, QString text);
// A slot `slot` px wide for a control, 8 px, the text.
[[nodiscard]] DeveloperTableCell slotTextCell(int slot, QString text);
// Nothing painted: the cell holds controls.
[[nodiscard]] DeveloperTableCell controlCell();

// A widget of a row in view, in a cell of its column: all of it, or the
// `width` px at its left. It takes the room it may grow to, at the left of
// that room and in the middle of its height.
struct DeveloperTableControl {
  int column = 0;
  QWidget* widget = nullptr;
  int width = 0;
};

struct DeveloperTableRow {
  // Who the row stands for: a row keeps its controls across lists while its
  // key and control state stay.
  std::string key;
  std::vector<DeveloperTableCell> cells;
  // What the row's controls show (enabled, checked, a spinner); a row whose
  // state changes gets new controls.
  std::uint64_t controlState = 0;
  // Makes the row's controls once it comes into view (owned by the table).
  std::function<std::vector<DeveloperTableControl>()> makeControls;
};

// The rows are painted; only the rows in view (and one past each edge,
// which the keyboard focus moves into) have their controls made, and a row
// keeps its controls while it stays in view with the same key and control
// state. So a list of hundreds of rows costs the widgets of a screenful,
// and a new list only repaints the texts that changed. The header row
// scrolls with the rows. Columns line up: fixed and flexible columns are the
// same in every row, and a column sized by content is as wide as its widest
// cell.
class DeveloperDataTable final : public QAbstractScrollArea {
public:
  static constexpr int kMargin = 8;
  static constexpr int kColumnSpacing = 12;
  static constexpr int kHeaderHeight = 40;
  static constexpr int kRowHeight = 48;
  // Below this a flexible column stops giving way and the table scrolls
  // sideways.
  static constexpr int kMinimumFlexibleWidth = 120;

  explicit DeveloperDataTable(std::vector<DeveloperTableColumn> columns, QWidget* parent = nullptr);
  ~DeveloperDataTable() override;

  // The rows to show, in order, in place of the shown ones.
  void setRows(std::vector<DeveloperTableRow> rows);
  [[nodiscard]] int rowCount() const { return int(rows_.size()); }
  [[nodiscard]] const std::vector<DeveloperTableColumn>& columns() const { return columns_; }
  [[nodiscard]] const DeveloperTableRow& row(int row) const { return rows_[std::size_t(row)].row; }
  // The whole text of a cell ("" outside the table).
  [[nodiscard]] QString text(int row, int column) const;
  // The control of a row in view in a column (null when there is none).
  [[nodiscard]] QWidget* control(int row, int column) const;
  // The rows whose controls are made, in order.
  [[nodiscard]] std::vector<int> builtRows() const;
  // A cell's rectangle in the viewport (a row of -1 is the header).
  [[nodiscard]] QRect cellRect(int row, int column) const;
  // Scrolls as little as brings the whole row into view.
  void ensureRowVisible(int row);

protected:
  bool viewportEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void changeEvent(QEvent* event) override;
  bool focusNextPrevChild(bool next) override;

private:
  struct CellText {
    // The one line painted, its width in the font (-1: not measured) and
    // its last cut.
    QString line;
    qreal naturalWidth = -1;
    int cutFor = -1;
    QString cut;
    // What was painted last, laid out: the line, or its cut when
    // `laidOutCut` (dropped when the cut is made again).
    std::optional<QStaticText> laidOut;
    bool laidOutCut = false;
  };
  struct ShownRow {
    DeveloperTableRow row;
    std::vector<CellText> texts;
    std::vector<DeveloperTableControl> controls;
    // The widths its controls took, in the columns sized by content.
    std::vector<int> controlWidths;
    bool built = false;
  };

  void readLook();
  void layOutColumns();
  void syncScrollBar();
  // Makes the controls of the rows in view, drops those of the rows out of
  // it and places them all.
  void followView();
  void build(ShownRow& shown);
  void drop(ShownRow& shown);
  void place(const DeveloperTableControl& control, int row);
  void chainFocus();
  void paintRows(const QRegion& area);
  void paintText(QPainter& painter, CellText& text, const QRect& rect, const QColor& color);
  [[nodiscard]] int contentWidth(std::size_t column);
  [[nodiscard]] int rowTop(int row) const;
  [[nodiscard]] int rowOfWidget(const QWidget* widget) const;

  std::vector<DeveloperTableColumn> columns_;
  std::vector<CellText> headerTexts_;
  std::vector<ShownRow> rows_;
  // The left edge and width of each column in the viewport.
  std::vector<std::pair<int, int>> spans_;
  // Labels as the style sheet makes them, whose font and colours the
  // painted texts take.
  QLabel* textLook_;
  QLabel* headerLook_;
  QFont font_;
  QColor textColor_;
  QColor headerColor_;
  // Controls made and placed but not shown yet.
  std::vector<QPointer<QWidget>> unshown_;
  bool columnsStale_ = false;
};

// A toast over the window of `context` (destructive when `failed`).
void developerToast(QWidget* context, const QString& text, bool failed);

// A dialog titled with the question, "Cancel" and a destructive confirming
// button; true only when confirmed.
[[nodiscard]] async::Future<bool> confirmDeveloperAction(QWidget* context, const QString& title,
                                                         const QString& description, const QString& confirm);

}  // namespace tandrel::devtools
