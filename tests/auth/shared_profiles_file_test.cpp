/*
 * Checks the settings file in the home folder through which several tools share their sign-ins.
 * Reading turns the entries under "users" into profiles, leaves out those that cannot sign in, and
 * picks the active one by active_user_id. Writing takes the file's lock, reads the file again,
 * changes only the keys it owns and keeps what other tools have put there. Hydration copies the
 * active profile into TandrelAuth, and sync goes the other way. A file that is not valid JSON
 * makes both reading and writing fail and stays untouched.
 */
#include "auth/shared_profiles_file.h"

#include "core/errors.h"
#include "auth_test_support.h"
#include "core/errors.h"
#include "support/test_support.h"

#include "async/clock.h"
#include "async/event_loop.h"
#include "core/private_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace tandrel::auth {
namespace {

using testing::readJsonFile;
using testing::readText;
using testing::TempDir;
using testing::writeText;

// Builds an entry that can sign in. The first argument serves as both id and first name, and the
// refresh token is made from it: entry("ann", "t") has the refresh token "r-ann". A blank access
// token gives an entry that cannot sign in.
Json entry(const std::string& first, const std::string& accessToken) {
  return Json{{"api_url", "https://api.example.test"},
              {"profile", {{"id", first}, {"first_name", first}, {"last_name", nullptr}, {"email", nullptr}}},
              {"session", {{"access_token", accessToken}, {"refresh_token", "r-" + first}}}};
}

class SharedProfilesFileTest : public ::testing::Test {
protected:
  // The folder must exist already: writeText() reports nothing when the file cannot be opened, and
  // the test would go on without a file.
  void write(const Json& settings) { writeText(file_, settings.dump(2)); }
  [[nodiscard]] std::vector<std::string> listedKeys() const {
    std::vector<std::string> keys;
    // The loader's order is kept, so comparing the keys also checks the sorting.
    for (const auto& p : loadSharedProfileSettingsFromFile(file_).profiles) keys.push_back(p.key);
    return keys;
  }

  TempDir home_;
  // Built from home_, which therefore has to be declared before it.
  std::string file_ = home_.file(".tandrel/settings.json");
  MemoryKeyValueStore store_;
  TandrelAuth auth_{store_};
};

TEST_F(SharedProfilesFileTest, ListsOnlyEntriesThatCanSignIn) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file
    std::vector<std::string> listed;
    std::optional<std::string> active;
  };
  // In the sorting case "z" comes first because it is active, although its name is last; then
  // follow Alice, bob and Carl. A plain byte comparison would put Carl before bob. In the last
  // case the active id names an entry without a profile, so there is no active profile at all, and
  // no other entry takes its place.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, {}, std::nullopt},
      {"a list", "[1]", {}, std::nullopt},
      {"no users", R"({"active_user_id": "a"})", {}, std::nullopt},
      {"active first, then by name ignoring case",
       Json{{"active_user_id", "z"}, {"users", {{"b", entry("bob", "t")}, {"a", entry("Alice", "t")},
                                                 {"c", entry("Carl", "t")}, {"z", entry("zed", "t")}}}}.dump(),
       {"z", "a", "b", "c"}, "z"},
      {"blank active id means none", Json{{"active_user_id", "  "}, {"users", {{"a", entry("a", "t")}}}}.dump(),
       {"a"}, std::nullopt},
      {"padded active id", Json{{"active_user_id", " a "}, {"users", {{"a", entry("a", "t")}}}}.dump(), {"a"},
       "a"},
      {"skipped: __local__, non-objects, no profile, blank token",
       Json{{"active_user_id", "n"},
            {"users",
             {{"__local__", entry("local", "t")},
              {"s", "text"},
              {"n", {{"session", {{"access_token", "t"}}}}},
              {"blank", entry("blank", "   ")},
              {"ok", entry("ok", "t")}}}}
           .dump(),
       {"ok"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the case before has written, so that the "no file" case holds wherever it
    // stands in the list.
    std::remove(file_.c_str());
    if (c.file) {
      std::filesystem::create_directories(home_.file(".tandrel"));
      writeText(file_, *c.file);
    }
    EXPECT_EQ(listedKeys(), c.listed);
    auto active = loadActiveSharedProfileFromFile(file_);
    EXPECT_EQ(active ? std::optional(active->key) : std::nullopt, c.active);
  }
}

