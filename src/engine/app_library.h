#pragma once

// App loaded into the process: the library opened from its project path and
// its entry resolved by name. The library stays loaded for the life of the
// process (App's views and statics outlive any handle).

#include "engine/app_entry.h"

#include <QString>

namespace tandrel::engine {

class AppLibrary final {
public:
  // Opens the library and resolves `tandrel_app_main`; throws StateError
  // "Unable to load App: " with the loader's reason.
  [[nodiscard]] static AppLibrary load(const QString& path);

  // Calls the entry; throws StateError when App refuses to start.
  void run(AppContext& context) const;

private:
  explicit AppLibrary(AppEntry entry) : entry_(entry) {}
  AppEntry entry_;
};

}  // namespace tandrel::engine
