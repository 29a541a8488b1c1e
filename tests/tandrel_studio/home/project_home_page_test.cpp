/*
 * Runs the project home page in a window against a scripted account server and checks its
 * navigation items, the tab shown, its gates and the requests it makes. The fixture describes
 * project p1 as enabled and the user as a plain member; a test that needs something else replaces
 * that answer before it opens the page, since the first load already uses it. Answers arrive
 * through the event loop, so checks on loaded state first wait with pumpUntil. Neighbouring views
 * appear as NeighbourViewStandIn, which a test recognises by its name and the values handed to it.
 */
#include "home_test_support.h"

#include "tandrel_studio/shell/main_menu.h"
#include "tandrel_studio/shell/neighbour_views.h"
#include "tandrel_studio/shell/switch_project_dialog.h"

#include <gtest/gtest.h>

#include <QSplitter>

namespace tandrel::studio {
namespace {

using namespace home_test;

class ProjectHomePageTest : public ::testing::Test {
protected:
  void SetUp() override {
    server_.answer("GET", "/accounts/projects",
                   HttpAnswer::json(200, {{"projects", {projectJson("p1", "Alpha"), projectJson("p2", "Beta")}}}));
    answerRole("member", false);
    answerStatus(true);
    server_.answer("GET", "/accounts/projects/p1/room-grants/by-user/me",
                   HttpAnswer::json(200, {{"room_grants", Json::array()}, {"total", 0}}));
  }
  // A later answer for the same project replaces the earlier one, which is how a test overrides
  // the member role from SetUp. Role and developer flag are separate, so an admin need not be a
  // developer.
  void answerRole(const char* role, bool developer, const QByteArray& project = "p1") {
    server_.answer("GET", "/accounts/projects/" + project + "/role",
                   HttpAnswer::json(200, {{"role", role}, {"is_developer", developer}}));
  }
  void answerStatus(bool enabled) {
    server_.answer("GET", "/accounts/projects/p1/status", HttpAnswer::json(200, {{"enabled", enabled}}));
  }
  // Goes to the location and waits for the project selector, which appears once the project is
  // loaded. EXPECT is used because an ASSERT cannot leave a function that returns a value.
  ProjectHomePage* open(const QString& location) {
    window_.go(location);
    auto* page = window_.find<ProjectHomePage>();
    EXPECT_TRUE(page);
    EXPECT_TRUE(testing::pumpUntil([&] { return page->projectSelector() != nullptr; }));
    // This wait is left unchecked on purpose of the failed-role case: there just three items are
    // listed, so "more than three" is not reached and the wait runs out after two seconds. A test
    // that needs the role applied must check for it itself.
    testing::pumpUntil([&] { return requestsTo(server_, "/accounts/projects/p1/role") > 0 && page->navigationItems().size() > 3; }, 2s);
    return page;
  }
  QStringList items(ProjectHomePage* page) {
    QStringList texts;
    for (auto* item : page->navigationItems()) texts << item->itemText();
    return texts;
  }