TEST_F(SharedProfilesFileTest, ReadsValuesAsTheOtherToolsWriteThem) {
  struct Case {
    const char* name;
    Json entry;
    std::function<void(const SharedProfile&)> check;
  };
  // One profile serves several cases: a name with spaces around it, a blank name, and a number
  // where a text belongs.
  Json profile = {{"id", "u"}, {"first_name", "  Ann "}, {"last_name", " "}, {"email", 5}};
  const std::vector<Case> cases = {
      {"texts trimmed, blank or non-text as none",
       {{"profile", profile}, {"session", {{"access_token", " t "}, {"token_type", " "}, {"scope", 7}}}},
       [](const SharedProfile& p) {
         EXPECT_EQ(p.profile->firstName, "Ann");
         EXPECT_EQ(p.profile->lastName, std::nullopt);
         EXPECT_EQ(p.profile->email, std::nullopt);
         EXPECT_EQ(p.profile->displayName(), "Ann");
         EXPECT_EQ(p.session->accessToken, "t");
         EXPECT_EQ(p.session->tokenType, "Bearer");
         EXPECT_EQ(p.session->scope, std::nullopt);
         EXPECT_EQ(p.apiUrl, std::nullopt);
       }},
      {"one trailing slash dropped",
       {{"profile", profile}, {"api_url", " https://a.test/ "}, {"session", {{"access_token", "t"}}}},
       [](const SharedProfile& p) { EXPECT_EQ(p.apiUrl, "https://a.test"); }},
      {"only one of two",
       {{"profile", profile}, {"api_url", "https://a.test//"}, {"session", {{"access_token", "t"}}}},
       [](const SharedProfile& p) { EXPECT_EQ(p.apiUrl, "https://a.test/"); }},
      {"fractional expiry cut to its integer part",
       {{"profile", profile}, {"session", {{"access_token", "t"}, {"expires_at", 1700000000.9}}}},
       [](const SharedProfile& p) {
         EXPECT_EQ(p.session->expiresAt, 1700000000);
         // The file counts in seconds and Timestamp is given milliseconds here: 1,700,000,000
         // seconds become 1,700,000,000,000, with the fraction .9 already cut off.
         EXPECT_EQ(p.session->expiresAtUtc(), Timestamp::fromMillis(1'700'000'000'000));
       }},
      {"expiry as text is none",
       {{"profile", profile}, {"session", {{"access_token", "t"}, {"expires_at", "1700000000"}}}},
       [](const SharedProfile& p) { EXPECT_EQ(p.session->expiresAt, std::nullopt); }},
      {"missing id is the empty text",
       {{"profile", {{"email", " ann@example.test "}}}, {"session", {{"access_token", "t"}}}},
       [](const SharedProfile& p) {
         // Without a first or last name the trimmed e-mail address becomes the display name.
         EXPECT_EQ(p.profile->id, "");
         EXPECT_EQ(p.profile->displayName(), "ann@example.test");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(home_.file(".tandrel"));
    write(Json{{"active_user_id", "u"}, {"users", {{"u", c.entry}}}});
    auto active = loadActiveSharedProfileFromFile(file_);
    // The check below dereferences the profile, so the test has to stop here when there is none.
    ASSERT_TRUE(active);
    c.check(*active);
  }
}

TEST_F(SharedProfilesFileTest, InvalidJsonFailsWithoutQuotingTheFileAndIsNeverRewritten) {
  std::filesystem::create_directories(home_.file(".tandrel"));
  // The text breaks off inside the access token, the place where an error message quoting its
  // surroundings would give the token away.
  const std::string broken = R"({"users": {"u": {"session": {"access_token": "secret-token)";
  writeText(file_, broken);
  try {
    (void)loadSharedProfileSettingsFromFile(file_);
    FAIL() << "expected a FormatError";
  } catch (const FormatError& e) {
    EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
  }
  // A token and a user id are needed for the sync to have something to write; with them it gets as
  // far as reading the broken file.
  auth_.setAccessToken("t");
  auth_.setUser(Json{{"id", "u"}});
  EXPECT_THROW(testing::waitFor(syncAuthToSharedProfileFile("https://a.test", file_, auth_)), FormatError);
  EXPECT_THROW(testing::waitFor(removeActiveSharedProfileTokensFromFile(file_)), FormatError);
  EXPECT_THROW((void)testing::waitFor(setActiveSharedProfileInFile(file_, "u")), FormatError);
  // None of the three writers may replace a file it could not parse, as that would lose the other
  // users' entries.
  EXPECT_EQ(readText(file_), broken);
}

TEST_F(SharedProfilesFileTest, TheDefaultFileIsInTheHomeFolder) {
  {
    // The spaces around the path are trimmed before the file name is added.
    testing::ScopedEnv home("HOME", " " + home_.path() + " ");
    EXPECT_EQ(sharedProfilesSettingsFile(), home_.path() + "/.tandrel/settings.json");
  }
  // An unset HOME and a blank one are treated alike: both give the error, not a path relative to
  // the working folder.
  for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("  ")}) {
    testing::ScopedEnv home("HOME", value);
    try {
      (void)loadSharedProfileSettings();
      FAIL() << "expected a StateError";
    } catch (const StateError& e) {
      EXPECT_STREQ(e.what(), "Unable to locate the home directory for shared profile settings.");
    }
  }
}

