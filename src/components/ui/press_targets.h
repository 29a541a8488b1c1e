#pragma once

// Views that take every press inside their area, whichever child receives
// it (menu regions, secondary-click barriers). One application event filter
// serves all of them, installed while at least one is registered; a press is
// offered to the registered views that enclose its receiver, innermost first.
// Children still get their presses. The menu key and Shift+F10 go to the
// innermost registered view around the focus that takes them.

#include <QPointF>

#include <functional>

class QKeyEvent;
class QWidget;

namespace tandrel::studio {

using PressTargetHandler = std::function<void(const QPointF& global, Qt::MouseButtons buttons)>;
// The menu key pressed while `focus` (inside the view) has the keyboard focus.
using MenuKeyHandler = std::function<void(QWidget* focus)>;

// Registers `view` until it is destroyed or unregistered.
void registerPressTarget(QWidget* view, PressTargetHandler handler, MenuKeyHandler onMenuKey = {});
// Whether `event` asks for a context menu from the keyboard: the menu key or Shift+F10.
[[nodiscard]] bool isMenuKey(const QKeyEvent& event);
void unregisterPressTarget(QWidget* view);

}  // namespace tandrel::studio
