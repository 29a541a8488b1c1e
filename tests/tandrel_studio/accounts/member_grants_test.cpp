// The members tab, the grant lists and their dialogs, against the test
// account server; the invite plan and the role-button bodies as tables.

#include "accounts_test_support.h"

#include "components/code_editor/code_editor.h"
#include "components/forms/select_users.h"
#include "components/ui/badge.h"
#include "components/ui/menu_button.h"
#include "components/ui/searchable_select.h"
#include "components/ui/toast.h"
#include "tandrel_studio/accounts/add_room_grant_dialog.h"
#include "tandrel_studio/accounts/agent_room_grants.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/member_roles.h"
#include "tandrel_studio/accounts/project_members.h"
#include "tandrel_studio/accounts/room_grants.h"
#include "tandrel_studio/accounts/services/permissions_editor.h"
#include "tandrel_studio/accounts/user_name.h"
#include "tandrel_studio/shell/elided_label.h"
#include "tandrel_studio/shell/paging_footer.h"

#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>
#include <QLineEdit>
#include <QListWidget>

namespace tandrel::studio {
namespace {

using namespace accounts_test;

// All paths carry the project id p1, so a view opened in these tests must be given "p1" as well,
// or its requests match no prepared answer and no recorded path.
const QByteArray kUsersPath = "/accounts/projects/p1/users";
const QByteArray kGrantsPath = "/accounts/projects/p1/room-grants";
const QByteArray kLobbyGrantsPath = "/accounts/projects/p1/room-grants/by-room/lobby";
const QByteArray kAgentGrantsPath = "/accounts/projects/p1/agent-room-grants";

// Builds a full member record whose fields in extra replace the defaults, types included:
// {{"is_admin", "true"}} swaps the boolean for a string. The names derive from the id, so "me"
// gives the first name "Fme" that the cell checks look for.
Json memberJson(const std::string& id, const std::string& email, Json extra = Json::object()) {
  Json member = {{"id", id},          {"email", email},           {"first_name", "F" + id},
                 {"last_name", "L" + id}, {"is_admin", false},      {"is_developer", false},
                 {"can_create_rooms", false}, {"can_create_agents", false}, {"can_use_llm_proxy", true}};
  member.update(extra);
  return member;
}

// The room id is the name with "id-" in front, so "lobby" becomes "id-lobby". The delete path and
// the room_id values expected further down rely on this pairing.
Json grantJson(const std::string& room, const std::string& user, const ApiScope& scope = ApiScope::userDefault()) {
  return {{"room", {{"id", "id-" + room}, {"name", room}}}, {"user_id", user}, {"permissions", scope.toJson()}};
}

TEST(MemberRolesTest, ARoleButtonTurnsItsFlagOverAndSendsTheOthersAsTheyAre) {
  // One flag is a real boolean and the other the string "true". Only the boolean counts as set
  // when flags are flipped or buttons labelled, while the cell text shows both the same way.
  const ProjectMember member =
      ProjectMember::fromJson(memberJson("u2", "b@x.io", {{"is_developer", true}, {"is_admin", "true"}}));
  // The expected values run in the order admin, developer, rooms, agents, LLM proxy. The member
  // starts as false, true, false, false, true, so flipping is_developer gives false, false, false,
  // false, true. The proxy flag is not among the keys flipped here, yet it has to come through
  // unchanged in each result.
  const struct {
    const char* key;
    MemberFlags expected;
  } cases[] = {{"is_admin", {true, true, false, false, true}},
               {"is_developer", {false, false, false, false, true}},
               {"can_create_rooms", {false, true, true, false, true}},
               {"can_create_agents", {false, true, false, true, true}}};
  for (const auto& c : cases) EXPECT_EQ(flippedMemberFlags(member, c.key), c.expected) << c.key;
  EXPECT_EQ(memberRoleLabel(member, kMemberRoleButtons[0]), "Make Admin") << "\"true\" as text is not set";
  EXPECT_EQ(memberRoleLabel(member, kMemberRoleButtons[1]), "Remove Developer");
  EXPECT_EQ(memberCellText(member, "is_admin"), "true") << "shown as the text it is";
  EXPECT_EQ(memberCellText(member, "is_developer"), "true");
  // An empty string and null both become a dash, but false does not, because it is a value and not
  // a gap. Arrays and objects are shown as compact JSON without blanks.
  for (const auto& [value, shown] : std::vector<std::pair<Json, QString>>{
           {"", "—"}, {nullptr, "—"}, {"Ann", "Ann"}, {12, "12"}, {-1.5, "-1.5"}, {false, "false"},
           {Json::array({"a", 1}), R"(["a",1])"}, {Json{{"k", "v"}}, R"({"k":"v"})"}}) {
    EXPECT_EQ(memberCellText(ProjectMember::fromJson({{"first_name", value}}), "first_name"), shown) << value.dump();
  }
  // A field that is absent from the record reads the same as one that is null or empty.
  EXPECT_EQ(memberCellText(ProjectMember::fromJson(Json::object()), "email"), "—");
}

TEST(InvitePlanTest, TheDialogFillsANarrowWindowElseKeepsItsSizeWithinTheHeight) {
  // The rows sit on both sides of each limit. From a width of 640 on, the dialog is 512 wide and
  // as high as the area less 100, up to 600: 560 gives 460, while 700 and 701 both give 600. At
  // 639 and below it takes the whole area, whatever the height.
  const struct {
    QSize area, expected;
  } cases[] = {{{1000, 800}, {512, 600}}, {{1000, 701}, {512, 600}}, {{1000, 700}, {512, 600}},
               {{1000, 560}, {512, 460}}, {{640, 800}, {512, 600}},  {{639, 800}, {639, 800}},
               {{560, 500}, {560, 500}}};
  for (const auto& c : cases) {
    EXPECT_EQ(addRoomGrantDialogSize(c.area), c.expected) << c.area.width() << "x" << c.area.height();
  }
}

TEST(InvitePlanTest, MembersGetGrantsAndNonMembersDependOnWhoInvites) {
  const InviteMembers members = {{"ann@x.io", {"u1", "Ann@x.io", false}}, {"bob@x.io", {"u2", "bob@x.io", true}}};
  const std::set<std::string> granted = {"u2"};
  const struct {
    QStringList addresses;
    bool administrator;
    QStringList nonMembers, addToProject, grant;
  } cases[] = {
      // The address goes out as typed, matched to the member in any case.
      {{"ANN@X.IO"}, false, {}, {}, {"ANN@X.IO"}},
      // Already granted: nothing is sent for it.
      {{"bob@x.io"}, false, {}, {}, {}},
      {{"new@x.io", "ann@x.io", "other@x.io"}, false, {"new@x.io", "other@x.io"}, {}, {"ann@x.io"}},
      {{"new@x.io", "ann@x.io"}, true, {"new@x.io"}, {"new@x.io"}, {"new@x.io", "ann@x.io"}},
  };
  for (const auto& c : cases) {
    const InvitePlan plan = planInvite(c.addresses, members, granted, c.administrator);
    EXPECT_EQ(plan.nonMembers, c.nonMembers) << c.addresses.join(",").toStdString();
    EXPECT_EQ(plan.addToProject, c.addToProject) << c.addresses.join(",").toStdString();
    EXPECT_EQ(plan.grant, c.grant) << c.addresses.join(",").toStdString();
  }
  // Addresses are trimmed, blanks and repeats dropped, and the text still in the field comes last.
  // Here five pieces of input leave three addresses.
  EXPECT_EQ(inviteAddresses({" a@x.io ", "", "a@x.io", "b@x.io"}, " c@x.io  "), (QStringList{"a@x.io", "b@x.io", "c@x.io"}));
  EXPECT_EQ(inviteAddresses({"a@x.io"}, "not an address"), QStringList{"a@x.io"}) << "typed text must be an address";
  EXPECT_EQ(inviteAddresses({}, "a@x.io"), QStringList{"a@x.io"});
  EXPECT_EQ(nonMemberWarning({"n@x.io", "m@x.io"}),
            "The following email addresses (n@x.io, m@x.io) are not project members. Adding them to the room will "
            "add them as members to the project.");
  // With no strangers the warning is an empty string, so callers need no separate check for an
  // empty list.
  EXPECT_EQ(nonMemberWarning({}), "");
}

TEST(ChosenAgentsTest, SelectionAndTypedTextNameOfferedAgentsOnce) {
  // Two offered agents share the name scout. People choose by name but grants go out by id, so the
  // tie has to be settled in one fixed way: a3, the later one, wins.
  const std::vector<ManagedAgent> offered = {{"scout", "a1", {}}, {"Writer", "a2", {}}, {"scout", "a3", {}}};
  const auto ids = [](const std::vector<ManagedAgent>& agents) {
    std::vector<std::string> out;
    for (const auto& agent : agents) out.push_back(agent.id);
    return out;
  };
  EXPECT_EQ(ids(chosenAgents(offered, {"scout"}, "")), std::vector<std::string>{"a3"}) << "the later of equal names";
  // The result follows the order of selection, not the order of the offer. The repeated Writer and
  // the typed scout, trimmed of its blanks, add nothing new.
  EXPECT_EQ(ids(chosenAgents(offered, {"Writer", "scout", "Writer"}, " scout ")), (std::vector<std::string>{"a2", "a3"}));
  EXPECT_EQ(ids(chosenAgents(offered, {}, "Writer")), std::vector<std::string>{"a2"});
  const struct {
    QStringList selected;
    const char* typed;
    const char* message;
  } refused[] = {{{}, "  ", "Exception: Select at least one agent."},
                 {{"scout"}, "writer", "Exception: Unknown agent: writer"}};
  // Typed names are matched by exact case: "writer" is refused although "Writer" is offered, and
  // the valid selection of scout next to it does not save the call. Text made only of blanks
  // counts as nothing typed.
  for (const auto& c : refused) {
    try {
      (void)chosenAgents(offered, c.selected, c.typed);
      // Reached only if the call above did not throw, which makes a missing refusal a test
      // failure.
      ADD_FAILURE() << c.message;
    } catch (const std::exception&) {
      // std::current_exception yields the exception only while it is being handled, so this call
      // has to stay inside the catch block.
      EXPECT_EQ(failureText(std::current_exception()), c.message);
    }
  }
}

// Holds what the interface tests share: a signed-in user "me", helpers that open a view and wait
// for its list, and helpers that read a cell or use a row's menu.
class MemberGrantsTest : public AccountsFixture {
protected:
  MemberGrantsTest() {
    // The profile store and the signed-in user are reached through shared accessors and outlive a
    // single test. Without the clearing, a profile fetched by one test could answer for the same
    // id in the next, and the request counts would be wrong.
    UserProfiles::shared().clear();
    auth::TandrelAuth::current().setUser(Json{{"id", "me"}, {"email", "me@x.io"}});
  }
  // Signs out again so that "me" does not leak into whichever test runs next in this process.
  ~MemberGrantsTest() override { auth::TandrelAuth::current().setUser(std::nullopt); }