// Another tool holding the file's lock: the write waits on the clock and
// re-reads what that tool wrote; a lock never released fails the write.
TEST_F(SharedProfilesFileTest, AWriteWaitsForTheLockOnTheClock) {
  async::FakeClock clock;
  async::ScopedClock scoped(clock);
  // The folder has to be there before the lock can be taken and the file written in it.
  ensurePrivateDirectory(parentDirectory(file_));
  write(Json{{"active_user_id", "a"}, {"users", {{"a", entry("a", "t")}}}});
  auto held = FileLock::tryLock(file_);
  ASSERT_TRUE(held);
  // The file does not contain "b" yet. The activation can succeed only if it reads the file after
  // it has the lock, not when it is called.
  auto activated = setActiveSharedProfileInFile(file_, "b");
  async::drainMicrotasks();
  EXPECT_FALSE(activated.isDone());
  // This plays the tool that holds the lock, so it writes directly and before the lock is
  // released.
  write(Json{{"active_user_id", "a"}, {"users", {{"a", entry("a", "t")}, {"b", entry("b", "t")}}}});
  held.reset();
  clock.advance(async::milliseconds(10));
  async::drainMicrotasks();
  ASSERT_TRUE(activated.hasValue());
  EXPECT_EQ(activated.get().key, "b");
  EXPECT_EQ(readJsonFile(file_)["active_user_id"], "b");

  held = FileLock::tryLock(file_);
  auto blocked = setActiveSharedProfileInFile(file_, "a");
  // Two seconds is the limit for waiting. After it the future fails, and the file still names "b"
  // as active.
  clock.advance(async::seconds(2));
  async::drainMicrotasks();
  EXPECT_EQ(testing::errorOf(blocked), "Timed out waiting for the lock on " + file_);
  EXPECT_EQ(readJsonFile(file_)["active_user_id"], "b");
}

TEST_F(SharedProfilesFileTest, AWriteKeepsEveryKeyItDoesNotSet) {
  std::filesystem::create_directories(home_.file(".tandrel"));
  // Holds keys on three levels that the writer does not set: "version" and "telemetry" at the top,
  // another user's entry, and "color" inside the entry that is written.
  write(Json{{"version", 3},
             {"active_user_id", "other"},
             {"users",
              {{"other", entry("other", "t")},
               {"u", {{"profile", {{"id", "u"}}}, {"color", "blue"},
                      {"session", {{"access_token", "old"}, {"scope", "all"}, {"id_token", "idt"}}}}}}},
             {"telemetry", {{"enabled", false}}}});
  SharedProfileInfo info{"u", "Ann", "Lee", "ann@example.test"};
  // The scope and the id token are left unset on purpose, while the entry in the file has both.
  SharedProfileSession session;
  session.accessToken = "new";
  session.refreshToken = "r";
  session.expiresAt = 1800000000;
  testing::waitFor(writeSharedProfileToFile("https://api.example.test/", file_, info, session, "u"));

  // The session is the exception to keeping what is there: its known keys are set from the new
  // sign-in, so the old scope and id_token become null instead of staying beside tokens they do
  // not belong to. The token type falls back to "Bearer", and the address loses its final slash.
  Json expected = {
      {"version", 3},
      {"active_user_id", "u"},
      {"users",
       {{"other", entry("other", "t")},
        {"u",
         {{"profile", {{"id", "u"}, {"first_name", "Ann"}, {"last_name", "Lee"}, {"email", "ann@example.test"}}},
          {"color", "blue"},
          {"session",
           {{"access_token", "new"},
            {"refresh_token", "r"},
            {"expires_at", 1800000000},
            {"token_type", "Bearer"},
            {"scope", nullptr},
            {"id_token", nullptr}}},
          {"api_url", "https://api.example.test"}}}}},
      {"telemetry", {{"enabled", false}}}};
  EXPECT_EQ(readJsonFile(file_), expected);
  // Two-space indentation and a final newline, as JSON.stringify(value, null, 2) writes it.
  EXPECT_EQ(testing::nodeReformat(file_), readText(file_));
  EXPECT_EQ(testing::fileMode(file_), 0600);
  // The test made this folder with default rights, so the write must have narrowed them to the
  // owner.
  EXPECT_EQ(testing::fileMode(home_.file(".tandrel")), 0700);
}

