/*
 * Drives the room list inside the project home page against a scripted account server, from
 * loading, filtering and paging to the row menu and the dialogs that create, edit and delete a
 * room. The fixture sets up a developer with two rooms of their own and one room in the
 * project-wide list; tests replace single answers as they go, and each later request gets the
 * newest one. Many checks count the requests for room lists, so an extra reload fails a test even
 * if the rows look right. Tests of the typing pause install a fake clock after the list has opened
 * and move it by hand.
 */
#include "home_test_support.h"

#include "async/clock.h"
#include "components/forms/controlled_form.h"
#include "components/ui/menu_button.h"
#include "components/ui/page_views.h"
#include "components/ui/popover.h"
#include "tandrel_studio/home/choice_tabs.h"
#include "tandrel_studio/home/room_list.h"
#include "tandrel_studio/shell/neighbour_views.h"
#include "tandrel_studio/shell/paging_footer.h"
#include "tandrel_studio/shell/studio_list.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QUrlQuery>

namespace tandrel::studio {
namespace {

using namespace home_test;

Json roomJson(const std::string& id, const std::string& name) {
  return {{"id", id}, {"name", name}, {"metadata", Json::object()}, {"annotations", Json::object()}};
}

// Answers as the grants endpoint does, one grant per name. A negative total stands for the number
// of names; a larger one, such as 250 for two names, makes the list believe there are more pages.
// The room id is "id-" plus the name, which the edit and delete tests rely on for their paths.
Json grantsAnswer(std::vector<std::string> names, int total = -1, bool admin = false) {
  Json grants = Json::array();
  for (const auto& name : names) {
    grants.push_back({{"room", roomJson("id-" + name, name)},
                      {"user_id", "me-id"},
                      {"permissions", admin ? Json{{"admin", Json::object()}} : Json::object()}});
  }
  return {{"room_grants", grants}, {"total", total < 0 ? int(names.size()) : total}};
}

// Returns the value as the user typed it, with escapes undone. A missing key gives an empty text
// just like an empty value, so tests that need a key to be absent ask hasQueryItem instead.
QString queryOf(const testing::HttpRequest& request, const char* key) {
  return QUrlQuery(QString::fromUtf8(request.query())).queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

class RoomListTest : public ::testing::Test {
protected:
  // The two lists have different answers, so a test can tell by the rows which one was loaded. The
  // total of 250 against a page size of 100 is what gives the footer a next page.
  void SetUp() override {
    server_.answer("GET", "/accounts/projects", HttpAnswer::json(200, {{"projects", {projectJson("p1", "Alpha")}}}));
    server_.answer("GET", "/accounts/projects/p1/status", HttpAnswer::json(200, {{"enabled", true}}));
    server_.answer("GET", "/accounts/projects/p1/role", HttpAnswer::json(200, {{"role", "developer"}, {"is_developer", true}}));
    server_.answer("GET", "/accounts/projects/p1/room-grants/by-user/me",
                   HttpAnswer::json(200, grantsAnswer({"design-review", "main"}, 250)));
    server_.answer("GET", "/accounts/projects/p1/rooms",
                   HttpAnswer::json(200, {{"rooms", {roomJson("r9", "everyone")}}, {"total", 1}}));
  }
  // Waits until there are rows, so it suits a list that loads and is not empty; the test for
  // errors and empty texts has to open the page itself.
  RoomList* open() {
    window_.go("/projects/p1/rooms");
    RoomList* list = nullptr;
    EXPECT_TRUE(testing::pumpUntil([&] {
      list = window_.find<RoomList>();
      return list && !list->list()->items().empty();
    }));
    return list;
  }
  // Collects the requests to either list in the order they came. Only the path is compared, so
  // creating a room, which posts to the same path as the project-wide list, would count too. The
  // pointers lead into the server's own record, so they are fetched anew after each step and not
  // kept.
  std::vector<const testing::HttpRequest*> roomRequests() const {
    std::vector<const testing::HttpRequest*> found;
    for (const auto& request : server_.requests()) {
      if (request.path().endsWith("/room-grants/by-user/me") || request.path() == "/accounts/projects/p1/rooms")
        found.push_back(&request);
    }
    return found;
  }
  QStringList names(RoomList* list) {
    QStringList out;
    for (const auto& room : list->list()->items()) out << QString::fromStdString(room.name);
    return out;
  }

  auth::MemoryKeyValueStore store_;
  auth::ScopedLocalStore scopedStore_{store_};
  TestAccountServer server_;
  HomeWindow window_{server_};
};

TEST_F(RoomListTest, ListsMyRoomsFirstAndAllRoomsForADeveloper) {
  auto* list = open();
  EXPECT_EQ(names(list), (QStringList{"design-review", "main"}));
  // The first load asks for the user's own rooms with the page size and offset spelled out, and
  // without any filter key.
  const auto* first = roomRequests().front();
  EXPECT_EQ(queryOf(*first, "limit"), "100");
  EXPECT_EQ(queryOf(*first, "offset"), "0");
  EXPECT_FALSE(QUrlQuery(QString::fromUtf8(first->query())).hasQueryItem("filter"));
  // The second tab depends on the role, which arrives on its own, so the tab is awaited before the
  // click.
  ASSERT_TRUE(testing::pumpUntil([&] { return list->viewTabs()->tab("All Rooms")->isVisible(); }));
  testing::click(list->viewTabs()->tab("All Rooms"));
  ASSERT_TRUE(testing::pumpUntil([&] { return names(list) == QStringList{"everyone"}; }));
  EXPECT_EQ(list->view(), RoomView::all);
  EXPECT_EQ(list->viewTabs()->chosen(), 1);
}

TEST_F(RoomListTest, AMemberSeesOnlyMyRooms) {
  server_.answer("GET", "/accounts/projects/p1/role", HttpAnswer::json(200, {{"role", "member"}, {"is_developer", false}}));
  auto* list = open();
  // The hidden tab is checked after the role has been asked for twice and the queue has run.
  // Checked earlier, it would be hidden for a developer as well, and the test would prove nothing.
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo(server_, "/accounts/projects/p1/role") >= 2; }));
  testing::runQueued();
  EXPECT_TRUE(list->viewTabs()->tab("My Rooms")->isVisible());
  EXPECT_FALSE(list->viewTabs()->tab("All Rooms")->isVisible());
}

