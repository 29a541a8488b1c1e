/*
 * Drives the mailboxes page and its dialogs as a user would, against a local test server, and
 * checks both what is shown and what is sent. The fixture's open() installs the server's answers,
 * shows the page and waits for its first listing; tests then click, type and wait for dialogs to
 * open or close. Reloads are detected by counting GET requests, so a count is taken before the
 * action that should raise it. Answers are likewise set before the press that needs them. The last
 * two tests cover building the page through its registered views and joining an address.
 */
#include "tandrel_studio/accounts/accounts_test_support.h"
#include "tandrel_studio/accounts/credentials_test_support.h"

#include "components/ui/form.h"
#include "components/ui/menu_button.h"
#include "components/ui/searchable_select.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/mailboxes/mailbox_dialogs.h"
#include "tandrel_studio/accounts/mailboxes/mailboxes_config.h"
#include "tandrel_studio/accounts/resource_forms.h"
#include "tandrel_studio/path_router/route_registry.h"
#include "tandrel_studio/shell/neighbour_views.h"
#include "tandrel_studio/shell/room_selector.h"
#include "tandrel_studio/shell/studio_list_table.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace tandrel::studio {

// Declared outside the unnamed namespace so that it refers to the function defined with the page.
// Inside it, this would declare a different, local function with no definition.
void registerMailboxRoutes(RouteRegistry& registry);

namespace {

using namespace accounts_test;

// The ids in these paths must match the "p1" and "r1" given to open(), since the server's answers
// are tied to the path.
const QByteArray kMailboxesPath = "/accounts/projects/p1/mailboxes";
const QByteArray kRoomMailboxesPath = "/accounts/projects/p1/rooms/r1/mailboxes";
const QByteArray kGrantsPath = "/accounts/projects/p1/room-grants/by-user/me";

Json mailboxJson(const std::string& address, const std::string& room, const std::string& queue = "email",
                 bool isPublic = false) {
  return {{"address", address}, {"room", room}, {"queue", queue}, {"public", isPublic}, {"annotations", Json::object()}};
}

// Builds the current user's room grants, from which the dialogs offer their rooms. A room missing
// here can still own a mailbox, which the edit test depends on.
Json grantsOn(const std::vector<std::string>& rooms) {
  Json grants = Json::array();
  for (const auto& room : rooms) {
    grants.push_back({{"room", {{"id", "id-" + room}, {"name", room}}}, {"user_id", "u1"}, {"permissions", Json::object()}});
  }
  return {{"room_grants", grants}, {"total", grants.size()}};
}

class MailboxesConfigTest : public AccountsFixture {
protected:
  // The server belongs to the base class, so its address is already available here. The
  // configuration adds two mail domains, and their order matters because the dialog preselects the
  // first.
  MailboxesConfigTest()
      : domains_(TandrelConfig::fromEnvironment()
                     .withApiUrlOverride(server.baseUrl().toStdString())
                     .copyWith(server.baseUrl().toStdString(), websocketUrlForApiUrl(server.baseUrl().toStdString()),
                               {.maildomains = std::vector<std::string>{"mail.x.io", "other.x.io"}})) {}

