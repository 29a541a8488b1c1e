/*
 * Drives the routes page and its dialogs through real clicks and typing against a test server.
 * open() sets the listing answers, shows the page for a project, room or agent, and waits until
 * the list is ready. A test then fills in a dialog, sets the answer for the coming request,
 * presses the button and reads what the server received. The server's record of requests grows
 * through the whole test, so a reload shows as one more GET and at(0) is the first request of its
 * kind.
 */
#include "tandrel_studio/accounts/resource_forms_test_support.h"

#include "components/ui/searchable_select.h"
#include "tandrel_studio/accounts/domains/route_path_rows.h"
#include "tandrel_studio/accounts/domains/routes_config.h"
#include "tandrel_studio/path_router/route_registry.h"
#include "tandrel_studio/shell/neighbour_views.h"

#include <gtest/gtest.h>

#include <QPushButton>

namespace tandrel::studio {

// Declared outside the unnamed namespace, because inside it this would name a different function
// with no definition.
void registerDomainRoutes(RouteRegistry& registry);

namespace {

using namespace accounts_test;

// Listings come from the address that fits the page's scope, while creating, saving and deleting
// go through the project's address for all three.
const QByteArray kRoutesPath = "/accounts/projects/p1/routes";
const QByteArray kRoomRoutesPath = "/accounts/projects/p1/rooms/r1/routes";
const QByteArray kAgentRoutesPath = "/accounts/projects/p1/agents/bot/routes";

Json roomRoute(const std::string& domain, const std::string& room, Json paths = Json::array()) {
  return {{"domain", domain},
          {"spec",
           {{"version", "v1"},
            {"kind", "Route"},
            {"metadata", {{"name", domain}, {"annotations", Json::object()}}},
            {"domain", domain},
            {"backend", {{"room", {{"name", room}}}}},
            {"paths", std::move(paths)}}}};
}

// Replaces the whole backend, so the empty room from roomRoute doesn't stay beside the agent.
Json agentRoute(const std::string& domain, const std::string& agent) {
  Json route = roomRoute(domain, "");
  route["spec"]["backend"] = {{"agent", {{"name", agent}}}};
  return route;
}

// Adds to the shared form fixture what the tests below need: opening the page in a given scope,
// counting its listings and reaching the path rows of a dialog.
class RoutesConfigTest : public ResourceFormsFixture {
protected:
  // The same listing is answered at all three addresses, so the rows alone can't show which one
  // was asked. Tests that care count the requests by path.
  RoutesConfig* open(std::vector<Json> routes, RouteScope scope = {}, std::vector<std::string> rooms = {"r", "s"},
                     int width = 1000) {
    const Json page = {{"routes", routes}, {"total", routes.size()}};
    for (const auto& path : {kRoutesPath, kRoomRoutesPath, kAgentRoutesPath}) {
      server.answer("GET", path, HttpAnswer::json(200, page));
    }
    // The grants decide which rooms the dialog offers, here r and s unless a test says otherwise.
    server.answer("GET", kUserGrantsPath, HttpAnswer::json(200, roomGrantsOn(rooms)));
    auto* view = show<RoutesConfig>([this, scope] { return new RoutesConfig(client(), "p1", scope); }, width);
    // The page loads on its own once shown, and the tests read rows and count requests, so they
    // must start from a finished first listing.
    EXPECT_TRUE(testing::pumpUntil([&] { return view->page()->state().listing().isReady(); }));
    return view;
  }
  // Counts the listings since the test began. The first load makes it 1, so one reload makes it 2.
  std::size_t listings(const QByteArray& path = kRoutesPath) const { return requestsTo("GET", path).size(); }
  static QStringList headers(RoutesConfig* view) {
    QStringList out;
    for (const auto& column : view->page()->list()->table()->content().columns) out << column.header;
    return out;
  }
  static RoutePathRows* rows(Dialog* dialog) { return findDescendant<RoutePathRows>(dialog); }
};

// Lists a room's route, an agent's route and one in the older form side by side, then creates a
// route with two paths.
TEST_F(RoutesConfigTest, TheProjectPageListsAndCreatesARoomRouteWithTwoPaths) {
  auto* view = open({roomRoute("shop.pages.x.io", "r",
                               Json::parse(R"([{"path":"/","pathType":"prefix","targetPort":80},{"path":"/api","pathType":"prefix","targetPort":8080}])")),
                     agentRoute("bot.pages.x.io", "bot"), Json::parse(R"({"domain":"old.pages.x.io","room_name":"r","port":8080})")});
  auto* list = view->page()->list();
  EXPECT_EQ(headers(view), (QStringList{"Domain", "Backend", "Paths", ""}));
  EXPECT_EQ(list->table()->columnWidths().at(0), 320);
  EXPECT_EQ(columnTexts(list, 1), (QStringList{"room/r", "agent/bot", "room/r"}));
  EXPECT_EQ(columnTexts(list, 2), (QStringList{"/ -> 80, /api -> 8080", "agent websocket", "/ -> 8080"}));
  EXPECT_EQ(list->filterField()->placeholderText(), "Filter routes");

  testing::click(view->newButton());
  Dialog* dialog = waitForDialog("NewRouteDialog");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(labelWithText(dialog, "Route incoming traffic to a room or managed agent."));
  Form* form = openForm(dialog);
  auto* suffix = dynamic_cast<SelectFormField*>(form->field("suffix"));
  // Stops the test here, as a failed cast would leave a null pointer for the next line.
  ASSERT_TRUE(suffix);
  EXPECT_EQ(suffix->select()->value(), "pages.x.io") << "the first suffix";
  ASSERT_TRUE(choose(suffix, "apps.x.io"));
  ASSERT_EQ(roomField(dialog)->phase(), RoomSelectFormField::Phase::ready);
  EXPECT_TRUE(labelWithText(dialog, "A room to route traffic into"));
  // The spaces typed here and in the second row must be gone from the request.
  testing::type(input(form, "subdomain"), " shop ");
  testing::click(reveal(rows(dialog)->addButton()));
  ASSERT_EQ(rows(dialog)->ids(), (std::vector<int>{0, 1}));
  // Field names end in the row's id, so path_1 belongs to the row just added.
  retype(input(form, "path_1"), " /api ");
  retype(input(form, "target_port_1"), " 8080 ");
  ASSERT_TRUE(choose(form->field("path_type_1"), "exact"));
  server.answer("POST", kRoutesPath, HttpAnswer::json(200, Json::object()));
  ASSERT_TRUE(press(dialog, "Create"));
  ASSERT_TRUE(waitUntilClosed("NewRouteDialog"));
  // The first row was left alone and sends its defaults. The second sends the trimmed path, the
  // chosen type and the port as a number. The domain joins subdomain and suffix and also serves as
  // the route's name.
  EXPECT_EQ(requestsTo("POST", kRoutesPath).at(0).jsonBody(), Json::parse(R"({"spec":{"version":"v1","kind":"Route",
      "metadata":{"name":"shop.apps.x.io","annotations":{}},"domain":"shop.apps.x.io","backend":{"room":{"name":"r"}},
      "paths":[{"path":"/","pathType":"prefix","stripPrefix":false,"targetPort":80},
               {"path":"/api","pathType":"exact","stripPrefix":false,"targetPort":8080}]}})"));
  ASSERT_TRUE(testing::pumpUntil([&] { return listings() == 2; })) << "the page reloads";
}

// Covers the row ids first, then every field message, and last a save the server refuses.
TEST_F(RoutesConfigTest, EachBadFieldShowsItsMessageAndNothingIsSent) {
  auto* view = open({});
  EXPECT_TRUE(labelWithText(window(), "No routes found"));
  testing::click(view->newButton());
  Dialog* dialog = waitForDialog("NewRouteDialog");
  Form* form = openForm(dialog);
  ASSERT_TRUE(roomField(dialog));
  EXPECT_FALSE(rows(dialog)->removeButton(0)->isEnabled()) << "the only row stays";
  testing::click(reveal(rows(dialog)->addButton()));
  testing::click(reveal(rows(dialog)->addButton()));
  EXPECT_TRUE(rows(dialog)->removeButton(0)->isEnabled());
  // Marks the outer rows, so that removing the middle one shows whether the others keep their own
  // text.
  retype(input(form, "path_0"), "/a");
  retype(input(form, "path_2"), "/c");
  testing::click(reveal(rows(dialog)->removeButton(1)));
  // Lets queued work finish before the rows are read.
  testing::runQueued();
  EXPECT_EQ(rows(dialog)->ids(), (std::vector<int>{0, 2}));
  EXPECT_EQ(input(form, "path_0")->text(), "/a");
  EXPECT_EQ(input(form, "path_2")->text(), "/c");
  testing::click(reveal(rows(dialog)->addButton()));
  // After ids 0 and 2 the next is 3, not the freed 1. Field names are built from the ids, so a
  // reused one could tie a new row to an old field's name.
  EXPECT_EQ(rows(dialog)->ids(), (std::vector<int>{0, 2, 3})) << "an id is never handed out twice";

  const struct {
    const char* field;
    const char* typed;
    const char* message;
  } cases[] = {
      {"subdomain", "Shop", "lower-case letters, digits and inner dashes, dot-separated"},
      {"subdomain", "a..b", "lower-case letters, digits and inner dashes, dot-separated"},
      {"subdomain", "a_b", "lower-case letters, digits and inner dashes, dot-separated"},
      {"subdomain", "  ", "required"},
      {"path_0", "api", "must start with /"},
      {"path_0", " ", "required"},
      {"target_port_0", "0", "a port from 1 to 65535 or a port name"},
      {"target_port_0", "99999", "a port from 1 to 65535 or a port name"},
      {"target_port_0", "-1", "a port from 1 to 65535 or a port name"},
      {"target_port_0", "1e3", "a port from 1 to 65535 or a port name"},
  };
  // Each pass first sets all three fields to good values and then spoils one, so an error left by
  // the case before can't pass for this one's.
  for (const auto& c : cases) {
    retype(input(form, "subdomain"), "shop");
    retype(input(form, "path_0"), "/");
    retype(input(form, "target_port_0"), "80");
    retype(input(form, c.field), c.typed);
    ASSERT_TRUE(press(dialog, "Create"));
    testing::runQueued();
    EXPECT_EQ(form->field(c.field)->error(), c.message) << c.field << " " << c.typed;
    EXPECT_EQ(input(form, c.field)->text(), c.typed) << "nothing typed is lost";
  }
  // The last case left "1e3" in the port. With that put right, the annotations are the one bad
  // field.
  retype(input(form, "target_port_0"), "80");
  retype(textArea(form, "annotations"), "[1]");
  ASSERT_TRUE(press(dialog, "Create"));
  testing::runQueued();
  EXPECT_TRUE(form->field("annotations")->error().endsWith("Annotations must be a JSON object"));
  // None of the presses so far reached the server, which also makes the request below the first
  // one recorded.
  EXPECT_TRUE(requestsTo("POST", kRoutesPath).empty());

  // A refused save stays in the dialog with the server's explanation.
  retype(textArea(form, "annotations"), R"({"a": 1, "b": {"c": true}})");
  server.answer("POST", kRoutesPath, HttpAnswer::json(409, {{"detail", "domain is taken"}}));
  ASSERT_TRUE(press(dialog, "Create"));
  // The alert carries the server's detail, while the log line checked below has its own wording.
  EXPECT_TRUE(alertText(dialog).startsWith("Unable to save route: ")) << alertText(dialog).toStdString();
  EXPECT_TRUE(alertText(dialog).contains("domain is taken"));
  EXPECT_TRUE(buttonWithText(dialog, "Create")->isEnabled());
  EXPECT_FALSE(log.lineHolding("Create route error: HttpException: Failed to create domain.").isEmpty());
  // Annotation values are sent as text, so the number 1 arrives as "1" and the object as a string.
  const Json annotations = requestsTo("POST", kRoutesPath).at(0).jsonBody()["spec"]["metadata"]["annotations"];
  EXPECT_EQ(annotations["a"], "1");
  EXPECT_TRUE(annotations["b"].is_string()) << "a nested value is sent as its printed form";
}

// Changing the backend hides the path rows without clearing them, and they don't count while an
// agent is the target.
TEST_F(RoutesConfigTest, SwitchingTheBackendToAnAgentSendsNoPathsAndKeepsTheRows) {
  auto* view = open({});
  testing::click(view->newButton());
  Dialog* dialog = waitForDialog("NewRouteDialog");
  Form* form = openForm(dialog);
  ASSERT_TRUE(roomField(dialog));
  // A value other than the default 80, so that rows built anew would be noticed.
  retype(input(form, "target_port_0"), "web");
  auto* backend = dynamic_cast<SelectFormField*>(form->field("backend_type"));
  ASSERT_TRUE(backend);
  ASSERT_TRUE(choose(backend, "Agent"));
  EXPECT_FALSE(rows(dialog)->isVisible());
  ASSERT_TRUE(choose(backend, "Room"));
  EXPECT_EQ(input(form, "target_port_0")->text(), "web") << "the rows stay as typed";
  ASSERT_TRUE(choose(backend, "Agent"));
  testing::type(input(form, "subdomain"), "bot");
  // The agent's name is still empty, so this press must end in the field's message and not in a
  // request.
  ASSERT_TRUE(press(dialog, "Create"));
  testing::runQueued();
  EXPECT_EQ(form->field("agent")->error(), "required");
  testing::type(input(form, "agent"), " helper ");
  server.answer("POST", kRoutesPath, HttpAnswer::json(200, Json::object()));
  ASSERT_TRUE(press(dialog, "Create"));
  ASSERT_TRUE(waitUntilClosed("NewRouteDialog"));
  // The hidden row still holds "web", yet no path is sent. The suffix was not touched, so the
  // domain ends in the first one.
  const Json spec = requestsTo("POST", kRoutesPath).at(0).jsonBody()["spec"];
  EXPECT_EQ(spec["backend"], Json::parse(R"({"agent":{"name":"helper"}})"));
  EXPECT_EQ(spec["paths"], Json::array());
  EXPECT_EQ(spec["domain"], "bot.pages.x.io");
}

// The route's room "vault" is not among the granted rooms r and s. Were the dialog to fall back to
// a granted room, a plain save would move the route there.
TEST_F(RoutesConfigTest, AnOlderRouteInARoomOutsideTheGrantsIsEditedWithoutMovingIt) {
  Json older = Json::parse(R"({"domain":"old.pages.x.io","room_name":"vault","port":8080})");
  // The second route has no paths and is opened in the later part of the test.
  auto* view = open({older, roomRoute("bare.pages.x.io", "s")}, {}, {"r", "s"});
  // A click on the row's first cell opens the route for editing.
  testing::click(view->page()->list()->table()->cellView(0, 0));
  Dialog* dialog = waitForDialog("EditRouteDialog");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(labelWithText(dialog, "Update routing for old.pages.x.io."));
  EXPECT_TRUE(labelWithText(dialog, "old.pages.x.io"));
  auto* room = roomField(dialog);
  ASSERT_EQ(room->phase(), RoomSelectFormField::Phase::ready);
  EXPECT_EQ(room->field()->chosenRoom()->name, "vault") << "its own room, not the first of the user's";
  Form* form = openForm(dialog);
  EXPECT_EQ(rows(dialog)->ids(), std::vector<int>{0});
  EXPECT_EQ(input(form, "path_0")->text(), "/");
  EXPECT_EQ(input(form, "target_port_0")->text(), "8080");
  testing::click(reveal(rows(dialog)->addButton()));
  // Ids go on after the rows the route came with: one path has id 0, so the new row gets 1.
  EXPECT_EQ(rows(dialog)->ids(), (std::vector<int>{0, 1})) << "the next id is the number of paths";
  // Removed again, so that the save shows what the older route alone turns into.
  testing::click(reveal(rows(dialog)->removeButton(1)));
  testing::runQueued();
  const QByteArray path = kRoutesPath + "/old.pages.x.io";
  server.answer("PUT", path, HttpAnswer::json(200, Json::object()));
  ASSERT_TRUE(press(dialog, "Save"));
  ASSERT_TRUE(waitUntilClosed("EditRouteDialog"));
  // Saving writes the older form as a full specification. Its room and port become the backend and
  // a "/" path, and the domain is unchanged.
  EXPECT_EQ(requestsTo("PUT", path).at(0).jsonBody(), Json::parse(R"({"spec":{"version":"v1","kind":"Route",
      "metadata":{"name":"old.pages.x.io","annotations":{}},"domain":"old.pages.x.io","backend":{"room":{"name":"vault"}},
      "paths":[{"path":"/","pathType":"prefix","stripPrefix":false,"targetPort":8080}]}})"));

