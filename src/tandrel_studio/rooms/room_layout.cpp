/*
 * Turns the controller's pane switches into shares of the room workspace. RoomPanels::of takes a
 * snapshot of the switches, computeSizes weighs it into fractions, and consoleDefaultSize turns a
 * pixel height into a share, falling back on the fraction computed last.
 */
#include "tandrel_studio/rooms/room_layout.h"

#include "tandrel_studio/rooms/controller/room_controller.h"

#include <algorithm>
#include <cmath>

namespace tandrel::studio {

RoomPanels RoomPanels::of(const RoomController& controller, bool documentActive) {
  RoomPanels panels;
  panels.leftColumn = controller.showFilePane() || controller.showParticipants();
  panels.documents = controller.showPreviewPane() || documentActive;
  panels.console = controller.showDebugPane();
  return panels;
}

void RoomLayout::computeSizes(const RoomPanels& panels) {
  if (!panels.console) consoleHeight.reset();
  const double files = panels.leftColumn ? 2 : 0;
  const double documents = panels.documents ? 6 : 0;
  // Files weigh 2 and documents 6, so both together get 0.25 and 0.75, and one alone gets 1 while
  // the other gets 0.
  if (files + documents > 0) {
    filesFraction = files / (files + documents);
    documentsFraction = documents / (files + documents);
  }
  const double main = panels.mainArea() ? 0.8 : 0;
  const double console = panels.console ? 0.2 : 0;
  if (main + console > 0) {
    mainFraction = main / (main + console);
    consoleFraction = console / (main + console);
  }
}

double RoomLayout::consoleDefaultSize(bool mainArea, double available) const {
  return developerConsolePanelSize(consoleHeight, mainArea, available, consoleFraction);
}

double developerConsolePanelSize(std::optional<double> requestedHeight, bool mainArea, double available,
                                 double fallback) {
  if (!mainArea) return 1;
  if (!std::isfinite(available) || available <= 0) return fallback;
  // Of 400 pixels the default 80 gives 0.2; a request for 380 would give 0.95 and is cut to 0.8.
  return std::clamp(requestedHeight.value_or(RoomLayout::kConsoleDefaultHeight) / available, 0.0,
                    RoomLayout::kConsoleMaxShare);
}

}  // namespace tandrel::studio