  MailboxesConfig* open(std::vector<Json> mailboxes, std::optional<QString> room = std::nullopt,
                        std::vector<std::string> rooms = {"r", "s"}) {
    const Json page = {{"mailboxes", mailboxes}, {"total", mailboxes.size()}};
    // The project and room paths get the same page, so the rows cannot reveal which one the view
    // asked for. Tests check that by counting the requests on each path.
    server.answer("GET", kMailboxesPath, HttpAnswer::json(200, page));
    server.answer("GET", kRoomMailboxesPath, HttpAnswer::json(200, page));
    server.answer("GET", kGrantsPath, HttpAnswer::json(200, grantsOn(rooms)));
    auto* view = show<MailboxesConfig>([this, room] { return new MailboxesConfig(client(), "p1", room); });
    // EXPECT is used because ASSERT cannot be used in a function that returns a value. A listing
    // that never gets ready is recorded as a failure, and the view is still returned.
    EXPECT_TRUE(testing::pumpUntil([&] { return view->page()->state().listing().isReady(); }));
    return view;
  }
  // Counts the listings requested since the test began, including the one from open(). The first
  // reload therefore makes it 2.
  std::size_t listings(const QByteArray& path = kMailboxesPath) const { return requestsTo("GET", path).size(); }
  Form* openForm(Dialog* dialog) {
    Form* form = nullptr;
    // The form may appear some time after its dialog, so the search is repeated while events run.
    // The result is null if none turns up in time.
    testing::pumpUntil([&] { return (form = findDescendant<Form>(dialog)) != nullptr; });
    return form;
  }
  static QLineEdit* input(Form* form, const char* id) {
    // A field of another kind or an unknown id gives null instead of a wrongly typed pointer.
    auto* field = dynamic_cast<TextFormField*>(form->field(id));
    return field ? field->lineEdit() : nullptr;
  }
  // The room field once its rooms are read.
  RoomSelectFormField* roomField(Dialog* dialog) {
    RoomSelectFormField* field = nullptr;
    testing::pumpUntil([&] {
      field = findDescendant<RoomSelectFormField>(dialog);
      // The field is looked up again at each poll, since it may not exist yet when the dialog
      // opens. Leaving the loading phase is not enough, because its visible content follows later.
      if (!field || field->phase() == RoomSelectFormField::Phase::loading) return false;
      // What it shows instead of the progress is shown a moment later.
      for (auto* child : field->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible()) return true;
      }
      return false;
    });
    // After a timeout this can be null or a field that is still loading, so callers check its
    // phase when it matters.
    return field;
  }
  QString alertText(Dialog* dialog) {
    // The alert is looked up once, before waiting, so it must already be in the dialog; only its
    // text may arrive later.
    auto* alert = findDescendant<FormFailureAlert>(dialog);
    testing::pumpUntil([&] { return alert && !alert->text().isEmpty(); });
    return alert ? alert->text() : QString();
  }

  LogCapture log;

private:
  // Held as a member so that the mail domains stay in force for the whole test.
  ScopedAppConfig domains_;
};

TEST_F(MailboxesConfigTest, TheProjectPageListsRoomsFiltersOnEnterAndCreatesWhatWasTyped) {
  auto* view = open({mailboxJson("sales@mail.x.io", "r", "email", true)});
  auto* list = view->page()->list();
  // The project page has five columns, with the room at index 1, public at 3 and the row menu at
  // 4. The room sheet has no room column, which moves the later ones down by one.
  ASSERT_EQ(list->table()->content().columns.size(), 5u);
  EXPECT_EQ(list->table()->content().columns[1].header, "Room");
  EXPECT_EQ(list->table()->columnWidths().at(0), 280);
  EXPECT_EQ(columnTexts(list, 1), QStringList{"r"});
  EXPECT_EQ(columnTexts(list, 3), QStringList{"yes"});
  EXPECT_EQ(list->filterField()->placeholderText(), "Filter mailboxes");

  testing::type(list->filterField(), " sales ");
  // Runs what the typing queued, so that a reload started by it would be counted before the check.
  testing::runQueued();
  EXPECT_EQ(listings(), 1u) << "typing alone does not reload";
  testing::pressKey(list->filterField(), Qt::Key_Return);
  ASSERT_TRUE(testing::pumpUntil([&] { return listings() == 2; }));
  // A space in a query may be sent as a plus sign, so plus signs are turned back before comparing.
  // The outer spaces must survive.
  EXPECT_EQ(queryValue(requestsTo("GET", kMailboxesPath).back(), "filter").replace('+', ' '), " sales ")
      << "sent as typed";

  testing::click(view->newButton());
  Dialog* dialog = waitForDialog("NewMailboxDialog");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(labelWithText(dialog, "Mailboxes route incoming email into a room+queue for your project."));
  Form* form = openForm(dialog);
  auto* domain = dynamic_cast<SelectFormField*>(form->field("domain"));
  ASSERT_TRUE(domain);
  EXPECT_EQ(domain->select()->value(), "mail.x.io") << "the first domain";
  ASSERT_EQ(domain->select()->options().size(), 2u);
  ASSERT_EQ(roomField(dialog)->phase(), RoomSelectFormField::Phase::ready);
  EXPECT_EQ(roomField(dialog)->field()->chosenRoom()->name, "r") << "the first room";
  EXPECT_EQ(input(form, "queue")->text(), "email");
  testing::type(input(form, "address"), "sales");
  // The answer has to be in place before the press, because the dialog closes only once the save
  // succeeds.
  server.answer("POST", kMailboxesPath, HttpAnswer::json(200, Json::object()));
  ASSERT_TRUE(press(dialog, "Create"));
  ASSERT_TRUE(waitUntilClosed("NewMailboxDialog"));
  // Only "sales" was typed. The domain, room r, queue "email" and public false are the dialog's
  // defaults, and the address is joined from the local part and the domain.
  EXPECT_EQ(requestsTo("POST", kMailboxesPath).at(0).jsonBody(),
            Json::parse(R"({"address":"sales@mail.x.io","room":"r","queue":"email","public":false,"annotations":{}})"));
  ASSERT_TRUE(testing::pumpUntil([&] { return listings() == 3; })) << "the page reloads";
}

