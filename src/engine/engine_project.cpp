/*
 * Derives the paths of App's library and assets from a directory of executables and relative paths
 * fixed at compile time.
 */
#include "engine/engine_project.h"

#include <QCoreApplication>
#include <QDir>

namespace tandrel::engine {

EngineProject::EngineProject(QString appLibraryPath, QString assetsPath)
    : appLibraryPath_(std::move(appLibraryPath)), assetsPath_(std::move(assetsPath)) {}

EngineProject EngineProject::defaultProject() { return forExecutableDir(QCoreApplication::applicationDirPath()); }

EngineProject EngineProject::forExecutableDir(const QString& binDir) {
  // cleanPath folds ".." steps: from /opt/x/bin, "../lib/a.so" would become /opt/x/lib/a.so.
  const QDir dir(binDir);
  return EngineProject(QDir::cleanPath(dir.filePath(QStringLiteral(TANDREL_APP_LIBRARY_RELATIVE_PATH))),
                       QDir::cleanPath(dir.filePath(QStringLiteral(TANDREL_ASSETS_RELATIVE_PATH))));
}

}  // namespace tandrel::engine
