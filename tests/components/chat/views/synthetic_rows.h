#pragma once

// A row source of synthetic rows of fixed heights, keyed "row-<n>", for the
// viewport's tests, scenes and benchmark. Rows can be prepended (a new
// message) and changed (a new revision with a new height).

#include "components/chat/feed/thread_row_source.h"

#include <QPainter>
#include <QWidget>

#include <vector>

namespace tandrel::chat::testing {

// A painted box with its key: cheap to make and to draw.
class SyntheticRow final : public QWidget {
public:
  explicit SyntheticRow(QWidget* parent) : QWidget(parent) {}
  void set(const QString& key, int height) {
    key_ = key;
    setFixedHeight(height);
    update();
  }
  [[nodiscard]] const QString& key() const { return key_; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect().adjusted(0, 0, 0, -1), QColor("#18181b"));
    painter.setPen(QColor("#a1a1aa"));
    painter.drawText(rect().adjusted(12, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, key_);
  }

private:
  QString key_;
};

class SyntheticRows final : public ThreadRowSource {
public:
  struct Row {
    QString key;
    int height;
    std::uint64_t revision = 1;
  };

  // `count` rows, heights cycling through `heights`, newest first.
  SyntheticRows(int count, std::vector<int> heights) {
    rows.reserve(count);
    for (int i = 0; i < count; ++i) rows.push_back({QStringLiteral("row-%1").arg(i), heights[i % heights.size()]});
  }

  [[nodiscard]] int rowCount() const override { return int(rows.size()); }
  [[nodiscard]] QString rowKey(int index) const override { return rows[index].key; }
  [[nodiscard]] std::uint64_t rowRevision(int index) const override { return rows[index].revision; }
  [[nodiscard]] QWidget* createRow(int index, QWidget* parent) override {
    ++created;
    auto* row = new SyntheticRow(parent);
    updateRow(row, index);
    return row;
  }
  void updateRow(QWidget* row, int index) override {
    static_cast<SyntheticRow*>(row)->set(rows[index].key, rows[index].height);
  }

  void changed() { notifyListeners(); }

  std::vector<Row> rows;
  int created = 0;
};

}  // namespace tandrel::chat::testing