  // A route without paths starts with one default row.
  ASSERT_TRUE(testing::pumpUntil([&] { return listings() == 2; }));
  testing::click(view->page()->list()->table()->cellView(1, 0));
  dialog = waitForDialog("EditRouteDialog");
  form = openForm(dialog);
  EXPECT_EQ(input(form, "path_0")->text(), "/");
  EXPECT_EQ(input(form, "target_port_0")->text(), "80");
  EXPECT_EQ(dynamic_cast<SelectFormField*>(form->field("path_type_0"))->select()->value(), "prefix");
  EXPECT_TRUE(labelWithText(dialog, "Update routing for bare.pages.x.io."));
  // Opening the dialog has not asked for the list again, so the third listing below comes from
  // closing it.
  EXPECT_EQ(listings(), 2u);
  testing::pressKey(input(form, "path_0"), Qt::Key_Escape);
  ASSERT_TRUE(waitUntilClosed("EditRouteDialog"));
  ASSERT_TRUE(testing::pumpUntil([&] { return listings() == 3; })) << "closing without a save reloads too";
}

// With the room fixed by the scope, the Backend column, the backend choice and the room list all
// fall away.
TEST_F(RoutesConfigTest, TheRoomSheetListsItsRoutesAndSendsIntoItsRoom) {
  auto* view = open({roomRoute("docs.pages.x.io", "r1", Json::parse(R"([{"path":"/","pathType":"prefix","targetPort":3000}])"))},
                    {QStringLiteral("r1"), std::nullopt});
  EXPECT_EQ(headers(view), (QStringList{"Domain", "Paths", ""}));
  // The listing is asked at the room's address and not at the project's.
  EXPECT_EQ(listings(kRoomRoutesPath), 1u);
  EXPECT_EQ(listings(), 0u);
  testing::click(view->newButton());
  Dialog* dialog = waitForDialog("NewRouteDialog");
  ASSERT_EQ(roomField(dialog)->phase(), RoomSelectFormField::Phase::fixed);
  EXPECT_EQ(findDescendant<RoomNameDisplay>(dialog)->name(), "r1");
  Form* form = openForm(dialog);
  EXPECT_FALSE(form->field("backend_type")) << "no backend choice in a room's sheet";
  testing::type(input(form, "subdomain"), "docs2");
  server.answer("POST", kRoutesPath, HttpAnswer::json(200, Json::object()));
  ASSERT_TRUE(press(dialog, "Create"));
  ASSERT_TRUE(waitUntilClosed("NewRouteDialog"));
  // The POST still goes to the project's address, so the body alone says which room the route
  // belongs to.
  EXPECT_EQ(requestsTo("POST", kRoutesPath).at(0).jsonBody()["spec"]["backend"], Json::parse(R"({"room":{"name":"r1"}})"));
  EXPECT_TRUE(requestsTo("GET", kUserGrantsPath).empty()) << "a fixed room needs no room list";
  // The reload asks the room's address again, not the one the POST went to.
  ASSERT_TRUE(testing::pumpUntil([&] { return listings(kRoomRoutesPath) == 2; }));
}

