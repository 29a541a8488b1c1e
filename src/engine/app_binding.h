#pragma once

// App's side of the engine: the AppContext that App's entry was given, made
// reachable from every library inside App (method channels on the default
// messenger, assets, the root view). The entry binds it before anything else
// runs; tests bind a context of their own with ScopedAppBinding.

#include "engine/app_entry.h"

#include <QString>

namespace tandrel::engine {

// Binds `context` for this module (null unbinds).
void bindApp(AppContext* context);
[[nodiscard]] bool isAppBound();
// The bound context; StateError "The engine binding is not initialized" when
// none is bound.
[[nodiscard]] AppContext& appContext();
// The bound context's messenger (App's end).
[[nodiscard]] BinaryMessenger& defaultMessenger();
// The path of an asset, given relative to the assets folder ("js/entrypoint.txt").
[[nodiscard]] QString assetPath(const QString& relativePath);

class ScopedAppBinding final {
public:
  explicit ScopedAppBinding(AppContext& context);
  ~ScopedAppBinding();
  ScopedAppBinding(const ScopedAppBinding&) = delete;
  ScopedAppBinding& operator=(const ScopedAppBinding&) = delete;

private:
  AppContext* previous_;
};

}  // namespace tandrel::engine