TEST_F(RoomListTest, FilterTypingWaitsForAPauseAndOnlyTheNewestAnswerIsShown) {
  auto* list = open();
  async::FakeClock clock;
  // The clock is replaced after opening, so the first load is not affected. From here the typing
  // pause passes when the test advances the clock, while pumpUntil still lets the server answer.
  async::ScopedClock scoped(clock);
  const auto before = roomRequests().size();
  // The first filtered load is held until after the second has answered.
  std::vector<testing::TestAccountServer::Reply> held;
  // Returning true takes the request over, to be answered later through the kept reply; false
  // leaves it to the scripted answers. Just the filter "de" is held.
  server_.setDeferredResponder([&](const testing::HttpRequest& request, const testing::TestAccountServer::Reply& reply) {
    if (!request.path().endsWith("/room-grants/by-user/me") || queryOf(request, "filter") != "de") return false;
    held.push_back(reply);
    return true;
  });
  // The leading blank and the capital are there to show that the filter is trimmed and put in
  // lower case: " De" is sent as "de".
  testing::type(list->list()->filterField(), " De");
  // 200 ms is still inside the pause and 260 ms is past it, so the two steps together bracket its
  // length.
  clock.advance(std::chrono::milliseconds(200));
  testing::runQueued();
  EXPECT_EQ(roomRequests().size(), before);
  clock.advance(std::chrono::milliseconds(60));
  ASSERT_TRUE(testing::pumpUntil([&] { return held.size() == 1; }));
  EXPECT_EQ(roomRequests().size(), before + 1);
  // This answers the second filter alone; the held request no longer looks at the scripted
  // answers.
  server_.answer("GET", "/accounts/projects/p1/room-grants/by-user/me", HttpAnswer::json(200, grantsAnswer({"design-review"})));
  testing::type(list->list()->filterField(), "s");
  clock.advance(RoomList::kFilterDebounce);
  ASSERT_TRUE(testing::pumpUntil([&] { return names(list) == QStringList{"design-review"}; }));
  EXPECT_EQ(queryOf(*roomRequests().back(), "filter"), "des");
  // The older request answers last, with a room that must not replace the newer rows.
  held[0](HttpAnswer::json(200, grantsAnswer({"stale"})));
  // A condition that is never met simply runs the event loop for 200 ms, long enough for the late
  // answer to arrive and be dropped.
  testing::pumpUntil([&] { return false; }, 200ms);
  EXPECT_EQ(names(list), QStringList{"design-review"});
  // Three letters in two bursts made two requests: one per pause, not one per key.
  EXPECT_EQ(roomRequests().size(), before + 2);
}

