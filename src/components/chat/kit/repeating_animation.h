#pragma once

// A repeating 0-to-1 animation that repaints a widget while it is shown.
// The phase comes from the current clock, so the fake clock drives it in
// tests; the frame timer runs only while the widget is visible.

#include "async/clock.h"

#include <QObject>

class QWidget;

namespace tandrel::chat {

class RepeatingAnimation final : public QObject {
public:
  RepeatingAnimation(QWidget* widget, async::Duration period);

  // The phase within the period, 0 to 1.
  [[nodiscard]] double value() const;
  [[nodiscard]] bool isRunning() const { return frames_.isActive(); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void sync();

  QWidget* widget_;
  async::Duration period_;
  Timestamp startedAt_;
  async::Timer frames_;
};

}  // namespace tandrel::chat