// An agent's page keeps the Backend column but has no Paths column, since its routes carry none.
TEST_F(RoutesConfigTest, TheAgentSheetSendsToItsAgentWithoutPaths) {
  auto* view = open({agentRoute("bot.pages.x.io", "bot")}, {std::nullopt, QStringLiteral("bot")});
  EXPECT_EQ(headers(view), (QStringList{"Domain", "Backend", ""}));
  EXPECT_EQ(columnTexts(view->page()->list(), 1), QStringList{"agent/bot"});
  EXPECT_EQ(listings(kAgentRoutesPath), 1u);
  // The menu sits in the last column, which is 2 here and 3 on the project page with its four
  // columns.
  ASSERT_TRUE(pressRowMenu(view->page()->list(), 0, 2, "Edit"));
  Dialog* dialog = waitForDialog("EditRouteDialog");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(labelWithText(dialog, "bot"));
  Form* form = openForm(dialog);
  EXPECT_FALSE(form->field("agent")) << "the agent is fixed";
  // The rows exist in the dialog but stay hidden, and saving sends an empty path list.
  EXPECT_FALSE(rows(dialog)->isVisible());
  const QByteArray path = kRoutesPath + "/bot.pages.x.io";
  server.answer("PUT", path, HttpAnswer::json(200, Json::object()));
  ASSERT_TRUE(press(dialog, "Save"));
  ASSERT_TRUE(waitUntilClosed("EditRouteDialog"));
  const Json spec = requestsTo("PUT", path).at(0).jsonBody()["spec"];
  EXPECT_EQ(spec["backend"], Json::parse(R"({"agent":{"name":"bot"}})"));
  EXPECT_EQ(spec["paths"], Json::array());
}

