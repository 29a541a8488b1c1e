#pragma once

// Sees every mouse press and key press of the application while it lives,
// through an application event filter, so that a view can react to presses
// outside itself (closing a popover on a press outside it). It exists only
// while such a view needs it: the filter costs every event a type check.
// A press is reported once, with the widget it lands on: the window's copy
// of a real press (which comes first) with the widget under the pointer, a
// press that Qt propagates from a child to its parents with the child.

#include <QObject>
#include <QPointF>

#include <functional>

class QKeyEvent;
class QMouseEvent;
class QWidget;

namespace tandrel::studio {

class PressWatcher final : public QObject {
public:
  // `receiver` is the widget the press lands on (null only where no widget
  // lies under it); `global` the press position in screen coordinates.
  using PressHandler = std::function<void(QWidget* receiver, const QPointF& global, Qt::MouseButtons buttons)>;
  // Returns true to consume the key press.
  using KeyHandler = std::function<bool(QWidget* receiver, QKeyEvent& event)>;

  explicit PressWatcher(PressHandler onPress, KeyHandler onKey = {});
  ~PressWatcher() override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  PressHandler onPress_;
  KeyHandler onKey_;
  quint64 lastTimestamp_ = 0;
  QPointF lastPosition_;
  bool seenAny_ = false;
};

// Whether `widget` is `ancestor` or lies inside it.
[[nodiscard]] bool isWithin(const QWidget* widget, const QWidget* ancestor);

// Runs `fn` once the frame being prepared now has been laid out, without
// asking for another one: queued behind the layout requests already posted.
// Nothing happens when `context` has gone by then; a throw goes to the
// uncaught-error sink.
void afterNextFrame(QObject* context, std::function<void()> fn);

// Runs `fn` once the mouse button held now has been released and its release
// delivered (a button's click comes on the release, and a press that moved
// the focus away from it cancels that click); right after this frame when no
// button is held. Nothing happens when `context` has gone by then.
void afterPointerRelease(QObject* context, std::function<void()> fn);

}  // namespace tandrel::studio
