/*
 * Runs the whole application start against a temporary home, a local account server and a fake
 * engine messenger. A shared profiles file is written first, then the start reads it, takes the
 * server address and tokens from it, and ends by running the root view. Counters record how often
 * the root view and the crash reporter were started, and the process-wide configuration and
 * current auth show the rest. The later tests cover a localhost address, a broken profiles file
 * and a blank address.
 */
#include "session/start_up.h"

#include "async/clock.h"
#include "auth/key_value_store.h"
#include "auth/tandrel_auth.h"
#include "core/logging.h"
#include "engine/engine_messenger.h"
#include "plugins/crash_reporting_plugin.h"
#include "session/crash_reporting.h"
#include "session/tandrel_config.h"
#include "support/peers/test_account_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace tandrel::studio {
namespace {

using testing::HttpAnswer;
using testing::TestAccountServer;

// Binary mode keeps the bytes as they are, so a comparison shows whether the file was touched at
// all.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One start of the application against a temporary home and the test
// account server; it leaves the process's configuration, local store and
// token store as it found them.
class StartUpTest : public ::testing::Test {
protected:
  // The body runs before the members are destroyed, so the user is cleared while the replaced
  // store and the fake clock are still in place.
  ~StartUpTest() override { auth::TandrelAuth::current().setUser(std::nullopt); }

  void writeProfiles(const Json& settings) {
    std::filesystem::create_directories(home_.file(".tandrel"));
    std::ofstream(profilesFile_) << settings.dump(2);
  }

  // The null names and email are part of the test: a profile with only some fields filled must
  // still sign in.
  Json profileFor(const std::string& apiUrl) {
    return Json{{"active_user_id", "u1"},
                {"users",
                 {{"u1",
                   {{"api_url", apiUrl},
                    {"profile", {{"id", "u1"}, {"first_name", "Ann"}, {"last_name", nullptr}, {"email", nullptr}}},
                    {"session", {{"access_token", "access-1"}, {"refresh_token", "refresh-1"}, {"expires_at", 1800000000}}}}}}}};
  }

  StartUpOptions options() {
    StartUpOptions o;
    o.runRootView = [this] { ++rootViews_; };
    o.localStorePath = home_.file("data/local_store.json");
    o.sharedProfilesFile = profilesFile_;
    o.crashReporting.dsn = "http://key@127.0.0.1:" + std::to_string(server_.port()) + "/1";
    o.crashReporting.channel = engine::MethodChannel(kCrashReportingChannel, messenger_.appEnd());
    o.crashReporting.install = [this](std::shared_ptr<CrashReporter>) { ++crashInstalls_; };
    return o;
  }

