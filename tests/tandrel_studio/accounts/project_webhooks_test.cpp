/*
 * Checks the webhooks page of a project and its dialogs: listing, copying, adding, editing and
 * removing, with the server's answers scripted and its requests recorded. open() registers the
 * listing and the user's role, and the role then decides whether a dialog or a menu entry may act.
 * Closing the add or edit dialog reloads the list and rebuilds its rows, so a test that goes back
 * to a row menu first waits for that reload through waitForListing(). The request bodies are
 * compared whole, which also catches fields that should not be there.
 */
#include "accounts_test_support.h"
#include "credentials_test_support.h"

#include "components/ui/form.h"
#include "components/ui/menu_button.h"
#include "components/ui/toast.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/project_webhooks.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace tandrel::studio {
namespace {

using namespace accounts_test;

const QByteArray kHooksPath = "/accounts/projects/p1/webhooks";
const QByteArray kRolePath = "/accounts/projects/p1/role";
const std::string kHookSecret = "whsec_0123456789abcdef";

Json hooksAnswer(std::vector<Json> hooks) { return {{"webhooks", hooks}, {"total", hooks.size()}}; }

// The events come as one comma-separated string, while a save sends them as an array. There is no
// action key, and the editing test relies on that to see how an absent action is shown and saved.
Json listedHook() {
  return {{"id", "w1"},
          {"name", "ci"},
          {"description", "builds"},
          {"url", "https://ci.example.com/h"},
          {"events", "room.started, file.deleted"},
          {"payload", "{\"kind\":\"ci\"}"},
          {"secret", kHookSecret},
          {"created_at", "2026-01-02T03:04:05Z"}};
}

class ProjectWebhooksTest : public AccountsFixture {
protected:
  // Waits for the listing alone. The role is answered here as well but not waited for, so a test
  // that needs it waits for the dialog's form or for the message that depends on it.
  ProjectWebhooks* open(std::vector<Json> hooks, const char* role = "admin") {
    server.answer("GET", kHooksPath, HttpAnswer::json(200, hooksAnswer(std::move(hooks))));
    server.answer("GET", kRolePath, HttpAnswer::json(200, {{"role", role}}));
    auto* page = show<ProjectWebhooks>([this] { return new ProjectWebhooks(client(), "p1"); });
    EXPECT_TRUE(testing::pumpUntil([&] { return page->page()->state().listing().isReady(); }));
    return page;
  }
  // A closed dialog reloads the list, which makes the rows' menus again: a menu
  // opened before that reload ends goes away with its row.
  void waitForListing(ProjectWebhooks* page, size_t reads) {
    // `reads` counts from the start of the test, so 2 means the first load and one reload. The
    // count alone is not enough, because a request is recorded before its answer has been put into
    // the rows.
    ASSERT_TRUE(testing::pumpUntil([&] {
      const auto& listing = page->page()->state().listing();
      return requestsTo("GET", kHooksPath).size() >= reads && listing.isReady() && !listing.isLoading();
    }));
  }
  // Works on the first row, whose menu sits in column 5. While the list is loading no menu is
  // picked up, as it would be replaced together with its row.
  void chooseFromRowMenu(ProjectWebhooks* page, const QString& entry) {
    ShadMenuButton* menu = nullptr;
    ASSERT_TRUE(testing::pumpUntil([&] {
      const auto& listing = page->page()->state().listing();
      if (!listing.isReady() || listing.isLoading()) return false;
      return (menu = dynamic_cast<ShadMenuButton*>(page->page()->list()->table()->cellView(0, 5))) != nullptr;
    }));
    testing::click(menu->trigger());
    ASSERT_TRUE(press(window(), entry));
  }
  // The open dialog's form once the role was read.
  Form* dialogForm(Dialog* dialog) {
    Form* form = nullptr;
    // The result of the wait is not checked here; a form that does not appear comes back as null
    // for the caller to assert on.
    testing::pumpUntil([&] { return (form = findDescendant<Form>(dialog)) != nullptr; });
    return form;
  }
  // Gives null when the field is of another kind, as select() does for its own kind.
  static QLineEdit* input(Form* form, const char* id) {
    auto* field = dynamic_cast<TextFormField*>(form->field(id));
    return field ? field->lineEdit() : nullptr;
  }
  static SearchableSelect* select(Form* form, const char* id) {
    auto* field = dynamic_cast<SelectFormField*>(form->field(id));
    return field ? field->select() : nullptr;
  }

