/*
 * Drives the services page of a project, or of one room in it, against a scripted test server, and
 * checks both what the widgets show and which requests went out. An answer has to be registered
 * before the step that triggers its request, and because requests finish on the event loop, the
 * tests pump until a state is reached before they judge it. open() loads the page with three
 * sample services, chooseFromRowMenu() and sheetEditor() lead from a row to its editor sheet, and
 * retype() fills that editor. Counting the recorded requests then proves a reload, or that nothing
 * was sent.
 */
#include "tandrel_studio/accounts/accounts_test_support.h"
#include "tandrel_studio/accounts/credentials_test_support.h"

#include "components/code_editor/code_editor.h"
#include "components/code_editor/code_line_editing_controller.h"
#include "components/ui/badge.h"
#include "components/ui/menu_button.h"
#include "components/ui/searchable_select.h"
#include "components/ui/toast.h"
#include "tandrel_studio/accounts/new_service/new_service_dialog.h"
#include "tandrel_studio/accounts/project_services.h"
#include "tandrel_studio/accounts/services/service_spec_editor.h"
#include "tandrel_studio/path_router/route_registry.h"
#include "tandrel_studio/shell/neighbour_views.h"
#include "tandrel_studio/shell/studio_list_table.h"

#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>

namespace tandrel::studio {

// Declared outside the unnamed namespace below, because a declaration inside it would name a
// different function with internal linkage and fail to link. The last test calls it to register
// the view builders.
void registerAccountRoutes(RouteRegistry& registry);

namespace {

using namespace accounts_test;

const QByteArray kServicesProjectPath = "/accounts/projects/p1";
const QByteArray kServicesPath = "/accounts/projects/p1/services";
const QByteArray kServicesRoomPath = "/accounts/projects/p1/rooms/r1/services";
const QByteArray kServicesSecretsPath = "/accounts/projects/p1/secrets";
const QByteArray kServicesSettingsPath = "/accounts/projects/p1/settings";

// Builds a service as the server lists it. The keys of `more` are laid over the defaults one by
// one at the top level, so passing "metadata" would replace the whole object, name included, and
// not merge into it.
Json serviceJson(const std::string& id, const std::string& name, const Json& more = Json::object()) {
  Json spec = {{"version", "v1"}, {"kind", "Service"}, {"id", id}, {"metadata", {{"name", name}, {"annotations", Json::object()}}}};
  for (const auto& [key, value] : more.items()) spec[key] = value;
  return spec;
}

// The total equals the number of services given, so the answer describes a listing that fits on
// one page.
Json servicesAnswer(const std::vector<Json>& services) { return {{"services", services}, {"total", services.size()}}; }

class ProjectServicesTest : public AccountsFixture {
protected:
  // Registers the answers, shows the view and waits for two independent reads: the listing and the
  // project. Waiting for the listing alone would let a test look at the version select before the
  // project's settings arrived. The three default services cover a container, an external address
  // and neither of the two, in rows 0, 1 and 2.
  ProjectServices* open(std::optional<QString> room = std::nullopt, bool editable = true,
                        std::vector<Json> services = {
                            serviceJson("svc-1", "notebook", {{"container", {{"image", "registry.test/notebook:1"}}}}),
                            serviceJson("svc-2", "weather", {{"external", {{"url", "https://weather.test/mcp"}}}}),
                            serviceJson("svc-3", "bare")}) {
    // The region plays no part on the page. It is there so that a settings update can be checked
    // for sending back what it did not change.
    server.answer("GET", kServicesProjectPath,
                  HttpAnswer::json(200, {{"id", "p1"}, {"settings", {{"room_version", "2025.1"}, {"region", "eu"}}}}));
    // Mixed on purpose: one secret is not of type docker, and the docker ones arrive as b, a, C,
    // so both the filtering and the sorting of the editor's list show in the result.
    server.answer("GET", kServicesSecretsPath,
                  HttpAnswer::json(200, {{"secrets",
                                          {{{"id", "s1"}, {"type", "docker"}, {"name", "b"}},
                                           {{"id", "s2"}, {"type", "keys"}, {"name", "api"}},
                                           {{"id", "s3"}, {"type", "docker"}, {"name", "a"}},
                                           {{"id", "s4"}, {"type", "docker"}, {"name", "C"}}}}}));
    // Both listings are answered, whichever scope the view has, so a request to the wrong one
    // shows up in the request counts and not as a failed load.
    server.answer("GET", kServicesPath, HttpAnswer::json(200, servicesAnswer(services)));
    server.answer("GET", kServicesRoomPath, HttpAnswer::json(200, servicesAnswer(services)));
    auto* view = show<ProjectServices>(
        [this, room, editable] { return new ProjectServices(client(), "p1", room, editable); }, width_);
    // This has to be EXPECT, since the ASSERT macros return without a value and do not compile in
    // a function that returns a pointer.
    EXPECT_TRUE(testing::pumpUntil([&] { return view->page()->state().listing().isReady() && view->projectSettled(); }));
    return view;
  }
  // Tests take this count before a step and compare it afterwards, which tells a reload from the
  // first load.
  std::size_t listings(const QByteArray& path = kServicesPath) const { return requestsTo("GET", path).size(); }
  // Opens the menu in the row's third cell and presses an entry. The cell is looked up afresh on
  // each round, and the cast gives null until a menu button is there. The entry is searched from
  // the window, not from the row.
  void chooseFromRowMenu(ProjectServices* view, int row, const QString& entry) {
    ShadMenuButton* menu = nullptr;
    ASSERT_TRUE(testing::pumpUntil(
        [&] { return (menu = dynamic_cast<ShadMenuButton*>(view->page()->list()->table()->cellView(row, 2))) != nullptr; }));
    testing::click(menu->trigger());
    ASSERT_TRUE(press(window(), entry));
  }
  // The open service sheet's editor.
  ServiceSpecEditor* sheetEditor() {
    // Waits for the sheet to open, and returns null when none does, so callers assert on the
    // result before using it.
    Dialog* sheet = waitForDialog("ServiceSheet");
    return sheet ? findDescendant<ServiceSpecEditor>(sheet) : nullptr;
  }
  // Replaces the text through clicks and key presses, the way a user would, so the editor's own
  // change handling runs and the save button follows. Select all and Delete come first, otherwise
  // the new text would be added to the old.
  void retype(ServiceSpecEditor* editor, const QString& text) {
    auto* control = editor->editor()->control();
    testing::click(control);
    testing::pressKey(control, Qt::Key_A, Qt::ControlModifier);
    testing::pressKey(control, Qt::Key_Delete);
    testing::type(control, text);
  }
  // Looks the host up again on each round, because there may be none until a first toast is shown.
  // A match on any toast still on display is enough, so the text passed in should belong to the
  // step being checked.
  bool toastShows(const QString& text) {
    return testing::pumpUntil([&] {
      auto* host = ToastHost::of(window());
      if (!host) return false;
      for (auto* toast : host->toasts()) {
        if (labelWithText(toast, text)) return true;
      }
      return false;
    });
  }

