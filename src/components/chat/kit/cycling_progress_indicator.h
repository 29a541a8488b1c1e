#pragma once

// The busy ring of a running turn: an indeterminate circular progress ring
// whose colour cycles through three theme colours every 1800 ms. Also the
// composer's stop button shows it.

#include <QColor>
#include <QWidget>

#include <array>

namespace tandrel::chat {

class RepeatingAnimation;

class CyclingProgressIndicator final : public QWidget {
public:
  static constexpr int kCyclePeriodMs = 1800;

  explicit CyclingProgressIndicator(double strokeWidth = 2, QWidget* parent = nullptr);

  // The colour at cycle phase t (0 to 1), eased between the three colours.
  [[nodiscard]] static QColor colorAt(double t);
  [[nodiscard]] static const std::array<QColor, 3>& cycleColors();
  [[nodiscard]] bool isAnimating() const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  double strokeWidth_;
  RepeatingAnimation* cycle_;
  RepeatingAnimation* spin_;
};

}  // namespace tandrel::chat
