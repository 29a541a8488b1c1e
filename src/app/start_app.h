#pragma once

// App's start-up, run by the entry once the engine is bound. For now it shows
// the placeholder root view; the start-up sequence (configuration, sign-in,
// the root view with its router) replaces it.

namespace tandrel::app {

void startApp();

}  // namespace tandrel::app