TEST_F(SharedProfilesFileTest, AWriteCreatesTheFolderAndFile) {
  SharedProfileSession session;
  session.accessToken = "t";
  // No folder has been made here, so the writer has to create it, and with private rights from the
  // start. A missing API address reads back as null.
  testing::waitFor(writeSharedProfileToFile(std::nullopt, file_, SharedProfileInfo{"u"}, session, "u"));
  auto json = readJsonFile(file_);
  EXPECT_EQ(json["active_user_id"], "u");
  EXPECT_TRUE(json["users"]["u"]["api_url"].is_null());
  EXPECT_EQ(testing::fileMode(home_.file(".tandrel")), 0700);
  EXPECT_EQ(testing::fileMode(file_), 0600);
}

TEST_F(SharedProfilesFileTest, NothingIsWrittenWithoutATokenOrAUserId) {
  SharedProfileSession blank;
  // Spaces alone count as no token, and the same holds for the user id in the second call. Both
  // calls complete without an error and simply write nothing.
  blank.accessToken = "  ";
  testing::waitFor(writeSharedProfileToFile(std::nullopt, file_, SharedProfileInfo{"u"}, blank, "u"));
  SharedProfileSession session;
  session.accessToken = "t";
  testing::waitFor(writeSharedProfileToFile(std::nullopt, file_, SharedProfileInfo{"u"}, session, " "));
  // A mode of -1 means that the file does not exist, so not even an empty one was created.
  EXPECT_EQ(testing::fileMode(file_), -1);
}

TEST_F(SharedProfilesFileTest, TheLocalProjectIsMergedIntoTheWrittenEntry) {
  std::filesystem::create_directories(home_.file(".tandrel"));
  // The "__local__" entry holds a project chosen without a user. On a write it moves into the
  // user's entry: its active project "p2" wins over "p1", the API keys of both are joined, "x"
  // stays, and "__local__" itself disappears.
  write(Json{{"users",
              {{"__local__", {{"project", {{"active_project", "p2"}, {"active_api_keys", {{"p2", "k2"}}}}}}},
               {"u", {{"project", {{"active_project", "p1"}, {"active_api_keys", {{"p1", "k1"}}}, {"x", 1}}}}}}}});
  SharedProfileSession session;
  session.accessToken = "t";
  testing::waitFor(writeSharedProfileToFile(std::nullopt, file_, SharedProfileInfo{"u"}, session, "u"));
  auto json = readJsonFile(file_);
  EXPECT_FALSE(json["users"].contains("__local__"));
  EXPECT_EQ(json["users"]["u"]["project"],
            Json({{"active_project", "p2"}, {"active_api_keys", {{"p1", "k1"}, {"p2", "k2"}}}, {"x", 1}}));
}

