/*
 * Tests the project secrets page and its editor dialog from the list down to the encoded bytes
 * sent to the server. The listing carries id, type and name; a secret's content is fetched when it
 * is viewed and travels as JSON text in base64, which `storedSecret` builds and `savedContent`
 * unpacks. `open` shows the page, `chooseFromRowMenu` starts a row action, and `view` joins that
 * with the fetch to return the open editor. Dialogs are looked up by name, so one must be closed
 * before the next is opened. Failures must leave typed data and the list as they were, and several
 * tests check that secret contents stay out of the log.
 */
#include "accounts_test_support.h"
#include "credentials_test_support.h"

#include "components/ui/menu_button.h"
#include "components/ui/toast.h"
#include "core/text_codec.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/project_secrets.h"
#include "tandrel_studio/accounts/secret_editor.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QToolButton>

namespace tandrel::studio {
namespace {

using namespace accounts_test;

const QByteArray kSecretsPath = "/accounts/projects/p1/secrets";

// The total is passed separately because the server reports it beside the page of entries it
// returns.
Json secretsAnswer(std::vector<Json> secrets, long long total) { return {{"secrets", secrets}, {"total", total}}; }

// Mirrors the server's full form of a secret: the content is raw bytes here, so a test can store
// JSON of any shape, even one the editor refuses.
Json storedSecret(const std::string& id, const std::string& type, const std::string& name, const QByteArray& content) {
  return {{"id", id}, {"type", type}, {"name", name}, {"data_base64", base64Encode(content)}};
}

// Undoes the encoding in order: base64 to bytes, bytes as UTF-8 to text, text to JSON. Comparing
// the parsed value spares the tests from spelling out encoded strings.
Json savedContent(const HttpRequest& request) {
  return Json::parse(decodeUtf8ToStd(base64Decode(request.jsonBody()["data_base64"].get<std::string>())));
}

class ProjectSecretsTest : public AccountsFixture {
protected:
  // Sets the total to the number of listed entries, so one page holds everything. The answer is in
  // place before the page is shown, since showing it starts the load.
  ProjectSecrets* open(std::vector<Json> listed, int width = 1000) {
    server.answer("GET", kSecretsPath, HttpAnswer::json(200, secretsAnswer(listed, (long long)listed.size())));
    auto* page = show<ProjectSecrets>([this] { return new ProjectSecrets(client(), "p1"); }, width);
    EXPECT_TRUE(testing::pumpUntil([&] { return page->page()->state().listing().isReady(); }));
    return page;
  }
  // The menu button is in column 2 of this table. The wait covers the time until the row's widget
  // exists, and the lambda stores the button for the click that follows.
  void chooseFromRowMenu(ProjectSecrets* page, int row, const QString& entry) {
    ShadMenuButton* menu = nullptr;
    ASSERT_TRUE(testing::pumpUntil([&] {
      return (menu = dynamic_cast<ShadMenuButton*>(page->page()->list()->table()->cellView(row, 2))) != nullptr;
    }));
    testing::click(menu->trigger());
    ASSERT_TRUE(press(window(), entry));
  }
  // The dialog of the secret at `row`, fetched with its content.
  SecretEditor* view(ProjectSecrets* page, int row, const Json& stored) {
    // The answer for the single secret must be ready before the menu entry is chosen, because that
    // choice starts the fetch. The result is null if no dialog opens, which callers assert
    // against.
    server.answer("GET", kSecretsPath + "/" + QByteArray::fromStdString(stored["id"].get<std::string>()),
                  HttpAnswer::json(200, stored));
    chooseFromRowMenu(page, row, "View Secret");
    Dialog* dialog = waitForDialog("SecretDialog");
    return dialog ? findDescendant<SecretEditor>(dialog) : nullptr;
  }
  // Searches by placeholder text below any widget, so both a dialog and the editor inside it can
  // serve as root.
  static QLineEdit* nameInput(QWidget* root) {
    for (auto* input : findDescendants<QLineEdit>(root)) {
      if (input->placeholderText() == "A name to use for the secret") return input;
    }
    return nullptr;
  }
  // Two registry kinds have an input with the same server placeholder, so the visibility check
  // picks the one belonging to the kind now shown.
  static QLineEdit* fieldInput(QWidget* root, const QString& placeholder) {
    for (auto* input : findDescendants<QLineEdit>(root)) {
      if (input->placeholderText() == placeholder && input->isVisible()) return input;
    }
    return nullptr;
  }

