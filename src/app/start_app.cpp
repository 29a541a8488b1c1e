#include "app/start_app.h"

#include "app/placeholder_root.h"
#include "async/future.h"
#include "engine/view/run_app.h"
#include "tandrel_studio/start_up.h"

namespace tandrel::app {

void startApp() {
  studio::StartUpOptions options;
  options.runRootView = [] { engine::runApp(new PlaceholderRoot()); };
  async::detach(studio::runStartUp(std::move(options)));
}

}  // namespace tandrel::app
