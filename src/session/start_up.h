#pragma once

// The start-up sequence of the application library, which App's entry runs
// once on the event loop:
// 1. the configuration: the compiled-in defaults, then the active shared
//    profile's API address, then the deployment configuration (at most 5
//    seconds; failures change nothing);
// 2. crash reporting, unless the API address contains "localhost";
// 3. the application (startApp): the local key-value store is opened, the
//    active shared profile's sign-in is loaded into the token store, and the
//    root view is shown.
// A shared profiles file that cannot be read (no home folder, invalid JSON)
// counts as having no profile: start-up logs it once and goes on, and the
// file is left as it is.

#include "async/future.h"
#include "session/crash_reporting.h"

#include <functional>
#include <optional>
#include <string>

namespace tandrel::studio {

struct StartUpOptions {
  // Shows the root view; called once the token store is loaded.
  std::function<void()> runRootView;
  // The local store's file; empty: auth::defaultLocalStorePath().
  std::string localStorePath;
  // The shared profiles file; none: the file in the home folder.
  std::optional<std::string> sharedProfilesFile;
  CrashReportingOptions crashReporting = CrashReportingOptions::fromBuild();
};

// The whole sequence; completes once the root view was handed over.
async::Task<void> runStartUp(StartUpOptions options);

// The application part of it (step 3).
async::Task<void> startApp(StartUpOptions options);

// Applies the active shared profile's non-empty API address to appConfig().
void applySharedProfileConfigIfSupported(const std::optional<std::string>& file = {});
// Loads the active shared profile's tokens and user into the token store.
void hydrateSharedProfileAuthIfSupported(const std::optional<std::string>& file = {});

}  // namespace tandrel::studio
