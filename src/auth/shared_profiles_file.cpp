/*
 * Reads and rewrites the JSON settings that hold the shared sign-ins, and copies a sign-in between
 * them and a TandrelAuth. Reads pass through readSettings and snapshotOf, which filters and sorts
 * the entries. Writes pass through modifySettings, which hands the parsed document to a callback
 * that edits it in place and returns whether to save. A callback that throws or returns false
 * leaves the file's content as it was. Because the document is edited rather than rebuilt, keys
 * unknown to this code survive.
 */
#include "auth/shared_profiles_file.h"

#include "async/file_lock_wait.h"
#include "auth/quiet_json.h"
#include "core/errors.h"
#include "core/private_file.h"

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace tandrel::auth {

namespace {

namespace values = shared_profile_values;

// A key in "users" that is not a user id, so listing, activation and the search by refresh token
// must each pass over it.
constexpr const char* kLocalKey = "__local__";

Json emptySettings() {
  Json settings = Json::object();
  settings["active_user_id"] = nullptr;
  settings["users"] = Json::object();
  return settings;
}

Json readSettings(const std::string& file) {
  auto text = readFileIfExists(file);
  if (!text) return emptySettings();
  // Broken JSON throws here, which also stops modifySettings before its write, so a damaged file
  // is not replaced by a nearly empty one.
  auto json = parseJsonQuietly(*text, "The shared profile settings file " + file);
  if (!json.is_object()) return emptySettings();
  return json;
}

void writeSettings(const std::string& file, const Json& settings) {
  // The replace handler turns invalid UTF-8 into U+FFFD. The default handler would throw, and
  // texts passed in by a caller can hold such bytes.
  writeFileAtomically(file, settings.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

// Read-modify-write under the file's lock; `change` says whether to write.
async::Task<void> modifySettings(std::string file, std::function<bool(Json&)> change) {
  // The folder comes first, since the lock is for a path inside it.
  ensurePrivateDirectory(parentDirectory(file));
  const auto lock = co_await async::lockFile(file);
  // Read only once the lock is held: settings read earlier could miss another tool's write, and
  // saving them would undo it.
  auto settings = readSettings(file);
  if (change(settings)) writeSettings(file, settings);
}

// `parent[key]` as an object, replacing a missing or non-object value.
Json& objectAt(Json& parent, const std::string& key) {
  // operator[] adds a missing key as null, which the next test then turns into an object. `parent`
  // must itself be an object or null, or operator[] throws.
  auto& value = parent[key];
  if (!value.is_object()) value = Json::object();
  return value;
}

std::optional<std::string> activeUserId(const Json& settings) { return values::text(settings, "active_user_id"); }

SharedProfile profileFromEntry(const std::string& key, const Json& entry, const std::optional<std::string>& activeId) {
  SharedProfile profile;
  profile.key = key;
  profile.isActive = activeId && *activeId == key;
  if (const Json* info = json::field(entry, "profile").value; info && info->is_object()) {
    profile.profile = SharedProfileInfo::fromJson(*info);
  }
  if (auto url = values::text(entry, "api_url")) profile.apiUrl = values::withoutTrailingSlash(*url);
  if (const Json* session = json::field(entry, "session").value; session && session->is_object()) {
    profile.session = SharedProfileSession::fromJson(*session);
  }
  return profile;
}

SharedProfileSettingsSnapshot snapshotOf(const Json& settings) {
  SharedProfileSettingsSnapshot snapshot;
  auto activeId = activeUserId(settings);
  const Json* users = json::field(settings, "users").value;
  if (users && users->is_object()) {
    for (auto it = users->begin(); it != users->end(); ++it) {
      // Entries that are not objects are skipped rather than reported, so one malformed entry does
      // not hide the others.
      if (it.key() == kLocalKey || !it.value().is_object()) continue;
      auto profile = profileFromEntry(it.key(), it.value(), activeId);
      // An entry without a usable sign-in is left out even when it is the active one; the snapshot
      // then has no active profile.
      if (!profile.profile || !profile.canAuthenticate()) continue;
      snapshot.profiles.push_back(std::move(profile));
    }
  }
  // Stable, so entries whose names differ only in case keep the order in which the JSON object
  // yields them.
  std::stable_sort(snapshot.profiles.begin(), snapshot.profiles.end(),
                   [](const SharedProfile& a, const SharedProfile& b) {
                     if (a.isActive != b.isActive) return a.isActive;
                     return QString::fromStdString(a.displayText()).toLower() <
                            QString::fromStdString(b.displayText()).toLower();
                   });
  // Keys are unique within the object, so at most one entry matches the active id and the first
  // hit is the only one.
  for (const auto& profile : snapshot.profiles) {
    if (profile.isActive) {
      snapshot.activeProfile = profile;
      break;
    }
  }
  return snapshot;
}

// Carries the project settings that tools keep before any sign-in (under
// "__local__") into the entry being written.
void mergeLocalProject(Json& users, const std::string& key) {
  if (key == kLocalKey) return;
  auto local = users.find(kLocalKey);
  if (local == users.end() || !local->is_object()) return;
  auto localProject = local->find("project");
  if (localProject == local->end() || !localProject->is_object()) return;
  // A copy, so that the reads below do not depend on `users` staying in place while users[key] may
  // add an entry.
  const Json localCopy = *localProject;

  auto& project = objectAt(users[key], "project");
  std::optional<Json> remembered;
  // Saved before the loop below, which overwrites "active_api_keys" along with every other key
  // that the local project has.
  if (auto it = project.find("active_api_keys"); it != project.end()) remembered = *it;
  for (auto it = localCopy.begin(); it != localCopy.end(); ++it) project[it.key()] = it.value();

  const Json* localKeys = json::field(localCopy, "active_api_keys").value;
  bool rememberedIsObject = remembered && remembered->is_object();
  bool localIsObject = localKeys && localKeys->is_object();
  // Merges the two key maps one level deep, with the local value winning: {a:1, b:2} in the entry
  // and {b:3, c:4} in the local project give {a:1, b:3, c:4}. If just one side is an object, that
  // side is kept. If neither is, the result of the plain copy above stands.
  if (rememberedIsObject || localIsObject) {
    Json merged = Json::object();
    if (rememberedIsObject) {
      for (auto it = remembered->begin(); it != remembered->end(); ++it) merged[it.key()] = it.value();
    }
    if (localIsObject) {
      for (auto it = localKeys->begin(); it != localKeys->end(); ++it) merged[it.key()] = it.value();
    }
    project["active_api_keys"] = std::move(merged);
  }
}

}  // namespace

std::string sharedProfilesSettingsFile() {
  const char* home = std::getenv("HOME");
  auto trimmedHome = home ? values::trimmed(home) : std::string();
  if (trimmedHome.empty()) throw StateError("Unable to locate the home directory for shared profile settings.");
  return trimmedHome + "/.tandrel/settings.json";
}

SharedProfileSettingsSnapshot loadSharedProfileSettingsFromFile(const std::string& file) {
  return snapshotOf(readSettings(file));
}

SharedProfileSettingsSnapshot loadSharedProfileSettings() {
  return loadSharedProfileSettingsFromFile(sharedProfilesSettingsFile());
}

std::optional<SharedProfile> loadActiveSharedProfileFromFile(const std::string& file) {
  return loadSharedProfileSettingsFromFile(file).activeProfile;
}

std::optional<SharedProfile> loadActiveSharedProfile() {
  return loadActiveSharedProfileFromFile(sharedProfilesSettingsFile());
}

async::Task<void> writeSharedProfileToFile(std::optional<std::string> apiUrl, std::string file, SharedProfileInfo info,
                                           SharedProfileSession session, std::string userId) {
  // The parameters are taken by value because the coroutine can be suspended while it waits for
  // the lock; the callback's references then point into this coroutine's own frame, which outlives
  // the awaited call.
  if (!session.accessToken || values::isBlank(*session.accessToken) || values::isBlank(userId)) co_return;
  co_await modifySettings(file, [&](Json& settings) {
    auto& users = objectAt(settings, "users");
    // Makes the entry an object before the merge indexes into it, since indexing a text or number
    // by key would throw. An existing entry object keeps its other keys.
    objectAt(users, userId);
    mergeLocalProject(users, userId);
    auto& entry = users[userId];
    entry["profile"] = info.toJson();
    entry["api_url"] = apiUrl ? Json(values::withoutTrailingSlash(*apiUrl)) : Json(nullptr);
    entry["session"] = session.toJson();
    // Must follow mergeLocalProject, which reads this entry. Removing it also keeps the same local
    // project from being merged into the next user's entry.
    users.erase(kLocalKey);
    settings["active_user_id"] = userId;
    return true;
  });
}

async::Task<SharedProfile> setActiveSharedProfileInFile(std::string file, std::string userId) {
  SharedProfile activated;
  co_await modifySettings(file, [&](Json& settings) {
    const Json* users = json::field(settings, "users").value;
    const Json* entry = users && users->is_object() ? json::field(*users, userId).value : nullptr;
    // Throwing inside the callback leaves modifySettings before writeSettings runs, and the
    // failure reaches the caller through the awaited task.
    if (!entry || !entry->is_object()) throw PlainException("No saved profile matches " + userId + ".");
    // An entry that cannot sign in would become an active entry that no
    // tool can use: refuse it before anything is written, so a failed
    // switch leaves the file as it was.
    activated = profileFromEntry(userId, *entry, userId);
    if (userId == kLocalKey || !activated.profile || !activated.canAuthenticate()) {
      throw PlainException("Unable to activate profile " + userId + ".");
    }
    settings["active_user_id"] = userId;
    return true;
  });
  // The result already says isActive, because profileFromEntry was given the requested id as the
  // active one.
  co_return activated;
}

std::optional<SharedProfile> hydrateAuthFromActiveSharedProfile(const std::string& file, TandrelAuth& auth) {
  auto active = loadActiveSharedProfileFromFile(file);
  // canAuthenticate() also guarantees that `profile` and `session` are present, which the
  // dereferences below rely on.
  if (!active || !active->canAuthenticate()) return std::nullopt;
  const auto& session = *active->session;
  // Absent values are passed on as none, which removes the matching store entry, so no refresh
  // token or expiry of an earlier sign-in stays beside the new access token.
  auth.setAccessToken(session.accessToken);
  auth.setRefreshToken(session.refreshToken);
  auth.setExpiration(session.expiresAtUtc());
  // The map carries "id", from which TandrelAuth::userId() later takes the key for writing this
  // sign-in back.
  auth.setUser(active->profile->toJson());
  return active;
}

std::optional<SharedProfile> hydrateCurrentAuthFromActiveSharedProfile() {
  return hydrateAuthFromActiveSharedProfile(sharedProfilesSettingsFile(), TandrelAuth::current());
}

async::Future<void> syncAuthToSharedProfileFile(const std::optional<std::string>& apiUrl, const std::string& file,
                                                const TandrelAuth& auth) {
  auto accessToken = auth.getAccessToken();
  auto userId = auth.userId();
  if (!accessToken || values::isBlank(*accessToken) || userId.empty()) return async::readyFuture();
  // A non-empty userId() implies that the user is present and is an object, so this dereference
  // depends on the check above.
  const Json& user = *auth.user();
  SharedProfileInfo info;
  info.id = userId;
  info.firstName = values::text(user, "first_name");
  info.lastName = values::text(user, "last_name");
  info.email = values::text(user, "email");
  SharedProfileSession session;
  session.accessToken = accessToken;
  session.refreshToken = auth.getRefreshToken();
  // Integer division drops the fraction of a second: 1,999,999 microseconds become 1 second.
  if (auto expiry = auth.expiration()) session.expiresAt = expiry->micros() / 1'000'000;
  // The coroutine copies `apiUrl` and `file` into its own parameters, so the caller's references
  // need not outlive this call.
  return writeSharedProfileToFile(apiUrl, file, std::move(info), std::move(session), std::move(userId));
}

async::Future<void> syncCurrentAuthToSharedProfileFile(const std::optional<std::string>& apiUrl,
                                                       const std::string& file) {
  return syncAuthToSharedProfileFile(apiUrl, file, TandrelAuth::current());
}

async::Task<void> removeActiveSharedProfileTokensFromFile(std::string file) {
  // Checked before modifySettings, which would prepare the folder and take the lock even with
  // nothing to remove.
  if (!readFileIfExists(file)) co_return;
  co_await modifySettings(file, [](Json& settings) {
    auto activeId = activeUserId(settings);
    if (!activeId) return false;
    auto users = settings.find("users");
    if (users == settings.end() || !users->is_object()) return false;
    auto entry = users->find(*activeId);
    if (entry == users->end() || !entry->is_object()) return false;
    auto session = entry->find("session");
    if (session == entry->end() || !session->is_object()) return false;
    bool changed = false;
    for (const char* key : {"access_token", "refresh_token", "id_token", "expires_at"}) {
      // erase() stands on the left of || so that it runs for each key; the other way round, the
      // loop would stop erasing after the first hit. With no key removed, the result is false and
      // the file is not rewritten.
      changed = session->erase(key) > 0 || changed;
    }
    return changed;
  });
}

async::Task<bool> writeRefreshedTokensToFile(std::string file, RefreshedSharedTokens tokens) {
  // A refresh updates an existing entry and never creates one, so without a file there is nothing
  // to do.
  if (!readFileIfExists(file)) co_return false;
  bool updated = false;
  co_await modifySettings(file, [&](Json& settings) {
    auto users = settings.find("users");
    if (users == settings.end() || !users->is_object()) return false;
    Json* entry = nullptr;
    if (!tokens.userId.empty()) {
      if (auto it = users->find(tokens.userId); it != users->end() && it->is_object()) entry = &*it;
    }
    // Also tried when a user id is given but has no entry. The stored token is trimmed on reading,
    // so the used one is trimmed as well. A blank one matches nothing, because text() returns none
    // rather than an empty string.
    if (!entry && !tokens.previousRefreshToken.empty()) {
      for (auto it = users->begin(); it != users->end(); ++it) {
        if (it.key() == kLocalKey || !it->is_object()) continue;
        const Json* session = json::field(*it, "session").value;
        if (session && session->is_object() &&
            values::text(*session, "refresh_token") == values::trimmed(tokens.previousRefreshToken)) {
          entry = &*it;
          break;
        }
      }
    }
    if (!entry) return false;
    // Tokens of one server never go into an entry of another.
    if (auto url = values::text(*entry, "api_url");
        url && values::withoutTrailingSlash(*url) != values::withoutTrailingSlash(tokens.apiUrl)) {
      // An entry that names no address is accepted, and "host/" equals "host" in the comparison.
      return false;
    }
    // A missing session is created here. An existing one keeps its "id_token", "scope" and
    // "token_type".
    auto& session = objectAt(*entry, "session");
    session["access_token"] = tokens.accessToken;
    // Without a new refresh token the old one is overwritten with null, not kept.
    session["refresh_token"] = tokens.refreshToken ? Json(*tokens.refreshToken) : Json(nullptr);
    session["expires_at"] = tokens.expiresAt ? Json(*tokens.expiresAt) : Json(nullptr);
    updated = true;
    return true;
  });
  // If the write itself fails, the awaited task throws, so true is returned only after the file
  // has been replaced.
  co_return updated;
}

}  // namespace tandrel::auth
