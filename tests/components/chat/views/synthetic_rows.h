#pragma once

// A row source of synthetic rows of fixed heights, keyed "row-<n>", for the
// viewport's tests, scenes and benchmark. Rows can be prepended (a new
// message) and changed (a new revision with a new height).

#include "components/chat/views/thread_row_source.h"

#include <QLabel>

#include <vector>

namespace tandrel::chat::testing {

class SyntheticRows final : public ThreadRowSource {
public:
  struct Row {
    QString key;
    int height;
    std::uint64_t revision = 1;
  };

  // `count` rows, heights cycling through `heights`, newest first.
  SyntheticRows(int count, std::vector<int> heights) {
    for (int i = 0; i < count; ++i) rows.push_back({QStringLiteral("row-%1").arg(i), heights[i % heights.size()]});
  }

  [[nodiscard]] int rowCount() const override { return int(rows.size()); }
  [[nodiscard]] QString rowKey(int index) const override { return rows[index].key; }
  [[nodiscard]] std::uint64_t rowRevision(int index) const override { return rows[index].revision; }
  [[nodiscard]] QWidget* createRow(int index, QWidget* parent) override {
    ++created;
    auto* label = new QLabel(parent);
    updateRow(label, index);
    return label;
  }
  void updateRow(QWidget* row, int index) override {
    auto* label = static_cast<QLabel*>(row);
    label->setText(rows[index].key);
    label->setFixedHeight(rows[index].height);
    label->setStyleSheet(QStringLiteral("background: #18181b; color: #a1a1aa; border-bottom: 1px solid #27272a;"));
  }

  void changed() { notifyListeners(); }

  std::vector<Row> rows;
  int created = 0;
};

}  // namespace tandrel::chat::testing
