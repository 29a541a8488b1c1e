/*
 * Changes one pane switch at a time and notifies listeners after the new value is stored.
 */
#include "tandrel_studio/rooms/controller/room_controller.h"

namespace tandrel::studio {

void RoomController::set(bool& field, bool on) {
  if (field == on) return;
  field = on;
  notifyListeners();
}

void RoomController::toggleBrowser() {
  // Read once, before either switch moves: with only the file list on, asking again after the
  // first setter would turn participants on.
  const bool on = !browserShown();
  setShowFilePane(on);
  setShowParticipants(on);
}

}  // namespace tandrel::studio
