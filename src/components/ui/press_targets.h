#pragma once

// Views that take every press inside their area, whichever child receives
// it (menu regions, secondary-click barriers). One application event filter
// serves all of them, installed while at least one is registered; a press is
// offered to the registered views that enclose its receiver, innermost first.
// Children still get their presses.

#include <QPointF>

#include <functional>

class QWidget;

namespace tandrel::studio {

using PressTargetHandler = std::function<void(const QPointF& global, Qt::MouseButtons buttons)>;

// Registers `view` until it is destroyed or unregistered.
void registerPressTarget(QWidget* view, PressTargetHandler handler);
void unregisterPressTarget(QWidget* view);

}  // namespace tandrel::studio
