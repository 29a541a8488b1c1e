#pragma once

// The contract between the engine and App. App is a shared library that
// exports one C function, `tandrel_app_main`; the engine loads App, resolves
// that name and calls it once on the event loop with the ABI version it was
// built with and its AppContext. Nothing else crosses between the two but the
// abstract interfaces below (and Qt's own types), so the host and App each
// keep their own copies of the project's static libraries.

#include "engine/binary_messenger.h"
#include "engine/texture_registry.h"

#include <QString>

class QWidget;

namespace tandrel::engine {

// What App's entry receives; it lives as long as the engine view.
class AppContext {
public:
  virtual ~AppContext() = default;
  // App's end of the engine's messenger.
  [[nodiscard]] virtual BinaryMessenger& messenger() = 0;
  // The engine view that App builds its screens into.
  [[nodiscard]] virtual QWidget* rootView() = 0;
  // The folder of App's assets.
  [[nodiscard]] virtual QString assetsPath() const = 0;
  [[nodiscard]] virtual TextureRegistry& textures() = 0;
};

// Raised whenever an interface above changes.
inline constexpr int kAppAbiVersion = 1;

inline constexpr const char* kAppEntrySymbol = "tandrel_app_main";

// App's entry: 0 when App has started, anything else when it refuses
// (another ABI version).
using AppEntry = int (*)(int abiVersion, AppContext* context);

}  // namespace tandrel::engine
