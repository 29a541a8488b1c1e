// An agent's grants and secrets sheets against the test account server,
// driven through the window: listing, adding, editing and removing, with
// the server's refusals and the checks the client makes itself.

#include "home_test_support.h"

#include "components/ui/badge.h"
#include "components/ui/form.h"
#include "components/ui/menu_button.h"
#include "components/ui/toast.h"
#include "tandrel_studio/home/agent_grants.h"
#include "tandrel_studio/home/agent_secrets.h"
#include "tandrel_studio/shell/elided_label.h"
#include "tandrel_studio/shell/studio_list.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>

namespace tandrel::studio {
namespace {

using namespace home_test;

ManagedAgent sheetAgent() {
  ManagedAgent agent;
  agent.id = "ag-1";
  agent.name = "support-bot";
  return agent;
}

// A top-level window holding one sheet body, as the agent list's sheet does.
template <class Sheet>
class SheetWindow {
public:
  // The window is shown at a fixed size because the tests click real positions, which needs
  // widgets that are visible and laid out.
  explicit SheetWindow(TestAccountServer& server) : window_(std::make_unique<QWidget>()) {
    auto* layout = new QVBoxLayout(window_.get());
    sheet_ = new Sheet(QStringLiteral("p1"), sheetAgent(), Tandrel(server.baseUrl().toStdString(), "token-1"));
    layout->addWidget(sheet_);
    window_->resize(1000, 700);
    window_->show();
  }
  [[nodiscard]] QWidget* window() const { return window_.get(); }
  [[nodiscard]] Sheet* sheet() const { return sheet_; }

private:
  // The window owns the sheet through its layout, so sheet_ is a borrowed pointer that stays valid
  // as long as window_ does.
  std::unique_ptr<QWidget> window_;
  Sheet* sheet_;
};

// Queued work and pending events run first, so the button is looked up and clicked where the
// latest layout put it. The ASSERT leaves this helper and not the calling test, which carries on
// after the failure is recorded.
void pressIn(Dialog* dialog, const char* text) {
  testing::runQueued();
  QApplication::processEvents();
  auto* button = buttonWithText(dialog, text);
  ASSERT_TRUE(button) << text;
  testing::click(button);
}

// The topmost open dialog, once one other than `besides` is open.
Dialog* awaitDialog(QWidget* window, Dialog* besides = nullptr) {
  // On a timeout this can return null, or `besides` itself, with a failure recorded; that is why
  // callers assert on the result before using it.
  Dialog* dialog = nullptr;
  EXPECT_TRUE(testing::pumpUntil([&] {
    dialog = openDialog(window);
    return dialog && dialog != besides;
  }));
  return dialog;
}

template <class T>
void chooseRowMenuEntry(QWidget* window, StudioList<T>* list, int row, int column, const char* entry) {
  // A reload rebuilds the rows: aim at the row's menu as it is now, again
  // until its entries show.
  ASSERT_TRUE(testing::pumpUntil([&] {
    // Looked at before the click, so a menu opened by an earlier round is not clicked a second
    // time.
    if (buttonWithText(window, entry)) return true;
    auto* menu = dynamic_cast<ShadMenuButton*>(list->table()->cellView(row, column));
    // While the list is loading its rows are about to be replaced, so a menu opened now could
    // vanish with its row. Returning false tries again on the next round.
    if (!menu || list->table()->content().loading) return false;
    testing::click(menu->trigger());
    testing::runQueued();
    return buttonWithText(window, entry) != nullptr;
  })) << entry;
  chooseMenuEntry(window, entry);
}

QString cellText(StudioListView* list, int row, int column) {
  auto* label = dynamic_cast<ElidedLabel*>(list->table()->cellView(row, column));
  return label ? label->fullText() : QString("<none>");
}

const QByteArray kMembersPath = "/accounts/projects/p1/members/by-agent/support-bot";

Json annMember(bool admin = true) { return {{"id", "u1"}, {"email", "ann@example.com"}, {"permissions", {{"admin", admin}}}}; }
Json membersListing(std::vector<Json> users) {
  // The count is taken before the move. Braced initializers are evaluated from left to right, so
  // calling users.size() inside the return would read the vector after it had been moved from.
  const auto total = users.size();
  return {{"users", std::move(users)}, {"total", total}};
}

class AgentGrantsTest : public ::testing::Test {
protected:
  // The three members differ on purpose: u1 is complete, u2 has no email and carries the string
  // "yes" as its admin flag, and u3 has no permissions at all.
  void SetUp() override {
    server_.answer("GET", kMembersPath,
                   HttpAnswer::json(200, {{"users",
                                           {{{"id", "u1"}, {"email", "ann@example.com"}, {"permissions", {{"admin", true}}}},
                                            {{"id", "u2"}, {"permissions", {{"admin", "yes"}}}},
                                            {{"id", "u3"}, {"email", "cy@example.com"}}}},
                                          {"total", 3}}));
  }
  EditAgentGrants* open() {
    window_ = std::make_unique<SheetWindow<EditAgentGrants>>(server_);
    // Cell (2, 2) is the menu of the third and last row, so once it exists the whole default
    // listing has been built. A test that changes the listing must do so after open(), or this
    // wait fails.
    EXPECT_TRUE(testing::pumpUntil([&] { return window_->sheet()->list()->table()->cellView(2, 2) != nullptr; }));
    return window_->sheet();
  }
  std::size_t listings() const { return requestsTo(server_, kMembersPath); }