  // Reads a cell's text whether the table holds plain text or a widget. It returns "?" for a list
  // that does not exist yet or a widget it does not know, so a polling condition simply stays
  // false until the real text is there.
  template <class Row>
  static QString cell(StudioList<Row>* list, int row, int column) {
    if (!list) return QStringLiteral("?");
    if (auto text = list->table()->cellText(row, column)) return *text;
    auto* view = list->table()->cellView(row, column);
    // Takes the full text and not the visible one, which may be cut short in a narrow column.
    if (auto* label = dynamic_cast<ElidedLabel*>(view)) return label->fullText();
    if (auto* name = dynamic_cast<UserName*>(view)) return name->text();
    return QStringLiteral("?");
  }
  template <class Row>
  void chooseRowEntry(StudioList<Row>* list, int row, const QString& entry) {
    // The menu is the last column: 7 on the members page, 2 in the grant lists.
    const int menuColumn = std::is_same_v<Row, MemberRecord> ? 7 : 2;
    ShadMenuButton* menu = nullptr;
    // Polls because the cell's widget may not exist yet. The menu button is either the cell widget
    // itself or somewhere inside it, so both are tried. A failed ASSERT leaves only this helper,
    // not the test that called it, and it needs the void return type.
    ASSERT_TRUE(testing::pumpUntil([&] {
      auto* view = list->table()->cellView(row, menuColumn);
      menu = dynamic_cast<ShadMenuButton*>(view);
      if (!menu && view) menu = findDescendant<ShadMenuButton>(view);
      return menu != nullptr;
    }));
    testing::click(menu->trigger());
    // The entry is looked up from the window and not from the cell, since an opened menu is not
    // part of the row.
    ASSERT_TRUE(press(window(), entry)) << entry.toStdString();
  }
  // Prepares the answer first and shows the page second, because the page asks for its members as
  // it opens. total is independent of the number of members given, so a test can pretend that more
  // pages exist. Being non-void, the helper can only use EXPECT.
  ProjectMembers* openMembers(std::vector<Json> members, int total = 2) {
    server.answer("GET", kUsersPath, HttpAnswer::json(200, {{"users", members}, {"total", total}}));
    auto* page = show<ProjectMembers>([this] { return new ProjectMembers(client(), "p1"); });
    EXPECT_TRUE(testing::pumpUntil([&] { return page->page()->list()->items().size() == members.size(); }));
    return page;
  }
  // Opens the grants of the room lobby and returns once the inner list exists. The user names in
  // its rows come from separate profile requests and may still be empty then, so tests that need
  // them poll cell().
  EditRoomGrants* openRoom(std::vector<Json> grants) {
    server.answer("GET", kLobbyGrantsPath, HttpAnswer::json(200, {{"room_grants", grants}}));
    auto* view = show<EditRoomGrants>([this] {
      RoomGrantsParams params;
      // Name first, then id; both have to agree with what grantJson builds for "lobby".
      params.room = Room{"lobby", "id-lobby", {}, {}};
      params.projectId = "p1";
      params.client = client();
      return new EditRoomGrants(std::move(params));
    });
    EXPECT_TRUE(testing::pumpUntil([&] { return view->list()->list() != nullptr; }));
    return view;
  }
};

TEST_F(MemberGrantsTest, MembersListTheirCellsAndFilterOnSubmit) {
  // The second record lacks an e-mail and has an empty first name, and the total of 130 is far
  // above the two rows sent.
  auto* page = openMembers({memberJson("me", "me@x.io"), Json{{"id", "u2"}, {"is_admin", "true"}, {"first_name", ""}}}, 130);
  auto* list = page->page()->list();
  const auto first = requestsTo("GET", kUsersPath);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(queryValue(first[0], "count"), "100");
  // Without a filter the parameter is left out altogether, not sent empty.
  EXPECT_FALSE(QUrlQuery(QString::fromUtf8(first[0].query())).hasQueryItem("filter"));
  EXPECT_EQ(cell(list, 0, 0), "Fme");
  EXPECT_EQ(cell(list, 0, 3), "false");
  EXPECT_EQ(cell(list, 1, 0), "—") << "an empty first name";
  EXPECT_EQ(cell(list, 1, 2), "—") << "no e-mail";
  EXPECT_EQ(cell(list, 1, 3), "true");
  // The range counts the rows that arrived, not the page size of 100 that was asked for.
  EXPECT_EQ(list->footer()->rangeText(), "1 - 2 of 130");

  testing::type(list->filterField(), "   ");
  testing::pressKey(list->filterField(), Qt::Key_Return);
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo("GET", kUsersPath).size() == 2; }));
  EXPECT_FALSE(QUrlQuery(QString::fromUtf8(requestsTo("GET", kUsersPath)[1].query())).hasQueryItem("filter"))
      << "blanks list everyone";
  // The three blanks from the step before are still in the field and the new text goes after them,
  // so the filter becomes "   ann". It is sent untrimmed, even though a filter of blanks alone is
  // dropped.
  testing::type(list->filterField(), "ann");
  testing::pressKey(list->filterField(), Qt::Key_Return);
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo("GET", kUsersPath).size() == 3; }));
  // A blank may be written as a plus sign in a query, so plus signs are turned back before
  // comparing.
  EXPECT_EQ(queryValue(requestsTo("GET", kUsersPath)[2], "filter").replace('+', ' '), "   ann");
  // A new filter asks from the first row on.
  EXPECT_EQ(queryValue(requestsTo("GET", kUsersPath)[2], "offset"), "0");
}