  // Order matters here: each scoped replacement follows the object it refers to, the plugin
  // follows its messenger, and profilesFile_ is computed from home_. Destruction runs the other
  // way round.
  async::FakeClock clock_;
  async::ScopedClock scopedClock_{clock_};
  ScopedAppConfig scopedConfig_{std::nullopt};
  auth::MemoryKeyValueStore previousStore_;
  auth::ScopedLocalStore scopedStore_{previousStore_};
  TestAccountServer server_;
  engine::EngineMessenger messenger_;
  plugins::CrashReportingPlugin crashPlugin_{messenger_.platformEnd()};
  testing::TempDir home_;
  std::string profilesFile_ = home_.file(".tandrel/settings.json");
  int rootViews_ = 0;
  int crashInstalls_ = 0;
};

TEST_F(StartUpTest, TheActiveProfileChoosesTheServerAndSignsIn) {
  // The slash added here must be gone from the configured address below.
  writeProfiles(profileFor(server_.baseUrl().toStdString() + "/"));
  server_.answer("GET", "/config", HttpAnswer::json(200, {{"domains", {{"studio", "studio.deploy.test"}}}}));

  testing::waitFor(runStartUp(options()));

  ASSERT_TRUE(appConfig());
  EXPECT_EQ(appConfig()->apiUrl(), server_.baseUrl().toStdString());
  EXPECT_EQ(appConfig()->websocketUrl(), "ws://127.0.0.1:" + std::to_string(server_.port()));
  EXPECT_EQ(appConfig()->studioUrl(), "https://studio.deploy.test");
  EXPECT_EQ(server_.lastRequest().target, "/config");

  auto& auth = auth::TandrelAuth::current();
  EXPECT_EQ(auth.getAccessToken(), "access-1");
  EXPECT_EQ(auth.getRefreshToken(), "refresh-1");
  // The profile's expires_at is in seconds, so 1800000000 becomes 1,800,000,000,000 milliseconds.
  EXPECT_EQ(auth.expiration(), Timestamp::fromMillis(1'800'000'000'000));
  EXPECT_EQ(auth.userId(), "u1");
  struct stat info{};
  ASSERT_EQ(::stat(home_.file("data/local_store.json").c_str(), &info), 0) << "the local store holds the tokens";
  // The mask removes the file type bits. What remains must be read and write for the owner alone,
  // since the file holds tokens.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  EXPECT_EQ(rootViews_, 1);
  // The install hook must run exactly when a reporter exists; together with the next line that
  // means once.
  EXPECT_EQ(crashInstalls_, crashReporter() ? 1 : 0);
  EXPECT_NE(crashReporter(), nullptr);
}

TEST_F(StartUpTest, ALocalhostServerSkipsCrashReporting) {
  writeProfiles(profileFor("http://localhost:" + std::to_string(server_.port())));
  testing::waitFor(runStartUp(options()));
  EXPECT_EQ(appConfig()->apiUrl(), "http://localhost:" + std::to_string(server_.port()));
  EXPECT_EQ(appConfig()->websocketUrl(), "ws://localhost:" + std::to_string(server_.port()));
  EXPECT_EQ(crashInstalls_, 0);
  EXPECT_EQ(rootViews_, 1);
}

TEST_F(StartUpTest, AnUnreadableProfilesFileStartsWithoutAProfileAndIsLeftAlone) {
  std::filesystem::create_directories(home_.file(".tandrel"));
  // The text ends in the middle of the access token, which lets the log check below notice if any
  // of the file is quoted.
  const std::string broken = R"({"users": {"u1": {"session": {"access_token": "secret-access)";
  std::ofstream(profilesFile_) << broken;
  LogCapture logs;
  // Known defaults are put in place first, so that an unchanged address shows the broken file was
  // passed over.
  ScopedAppConfig defaults(TandrelConfig::fromEnvironment());
  applySharedProfileConfigIfSupported(profilesFile_);
  EXPECT_EQ(appConfig()->apiUrl(), TandrelConfig::fromEnvironment().apiUrl());
  testing::waitFor(startApp(options()));
  EXPECT_EQ(rootViews_, 1);
  EXPECT_FALSE(auth::TandrelAuth::current().isLoggedIn());
  EXPECT_EQ(readText(profilesFile_), broken);
  EXPECT_TRUE(logs.contains("Starting without a shared profile"));
  EXPECT_FALSE(logs.contains("secret"));
}

TEST_F(StartUpTest, AProfileWithoutAnApiAddressKeepsTheDefaults) {
  // An address of spaces only must count as missing, just like an empty one.
  for (const char* address : {"", "   "}) {
    writeProfiles(profileFor(address));
    ScopedAppConfig defaults(TandrelConfig::fromEnvironment());
    applySharedProfileConfigIfSupported(profilesFile_);
    EXPECT_EQ(appConfig()->apiUrl(), TandrelConfig::fromEnvironment().apiUrl());
    EXPECT_EQ(appConfig()->websocketUrl(), TandrelConfig::fromEnvironment().websocketUrl());
  }
}

}  // namespace
}  // namespace tandrel::studio