TEST_F(MailboxesConfigTest, ARefusedAddressStaysInTheOpenDialogWithWhatWasTyped) {
  auto* view = open({});
  EXPECT_TRUE(labelWithText(window(), "No mailboxes found"));
  testing::click(view->newButton());
  Dialog* dialog = waitForDialog("NewMailboxDialog");
  Form* form = openForm(dialog);
  ASSERT_TRUE(roomField(dialog));
  ASSERT_TRUE(chooseOption(dynamic_cast<SelectFormField*>(form->field("domain"))->select(), "other.x.io"));
  testing::type(input(form, "address"), " sales ");
  QCheckBox* isPublic = dynamic_cast<CheckboxFormField*>(form->field("public"))->checkBox();
  // Clicks near the left edge, where the box itself is. The field can be wider than its label, and
  // a click in the middle could land beyond the area that toggles it.
  testing::click(isPublic, Qt::LeftButton, {}, QPoint(7, isPublic->height() / 2));
  EXPECT_TRUE(isPublic->isChecked());
  auto* queue = input(form, "queue");
  // Selects the default "email" so that the spaces replace it. Typed without this, they would only
  // be appended and the field would not be blank.
  testing::pressKey(queue, Qt::Key_A, Qt::ControlModifier);
  testing::type(queue, "   ");
  ASSERT_TRUE(press(dialog, "Create"));
  testing::runQueued();
  // A queue of nothing but spaces counts as missing, although spaces around a real name are kept.
  // The next typing continues after the three spaces and gives "   in ".
  EXPECT_EQ(form->field("queue")->error(), "required");
  testing::type(queue, "in ");
  testing::TestAccountServer::Reply held;
  // Keeps the reply to the POST, so the save stays unfinished while the disabled controls are
  // checked. Returning false leaves other requests to their usual answers.
  server.setDeferredResponder([&](const HttpRequest& request, const testing::TestAccountServer::Reply& reply) {
    if (request.method != "POST") return false;
    held = reply;
    return true;
  });
  QPushButton* create = buttonWithText(dialog, "Create");
  ASSERT_TRUE(press(dialog, "Create"));
  ASSERT_TRUE(testing::pumpUntil([&] { return bool(held); }));
  EXPECT_FALSE(create->isEnabled());
  EXPECT_FALSE(input(form, "address")->isEnabled());
  // Completes the save with a refusal. The dialog must stay open, show the server's text, enable
  // its controls again and keep the input for another try.
  held(HttpAnswer::text(409, "taken"));
  EXPECT_EQ(alertText(dialog), "Unable to save mailbox: taken");
  EXPECT_TRUE(create->isEnabled());
  EXPECT_EQ(input(form, "address")->text(), " sales ");
  EXPECT_EQ(log.lineHolding("Create mailbox error: "),
            "Create mailbox error: HttpException: Failed to create mailbox. Status code: 409, body: taken");
  // The first POST already holds the corrected queue, which shows that the earlier press, stopped
  // by the blank one, sent nothing.
  const Json body = requestsTo("POST", kMailboxesPath).at(0).jsonBody();
  EXPECT_EQ(body["address"], " sales @other.x.io") << "the local part as typed";
  EXPECT_EQ(body["queue"], "   in ");
  EXPECT_EQ(body["public"], true);

  // Closing without a save still reloads.
  const std::size_t before = listings();
  testing::pressKey(input(form, "address"), Qt::Key_Escape);
  ASSERT_TRUE(waitUntilClosed("NewMailboxDialog"));
  ASSERT_TRUE(testing::pumpUntil([&] { return listings() == before + 1; }));
}

