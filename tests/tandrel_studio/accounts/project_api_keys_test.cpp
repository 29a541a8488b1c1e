/*
 * Tests the page that lists, creates and removes a project's API keys, with a test server
 * supplying the answers. The fixture opens the page and reads it through its table cells, so the
 * tests compare what a user would find there. Answers for a path stand until replaced, which is
 * why tests set the next list before the action that causes a reload. Creating goes from a form
 * dialog to a display of the new key and back to a reloaded list; removing goes through a question
 * first.
 */
#include "accounts_test_support.h"

#include "components/ui/menu_button.h"
#include "components/ui/toast.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/project_api_keys.h"
#include "tandrel_studio/shell/elided_label.h"
#include "tandrel_studio/shell/paging_footer.h"
#include "tandrel_studio/shell/studio_list.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QLineEdit>

namespace tandrel::studio {
namespace {

using namespace accounts_test;

const QByteArray kKeysPath = "/accounts/projects/p1/api-keys";

// The creation time is plain JSON so that tests can pass odd values: null leaves the field out
// altogether, and a text such as "yesterday" is sent as it stands.
Json keyJson(const std::string& id, const std::string& name, Json created = "2026-01-02T03:04:05Z") {
  Json key = {{"id", id}, {"name", name}, {"description", "for " + name}};
  if (!created.is_null()) key["created_at"] = created;
  return key;
}

// The total is JSON rather than a number because tests also send it as text, both readable ("250")
// and not ("many").
Json keysAnswer(std::vector<Json> keys, Json total) { return {{"keys", keys}, {"total", total}}; }

class ProjectApiKeysTest : public AccountsFixture {
protected:
  ProjectApiKeys* open(int width = 1000) {
    auto* page = show<ProjectApiKeys>([this] { return new ProjectApiKeys(client(), "p1"); }, width);
    // Waits for a successful listing, so this helper does not suit a first read that fails; the
    // test for that case shows the page itself.
    EXPECT_TRUE(testing::pumpUntil([&] { return page->page()->state().listing().isReady(); }));
    return page;
  }
  static QStringList cells(ProjectApiKeys* page, int column) {
    QStringList out;
    auto* table = page->page()->list()->table();
    for (int row = 0; row < int(page->page()->list()->items().size()); ++row) {
      // A cell that is no ElidedLabel gives "?", so it spoils the comparison visibly instead of
      // shifting the rows. The full text is read because the visible one may be shortened to the
      // column's width.
      auto* label = dynamic_cast<ElidedLabel*>(table->cellView(row, column));
      out << (label ? label->fullText() : QStringLiteral("?"));
    }
    return out;
  }
  ShadMenuButton* rowMenu(ProjectApiKeys* page, int row) {
    ShadMenuButton* menu = nullptr;
    // Column 3 holds the row's menu button. The cell may not be there at once, so the lookup is
    // repeated and the found button is kept by the condition itself.
    testing::pumpUntil(
        [&] { return (menu = dynamic_cast<ShadMenuButton*>(page->page()->list()->table()->cellView(row, 3))) != nullptr; });
    return menu;
  }
  void chooseRemove(ProjectApiKeys* page, int row) {
    testing::click(rowMenu(page, row)->trigger());
    ASSERT_TRUE(press(window(), "Remove Key"));
  }
};

TEST_F(ProjectApiKeysTest, ListsTheKeysAPageAtATimeWithTheirCreationTimes) {
  // One key with a readable creation time, one without any and one with an unreadable one; the
  // last two must both leave the cell blank and still be listed.
  std::vector<Json> keys = {keyJson("k1", "ci"), keyJson("k2", "notebook", nullptr), keyJson("k3", "old", "yesterday")};
  server.answer("GET", kKeysPath, HttpAnswer::json(200, keysAnswer(keys, "250")));
  auto* page = open();
  const auto first = requestsTo("GET", kKeysPath);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(queryValue(first[0], "count"), "100");
  EXPECT_EQ(queryValue(first[0], "offset"), "0");
  EXPECT_EQ(cells(page, 0), (QStringList{"ci", "notebook", "old"}));
  EXPECT_EQ(cells(page, 1), (QStringList{"for ci", "for notebook", "for old"}));
  const QStringList created = cells(page, 2);
  EXPECT_TRUE(created[0].endsWith("ago")) << created[0].toStdString();
  EXPECT_EQ(created[1], "") << "no creation time";
  EXPECT_EQ(created[2], "") << "an unreadable creation time";
  EXPECT_EQ(page->page()->list()->footer()->rangeText(), "1 - 3 of 250") << "a decimal text total reads as the number";
  EXPECT_TRUE(buttonWithText(window(), "New API Key"));
  EXPECT_FALSE(page->page()->list()->filterField()) << "the key list has no filter";

  // The footer counts from the requested offset and the rows received: offset 100 with one key
  // reads "101 - 101 of 250", although the page could hold 100.
  server.answer("GET", kKeysPath, HttpAnswer::json(200, keysAnswer({keyJson("k101", "second")}, 250)));
  testing::click(page->page()->list()->footer()->nextButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return cells(page, 0) == QStringList{"second"}; }));
  EXPECT_EQ(page->page()->list()->footer()->rangeText(), "101 - 101 of 250");
  // With pages of 100 and a total of 250 there is a third page, so the offsets asked for are 0,
  // 100 and 200.
  testing::click(page->page()->list()->footer()->nextButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo("GET", kKeysPath).size() == 3; }));
  EXPECT_EQ(queryValue(requestsTo("GET", kKeysPath)[2], "offset"), "200");
}

