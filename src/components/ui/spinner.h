#pragma once

// The kit's small turning ring: something is still on its way. It turns only
// while shown and lets the pointer through to what lies under it.

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace tandrel::studio {

class Spinner final : public QWidget {
public:
  explicit Spinner(int pixels, QWidget* parent = nullptr);

  [[nodiscard]] QSize sizeHint() const override { return {pixels_, pixels_}; }
  [[nodiscard]] bool isTurning() const { return turn_.isActive(); }
  // The turning arc's colour (the foreground's unless set).
  void setColor(const QColor& color);

protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  int pixels_;
  int angle_ = 0;
  QColor color_;
  QTimer turn_;
};

}  // namespace tandrel::studio
