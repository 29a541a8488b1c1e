/*
 * Drives the OAuth client list and its dialogs through listing, filtering, creating, editing and
 * deleting, against a scripted server. `open` shows the page with a given list,
 * `chooseFromRowMenu` starts an action on the first row, and `box` and `editorOf` reach the
 * dialog's inputs by field id. A successful create or edit is followed by a new GET of the list,
 * so tests prepare that answer in advance and count GETs to tell whether a reload took place. A
 * created client's secret gets special care: it is masked at first, can be copied, and must be
 * gone from the window and the log afterwards.
 */
#include "accounts_test_support.h"
#include "credentials_test_support.h"

#include "components/ui/form.h"
#include "components/ui/menu_button.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/project_oauth_clients.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace tandrel::studio {
namespace {

using namespace accounts_test;

const QByteArray kClientsPath = "/accounts/projects/p1/oauth/clients";
// A distinctive text, so that finding it in a widget or a log line can only mean that the secret
// itself got there.
const std::string kClientSecret = "ocs_9f8e7d6c5b4a";

// The total is the number of clients passed in, so the page sees a complete listing with nothing
// left to fetch.
Json clientsAnswer(std::vector<Json> clients) { return {{"clients", clients}, {"total", clients.size()}}; }

// Carries two redirect addresses to show how they are joined, and a `logo` beside the name in the
// metadata so that the edit test can tell whether other metadata survives.
Json listedClient() {
  return {{"client_id", "c1"},
          {"grant_types", {"authorization_code"}},
          {"response_types", {"code"}},
          {"redirect_uris", {"https://app.example.com/cb", "app://cb"}},
          {"scope", "profile"},
          {"metadata", {{"name", "Notebook"}, {"logo", "https://app.example.com/logo.png"}}}};
}

class ProjectOAuthClientsTest : public AccountsFixture {
protected:
  ProjectOAuthClients* open(std::vector<Json> clients) {
    server.answer("GET", kClientsPath, HttpAnswer::json(200, clientsAnswer(std::move(clients))));
    auto* page = show<ProjectOAuthClients>([this] { return new ProjectOAuthClients(client(), "p1"); });
    EXPECT_TRUE(testing::pumpUntil([&] { return page->page()->state().listing().isReady(); }));
    return page;
  }
  // Acts on row 0, whose menu button sits in column 4. The cell's widget may appear later than the
  // data, so the lambda retries and leaves the button it found in `menu`. An ASSERT failing here
  // returns from this helper, not from the calling test.
  void chooseFromRowMenu(ProjectOAuthClients* page, const QString& entry) {
    ShadMenuButton* menu = nullptr;
    ASSERT_TRUE(testing::pumpUntil([&] {
      return (menu = dynamic_cast<ShadMenuButton*>(page->page()->list()->table()->cellView(0, 4))) != nullptr;
    }));
    testing::click(menu->trigger());
    ASSERT_TRUE(press(window(), entry));
  }
  // A dynamic_cast of a null pointer gives null, so an unknown id and a field of another type both
  // end in null.
  static QCheckBox* box(Form* form, const char* id) {
    auto* field = dynamic_cast<CheckboxFormField*>(form->field(id));
    return field ? field->checkBox() : nullptr;
  }
  // Text fields hold either a one-line or a multi-line editor. The cast gives both branches of the
  // conditional the common type QWidget*.
  static QWidget* editorOf(Form* form, const char* id) {
    auto* field = dynamic_cast<TextFormField*>(form->field(id));
    if (!field) return nullptr;
    return field->lineEdit() ? static_cast<QWidget*>(field->lineEdit()) : field->textEdit();
  }