TEST_F(MemberGrantsTest, RemovalRefusesOneselfAndAsksBeforeRemovingAnother) {
  auto* page = openMembers({memberJson("me", "me@x.io"), memberJson("u2", "b@x.io")});
  auto* list = page->page()->list();
  chooseRowEntry(list, 0, "Remove Member");
  Dialog* refused = waitForDialog("MemberRemovalRefused");
  ASSERT_TRUE(refused);
  EXPECT_TRUE(labelWithText(refused, "You cannot remove yourself from the project"));
  refused->dismiss();
  // Waiting for the close matters: the same dialog name is awaited again below, and the old dialog
  // must not be taken for the new one.
  ASSERT_TRUE(waitUntilClosed("MemberRemovalRefused"));

  // The answer is set before the menu is used, so the confirmed removal meets the 403 straight
  // away.
  server.answer("DELETE", kUsersPath + "/u2", HttpAnswer::json(403, {{"detail", "the owner stays"}}));
  chooseRowEntry(list, 1, "Remove Member");
  ASSERT_TRUE(press(waitForDialog("DeleteConfirmation"), "Remove"));
  ToastHost* toasts = ToastHost::of(window());
  ASSERT_TRUE(testing::pumpUntil([&] { return !toasts->toasts().empty(); }));
  // The toast shows the server's body as compact JSON, not just the detail text.
  EXPECT_TRUE(labelWithText(toasts->toasts().back(), "{\"detail\":\"the owner stays\"}"));
  EXPECT_EQ(requestsTo("DELETE", kUsersPath + "/me").size(), 0u);
  EXPECT_EQ(requestsTo("GET", kUsersPath).size(), 1u) << "a refused removal reads nothing again";

  // With nobody signed in, the page cannot tell whether a row is the user's own, so it refuses
  // instead of asking. The DELETE count below stays at the one request from the earlier attempt.
  auth::TandrelAuth::current().setUser(std::nullopt);
  chooseRowEntry(list, 1, "Remove Member");
  refused = waitForDialog("MemberRemovalRefused");
  ASSERT_TRUE(refused);
  EXPECT_TRUE(labelWithText(refused, "Unable to tell who is signed in"));
  EXPECT_EQ(requestsTo("DELETE", kUsersPath + "/u2").size(), 1u);
}