  LogCapture log;
};

TEST_F(ProjectSecretsTest, ListsAPageInOneRequestWithoutContents) {
  std::vector<Json> listed;
  for (int i = 0; i < 100; ++i) {
    // Even numbers become `keys` and odd ones `docker`, which is why the first two type texts
    // below differ.
    listed.push_back({{"id", "s" + std::to_string(i)}, {"type", i % 2 ? "docker" : "keys"}, {"name", "secret-" + std::to_string(i)}});
  }
  auto* page = open(listed);
  EXPECT_EQ(server.requests().size(), 1u) << "one request for a page of 100 secrets";
  EXPECT_EQ(queryValue(server.requests()[0], "count"), "100");
  const QStringList types = columnTexts(page->page()->list(), 0);
  // Stops the test here if the rows are missing, because the lines after it index into the list.
  ASSERT_EQ(types.size(), 100);
  EXPECT_EQ(types[0], "keys");
  EXPECT_EQ(types[1], "docker");
  EXPECT_EQ(columnTexts(page->page()->list(), 1)[0], "secret-0");
  EXPECT_EQ(page->page()->list()->items().back().name, "secret-99");
  EXPECT_TRUE(buttonWithText(window(), "New Secret Keys"));
  EXPECT_TRUE(buttonWithText(window(), "New Image Pull Secret"));
}

TEST_F(ProjectSecretsTest, ANewKeysSecretSavesItsCompleteRowsAfterTheNameRule) {
  auto* page = open({});
  EXPECT_TRUE(labelWithText(window(), "No secrets found"));
  testing::click(page->newKeysButton());
  Dialog* dialog = waitForDialog("SecretDialog");
  ASSERT_TRUE(dialog);
  auto* editor = findDescendant<SecretEditor>(dialog);
  auto* create = buttonWithText(dialog, "Create Secret");
  ASSERT_TRUE(create);
  EXPECT_FALSE(create->isEnabled()) << "disabled until the first change";

  // In order: a complete row, a value without a name, a name without a value, and a second
  // complete row that repeats the name `A`.
  const std::vector<std::pair<QString, QString>> typed = {{"A", "1"}, {"", "2"}, {"B", ""}, {"A", "3"}};
  for (std::size_t i = 0; i < typed.size(); ++i) {
    // The inputs are read anew in each pass because the editor grows while typing: row 1 exists
    // only once row 0 has been filled.
    QLineEdit* name = editor->rowInputs()[i].first;
    if (!typed[i].first.isEmpty()) testing::type(name, typed[i].first);
    if (!typed[i].second.isEmpty()) testing::type(editor->rowInputs()[i].second, typed[i].second);
  }
  // Four typed rows plus the empty one at the end make five; incomplete rows are kept on screen
  // and dropped at saving.
  ASSERT_EQ(editor->rows().size(), 5u) << "the half-filled rows stay, one empty row last";
  EXPECT_EQ(editor->rows().back(), SecretKeyRow{});
  EXPECT_EQ(editor->rowInputs()[0].second->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(create->isEnabled());

  // Each breaks the rule in a different way: a capital letter, a dot, and 37 characters where 36
  // is the limit.
  for (const QString& bad : {QString("Abc"), QString("a.b"), QString(37, 'a')}) {
    QLineEdit* name = nameInput(dialog);
    testing::pressKey(name, Qt::Key_A, Qt::ControlModifier);
    testing::type(name, bad);
    testing::click(create);
    ASSERT_TRUE(testing::pumpUntil(
        [&] { return labelWithText(dialog, "Lower-case letters, digits and inner dashes, up to 36 characters."); }));
  }
  testing::runQueued();
  EXPECT_TRUE(requestsTo("POST", kSecretsPath).empty()) << "nothing is sent for a refused name";

  server.answer("POST", kSecretsPath, HttpAnswer::json(200, {{"id", "s9"}}));
  // Prepared together with the POST answer, since the page loads its list again right after a
  // successful creation.
  server.answer("GET", kSecretsPath, HttpAnswer::json(200, secretsAnswer({{{"id", "s9"}, {"type", "keys"}, {"name", "api-keys"}}}, 1)));
  QLineEdit* name = nameInput(dialog);
  testing::pressKey(name, Qt::Key_A, Qt::ControlModifier);
  testing::type(name, "api-keys");
  testing::click(create);
  ASSERT_TRUE(waitUntilClosed("SecretDialog"));
  const auto posts = requestsTo("POST", kSecretsPath);
  ASSERT_EQ(posts.size(), 1u);
  // The content is compared in its encoded form, so even a space added to the JSON text would fail
  // here.
  EXPECT_EQ(posts[0].jsonBody(), (Json{{"name", "api-keys"}, {"type", "keys"}, {"data_base64", "eyJBIjoiMyJ9"}}));
  ASSERT_TRUE(testing::pumpUntil([&] { return columnTexts(page->page()->list(), 1) == QStringList{"api-keys"}; }));
  // Searches for the encoded content, since a logged request body would reveal the secret just as
  // plain text would.
  EXPECT_TRUE(log.lineHolding("eyJBIjoiMyJ9").isEmpty());
}

TEST_F(ProjectSecretsTest, ViewingFetchesOneSecretAndClearingAMiddleRowRemovesIt) {
  auto* page = open({{{"id", "s1"}, {"type", "keys"}, {"name", "env"}}});
  // Three text values and one number: the number gets no row but must survive a save.
  const Json stored = storedSecret("s1", "keys", "env", R"({"A":"alpha-value","B":"beta-value","C":"gamma","PORT":8080})");
  SecretEditor* editor = view(page, 0, stored);
  ASSERT_TRUE(editor);
  EXPECT_EQ(requestsTo("GET", kSecretsPath + "/s1").size(), 1u);
  // `view` returned the editor alone; the dialog around it is already open and is needed here for
  // its buttons.
  Dialog* dialog = waitForDialog("SecretDialog");
  auto* update = buttonWithText(dialog, "Update Secret");
  ASSERT_TRUE(update);
  EXPECT_FALSE(update->isEnabled()) << "disabled until the first change";
  ASSERT_EQ(editor->rows().size(), 4u) << "three text keys and the empty row; the number is no row";

  // Row 1 is `B`. Both inputs are taken up front: with its name erased the row still has a value
  // and stays, and it is removed once the value is erased too.
  auto [middleName, middleValue] = editor->rowInputs()[1];
  testing::pressKey(middleName, Qt::Key_A, Qt::ControlModifier);
  testing::pressKey(middleName, Qt::Key_Backspace);
  testing::pressKey(middleValue, Qt::Key_A, Qt::ControlModifier);
  testing::pressKey(middleValue, Qt::Key_Backspace);
  // Four rows shrink to three: `C` moves up behind `A`, and the empty row stays last.
  ASSERT_EQ(editor->rows(), (std::vector<SecretKeyRow>{{"A", "alpha-value"}, {"C", "gamma"}, {}}));
  EXPECT_EQ(editor->rowInputs().size(), 3u);
  EXPECT_TRUE(update->isEnabled());

  server.answer("PUT", kSecretsPath + "/s1", HttpAnswer::json(500, {{"detail", "vault is sealed"}}));
  testing::click(update);
  auto* alert = findDescendant<FormFailureAlert>(dialog);
  ASSERT_TRUE(testing::pumpUntil([&] { return !alert->text().isEmpty(); }));
  EXPECT_EQ(alert->text(), "Unable to save secret: {\"detail\":\"vault is sealed\"}");
  EXPECT_TRUE(dialog->isOpen());
  EXPECT_EQ(editor->rows().size(), 3u) << "what was typed stays";
  // `PORT` is sent as the number 8080, not as text, and `B` is gone. The failed request is as
  // useful here as a successful one, because the server recorded it.
  EXPECT_EQ(savedContent(requestsTo("PUT", kSecretsPath + "/s1").at(0)),
            (Json{{"PORT", 8080}, {"A", "alpha-value"}, {"C", "gamma"}}))
      << "the number is kept unchanged";

  server.answer("PUT", kSecretsPath + "/s1", HttpAnswer::json(200, Json::object()));
  testing::click(update);
  ASSERT_TRUE(waitUntilClosed("SecretDialog"));
  // The list's second load follows the successful update; fetching the single secret has a path of
  // its own and is not counted.
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo("GET", kSecretsPath).size() == 2; }));
  // Includes the value of the removed row, which was still fetched and shown.
  for (const char* secret : {"alpha-value", "beta-value", "gamma"}) {
    EXPECT_TRUE(log.lineHolding(secret).isEmpty()) << log.lineHolding(secret).toStdString();
  }
}