  LogCapture log;
};

TEST_F(ProjectOAuthClientsTest, ListsClientsAndFiltersOnEnter) {
  // A name of blanks counts as no name, so the first column falls back to the id `c2`. This client
  // also lacks redirects and grant types, which show as a dash and as an empty text.
  Json unnamed = {{"client_id", "c2"}, {"metadata", {{"name", "  "}}}};
  auto* page = open({listedClient(), unnamed});
  auto* list = page->page()->list();
  EXPECT_EQ(columnTexts(list, 0), (QStringList{"Notebook", "c2"}));
  EXPECT_EQ(columnTexts(list, 1), (QStringList{"https://app.example.com/cb, app://cb", "—"}));
  EXPECT_EQ(columnTexts(list, 2), (QStringList{"authorization_code", ""}));
  server.answer("GET", kClientsPath, HttpAnswer::json(200, clientsAnswer({listedClient()})));
  testing::type(list->filterField(), "note");
  // Gives a reload started by typing the chance to reach the server before the count is taken.
  testing::runQueued();
  EXPECT_EQ(requestsTo("GET", kClientsPath).size(), 1u) << "typing alone does not reload";
  testing::pressKey(list->filterField(), Qt::Key_Return);
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo("GET", kClientsPath).size() == 2; }));
  EXPECT_EQ(queryValue(requestsTo("GET", kClientsPath)[1], "filter"), "note");
  // A known text on the clipboard ensures that the later `c1` was really put there by the menu
  // entry.
  QApplication::clipboard()->setText("before");
  // Waits until the filtered rows are shown, so the row menu is not opened in a table that is
  // about to be refilled.
  ASSERT_TRUE(testing::pumpUntil([&] { return columnTexts(list, 0) == QStringList{"Notebook"}; }));
  chooseFromRowMenu(page, "Copy Client ID");
  EXPECT_EQ(QApplication::clipboard()->text(), "c1");
}

