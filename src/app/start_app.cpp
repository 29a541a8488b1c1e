#include "app/start_app.h"

#include "app/placeholder_root.h"
#include "async/future.h"
#include "components/code_editor/code_highlighter.h"
#include "components/ui/studio_fonts.h"
#include "engine/app_binding.h"
#include "engine/view/run_app.h"
#include "session/start_up.h"
#include "tandrel_studio/root/studio_root.h"

#ifdef TANDREL_STUDIO_TEST_DRIVER
#include "app/test_driver/studio_test_driver.h"
#endif

namespace tandrel::app {

void startApp() {
  // Before any view: the code face, the slides' face and the icon font come
  // from App's assets (a face that fails falls back to the system's).
  studio::loadStudioFonts(engine::assetPath(QStringLiteral("fonts")));
  // The highlighter's engine starts on its worker now, so that the first
  // code block does not wait for it.
  studio::CodeHighlighter::shared().prepare().ignore();
  // The placeholder shows at once, while the start-up sequence runs (its
  // deployment configuration may take up to 5 seconds), and stays until the
  // root view with its router replaces it in `runRootView`.
  engine::runApp(new PlaceholderRoot());
  studio::StartUpOptions options;
  options.runRootView = [] { engine::runApp(new studio::StudioRoot()); };
  async::detach(studio::runStartUp(std::move(options)));
#ifdef TANDREL_STUDIO_TEST_DRIVER
  startStudioTestDriverIfAsked();
#endif
}

}  // namespace tandrel::app
