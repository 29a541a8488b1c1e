/*
 * Drives the account menu in a real window with clicks and key presses, and checks the texts made
 * from a profile on their own as plain functions. The fixture fills a memory store and the shared
 * TandrelAuth::current(), so the menu that ShellWindow builds finds a signed-in user. A fixture
 * test makes its window, opens the menu and reads rows by title. Rows change with the page's
 * parameters and the state of the update controller, so rows are looked up after each change.
 */
#include "tandrel_studio/shell/main_menu.h"

#include "auth/auth_test_support.h"
#include "auth/key_value_store.h"
#include "auth/tandrel_auth.h"
#include "components/ui/popover.h"
#include "components/ui/popover_controller.h"
#include "components/ui/studio_fonts.h"
#include "desktop_updater/desktop_update_controller_scope.h"
#include "shell_test_support.h"
#include "support/fake_update_platform.h"

#include "support/window_input.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tandrel::studio {
namespace {

using shell_test::ShellWindow;

// Turns a braced list of fields into a present profile, to set it apart from the nullopt of a
// missing one in the table.
std::optional<Json> profile(Json fields) { return fields; }

TEST(MainMenuTextTest, DisplayLabelsAndInitials) {
  struct Case {
    std::optional<Json> profile;
    const char* label;
    const char* initials;
  };
  // A first or last name wins over the email, and a field that is not text, like the last name 7,
  // counts as absent. Initials of an email come from the part before the @: "ann__lee-x" gives A
  // and L, so the empty piece between the underscores is skipped. Names give at most two letters,
  // so "mary ann lee" becomes MA. Blank names fall through to "Account".
  const std::vector<Case> cases = {
      {std::nullopt, "Account", "A"},
      {profile({{"first_name", " ann "}, {"last_name", "lee"}}), "ann lee", "AL"},
      {profile({{"first_name", "ann"}, {"last_name", 7}, {"email", "x@y.z"}}), "ann", "A"},
      {profile({{"email", "ann.lee@example.com"}}), "ann.lee@example.com", "AL"},
      {profile({{"email", "ann__lee-x@example.com"}}), "ann__lee-x@example.com", "AL"},
      {profile({{"email", "annlee@example.com"}}), "annlee@example.com", "A"},
      {profile({{"email", "@example.com"}}), "@example.com", "@"},
      {profile({{"name", "mary ann lee"}}), "mary ann lee", "MA"},
      {profile({{"full_name", "Bo"}}), "Bo", "B"},
      {profile({{"name", "  "}, {"full_name", "  "}}), "Account", "A"},
      // A letter with a combining accent is one character.
      {profile({{"first_name", "e\u0301va"}, {"last_name", "\u00f8rsted"}}), "e\u0301va \u00f8rsted",
       "E\u0301\u00d8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(displayLabel(c.profile), QString::fromUtf8(c.label)) << c.label;
    EXPECT_EQ(initials(c.profile), QString::fromUtf8(c.initials)) << c.label;
  }
  // Text comes back trimmed; a number is not converted but gives an empty text.
  EXPECT_EQ(stringValue(profile({{"email", "  a@b  "}}), "email"), "a@b");
  EXPECT_EQ(stringValue(profile({{"email", 3}}), "email"), "");
}

// Member order matters: the scoped store refers to store_ and the environment entry to the path of
// home_, so each is declared after what it uses and goes away before it. The constructor's body
// runs once all four are in place.
class MainMenuTest : public ::testing::Test {
protected:
  MainMenuTest() {
    // Entries beside the tokens give the sign-out test something that must vanish with them.
    store_.set("last_project_id", "p1");
    store_.set("cv", "verifier");
    auto& auth = auth::TandrelAuth::current();
    auth.setAccessToken("access-1");
    auth.setRefreshToken("refresh-1");
    auth.setUser(Json{{"id", "u1"}, {"first_name", "Ann"}, {"last_name", "Lee"}, {"email", "ann@example.com"}});
  }
  // The auth object is shared by the tests, so a user left in it would still be signed in for the
  // next one.
  ~MainMenuTest() override { auth::TandrelAuth::current().setUser(std::nullopt); }

  std::vector<QString> titles(MainMenu* menu) {
    std::vector<QString> out;
    for (auto* row : menu->items()) out.push_back(row->title());
    return out;
  }

  auth::MemoryKeyValueStore store_;
  auth::ScopedLocalStore scopedStore_{store_};
  testing::TempDir home_;
  testing::ScopedEnv homeEnv_{"HOME", home_.path()};
};

TEST_F(MainMenuTest, ShowsTheAccountAndItsRowsWithoutAnUpdateRowHere) {
  ShellWindow shell;
  auto* menu = shell.menu();
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->trigger()->initials(), "AL");
  EXPECT_EQ(menu->trigger()->diameter(), 40);
  testing::click(menu);
  ASSERT_TRUE(menu->menuController().isOpen());
  // Lets the layout settle before sizes and positions are read.
  QApplication::processEvents();
  EXPECT_EQ(titles(menu), (std::vector<QString>{"Ann Lee", "Switch profile", "Sign out"}));
  auto* account = menu->items().front();
  EXPECT_EQ(account->subtitle(), "Signed in");
  EXPECT_FALSE(account->hasAction());
  EXPECT_EQ(menu->item("Sign out")->subtitle(), "Sign out of your account");
  const auto width = menu->popover()->width();
  EXPECT_GE(width, 320);
  EXPECT_LE(width, 420);
  // Top right corner of the drop-down under the avatar's bottom right corner.
  const QPoint avatarCorner = menu->mapToGlobal(QPoint(menu->width(), menu->height()));
  // Both corners are in screen coordinates, so they compare even though they belong to different
  // widgets: 8 pixels of gap below the avatar, and the same right edge.
  const QPoint menuCorner = menu->popover()->mapToGlobal(QPoint(menu->popover()->width(), 0));
  EXPECT_EQ(menuCorner.y() - avatarCorner.y(), 8);
  EXPECT_EQ(menuCorner.x(), avatarCorner.x());
  // The rows fill the drop-down.
  for (auto* row : menu->items()) EXPECT_EQ(row->width(), width) << row->title().toStdString();
  // A second press on the avatar closes it.
  testing::click(menu);
  EXPECT_FALSE(menu->menuController().isOpen());
}

TEST_F(MainMenuTest, PageRowsAppearWhenThePageGivesThem) {
  int changes = 0;
  MainMenu::Params params;
  // Only spaces count as no project name, so the account row falls back to "Signed in".
  params.projectName = "  ";
  params.onChangeProject = [&] { ++changes; };
  params.accountManagementUrl = QUrl("https://accounts.example.test/p1");
  ShellWindow shell(params);
  auto* menu = shell.menu();
  testing::click(menu);
  // The page's rows stand between the account and the rows that are there on every page tested
  // here.
  EXPECT_EQ(titles(menu), (std::vector<QString>{"Ann Lee", "Change project", "Account management", "Switch profile",
                                                "Sign out"}));
  EXPECT_EQ(menu->items().front()->subtitle(), "Signed in");  // a blank project name
  EXPECT_EQ(menu->item("Change project")->subtitle(), "Switch to a different project");
  EXPECT_EQ(menu->item("Account management")->subtitle(), "Manage billing & members");
  // The account row has no action: a click on it leaves the menu open.
  testing::click(menu->items().front());
  EXPECT_TRUE(menu->menuController().isOpen());
  // A row with an action runs it once and closes the drop-down, unlike the account row.
  testing::click(menu->item("Change project"));
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(menu->menuController().isOpen());
}

TEST_F(MainMenuTest, TheKeysOpenTheDropDownAndWalkTheRowsThatAct) {
  int changes = 0;
  MainMenu::Params params;
  params.onChangeProject = [&] { ++changes; };
  ShellWindow shell(params);
  auto* menu = shell.menu();
  testing::pressKey(menu, Qt::Key_Return);
  ASSERT_TRUE(menu->menuController().isOpen());
  // Later keys go to the window, and Qt hands them to the widget that has the focus, which moves
  // from row to row.
  QWindow* window = testing::windowOf(menu);
  // Gives an empty title when the focus is not on a row, so a lost focus fails the comparison and
  // dereferences nothing.
  auto focusedTitle = [] {
    auto* row = dynamic_cast<MainMenuItem*>(QApplication::focusWidget());
    return row ? row->title() : QString();
  };
  // The account row does nothing and is passed over.
  const struct {
    Qt::Key key;
    const char* expected;
  } walk[] = {{Qt::Key_Down, "Change project"}, {Qt::Key_Down, "Switch profile"}, {Qt::Key_Down, "Sign out"},
              {Qt::Key_Down, "Change project"}, {Qt::Key_End, "Sign out"},       {Qt::Key_Up, "Switch profile"},
              {Qt::Key_Home, "Change project"}};
  // Down from the last row wraps to the first one that acts; Home and End go to the first and last
  // of these.
  for (const auto& step : walk) {
    testing::pressKey(window, step.key);
    EXPECT_EQ(focusedTitle(), step.expected) << step.expected;
  }
  testing::pressKey(window, Qt::Key_Escape);
  EXPECT_FALSE(menu->menuController().isOpen());
  // Escape gives the focus back to the avatar, so the next key can open the drop-down again.
  EXPECT_TRUE(menu->hasFocus());
  // The first Down only opens the drop-down, the second reaches "Change project", and Space runs
  // it.
  testing::pressKey(menu, Qt::Key_Down);
  testing::pressKey(window, Qt::Key_Down);
  testing::pressKey(window, Qt::Key_Space);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(menu->menuController().isOpen());
}

TEST_F(MainMenuTest, TheUpdateRowFollowsTheControllerAndIsInertWhileBusy) {
  async::FakeClock clock;
  async::ScopedClock scopedClock(clock);
  ScopedDesktopUpdatePlatformSupport supported(true);
  auto platform = std::make_shared<tandrel::testing::FakeUpdatePlatform>();
  auto controller = std::make_shared<DesktopUpdateController>(
      DesktopUpdateConfig::fromSettings("com", "https://example.test/a.xml", ""), platform);
  ShellWindow shell;
  // The menu was built with the window, before this scope existed, so it has to find the
  // controller later, by the time it is opened.
  new DesktopUpdateControllerScope(controller, shell.window());
  auto* menu = shell.menu();
  menu->menuController().open();
  auto* row = menu->item("Check for updates");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->subtitle(), "Look for a newer desktop app");
  EXPECT_TRUE(row->hasAction());

