#pragma once

// The shown rows of LiveLogRecords as a list model: display text is a
// line's plain body (what copying takes), Qt::UserRole its id. The viewer
// tells it what changed after each update of the records.

#include "devtools/live_log_records.h"

#include <QAbstractListModel>

namespace tandrel::devtools {

class LiveLogModel final : public QAbstractListModel {
public:
  explicit LiveLogModel(const LiveLogRecords& records, QObject* parent = nullptr);

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

  // After LiveLogRecords::update: rows gone at the front, rows added at the
  // end, or everything anew.
  void sync(const LiveLogRecords::Update& update);
  void reset();

private:
  const LiveLogRecords& records_;
  int rows_ = 0;
};

}  // namespace tandrel::devtools
