/*
 * Gives the Qt application its names, version and build number, and opens the settings stored
 * under the same names.
 */
#include "host/app_identity.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace tandrel::host {

void applyAppIdentity(QCoreApplication& app) {
  app.setOrganizationName(kOrganizationName);
  app.setApplicationName(kApplicationName);
  app.setApplicationVersion(QStringLiteral(TANDREL_STUDIO_VERSION));
  // The package information that App reads.
  app.setProperty("buildNumber", QStringLiteral(TANDREL_STUDIO_BUILD_NUMBER));
  QGuiApplication::setDesktopFileName(kDesktopFileName);
}

std::unique_ptr<QSettings> openHostSettings() {
  // The names are passed explicitly, so this works even before applyAppIdentity() has run.
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, kOrganizationName,
                                     kApplicationName);
}

}  // namespace tandrel::host