  // A member, so it is in place before open() runs and records the whole test.
  LogCapture log;
};

TEST_F(ProjectWebhooksTest, ListsTriggersAndCopiesTheUrlAndSecretOnRequest) {
  auto* page = open({listedHook()});
  auto* list = page->page()->list();
  EXPECT_EQ(columnTexts(list, 0), QStringList{"ci"});
  EXPECT_EQ(columnTexts(list, 3), QStringList{"[room.started, file.deleted]"});
  EXPECT_TRUE(columnTexts(list, 4)[0].endsWith("ago"));
  // A known text goes in first, so the checks below can pass only if the menu entries really wrote
  // to the clipboard.
  QApplication::clipboard()->setText("before");
  chooseFromRowMenu(page, "Copy URL");
  EXPECT_EQ(QApplication::clipboard()->text(), "https://ci.example.com/h");
  chooseFromRowMenu(page, "Copy Secret");
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), kHookSecret);
  // Runs after both copies, so it also covers labels that the copying itself might have put up.
  // The prefix is enough to catch a shortened secret.
  for (auto* label : window()->findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains("whsec_"));
}

TEST_F(ProjectWebhooksTest, ANewWebhookNeedsAnHttpsAddressAndShowsASaveFailure) {
  auto* page = open({});
  EXPECT_TRUE(labelWithText(window(), "No webhooks found"));
  testing::click(page->addButton());
  Dialog* dialog = waitForDialog("AddProjectWebhookDialog");
  ASSERT_TRUE(dialog);
  Form* form = dialogForm(dialog);
  ASSERT_TRUE(form);
  EXPECT_EQ(select(form, "events")->value(), "room.started");
  EXPECT_EQ(select(form, "action")->value(), "call");
  testing::type(input(form, "name"), "notify");
  testing::type(input(form, "url"), "http://example.com/h");
  ASSERT_TRUE(press(dialog, "Create"));
  ASSERT_TRUE(testing::pumpUntil([&] { return !form->field("url")->error().isEmpty(); }));
  // Lets queued work run, so that a request wrongly on its way would be recorded before the check
  // for none.
  testing::runQueued();
  EXPECT_TRUE(requestsTo("POST", kHooksPath).empty()) << "nothing is sent for a plain-http address";

  // Select all makes the next typing replace the rejected address instead of adding to it.
  testing::pressKey(input(form, "url"), Qt::Key_A, Qt::ControlModifier);
  testing::type(input(form, "url"), "https://example.com/h");
  ASSERT_TRUE(chooseOption(select(form, "events"), "all"));
  ASSERT_TRUE(chooseOption(select(form, "action"), "passthrough"));
  server.answer("POST", kHooksPath, HttpAnswer::json(400, {{"detail", "url is unreachable"}}));
  ASSERT_TRUE(press(dialog, "Create"));
  auto* alert = findDescendant<FormFailureAlert>(dialog);
  ASSERT_TRUE(testing::pumpUntil([&] { return !alert->text().isEmpty(); }));
  EXPECT_EQ(alert->text(), "Unable to save webhook: {\"detail\":\"url is unreachable\"}");
  EXPECT_EQ(input(form, "name")->text(), "notify") << "what was typed stays";
  // The choices are translated for the server: "all" becomes the list with a single "*",
  // "passthrough" becomes a null action, and the empty payload is sent as null while the empty
  // description stays an empty string.
  EXPECT_EQ(requestsTo("POST", kHooksPath).at(0).jsonBody(),
            (Json{{"name", "notify"}, {"description", ""}, {"url", "https://example.com/h"}, {"events", {"*"}},
                  {"payload", nullptr}, {"action", nullptr}}));

  server.answer("POST", kHooksPath, HttpAnswer::json(200, {{"id", "w2"}}));
  ASSERT_TRUE(press(dialog, "Create"));
  ASSERT_TRUE(waitUntilClosed("AddProjectWebhookDialog"));
  // One read from open() and one after the successful save. The refused save must not have
  // reloaded.
  ASSERT_TRUE(testing::pumpUntil([&] { return requestsTo("GET", kHooksPath).size() == 2; }));
}