TEST_F(ProjectSecretsTest, AContentThatIsNoObjectIsNotOpened) {
  auto* page = open({{{"id", "s1"}, {"type", "keys"}, {"name", "odd"}}});
  // The content decodes and parses without trouble, but an array has no keys to make rows from.
  server.answer("GET", kSecretsPath + "/s1", HttpAnswer::json(200, storedSecret("s1", "keys", "odd", "[1,2]")));
  chooseFromRowMenu(page, 0, "View Secret");
  // With no dialog to carry the message, it appears as a toast on the window.
  ToastHost* toasts = ToastHost::of(window());
  ASSERT_TRUE(testing::pumpUntil([&] { return !toasts->toasts().empty(); }));
  EXPECT_TRUE(labelWithText(toasts->toasts().back(), "Unable to read secret: the content is not a JSON object"));
  EXPECT_FALSE(openDialog(window()));
}

TEST_F(ProjectSecretsTest, PullSecretsOpenOnTheirKindAndFixItsValues) {
  auto* page = open({{{"id", "s1"}, {"type", "docker"}, {"name", "acr"}}, {{"id", "s2"}, {"type", "docker"}, {"name", "hub"}}});
  // Both entries are stored with the type `docker`, so the kind must come from the content: this
  // one, with `kAcrRegistryEmail`, opens as acr, while the docker.io one below opens as other.
  SecretEditor* acr = view(page, 0,
                           storedSecret("s1", "docker", "acr",
                                        QByteArray(R"({"server":"r.azurecr.io","username":"sp","password":"pw","email":")") +
                                            kAcrRegistryEmail + "\"}"));
  ASSERT_TRUE(acr);
  EXPECT_EQ(acr->kind(), RegistryKind::acr);
  testing::pressKey(nameInput(acr), Qt::Key_Escape);
  // Both views use the same dialog name, so the first must be gone; otherwise the next search
  // could return the old dialog.
  ASSERT_TRUE(waitUntilClosed("SecretDialog"));
  SecretEditor* hub =
      view(page, 1, storedSecret("s2", "docker", "hub", R"({"server":"docker.io","username":"ada","email":"ada@example.com"})"));
  ASSERT_TRUE(hub);
  EXPECT_EQ(hub->kind(), RegistryKind::other);
  EXPECT_EQ(fieldInput(hub, "docker email")->text(), "ada@example.com");
  testing::pressKey(nameInput(hub), Qt::Key_Escape);
  ASSERT_TRUE(waitUntilClosed("SecretDialog"));

  testing::click(page->newPullSecretButton());
  Dialog* dialog = waitForDialog("SecretDialog");
  auto* editor = findDescendant<SecretEditor>(dialog);
  EXPECT_EQ(editor->kind(), RegistryKind::gcp) << "a new image pull secret opens on GCP";
  testing::type(nameInput(dialog), "pull");
  testing::type(fieldInput(dialog, "ex. us-central1-docker.pkg.dev"), "eu-docker.pkg.dev");
  QLineEdit* json = fieldInput(dialog, "service account JSON");
  EXPECT_EQ(json->echoMode(), QLineEdit::Password) << "the service account JSON is masked";
  // The reveal button is a child of the input itself, so it is searched for there and not in the
  // dialog.
  auto* reveal = findDescendant<QToolButton>(json);
  ASSERT_TRUE(reveal);
  testing::click(reveal);
  EXPECT_EQ(json->echoMode(), QLineEdit::Normal);
  testing::type(json, "{\"private_key\":\"pk\"}");
  // The server and password carry over to a kind with the same fields.
  testing::click(editor->kindTab(RegistryKind::other));
  ASSERT_EQ(editor->kind(), RegistryKind::other);
  EXPECT_EQ(fieldInput(dialog, "ex. us-central1-docker.pkg.dev")->text(), "eu-docker.pkg.dev");
  // Typed under the other kind, then left behind by switching back: it must not reach the saved
  // content, where gcp has its own fixed user name.
  testing::type(fieldInput(dialog, "docker username"), "typed-user");
  testing::click(editor->kindTab(RegistryKind::gcp));
  ASSERT_EQ(editor->kind(), RegistryKind::gcp);

  server.answer("POST", kSecretsPath, HttpAnswer::json(200, {{"id", "s3"}}));
  testing::click(buttonWithText(dialog, "Create Secret"));
  ASSERT_TRUE(waitUntilClosed("SecretDialog"));
  const auto post = requestsTo("POST", kSecretsPath).at(0);
  EXPECT_EQ(post.jsonBody()["type"], "docker");
  // The server and password are the typed values, and the password is the whole service account
  // JSON as one string. The user name and email were never typed for gcp; the kind supplies them.
  // The secret's name is repeated inside the content.
  EXPECT_EQ(savedContent(post), (Json{{"name", "pull"},
                                      {"server", "eu-docker.pkg.dev"},
                                      {"password", "{\"private_key\":\"pk\"}"},
                                      {"username", "_json_key"},
                                      {"email", kGcpRegistryEmail}}));
  EXPECT_TRUE(log.lineHolding("private_key").isEmpty());
}

