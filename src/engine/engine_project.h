#pragma once

// Where the engine finds App and its assets. The default project follows the
// install layout relative to the running executable (bin/Tandrel_Studio,
// lib/tandrel_studio/libApp.so, share/tandrel_studio/assets); the build tree
// has the same layout, so a built program runs in place.

#include <QString>

namespace tandrel::engine {

class EngineProject final {
public:
  EngineProject(QString appLibraryPath, QString assetsPath);

  // The project next to the running executable.
  [[nodiscard]] static EngineProject defaultProject();
  // The project in an install or build tree whose executables are in `binDir`.
  [[nodiscard]] static EngineProject forExecutableDir(const QString& binDir);

  [[nodiscard]] const QString& appLibraryPath() const { return appLibraryPath_; }
  [[nodiscard]] const QString& assetsPath() const { return assetsPath_; }

private:
  QString appLibraryPath_;
  QString assetsPath_;
};

}  // namespace tandrel::engine