TEST_F(ProjectWebhooksTest, EditingKeepsTheEventsPayloadAndAbsentAction) {
  Json hook = listedHook();
  auto* page = open({hook});
  chooseFromRowMenu(page, "Edit");
  Dialog* dialog = waitForDialog("AddProjectWebhookDialog");
  Form* form = dialogForm(dialog);
  ASSERT_TRUE(form);
  EXPECT_EQ(select(form, "events")->value(), "room.started");
  EXPECT_EQ(select(form, "action")->value(), "passthrough") << "a webhook without an action is passthrough";
  // Typed without selecting first, so it is added to the existing name: "ci" becomes "ci-2".
  testing::type(input(form, "name"), "-2");
  server.answer("PUT", kHooksPath + "/w1", HttpAnswer::json(200, Json::object()));
  ASSERT_TRUE(press(dialog, "Save"));
  ASSERT_TRUE(waitUntilClosed("AddProjectWebhookDialog"));
  waitForListing(page, 2);
  // The select can show only one event, here the first of two. Since it was not touched, the save
  // has to send both from the original list and not just the one on display.
  EXPECT_EQ(requestsTo("PUT", kHooksPath + "/w1").at(0).jsonBody(),
            (Json{{"name", "ci-2"}, {"description", "builds"}, {"url", "https://ci.example.com/h"},
                  {"events", {"room.started", "file.deleted"}}, {"payload", "{\"kind\":\"ci\"}"}, {"action", nullptr}}));

  chooseFromRowMenu(page, "Edit");
  dialog = waitForDialog("AddProjectWebhookDialog");
  form = dialogForm(dialog);
  ASSERT_TRUE(chooseOption(select(form, "events"), "room ended"));
  ASSERT_TRUE(press(dialog, "Save"));
  ASSERT_TRUE(waitUntilClosed("AddProjectWebhookDialog"));
  // Index 1 is the second save. The label "room ended" is sent as "room.ended", and file.deleted
  // is gone.
  EXPECT_EQ(requestsTo("PUT", kHooksPath + "/w1").at(1).jsonBody()["events"], Json::array({"room.ended"}))
      << "a trigger the user picked replaces the list";
  EXPECT_TRUE(log.lineHolding(QString::fromStdString(kHookSecret)).isEmpty());
}

TEST_F(ProjectWebhooksTest, MembersCanNeitherAddNorRemove) {
  auto* page = open({listedHook()}, "member");
  testing::click(page->addButton());
  Dialog* dialog = waitForDialog("AddProjectWebhookDialog");
  ASSERT_TRUE(testing::pumpUntil([&] { return labelWithText(dialog, "Only administrators can add webhooks"); }));
  ASSERT_TRUE(press(dialog, "Create"));
  testing::runQueued();
  EXPECT_TRUE(requestsTo("POST", kHooksPath).empty());
  // Escape closes the dialog without saving, and the list is read again all the same, hence the
  // wait for a second read before the row menu is used.
  testing::pressKey(buttonWithText(dialog, "Create"), Qt::Key_Escape);
  ASSERT_TRUE(waitUntilClosed("AddProjectWebhookDialog"));
  waitForListing(page, 2);

  chooseFromRowMenu(page, "Remove Webhook");
  ToastHost* toasts = ToastHost::of(window());
  ASSERT_TRUE(testing::pumpUntil([&] { return !toasts->toasts().empty(); }));
  EXPECT_TRUE(labelWithText(toasts->toasts().back(), "Only administrators can remove webhooks"));
  // The refusal comes as a toast in place of the question, so there is no confirmation to answer.
  EXPECT_FALSE(openDialog(window()));
  EXPECT_TRUE(requestsTo("DELETE", kHooksPath + "/w1").empty());
}

TEST_F(ProjectWebhooksTest, AnAdministratorRemovesAfterAYes) {
  auto* page = open({listedHook()});
  chooseFromRowMenu(page, "Remove Webhook");
  Dialog* question = waitForDialog("DeleteConfirmation");
  ASSERT_TRUE(question);
  server.answer("DELETE", kHooksPath + "/w1", HttpAnswer::json(200, Json::object()));
  // The empty listing is registered before the press, because the reload follows the deletion and
  // would otherwise bring the row back.
  server.answer("GET", kHooksPath, HttpAnswer::json(200, hooksAnswer({})));
  ASSERT_TRUE(press(question, "Delete"));
  ASSERT_TRUE(testing::pumpUntil([&] { return page->page()->list()->items().empty(); }));
  EXPECT_EQ(requestsTo("DELETE", kHooksPath + "/w1").size(), 1u);
}

}  // namespace
}  // namespace tandrel::studio