TEST_F(MemberGrantsTest, RoleButtonsFlipTheSharedRecordAndAreAbsentOnOnesOwnSheet) {
  auto* page = openMembers({memberJson("me", "me@x.io"), memberJson("u2", "b@x.io", {{"is_admin", "true"}})});
  auto* list = page->page()->list();
  server.answer("GET", kGrantsPath + "/by-user/u2", HttpAnswer::json(200, {{"room_grants", {grantJson("lobby", "u2")}}, {"total", 1}}));
  server.answer("PUT", kUsersPath + "/u2", HttpAnswer::json(500, {{"detail", "try later"}}));
  chooseRowEntry(list, 1, "Permissions...");
  Dialog* sheet = waitForDialog("EditUserSheet");
  ASSERT_TRUE(sheet);
  auto* grants = findDescendant<EditRoomGrants>(sheet);
  // The grant list and the role buttons are awaited together, since the checks below use both.
  ASSERT_TRUE(testing::pumpUntil([&] { return grants->list()->list() && grants->roleButtons().size() == 4; }));
  EXPECT_EQ(queryValue(requestsTo("GET", kGrantsPath + "/by-user/u2")[0], "limit"), "500");
  EXPECT_EQ(cell(grants->list()->list(), 0, 0), "lobby");
  // A scope equal to the default one is shown by its label, not by listing its parts.
  EXPECT_EQ(cell(grants->list()->list(), 0, 1), "User Default");
  QPushButton* admin = grants->roleButtons()[0];
  // The record holds "true" as a string, which does not count as set, so the button offers to make
  // the member an admin.
  EXPECT_EQ(admin->text(), "Make Admin");

  testing::click(admin);
  ToastHost* toasts = ToastHost::of(window());
  ASSERT_TRUE(testing::pumpUntil([&] { return !toasts->toasts().empty(); }));
  EXPECT_TRUE(labelWithText(toasts->toasts().back(), "Unable to update member: {\"detail\":\"try later\"}"));
  EXPECT_EQ(admin->text(), "Make Admin") << "a failed change keeps the record";

  // Takes the place of the 500 answer for the same path, so the second click succeeds.
  server.answer("PUT", kUsersPath + "/u2", HttpAnswer::json(200, Json::object()));
  testing::click(admin);
  // Reads the button from the view again and not through admin, so the check holds even if the
  // change replaces the widgets.
  ASSERT_TRUE(testing::pumpUntil([&] { return grants->roleButtons()[0]->text() == "Remove Admin"; }));
  // The request carries all five flags, not just the changed one. The proxy flag has no button but
  // must be sent along, and the string "true" has become a real boolean.
  EXPECT_EQ(requestsTo("PUT", kUsersPath + "/u2").back().jsonBody(),
            (Json{{"is_admin", true}, {"is_developer", false}, {"can_create_rooms", false}, {"can_create_agents", false},
                  {"can_use_llm_proxy", true}}));
  ASSERT_TRUE(testing::pumpUntil([&] { return cell(list, 1, 3) == "true"; })) << "the row shows the flag at once";
  // Still the single request from opening the page: a changed role does not reload the member
  // list.
  EXPECT_EQ(requestsTo("GET", kUsersPath).size(), 1u);
  sheet->dismiss();
  ASSERT_TRUE(waitUntilClosed("EditUserSheet"));

  server.answer("GET", kGrantsPath + "/by-user/me", HttpAnswer::json(200, {{"room_grants", Json::array()}, {"total", 0}}));
  chooseRowEntry(list, 0, "Permissions...");
  sheet = waitForDialog("EditUserSheet");
  grants = findDescendant<EditRoomGrants>(sheet);
  // There are no role buttons to wait for on one's own sheet, so the add button serves as the sign
  // that the view is ready. Checking for absence any earlier would pass for the wrong reason.
  ASSERT_TRUE(testing::pumpUntil([&] { return grants->list()->list() && grants->addButton(); }));
  EXPECT_TRUE(grants->roleButtons().empty());
  EXPECT_TRUE(labelWithText(sheet, "No room grants"));
}