TEST_F(MailboxesConfigTest, WithoutRoomsTheSaveIsRefusedAndNothingSent) {
  auto* view = open({}, std::nullopt, {});
  testing::click(view->newButton());
  Dialog* dialog = waitForDialog("NewMailboxDialog");
  auto* room = roomField(dialog);
  // With no grants the field ends in its empty phase, not in a failure, and the dialog still opens
  // with Create enabled. The missing room is reported only at the save.
  ASSERT_EQ(room->phase(), RoomSelectFormField::Phase::empty);
  EXPECT_TRUE(labelWithText(dialog, "No rooms available"));
  EXPECT_TRUE(labelWithText(dialog, "Create or join a room before adding a mailbox."));
  Form* form = openForm(dialog);
  testing::type(input(form, "address"), "sales");
  ASSERT_TRUE(press(dialog, "Create"));
  EXPECT_EQ(alertText(dialog), "Unable to save mailbox: Exception: Room name is required.");
  // The check happens in the client before any request, so the refusal costs no round trip.
  EXPECT_TRUE(requestsTo("POST", kMailboxesPath).empty());
  EXPECT_TRUE(buttonWithText(dialog, "Create")->isEnabled());
}

TEST_F(MailboxesConfigTest, AnEditOfAMailboxInARoomOutsideTheGrantsKeepsItsRoom) {
  // The vault room is deliberately left out of the grants r and s. If the dialog offered only
  // granted rooms, saving an unrelated change would move this mailbox to another room.
  Json kept = mailboxJson("intake@mail.x.io", "vault");
  kept["room_id"] = "id-vault";
  kept["annotations"] = {{"owner", "legal"}};
  auto* view = open({kept, mailboxJson("sales@mail.x.io", "s")}, std::nullopt, {"r", "s"});
  testing::click(view->page()->list()->table()->cellView(0, 0));
  Dialog* dialog = waitForDialog("EditMailboxDialog");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(labelWithText(dialog, "Update routing for intake@mail.x.io."));
  EXPECT_TRUE(labelWithText(dialog, "intake@mail.x.io"));
  auto* room = roomField(dialog);
  ASSERT_EQ(room->phase(), RoomSelectFormField::Phase::ready);
  EXPECT_EQ(room->field()->chosenRoom()->name, "vault") << "its own room, not the first of the user's";
  // The two granted rooms plus the mailbox's own, which was added so that it can be selected.
  ASSERT_EQ(room->rooms().size(), 3u);
  Form* form = openForm(dialog);
  EXPECT_EQ(dynamic_cast<TextFormField*>(form->field("annotations"))->textEdit()->toPlainText(),
            "{\n  \"owner\": \"legal\"\n}");
  // Typed without selecting first, so it is added to the existing "email" and gives "email-2".
  testing::type(input(form, "queue"), "-2");
  // The address is a single path segment, so its @ is sent as %40. The answer must be registered
  // under exactly this form.
  const QByteArray path = kMailboxesPath + "/intake%40mail.x.io";
  server.answer("PUT", path, HttpAnswer::json(200, Json::object()));
  ASSERT_TRUE(press(dialog, "Save"));
  ASSERT_TRUE(waitUntilClosed("EditMailboxDialog"));
  // The address is absent from the body because the path names the mailbox and an edit cannot
  // change it. The annotations, which were not touched, must come back unchanged.
  EXPECT_EQ(requestsTo("PUT", path).at(0).jsonBody(),
            (Json{{"room", "vault"}, {"queue", "email-2"}, {"public", false}, {"annotations", {{"owner", "legal"}}}}));

  // A room of the user's grants can still be chosen.
  testing::click(view->page()->list()->table()->cellView(0, 0));
  dialog = waitForDialog("EditMailboxDialog");
  ASSERT_TRUE(chooseOption(roomField(dialog)->select(), "s"));
  ASSERT_TRUE(press(dialog, "Save"));
  ASSERT_TRUE(waitUntilClosed("EditMailboxDialog"));
  EXPECT_EQ(requestsTo("PUT", path).at(1).jsonBody()["room"], "s");
}

