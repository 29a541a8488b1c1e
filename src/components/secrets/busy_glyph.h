#pragma once

// A small turning progress indicator: the icon font's loader glyph.

#include <QTimer>
#include <QWidget>

namespace tandrel::studio {

class BusyGlyph final : public QWidget {
public:
  explicit BusyGlyph(int pixels, QWidget* parent = nullptr);
  [[nodiscard]] QSize sizeHint() const override { return {pixels_, pixels_}; }

protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  int pixels_;
  int angle_ = 0;
  QTimer turn_;
};

}  // namespace tandrel::studio