TEST_F(ProjectApiKeysTest, APagePastTheEndIsEmptyAndCanGoBack) {
  // One key with a claimed total of 250 is enough to make the next page reachable.
  server.answer("GET", kKeysPath, HttpAnswer::json(200, keysAnswer({keyJson("k1", "ci")}, 250)));
  auto* page = open();
  // The total shrinks to 1 while offset 100 is being asked for, as if keys had been removed in the
  // meantime. The page must show its empty state and not an error.
  server.answer("GET", kKeysPath, HttpAnswer::json(200, keysAnswer({}, 1)));
  testing::click(page->page()->list()->footer()->nextButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return page->page()->list()->items().empty(); }));
  EXPECT_TRUE(labelWithText(window(), "No API keys found"));
  auto* previous = page->page()->list()->footer()->previousButton();
  // Going back depends on the current offset and not on the total; with a total of 1 the reader
  // would otherwise be stuck on the empty page.
  ASSERT_TRUE(previous->isEnabled());
  server.answer("GET", kKeysPath, HttpAnswer::json(200, keysAnswer({keyJson("k1", "ci")}, "many")));
  testing::click(previous);
  ASSERT_TRUE(testing::pumpUntil([&] { return cells(page, 0) == QStringList{"ci"}; }));
  EXPECT_EQ(queryValue(requestsTo("GET", kKeysPath)[2], "offset"), "0");
  // The range follows the total: with an unreadable one it reads "0 - 0 of 0" even though the row
  // for ci is listed.
  EXPECT_EQ(page->page()->list()->footer()->rangeText(), "0 - 0 of 0") << "a total that is no number counts as 0";
}

TEST_F(ProjectApiKeysTest, AFailedReadShowsTheErrorStateAndAStaleAnswerIsDropped) {
  server.answer("GET", kKeysPath, HttpAnswer::json(500, {{"error", "down"}}));
  auto* page = show<ProjectApiKeys>([this] { return new ProjectApiKeys(client(), "p1"); });
  ASSERT_TRUE(testing::pumpUntil([&] { return page->page()->list()->errorView()->isVisible(); }));
  EXPECT_EQ(page->page()->list()->errorTitleText(), "Unable to load data");
  EXPECT_EQ(page->page()->list()->errorDescriptionText(), "Try refreshing this view.");

  // The first reload is held until the second has answered.
  std::vector<TestAccountServer::Reply> held;
  server.setDeferredResponder([&](const HttpRequest& request, const TestAccountServer::Reply& reply) {
    // Takes just one request: once a reply is held, later ones are declined here and get the
    // standing answer, so the second reload overtakes the first.
    if (request.path() != kKeysPath || !held.empty()) return false;
    held.push_back(reply);
    return true;
  });
  server.answer("GET", kKeysPath, HttpAnswer::json(200, keysAnswer({keyJson("k2", "newer")}, 1)));
  testing::click(page->page()->list()->refreshButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return held.size() == 1; }));
  testing::click(page->page()->list()->refreshButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return cells(page, 0) == QStringList{"newer"}; }));
  // The older request answers last. Its rows must not replace those of the newer one.
  held[0](HttpAnswer::json(200, keysAnswer({keyJson("k1", "stale")}, 1)));
  // The condition is never true, so this waits out the full 200 ms. A dropped answer leaves
  // nothing to wait for, and checking at once could pass before the stale one had been handled.
  testing::pumpUntil([] { return false; }, 200ms);
  EXPECT_EQ(cells(page, 0), QStringList{"newer"});
}

