/*
 * Drives the profile switcher and the project switcher through clicks on shown widgets and checks
 * what each choice leaves behind. The profile tests share a fixture with a test account server, an
 * in-memory key-value store and a settings file under a temporary HOME. Each of them opens the
 * dialog from the shell's menu and waits until loading ends. A switch is then judged by the
 * settings file, the active token, the app config, the stored project id and the router's
 * location. The project test needs no shell: it opens the dialog on a bare window and logs the
 * callbacks.
 */
#include "tandrel_studio/shell/shared_profile_switcher_dialog.h"
#include "tandrel_studio/shell/switch_project_dialog.h"

#include "auth/auth_test_support.h"
#include "auth/key_value_store.h"
#include "auth/tandrel_auth.h"
#include "components/ui/toast.h"
#include "tandrel/account/tandrel_client.h"
#include "session/tandrel_config.h"
#include "shell_test_support.h"
#include "support/peers/test_account_server.h"
#include "support/window_input.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <filesystem>

namespace tandrel::studio {
namespace {

using shell_test::buttonWithText;
using shell_test::openDialog;
using shell_test::ShellWindow;
using tandrel::testing::HttpAnswer;
using tandrel::testing::TestAccountServer;

// Three saved sign-ins in a temporary HOME, all issued by the test account
// server; "ann" is active.
class ProfileSwitcherTest : public ::testing::Test {
protected:
  // The members are built before this body runs, so home_ and server_ are ready. The stored
  // project id lets a test see whether a switch cleared it, and the studio domain lets it see that
  // the config came from this server.
  ProfileSwitcherTest() {
    std::filesystem::create_directories(home_.file(".tandrel"));
    store_.set("last_project_id", "p1");
    server_.answer("GET", "/config", HttpAnswer::json(200, {{"domains", {{"studio", "studio.other.test"}}}}));
  }
  // The stored URL has one slash more than baseUrl(), while the switching test expects apiUrl() to
  // equal baseUrl(), so the extra slash must be gone after a switch.
  Json entry(const std::string& id, const std::string& first, const std::string& token) {
    return {{"api_url", server_.baseUrl().toStdString() + "/"},
            {"profile", {{"id", id}, {"first_name", first}, {"last_name", "Test"}, {"email", id + "@example.com"}}},
            {"session", {{"access_token", token}, {"refresh_token", "r-" + id}}}};
  }
  // Not part of the constructor, because some tests need a broken file or none at all.
  void writeProfiles() {
    testing::writeText(file_, Json{{"active_user_id", "ann"},
                                   {"users",
                                    {{"ann", entry("ann", "Ann", "t-ann")},
                                     {"bob", entry("bob", "Bob", "t-bob")},
                                     {"cat", entry("cat", "Cat", "t-cat")}}}}
                                  .dump(2));
  }
  // Goes through the menu as a user would. Returns null when the dialog is missing: ASSERT macros
  // cannot be used in a function that returns a value, so callers have to assert the result before
  // using it.
  SharedProfileSwitcherDialog* open(ShellWindow& shell) {
    testing::click(shell.menu());
    auto* row = shell.menu()->item("Switch profile");
    EXPECT_TRUE(row);
    if (row) testing::click(row);
    EXPECT_FALSE(shell.menu()->menuController().isOpen());
    auto* dialog = openDialog(shell.window());
    EXPECT_TRUE(dialog);
    auto* switcher = dialog ? findDescendant<SharedProfileSwitcherDialog>(dialog) : nullptr;
    // Checks the pointer first, so a missing switcher fails the expectation instead of being
    // dereferenced. A failed load ends the wait as well as a successful one.
    EXPECT_TRUE(testing::pumpUntil(
        [&] { return switcher && switcher->phase() != SharedProfileSwitcherDialog::Phase::loading; }));
    return switcher;
  }

