#pragma once

// App's start-up, run by the entry once the engine is bound: the placeholder
// root view, and the start-up sequence (session/start_up.h:
// configuration, crash reporting, local store, sign-in).

namespace tandrel::app {

void startApp();

}  // namespace tandrel::app
