#include "app/start_app.h"

#include "app/placeholder_root.h"
#include "engine/view/run_app.h"

namespace tandrel::app {

void startApp() { engine::runApp(new PlaceholderRoot()); }

}  // namespace tandrel::app
