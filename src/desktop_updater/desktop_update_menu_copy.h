#pragma once

// The texts of the main menu's update row for a state.

#include "desktop_updater/desktop_update_state.h"

#include <QString>

namespace tandrel::studio {

struct DesktopUpdateMenuCopy {
  QString title;
  QString description;
};

[[nodiscard]] QString desktopUpdateMenuTitle(const DesktopUpdateState& state);
[[nodiscard]] QString desktopUpdateMenuDescription(const DesktopUpdateState& state);
[[nodiscard]] DesktopUpdateMenuCopy desktopUpdateMenuCopy(const DesktopUpdateState& state);

}  // namespace tandrel::studio