TEST_F(RoomListTest, ABlankFilterSendsNoFilterAndPagingStaysAtZero) {
  auto* list = open();
  async::FakeClock clock;
  async::ScopedClock scoped(clock);
  testing::type(list->list()->filterField(), "   ");
  clock.advance(RoomList::kFilterDebounce);
  // Typing blanks still causes a reload, so two requests are expected: the one from opening and
  // this one. Waiting for the loading state to end keeps the footer from being used too early.
  ASSERT_TRUE(testing::pumpUntil([&] { return roomRequests().size() == 2 && !list->list()->table()->content().loading; }));
  EXPECT_FALSE(QUrlQuery(QString::fromUtf8(roomRequests().back()->query())).hasQueryItem("filter"));
  EXPECT_EQ(list->offset(), 0);
  auto* footer = list->list()->footer();
  ASSERT_TRUE(footer);
  ASSERT_TRUE(testing::pumpUntil([&] { return footer->nextButton()->isEnabled() && footer->nextButton()->isVisible(); }));
  testing::click(footer->nextButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return roomRequests().size() == 3; }));
  // One page on is the page size added to the offset: 0 becomes 100, still below the total of 250.
  EXPECT_EQ(queryOf(*roomRequests().back(), "offset"), "100");
  ASSERT_TRUE(testing::pumpUntil([&] { return footer->previousButton()->isEnabled(); }));
  testing::click(footer->previousButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return roomRequests().size() == 4; }));
  EXPECT_EQ(queryOf(*roomRequests().back(), "offset"), "0");
  // Back on the first page once its rows have come: "previous" there asks
  // for the first page again at most.
  ASSERT_TRUE(testing::pumpUntil([&] { return !list->list()->table()->content().loading; }));
  // Either behaviour passes here: the button may be disabled on the first page, or it may ask for
  // offset 0 again. What must not happen is an offset below zero.
  if (footer->previousButton()->isEnabled()) {
    testing::click(footer->previousButton());
    ASSERT_TRUE(testing::pumpUntil([&] { return roomRequests().size() == 5; }));
    EXPECT_EQ(queryOf(*roomRequests().back(), "offset"), "0");
  }
  EXPECT_EQ(list->offset(), 0);
}