// The first answer is a failure and the second a success, both in the same confirmation, so the
// user can try again without reopening it.
TEST_F(RoutesConfigTest, ARefusedDeleteStaysInTheConfirmationWithItsText) {
  auto* view = open({roomRoute("shop.pages.x.io", "r")});
  const QByteArray path = kRoutesPath + "/shop.pages.x.io";
  server.answer("DELETE", path, HttpAnswer::json(500, {{"detail", "certificate pending"}}));
  ASSERT_TRUE(pressRowMenu(view->page()->list(), 0, 3, "Delete"));
  Dialog* question = waitForDialog("DeleteConfirmation");
  ASSERT_TRUE(question);
  EXPECT_TRUE(labelWithText(question, "This will remove shop.pages.x.io. This action cannot be undone."));
  ASSERT_TRUE(press(question, "Delete"));
  // The alert shows the server's answer as compact JSON after the page's own words.
  EXPECT_EQ(alertText(question), "Unable to delete route: {\"detail\":\"certificate pending\"}");
  EXPECT_TRUE(question->isOpen());
  EXPECT_FALSE(log.lineHolding("Delete route error: HttpException: Failed to delete domain.").isEmpty());
  // Counted after the refusal, so that one more listing can come only from the delete that
  // succeeds.
  const std::size_t before = listings();
  server.answer("DELETE", path, HttpAnswer::json(200, Json::object()));
  ASSERT_TRUE(press(question, "Delete"));
  ASSERT_TRUE(waitUntilClosed("DeleteConfirmation"));
  ASSERT_TRUE(testing::pumpUntil([&] { return listings() == before + 1; }));
}

