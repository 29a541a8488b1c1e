#pragma once

// StudioList: the one list page of the application. A toolbar (the page's
// buttons, a filter field, a refresh button), a bordered table whose body is
// a loading skeleton, an error view, an empty text or the rows, and an
// optional paging footer. The page owns every piece of state (rows, loading
// flag, error, filter text, offset, page size, total) and all requests; the
// list only draws them and reports the user's actions through callbacks,
// synchronously. After each change the page passes new parameters with
// setParams; the list keeps its views where it can (the filter field, the
// toolbar's controls) and rebuilds the rows in view.
//
//   StudioListParams<Member> p;
//   p.items = members;
//   p.columns = {{"Name", [](QWidget*, const Member& m) { return new QLabel(m.name); }}};
//   p.emptyText = "No members found";
//   p.onRefresh = [this] { reload(); };
//   list->setParams(std::move(p));

#include "tandrel_studio/shell/studio_list_layout.h"
#include "tandrel_studio/shell/studio_list_table.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace tandrel::studio {

class PagingFooter;

// What every list page passes, whatever its row type.
struct StudioListOptions {
  bool loading = false;
  std::exception_ptr error;  // null: none
  QString errorTitle = QStringLiteral("Unable to load data");
  std::optional<QString> errorDescription;  // none: "Try refreshing this view."
  QString emptyText;
  // Leading toolbar controls, and those just before the filter field (the
  // list takes them; passing the same views again keeps them in place).
  std::vector<QWidget*> actions;
  std::vector<QWidget*> trailingActions;
  // The filter field (the page's own, so its text outlives rebuilds); none:
  // no filter field.
  QPointer<QLineEdit> filterController;
  QString filterPlaceholder = QStringLiteral("Filter");
  QString filterText;
  std::function<void(const QString&)> onFilterChanged;
  std::function<void(const QString&)> onFilterSubmitted;
  std::function<void()> onFilterCleared;
  std::function<void()> onRefresh;
  std::function<void(int index)> onRowTap;
  std::function<int(int index)> rowExtent;
  std::optional<long long> offset;
  std::optional<int> pageSize;
  std::optional<long long> total;
  std::function<void(int pageSize)> onPageSizeChanged;
  std::function<void()> onPreviousPage;
  std::function<void()> onNextPage;
};

// The untyped list: rows are known by index.
class StudioListView : public QWidget {
public:
  explicit StudioListView(QWidget* parent = nullptr);
  ~StudioListView() override;

  [[nodiscard]] StudioListTable* table() const { return table_; }
  [[nodiscard]] PagingFooter* footer() const { return footer_; }
  [[nodiscard]] QPushButton* refreshButton() const { return refresh_; }
  [[nodiscard]] QPushButton* clearFilterButton() const { return clear_; }
  [[nodiscard]] QLineEdit* filterField() const { return filter_; }
  // The error view (shown in place of the table), its title and description.
  [[nodiscard]] QWidget* errorView() const { return errorView_; }
  [[nodiscard]] QString errorTitleText() const;
  [[nodiscard]] QString errorDescriptionText() const;

protected:
  void applyOptions(StudioListOptions options, std::vector<StudioListTableColumn> columns, int rowCount);
  void resizeEvent(QResizeEvent* event) override;

private:
  void placeControls(std::vector<QWidget*>& shown, const std::vector<QWidget*>& next, QHBoxLayout* row);
  void placeFilter();
  void placeTrailingRow();

  StudioListOptions options_;
  QHBoxLayout* actionsRow_;
  QWidget* actionsBox_;
  QWidget* actionsScroll_ = nullptr;
  QHBoxLayout* trailingRow_;
  QHBoxLayout* toolbar_ = nullptr;
  // Under the toolbar: the trailing controls when the toolbar is too narrow.
  QHBoxLayout* belowRow_ = nullptr;
  bool trailingBelow_ = false;
  std::vector<QWidget*> actions_;
  std::vector<QWidget*> trailing_;
  QWidget* filterBox_;
  QPointer<QLineEdit> filter_;
  QPushButton* clear_;
  QPushButton* refresh_;
  StudioListTable* table_;
  QWidget* errorView_;
  QLabel* errorTitle_;
  QLabel* errorDescription_;
  PagingFooter* footer_;
};

template <class T>
struct StudioListColumn {
  QString header;  // empty: an empty header cell (the action column)
  std::function<QWidget*(QWidget* context, const T& item)> cellBuilder;
  StudioListWidthRule width;               // none: flexible
  std::optional<Qt::Alignment> alignment;  // none: centre-left
  bool divider = false;
  // Without a cellBuilder: the cell's text, drawn by the row (see
  // StudioListTableColumn::text), for plain one-line cells.
  std::function<QString(const T& item)> text;
};

template <class T>
struct StudioListParams : StudioListOptions {
  std::vector<T> items;
  std::vector<StudioListColumn<T>> columns;
};

template <class T>
class StudioList final : public StudioListView {
public:
  explicit StudioList(StudioListParams<T> params = {}, QWidget* parent = nullptr) : StudioListView(parent) {
    setParams(std::move(params));
  }

  void setParams(StudioListParams<T> params) {
    items_ = std::make_shared<const std::vector<T>>(std::move(params.items));
    std::vector<StudioListTableColumn> columns;
    columns.reserve(params.columns.size());
    for (auto& column : params.columns) {
      StudioListTableColumn untyped;
      untyped.header = column.header;
      untyped.width = std::move(column.width);
      untyped.alignment = column.alignment;
      untyped.divider = column.divider;
      if (column.cellBuilder) {
        untyped.buildCell = [this, items = items_, build = std::move(column.cellBuilder)](int row) {
          return build(this, (*items)[std::size_t(row)]);
        };
      } else if (column.text) {
        untyped.text = [items = items_, text = std::move(column.text)](int row) {
          return text((*items)[std::size_t(row)]);
        };
      }
      columns.push_back(std::move(untyped));
    }
    applyOptions(std::move(params), std::move(columns), int(items_->size()));
  }
  [[nodiscard]] const std::vector<T>& items() const { return *items_; }

private:
  std::shared_ptr<const std::vector<T>> items_ = std::make_shared<const std::vector<T>>();
};

}  // namespace tandrel::studio
