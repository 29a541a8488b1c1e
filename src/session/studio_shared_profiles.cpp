/*
 * Joins the shared profiles file to the process's token store and configuration. Loading and
 * activating copy from the file to the process, syncing copies the other way, and signing out
 * clears both sides. Syncing and signing out log a failing file, whereas loading and activating
 * let the exception reach the caller.
 */
#include "session/studio_shared_profiles.h"

#include "auth/shared_profiles_file.h"
#include "auth/tandrel_auth.h"
#include "core/logging.h"

namespace tandrel::studio {

namespace {

std::string fileOrDefault(const std::optional<std::string>& file) {
  return file ? *file : auth::sharedProfilesSettingsFile();
}

}  // namespace

std::optional<auth::SharedProfile> hydrateStudioAuthFromSharedProfile(const std::optional<std::string>& file) {
  return auth::hydrateAuthFromActiveSharedProfile(fileOrDefault(file), auth::TandrelAuth::current());
}

async::Task<void> syncStudioAuthToSharedProfile(std::optional<std::string> file) {
  auto config = appConfig();
  // Named: a choice (?:) inside a co_await expression is destroyed twice (see async/future.h).
  const std::optional<std::string> apiUrl = config ? std::optional(config->apiUrl()) : std::nullopt;
  try {
    // The path is worked out inside the try, so a failure to find the default file is logged as
    // well. `file` is taken by value because the coroutine may still need it after its caller has
    // moved on.
    co_await auth::syncCurrentAuthToSharedProfileFile(apiUrl, fileOrDefault(file));
  } catch (...) {
    Logger("tandrel.studio.sign_in")
        .warning("The shared profiles file keeps its old sign-in: " + describeError(std::current_exception()));
  }
}

async::Task<auth::SharedProfile> activateSharedProfileForStudio(std::string userId, TandrelConfig baseConfig,
                                                                std::optional<std::string> file) {
  auto path = fileOrDefault(file);
  // If activation throws, neither the configuration nor the token store has been touched yet.
  auto profile = co_await auth::setActiveSharedProfileInFile(path, userId);
  // For an entry without an address `baseConfig` goes unused and the current configuration stays.
  if (profile.apiUrl && !profile.apiUrl->empty()) {
    auto overridden = baseConfig.withApiUrlOverride(*profile.apiUrl);
    auto configured = overridden.withDeploymentConfig();
    setAppConfig(co_await configured);
  }
  (void)auth::hydrateAuthFromActiveSharedProfile(path, auth::TandrelAuth::current());
  co_return profile;
}

async::Task<void> signOutStudio(std::optional<std::string> file) {
  // Comes first and outside the try, so the process forgets the sign-in whatever happens to the
  // file.
  auth::TandrelAuth::current().signOut();
  try {
    co_await auth::removeActiveSharedProfileTokensFromFile(fileOrDefault(file));
  } catch (...) {
    Logger("tandrel.studio.sign_out")
        .warning("The shared profiles file keeps its tokens: " + describeError(std::current_exception()));
  }
}

}  // namespace tandrel::studio
