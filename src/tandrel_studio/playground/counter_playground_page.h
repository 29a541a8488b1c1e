#pragma once

// CounterPlaygroundPage: a demonstration page that drives the status line's
// byte counter with a value growing at an adjustable rate (bytes per
// second), ticking every 50 ms, so the counter can be watched and tuned.
// Values stay within 0 … 999 999 999.

#include "async/clock.h"

#include <QWidget>

#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tandrel::studio {

class CounterPlaygroundPage final : public QWidget {
public:
  static constexpr double kMaximum = 999'999'999;
  static constexpr async::Duration kTick = std::chrono::milliseconds(50);

  explicit CounterPlaygroundPage(QWidget* parent = nullptr);

  // The current value rounded (halves away from zero) and clamped.
  [[nodiscard]] std::int64_t displayValue() const;
  // The velocity field read as a number; 0 when it is not one.
  [[nodiscard]] double velocity() const;
  [[nodiscard]] bool isRunning() const { return running_; }

  [[nodiscard]] QLineEdit* velocityField() const { return velocityField_; }
  [[nodiscard]] QLineEdit* currentValueField() const { return currentValueField_; }
  [[nodiscard]] QPushButton* runButton() const { return runButton_; }
  [[nodiscard]] QPushButton* resetButton() const { return resetButton_; }
  [[nodiscard]] QLabel* valueLabel() const { return valueLabel_; }
  [[nodiscard]] QLabel* counterLabel() const { return counterLabel_; }

private:
  void tick();
  void setCurrentValue(const QString& text);
  void refresh();

  bool running_ = true;
  double current_ = 100;
  QLineEdit* velocityField_;
  QLineEdit* currentValueField_;
  QPushButton* runButton_;
  QPushButton* resetButton_;
  QLabel* valueLabel_;
  QLabel* counterLabel_;
  async::Timer timer_;
};

// The byte counter's text at rest: the digits grouped by three with ",",
// and " bytes" ("1,234 bytes").
[[nodiscard]] QString statusByteCounterText(std::int64_t value);

}  // namespace tandrel::studio