TEST_F(SharedProfilesFileTest, ActivationNeedsAnEntryThatCanSignIn) {
  std::filesystem::create_directories(home_.file(".tandrel"));
  // Besides two usable entries there are three that must be refused: "n" has no profile, "blank"
  // has only spaces for a token, and "__local__" is complete but refused for its key.
  write(Json{{"active_user_id", "a"},
             {"users", {{"a", entry("a", "t")}, {"b", entry("b", "t")}, {"n", {{"session", {{"access_token", "t"}}}}},
                        {"blank", entry("blank", "  ")}, {"__local__", entry("l", "t")}}}});
  auto activated = testing::waitFor(setActiveSharedProfileInFile(file_, "b"));
  EXPECT_EQ(activated.key, "b");
  // The returned profile already reflects the change, although the file named "a" as active when
  // the call was made.
  EXPECT_TRUE(activated.isActive);
  EXPECT_EQ(readJsonFile(file_)["active_user_id"], "b");

  try {
    (void)testing::waitFor(setActiveSharedProfileInFile(file_, "nobody"));
    FAIL();
  } catch (const PlainException& e) {
    // An unknown key gets a message of its own, so the caller can tell it from an entry that
    // exists but cannot sign in.
    EXPECT_STREQ(e.what(), "No saved profile matches nobody.");
  }
  // An entry that cannot sign in (no profile, or no access token) is refused
  // before anything is written: the file stays byte for byte as it was.
  auto before = readText(file_);
  for (const char* key : {"n", "blank", "__local__"}) {
    try {
      (void)testing::waitFor(setActiveSharedProfileInFile(file_, key));
      FAIL() << key;
    } catch (const PlainException& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Unable to activate profile ") + key + ".");
    }
    EXPECT_EQ(readText(file_), before) << key;
  }
}

TEST_F(SharedProfilesFileTest, HydrationLoadsTheActiveProfileIntoTheTokenStore) {
  std::filesystem::create_directories(home_.file(".tandrel"));
  auto e = entry("ann", "t");
  e["session"]["expires_at"] = 1800000000;
  // The entry's key "u" differs from the profile's id "ann". The user stored below has the id
  // "ann", so it comes from the profile and not from the key.
  write(Json{{"active_user_id", "u"}, {"users", {{"u", e}}}});
  auto profile = hydrateAuthFromActiveSharedProfile(file_, auth_);
  ASSERT_TRUE(profile);
  EXPECT_EQ(auth_.getAccessToken(), "t");
  EXPECT_EQ(auth_.getRefreshToken(), "r-ann");
  EXPECT_EQ(auth_.expiration(), Timestamp::fromMillis(1'800'000'000'000));
  EXPECT_EQ(*auth_.user(), Json({{"id", "ann"}, {"first_name", "ann"}, {"last_name", nullptr}, {"email", nullptr}}));

  // Without a refresh token or expiry in the file, the stored ones go.
  e["session"].erase("refresh_token");
  // The store still holds both values from the first hydration. Leaving them would pair the new
  // access token with another sign-in's refresh token and expiry.
  e["session"].erase("expires_at");
  write(Json{{"active_user_id", "u"}, {"users", {{"u", e}}}});
  ASSERT_TRUE(hydrateAuthFromActiveSharedProfile(file_, auth_));
  EXPECT_EQ(auth_.getRefreshToken(), std::nullopt);
  EXPECT_EQ(auth_.expiration(), std::nullopt);

  // No active profile: the store stays as it is.
  write(Json{{"users", {{"u", e}}}});
  EXPECT_EQ(hydrateAuthFromActiveSharedProfile(file_, auth_), std::nullopt);
  EXPECT_EQ(auth_.getAccessToken(), "t");
}

TEST_F(SharedProfilesFileTest, SyncWritesTheTokenStoresSignIn) {
  auth_.setAccessToken("t");
  auth_.setRefreshToken("r");
  // The 900 ms are there to be lost: the file holds whole seconds, so 1,800,000,000,900 ms is
  // written as 1800000000 and comes back as 1,800,000,000,000 ms.
  auth_.setExpiration(Timestamp::fromMillis(1'800'000'000'900));
  auth_.setUser(Json{{"id", "u"}, {"first_name", "Ann"}, {"email", "ann@example.test"}, {"plan", "pro"}});
  testing::waitFor(syncAuthToSharedProfileFile("https://api.example.test", file_, auth_));
  auto json = readJsonFile(file_);
  EXPECT_EQ(json["active_user_id"], "u");
  // The user's "plan" is not written, as the file's profile has just these four fields; the
  // missing last name is written as null.
  EXPECT_EQ(json["users"]["u"]["profile"],
            Json({{"id", "u"}, {"first_name", "Ann"}, {"last_name", nullptr}, {"email", "ann@example.test"}}));
  EXPECT_EQ(json["users"]["u"]["session"]["expires_at"], 1800000000);
  EXPECT_EQ(json["users"]["u"]["session"]["refresh_token"], "r");

  // Round trip: hydrating from what was written gives the same sign-in.
  MemoryKeyValueStore other;
  // A second, empty token store makes sure that the values come from the file and not from auth_.
  TandrelAuth hydrated(other);
  ASSERT_TRUE(hydrateAuthFromActiveSharedProfile(file_, hydrated));
  EXPECT_EQ(hydrated.getAccessToken(), "t");
  EXPECT_EQ(hydrated.expiration(), Timestamp::fromMillis(1'800'000'000'000));
}

