#pragma once

// The list page of the administration screens, on the shell's StudioList
// and the headless AdminListState: loading until the first page arrives
// (a reload keeps the rows shown), "Unable to load data" with "Try
// refreshing this view." on a failure, the page's empty text, its toolbar
// buttons, an optional filter applied on Enter, and the paging footer when
// the page has a total. The page gives the load, how to read a page's rows
// and total, and the columns; it rebuilds with every change of the listing.
//
// EmbeddedAdminList is the form for lists inside a sheet or tab (the grant
// lists): every row in one request, a centred progress indicator until it
// arrives, the failure's text centred in place of the list, no filter and
// no paging footer.

#include "components/ui/page_views.h"
#include "core/change_emitter.h"
#include "tandrel_studio/accounts/admin_list_state.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/shell/studio_list.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel::studio {

template <class Page, class Row>
class AdminListPage final : public QWidget {
public:
  struct Spec {
    typename AdminListState<Page>::Load load;
    std::function<std::vector<Row>(const Page&)> rows;
    // None: the list has no paging footer.
    std::function<long long(const Page&)> total;
    QString emptyText;
    std::optional<QString> filterPlaceholder;
    // The toolbar's leading buttons (the page keeps them; the list shows them).
    std::vector<QWidget*> actions;
    // The controls at the toolbar's other end, before the filter field.
    std::vector<QWidget*> trailingActions;
    // Built anew with every rebuild, so cells see the page's current state.
    std::function<std::vector<StudioListColumn<Row>>()> columns;
    std::function<void(const Row&)> onRowTap;
    // Row index to height; none: the list's default.
    std::function<int(int index)> rowExtent;
    // The rows of the first page.
    int pageSize = AdminListState<Page>::kDefaultPageSize;
  };

  explicit AdminListPage(Spec spec, QWidget* parent = nullptr)
      : QWidget(parent), spec_(std::move(spec)), list_(new StudioList<Row>({}, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    if (spec_.filterPlaceholder) {
      filterField_ = new QLineEdit(this);
      filterField_->hide();
    }
    state_ = std::make_unique<AdminListState<Page>>(spec_.load, spec_.pageSize);
    listening_ = state_->listing().addListener([this] { rebuild(); });
    rebuild();
  }

  [[nodiscard]] AdminListState<Page>& state() { return *state_; }
  [[nodiscard]] StudioList<Row>* list() const { return list_; }
  void reload() { state_->reload(); }
  void rebuild() {
    StudioListParams<Row> params;
    const auto& page = state_->listing().value();
    if (page) params.items = spec_.rows(*page);
    std::optional<long long> total;
    if (spec_.total) total = page ? spec_.total(*page) : 0;
    state_->fill(params, spec_.emptyText, total, spec_.filterPlaceholder);
    params.actions = spec_.actions;
    params.trailingActions = spec_.trailingActions;
    if (filterField_) {
      params.filterController = filterField_;
      params.onFilterCleared = [this] {
        if (filterField_) filterField_->clear();
        state_->clearFilter();
      };
    }
    if (spec_.onRowTap) {
      params.onRowTap = [this](int index) {
        const auto& items = list_->items();
        if (index >= 0 && index < int(items.size())) spec_.onRowTap(items[std::size_t(index)]);
      };
    }
    params.rowExtent = spec_.rowExtent;
    params.columns = spec_.columns();
    list_->setParams(std::move(params));
  }

private:
  Spec spec_;
  StudioList<Row>* list_;
  QPointer<QLineEdit> filterField_;
  std::unique_ptr<AdminListState<Page>> state_;
  Subscription listening_;
};

template <class Row>
class EmbeddedAdminList final : public QWidget {
public:
  using Load = std::function<async::Future<std::vector<Row>>()>;

  EmbeddedAdminList(Load load, std::function<std::vector<StudioListColumn<Row>>()> columns, QString emptyText,
                    QWidget* parent = nullptr)
      : QWidget(parent), columns_(std::move(columns)), emptyText_(std::move(emptyText)), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    rows_ = std::make_unique<Resource<std::vector<Row>>>(std::move(load));
    listening_ = rows_->addListener([this] { rebuild(); });
    rebuild();
  }

  [[nodiscard]] Resource<std::vector<Row>>& rows() { return *rows_; }
  // The list once rows arrived; null while loading or after a failure.
  [[nodiscard]] StudioList<Row>* list() const { return dynamic_cast<StudioList<Row>*>(shown_.data()); }
  void reload() { rows_->refresh().ignore(); }
  // The toolbar's leading buttons, asked for at every rebuild of the list
  // (the owner keeps them; a failure drops the list and them with it).
  void setActions(std::function<std::vector<QWidget*>()> actions) {
    actions_ = std::move(actions);
    rebuild();
  }
  void rebuild() {
    QWidget* next = nullptr;
    if (rows_->hasFailed()) {
      auto* text = new CenteredText(failureText(rows_->error()));
      text->setObjectName(QStringLiteral("EmbeddedListError"));
      next = text;
    } else if (!rows_->value()) {
      if (dynamic_cast<CenteredProgress*>(shown_.data())) return;
      next = new CenteredProgress;
    } else {
      auto* list = dynamic_cast<StudioList<Row>*>(shown_.data());
      if (!list) next = list = new StudioList<Row>;
      StudioListParams<Row> params;
      params.items = *rows_->value();
      params.emptyText = emptyText_;
      params.onRefresh = [this] { reload(); };
      if (actions_) params.actions = actions_();
      params.columns = columns_();
      list->setParams(std::move(params));
      if (!next) return;
    }
    swapChild(layout_, shown_, next);
  }

private:
  std::function<std::vector<StudioListColumn<Row>>()> columns_;
  std::function<std::vector<QWidget*>()> actions_;
  QString emptyText_;
  QVBoxLayout* layout_;
  QPointer<QWidget> shown_;
  std::unique_ptr<Resource<std::vector<Row>>> rows_;
  Subscription listening_;
};

}  // namespace tandrel::studio