// Builds the page by name, as the tab and the sheets do, and checks that the room or agent handed
// over becomes its scope.
TEST_F(RoutesConfigTest, TheTabAndTheRoomAndAgentSheetsBuildThePage) {
  RouteRegistry registry;
  registerDomainRoutes(registry);
  // Lent by pointer and not handed over, so it is declared before the loop and outlives every page
  // built in it.
  Tandrel lent = client();
  const struct {
    // Each case gives the named values, the name under which the client is lent, and the scope
    // expected from them.
    std::vector<std::pair<QString, QString>> values;
    const char* lender;
    std::optional<QString> room;
    std::optional<QString> agent;
  } cases[] = {
      {{{"project", "p1"}}, "client", std::nullopt, std::nullopt},
      {{{"project", "p1"}, {"room", "r1"}}, "client", QStringLiteral("r1"), std::nullopt},
      {{{"project", "p1"}, {"room", "r1"}}, "account", QStringLiteral("r1"), std::nullopt},
      {{{"project", "p1"}, {"agent", "bot"}}, "client", std::nullopt, QStringLiteral("bot")},
  };
  for (const auto& c : cases) {
    NeighbourViewArguments arguments(c.values);
    if (std::string(c.lender) == "client") {
      arguments.lend("client", &lent);
    } else {
      // Lent as a pointer to const, unlike "client" above, so the page has to accept either name
      // with its own pointer type.
      const Tandrel* account = &lent;
      arguments.lend("account", account);
    }
    // The page has no parent, so the unique_ptr deletes it at the end of each pass.
    std::unique_ptr<QWidget> view(NeighbourViews::build("RoutesConfig", arguments));
    auto* page = dynamic_cast<RoutesConfig*>(view.get());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->scope().roomName, c.room);
    EXPECT_EQ(page->scope().agentName, c.agent);
  }
  // The registered views are shared by the whole process, so they are removed for the tests that
  // follow.
  NeighbourViews::clear();
}

}  // namespace
}  // namespace tandrel::studio
