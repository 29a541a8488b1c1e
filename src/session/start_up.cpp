/*
 * Builds the process's configuration in layers and then starts the application, directly or inside
 * crash reporting. Each layer reads what the one before stored through setAppConfig, so their
 * order matters. Both shared-profile steps swallow their exceptions, because a bad file must not
 * stop the start.
 */
#include "session/start_up.h"

#include "auth/key_value_store.h"
#include "auth/shared_profiles_file.h"
#include "core/logging.h"
#include "session/studio_shared_profiles.h"
#include "session/tandrel_config.h"

namespace tandrel::studio {

namespace {

const Logger& startUpLog() {
  static const Logger logger("tandrel.studio.start_up");
  return logger;
}

}  // namespace

void applySharedProfileConfigIfSupported(const std::optional<std::string>& file) {
  std::optional<auth::SharedProfile> active;
  try {
    active = file ? auth::loadActiveSharedProfileFromFile(*file) : auth::loadActiveSharedProfile();
  } catch (const std::exception& e) {
    startUpLog().warning(std::string("Starting without a shared profile: ") + e.what());
    return;
  }
  auto config = appConfig();
  // Without a configuration there is nothing to override; the address is applied only on top of an
  // existing one.
  if (active && active->apiUrl && !active->apiUrl->empty() && config) {
    setAppConfig(config->withApiUrlOverride(*active->apiUrl));
  }
}

void hydrateSharedProfileAuthIfSupported(const std::optional<std::string>& file) {
  try {
    (void)hydrateStudioAuthFromSharedProfile(file);
  } catch (const std::exception& e) {
    // Logged below warning level, since the configuration step has normally warned about the same
    // file already.
    startUpLog().fine(std::string("No sign-in loaded from the shared profiles file: ") + e.what());
  }
}

async::Task<void> startApp(StartUpOptions options) {
  // The order is fixed: the store is opened before the sign-in is loaded, and the root view comes
  // last so that it finds the token store filled.
  auth::openLocalStore(options.localStorePath.empty() ? auth::defaultLocalStorePath() : options.localStorePath);
  hydrateSharedProfileAuthIfSupported(options.sharedProfilesFile);
  if (options.runRootView) options.runRootView();
  co_return;
}

async::Task<void> runStartUp(StartUpOptions options) {
  // Qt fetches no fonts over the network, and App's entry binds the engine
  // before it calls this, so the sequence starts with the configuration.
  setAppConfig(TandrelConfig::fromEnvironment());
  applySharedProfileConfigIfSupported(options.sharedProfilesFile);
  // Must follow the shared profile's override, because the deployment configuration is fetched
  // from the API address then in force.
  setAppConfig(co_await appConfig()->withDeploymentConfig());

  if (appConfig()->apiUrl().find("localhost") != std::string::npos) {
    co_await startApp(std::move(options));
    co_return;
  }
  auto crashOptions = options.crashReporting;
  // The lambda holds its own copy of the options, so the start does not depend on this coroutine's
  // parameter.
  std::function<async::Future<void>()> app = [options] { return startApp(options); };
  co_await runWithCrashReporting(std::move(crashOptions), std::move(app));
}

}  // namespace tandrel::studio