  // Handed to show() by open(); the column width expected in the first test is measured at this
  // value.
  int width_ = 1000;
};

TEST_F(ProjectServicesTest, TheProjectPageListsServicesAndSavesWhatTheEditorShows) {
  auto* view = open();
  auto* list = view->page()->list();
  // The column count is asserted first, as the checks below read columns 0 and 1 by index.
  ASSERT_EQ(list->table()->content().columns.size(), 3u);
  EXPECT_EQ(columnTexts(list, 0), (QStringList{"notebook", "weather", "bare"}));
  // The second column takes the image of a container service, the address of an external one, and
  // the plain word "external" when the service has neither.
  EXPECT_EQ(columnTexts(list, 1), (QStringList{"registry.test/notebook:1", "https://weather.test/mcp", "external"}));
  EXPECT_EQ(list->table()->columnWidths().at(0), 300);
  ASSERT_TRUE(view->newButton());
  EXPECT_EQ(view->versionSelect()->value(), "2025.1") << "a version pinned elsewhere shows as it is";
  EXPECT_TRUE(view->updateButton()->isEnabled());

  testing::click(list->table()->cellView(0, 0));
  ServiceSpecEditor* editor = sheetEditor();
  ASSERT_TRUE(editor);
  QStringList secretNames;
  for (const Json& secret : editor->secrets()) secretNames << QString::fromStdString(secret["name"].get<std::string>());
  // Uppercase letters come before lowercase ones by code unit, so C (67) precedes a (97) and b
  // (98). A comparison that ignores case would give a, b, C.
  EXPECT_EQ(secretNames, (QStringList{"C", "a", "b"})) << "docker secrets only, by code unit";
  // The trailing slash lets the listing request itself pass, while a read of a single secret, such
  // as the path followed by /s1, would be caught.
  for (const auto& request : server.requests()) {
    EXPECT_FALSE(request.path().startsWith(kServicesSecretsPath + "/")) << "no secret's content is read";
  }
  Dialog* sheet = waitForDialog("ServiceSheet");
  QPushButton* save = buttonWithText(sheet, "Update Service");
  ASSERT_TRUE(save);
  EXPECT_FALSE(save->isEnabled()) << "nothing reported yet";

  // The image tag changes from 1 to 2, which is how the request body is later told apart from the
  // service as it was loaded.
  retype(editor, "version: v1\nkind: Service\nid: svc-1\nmetadata:\n  name: notebook\ncontainer:\n  image: registry.test/notebook:2\n");
  ASSERT_TRUE(testing::pumpUntil([&] { return save->isEnabled(); }));
  server.answer("PUT", kServicesPath + "/svc-1", HttpAnswer::json(200, serviceJson("svc-1", "notebook")));
  // Taken before the click, since the reload may already be under way by the time the sheet has
  // closed.
  const std::size_t before = listings();
  testing::click(save);
  ASSERT_TRUE(waitUntilClosed("ServiceSheet"));
  const Json sent = requestsTo("PUT", kServicesPath + "/svc-1").at(0).jsonBody();
  EXPECT_EQ(sent["container"]["image"], "registry.test/notebook:2");
  EXPECT_EQ(sent["id"], "svc-1");
  ASSERT_TRUE(testing::pumpUntil([&] { return listings() == before + 1; })) << "the page reloads";
}

TEST_F(ProjectServicesTest, TextThatDoesNotReadDisablesTheSaveAndARefusedSaveStaysInTheSheet) {
  auto* view = open();
  // Row 1 is weather, svc-2. The text typed below carries no id, yet the save still goes to svc-2,
  // so the target comes from the opened row and not from the text.
  testing::click(view->page()->list()->table()->cellView(1, 0));
  ServiceSpecEditor* editor = sheetEditor();
  ASSERT_TRUE(editor);
  Dialog* sheet = waitForDialog("ServiceSheet");
  QPushButton* save = buttonWithText(sheet, "Update Service");
  retype(editor, "version: v1\nkind: Service\nmetadata:\n  name: weather2\n");
  ASSERT_TRUE(testing::pumpUntil([&] { return save->isEnabled(); }));
  // An unclosed bracket makes the whole text unreadable as YAML. Typing the closing bracket
  // afterwards turns the line into "ports: []", an empty list, and the save comes back without
  // retyping the rest.
  testing::type(editor->editor()->control(), "ports: [");
  ASSERT_TRUE(testing::pumpUntil([&] { return editor->parseAlert()->isVisible(); }));
  EXPECT_FALSE(save->isEnabled()) << "what would be saved is no longer what is shown";
  testing::type(editor->editor()->control(), "]\n");
  ASSERT_TRUE(testing::pumpUntil([&] { return save->isEnabled(); }));

  server.answer("PUT", kServicesPath + "/svc-2", HttpAnswer::json(500, {{"detail", "image not allowed"}}));
  testing::click(save);
  ASSERT_TRUE(testing::pumpUntil([&] { return editor->errorAlert()->isVisible(); }));
  // The title carries the status code and the body as compact JSON, so the server's own reason
  // reaches the user.
  EXPECT_EQ(editor->errorAlert()->title(), "Request failed.Status code: 500, body: {\"detail\":\"image not allowed\"}");
  EXPECT_TRUE(sheet->isOpen());
  EXPECT_TRUE(save->isEnabled()) << "another try";
  // Only the beginning is compared, because the ports line typed later follows it.
  EXPECT_TRUE(editor->controller()->text().startsWith("version: v1\nkind: Service\nmetadata:\n  name: weather2\n"))
      << "the typed text stays";
}

TEST_F(ProjectServicesTest, AReadOnlyRoomPageOnlyShowsAndAsksTheRoomNothingElse) {
  auto* view = open(QString("r1"), false);
  EXPECT_FALSE(view->newButton());
  EXPECT_FALSE(view->versionSelect()) << "the project setting is for editable pages only";
  // Exactly one listing read at the room's path and none at the project's shows that the room name
  // picks the address. The answers for the other paths are registered too, so their absence from
  // the log means they were not asked for.
  EXPECT_EQ(listings(kServicesRoomPath), 1u);
  EXPECT_EQ(listings(kServicesPath), 0u);
  EXPECT_TRUE(requestsTo("GET", kServicesProjectPath).empty());
  EXPECT_TRUE(requestsTo("GET", kServicesSecretsPath).empty());

  chooseFromRowMenu(view, 0, "View Service");
  ServiceSpecEditor* editor = sheetEditor();
  ASSERT_TRUE(editor);
  EXPECT_TRUE(editor->isReadOnly());
  Dialog* sheet = waitForDialog("ServiceSheet");
  EXPECT_FALSE(buttonWithText(sheet, "Update Service"));
  // The search covers the whole window, so an entry in the row's menu would be found as well.
  EXPECT_FALSE(buttonWithText(window(), "Remove Service")) << "the menu had only View Service";
}

TEST_F(ProjectServicesTest, RemovalAsksFirstGoesToTheRoomAndShowsARefusal) {
  auto* view = open(QString("r1"), true);
  // Row 2 is the service named bare, svc-3, whose name the question has to repeat.
  chooseFromRowMenu(view, 2, "Remove Service");
  Dialog* question = waitForDialog("DeleteConfirmation");
  ASSERT_TRUE(question);
  EXPECT_TRUE(labelWithText(question, "This will remove bare. This action cannot be undone."));
  ASSERT_TRUE(press(question, "Cancel"));
  ASSERT_TRUE(waitUntilClosed("DeleteConfirmation"));
  EXPECT_TRUE(requestsTo("DELETE", kServicesRoomPath + "/svc-3").empty());

  // Registered only after the cancelled attempt, so the first part of the test proves by the
  // request log that Cancel sends nothing.
  server.answer("DELETE", kServicesRoomPath + "/svc-3", HttpAnswer::json(409, {{"detail", "service is running"}}));
  chooseFromRowMenu(view, 2, "Remove Service");
  ASSERT_TRUE(press(waitForDialog("DeleteConfirmation"), "Remove"));
  EXPECT_TRUE(toastShows("{\"detail\":\"service is running\"}"));
  const std::size_t before = listings(kServicesRoomPath);
  EXPECT_EQ(before, 1u) << "no reload after a refusal";

  // Takes the place of the 409 for the same method and path, so the identical steps now succeed.
  server.answer("DELETE", kServicesRoomPath + "/svc-3", HttpAnswer::json(200, Json::object()));
  chooseFromRowMenu(view, 2, "Remove Service");
  ASSERT_TRUE(press(waitForDialog("DeleteConfirmation"), "Remove"));
  ASSERT_TRUE(testing::pumpUntil([&] { return listings(kServicesRoomPath) == before + 1; }));
  // Two requests: the refused one and the accepted one. The cancelled attempt adds none.
  EXPECT_EQ(requestsTo("DELETE", kServicesRoomPath + "/svc-3").size(), 2u);
}

TEST_F(ProjectServicesTest, TheRoomServerVersionUpdateKeepsTheOtherSettingsAndSaysHowItWent) {
  auto* view = open();
  ASSERT_TRUE(chooseOption(view->versionSelect(), "latest"));
  // "latest" stands for no pinned version, so roomVersion() is empty and the request body below
  // carries an explicit null for it.
  EXPECT_FALSE(view->roomVersion());
  server.answer("PUT", kServicesSettingsPath, HttpAnswer::json(500, {{"detail", "settings are locked"}}));
  testing::click(view->updateButton());
  EXPECT_TRUE(toastShows("HttpException: Failed to update project settings. Status code: 500, body: "
                         "{\"detail\":\"settings are locked\"}"));
  // The update sends the settings as a whole: region comes back as it was read, and room_version
  // is null in place of "2025.1".
  EXPECT_EQ(requestsTo("PUT", kServicesSettingsPath).at(0).jsonBody(), Json::parse(R"({"room_version":null,"region":"eu"})"));
  // The button has to be enabled again before the second click, or that click would do nothing.
  ASSERT_TRUE(testing::pumpUntil([&] { return view->updateButton()->isEnabled(); }));

  server.answer("PUT", kServicesSettingsPath, HttpAnswer::json(200, Json::object()));
  testing::click(view->updateButton());
  EXPECT_TRUE(toastShows("Room server version updated"));
  EXPECT_EQ(requestsTo("PUT", kServicesSettingsPath).size(), 2u);
}

TEST_F(ProjectServicesTest, AFailedProjectReadKeepsUpdateOffAndTheSheetSaysWhy) {
  // The view is built here without open(), which would register a successful project answer. The
  // secrets path gets no answer at all, so that read fails too and the sheet has an error to
  // report.
  server.answer("GET", kServicesProjectPath, HttpAnswer::json(500, {{"detail", "down"}}));
  server.answer("GET", kServicesPath, HttpAnswer::json(200, servicesAnswer({serviceJson("svc-1", "notebook")})));
  auto* view = show<ProjectServices>([this] { return new ProjectServices(client(), "p1", std::nullopt, true); });
  ASSERT_TRUE(testing::pumpUntil([&] { return view->page()->state().listing().isReady() && view->projectSettled(); }));
  EXPECT_FALSE(view->updateButton()->isEnabled()) << "an update would drop the settings it could not read";
  EXPECT_EQ(view->versionSelect()->value(), "");
  testing::click(view->page()->list()->table()->cellView(0, 0));
  ServiceSpecEditor* editor = sheetEditor();
  ASSERT_TRUE(editor) << "choosing a service opens it all the same";
  EXPECT_TRUE(editor->errorAlert()->isVisible());
  EXPECT_TRUE(editor->errorAlert()->title().startsWith("Unable to load the project's image pull secrets: HttpException:"))
      << editor->errorAlert()->title().toStdString();
}

TEST_F(ProjectServicesTest, ABlankServiceFromTheDialogIsCreatedInTheRoomWithoutAnyOtherRequest) {
  // The new service dialog reads this directory when it opens. An empty template list is enough to
  // bring it to its ready phase.
  server.answer("GET", "/directory", HttpAnswer::json(200, {{"templates", Json::array()}}));
  auto* view = open(QString("r1"), true);
  const std::size_t requestsBefore = server.requests().size();
  testing::click(view->newButton());
  Dialog* dialog = waitForDialog("NewService");
  ASSERT_TRUE(dialog);
  auto* body = findDescendant<NewServiceDialog>(dialog);
  ASSERT_TRUE(testing::pumpUntil([&] { return body->directoryPhase() == NewServiceDialog::DirectoryPhase::ready; }));
  // Counted after the directory is ready, so that this one expected request is kept apart from
  // anything the YAML button might send.
  const std::size_t afterDirectory = server.requests().size();
  EXPECT_EQ(afterDirectory, requestsBefore + 1) << "the directory alone";
  testing::click(body->fromServiceYamlButton());
  ServiceSpecEditor* editor = sheetEditor();
  ASSERT_TRUE(editor);
  EXPECT_EQ(server.requests().size(), afterDirectory) << "From Service YAML sends nothing";
  // A spec without an id is a new service, which is why the sheet offers Create Service and later
  // posts instead of putting.
  EXPECT_FALSE(editor->spec().id);
  Dialog* sheet = waitForDialog("ServiceSheet");
  QPushButton* create = buttonWithText(sheet, "Create Service");
  ASSERT_TRUE(create);
  retype(editor, "version: v1\nkind: Service\nmetadata:\n  name: scratch\ncontainer:\n  image: busybox\n");
  ASSERT_TRUE(testing::pumpUntil([&] { return create->isEnabled(); }));
  server.answer("POST", kServicesRoomPath, HttpAnswer::json(200, {{"id", "svc-9"}}));
  testing::click(create);
  ASSERT_TRUE(waitUntilClosed("ServiceSheet"));
  const Json sent = requestsTo("POST", kServicesRoomPath).at(0).jsonBody();
  EXPECT_EQ(sent["metadata"]["name"], "scratch");
  EXPECT_FALSE(sent.contains("id"));
  // The project's own address must stay untouched, since a service created from a room page
  // belongs to that room.
  EXPECT_TRUE(requestsTo("POST", kServicesPath).empty());
}

TEST_F(ProjectServicesTest, TheProjectTabAndBothRoomSheetsBuildThePage) {
  RouteRegistry registry;
  registerAccountRoutes(registry);
  server.answer("GET", kServicesPath, HttpAnswer::json(200, servicesAnswer({})));
  server.answer("GET", kServicesRoomPath, HttpAnswer::json(200, servicesAnswer({})));
  Tandrel lent = client();
  // Each case gives the arguments as strings, the name the account client is lent under, and what
  // the page must make of them. "true" and "yes" both mean editable, "false" and "no" do not, and
  // a missing room makes the page cover the project.
  const struct {
    std::vector<std::pair<QString, QString>> values;
    const char* lentAs;
    bool editable;
    bool roomScoped;
  } cases[] = {{{{"project", "p1"}, {"editable", "true"}}, "client", true, false},
               {{{"project", "p1"}, {"room", "r1"}, {"editable", "false"}}, "client", false, true},
               {{{"project", "p1"}, {"room", "r1"}, {"editable", "yes"}}, "account", true, true},
               {{{"project", "p1"}, {"room", "r1"}, {"editable", "no"}}, "account", false, true}};
  for (const auto& c : cases) {
    NeighbourViewArguments arguments(c.values);
    if (QString(c.lentAs) == "client") {
      arguments.lend("client", &lent);
    } else {
      // The cast lends the client as a pointer to const, whereas the "client" branch lends a
      // mutable one. The page has to build from either.
      arguments.lend("account", static_cast<const Tandrel*>(&lent));
    }
    // The built widget has no other owner here, so the unique_ptr deletes it at the end of each
    // round. `lent` is declared before the loop and outlives every page that borrows it.
    std::unique_ptr<QWidget> built(NeighbourViews::build("ProjectServices", arguments));
    auto* page = dynamic_cast<ProjectServices*>(built.get());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->isEditable(), c.editable);
    EXPECT_EQ(page->roomName().has_value(), c.roomScoped);
  }
  // The type arrives as the text "ServiceType.mcp" and has to end up as the enum value, with the
  // dialog showing its MCP field.
  NeighbourViewArguments mcp({{"project", "p1"}, {"room", "r1"}, {"type", "ServiceType.mcp"}});
  mcp.lend("account", static_cast<const Tandrel*>(&lent));
  std::unique_ptr<QWidget> dialog(NeighbourViews::build("NewServiceDialog", mcp));
  auto* body = dynamic_cast<NewServiceDialog*>(dialog.get());
  ASSERT_TRUE(body);
  EXPECT_EQ(body->params().type, ServiceType::mcp);
  EXPECT_TRUE(body->mcpField());
  // The registered builders are shared by the whole process, so they are dropped here to keep them
  // from reaching later tests.
  NeighbourViews::clear();
}

}  // namespace
}  // namespace tandrel::studio