// Each failing status leads to the same title in the error view, while a success without rows
// shows the empty text in the table. The two are separate views, so the last case is checked in a
// different place.
TEST_F(RoomListTest, EmptyTextsAndTheErrorStateByStatus) {
  const struct {
    int status;
    const char* emptyOrError;
  } cases[] = {{403, "Unable to load data"}, {404, "Unable to load data"}, {409, "Unable to load data"},
               {500, "Unable to load data"}, {200, "You don't have any rooms"}};
  for (const auto& c : cases) {
    server_.answer("GET", "/accounts/projects/p1/room-grants/by-user/me",
                   c.status == 200 ? HttpAnswer::json(200, grantsAnswer({})) : HttpAnswer::json(c.status, {{"detail", "x"}}));
    // Leaving and coming back makes the page load again, so that each case starts with its own
    // answer.
    window_.go("/");
    window_.go("/projects/p1/rooms");
    RoomList* list = nullptr;
    ASSERT_TRUE(testing::pumpUntil([&] {
      list = window_.find<RoomList>();
      return list && !list->list()->table()->content().loading && requestsTo(server_, "/accounts/projects/p1/room-grants/by-user/me") > 0;
    }));
    // Not checked itself; it gives either view time to show, and the lines below then name what is
    // wrong.
    testing::pumpUntil([&] { return list->list()->errorView()->isVisible() || list->list()->table()->emptyLabel()->isVisible(); });
    if (c.status == 200) {
      EXPECT_EQ(list->list()->table()->content().emptyText, c.emptyOrError);
    } else {
      EXPECT_TRUE(list->list()->errorView()->isVisible()) << c.status;
      EXPECT_EQ(list->list()->errorTitleText(), c.emptyOrError);
    }
  }
}

// The slash in the name has to be encoded, or the location would read as one more path segment;
// the blank becomes %20.
TEST_F(RoomListTest, ATappedRowEntersTheRoomByItsEncodedName) {
  server_.answer("GET", "/accounts/projects/p1/room-grants/by-user/me", HttpAnswer::json(200, grantsAnswer({"a/b c"})));
  auto* list = open();
  ASSERT_TRUE(testing::pumpUntil([&] { return list->list()->table()->cellView(0, 0) != nullptr; }));
  testing::click(list->list()->table()->cellView(0, 0));
  EXPECT_EQ(window_.location(), "/projects/p1/rooms/a%2Fb%20c");
}

// Column 1 holds the menu of the row. Each entry must open a sheet with the right view and a title
// made from the room's name; the wording differs from the entry for Routes, which says "domains",
// and Permissions shows the name alone.
TEST_F(RoomListTest, TheRowMenuOpensEachSheetWithItsNeighbourView) {
  auto* list = open();
  ASSERT_TRUE(testing::pumpUntil([&] { return list->list()->table()->cellView(0, 1) != nullptr; }));
  const struct {
    const char* entry;
    const char* title;
    const char* view;
  } sheets[] = {{"Feeds...", "design-review feeds", "FeedsConfig"},
                {"Services...", "design-review services", "ProjectServices"},
                {"Scheduled Tasks...", "design-review scheduled tasks", "ScheduledTasksList"},
                {"Mailboxes...", "design-review mailboxes", "MailboxesConfig"},
                {"Routes...", "design-review domains", "RoutesConfig"},
                {"Permissions...", "design-review", "EditRoomGrants"}};
  for (const auto& sheet : sheets) {
    // The menu is fetched again in each round, so that the loop does not hold a cell across a
    // dialog.
    auto* menu = dynamic_cast<ShadMenuButton*>(list->list()->table()->cellView(0, 1));
    ASSERT_TRUE(menu);
    testing::click(menu->trigger());
    ASSERT_TRUE(testing::pumpUntil([&] { return buttonWithText(window_.window(), sheet.entry) != nullptr; })) << sheet.entry;
    chooseMenuEntry(window_.window(), sheet.entry);
    Dialog* dialog = nullptr;
    ASSERT_TRUE(testing::pumpUntil([&] { return (dialog = openDialog(window_.window())) != nullptr; }));
    auto* standIn = findDescendant<NeighbourViewStandIn>(dialog);
    ASSERT_TRUE(standIn);
    EXPECT_EQ(standIn->name(), sheet.view);
    EXPECT_TRUE(labelWithText(dialog, sheet.title)) << sheet.title;
    if (QString(sheet.view) == "ProjectServices") {
      // A developer may edit any room's services.
      EXPECT_EQ(standIn->values().back(), (std::pair<QString, QString>{"editable", "true"}));
    }
    dialog->dismiss();
    // The sheet must be gone before the next round, or openDialog could find the old one and its
    // view would be compared with the next entry.
    testing::pumpUntil([&] { return openDialog(window_.window()) == nullptr; });
  }
}