  // The check stays pending until the fake platform answers, which holds the busy state still
  // while its row is read.
  controller->checkAndDownloadInBackground().ignore();
  // The title changes with the state, so the row is fetched again by its new title each time.
  row = menu->item("Checking for updates");
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->hasAction());
  platform->answerCheck({{"version", "2.0"}});
  row = menu->item("Restart to update");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->subtitle(), "Studio 2.0 is ready");
  EXPECT_EQ(row->icon(), icons::kRotateRestart);
  controller->dispose();
}

TEST_F(MainMenuTest, SigningOutEmptiesTheLocalStoreAndLeavesTheProfileWithoutTokens) {
  const auto file = home_.file(".tandrel/settings.json");
  std::filesystem::create_directories(home_.file(".tandrel"));
  // One user with a profile and a full session, so the test can tell what sign-out removes from
  // the file and what it keeps.
  testing::writeText(file, Json{{"active_user_id", "u1"},
                                {"users",
                                 {{"u1",
                                   {{"api_url", "https://api.example.test"},
                                    {"profile", {{"id", "u1"}, {"first_name", "Ann"}}},
                                    {"session",
                                     {{"access_token", "access-1"}, {"refresh_token", "refresh-1"},
                                      {"expires_at", 1800000000}, {"token_type", "Bearer"}}}}}}}}
                               .dump(2));
  ShellWindow shell;
  testing::click(shell.menu());
  ASSERT_TRUE(shell.menu()->item("Sign out"));
  testing::click(shell.menu()->item("Sign out"));
  EXPECT_TRUE(store_.entries().empty());
  EXPECT_FALSE(auth::TandrelAuth::current().user());
  EXPECT_EQ(shell.router()->location(), QUrl("/"));
  const auto json = testing::readJsonFile(file);
  // The user stays active and keeps the profile; the session loses both tokens and the expiry, and
  // only the token type is left.
  EXPECT_EQ(json["active_user_id"], "u1");
  EXPECT_EQ(json["users"]["u1"]["profile"]["first_name"], "Ann");
  EXPECT_EQ(json["users"]["u1"]["session"], Json({{"token_type", "Bearer"}}));
  // Runs the pending deferred deletes while the window and the fixture still exist.
  shell_test::flushDeletes();
}

}  // namespace
}  // namespace tandrel::studio
