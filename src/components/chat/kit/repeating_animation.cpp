// Repeating animations of the status row's effects.

#include "components/chat/kit/repeating_animation.h"

#include "conversation/status/status_counter_state.h"

#include <QEvent>
#include <QWidget>

namespace tandrel::chat {

RepeatingAnimation::RepeatingAnimation(QWidget* widget, async::Duration period)
    : QObject(widget), widget_(widget), period_(period), startedAt_(async::now()) {
  widget->installEventFilter(this);
  // Starts the frames at once if the widget is already visible; otherwise its Show event does.
  sync();
}

double RepeatingAnimation::value() const {
  const auto elapsed = async::now().micros() - startedAt_.micros();
  const auto period = period_.count();
  if (period <= 0) return 0;
  // The second modulo keeps the phase positive if the clock reads earlier than the start: -300 in
  // a period of 2000 becomes 1700, or 0.85.
  return double(((elapsed % period) + period) % period) / double(period);
}

bool RepeatingAnimation::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) sync();
  return false;
}

void RepeatingAnimation::sync() {
  if (!widget_->isVisible()) {
    frames_.cancel();
    return;
  }
  // A further Show keeps the running timer instead of restarting it.
  if (frames_.isActive()) return;
  frames_ = async::Timer::periodic(kStatusCounterFrame, [this] { widget_->update(); });
}

}  // namespace tandrel::chat
