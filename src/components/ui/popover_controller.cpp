/*
 * Stores the flag before notifying, so listeners reading isOpen() see the new state.
 */
#include "components/ui/popover_controller.h"

namespace tandrel::studio {

void PopoverController::setOpen(bool open) {
  if (open_ == open) return;
  open_ = open;
  notifyListeners();
}

}  // namespace tandrel::studio