  // Declared before the window so that it is destroyed after it; the sheet's client uses this
  // server's address for as long as the window lives.
  TestAccountServer server_;
  std::unique_ptr<SheetWindow<EditAgentGrants>> window_;
};

TEST_F(AgentGrantsTest, MembersShowByEmailElseIdAndOnlyTrueIsAdmin) {
  auto* grants = open();
  EXPECT_TRUE(server_.requests().front().target.endsWith("?limit=500&offset=0"));
  // u2 falls back to its id for want of an email, and its "yes" does not count as true, so it
  // shows as Member. u3, without permissions, is a Member as well.
  const QString expected[3][2] = {{"ann@example.com", "Admin"}, {"u2", "Member"}, {"cy@example.com", "Member"}};
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(cellText(grants->list(), row, 0), expected[row][0]);
    EXPECT_EQ(cellText(grants->list(), row, 1), expected[row][1]);
  }
  // An answer replaces the earlier one for the same method and path, so it has to be set before
  // the refresh is clicked.
  server_.answer("GET", kMembersPath, HttpAnswer::json(200, {{"users", Json::array()}, {"total", 0}}));
  testing::click(grants->list()->refreshButton());
  ASSERT_TRUE(testing::pumpUntil([&] {
    return grants->list()->isVisible() && grants->list()->table()->content().emptyText == "No users have access to this agent";
  }));
  server_.answer("GET", kMembersPath, HttpAnswer::text(500, "down"));
  testing::click(grants->list()->refreshButton());
  // For members the failure is shown in full, with status code and body, where the secrets list
  // below shows a general title.
  ASSERT_TRUE(testing::pumpUntil([&] {
    auto* text = findDescendant<CenteredText>(grants);
    return text && text->isVisible() && text->text() == "HttpException: Failed to list agent members. Status code: 500, body: down";
  }));
}

TEST_F(AgentGrantsTest, AddChecksTheAddressAndSendsItAsTyped) {
  auto* grants = open();
  testing::click(grants->addButton());
  auto* dialog = awaitDialog(window_->window());
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(labelWithText(dialog, "Add Agent Grant"));
  auto* email = findDescendant<TextFormField>(dialog);
  // An address without an @ is stopped in the form. The second try, " @ ", passes, so the client's
  // check is a loose one and the server has the last word.
  testing::type(email->lineEdit(), "ann.example.com");
  pressIn(dialog, "Add");
  EXPECT_EQ(email->error(), "Enter an email address");
  email->lineEdit()->clear();
  testing::type(email->lineEdit(), " @ ");
  server_.answer("POST", "/accounts/projects/p1/agent-grants", HttpAnswer::text(404, "no such user"));
  pressIn(dialog, "Add");
  ASSERT_TRUE(testing::pumpUntil([&] {
    auto* alert = findDescendant<InlineAlert>(dialog, "AddAgentGrantError");
    return alert && alert->isVisible() &&
           alert->title() == "HttpException: Failed to create agent grant. Status code: 404, body: no such user";
  }));
  EXPECT_TRUE(buttonWithText(dialog, "Add")->isEnabled());
  // The blanks around the @ arrive as typed, since the address is not trimmed. The admin flag is
  // sent as false when its box was left alone.
  EXPECT_EQ(server_.lastRequest().jsonBody(),
            Json({{"agent_id", "ag-1"}, {"email", " @ "}, {"permissions", {{"admin", false}}}}));
  server_.answer("POST", "/accounts/projects/p1/agent-grants", HttpAnswer::json(200, Json::object()));
  // The list read after the grant is the one shown.
  server_.answer("GET", kMembersPath,
                 HttpAnswer::json(200, membersListing({annMember(), {{"id", "u4"}, {"email", "dee@example.com"}}})));
  pressIn(dialog, "Add");
  // The listing had three members and now has two, so a size of 2 proves that the reloaded list is
  // shown and not the one from before the grant.
  ASSERT_TRUE(testing::pumpUntil([&] {
    return openDialog(window_->window()) == nullptr && grants->list()->items().size() == 2 &&
           cellText(grants->list(), 1, 0) == "dee@example.com";
  }));
}

TEST_F(AgentGrantsTest, EditSendsTheMembersIdWithTheAdminFlagAndKeepsAFailureInTheSheet) {
  auto* grants = open();
  chooseRowMenuEntry(window_->window(), grants->list(), 1, 2, "Edit");
  auto* sheet = awaitDialog(window_->window());
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(labelWithText(sheet, "Edit Agent Grant"));
  auto* user = findDescendant<QLineEdit>(sheet, "AgentGrantUser");
  // This member has no email, so the read-only field shows the id.
  EXPECT_EQ(user->text(), "u2");
  EXPECT_TRUE(user->isReadOnly());
  auto* admin = findDescendant<QCheckBox>(sheet);
  EXPECT_FALSE(admin->isChecked());
  // A check box reacts to clicks on its indicator or label, not on the empty space beside them.
  // Its middle may be empty when the layout stretches it, so the click goes 8 pixels from the left
  // edge.
  testing::click(admin, Qt::LeftButton, {}, QPoint(8, admin->height() / 2));
  ASSERT_TRUE(admin->isChecked());
  // The last path segment is the literal word "unused"; the body is what names the agent and the
  // user.
  const QByteArray path = "/accounts/projects/p1/agent-grants/unused";
  server_.answer("PUT", path, HttpAnswer::text(500, "nope"));
  pressIn(sheet, "Save Changes");
  ASSERT_TRUE(testing::pumpUntil([&] {
    auto* alert = findDescendant<InlineAlert>(sheet, "AgentGrantError");
    return alert && alert->isVisible() && alert->title().startsWith("HttpException: Failed to update agent grant.");
  }));
  // The same sheet is used for the second try, so a failure must leave its button enabled and its
  // ticked box as it was.
  EXPECT_TRUE(buttonWithText(sheet, "Save Changes")->isEnabled());
  EXPECT_EQ(server_.lastRequest().jsonBody(),
            Json({{"agent_id", "ag-1"}, {"user_id", "u2"}, {"permissions", {{"admin", true}}}}));
  server_.answer("PUT", path, HttpAnswer::json(200, Json::object()));
  server_.answer("GET", kMembersPath,
                 HttpAnswer::json(200, membersListing({annMember(), {{"id", "u2"}, {"permissions", {{"admin", true}}}}})));
  pressIn(sheet, "Save Changes");
  // Row 1 was a Member before, so "Admin" there comes from the list read after the update.
  ASSERT_TRUE(testing::pumpUntil([&] {
    return openDialog(window_->window()) == nullptr && grants->list()->items().size() == 2 &&
           cellText(grants->list(), 1, 1) == "Admin";
  }));
}

TEST_F(AgentGrantsTest, DeleteAsksNamingTheMemberAndAFailureOpensDeleteFailed) {
  auto* grants = open();
  chooseRowMenuEntry(window_->window(), grants->list(), 0, 2, "Delete");
  auto* confirm = awaitDialog(window_->window());
  ASSERT_TRUE(confirm);
  EXPECT_TRUE(labelWithText(confirm, "Delete Grant"));
  EXPECT_TRUE(labelWithText(confirm, "Remove access to agent \"support-bot\" for ann@example.com?"));
  // Unlike the update, a delete names both ids in its path: first the agent, then the user.
  const QByteArray path = "/accounts/projects/p1/agent-grants/ag-1/u1";
  server_.answer("DELETE", path, HttpAnswer::text(500, "locked"));
  pressIn(confirm, "Delete");
  // The confirmation stays open beneath the failure, so it is passed as `besides`; otherwise the
  // wait would end at once with the old dialog.
  auto* failed = awaitDialog(window_->window(), confirm);
  ASSERT_TRUE(failed);
  EXPECT_TRUE(labelWithText(failed, "Delete Failed"));
  EXPECT_TRUE(labelWithText(failed, "HttpException: Failed to delete agent grant. Status code: 500, body: locked"));
  EXPECT_TRUE(confirm->isOpen());
  failed->dismiss();
  // The failure dialog has to be gone before the confirmation is pressed again, since it lies on
  // top and would take the click.
  ASSERT_TRUE(testing::pumpUntil([&] { return openDialog(window_->window()) == confirm; }));
  server_.answer("DELETE", path, HttpAnswer::empty(204));
  server_.answer("GET", kMembersPath,
                 HttpAnswer::json(200, membersListing({{{"id", "u2"}}, {{"id", "u3"}, {"email", "cy@example.com"}}})));
  pressIn(confirm, "Delete");
  ASSERT_TRUE(testing::pumpUntil([&] {
    return openDialog(window_->window()) == nullptr && grants->list()->items().size() == 2 &&
           cellText(grants->list(), 0, 0) == "u2";
  }));

  // "Cancel" sends nothing.
  chooseRowMenuEntry(window_->window(), grants->list(), 0, 2, "Delete");
  confirm = awaitDialog(window_->window());
  EXPECT_TRUE(labelWithText(confirm, "Remove access to agent \"support-bot\" for u2?"));
  // Counted with the confirmation already open, so a difference afterwards can come from "Cancel"
  // but not from the reload that followed the delete.
  const auto requests = server_.requests().size();
  pressIn(confirm, "Cancel");
  ASSERT_TRUE(testing::pumpUntil([&] { return openDialog(window_->window()) == nullptr; }));
  EXPECT_EQ(server_.requests().size(), requests);
}

const QByteArray kSecretsPath = "/accounts/projects/p1/agents/ag-1/secrets";

class AgentSecretsTest : public ::testing::Test {
protected:
  // The listing carries no values; each secret's value has its own path and is read when its
  // editor opens. The value of s1 contains a two-byte UTF-8 character, and that of s2 holds bytes
  // that are not UTF-8, which the refusal test needs.
  void SetUp() override {
    server_.answer("GET", kSecretsPath,
                   HttpAnswer::json(200, {{"secrets",
                                           {{{"id", "s1"}, {"type", "opaque"}, {"name", "api-key"}},
                                            {{"id", "s2"}, {"type", "opaque"}, {"name", "broken"}}}}}));
    server_.answer("GET", kSecretsPath + "/s1",
                   HttpAnswer::json(200, {{"id", "s1"}, {"type", "opaque"}, {"name", "api-key"},
                                          {"data_base64", QByteArray("caf\xc3\xa9 42").toBase64().toStdString()}}));
    server_.answer("GET", kSecretsPath + "/s2",
                   HttpAnswer::json(200, {{"id", "s2"}, {"type", "opaque"}, {"name", "broken"}, {"data_base64", "/w=="}}));
  }
  AgentSecretsSheet* open() {
    window_ = std::make_unique<SheetWindow<AgentSecretsSheet>>(server_);
    // The menu cell of the second and last row stands for a finished listing, so open() expects
    // the two secrets from SetUp.
    EXPECT_TRUE(testing::pumpUntil([&] { return window_->sheet()->list()->table()->cellView(1, 2) != nullptr; }));
    return window_->sheet();
  }
  std::size_t listings() const { return requestsTo(server_, kSecretsPath); }
  // Collects the text of each non-empty label in each toast, so title and description come as
  // separate entries. Without a toast host the result is empty, which lets callers poll before the
  // first toast.
  std::vector<QString> toastTitles() const {
    std::vector<QString> titles;
    if (auto* host = ToastHost::of(window_->window())) {
      for (auto* toast : host->toasts()) {
        for (auto* label : toast->findChildren<QLabel*>()) {
          if (!label->text().isEmpty()) titles.push_back(label->text());
        }
      }
    }
    return titles;
  }
  // Matches part of a single label; a text split over two labels of one toast has to be looked for
  // in two calls.
  bool showsToast(const QString& part) const {
    for (const auto& title : toastTitles()) {
      if (title.contains(part)) return true;
    }
    return false;
  }
  // Borrowed pointers into an open dialog. They must not be used once the dialog has closed, so
  // tests finish with them before the final press.
  struct Editor {
    Dialog* dialog;
    QLineEdit* name;
    QLineEdit* value;
  };
  Editor editor() {
    auto* dialog = awaitDialog(window_->window());
    auto fields = findDescendants<TextFormField>(dialog);
    // The fields are told apart by their order in the dialog, name first and value second. With
    // fewer than two, at() throws.
    return {dialog, fields.at(0)->lineEdit(), fields.at(1)->lineEdit()};
  }