// One dialog is taken from a bad name through bad metadata, bad annotations and a refusal by the
// server to success. It has to stay open and keep its fields after each failure, because the next
// step corrects just one of them.
TEST_F(RoomListTest, NewRoomShowsFieldErrorsAndServerRefusalsAndEntersTheCreatedRoom) {
  auto* list = open();
  testing::click(buttonWithText(list, "New Room"));
  Dialog* dialog = nullptr;
  ASSERT_TRUE(testing::pumpUntil([&] { return (dialog = openDialog(window_.window())) != nullptr; }));
  auto* form = findDescendant<ControlledForm>(dialog);
  auto* name = dynamic_cast<TextFormField*>(form->form().field("room_name"));
  auto* metadata = dynamic_cast<TextFormField*>(form->form().field("metadata"));
  auto* annotations = dynamic_cast<TextFormField*>(form->form().field("annotations"));
  // Gives the text of the visible alert, or an empty text when there is none or it is hidden, so
  // that each wait can compare texts without a null check.
  auto alertText = [&] {
    auto* alert = findDescendant<Alert>(window_.window(), "RoomDialogError");
    return alert && alert->isVisible() ? alert->text() : QString();
  };
  // 37 characters is one more than allowed. The letters are valid, so the length alone causes the
  // error, which appears at the field and not in the alert.
  testing::type(name->lineEdit(), QString(37, 'a'));
  testing::click(buttonWithText(dialog, "Create"));
  EXPECT_EQ(name->error(), "May only contain lowercase letters, numbers, dashes, or periods and be up to 36 characters.");
  name->lineEdit()->clear();
  testing::type(name->lineEdit(), "ops");
  // The text is selected first so that typing replaces what the field holds instead of adding to
  // it.
  metadata->textEdit()->selectAll();
  // Valid JSON, but a list: this reaches the check for an object and not the parser's own error.
  testing::type(metadata->textEdit(), "[1]");
  testing::click(buttonWithText(dialog, "Create"));
  testing::runQueued();
  ASSERT_TRUE(testing::pumpUntil([&] { return !alertText().isEmpty(); }));
  EXPECT_EQ(alertText(), "Exception: Metadata must be a JSON object.");
  metadata->textEdit()->selectAll();
  testing::type(metadata->textEdit(), "{}");
  annotations->textEdit()->selectAll();
  // The value 1 is refused because annotations must have strings as values; "b" below passes.
  testing::type(annotations->textEdit(), R"({"a":1})");
  testing::click(buttonWithText(dialog, "Create"));
  ASSERT_TRUE(testing::pumpUntil([&] { return alertText().startsWith("Exception: Annotations must be a JSON object with"); }));
  annotations->textEdit()->selectAll();
  testing::type(annotations->textEdit(), R"({"a":"b"})");
  // A conflict is shown in words of its own, not as a status code. The button must work again
  // afterwards, since the next step sends the same form once more.
  server_.answer("POST", "/accounts/projects/p1/rooms", HttpAnswer::json(409, {{"detail", "taken"}}));
  testing::click(buttonWithText(dialog, "Create"));
  ASSERT_TRUE(testing::pumpUntil([&] { return alertText() == "The room name is already in use"; }));
  EXPECT_TRUE(buttonWithText(dialog, "Create")->isEnabled());
  server_.answer("POST", "/accounts/projects/p1/rooms", HttpAnswer::json(200, roomJson("r-ops", "ops")));
  testing::click(buttonWithText(dialog, "Create"));
  ASSERT_TRUE(testing::pumpUntil([&] { return window_.location() == "/projects/p1/rooms/ops"; }));
  // The dialog went with the page the navigation replaced: not left over the room.
  EXPECT_TRUE(testing::pumpUntil([&] { return openDialog(window_.window()) == nullptr; }));
  // Reads the creating request as the last one the server saw, which holds as long as entering the
  // room has sent nothing by this point.
  const Json body = server_.lastRequest().jsonBody();
  EXPECT_EQ(body["name"], "ops");
  EXPECT_EQ(body["annotations"], Json({{"a", "b"}}));
  // The created room comes with one permission entry, although the dialog's fields were not used
  // to set any.
  EXPECT_EQ(body["permissions"].size(), 1u);
}