TEST_F(MailboxesConfigTest, TheRoomSheetListsAndSavesInItsRoom) {
  auto* view = open({mailboxJson("ops@mail.x.io", "r1", "alerts")}, QStringLiteral("r1"));
  auto* list = view->page()->list();
  ASSERT_EQ(list->table()->content().columns.size(), 4u) << "no room column";
  EXPECT_EQ(list->table()->content().columns[1].header, "Queue");
  // The sheet lists through its room's path and leaves the project's path alone. Creating still
  // posts to the project path, with the room named in the body.
  EXPECT_EQ(listings(kRoomMailboxesPath), 1u);
  EXPECT_EQ(listings(), 0u);

  testing::click(view->newButton());
  Dialog* dialog = waitForDialog("NewMailboxDialog");
  // A sheet opened for a room does not let the user choose another. The field shows the room's
  // name and is settled without asking for the grants.
  ASSERT_EQ(roomField(dialog)->phase(), RoomSelectFormField::Phase::fixed);
  EXPECT_EQ(findDescendant<RoomNameDisplay>(dialog)->name(), "r1");
  Form* form = openForm(dialog);
  testing::type(input(form, "address"), "team");
  server.answer("POST", kMailboxesPath, HttpAnswer::json(200, Json::object()));
  ASSERT_TRUE(press(dialog, "Create"));
  ASSERT_TRUE(waitUntilClosed("NewMailboxDialog"));
  EXPECT_EQ(requestsTo("POST", kMailboxesPath).at(0).jsonBody()["room"], "r1");
  EXPECT_TRUE(requestsTo("GET", kGrantsPath).empty()) << "a fixed room needs no room list";
  // The creation reloads the list, which builds its rows again: a menu found
  // before that answer is in would be replaced under the click.
  ASSERT_TRUE(testing::pumpUntil(
      [&] { return listings(kRoomMailboxesPath) == 2 && !view->page()->state().listing().isLoading(); }));

  ShadMenuButton* menu = nullptr;
  // The menu is in the last column, index 3 here because there is no room column. The lookup is
  // repeated until the cell holds a menu button.
  ASSERT_TRUE(testing::pumpUntil([&] { return (menu = dynamic_cast<ShadMenuButton*>(view->page()->list()->table()->cellView(0, 3))); }));
  testing::click(menu->trigger());
  ASSERT_TRUE(press(window(), "Edit"));
  dialog = waitForDialog("EditMailboxDialog");
  const QByteArray path = kMailboxesPath + "/ops%40mail.x.io";
  server.answer("PUT", path, HttpAnswer::json(200, Json::object()));
  ASSERT_TRUE(press(dialog, "Save"));
  ASSERT_TRUE(waitUntilClosed("EditMailboxDialog"));
  // An edit from the sheet also sends the room, here the fixed r1, just as a creation does.
  EXPECT_EQ(requestsTo("PUT", path).at(0).jsonBody()["room"], "r1");
}

