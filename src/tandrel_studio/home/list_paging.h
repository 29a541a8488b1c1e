#pragma once

// What clearing the filter and paging do in the project's lists of rooms
// and agents: each goes back to a page and reads it again. The state is the
// list's own and outlives the options that point at it.

#include "tandrel_studio/shell/studio_list.h"

#include <QLineEdit>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>

namespace tandrel::studio {

void connectFilterAndPaging(StudioListOptions& options, std::int64_t& offset, int& pageSize, QString& filter,
                            QPointer<QLineEdit>& filterField, std::function<void()> reload);

}  // namespace tandrel::studio