  // Outlives the window, which is declared after it and so destroyed first.
  TestAccountServer server_;
  std::unique_ptr<SheetWindow<AgentSecretsSheet>> window_;
};

TEST_F(AgentSecretsTest, ListsTypesAndNamesAndItsFailures) {
  auto* sheet = open();
  EXPECT_EQ(cellText(sheet->list(), 0, 0), "opaque");
  EXPECT_EQ(cellText(sheet->list(), 0, 1), "api-key");
  // An answer without a "secrets" key counts as an empty list and not as a failure.
  server_.answer("GET", kSecretsPath, HttpAnswer::json(200, Json::object()));
  testing::click(sheet->list()->refreshButton());
  ASSERT_TRUE(testing::pumpUntil([&] {
    return sheet->list()->items().empty() && sheet->list()->table()->content().emptyText == "No agent secrets found";
  }));
  server_.answer("GET", kSecretsPath, HttpAnswer::text(500, "x"));
  testing::click(sheet->list()->refreshButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return sheet->list()->errorView()->isVisible(); }));
  EXPECT_EQ(sheet->list()->errorTitleText(), "Unable to load data");
}

TEST_F(AgentSecretsTest, ANewSecretNeedsAValidNameAndAValueAndItsIdIsItsName) {
  auto* sheet = open();
  testing::click(buttonWithText(sheet, "New Secret"));
  auto e = editor();
  EXPECT_TRUE(labelWithText(e.dialog, "New Secret"));
  EXPECT_TRUE(labelWithText(e.dialog, "Store a single opaque value for this managed agent. The value is encrypted and "
                                      "only shown while editing."));
  EXPECT_EQ(e.name->placeholderText(), "secret-name");
  EXPECT_EQ(e.value->placeholderText(), "Secret value");
  EXPECT_EQ(e.value->echoMode(), QLineEdit::Password);
  auto* create = buttonWithText(e.dialog, "Create Secret");
  ASSERT_TRUE(create);
  EXPECT_FALSE(create->isEnabled());
  // The value is filled in first, so in the loop below the name alone can keep the button
  // disabled.
  testing::type(e.value, "   ");
  // Each name breaks one rule: a dot or dash at either end, a capital letter, an underscore, 37
  // characters, or nothing at all.
  for (const QString& name : {QString(".key"), QString("key."), QString("-key"), QString("key-"), QString("Key"),
                              QString("key_1"), QString(37, 'k'), QString()}) {
    e.name->clear();
    testing::type(e.name, name);
    EXPECT_FALSE(create->isEnabled()) << name.toStdString();
  }
  e.name->clear();
  // Blanks around the name are trimmed before it is checked and sent; the request further down
  // carries "db.password-2".
  testing::type(e.name, "  db.password-2 ");
  EXPECT_TRUE(create->isEnabled());
  e.value->clear();
  EXPECT_FALSE(create->isEnabled());
  // A value of blanks is a value: two of them enable the button, while an empty field does not.
  testing::type(e.value, "  ");
  ASSERT_TRUE(create->isEnabled());

  server_.answer("POST", kSecretsPath, HttpAnswer::text(409, "exists"));
  pressIn(e.dialog, "Create Secret");
  ASSERT_TRUE(testing::pumpUntil([&] {
    auto* alert = findDescendant<InlineAlert>(e.dialog, "SecretEditorError");
    return alert && alert->isVisible() &&
           alert->title() == "HttpException: Failed to create agent secret. Status code: 409, body: exists";
  }));
  EXPECT_TRUE(e.dialog->isOpen());
  EXPECT_TRUE(create->isEnabled());
  // The refusal leaves the typed value in place, so the second press can send it again.
  EXPECT_EQ(e.value->text(), "  ");
  // The two blanks travel untrimmed as "ICA=" in base64. The trimmed name serves as both secret_id
  // and name.
  EXPECT_EQ(server_.lastRequest().jsonBody(),
            Json({{"data_base64", "ICA="}, {"secret_id", "db.password-2"}, {"name", "db.password-2"}, {"type", "opaque"}}));
  server_.answer("POST", kSecretsPath, HttpAnswer::json(200, {{"id", "db.password-2"}}));
  server_.answer("GET", kSecretsPath,
                 HttpAnswer::json(200, {{"secrets", {{{"id", "db.password-2"}, {"type", "opaque"}, {"name", "db.password-2"}}}}}));
  pressIn(e.dialog, "Create Secret");
  ASSERT_TRUE(testing::pumpUntil([&] {
    return openDialog(window_->window()) == nullptr && sheet->list()->items().size() == 1 &&
           cellText(sheet->list(), 0, 1) == "db.password-2";
  }));
}

