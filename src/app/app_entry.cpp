// App's entry, the one function the engine calls: binds the engine's context
// for every library inside App and starts the application.

#include "app/start_app.h"
#include "engine/app_binding.h"

extern "C" __attribute__((visibility("default"))) int tandrel_app_main(int abiVersion,
                                                                      tandrel::engine::AppContext* context) {
  if (abiVersion != tandrel::engine::kAppAbiVersion || !context) return 1;
  tandrel::engine::bindApp(context);
  tandrel::app::startApp();
  return 0;
}