TEST_F(ProjectOAuthClientsTest, ANewClientStartsWithCodeWarnsOfTokensAndChecksRedirects) {
  auto* page = open({});
  testing::click(page->newClientButton());
  Dialog* dialog = waitForDialog("OAuthClientDialog");
  ASSERT_TRUE(dialog);
  Form* form = findDescendant<Form>(dialog);
  EXPECT_TRUE(box(form, "gt_auth_code")->isChecked());
  EXPECT_TRUE(box(form, "gt_refresh_token")->isChecked());
  EXPECT_FALSE(box(form, "gt_client_credentials")->isChecked());
  EXPECT_TRUE(box(form, "rt_code")->isChecked());
  EXPECT_FALSE(box(form, "rt_token")->isChecked()) << "no implicit flow by default";
  EXPECT_FALSE(box(form, "rt_id_token")->isChecked());
  auto* warning = findDescendant<QLabel>(dialog, "ImplicitFlowWarning");
  ASSERT_TRUE(warning);
  EXPECT_FALSE(warning->isVisible());
  // Two clicks switch the token response type on and off again. The second matters later too: the
  // request body expected below lists `code` as the sole response type.
  testing::click(box(form, "rt_token"));
  EXPECT_TRUE(warning->isVisible());
  testing::click(box(form, "rt_token"));
  EXPECT_FALSE(warning->isVisible());

  // Three blanks must be treated like a missing name.
  testing::type(editorOf(form, "name"), "   ");
  ASSERT_TRUE(press(dialog, "Create"));
  ASSERT_TRUE(testing::pumpUntil([&] { return form->field("name")->error() == "Name is required"; }));
  testing::pressKey(editorOf(form, "name"), Qt::Key_A, Qt::ControlModifier);
  testing::type(editorOf(form, "name"), "Notebook");
  ASSERT_TRUE(press(dialog, "Create"));
  auto* error = findDescendant<FormFailureLine>(dialog);
  // With the name accepted, the next rule applies: authorization_code is ticked by default and
  // needs a redirect. The message belongs to a combination of fields, so it appears in the form's
  // failure line rather than on one field.
  ASSERT_TRUE(testing::pumpUntil(
      [&] { return error->text() == "At least one Redirect URI is required for authorization_code."; }));
  // Two refused forms of redirect: a plain http address and a host containing a wildcard.
  for (const QString& bad : {QString("http://example.com/cb"), QString("https://*.x/cb")}) {
    auto* redirects = editorOf(form, "redirect_uris");
    testing::pressKey(redirects, Qt::Key_A, Qt::ControlModifier);
    testing::type(redirects, bad);
    ASSERT_TRUE(press(dialog, "Create"));
    ASSERT_TRUE(testing::pumpUntil([&] { return !form->field("redirect_uris")->error().isEmpty(); })) << bad.toStdString();
  }
  testing::runQueued();
  EXPECT_TRUE(requestsTo("POST", kClientsPath).empty()) << "nothing is sent before the form is right";

  auto* redirects = editorOf(form, "redirect_uris");
  testing::pressKey(redirects, Qt::Key_A, Qt::ControlModifier);
  // Outer spaces, an indented second line and an empty line between them: the request must hold
  // two trimmed addresses and no empty entry.
  testing::type(redirects, " https://app.example.com/cb\n\n  app://cb ");
  server.answer("POST", kClientsPath,
                HttpAnswer::json(200, {{"client", {{"client_id", "c9"}, {"client_secret", kClientSecret}}}}));
  ASSERT_TRUE(press(dialog, "Create"));
  Dialog* secretDialog = waitForDialog("OAuthClientSecretDialog");
  ASSERT_TRUE(secretDialog);
  // The untouched defaults are sent as well: both ticked grant types, and the scope as an empty
  // string rather than left out.
  EXPECT_EQ(requestsTo("POST", kClientsPath).at(0).jsonBody(),
            (Json{{"grant_types", {"authorization_code", "refresh_token"}},
                  {"response_types", {"code"}},
                  {"redirect_uris", {"https://app.example.com/cb", "app://cb"}},
                  {"scope", ""},
                  {"metadata", {{"name", "Notebook"}}}}));
  auto* secret = findDescendant<QLineEdit>(secretDialog, "OAuthClientSecretValue");
  auto* snippet = findDescendant<QPlainTextEdit>(secretDialog, "OAuthClientSnippet");
  EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
  // The input hides the secret by its echo mode while keeping the text; the snippet has no such
  // mode, so its text itself must leave the secret out.
  EXPECT_FALSE(snippet->toPlainText().contains(QString::fromStdString(kClientSecret))) << "masked while hidden";
  ASSERT_TRUE(press(secretDialog, "Show Secret"));
  EXPECT_EQ(secret->echoMode(), QLineEdit::Normal);
  EXPECT_TRUE(snippet->toPlainText().contains(QString::fromStdString(kClientSecret)));
  // Hidden again before copying, to show that the clipboard receives the real secret even while
  // the dialog masks it.
  ASSERT_TRUE(press(secretDialog, "Hide Secret"));
  // Must be set before Copy is pressed, because copying also closes the dialog and the list is
  // then loaded again.
  server.answer("GET", kClientsPath, HttpAnswer::json(200, clientsAnswer({{{"client_id", "c9"}}})));
  ASSERT_TRUE(press(secretDialog, "Copy"));
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
            "# Save these in your environment or secret store\nexport OAUTH_CLIENT_ID=c9\nexport OAUTH_CLIENT_SECRET=" +
                kClientSecret + "\n");
  ASSERT_TRUE(waitUntilClosed("OAuthClientSecretDialog"));
  ASSERT_TRUE(testing::pumpUntil([&] { return columnTexts(page->page()->list(), 0) == QStringList{"c9"}; }));
  // Qt widgets released with deleteLater live on until their deletion is processed. Without this
  // step the closed dialog's input could still be found below with the secret in it.
  shell_test::flushDeletes();
  for (auto* field : findDescendants<QLineEdit>(window())) EXPECT_NE(field->text().toStdString(), kClientSecret);
  EXPECT_TRUE(log.lineHolding(QString::fromStdString(kClientSecret)).isEmpty());
}