TEST_F(ProjectSecretsTest, RemovingASecretAsksFirstAndShowsAFailure) {
  auto* page = open({{{"id", "s1"}, {"type", "keys"}, {"name", "env"}}});
  chooseFromRowMenu(page, 0, "Remove Secret");
  Dialog* question = waitForDialog("DeleteConfirmation");
  ASSERT_TRUE(question);
  EXPECT_TRUE(labelWithText(question, "This will remove env. This action cannot be undone."));
  ASSERT_TRUE(press(question, "Cancel"));
  // The question must be closed before the row menu is used again, because the next one has the
  // same dialog name.
  ASSERT_TRUE(waitUntilClosed("DeleteConfirmation"));
  // A deletion sent in spite of Cancel would reach the server during this step and be caught by
  // the next check.
  testing::runQueued();
  EXPECT_TRUE(requestsTo("DELETE", kSecretsPath + "/s1").empty());

  server.answer("DELETE", kSecretsPath + "/s1", HttpAnswer::json(409, {{"detail", "used by a service"}}));
  chooseFromRowMenu(page, 0, "Remove Secret");
  ASSERT_TRUE(press(waitForDialog("DeleteConfirmation"), "Delete"));
  ToastHost* toasts = ToastHost::of(window());
  ASSERT_TRUE(testing::pumpUntil([&] { return !toasts->toasts().empty(); }));
  // The toast shows the answer's body as it came, without a lead-in such as the one the save
  // failure has.
  EXPECT_TRUE(labelWithText(toasts->toasts().back(), "{\"detail\":\"used by a service\"}"));
  EXPECT_EQ(requestsTo("GET", kSecretsPath).size(), 1u) << "no reload after a failure";

  server.answer("DELETE", kSecretsPath + "/s1", HttpAnswer::json(200, Json::object()));
  // Set before confirming, because a successful deletion loads the list again and the old answer
  // would bring the secret back.
  server.answer("GET", kSecretsPath, HttpAnswer::json(200, secretsAnswer({}, 0)));
  // The failed deletion left the entry in place, so row 0 is still the same secret and can be
  // removed on this attempt.
  chooseFromRowMenu(page, 0, "Remove Secret");
  ASSERT_TRUE(press(waitForDialog("DeleteConfirmation"), "Delete"));
  ASSERT_TRUE(testing::pumpUntil([&] { return page->page()->list()->items().empty(); }));
}

}  // namespace
}  // namespace tandrel::studio