TEST_F(MemberGrantsTest, AFailedAdditionStaysInTheDialogWithWhatWasTyped) {
  auto* page = openMembers({memberJson("me", "me@x.io")});
  server.answer("POST", kUsersPath, HttpAnswer::json(400, {{"detail", "not an address"}}));
  testing::click(page->addButton());
  Dialog* dialog = waitForDialog("AddProjectMemberDialog");
  ASSERT_TRUE(dialog);
  testing::type(findDescendant<QLineEdit>(dialog), "Zed@X.io");
  ASSERT_TRUE(press(dialog, "OK"));
  auto* alert = findDescendant<FormFailureAlert>(dialog);
  // The alert is in the dialog from the start and is empty until something fails, so the wait is
  // for its text and not for the widget.
  ASSERT_TRUE(testing::pumpUntil([&] { return !alert->text().isEmpty(); }));
  EXPECT_TRUE(alert->text().contains("not an address"));
  EXPECT_TRUE(dialog->isOpen());
  EXPECT_EQ(findDescendant<QLineEdit>(dialog)->text(), "Zed@X.io");
  // The address goes out with its capitals as typed, not in lower case.
  EXPECT_EQ(requestsTo("POST", kUsersPath)[0].jsonBody(),
            (Json{{"project_id", "p1"}, {"email", "Zed@X.io"}, {"invite_redirect_url", kStudioUrl.toStdString()}}));
}

TEST_F(MemberGrantsTest, TheEditSheetChangesOnlyTheGrantsPermissionsAndRefusesBrokenJson) {
  // Must be in place before the room opens, because the row asks for the profile of u1 as soon as
  // it is shown.
  server.answer("GET", "/accounts/profiles/u1", HttpAnswer::json(200, {{"id", "u1"}, {"email", "ann@x.io"}}));
  ApiScope storage;
  // Gives the scope one part only, so the permissions cell reads "storage" and not the default
  // label.
  storage.storage = StorageGrant{};
  auto* view = openRoom({grantJson("lobby", "u1", storage)});
  auto* list = view->list()->list();
  ASSERT_TRUE(testing::pumpUntil([&] { return cell(list, 0, 0) == "ann@x.io"; }));
  EXPECT_EQ(cell(list, 0, 1), "storage");
  chooseRowEntry(list, 0, "Edit");
  Dialog* sheet = waitForDialog("EditRoomGrantSheet");
  ASSERT_TRUE(sheet);
  auto* room = findDescendant<QLineEdit>(sheet, "GrantRoomName");
  EXPECT_TRUE(room->isReadOnly());
  auto* editor = findDescendant<PermissionsEditor>(sheet);
  auto* control = editor->editor()->control();
  testing::click(control);
  // Moves to the very end of the JSON, so that the comma breaks it without touching what is there
  // and one Backspace restores it exactly.
  testing::pressKey(control, Qt::Key_End, Qt::ControlModifier);
  testing::type(control, ",");
  ASSERT_TRUE(testing::pumpUntil([&] { return !editor->errorText().isEmpty(); }));
  QPushButton* save = buttonWithText(sheet, "Save Changes");
  EXPECT_FALSE(save->isEnabled()) << "broken JSON cannot be saved";
  testing::pressKey(control, Qt::Key_Backspace);
  ASSERT_TRUE(testing::pumpUntil([&] { return save->isEnabled(); }));

  // The last path segment is the plain word "unused"; which grant is meant is told by room_id and
  // user_id in the body.
  server.answer("PUT", kGrantsPath + "/unused", HttpAnswer::json(200, Json::object()));
  ASSERT_TRUE(press(sheet, "Save Changes"));
  ASSERT_TRUE(waitUntilClosed("EditRoomGrantSheet"));
  // The permissions equal the original scope, because the comma was taken out again before saving.
  EXPECT_EQ(requestsTo("PUT", kGrantsPath + "/unused").at(0).jsonBody(),
            (Json{{"room_id", "id-lobby"}, {"user_id", "u1"}, {"permissions", storage.toJson()}}));
  EXPECT_TRUE(requestsTo("POST", "/accounts/projects/p1/rooms").empty()) << "no room is made";
  // The second read of the grants shows that a successful save reloads the list.
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo("GET", kLobbyGrantsPath).size() == 2; }));
}

