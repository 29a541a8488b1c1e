#pragma once

// The sizes of the room workspace's panels: the left column (files and
// messaging) beside the documents pane, both above the developer console.
// Which panels exist follows the room controller's switches and whether a
// tab is active; their shares come from fixed weights and, for the console,
// from a height in pixels (80 by default, 300 once expanded from its strip,
// never more than 0.8 of the height while anything is above it).

#include <optional>

namespace tandrel::studio {

class RoomController;

struct RoomPanels {
  bool leftColumn = false;
  bool documents = false;
  bool console = false;
  [[nodiscard]] bool mainArea() const { return leftColumn || documents; }

  [[nodiscard]] static RoomPanels of(const RoomController& controller, bool documentActive);
  friend bool operator==(const RoomPanels&, const RoomPanels&) = default;
};

struct RoomLayout {
  static constexpr double kConsoleDefaultHeight = 80;
  static constexpr double kConsoleExpandedHeight = 300;
  static constexpr double kConsoleMaxShare = 0.8;
  // Below this height the console panel is the "Developer Console" strip.
  static constexpr int kConsoleStripBelow = 150;
  static constexpr double kMinShare = 0.2;

  double filesFraction = 0.2;
  double documentsFraction = 0.6;
  double mainFraction = 0.8;
  double consoleFraction = 0.2;
  // A requested console height; none: the default.
  std::optional<double> consoleHeight;

  // Recomputes the fractions for `panels` (nothing shown: they stay); a
  // console switched off forgets its requested height.
  void computeSizes(const RoomPanels& panels);
  // The console's share of `available` pixels with this layout's request.
  [[nodiscard]] double consoleDefaultSize(bool mainArea, double available) const;
};

// The console's share: the whole height without a main area; `fallback`
// for an available height that is not a positive number; else the requested
// height (80 when none) over the available one, at most 0.8.
[[nodiscard]] double developerConsolePanelSize(std::optional<double> requestedHeight, bool mainArea,
                                               double available, double fallback);

}  // namespace tandrel::studio