TEST_F(ProjectApiKeysTest, ANewKeyIsShownOnceMaskedUntilAskedAndCopied) {
  server.answer("GET", kKeysPath, HttpAnswer::json(200, keysAnswer({}, 0)));
  auto* page = open();
  EXPECT_TRUE(labelWithText(window(), "No API keys found"));
  // A known text on the clipboard makes sure that the key found there later was put there by Copy.
  QApplication::clipboard()->setText("before");
  testing::click(page->newKeyButton());
  Dialog* dialog = waitForDialog("AddProjectApiKeyDialog");
  ASSERT_TRUE(dialog);
  // The first press is made with both fields empty, to see the form's own check stop it before any
  // request.
  ASSERT_TRUE(press(dialog, "OK"));
  ASSERT_TRUE(testing::pumpUntil([&] { return labelWithText(dialog, "Name is required"); }));
  EXPECT_TRUE(requestsTo("POST", kKeysPath).empty()) << "nothing is sent without a name";

  const std::string secret = "tk_live_0123456789abcdef";
  server.answer("POST", kKeysPath,
                HttpAnswer::json(200, {{"id", "k9"}, {"name", "ci"}, {"description", "builds"}, {"value", secret}}));
  auto fields = findDescendants<QLineEdit>(dialog);
  // The first field is the name and the second the description; the request body below confirms
  // that order.
  ASSERT_GE(fields.size(), 2u);
  testing::type(fields[0], "ci");
  testing::type(fields[1], "builds");
  ASSERT_TRUE(press(dialog, "OK"));
  Dialog* display = waitForDialog("ApiKeyDisplay");
  ASSERT_TRUE(display);
  EXPECT_EQ(requestsTo("POST", kKeysPath).at(0).jsonBody(), (Json{{"name", "ci"}, {"description", "builds"}}));
  auto* value = findDescendant<QLineEdit>(display);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->echoMode(), QLineEdit::Password) << "the display starts hidden";
  EXPECT_TRUE(value->isReadOnly());
  ASSERT_TRUE(press(display, "Show Key"));
  EXPECT_EQ(value->echoMode(), QLineEdit::Normal);
  ASSERT_TRUE(press(display, "Hide Key"));
  EXPECT_EQ(value->echoMode(), QLineEdit::Password);
  // Set before Copy, because copying closes both dialogs and the list is then expected to show the
  // new key.
  server.answer("GET", kKeysPath, HttpAnswer::json(200, keysAnswer({keyJson("k9", "ci")}, 1)));
  ASSERT_TRUE(press(display, "Copy"));
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), secret);
  ASSERT_TRUE(waitUntilClosed("ApiKeyDisplay"));
  ASSERT_TRUE(waitUntilClosed("AddProjectApiKeyDialog"));
  ASSERT_TRUE(testing::pumpUntil([&] { return cells(page, 0) == QStringList{"ci"}; }));
  // Closed dialogs can remain as child widgets until their deferred deletion has run. Flushing
  // first makes the search below cover what really remains in the window, where the key's value
  // must no longer appear.
  shell_test::flushDeletes();
  for (auto* field : findDescendants<QLineEdit>(window())) EXPECT_NE(field->text().toStdString(), secret);
  for (auto* label : window()->findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains("tk_live"));
}

TEST_F(ProjectApiKeysTest, ClosingTheDisplayWithoutCopyLeavesTheClipboardAlone) {
  server.answer("GET", kKeysPath, HttpAnswer::json(200, keysAnswer({}, 0)));
  auto* page = open();
  // The marker must survive: showing a key and leaving with Escape may not touch the clipboard.
  QApplication::clipboard()->setText("before");
  server.answer("POST", kKeysPath, HttpAnswer::json(200, {{"id", "k9"}, {"name", "ci"}, {"value", "tk_secret"}}));
  testing::click(page->newKeyButton());
  Dialog* dialog = waitForDialog("AddProjectApiKeyDialog");
  testing::type(findDescendant<QLineEdit>(dialog), "ci");
  ASSERT_TRUE(press(dialog, "OK"));
  Dialog* display = waitForDialog("ApiKeyDisplay");
  ASSERT_TRUE(display);
  testing::pressKey(findDescendant<QLineEdit>(display), Qt::Key_Escape);
  // Leaving the display also closes the creation dialog beneath it, just as Copy does, since the
  // key already exists.
  ASSERT_TRUE(waitUntilClosed("ApiKeyDisplay"));
  ASSERT_TRUE(waitUntilClosed("AddProjectApiKeyDialog"));
  EXPECT_EQ(QApplication::clipboard()->text(), "before");
}

