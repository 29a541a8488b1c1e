/*
 * Presents the shown log lines to Qt as a flat list, reading ids and text straight from the
 * records and keeping only the row count it last announced. The records change first, and sync()
 * or reset() must follow before the view relies on the count.
 */
#include "devtools/views/live_log_model.h"

#include <algorithm>

namespace tandrel::devtools {

LiveLogModel::LiveLogModel(const LiveLogRecords& records, QObject* parent)
    : QAbstractListModel(parent), records_(records) {}

int LiveLogModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

QVariant LiveLogModel::data(const QModelIndex& index, int role) const {
  const auto shown = records_.shown();
  // Checked against the records, not rows_, as they may already be shorter than the count
  // announced.
  if (!index.isValid() || index.row() >= int(shown.size())) return {};
  const std::uint64_t id = shown[std::size_t(index.row())];
  if (role == Qt::UserRole) return QVariant::fromValue<qulonglong>(id);
  if (role == Qt::DisplayRole) {
    const auto* line = records_.line(id);
    return line ? line->plain : QString();
  }
  return {};
}

void LiveLogModel::reset() {
  beginResetModel();
  rows_ = int(records_.shown().size());
  endResetModel();
}

// Front rows go first, then the end grows. With rows_ 100, 10 dropped and 105 now shown, rows 0 to
// 9 are removed, leaving 90, and 90 to 104 are inserted.
void LiveLogModel::sync(const LiveLogRecords::Update& update) {
  if (update.rebuilt) {
    reset();
    return;
  }
  const int now = int(records_.shown().size());
  const int removed = std::min(rows_, int(update.shownDropped));
  if (removed > 0) {
    beginRemoveRows({}, 0, removed - 1);
    rows_ -= removed;
    endRemoveRows();
  }
  if (now > rows_) {
    beginInsertRows({}, rows_, now - 1);
    rows_ = now;
    endInsertRows();
  } else if (now < rows_) {
    // The count fell by more than the update reported, so single steps cannot describe it.
    reset();
  }
}

}  // namespace tandrel::devtools
