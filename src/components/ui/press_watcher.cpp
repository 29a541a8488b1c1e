#include "components/ui/press_watcher.h"

#include "async/uncaught.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace tandrel::studio {
namespace {

// The widget a press on `window` lands on, as the window will resolve it:
// the deepest child under the pointer of the top-level widget it shows.
QWidget* widgetUnderPress(QObject* window, const QPointF& global) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->windowHandle() != window) continue;
    QWidget* child = top->childAt(top->mapFromGlobal(global.toPoint()));
    return child ? child : top;
  }
  return QApplication::widgetAt(global.toPoint());
}

}  // namespace

PressWatcher::PressWatcher(PressHandler onPress, KeyHandler onKey)
    : onPress_(std::move(onPress)), onKey_(std::move(onKey)) {
  if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

PressWatcher::~PressWatcher() {
  if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool PressWatcher::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
    if (!onPress_) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Qt sends a press that a child ignores on to its parents as new events
    // with the same time and position: report the first one only.
    if (seenAny_ && mouse->timestamp() == lastTimestamp_ && mouse->globalPosition() == lastPosition_) {
      return false;
    }
    seenAny_ = true;
    lastTimestamp_ = mouse->timestamp();
    lastPosition_ = mouse->globalPosition();
    const auto position = mouse->globalPosition();
    // The window sees a real press before its widgets do: judge it by the
    // widget it lands on, never as a press on nothing.
    QWidget* receiver =
        watched->isWidgetType() ? static_cast<QWidget*>(watched) : widgetUnderPress(watched, position);
    const auto buttons = mouse->buttons() ? mouse->buttons() : Qt::MouseButtons(mouse->button());
    async::runGuarded([&] { onPress_(receiver, position, buttons); }, "press handler");
    return false;
  }
  if (type == QEvent::KeyPress && onKey_ && watched->isWidgetType()) {
    bool consumed = false;
    async::runGuarded([&] { consumed = onKey_(static_cast<QWidget*>(watched), *static_cast<QKeyEvent*>(event)); },
                      "key handler");
    return consumed;
  }
  return false;
}

bool isWithin(const QWidget* widget, const QWidget* ancestor) {
  if (!ancestor) return false;
  for (auto* w = widget; w; w = w->parentWidget()) {
    if (w == ancestor) return true;
  }
  return false;
}

void afterNextFrame(QObject* context, std::function<void()> fn) {
  QTimer::singleShot(0, context, [fn = std::move(fn)] { async::runGuarded(fn, "after-frame callback"); });
}

namespace {

// Waits for the next release anywhere in the application, then queues the
// callback behind its delivery. It lives as a child of the context, so it
// goes with it.
class PointerReleaseWaiter final : public QObject {
public:
  PointerReleaseWaiter(QObject* context, std::function<void()> fn) : QObject(context), fn_(std::move(fn)) {
    qApp->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease) {
      qApp->removeEventFilter(this);
      afterNextFrame(parent(), std::move(fn_));
      deleteLater();
    }
    return false;
  }

private:
  std::function<void()> fn_;
};

}  // namespace

void afterPointerRelease(QObject* context, std::function<void()> fn) {
  if (QGuiApplication::mouseButtons() == Qt::NoButton) {
    afterNextFrame(context, std::move(fn));
    return;
  }
  new PointerReleaseWaiter(context, std::move(fn));
}

}  // namespace tandrel::studio