  // The order of these members matters: they are destroyed in reverse, so the window goes first,
  // while the server and the store it works with still exist.
  auth::MemoryKeyValueStore store_;
  auth::ScopedLocalStore scopedStore_{store_};
  TestAccountServer server_;
  HomeWindow window_{server_};
};

TEST_F(ProjectHomePageTest, AMemberSeesTheirItemsWithRoomsSelectedAndTheProjectNamed) {
  auto* page = open("/projects/p1");
  EXPECT_EQ(page->currentTab(), "rooms");
  // The list is compared in order, so it fixes the position of the items as well as which ones a
  // member gets.
  EXPECT_EQ(items(page), (QStringList{"Rooms", "Agents", "Members & Roles", "Feeds", "LLM Proxy"}));
  EXPECT_TRUE(page->navigationItem("Rooms")->isSelected());
  EXPECT_FALSE(page->navigationItem("Agents")->isSelected());
  EXPECT_EQ(page->navigationItem("Rooms")->height(), 40);
  EXPECT_TRUE(page->projectSelector()->accessibleName() == "Alpha");
  EXPECT_FALSE(page->outOfCreditsNotice()->isVisible());
  ASSERT_TRUE(page->mainMenu());
  testing::click(page->mainMenu()->trigger());
  // The menu's entries are looked for after the click, and a known entry is awaited first. Without
  // that the missing "Account management" below would prove nothing, as the menu might not have
  // been filled yet.
  ASSERT_TRUE(testing::pumpUntil([&] { return page->mainMenu()->item("Change project") != nullptr; }));
  EXPECT_FALSE(page->mainMenu()->item("Account management"));
}

// Older or alternative names in the location lead to the same tab: "usage" gives "llm-proxy" and
// "registries" gives "registry". The same page is kept through all three locations, but its tab
// page is fetched again after each one.
TEST_F(ProjectHomePageTest, AliasesOpenTheirTabsAndAnUnknownTabSaysSo) {
  answerRole("admin", true);
  auto* page = open("/projects/p1/usage");
  EXPECT_EQ(page->currentTab(), "llm-proxy");
  EXPECT_TRUE(page->navigationItem("LLM Proxy")->isSelected());
  auto* standIn = dynamic_cast<NeighbourViewStandIn*>(page->tabPage());
  ASSERT_TRUE(standIn);
  EXPECT_EQ(standIn->name(), "LlmProxyPage");
  window_.go("/projects/p1/registries");
  EXPECT_EQ(page->currentTab(), "registry");
  standIn = dynamic_cast<NeighbourViewStandIn*>(page->tabPage());
  ASSERT_TRUE(standIn);
  EXPECT_EQ(standIn->name(), "RegistriesConfig");
  // The project key is compared as the last value handed over, so adding a value after it would
  // break this line.
  EXPECT_EQ(standIn->values().back(), (std::pair<QString, QString>{"project_key", "p1-key"}));
  window_.go("/projects/p1/nonsense");
  auto* invalid = dynamic_cast<CenteredText*>(page->tabPage());
  ASSERT_TRUE(invalid);
  EXPECT_EQ(invalid->text(), "Invalid tab");
}

TEST_F(ProjectHomePageTest, EveryNavigationAsksForTheProjectStatusAndRoleAgain) {
  auto* page = open("/projects/p1");
  // Counted after the page has opened, so that the single further request below can be put down to
  // the click.
  const auto before = requestsTo(server_, "/accounts/projects");
  testing::click(page->navigationItem("Feeds"));
  EXPECT_EQ(window_.location(), "/projects/p1/feeds");
  // The same page object serves the new tab; the navigation reloads its data without building a
  // new page.
  EXPECT_EQ(window_.find<ProjectHomePage>(), page);
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo(server_, "/accounts/projects") == before + 1; }));
  // Role and status are held to a lower bound, one request from opening and one from the click,
  // while the project list is held to exactly one more.
  EXPECT_TRUE(testing::pumpUntil([&] { return requestsTo(server_, "/accounts/projects/p1/role") >= 2; }));
  EXPECT_TRUE(testing::pumpUntil([&] { return requestsTo(server_, "/accounts/projects/p1/status") >= 2; }));
  EXPECT_TRUE(page->navigationItem("Feeds")->isSelected());
}

// Without a role the page falls back to the three items shown to everyone. The tabs can still be
// reached by their location, so they are gated as well: Sessions asks for a developer and Billing
// for an admin.
TEST_F(ProjectHomePageTest, AFailedRoleListsTheItemsForEveryoneAndGatesSessionsAndBilling) {
  server_.answer("GET", "/accounts/projects/p1/role", HttpAnswer::json(403, {{"detail", "no"}}));
  auto* page = open("/projects/p1/sessions");
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo(server_, "/accounts/projects/p1/role") > 0; }));
  // The request being counted does not mean its answer was handled; this lets queued work finish
  // before the items are read.
  testing::runQueued();
  EXPECT_EQ(items(page), (QStringList{"Rooms", "Agents", "LLM Proxy"}));
  auto* gate = dynamic_cast<CenteredText*>(page->tabPage());
  ASSERT_TRUE(gate);
  EXPECT_EQ(gate->text(), "Only developers can view this page");
  window_.go("/projects/p1/billing");
  gate = dynamic_cast<CenteredText*>(page->tabPage());
  ASSERT_TRUE(gate);
  EXPECT_EQ(gate->text(), "Only admins can view this page");
}

TEST_F(ProjectHomePageTest, AnAdminWithoutTheDeveloperFlagHasNoSessionsButBilling) {
  answerRole("admin", false);
  auto* page = open("/projects/p1/sessions");
  // "Integrations" is not among a member's items, so its appearance shows that the admin role has
  // been applied. After that the absence of "Sessions" means something.
  ASSERT_TRUE(testing::pumpUntil([&] { return page->navigationItem("Integrations") != nullptr; }));
  EXPECT_FALSE(page->navigationItem("Sessions"));
  EXPECT_EQ(dynamic_cast<CenteredText*>(page->tabPage())->text(), "Only developers can view this page");
  window_.go("/projects/p1/billing");
  auto* billing = dynamic_cast<NeighbourViewStandIn*>(page->tabPage());
  ASSERT_TRUE(billing);
  EXPECT_EQ(billing->name(), "Billing");
}

TEST_F(ProjectHomePageTest, OutOfCreditsShowsTheNoticeWhichOpensBilling) {
  // Must come before the page opens, as the notice depends on the status answer.
  answerStatus(false);
  auto* page = open("/projects/p1");
  ASSERT_TRUE(testing::pumpUntil([&] { return page->outOfCreditsNotice()->isVisible(); }));
  testing::click(page->outOfCreditsNotice());
  EXPECT_EQ(window_.location(), "/projects/p1/billing");
}

