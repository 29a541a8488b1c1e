/*
 * Classifies and names update statuses, and derives new states and display texts from a state
 * without changing it. A new state starts as a full copy, to which the passed changes are applied
 * field by field. The text getters return none rather than an empty string when there is no
 * version to show or no error.
 */
#include "desktop_updater/desktop_update_state.h"

#include "core/errors.h"

#include <QString>

namespace tandrel::studio {

std::string_view desktopUpdateStatusName(DesktopUpdateStatus status) {
  switch (status) {
    case DesktopUpdateStatus::idle: return "idle";
    case DesktopUpdateStatus::disabled: return "disabled";
    case DesktopUpdateStatus::unsupported: return "unsupported";
    case DesktopUpdateStatus::checking: return "checking";
    case DesktopUpdateStatus::upToDate: return "upToDate";
    case DesktopUpdateStatus::updateAvailable: return "updateAvailable";
    case DesktopUpdateStatus::updateRequired: return "updateRequired";
    case DesktopUpdateStatus::downloading: return "downloading";
    case DesktopUpdateStatus::readyToRestart: return "readyToRestart";
    case DesktopUpdateStatus::restarting: return "restarting";
    case DesktopUpdateStatus::failed: return "failed";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast. Without a default
  // label, compilers can warn when a new status has no case.
  return "idle";
}

std::string toString(DesktopUpdateStatus status) {
  return "DesktopUpdateStatus." + std::string(desktopUpdateStatusName(status));
}

bool isBusy(DesktopUpdateStatus status) {
  return status == DesktopUpdateStatus::checking || status == DesktopUpdateStatus::downloading ||
         status == DesktopUpdateStatus::restarting;
}

// Shares no status with isBusy, so a state is busy, pending or neither, but not both.
bool isPendingUpdate(DesktopUpdateStatus status) {
  return status == DesktopUpdateStatus::updateAvailable || status == DesktopUpdateStatus::updateRequired ||
         status == DesktopUpdateStatus::readyToRestart;
}

DesktopUpdateState DesktopUpdateState::copyWith(const Changes& changes) const {
  DesktopUpdateState next = *this;
  if (changes.status) next.status = *changes.status;
  // After kClearField the value is an empty optional, so this one assignment both replaces and
  // clears.
  if (changes.update.passed()) next.update = changes.update.value();
  // A cleared error arrives as an empty optional and becomes the null pointer that means no error.
  if (changes.error.passed()) next.error = changes.error.value().value_or(nullptr);
  return next;
}

std::optional<std::string> DesktopUpdateState::newVersion() const {
  if (!update) return std::nullopt;
  auto version = QString::fromStdString(update->version).trimmed();
  if (version.isEmpty()) return std::nullopt;
  return version.toStdString();
}

std::optional<std::string> DesktopUpdateState::errorText() const {
  if (!error) return std::nullopt;
  return describeError(error);
}

}  // namespace tandrel::studio