TEST_F(MailboxesConfigTest, ARefusedDeleteStaysInTheConfirmation) {
  auto* view = open({mailboxJson("sales@mail.x.io", "r")});
  const QByteArray path = kMailboxesPath + "/sales%40mail.x.io";
  // The error body is JSON, and the alert is expected to show it whole; the detail text is not
  // picked out.
  server.answer("DELETE", path, HttpAnswer::json(500, {{"detail", "mail is still queued"}}));
  ShadMenuButton* menu = nullptr;
  ASSERT_TRUE(testing::pumpUntil([&] { return (menu = dynamic_cast<ShadMenuButton*>(view->page()->list()->table()->cellView(0, 4))); }));
  testing::click(menu->trigger());
  ASSERT_TRUE(press(window(), "Delete"));
  Dialog* question = waitForDialog("DeleteConfirmation");
  EXPECT_TRUE(labelWithText(question, "This will remove sales@mail.x.io. This action cannot be undone."));
  ASSERT_TRUE(press(question, "Delete"));
  EXPECT_EQ(alertText(question), "Unable to delete mailbox: {\"detail\":\"mail is still queued\"}");
  // After a failure the question stays open with Delete enabled, so the same dialog can be used to
  // try again.
  EXPECT_TRUE(question->isOpen());
  EXPECT_TRUE(buttonWithText(question, "Delete")->isEnabled());
  EXPECT_FALSE(log.lineHolding("Delete mailbox error: HttpException: Failed to delete mailbox.").isEmpty());
  const std::size_t before = listings();
  // Replaces the failing answer for the same path. The second press then succeeds, closes the
  // question and causes one more listing.
  server.answer("DELETE", path, HttpAnswer::json(200, Json::object()));
  ASSERT_TRUE(press(question, "Delete"));
  ASSERT_TRUE(waitUntilClosed("DeleteConfirmation"));
  ASSERT_TRUE(testing::pumpUntil([&] { return listings() == before + 1; }));
}

TEST_F(MailboxesConfigTest, TheProjectTabAndBothRoomSheetsBuildThePage) {
  RouteRegistry registry;
  // Registers the builder that the calls below find by the name "MailboxesConfig", so it has to
  // come first.
  registerMailboxRoutes(registry);
  Tandrel lent = client();
  NeighbourViewArguments tab(std::vector<std::pair<QString, QString>>{{"project", "p1"}});
  // The client is lent as a pointer, so it must outlive the views built from it. It is declared
  // before them and is thus destroyed after them.
  tab.lend("client", &lent);
  std::unique_ptr<QWidget> project(NeighbourViews::build("MailboxesConfig", tab));
  ASSERT_TRUE(dynamic_cast<MailboxesConfig*>(project.get()));
  // Without a room argument the page covers the whole project; the room argument alone turns the
  // same view into a sheet.
  EXPECT_FALSE(dynamic_cast<MailboxesConfig*>(project.get())->roomName());
  // The room list lends its client, the room page its account client.
  NeighbourViewArguments list(std::vector<std::pair<QString, QString>>{{"project", "p1"}, {"room", "r1"}});
  list.lend("client", &lent);
  const Tandrel* account = &lent;
  NeighbourViewArguments room(std::vector<std::pair<QString, QString>>{{"project", "p1"}, {"room", "r1"}});
  // The pointer to const is deliberate: this caller lends under another name and with another type
  // than the list does, and the builder has to accept both.
  room.lend("account", account);
  for (const auto* arguments : {&list, &room}) {
    std::unique_ptr<QWidget> sheet(NeighbourViews::build("MailboxesConfig", *arguments));
    auto* page = dynamic_cast<MailboxesConfig*>(sheet.get());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->roomName(), std::optional<QString>("r1"));
  }
  // The builders are kept beyond this test's own objects, so they are cleared to keep later tests
  // from finding them.
  NeighbourViews::clear();
}

TEST(MailboxAddress, TheLocalPartAndTheDomainAsGiven) {
  EXPECT_EQ(mailboxAddress("sales", "mail.x.io"), "sales@mail.x.io");
  // Nothing is trimmed when joining, so the space after "sales" ends up before the @. The create
  // dialog relies on this to send exactly what was typed.
  EXPECT_EQ(mailboxAddress(" sales ", "mail.x.io"), " sales @mail.x.io");
  EXPECT_EQ(mailboxAddress("", "mail.x.io"), "@mail.x.io");
}

}  // namespace
}  // namespace tandrel::studio