TEST_F(AgentSecretsTest, EditingOpensTheStoredValueAndKeepsTheIdWhenTheNameChanges) {
  auto* sheet = open();
  // A click on the name cell opens the editor directly, without the row menu.
  testing::click(sheet->list()->table()->cellView(0, 1));
  auto e = editor();
  EXPECT_TRUE(labelWithText(e.dialog, "Edit Secret"));
  EXPECT_EQ(e.name->text(), "api-key");
  EXPECT_EQ(e.value->text(), QString::fromUtf8("caf\xc3\xa9 42"));
  // The field masks its content, so what it displays differs from the text it holds.
  EXPECT_NE(e.value->displayText(), e.value->text());
  e.name->clear();
  testing::type(e.name, "api-key-2");
  server_.answer("PUT", kSecretsPath + "/s1", HttpAnswer::json(200, Json::object()));
  server_.answer("GET", kSecretsPath,
                 HttpAnswer::json(200, {{"secrets", {{{"id", "s1"}, {"type", "opaque"}, {"name", "api-key-2"}}}}}));
  pressIn(e.dialog, "Update Secret");
  ASSERT_TRUE(testing::pumpUntil([&] {
    return openDialog(window_->window()) == nullptr && sheet->list()->items().size() == 1 &&
           cellText(sheet->list(), 0, 1) == "api-key-2";
  }));
  // The list is read again after the update, so the PUT is not the last request and has to be
  // searched for. With several, the last one would win.
  Json body;
  for (const auto& request : server_.requests()) {
    if (request.method == "PUT") body = request.jsonBody();
  }
  // The untouched value is sent again along with the new name. No id is in the body, since the
  // path, which still ends in s1, names the secret.
  EXPECT_EQ(body, Json({{"data_base64", QByteArray("caf\xc3\xa9 42").toBase64().toStdString()},
                        {"name", "api-key-2"},
                        {"type", "opaque"}}));
}

