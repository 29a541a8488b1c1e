#pragma once

// The table of the list page: a pinned header row over data rows whose cell
// views exist only for the rows in view. Scrolling builds the rows that come
// into view and deletes those that leave it, so a list of any length costs
// the views of one screenful. Rows show the hover colour under the pointer;
// a click on a data row reports its index. In loading mode it shows eight
// skeleton rows and takes no clicks; without rows, its empty text.

#include "tandrel_studio/shell/studio_list_layout.h"

#include <QAbstractScrollArea>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QLabel;

namespace tandrel::studio {

class StudioListRowView;
class StudioListHeaderView;

struct StudioListTableColumn {
  QString header;
  // The cell view of data row `row` (owned by the table once returned).
  std::function<QWidget*(int row)> buildCell;
  StudioListWidthRule width;
  std::optional<Qt::Alignment> alignment;  // none: centre-left
  bool divider = false;
  // Without buildCell: the cell's text, which its row draws on one line in
  // the list's text style, cut with an ellipsis to the cell. No view, so a
  // screenful of such cells costs no widgets to make, style and lay out.
  std::function<QString(int row)> text;
};

class StudioListTable final : public QAbstractScrollArea {
public:
  static constexpr int kRowHeight = 48;
  static constexpr int kHeaderHeight = 48;
  static constexpr int kSkeletonRows = 8;

  struct Content {
    std::vector<StudioListTableColumn> columns;
    int rowCount = 0;
    // Height of data row i; none: 48.
    std::function<int(int row)> rowExtent;
    bool loading = false;
    QString emptyText;
    std::function<void(int row)> onRowTap;
  };

  explicit StudioListTable(QWidget* parent = nullptr);
  ~StudioListTable() override;

  // Replaces everything shown; the rows in view are built anew.
  void setContent(Content content);
  [[nodiscard]] const Content& content() const { return content_; }

  // The hovered table row (header 0, data row i is i + 1); none.
  [[nodiscard]] std::optional<int> hoveredRow() const { return hovered_; }
  [[nodiscard]] const std::vector<double>& columnWidths() const { return widths_; }
  // The data rows that have views now, and their cell views.
  [[nodiscard]] std::vector<int> builtRows() const;
  [[nodiscard]] int cellViewCount() const;
  // The cell view of a built data row; null when the row is not built.
  [[nodiscard]] QWidget* cellView(int row, int column) const;
  // The text of a text cell of a built data row; none when the row is not
  // built or the cell is not a text cell.
  [[nodiscard]] std::optional<QString> cellText(int row, int column) const;
  [[nodiscard]] QWidget* rowView(int row) const;
  [[nodiscard]] StudioListHeaderView* header() const { return header_; }
  [[nodiscard]] QLabel* emptyLabel() const { return empty_; }
  // The top of data row `row` within the scrolled content.
  [[nodiscard]] int rowTop(int row) const;
  // Scrolls so that data row `row` is at the top (as far as it goes).
  void scrollToRow(int row);

  // Row views report the pointer and clicks here.
  void rowEntered(int tableRow);
  void rowLeft(int tableRow);
  void rowTapped(int dataRow);

protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;

private:
  void relayout();
  void layOutRows(bool rebuild);
  void clearRows();
  [[nodiscard]] int shownRowCount() const;
  [[nodiscard]] int extentOf(int row) const;

  Content content_;
  std::vector<int> offsets_;  // top of each shown row, and the total at the end
  std::vector<double> widths_;
  std::map<int, StudioListRowView*> rows_;
  StudioListHeaderView* header_;
  QLabel* empty_;
  QWidget* frame_;
  std::optional<int> hovered_;
};

}  // namespace tandrel::studio
