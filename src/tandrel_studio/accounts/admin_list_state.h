#pragma once

// The state every paged administration list holds, headless: the offset,
// the page size, the filter text and the pending listing. A reload replaces
// the pending listing (a slow older answer is dropped); submitting or
// clearing the filter and choosing a page size go back to the first row;
// "previous" never goes before it. `fill` puts it into the list's options.

#include "async/future.h"
#include "session/resource.h"
#include "tandrel_studio/shell/studio_list.h"

#include <QString>

#include <algorithm>
#include <functional>
#include <memory>

namespace tandrel::studio {

template <class Page>
class AdminListState final {
public:
  static constexpr int kDefaultPageSize = 100;
  // The filter is handed over as typed.
  using Load = std::function<async::Future<Page>(long long offset, int count, const QString& filter)>;

  // Starts the first load at once, `pageSize` rows a page.
  explicit AdminListState(Load load, int pageSize = kDefaultPageSize)
      : load_(std::move(load)),
        pageSize_(pageSize),
        listing_(std::make_unique<Resource<Page>>([this] { return load_(offset_, pageSize_, filter_); })) {}
  AdminListState(const AdminListState&) = delete;
  AdminListState& operator=(const AdminListState&) = delete;

  [[nodiscard]] long long offset() const { return offset_; }
  [[nodiscard]] int pageSize() const { return pageSize_; }
  [[nodiscard]] const QString& filter() const { return filter_; }
  [[nodiscard]] Resource<Page>& listing() { return *listing_; }
  [[nodiscard]] const Resource<Page>& listing() const { return *listing_; }

  // At the current offset (the refresh button).
  void reload() { listing_->refresh().ignore(); }
  void submitFilter(const QString& text) {
    filter_ = text;
    offset_ = 0;
    reload();
  }
  void clearFilter() { submitFilter(QString()); }
  void previousPage() {
    offset_ = std::clamp(offset_ - pageSize_, 0LL, offset_);
    reload();
  }
  void nextPage() {
    offset_ += pageSize_;
    reload();
  }
  void setPageSize(int size) {
    pageSize_ = size;
    offset_ = 0;
    reload();
  }

  // The list's loading and error states, its empty text and, for a page
  // with a total, the paging footer wired to this state; `filterPlaceholder`
  // set: the filter field's text and actions too (the page passes its own
  // field as `filterController`). The page fills its rows and columns.
  void fill(StudioListOptions& options, const QString& emptyText, std::optional<long long> total,
            const std::optional<QString>& filterPlaceholder = std::nullopt) {
    options.loading = listing_->isLoading() && !listing_->value();
    options.error = listing_->hasFailed() ? listing_->error() : nullptr;
    options.errorTitle = QStringLiteral("Unable to load data");
    options.emptyText = emptyText;
    options.onRefresh = [this] { reload(); };
    if (filterPlaceholder) {
      options.filterPlaceholder = *filterPlaceholder;
      options.filterText = filter_;
      options.onFilterSubmitted = [this](const QString& text) { submitFilter(text); };
      options.onFilterCleared = [this] { clearFilter(); };
    }
    if (total) {
      options.offset = offset_;
      options.pageSize = pageSize_;
      options.total = *total;
      options.onPageSizeChanged = [this](int size) { setPageSize(size); };
      options.onPreviousPage = [this] { previousPage(); };
      options.onNextPage = [this] { nextPage(); };
    }
  }

private:
  Load load_;
  long long offset_ = 0;
  int pageSize_ = kDefaultPageSize;
  QString filter_;
  std::unique_ptr<Resource<Page>> listing_;
};

// The last column of an administration list: no header, 80 wide unless the
// page says otherwise, right-aligned, no divider; it holds the row menu.
template <class T>
[[nodiscard]] StudioListColumn<T> rowMenuColumn(std::function<QWidget*(QWidget*, const T&)> menu, double width = 80) {
  StudioListColumn<T> column;
  column.cellBuilder = std::move(menu);
  column.width = [width](const StudioListConstraints&) -> std::optional<StudioListExtent> {
    return StudioListExtent::fixed(width);
  };
  column.alignment = Qt::AlignRight | Qt::AlignVCenter;
  column.divider = false;
  return column;
}

}  // namespace tandrel::studio