  // Declaration order matters from here on: members are built from top to bottom and destroyed in
  // reverse. scopedStore_ refers to store_, homeEnv_ and file_ need home_, and config_ is read
  // from the environment before HOME is replaced.
  TestAccountServer server_;
  auth::MemoryKeyValueStore store_;
  auth::ScopedLocalStore scopedStore_{store_};
  ScopedAppConfig config_{TandrelConfig::fromEnvironment()};
  testing::TempDir home_;
  testing::ScopedEnv homeEnv_{"HOME", home_.path()};
  std::string file_ = home_.file(".tandrel/settings.json");
};

TEST_F(ProfileSwitcherTest, SwitchingActivatesTheProfileAgainstItsServerAndGoesHome) {
  writeProfiles();
  ShellWindow shell;
  auto* switcher = open(shell);
  ASSERT_TRUE(switcher);
  std::vector<std::string> keys;
  for (const auto& p : switcher->snapshot().profiles) keys.push_back(p.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"ann", "bob", "cat"}));
  EXPECT_FALSE(switcher->switchButton("ann"));  // the active one is marked "Active"
  ASSERT_TRUE(switcher->switchButton("bob"));
  EXPECT_EQ(openDialog(shell.window())->findChild<QLabel*>()->text(), "Switch Profile");

  testing::click(switcher->switchButton("bob"));
  // The click returns while the switch is still running, so the busy state can be checked before
  // any events are pumped.
  EXPECT_EQ(switcher->switchingKey(), "bob");
  // While one switch runs, no other can start.
  EXPECT_FALSE(switcher->switchButton("cat")->isEnabled());
  EXPECT_FALSE(switcher->switchButton("bob")->isEnabled());
  // The shell starts at /projects/p1, as the failed switch below confirms, so reaching "/" marks
  // the end of the switch.
  ASSERT_TRUE(testing::pumpUntil([&] { return shell.router()->location() == QUrl("/"); }));

  EXPECT_EQ(server_.lastRequest().target, "/config");
  EXPECT_EQ(appConfig()->apiUrl(), server_.baseUrl().toStdString());
  // This domain occurs only in the server's /config answer, so the value shows that the answer was
  // applied.
  EXPECT_EQ(appConfig()->studioUrl(), "https://studio.other.test");
  EXPECT_EQ(auth::TandrelAuth::current().getAccessToken(), "t-bob");
  EXPECT_EQ(testing::readJsonFile(file_)["active_user_id"], "bob");
  // The fixture stored "p1"; a successful switch removes it, whereas a failed one keeps it.
  EXPECT_FALSE(store_.get("last_project_id"));
  auto toasts = ToastHost::of(shell.window())->toasts();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_TRUE(toasts[0]->findChild<QLabel*>()->text().startsWith("Active profile: Bob Test"));
  EXPECT_FALSE(openDialog(shell.window()));
  // The sign-in is reached through a static accessor and not through the fixture, so bob is
  // cleared here to keep him out of later tests.
  auth::TandrelAuth::current().setUser(std::nullopt);
}

TEST_F(ProfileSwitcherTest, AFailedSwitchKeepsTheDialogOpenAndTheFileUntouched) {
  writeProfiles();
  ShellWindow shell;
  auto* switcher = open(shell);
  ASSERT_TRUE(switcher);
  // Another tool signs "cat" out while the list is shown.
  auto settings = testing::readJsonFile(file_);
  // The list was loaded before this edit and still offers "cat", so the switch can only fail by
  // looking at the file again.
  settings["users"]["cat"]["session"].erase("access_token");
  testing::writeText(file_, settings.dump(2));
  // Kept as text rather than parsed JSON, so even a rewrite with equal content but other
  // formatting would be noticed.
  const auto before = testing::readText(file_);

  testing::click(switcher->switchButton("cat"));
  // switchingKey() becomes empty when the attempt ends, whatever its outcome; the checks below
  // tell which it was.
  ASSERT_TRUE(testing::pumpUntil([&] { return !switcher->switchingKey(); }));
  EXPECT_EQ(switcher->alertText(), "Unable to switch profile: Unable to activate profile cat.");
  EXPECT_EQ(testing::readText(file_), before);
  EXPECT_TRUE(openDialog(shell.window()));
  EXPECT_EQ(shell.router()->location(), QUrl("/projects/p1"));
  EXPECT_EQ(store_.get("last_project_id"), "p1");
  // The user can pick another profile.
  EXPECT_TRUE(switcher->switchButton("bob")->isEnabled());
  testing::click(buttonWithText(openDialog(shell.window()), "Close"));
  EXPECT_FALSE(openDialog(shell.window()));
}