TEST_F(MemberGrantsTest, ARefusedDeleteKeepsTheConfirmationBehindDeleteFailed) {
  auto* view = openRoom({grantJson("lobby", "u1")});
  // The path names the room by id and then the user, while the question shown below names the room
  // by its name.
  server.answer("DELETE", kGrantsPath + "/id-lobby/u1", HttpAnswer::json(409, {{"detail", "in use"}}));
  chooseRowEntry(view->list()->list(), 0, "Delete");
  Dialog* question = waitForDialog("DeleteConfirmation");
  ASSERT_TRUE(question);
  EXPECT_TRUE(labelWithText(question, "Remove access to room \"lobby\"?"));
  ASSERT_TRUE(press(question, "Delete"));
  Dialog* failed = waitForDialog("DeleteFailed");
  ASSERT_TRUE(failed);
  // The question stays open under the failure message, and the list is not read again, since
  // nothing changed on the server.
  EXPECT_TRUE(question->isOpen());
  EXPECT_EQ(requestsTo("GET", kLobbyGrantsPath).size(), 1u);
}

TEST_F(MemberGrantsTest, InvitingAsANonAdministratorLeavesNonMembersOutAfterAsking) {
  server.answer("GET", kUsersPath, HttpAnswer::json(200, {{"users", {memberJson("me", "me@x.io"), memberJson("u1", "ann@x.io")}},
                                                          {"total", 2}}));
  server.setResponder([](const HttpRequest& request) -> std::optional<HttpAnswer> {
    if (request.path() != kUsersPath) return std::nullopt;
    const QString filter = queryValue(request, "filter");
    // The server's filter matches parts of addresses; only exact ones count.
    if (filter.compare("ANN@x.io", Qt::CaseInsensitive) == 0 || filter == "nn@x.io") {
      return HttpAnswer::json(200, {{"users", {memberJson("u1", "ann@x.io")}}, {"total", 1}});
    }
    // The dialog looks up the signed-in user by e-mail. This record has is_admin false, which
    // makes the invite a non-administrator's.
    if (filter == "me@x.io") return HttpAnswer::json(200, {{"users", {memberJson("me", "me@x.io")}}, {"total", 1}});
    return std::nullopt;
  });
  auto* view = openRoom({});
  ASSERT_TRUE(press(view, "Add Grant"));
  Dialog* dialog = waitForDialog("AddRoomGrantDialog");
  ASSERT_TRUE(dialog);
  QLineEdit* input = nullptr;
  // The picker and its field appear some time after the dialog, so the condition itself stores the
  // field in input once it is there.
  ASSERT_TRUE(testing::pumpUntil([&] {
    auto* picker = findDescendant<SelectUsers>(dialog);
    return (input = picker ? picker->input() : nullptr) != nullptr;
  }));
  // 512 × 600 in a window 1000 × 760; nearly the whole width of a narrow one.
  EXPECT_TRUE(testing::pumpUntil([&] { return dialog->size() == QSize(512, 600); }))
      << dialog->width() << "x" << dialog->height();
  // The area is the window less 32 in each direction. 560 gives 528, which is under 640, so the
  // dialog fills it: 528 by 728.
  window()->resize(560, 760);
  EXPECT_TRUE(testing::pumpUntil([&] { return dialog->size() == QSize(560 - 32, 760 - 32); }))
      << dialog->width() << "x" << dialog->height();
  window()->resize(1000, 760);
  testing::type(input, "new@x.io other@x.io nn@x.io ANN@x.io");
  ASSERT_TRUE(testing::pumpUntil([&] { return findDescendant<InlineAlert>(dialog, "NonMemberWarning")->isVisible(); }));
  server.answer("POST", kGrantsPath, HttpAnswer::json(200, Json::object()));
  ASSERT_TRUE(press(dialog, "Save"));
  Dialog* confirm = waitForDialog("NonMemberConfirmation");
  ASSERT_TRUE(confirm);
  EXPECT_TRUE(labelWithText(confirm, "Users are not in project"));
  ASSERT_TRUE(press(confirm, "Continue"));
  ASSERT_TRUE(waitUntilClosed("AddRoomGrantDialog"));
  const auto posts = requestsTo("POST", kGrantsPath);
  // One request for four addresses: the three strangers are left out, and the check on kUsersPath
  // below shows that they were not added to the project either.
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].jsonBody()["email"], "ANN@x.io") << "sent as typed";
  EXPECT_EQ(posts[0].jsonBody()["room_id"], "id-lobby");
  EXPECT_EQ(posts[0].jsonBody()["invite_redirect_url"], kStudioUrl.toStdString());
  EXPECT_TRUE(requestsTo("POST", kUsersPath).empty());
}