TEST_F(ProjectApiKeysTest, ARefusedCreationStaysInTheDialogWithWhatWasTyped) {
  server.answer("GET", kKeysPath, HttpAnswer::json(200, keysAnswer({}, 0)));
  auto* page = open();
  server.answer("POST", kKeysPath, HttpAnswer::json(400, {{"detail", "a key needs a real name"}}));
  testing::click(page->newKeyButton());
  Dialog* dialog = waitForDialog("AddProjectApiKeyDialog");
  auto fields = findDescendants<QLineEdit>(dialog);
  // Three blanks pass the form's check, which stops an empty name, and they are sent untrimmed.
  // The refusal in this test therefore comes from the server.
  testing::type(fields[0], "   ");
  testing::type(fields[1], "kept");
  ASSERT_TRUE(press(dialog, "OK"));
  auto* alert = findDescendant<FormFailureAlert>(dialog);
  ASSERT_TRUE(testing::pumpUntil([&] { return !alert->text().isEmpty(); }));
  EXPECT_EQ(requestsTo("POST", kKeysPath).at(0).jsonBody()["name"], "   ") << "blanks are a name to the form";
  EXPECT_TRUE(alert->text().startsWith("HttpException: Failed to create project API key.")) << alert->text().toStdString();
  EXPECT_TRUE(alert->text().contains("a key needs a real name"));
  EXPECT_TRUE(dialog->isOpen());
  // The dialog found open is still the creation form, so the refused attempt did not lead on to a
  // key display.
  EXPECT_FALSE(openDialog(window()) != dialog) << "no key display";
  EXPECT_EQ(fields[0]->text(), "   ");
  EXPECT_EQ(fields[1]->text(), "kept");
  EXPECT_TRUE(fields[0]->isEnabled()) << "the form is usable again";
  EXPECT_TRUE(buttonWithText(dialog, "OK")->isEnabled());
  // The focus came back into the dialog with its button: Escape closes it.
  testing::pressKey(testing::windowOf(dialog), Qt::Key_Escape);
  EXPECT_TRUE(waitUntilClosed("AddProjectApiKeyDialog"));
}

TEST_F(ProjectApiKeysTest, RemovingAKeyAsksFirstAndReloadsOnlyAfterSuccess) {
  // Row 1 is notebook with id k2, so the question's text and the DELETE path can both be checked
  // against the chosen row and not merely the first.
  server.answer("GET", kKeysPath, HttpAnswer::json(200, keysAnswer({keyJson("k1", "ci"), keyJson("k2", "notebook")}, 2)));
  auto* page = open();
  chooseRemove(page, 1);
  Dialog* question = waitForDialog("DeleteConfirmation");
  ASSERT_TRUE(question);
  EXPECT_TRUE(labelWithText(question, "This will remove notebook. This action cannot be undone."));
  ASSERT_TRUE(press(question, "Cancel"));
  ASSERT_TRUE(waitUntilClosed("DeleteConfirmation"));
  // Lets a removal that was wrongly started reach the server, so that finding no request means
  // something.
  testing::runQueued();
  EXPECT_TRUE(requestsTo("DELETE", kKeysPath + "/k2").empty()) << "nothing is removed without a yes";

  server.answer("DELETE", kKeysPath + "/k2", HttpAnswer::json(404, {{"detail", "key not found"}}));
  chooseRemove(page, 1);
  ASSERT_TRUE(press(waitForDialog("DeleteConfirmation"), "Delete"));
  ToastHost* toasts = ToastHost::of(window());
  ASSERT_TRUE(testing::pumpUntil([&] { return !toasts->toasts().empty(); }));
  EXPECT_EQ(toasts->toasts().back()->property("variant").toString(), "destructive");
  EXPECT_TRUE(labelWithText(toasts->toasts().back(), "{\"detail\":\"key not found\"}")) << "the server's explanation";
  // The one read is the page's first. Neither the cancelled question nor the refused removal has
  // caused another.
  EXPECT_EQ(requestsTo("GET", kKeysPath).size(), 1u) << "the list is not read again after a failure";

  server.answer("DELETE", kKeysPath + "/k2", HttpAnswer::json(200, Json::object()));
  // The shorter list has to be in place before the removal is confirmed, because success triggers
  // the reload.
  server.answer("GET", kKeysPath, HttpAnswer::json(200, keysAnswer({keyJson("k1", "ci")}, 1)));
  chooseRemove(page, 1);
  ASSERT_TRUE(press(waitForDialog("DeleteConfirmation"), "Delete"));
  ASSERT_TRUE(testing::pumpUntil([&] { return cells(page, 0) == QStringList{"ci"}; }));
  // Two removals were sent, the refused one and the successful one; the cancelled question added
  // none.
  EXPECT_EQ(requestsTo("DELETE", kKeysPath + "/k2").size(), 2u);
}

}  // namespace
}  // namespace tandrel::studio
