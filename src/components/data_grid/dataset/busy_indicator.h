#pragma once

// A small turning ring that says something is still arriving.

#include <QTimer>
#include <QWidget>

namespace tandrel::data_grid {

class BusyIndicator final : public QWidget {
public:
  explicit BusyIndicator(int size, QWidget* parent = nullptr);

protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  QTimer timer_;
  int angle_ = 0;
};

}  // namespace tandrel::data_grid