TEST_F(MemberGrantsTest, AnAdministratorsInviteAddsNonMembersAndReportsTheFirstFailure) {
  server.setResponder([](const HttpRequest& request) -> std::optional<HttpAnswer> {
    if (request.method == "GET" && request.path() == kUsersPath) {
      const QString filter = queryValue(request, "filter");
      // Here the signed-in user is an administrator. Any other address finds nobody, so a, b and c
      // are all strangers.
      if (filter == "me@x.io") {
        return HttpAnswer::json(200, {{"users", {memberJson("me", "me@x.io", {{"is_admin", true}})}}, {"total", 1}});
      }
      return HttpAnswer::json(200, {{"users", Json::array()}, {"total", 0}});
    }
    if (request.method == "POST" && request.path() == kGrantsPath) {
      // Only the middle one of the three grants is refused, which lets the test tell apart
      // stopping at a failure and carrying on.
      const bool refused = request.jsonBody()["email"] == "b@x.io";
      return HttpAnswer::json(refused ? 400 : 200, refused ? Json{{"detail", "b is blocked"}} : Json::object());
    }
    return std::nullopt;
  });
  server.answer("POST", kUsersPath, HttpAnswer::json(200, Json::object()));
  auto* view = openRoom({});
  ASSERT_TRUE(press(view, "Add Grant"));
  Dialog* dialog = waitForDialog("AddRoomGrantDialog");
  QLineEdit* input = nullptr;
  ASSERT_TRUE(testing::pumpUntil([&] {
    auto* picker = findDescendant<SelectUsers>(dialog);
    return (input = picker ? picker->input() : nullptr) != nullptr;
  }));
  testing::type(input, "a@x.io b@x.io c@x.io");
  // No confirmation is answered after this, unlike for the non-administrator: the strangers are
  // added without asking.
  ASSERT_TRUE(press(dialog, "Save"));
  auto* alert = findDescendant<FormFailureAlert>(dialog);
  ASSERT_TRUE(testing::pumpUntil([&] { return !alert->text().isEmpty(); }));
  EXPECT_TRUE(alert->text().startsWith("HttpException: Failed to create room grant.")) << alert->text().toStdString();
  EXPECT_TRUE(dialog->isOpen());
  EXPECT_EQ(requestsTo("POST", kUsersPath).size(), 3u) << "each non-member is added to the project first";
  EXPECT_EQ(requestsTo("POST", kGrantsPath).size(), 3u) << "every grant request ran to its end";
  // Save can be pressed again after a failure, as the dialog stays open with its contents.
  EXPECT_TRUE(buttonWithText(dialog, "Save")->isEnabled());
}

TEST_F(MemberGrantsTest, AUserGrantNeedsARoomNameAndMakesTheRoomIfNeeded) {
  server.answer("GET", kGrantsPath + "/by-user/u2", HttpAnswer::json(200, {{"room_grants", Json::array()}, {"total", 0}}));
  auto member = std::make_shared<ProjectMember>(ProjectMember::fromJson(memberJson("u2", "b@x.io")));
  auto* view = show<EditRoomGrants>([this, member] {
    // Sets a member and no room, so the view lists one user's grants and the add dialog asks for a
    // room name instead of addresses.
    RoomGrantsParams params;
    params.projectId = "p1";
    params.member = member;
    params.client = client();
    return new EditRoomGrants(std::move(params));
  });
  ASSERT_TRUE(testing::pumpUntil([&] { return view->addButton() != nullptr; }));
  testing::click(view->addButton());
  Dialog* dialog = waitForDialog("AddRoomGrantDialog");
  // Saving with the name left empty is refused with a message in the dialog, which stays open for
  // the second try below.
  ASSERT_TRUE(press(dialog, "Save"));
  auto* alert = findDescendant<FormFailureAlert>(dialog);
  ASSERT_TRUE(testing::pumpUntil([&] { return !alert->text().isEmpty(); }));
  EXPECT_EQ(alert->text(), "Room name is required.");
  server.answer("POST", "/accounts/projects/p1/rooms", HttpAnswer::json(200, {{"id", "r9"}, {"name", "design"}}));
  server.answer("POST", kGrantsPath, HttpAnswer::json(200, Json::object()));
  testing::type(findDescendant<QLineEdit>(dialog, "GrantRoomName"), " design ");
  ASSERT_TRUE(press(dialog, "Save"));
  ASSERT_TRUE(waitUntilClosed("AddRoomGrantDialog"));
  EXPECT_EQ(requestsTo("POST", "/accounts/projects/p1/rooms").at(0).jsonBody()["name"], "design");
  // With this flag an existing room named design serves just as well as a new one.
  EXPECT_EQ(requestsTo("POST", "/accounts/projects/p1/rooms").at(0).jsonBody()["if_not_exists"], true);
  // The id r9 is known only from the answer to the room request, so the grant has to be sent after
  // it.
  EXPECT_EQ(requestsTo("POST", kGrantsPath).at(0).jsonBody(),
            (Json{{"room_id", "r9"}, {"user_id", "u2"}, {"permissions", ApiScope::userDefault().toJson()}}));
}

TEST_F(MemberGrantsTest, UserNamesShareRequestsAndRunAtMostEightAtATime) {
  std::vector<TestAccountServer::Reply> held;
  std::vector<std::string> heldIds;
  int mostInFlight = 0;
  // Keeps the reply to each profile request without answering it, so requests stay in flight until
  // the test lets them go. Returning false passes other paths on to the usual answers. The count
  // is taken at every arrival, and its peak is checked at the end.
  server.setDeferredResponder([&](const HttpRequest& request, const TestAccountServer::Reply& reply) {
    if (!request.path().startsWith("/accounts/profiles/")) return false;
    held.push_back(reply);
    heldIds.push_back(request.path().mid(int(qstrlen("/accounts/profiles/"))).toStdString());
    mostInFlight = std::max(mostInFlight, UserProfiles::shared().inFlight());
    return true;
  });
  // Answers by position of arrival, using the id recorded with it, because requests need not
  // arrive in row order. u3 is the one that gets refused.
  const auto answer = [&](std::size_t i) {
    const std::string& id = heldIds[i];
    held[i](id == "u3" ? HttpAnswer::json(403, {{"detail", "hidden"}})
                       : HttpAnswer::json(200, {{"id", id}, {"email", id + "@x.io"}}));
  };
  // Ten users; the last two rows repeat the first two.
  std::vector<Json> grants;
  for (int i = 0; i < 12; ++i) grants.push_back(grantJson("lobby", "u" + std::to_string(i % 10)));
  auto* view = openRoom(grants);
  // The added height gives twelve rows more room; the checks below read as far down as row 11.
  window()->resize(1000, 1200);
  auto* list = view->list()->list();
  // Eight are asked for; the network layer may hold some of them back.
  ASSERT_TRUE(testing::pumpUntil([&] { return UserProfiles::shared().inFlight() == 8 && !held.empty(); }));
  // The condition is never true, so this only runs the event loop for 200 ms and gives a ninth
  // request time to show up if the limit did not hold.
  testing::pumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(UserProfiles::shared().inFlight(), 8) << "the ninth waits for a free slot";
  EXPECT_LE(held.size(), 8u);
  // Each answer frees a slot for a waiting id, so the ninth and tenth requests can only arrive
  // while this loop is running.
  for (std::size_t i = 0; i < 10; ++i) {
    ASSERT_TRUE(testing::pumpUntil([&] { return held.size() > i; })) << i;
    answer(i);
  }
  // Row 11 repeats u1, since 11 % 10 is 1, and fills from the same request as row 1.
  ASSERT_TRUE(testing::pumpUntil([&] { return cell(list, 11, 0) == "u1@x.io" && cell(list, 9, 0) == "u9@x.io"; }));
  // A second quiet spell, so that a late repeated request would still be counted in the check
  // below.
  testing::pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(held.size(), 10u) << "each id is asked for once";
  EXPECT_LE(mostInFlight, 8);
  EXPECT_EQ(cell(list, 3, 0), "") << "a refused profile stays empty";
  EXPECT_EQ(cell(list, 10, 0), "u0@x.io");
}

