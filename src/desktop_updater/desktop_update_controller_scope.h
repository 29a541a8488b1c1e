#pragma once

// DesktopUpdateControllerScope: makes the process's update controller
// reachable from every view inside a host object (the application root puts
// it on the view around all pages). It is a child of the host; views find it
// through their parents with maybeOf and listen to the controller themselves.

#include "desktop_updater/desktop_update_controller.h"

#include <QObject>

#include <memory>

namespace tandrel::studio {

class DesktopUpdateControllerScope final : public QObject {
public:
  DesktopUpdateControllerScope(std::shared_ptr<DesktopUpdateController> controller, QObject* host);

  [[nodiscard]] const std::shared_ptr<DesktopUpdateController>& controller() const { return controller_; }

  // The controller of the nearest scope on `context` or its parents; null
  // when there is none.
  [[nodiscard]] static std::shared_ptr<DesktopUpdateController> maybeOf(const QObject* context);

private:
  std::shared_ptr<DesktopUpdateController> controller_;
};

}  // namespace tandrel::studio
