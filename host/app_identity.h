#pragma once

// The application's names and version, and the settings file of the host's
// own state (the main window's frame).

#include <QSettings>

#include <memory>

class QCoreApplication;

namespace tandrel::host {

inline constexpr const char* kOrganizationName = "Tandrel";
inline constexpr const char* kApplicationName = "Tandrel Studio";
// The .desktop file's name, which also names the window for the desktop.
inline constexpr const char* kDesktopFileName = "tandrel-studio";

// Sets names, version and build number on the application.
void applyAppIdentity(QCoreApplication& app);

// The host's settings (~/.config/Tandrel/Tandrel Studio.conf).
[[nodiscard]] std::unique_ptr<QSettings> openHostSettings();

}  // namespace tandrel::host