TEST_F(RoomListTest, EditKeepsTheNameAndDeleteShowsItsFailureThenReloads) {
  auto* list = open();
  ASSERT_TRUE(testing::pumpUntil([&] { return list->list()->table()->cellView(0, 1) != nullptr; }));
  // Opens the first row's menu, chooses the entry and returns the dialog. The menu is awaited and
  // looked up on each call, because the reload after an edit may replace the cells.
  auto openEntry = [&](const char* entry) {
    ShadMenuButton* menu = nullptr;
    EXPECT_TRUE(testing::pumpUntil([&] {
      return (menu = dynamic_cast<ShadMenuButton*>(list->list()->table()->cellView(0, 1))) != nullptr;
    }));
    testing::click(menu->trigger());
    EXPECT_TRUE(testing::pumpUntil([&] { return buttonWithText(window_.window(), entry) != nullptr; }));
    chooseMenuEntry(window_.window(), entry);
    Dialog* dialog = nullptr;
    EXPECT_TRUE(testing::pumpUntil([&] { return (dialog = openDialog(window_.window())) != nullptr; }));
    return dialog;
  };
  auto* edit = openEntry("Edit...");
  auto* form = findDescendant<ControlledForm>(edit);
  auto* name = dynamic_cast<TextFormField*>(form->form().field("room_name"));
  // A room's name cannot be changed by editing, but the saved body must still carry it, as checked
  // below.
  EXPECT_FALSE(name->isEnabled());
  server_.answer("PUT", "/accounts/projects/p1/rooms/id-design-review", HttpAnswer::json(200, Json::object()));
  const auto before = roomRequests().size();
  testing::click(buttonWithText(edit, "OK"));
  ASSERT_TRUE(testing::pumpUntil([&] { return roomRequests().size() == before + 1; }));
  // Saving sends the change first and then reloads the list, so the change is the last request but
  // one.
  EXPECT_EQ(server_.requests()[server_.requests().size() - 2].jsonBody()["name"], "design-review");

  auto* remove = openEntry("Delete");
  EXPECT_TRUE(labelWithText(remove, "Are you sure you want to delete the room design-review?"));
  server_.answer("DELETE", "/accounts/projects/p1/rooms/id-design-review", HttpAnswer::json(500, {{"detail", "busy"}}));
  testing::click(buttonWithText(remove, "Delete Room"));
  ASSERT_TRUE(testing::pumpUntil([&] {
    auto* alert = findDescendant<Alert>(window_.window(), "RoomDialogError");
    return alert && alert->text().startsWith("HttpException: Failed to delete room. Status code: 500");
  }));
  // After the failure the dialog stays open with its button enabled, so the user can try again.
  EXPECT_TRUE(buttonWithText(remove, "Delete Room")->isEnabled());
  // Counted after the failed delete, to show that it is the closing which reloads: the list is
  // fetched once more even though the user backed out.
  const auto beforeClose = roomRequests().size();
  testing::click(buttonWithText(remove, "Don't Delete"));
  ASSERT_TRUE(testing::pumpUntil([&] { return roomRequests().size() == beforeClose + 1; }));
}

}  // namespace
}  // namespace tandrel::studio
