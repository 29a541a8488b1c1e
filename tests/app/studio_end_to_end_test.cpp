// Tandrel_Studio end to end: the real program on the offscreen platform
// against the loopback platform, from start-up through the browser sign-in
// to the pages, with a screenshot of every step (in the build folder's
// tests/app/screenshots/<test>/). A step fails on an empty or one-colour
// screenshot, on an error alert it did not expect or an error toast, and on
// an uncaught error in the program's log.
//
// Adding a screen's steps: append a Step to a walk below (or start a walk of
// your own with `runWalk`). A step acts through the session (go, click, ...)
// and waits until its screen shows what it is about; the walk then takes and
// checks the screenshot under the step's name:
//
//   {"project-members", [](Walk& w) {
//      w.session.go("/projects/" + w.research() + "/members");
//      w.session.waitFor([](const Json& s) { return StudioSession::shows(s, "Grace"); }, "the members");
//    }},

#include "studio_session.h"
#include "studio_walk.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel/client/room_client.h"
#include "tools/loopback_platform/platform_test_support.h"
#include "tools/loopback_platform/room_fixtures.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tandrel::testing {
namespace {

using loopback::LoopbackPlatform;

// Waits until the application holds no connection to the room. A program
// that ends with a room connection open leaves the connection's coroutines
// suspended (they finish on the event loop, which has ended), and the leak
// check at its exit reports them.
void leaveRoomBeforeQuitting(Walk& w, const std::string& room) {
  loopback::LoopbackRoom* joined = w.platform.room(w.research(), room);
  ASSERT_TRUE(joined);
  EXPECT_TRUE(pumpUntil([&] { return joined->openConnections() == 0; }, std::chrono::seconds(60)))
      << "the room connection stayed open";
}

// The active entry of the profiles file the application shares.
Json activeProfileSession(const StudioSession& session) {
  QFile file(QString::fromStdString(session.home() + "/.tandrel/settings.json"));
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  const Json settings = Json::parse(file.readAll().toStdString(), nullptr, false);
  if (!settings.is_object() || !settings["active_user_id"].is_string()) return nullptr;
  return settings["users"][settings["active_user_id"].get<std::string>()].value("session", Json());
}

class StudioEndToEndTest : public ::testing::Test {
protected:
  void TearDown() override {
    EXPECT_EQ(session.quit(), 0) << "the application did not end cleanly:\n" << session.log();
  }