// Broken JSON has to end in the failed phase with the file left as it is, since rewriting it would
// lose whatever the user had saved.
TEST_F(ProfileSwitcherTest, AnUnreadableFileIsShownAndNeverRewritten) {
  testing::writeText(file_, "{ not json");
  ShellWindow shell;
  auto* switcher = open(shell);
  ASSERT_TRUE(switcher);
  EXPECT_EQ(switcher->phase(), SharedProfileSwitcherDialog::Phase::failed);
  EXPECT_TRUE(switcher->alertText().startsWith("Unable to read profiles: "));
  EXPECT_EQ(testing::readText(file_), "{ not json");
}

// writeProfiles() is not called, so the directory exists but the settings file does not. That
// counts as an empty list with a hint.
TEST_F(ProfileSwitcherTest, WithoutSavedProfilesItSaysSo) {
  ShellWindow shell;
  auto* switcher = open(shell);
  ASSERT_TRUE(switcher);
  EXPECT_TRUE(switcher->snapshot().profiles.empty());
  bool found = false;
  for (auto* label : switcher->findChildren<QLabel*>()) {
    found = found || label->text().startsWith("No saved profiles were found.");
  }
  EXPECT_TRUE(found);
}

TEST(ProjectSwitcherTest, ListsTheServersProjectsAndReportsTheChoice) {
  TestAccountServer server;
  // The third project has no name on purpose; its row must show "Missing Project".
  server.answer("GET", "/accounts/projects",
                HttpAnswer::json(200, {{"projects", {{{"id", "p1"}, {"name", "Alpha"}},
                                                     {{"id", "p2"}, {"name", "Beta"}},
                                                     {{"id", "p3"}}}}}));
  auto projects = testing::waitFor(Tandrel(server.baseUrl().toStdString(), "t").listProjects());
  ASSERT_EQ(projects.size(), 3u);

  QWidget window;
  window.resize(800, 600);
  window.show();
  // Both callbacks append to one log, so its final content also proves that dismissing a dialog
  // called neither of them.
  std::vector<std::string> calls;
  auto onNew = [&] { calls.push_back("new"); };
  auto onSwitch = [&](const Json& project) { calls.push_back("switch " + project["id"].get<std::string>()); };

  auto chosen = showSwitchProjectDialog(&window, "p1", onNew, onSwitch, projects);
  auto rows = findDescendants<ProjectListItem>(shell_test::openDialog(&window));
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0]->name(), "Alpha");
  EXPECT_TRUE(rows[0]->isCurrent());
  EXPECT_TRUE(rows[0]->isBold());
  EXPECT_EQ(rows[2]->name(), "Missing Project");
  EXPECT_FALSE(rows[1]->isBold());
  testing::hover(rows[1]);
  EXPECT_TRUE(rows[1]->isBold());
  // The current project's row does nothing, the dialog's own text neither.
  testing::click(rows[0]);
  EXPECT_TRUE(shell_test::openDialog(&window));
  for (auto* label : shell_test::openDialog(&window)->findChildren<QLabel*>()) {
    if (label->text() == "Select a project to switch to:") testing::click(label);
  }
  // This point is relative to the dialog, so it hits the card's own padding and must not dismiss
  // it. The same offset relative to the window, used further down, lands on the scrim.
  testing::click(shell_test::openDialog(&window), Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_TRUE(shell_test::openDialog(&window));
  EXPECT_FALSE(chosen.isDone());
  testing::click(rows[2]);
  testing::waitFor(chosen);
  EXPECT_EQ(calls, std::vector<std::string>{"switch p3"});

  auto fresh = showSwitchProjectDialog(&window, "p1", onNew, onSwitch, projects);
  testing::click(buttonWithText(shell_test::openDialog(&window), "New Project"));
  // Each dialog is waited for before the next one opens, so openDialog() finds the intended one.
  testing::waitFor(fresh);
  auto dismissed = showSwitchProjectDialog(&window, "p1", onNew, onSwitch, projects);
  testing::click(buttonWithText(shell_test::openDialog(&window), "Cancel"));
  testing::waitFor(dismissed);
  // A press on the scrim outside the card dismisses it too.
  auto outside = showSwitchProjectDialog(&window, "p1", onNew, onSwitch, projects);
  testing::clickAt(testing::windowOf(&window), QPoint(4, 4));
  testing::waitFor(outside);
  // Cancel and the scrim completed their dialogs without adding an entry.
  EXPECT_EQ(calls, (std::vector<std::string>{"switch p3", "new"}));
  shell_test::flushDeletes();
}

}  // namespace
}  // namespace tandrel::studio