TEST_F(SharedProfilesFileTest, SigningOutRemovesTheActiveEntrysTokensAndKeepsTheRest) {
  std::filesystem::create_directories(home_.file(".tandrel"));
  auto mine = entry("me", "t");
  mine["session"]["expires_at"] = 1800000000;
  mine["session"]["id_token"] = "idt";
  mine["session"]["scope"] = "all";
  mine["project"] = {{"active_project", "p"}};
  write(Json{{"active_user_id", "me"}, {"users", {{"me", mine}, {"other", entry("other", "t2")}}}, {"x", 1}});
  testing::waitFor(removeActiveSharedProfileTokensFromFile(file_));
  auto json = readJsonFile(file_);
  // The access, refresh and id tokens go together with the expiry. The scope is no credential and
  // stays, as do the project, the profile and the other user's entry.
  EXPECT_EQ(json["users"]["me"]["session"], Json({{"scope", "all"}}));
  EXPECT_EQ(json["users"]["me"]["project"], mine["project"]);
  EXPECT_EQ(json["users"]["me"]["profile"], mine["profile"]);
  EXPECT_EQ(json["users"]["other"], entry("other", "t2"));
  EXPECT_EQ(json["x"], 1);
  // The entry has no access token any more, so it no longer counts as one that can sign in and is
  // not loaded.
  EXPECT_EQ(hydrateAuthFromActiveSharedProfile(file_, auth_), std::nullopt) << "the next start stays signed out";

  // Without a file nothing is created.
  std::remove(file_.c_str());
  // Signing out with no file there is no error, and it must not leave an empty file behind.
  testing::waitFor(removeActiveSharedProfileTokensFromFile(file_));
  EXPECT_EQ(testing::fileMode(file_), -1);
}

TEST_F(SharedProfilesFileTest, RefreshedTokensGoToTheSameUsersEntry) {
  std::filesystem::create_directories(home_.file(".tandrel"));
  auto mine = entry("me", "old");
  mine["session"]["scope"] = "all";
  const Json original = {{"active_user_id", "other"}, {"users", {{"me", mine}, {"other", entry("other", "t2")}}}};
  // The first three values, which decide the entry to update, are replaced in each case below; the
  // new tokens and the expiry stay the same.
  RefreshedSharedTokens tokens{"me", "r-me", "https://api.example.test/", "new", "r2", 1800000000};

  struct Case {
    const char* name;
    std::string userId;
    std::string previousRefreshToken;
    std::string apiUrl;
    bool updated;
  };
  // The entry is found by user id when there is one, as the first case shows with a refresh token
  // that matches nothing, and otherwise by the refresh token that was used up. The server has to
  // match as well, with or without a final slash, so a token is not stored under an account of
  // another server. The entry "me" is not the active one, which must make no difference.
  for (const auto& c : std::vector<Case>{
           {"by user id", "me", "unknown", "https://api.example.test", true},
           {"by the refresh token that was used", "", "r-me", "https://api.example.test/", true},
           {"no matching entry", "", "r-unknown", "https://api.example.test", false},
           {"an entry of another server", "me", "r-me", "https://elsewhere.test", false},
       }) {
    SCOPED_TRACE(c.name);
    // Starts each case from the same file, since a case that updates it would change the refresh
    // token the next one looks for.
    write(original);
    tokens.userId = c.userId;
    tokens.previousRefreshToken = c.previousRefreshToken;
    tokens.apiUrl = c.apiUrl;
    // The result tells whether an entry was updated. Finding none is not an error, and the file
    // then keeps its content.
    EXPECT_EQ(testing::waitFor(writeRefreshedTokensToFile(file_, tokens)), c.updated);
    auto json = readJsonFile(file_);
    Json expected = original;
    if (c.updated) {
      expected["users"]["me"]["session"]["access_token"] = "new";
      expected["users"]["me"]["session"]["refresh_token"] = "r2";
      expected["users"]["me"]["session"]["expires_at"] = 1800000000;
    }
    // The whole file is compared, so a change to the other entry, the scope or active_user_id
    // would fail the test too.
    EXPECT_EQ(json, expected);
  }
}

}  // namespace
}  // namespace tandrel::auth