  LoopbackPlatform platform;
  StudioSession session{platform, screenshotFolder()};
  Walk walk{platform, session};
};

TEST_F(StudioEndToEndTest, SignsInThroughTheBrowserOpensAProjectAndSignsOut) {
  platform.holdSignIns(true);  // so the first screen is the sign-in under way
  session.start();
  const std::vector<Step> steps = {
      {"start-up",
       [](Walk& w) {
         pumpUntil([&] { return w.platform.heldSignIns() > 0; }, std::chrono::seconds(90));
         ASSERT_EQ(w.platform.heldSignIns(), 1u) << "the browser never asked the platform; the log:\n"
                                                 << w.session.log();
         w.session.waitFor([](const Json& s) { return s["location"] == "/" && s["placeholder"].is_null(); },
                           "the sign-in gate at /");
       }},
      {"signed-in-home",
       [](Walk& w) {
         w.platform.releaseSignIns();
         waitForSignedInHome(w);
         EXPECT_EQ(w.platform.signIn().tokensIssued(), 1);
         const Json stored = activeProfileSession(w.session);
         EXPECT_TRUE(stored.is_object() && stored["access_token"].is_string() &&
                     stored["access_token"] != "lbat_expired")
             << "the sign-in went into the shared profiles file: " << stored.dump();
       }},
      {"project-page",
       [](Walk& w) {
         w.session.go("/projects/" + w.research());
         w.session.waitFor([&](const Json& s) { return showsRoomList(s, w.research()); }, "the project page");
       }},
      {"profile-switcher",
       [](Walk& w) {
         w.session.click("Account menu");
         w.session.waitFor([](const Json& s) { return StudioSession::hasButton(s, "Switch profile"); },
                           "the account menu's rows");
         w.session.click("Switch profile");
         // The platform's one saved sign-in, in use.
         w.session.waitFor(
             [](const Json& s) {
               return StudioSession::shows(s, "Switch Profile") && StudioSession::shows(s, "Active") &&
                      !StudioSession::hasButton(s, "Switch");
             },
             "the profile switcher");
       }},
      {"account-menu",
       [](Walk& w) {
         w.session.click("Close");
         w.session.waitFor([](const Json& s) { return !StudioSession::shows(s, "Switch Profile"); },
                           "the profile switcher closed");
         w.session.click("Account menu");
         w.session.waitFor([](const Json& s) { return StudioSession::hasButton(s, "Sign out"); },
                           "the account menu's rows");
         // Escape closes it; a click opens it again.
         w.session.key("Escape");
         w.session.waitFor([](const Json& s) { return !StudioSession::hasButton(s, "Sign out"); },
                           "the account menu closed");
         w.session.click("Account menu");
         w.session.waitFor([](const Json& s) { return StudioSession::hasButton(s, "Sign out"); },
                           "the account menu's rows");
       }},
      {"signed-out",
       [](Walk& w) {
         w.session.click("Sign out");
         pumpUntil([&] { return w.platform.heldSignIns() > 0; }, std::chrono::seconds(90));
         EXPECT_EQ(w.platform.heldSignIns(), 1u) << "signing out starts a new browser sign-in";
         w.session.waitFor([](const Json& s) { return s["location"] == "/" && s["placeholder"].is_null(); },
                           "the sign-in gate again");
         const Json stored = activeProfileSession(w.session);
         EXPECT_FALSE(stored.is_object() && stored.value("access_token", Json()).is_string())
             << "the shared profile keeps no token: " << stored.dump();
       }},
  };
  runWalk(walk, steps);
}

// The project home as a user walks it: switch project by the selector and
// come back to it after a restart, make a room and enter it, then stop its
// session from the session page, confirming first.
TEST_F(StudioEndToEndTest, SwitchesProjectMakesAndEntersARoomAndStopsItsSession) {
  session.start();
  waitForSignedInHome(walk);
  const std::string room = "walk-room";
  // Another participant keeps the session open once the application has left the room.
  std::unique_ptr<RoomClient> participant;
  const std::vector<Step> steps = {
      {"project-switcher",
       [](Walk& w) {
         w.session.click("Research");
         w.session.waitFor([](const Json& s) { return StudioSession::hasButton(s, "Operations"); },
                           "the switcher's project rows");
       }},
      {"switched-project",
       [](Walk& w) {
         w.session.click("Operations");
         w.session.waitFor([&](const Json& s) { return showsRoomList(s, w.operations()) && StudioSession::shows(s, "standup"); },
                           "the second project's rooms");
       }},
      {"restarted-on-last-project",
       [](Walk& w) {
         ASSERT_EQ(w.session.quit(), 0) << w.session.log();
         w.session.start();
         w.session.waitFor([&](const Json& s) { return showsRoomList(s, w.operations()) && StudioSession::shows(s, "standup"); },
                           "the landing on the project last opened");
       }},
      {"new-room-dialog",
       [](Walk& w) {
         w.session.click("New Room");
         w.session.waitFor([](const Json& s) { return StudioSession::hasButton(s, "Create"); }, "the new-room dialog");
         w.session.click("Room Name");
         w.session.type("walk-room");
         w.session.waitFor([](const Json& s) { return StudioSession::shows(s, "walk-room"); }, "the typed name");
       }},
      {"room-created-and-entered",
       [&](Walk& w) {
         w.session.click("Create");
         // A new room opens at once.
         w.session.waitFor([&](const Json& s) { return s["location"] == "/projects/" + w.operations() + "/rooms/" + room; },
                           "the new room's page");
         loopback::LoopbackRoom* entered = w.platform.room(w.operations(), room);
         ASSERT_TRUE(entered) << "the platform has the room";
         ASSERT_TRUE(pumpUntil([&] { return entered->openConnections() > 0; }, std::chrono::seconds(90))) << w.session.log();
         Tandrel account(w.platform.apiUrl().toStdString(), signInTo(w.platform)["access_token"].get<std::string>());
         const auto info = waitFor(account.connectRoom(w.operations(), room, std::string("tandrel.studio")));
         participant = std::make_unique<RoomClient>(WebSocketClientProtocol::createFactory(info.roomUrl, info.jwt));
         waitFor(participant->start());
       }},
      {"session-page",
       [&](Walk& w) {
         const std::string id = w.platform.room(w.operations(), room)->identity().sessionId;
         w.session.go("/projects/" + w.operations() + "/sessions/" + id);
         w.session.waitFor([](const Json& s) { return StudioSession::hasButton(s, "Stop"); }, "the live session's Stop");
       }},
      {"stop-question",
       [](Walk& w) {
         w.session.click("Stop");
         w.session.waitFor([](const Json& s) { return StudioSession::shows(s, "Stop session?"); }, "the question");
       }},
      {"session-stopped",
       [&](Walk& w) {
         loopback::LoopbackRoom& stopped = *w.platform.room(w.operations(), room);
         w.session.click("Stop");
         ASSERT_TRUE(pumpUntil([&] { return stopped.openConnections() == 0; }, std::chrono::seconds(90)))
             << "Stop ends the room's session:\n" << w.session.log();
         w.session.waitFor([](const Json& s) { return !StudioSession::shows(s, "Stop session?") && !StudioSession::hasButton(s, "Stop"); },
                           "the session shown as ended");
       }},
  };
  runWalk(walk, steps);
  if (participant) participant->dispose();
  async::drainMicrotasks();
}

// A platform that fails the sign-in once: the application says so, offers
// "Login", and the second sign-in lands where the first was going.
struct FailedSignIn {
  const char* name;
  std::function<void(LoopbackPlatform&)> misbehave;
  const char* message;
};

class StudioSignInFailureTest : public StudioEndToEndTest, public ::testing::WithParamInterface<FailedSignIn> {};

TEST_P(StudioSignInFailureTest, ShowsWhyAndSignsInAgain) {
  GetParam().misbehave(platform);
  session.start();
  const std::vector<Step> steps = {
      {GetParam().name,
       [](Walk& w) {
         w.session.waitFor(
             [](const Json& s) { return !s["alerts"].empty() && StudioSession::hasButton(s, "Login"); },
             "the failed sign-in's alert with its Login button");
       },
       GetParam().message},
      {"signed-in-after-login",
       [](Walk& w) {
         w.session.click("Login");
         waitForSignedInHome(w);
         // Back at "/", which lands on the first project.
         EXPECT_EQ(w.session.state()["location"], "/projects/" + w.research());
       }},
  };
  runWalk(walk, steps);
}

INSTANTIATE_TEST_SUITE_P(
    Platform, StudioSignInFailureTest,
    ::testing::Values(FailedSignIn{"refused-token", [](LoopbackPlatform& p) { p.refuseTokens(1); }, "Unable to login"},
                      FailedSignIn{"server-error", [](LoopbackPlatform& p) { p.failRequests(1); },
                                   "Status code: 500"}),
    [](const auto& info) { return std::string(info.param.name) == "refused-token" ? "RefusedToken" : "ServerError"; });

TEST_F(StudioEndToEndTest, ADroppedRoomConnectionIsShownAndRecovered) {
  session.start();
  waitForSignedInHome(walk);
  session.go("/projects/" + walk.research() + "/rooms/lobby");
  const Json shown = session.waitFor([](const Json& s) { return !s["placeholder"].is_null() || !s["texts"].empty(); },
                                     "the room page");
  if (showsPage(shown, "RoomPage")) {
    GTEST_SKIP() << "the room page is a placeholder still: it opens no room connection to drop";
  }
  loopback::LoopbackRoom& lobby = *platform.room(walk.research(), "lobby");
  const auto files = lobby.storage().files.size();
  const std::vector<Step> steps = {
      {"room-connected",
       [&](Walk&) {
         ASSERT_TRUE(pumpUntil([&] { return lobby.openConnections() > 0 && lobby.messaging().enableCalls() > 0; },
                               std::chrono::seconds(90)))
             << session.log();
       }},
      {"room-connection-dropped",
       [&](Walk&) {
         const int greeted = lobby.connectionsGreeted();
         const auto enables = lobby.messaging().enableCalls();
         ASSERT_GT(platform.dropRoomConnections(), 0);
         ASSERT_TRUE(pumpUntil(
             [&] { return lobby.connectionsGreeted() > greeted && lobby.messaging().enableCalls() > enables; },
             std::chrono::seconds(90)))
             << "the application never came back to the room:\n"
             << session.log();
         EXPECT_EQ(lobby.storage().files.size(), files) << "the room lost nothing";
       }},
      {"room-left",
       [&](Walk& w) {
         w.session.go("/projects/" + w.research());
         w.session.waitFor([&](const Json& s) { return showsRoomList(s, w.research()); }, "the project page");
         leaveRoomBeforeQuitting(w, "lobby");
       }},
  };
  runWalk(walk, steps);
}

// The room from its address: the provisioning card, the workspace, a file
// tab opened by "p", the seeded table through "Tables...", the console strip
// and the console, "Shutdown" cancelled and then done, and "Reconnect".
TEST_F(StudioEndToEndTest, WalksARoomFromItsAddressToShutdownAndBack) {
  platform.setProvisioning(std::chrono::milliseconds(3000));
  session.start();
  waitForSignedInHome(walk);
  const std::string room = "/projects/" + walk.research() + "/rooms/lobby";
  auto showsWorkspace = [](const Json& s) { return StudioSession::hasButton(s, "Room menu"); };
  auto chooseFromMenu = [&](const std::string& entry) {
    session.click("Room menu");
    session.waitFor([&](const Json& s) { return StudioSession::hasButton(s, entry); }, "the room menu's " + entry);
    session.click(entry);
  };
  const std::vector<Step> steps = {
      {"room-provisioning",
       [&](Walk& w) {
         w.session.go(room);
         w.session.waitFor([](const Json& s) { return StudioSession::shows(s, "Provisioning Your Room"); },
                           "the provisioning card");
       }},
      {"room-workspace",
       [&](Walk& w) {
         w.session.waitFor(showsWorkspace, "the workspace", std::chrono::seconds(120));
         w.session.waitFor([](const Json& s) { return StudioSession::hasButton(s, "Developer Console"); },
                           "the console strip");
       }},
      {"room-file-tab",
       [&](Walk& w) {
         w.session.go(room + "?p=notes%2Ftodo.txt");
         w.session.waitFor(
             [](const Json& s) {
               return s["location"].is_string() &&
                      s["location"].get<std::string>().find("p=notes%2Ftodo.txt") != std::string::npos;
             },
             "the file tab's address");
         pumpUntil([] { return false; }, std::chrono::seconds(2));
       }},
      {"room-tables",
       [&](Walk&) {
         chooseFromMenu("Tables...");
         session.waitFor([](const Json& s) { return StudioSession::hasButton(s, loopback::kSampleTable); },
                         "the room's tables");
       }},
      {"room-table",
       [&](Walk&) {
         session.click(loopback::kSampleTable);
         session.waitFor(
             [](const Json& s) {
               // The table viewer runs its default query, which reads the first 100 rows.
               return StudioSession::shows(s, "Rows: 100");
             },
             "the table's rows");
       }},
      {"room-console-open",
       [&](Walk&) {
         session.click("Developer Console");
         session.waitFor([](const Json& s) { return !StudioSession::hasButton(s, "Developer Console"); },
                         "the console opened");
       }},
      {"room-shutdown-cancelled",
       [&](Walk&) {
         chooseFromMenu("Shutdown");
         session.waitFor([](const Json& s) { return StudioSession::shows(s, "Shutdown room?"); },
                         "the shutdown confirmation");
         session.click("Cancel");
         session.waitFor([&](const Json& s) { return !StudioSession::shows(s, "Shutdown room?") && showsWorkspace(s); },
                         "the workspace still there");
       }},
      {"room-shut-down",
       [&](Walk&) {
         chooseFromMenu("Shutdown");
         session.waitFor([](const Json& s) { return StudioSession::shows(s, "Shutdown room?"); },
                         "the shutdown confirmation");
         session.click("Shutdown");
         session.waitFor([](const Json& s) { return StudioSession::hasButton(s, "Reconnect"); }, "the closed view");
         EXPECT_TRUE(StudioSession::shows(session.state(), "The room ended"));
       }},
      {"room-reconnected",
       [&](Walk&) {
         session.click("Reconnect");
         session.waitFor(showsWorkspace, "the workspace again", std::chrono::seconds(120));
       }},
      {"room-left",
       [&](Walk& w) {
         chooseFromMenu("Leave room");
         w.session.waitFor([&](const Json& s) { return showsRoomList(s, w.research()); }, "the project page");
         leaveRoomBeforeQuitting(w, "lobby");
       }},
  };
  runWalk(walk, steps);
}

}  // namespace
}  // namespace tandrel::testing
