#pragma once

// The controls the developer tables share (containers, services, images):
// a vertically scrolling table exactly as wide as its area, with a header
// row of labels cut with an ellipsis, fixed and flexible columns and 12 px
// between them; 40 × 40 ghost icon buttons with a tooltip, enabled exactly
// when they have a press handler; checkboxes; one-line texts cut with an
// ellipsis; the confirmation the tables ask before destructive actions.

#include "async/future.h"
#include "core/timestamp.h"

#include <QLabel>
#include <QScrollArea>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QGridLayout;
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

// One line of text, cut with an ellipsis to the width it gets.
class EllipsisText final : public QLabel {
public:
  explicit EllipsisText(const QString& text, QWidget* parent = nullptr);
  [[nodiscard]] const QString& fullText() const { return full_; }
  // A new text in the same label (a tick that only moved a text).
  void setFullText(const QString& text);
  [[nodiscard]] QSize minimumSizeHint() const override;

protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  [[nodiscard]] QString oneLine() const;
  void elide();
  QString full_;
};

[[nodiscard]] QLabel* ellipsisText(const QString& text);
[[nodiscard]] QPushButton* tableIconButtonChild(QWidget* child, std::function<void()> onPressed,
                                                const QString& tooltip);
[[nodiscard]] QPushButton* tableIconButton(char32_t icon, std::function<void()> onPressed, const QString& tooltip);
// Cannot be toggled without a change handler.
[[nodiscard]] QCheckBox* tableCheckbox(std::function<void(bool)> onChanged, bool value);
// "—" when absent.
[[nodiscard]] QString formatImageTimeAgo(const std::optional<Timestamp>& time);

class DeveloperDataTable final : public QScrollArea {
public:
  static constexpr int kMargin = 8;
  static constexpr int kColumnSpacing = 12;

  explicit DeveloperDataTable(std::vector<DeveloperTableColumn> columns, QWidget* parent = nullptr);
  // A row of cells, one per column (owned).
  void addRow(const std::vector<QWidget*>& cells);
  // New cells in place of a row's (the old ones are deleted), so that a
  // table whose rows mostly stay rebuilds only the ones that changed.
  void replaceRow(int row, const std::vector<QWidget*>& cells);
  // Keeps the first `count` rows.
  void truncateRows(int count);
  [[nodiscard]] int rowCount() const { return rows_; }
  [[nodiscard]] const std::vector<DeveloperTableColumn>& columns() const { return columns_; }
  // The cell of a row (0 is the first row below the header).
  [[nodiscard]] QWidget* cell(int row, int column) const;

private:
  void placeRow(int gridRow, const std::vector<QWidget*>& cells);
  void dropRow(int gridRow);

  std::vector<DeveloperTableColumn> columns_;
  QGridLayout* grid_;
  int rows_ = 0;
};

// A toast over the window of `context` (destructive when `failed`).
void developerToast(QWidget* context, const QString& text, bool failed);

// A dialog titled with the question, "Cancel" and a destructive confirming
// button; true only when confirmed.
[[nodiscard]] async::Future<bool> confirmDeveloperAction(QWidget* context, const QString& title,
                                                         const QString& description, const QString& confirm);

}  // namespace tandrel::devtools