TEST_F(MemberGrantsTest, AgentGrantsAreAddedForEveryChosenAgentWithTheSamePermissions) {
  // scout already has a grant in this room, which leaves writer and critic as the agents on offer.
  server.answer("GET", "/accounts/projects/p1/agent-room-grants/by-room/lobby",
                HttpAnswer::json(200, {{"agent_room_grants",
                                        {{{"agent", {{"id", "a1"}, {"name", "scout"}}},
                                          {"room", {{"id", "id-lobby"}, {"name", "lobby"}}},
                                          {"permissions", ApiScope::agentDefault().toJson()}}}}}));
  server.answer("GET", "/accounts/projects/p1/agents",
                HttpAnswer::json(200, {{"agents", {{{"id", "a1"}, {"name", "scout"}}, {{"id", "a2"}, {"name", "writer"}},
                                                   {{"id", "a3"}, {"name", "critic"}}}},
                                       {"total", 3}}));
  server.answer("POST", kAgentGrantsPath, HttpAnswer::json(200, Json::object()));
  auto* view = show<EditAgentRoomGrants>(
      [this] { return new EditAgentRoomGrants("p1", Room{"lobby", "id-lobby", {}, {}}, client()); });
  ASSERT_TRUE(testing::pumpUntil([&] { return view->list()->list() && view->addButton(); }));
  EXPECT_EQ(cell(view->list()->list(), 0, 0), "scout");
  EXPECT_EQ(cell(view->list()->list(), 0, 1), "Agent Default");
  testing::click(view->addButton());
  Dialog* dialog = waitForDialog("AddAgentRoomGrantDialog");
  SelectAgents* picker = nullptr;
  ASSERT_TRUE(testing::pumpUntil([&] { return (picker = findDescendant<SelectAgents>(dialog)) != nullptr; }));
  QLineEdit* input = picker->autocomplete()->input();
  testing::type(input, "scout");
  ASSERT_TRUE(press(dialog, "Add"));
  auto* alert = findDescendant<FormFailureAlert>(dialog);
  ASSERT_TRUE(testing::pumpUntil([&] { return !alert->text().isEmpty(); }));
  EXPECT_EQ(alert->text(), "Exception: Unknown agent: scout") << "an agent with a grant is not offered";
  EXPECT_TRUE(requestsTo("POST", kAgentGrantsPath).empty());

  testing::click(input);
  testing::pressKey(input, Qt::Key_End);
  // Five presses take out the five letters of "scout", which the refused attempt left in the
  // field.
  for (int i = 0; i < 5; ++i) testing::pressKey(input, Qt::Key_Backspace);
  testing::type(input, "WRI");
  // Suggestions ignore case, so "WRI" finds writer, whereas typed text that is added directly must
  // match a name exactly.
  ASSERT_TRUE(testing::pumpUntil([&] { return picker->autocomplete()->suggestions() == QStringList{"writer"}; }));
  // Return takes the suggestion into the selection and leaves the field free for the next name.
  testing::pressKey(input, Qt::Key_Return);
  ASSERT_TRUE(testing::pumpUntil([&] { return picker->controller().values() == QStringList{"writer"}; }));
  // critic is never picked from the suggestions. It stays as typed text and is added together with
  // the selected writer.
  testing::type(input, "critic");
  ASSERT_TRUE(press(dialog, "Add"));
  ASSERT_TRUE(waitUntilClosed("AddAgentRoomGrantDialog"));
  const auto posts = requestsTo("POST", kAgentGrantsPath);
  ASSERT_EQ(posts.size(), 2u);
  // A set, because the order in which the two requests arrive is not part of what is checked.
  std::set<std::string> agents;
  for (const auto& post : posts) {
    agents.insert(post.jsonBody()["agent_id"].get<std::string>());
    EXPECT_EQ(post.jsonBody()["permissions"], ApiScope::agentDefault().toJson());
    EXPECT_EQ(post.jsonBody()["room_id"], "id-lobby");
  }
  EXPECT_EQ(agents, (std::set<std::string>{"a2", "a3"}));
}

}  // namespace
}  // namespace tandrel::studio