// The id is not in the project list, so there is no project to show, yet the menu and the switcher
// must still work as a way out. Neither listed project is marked as current.
TEST_F(ProjectHomePageTest, AStaleProjectIsNotFoundAndOffersTheSwitcher) {
  window_.go("/projects/gone");
  ASSERT_TRUE(testing::pumpUntil([&] { return labelWithText(window_.window(), "Project was not found") != nullptr; }));
  auto* page = window_.find<ProjectHomePage>();
  ASSERT_TRUE(page->mainMenu());
  testing::click(buttonWithText(window_.window(), "Switch Project"));
  ASSERT_TRUE(testing::pumpUntil([&] { return openDialog(window_.window()) != nullptr; }));
  auto rows = findDescendants<ProjectListItem>(openDialog(window_.window()));
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0]->name(), "Alpha");
  EXPECT_FALSE(rows[0]->isCurrent());
  EXPECT_FALSE(rows[1]->isCurrent());
}

TEST_F(ProjectHomePageTest, SwitchingToTheShownProjectWritesNothing) {
  auto* page = open("/projects/p1/feeds");
  testing::click(page->projectSelector());
  ASSERT_TRUE(testing::pumpUntil([&] { return openDialog(window_.window()) != nullptr; }));
  auto rows = findDescendants<ProjectListItem>(openDialog(window_.window()));
  ASSERT_EQ(rows.size(), 2);
  testing::click(rows[0]);
  // Gives a late navigation or write the chance to happen before both are ruled out.
  testing::runQueued();
  EXPECT_EQ(window_.location(), "/projects/p1/feeds");
  EXPECT_FALSE(store_.get("last_project_id"));
}

TEST_F(ProjectHomePageTest, ClickingAnotherProjectRemembersItAndOpensItsRooms) {
  // SetUp answers status and role for p1 alone, so the project switched to needs its own answers.
  server_.answer("GET", "/accounts/projects/p2/status", HttpAnswer::json(200, {{"enabled", true}}));
  answerRole("admin", true, "p2");
  auto* page = open("/projects/p1/feeds");
  testing::click(page->projectSelector());
  ASSERT_TRUE(testing::pumpUntil([&] { return openDialog(window_.window()) != nullptr; }));
  auto rows = findDescendants<ProjectListItem>(openDialog(window_.window()));
  ASSERT_EQ(rows.size(), 2);
  EXPECT_TRUE(rows[0]->isCurrent());
  testing::click(rows[1]);
  // The new location carries no tab: Feeds was open for p1, but p2 starts at its rooms.
  ASSERT_TRUE(testing::pumpUntil([&] { return window_.location() == "/projects/p2"; })) << window_.location().toStdString();
  EXPECT_EQ(store_.get("last_project_id").value_or(""), "p2");
  EXPECT_TRUE(testing::pumpUntil([&] { return openDialog(window_.window()) == nullptr; }));
  ASSERT_TRUE(testing::pumpUntil([&] {
    // The page is looked up on each try and not taken from above, because the switch may put
    // another page in its place.
    auto* shown = window_.find<ProjectHomePage>();
    return shown && shown->projectSelector() && shown->projectSelector()->accessibleName() == "Beta";
  }));
}

TEST_F(ProjectHomePageTest, AFailedProjectListFillsThePageWithItsText) {
  server_.answer("GET", "/accounts/projects", HttpAnswer::json(500, {{"detail", "down"}}));
  // Goes there directly instead of through open, which would wait for a project selector that does
  // not appear when the list fails.
  window_.go("/projects/p1");
  ASSERT_TRUE(testing::pumpUntil([&] {
    auto* text = window_.find<CenteredText>();
    return text && text->text().contains("Failed to list projects. Status code: 500");
  }));
  EXPECT_FALSE(window_.find<ProjectHomePage>()->projectSelector());
}

TEST_F(ProjectHomePageTest, TheNavigationPanelStartsAtAFifthWithinItsShares) {
  auto* page = open("/projects/p1");
  auto* panels = page->panels();
  ASSERT_TRUE(panels);
  // The panels have no width until the first layout, and the share below would be meaningless
  // before it.
  ASSERT_TRUE(testing::pumpUntil([&] { return panels->sizes().value(0) > 0; }));
  const double share = double(panels->sizes()[0]) / panels->width();
  EXPECT_NEAR(share, 0.2, 0.02);
  // The panel's upper limit is about three tenths of the whole. For a width of 1000 it starts near
  // 200 and its maximum must lie between 290 and 310; the margin absorbs rounding and the
  // splitter's handle.
  EXPECT_GE(panels->widget(0)->maximumWidth(), int(panels->width() * 0.29));
  EXPECT_LE(panels->widget(0)->maximumWidth(), int(panels->width() * 0.31));
}

}  // namespace
}  // namespace tandrel::studio
