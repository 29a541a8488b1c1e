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

void syncStudioAuthToSharedProfile(const std::optional<std::string>& file) {
  auto config = appConfig();
  auth::syncCurrentAuthToSharedProfileFile(config ? std::optional(config->apiUrl()) : std::nullopt,
                                           fileOrDefault(file));
}

async::Task<auth::SharedProfile> activateSharedProfileForStudio(std::string userId, TandrelConfig baseConfig,
                                                                std::optional<std::string> file) {
  auto path = fileOrDefault(file);
  auto profile = auth::setActiveSharedProfileInFile(path, userId);
  if (profile.apiUrl && !profile.apiUrl->empty()) {
    auto overridden = baseConfig.withApiUrlOverride(*profile.apiUrl);
    auto configured = overridden.withDeploymentConfig();
    setAppConfig(co_await configured);
  }
  (void)auth::hydrateAuthFromActiveSharedProfile(path, auth::TandrelAuth::current());
  co_return profile;
}

void signOutStudio(const std::optional<std::string>& file) {
  auth::TandrelAuth::current().signOut();
  try {
    auth::removeActiveSharedProfileTokensFromFile(fileOrDefault(file));
  } catch (const std::exception& e) {
    Logger("tandrel.studio.sign_out").warning(std::string("The shared profiles file keeps its tokens: ") + e.what());
  }
}

}  // namespace tandrel::studio