TEST_F(AgentSecretsTest, AValueThatIsNotTextOpensNoEditorButSaysWhy) {
  auto* sheet = open();
  chooseRowMenuEntry(window_->window(), sheet->list(), 1, 2, "Edit Secret");
  // Waits for the prefix alone, so that a different reason fails in the next check with its own
  // message instead of as a timeout.
  ASSERT_TRUE(testing::pumpUntil([&] { return showsToast("Unable to open secret: "); }));
  EXPECT_TRUE(showsToast("Unable to open secret: The stored value is not UTF-8 text."));
  EXPECT_FALSE(openDialog(window_->window()));
  // This time the read itself is refused. The name cell of the first row must end the same way as
  // the menu entry did: a toast and no editor.
  server_.answer("GET", kSecretsPath + "/s1", HttpAnswer::text(403, "forbidden"));
  testing::click(sheet->list()->table()->cellView(0, 1));
  ASSERT_TRUE(testing::pumpUntil([&] { return showsToast("Failed to get agent secret. Status code: 403"); }));
  EXPECT_FALSE(openDialog(window_->window()));
}

TEST_F(AgentSecretsTest, RemovingAsksFirstNamingTheSecretAndAFailureIsAToast) {
  auto* sheet = open();
  chooseRowMenuEntry(window_->window(), sheet->list(), 0, 2, "Remove Secret");
  auto* confirm = awaitDialog(window_->window());
  ASSERT_TRUE(confirm);
  EXPECT_TRUE(labelWithText(confirm, "Remove the secret \"api-key\" from support-bot? Its value cannot be recovered."));
  const auto requests = server_.requests().size();
  pressIn(confirm, "Cancel");
  ASSERT_TRUE(testing::pumpUntil([&] { return openDialog(window_->window()) == nullptr; }));
  EXPECT_EQ(server_.requests().size(), requests);

  server_.answer("DELETE", kSecretsPath + "/s1", HttpAnswer::text(500, "held"));
  chooseRowMenuEntry(window_->window(), sheet->list(), 0, 2, "Remove Secret");
  confirm = awaitDialog(window_->window());
  // Taken when the confirmation is open, so that a list read made after the failed delete would
  // show as a difference.
  const auto before = listings();
  pressIn(confirm, "Remove Secret");
  ASSERT_TRUE(testing::pumpUntil([&] { return showsToast("Unable to remove secret api-key"); }));
  EXPECT_TRUE(showsToast("HttpException: Failed to delete agent secret. Status code: 500, body: held"));
  EXPECT_EQ(listings(), before);
  // Both secrets are still listed, as the row is not taken out ahead of the server's answer.
  EXPECT_EQ(sheet->list()->items().size(), 2u);

  server_.answer("DELETE", kSecretsPath + "/s1", HttpAnswer::empty(204));
  // Both answers are in place before the press, because the list is read again as soon as the
  // delete succeeds.
  server_.answer("GET", kSecretsPath,
                 HttpAnswer::json(200, {{"secrets", {{{"id", "s2"}, {"type", "opaque"}, {"name", "broken"}}}}}));
  chooseRowMenuEntry(window_->window(), sheet->list(), 0, 2, "Remove Secret");
  confirm = awaitDialog(window_->window());
  pressIn(confirm, "Remove Secret");
  ASSERT_TRUE(testing::pumpUntil([&] {
    return openDialog(window_->window()) == nullptr && sheet->list()->items().size() == 1 &&
           cellText(sheet->list(), 0, 1) == "broken";
  }));
}

}  // namespace
}  // namespace tandrel::studio
