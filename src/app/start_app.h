#pragma once

// App's start-up, run by the entry once the engine is bound: the start-up
// sequence (tandrel_studio/start_up.h: configuration, crash reporting, local
// store, sign-in), which then shows the root view; for now the placeholder.

namespace tandrel::app {

void startApp();

}  // namespace tandrel::app
