/*
 * Publishes a controller through the QObject tree: the scope is parented to its host, which
 * deletes it, and maybeOf climbs from an object through its parents, looking at the direct
 * children of each.
 */
#include "desktop_updater/desktop_update_controller_scope.h"

namespace tandrel::studio {

DesktopUpdateControllerScope::DesktopUpdateControllerScope(std::shared_ptr<DesktopUpdateController> controller,
                                                           QObject* host)
    : QObject(host), controller_(std::move(controller)) {}

std::shared_ptr<DesktopUpdateController> DesktopUpdateControllerScope::maybeOf(const QObject* context) {
  for (const QObject* object = context; object; object = object->parent()) {
    for (const QObject* child : object->children()) {
      // dynamic_cast, since qobject_cast would need Q_OBJECT in the class.
      if (const auto* scope = dynamic_cast<const DesktopUpdateControllerScope*>(child)) return scope->controller_;
    }
  }
  return nullptr;
}

}  // namespace tandrel::studio
