/*
 * Turns an update state into the two texts of a menu row, each picked by its own function and
 * paired by the last one; nothing is kept between calls.
 */
#include "desktop_updater/desktop_update_menu_copy.h"

namespace tandrel::studio {

QString desktopUpdateMenuTitle(const DesktopUpdateState& state) {
  // Tested before the switch, so a download or a restart in progress also reads as checking.
  if (isBusy(state.status)) return QStringLiteral("Checking for updates");
  switch (state.status) {
    case DesktopUpdateStatus::readyToRestart: return QStringLiteral("Restart to update");
    case DesktopUpdateStatus::updateAvailable:
    case DesktopUpdateStatus::updateRequired: return QStringLiteral("Install update");
    default: return QStringLiteral("Check for updates");
  }
}

QString desktopUpdateMenuDescription(const DesktopUpdateState& state) {
  if (isPendingUpdate(state.status)) {
    // newVersion() trims, so a version of only blanks falls through to the general text, while "
    // 2.1 " gives "Studio 2.1 is ready".
    if (auto version = state.newVersion()) return "Studio " + QString::fromStdString(*version) + " is ready";
    return QStringLiteral("A desktop update is ready");
  }
  switch (state.status) {
    case DesktopUpdateStatus::upToDate: return QStringLiteral("Studio is up to date");
    case DesktopUpdateStatus::failed: return QStringLiteral("Last update check failed");
    default: return QStringLiteral("Look for a newer desktop app");
  }
}

DesktopUpdateMenuCopy desktopUpdateMenuCopy(const DesktopUpdateState& state) {
  return {desktopUpdateMenuTitle(state), desktopUpdateMenuDescription(state)};
}

}  // namespace tandrel::studio
