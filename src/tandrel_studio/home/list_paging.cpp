/*
 * Wires a list's filter and paging actions to state its owner holds by reference. Each action
 * changes that state first and calls `reload` last, so the reload sees the new values.
 */
#include "tandrel_studio/home/list_paging.h"

#include <algorithm>

namespace tandrel::studio {

void connectFilterAndPaging(StudioListOptions& options, std::int64_t& offset, int& pageSize, QString& filter,
                            QPointer<QLineEdit>& filterField, std::function<void()> reload) {
  options.onFilterCleared = [&offset, &filter, &filterField, reload] {
    filter.clear();
    offset = 0;
    if (filterField) filterField->clear();
    reload();
  };
  options.onPageSizeChanged = [&offset, &pageSize, reload](int size) {
    pageSize = size;
    offset = 0;
    reload();
  };
  options.onPreviousPage = [&offset, &pageSize, reload] {
    // Stops at the first row: from offset 10 with a page size of 25 the result is 0, not -15.
    offset = std::max<std::int64_t>(0, offset - pageSize);
    reload();
  };
  options.onNextPage = [&offset, &pageSize, reload] {
    offset += pageSize;
    reload();
  };
}

}  // namespace tandrel::studio
