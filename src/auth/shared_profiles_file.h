#pragma once

// The shared profiles file, ".tandrel/settings.json" in the home folder: the
// sign-ins that the platform's tools share. Each entry of "users" (keyed by
// user id) holds an API address, a profile and a token session; one entry is
// active. Every operation reads the file afresh; every write re-reads it
// under the file's advisory lock, changes only the keys it owns (all other
// keys, at the top and in the entries, stay as they are) and replaces the
// file atomically with mode 0600 in a folder with mode 0700.
//
// Failures: a file that does not exist, or holds JSON that is not an object,
// reads as empty settings; invalid JSON throws FormatError (without quoting
// the file) and nothing is written; file system errors throw
// FileSystemError.

#include "auth/shared_profile.h"
#include "auth/tandrel_auth.h"
#include "async/future.h"

#include <optional>
#include <string>

namespace tandrel::auth {

// "$HOME/.tandrel/settings.json" (HOME trimmed). StateError "Unable to
// locate the home directory for shared profile settings." when HOME is
// missing or blank.
[[nodiscard]] std::string sharedProfilesSettingsFile();

[[nodiscard]] SharedProfileSettingsSnapshot loadSharedProfileSettingsFromFile(const std::string& file);
[[nodiscard]] SharedProfileSettingsSnapshot loadSharedProfileSettings();
[[nodiscard]] std::optional<SharedProfile> loadActiveSharedProfileFromFile(const std::string& file);
[[nodiscard]] std::optional<SharedProfile> loadActiveSharedProfile();

// The writes re-read the file under its lock, waiting for it on the current
// clock (never blocking the event loop); their futures carry the failures.

// Writes the entry of `userId` (profile, "api_url" without one trailing "/",
// session), merges the "__local__" entry's project into it, removes
// "__local__" and makes the entry active. Does nothing unless the session's
// access token and the user id are not blank.
[[nodiscard]] async::Task<void> writeSharedProfileToFile(std::optional<std::string> apiUrl, std::string file,
                                                         SharedProfileInfo info, SharedProfileSession session,
                                                         std::string userId);

// Makes the entry of `userId` active and returns it. PlainException "No saved
// profile matches <id>." when there is no such entry, "Unable to activate
// profile <id>." when the entry is not listed (no profile, no access token).
[[nodiscard]] async::Task<SharedProfile> setActiveSharedProfileInFile(std::string file, std::string userId);

// Loads the active profile's tokens, expiry and user into `auth`; none (and
// `auth` unchanged) when there is no active profile that can authenticate.
std::optional<SharedProfile> hydrateAuthFromActiveSharedProfile(const std::string& file, TandrelAuth& auth);
// The same for the default file and the process's token store.
std::optional<SharedProfile> hydrateCurrentAuthFromActiveSharedProfile();

// Writes the sign-in that `auth` holds (tokens, expiry, user) as the entry of
// the user's id and makes it active; nothing without an access token or a
// user id. The session is replaced whole ("Bearer", no scope, no id token).
[[nodiscard]] async::Future<void> syncAuthToSharedProfileFile(const std::optional<std::string>& apiUrl,
                                                              const std::string& file, const TandrelAuth& auth);
[[nodiscard]] async::Future<void> syncCurrentAuthToSharedProfileFile(const std::optional<std::string>& apiUrl,
                                                                     const std::string& file);

// Sign-out: removes the tokens ("access_token", "refresh_token", "id_token")
// and "expires_at" from the active entry's session, so that the next start
// does not sign the user back in; the entry's other keys stay. Nothing when
// no entry is active or the file does not exist.
[[nodiscard]] async::Task<void> removeActiveSharedProfileTokensFromFile(std::string file);

// Tokens that a refresh produced, for the entry of the user they belong to.
struct RefreshedSharedTokens {
  std::string userId;                // the signed-in user's id; "" when unknown
  std::string previousRefreshToken;  // finds the entry when the user is unknown
  std::string apiUrl;                // the server that issued them
  std::string accessToken;
  std::optional<std::string> refreshToken;
  std::optional<std::int64_t> expiresAt;  // whole seconds since the epoch
};

// Writes refreshed tokens into the session of the same user's entry: the
// entry keyed by the user id, else the entry whose refresh token is the one
// that was used. Only "access_token", "refresh_token" and "expires_at"
// change; the active entry stays. Nothing when no entry matches or the
// entry names another API address. Returns whether an entry was updated.
[[nodiscard]] async::Task<bool> writeRefreshedTokensToFile(std::string file, RefreshedSharedTokens tokens);

}  // namespace tandrel::auth
