#pragma once

// The shared profiles file bound to the application's configuration and
// token store: what sign-in, sign-out and the profile switcher call.
// `file` none means the file in the home folder.

#include "async/future.h"
#include "auth/shared_profile.h"
#include "session/tandrel_config.h"

#include <optional>
#include <string>

namespace tandrel::studio {

// Loads the active profile's sign-in into the process's token store.
std::optional<auth::SharedProfile> hydrateStudioAuthFromSharedProfile(const std::optional<std::string>& file = {});

// Writes the token store's sign-in into the file as the active entry, with
// the configured API address (none without a configuration). Never fails: a
// file that cannot be changed is logged.
async::Task<void> syncStudioAuthToSharedProfile(std::optional<std::string> file = {});

// Activates the entry of `userId`; when it names an API address, the
// configuration becomes `baseConfig` with that address and the deployment
// configuration of it; then the token store is loaded from the entry.
async::Task<auth::SharedProfile> activateSharedProfileForStudio(std::string userId, TandrelConfig baseConfig,
                                                                std::optional<std::string> file = {});

// Signs out: the token store forgets the sign-in, and the active entry of the
// file loses its tokens (its other keys stay), so that the next start does
// not sign the user back in. The token store forgets at once; the file
// changes when its lock is free. Never fails: a file that cannot be changed
// is logged.
async::Task<void> signOutStudio(std::optional<std::string> file = {});

}  // namespace tandrel::studio