TEST_F(ProjectOAuthClientsTest, ACreationWithoutASecretShowsRedacted) {
  auto* page = open({});
  testing::click(page->newClientButton());
  Dialog* dialog = waitForDialog("OAuthClientDialog");
  Form* form = findDescendant<Form>(dialog);
  testing::type(editorOf(form, "name"), "Worker");
  // Unticks authorization_code, leaving refresh_token as the grant type, so the empty redirect
  // field is accepted.
  testing::click(box(form, "gt_auth_code"));
  server.answer("POST", kClientsPath, HttpAnswer::json(200, {{"client", {{"client_id", "c5"}}}}));
  ASSERT_TRUE(press(dialog, "Create"));
  Dialog* secretDialog = waitForDialog("OAuthClientSecretDialog");
  ASSERT_TRUE(secretDialog) << "without authorization_code no redirect is needed";
  // An answer without `client_secret` is still a success: the snippet ends in a placeholder and
  // the secret input stays empty.
  EXPECT_TRUE(findDescendant<QPlainTextEdit>(secretDialog, "OAuthClientSnippet")->toPlainText().endsWith("OAUTH_CLIENT_SECRET=<redacted>"));
  EXPECT_EQ(findDescendant<QLineEdit>(secretDialog, "OAuthClientSecretValue")->text(), "");
}

TEST_F(ProjectOAuthClientsTest, AnEditSendsTheMetadataWithOnlyTheNameReplaced) {
  auto* page = open({listedClient()});
  chooseFromRowMenu(page, "Edit");
  Dialog* dialog = waitForDialog("OAuthClientDialog");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(labelWithText(dialog, "Client ID: c1"));
  Form* form = findDescendant<Form>(dialog);
  // The multi-line editor shows one redirect per line, the same form in which the create test
  // types them.
  EXPECT_EQ(dynamic_cast<QPlainTextEdit*>(editorOf(form, "redirect_uris"))->toPlainText(),
            "https://app.example.com/cb\napp://cb");
  // Typed without selecting first, so it is appended: `Notebook` becomes `Notebook 2`.
  testing::type(editorOf(form, "name"), " 2");
  server.answer("PUT", kClientsPath + "/c1", HttpAnswer::json(500, {{"detail", "down"}}));
  ASSERT_TRUE(press(dialog, "Save Changes"));
  auto* error = findDescendant<FormFailureLine>(dialog);
  ASSERT_TRUE(testing::pumpUntil([&] { return !error->text().isEmpty(); }));
  EXPECT_TRUE(error->text().startsWith("HttpException: Failed to update OAuth client.")) << error->text().toStdString();
  // PUT sends the whole client, not just the change: grant types, redirects and scope come back as
  // listed, and `logo` stays beside the new name.
  EXPECT_EQ(requestsTo("PUT", kClientsPath + "/c1").at(0).jsonBody(),
            (Json{{"grant_types", {"authorization_code"}},
                  {"response_types", {"code"}},
                  {"redirect_uris", {"https://app.example.com/cb", "app://cb"}},
                  {"scope", "profile"},
                  {"metadata", {{"name", "Notebook 2"}, {"logo", "https://app.example.com/logo.png"}}}}));
  // The failure left the dialog open with its values, so the same button can be pressed again once
  // the server accepts.
  server.answer("PUT", kClientsPath + "/c1", HttpAnswer::json(200, Json::object()));
  ASSERT_TRUE(press(dialog, "Save Changes"));
  ASSERT_TRUE(waitUntilClosed("OAuthClientDialog"));
  // The second GET is the reload after the successful edit; the first came from opening the page.
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo("GET", kClientsPath).size() == 2; }));
}

TEST_F(ProjectOAuthClientsTest, DeletingAsksAndShowsAFailure) {
  auto* page = open({listedClient()});
  server.answer("DELETE", kClientsPath + "/c1", HttpAnswer::json(403, {{"detail", "not yours"}}));
  chooseFromRowMenu(page, "Delete");
  Dialog* question = waitForDialog("DeleteConfirmation");
  ASSERT_TRUE(question);
  // The question names the client by its id `c1`, although the list shows it as `Notebook`.
  EXPECT_TRUE(labelWithText(question, "Delete client “c1”? This cannot be undone."));
  ASSERT_TRUE(press(question, "Delete"));
  Dialog* failed = waitForDialog("DeleteFailed");
  ASSERT_TRUE(failed);
  ASSERT_TRUE(press(failed, "OK"));
  // Still the one GET from opening the page: a failed deletion does not reload the list.
  EXPECT_EQ(requestsTo("GET", kClientsPath).size(), 1u);
}

}  // namespace
}  // namespace tandrel::studio
