/*
 * Checks the repositories page of a project registry and its create, edit and delete dialogs.
 * serve() answers the listing from a vector the test owns, cut into pages as the request asks, so
 * changing that vector changes what the next reload finds. Answers to other methods are registered
 * one by one on the server and work beside it. The tests then compare the rows, the footer and the
 * count of listing requests, which tells a row removed on the spot from a page that was read
 * again.
 */
#include "registries_test_support.h"

#include "tandrel_studio/accounts/registries/registries_config.h"
#include "tandrel_studio/accounts/resource_forms.h"
#include "tandrel_studio/path_router/route_registry.h"
#include "tandrel_studio/shell/neighbour_views.h"
#include "tandrel_studio/shell/paging_footer.h"

#include <gtest/gtest.h>

namespace tandrel::studio {

// Kept outside the unnamed namespace so that it refers to the function defined elsewhere. The
// first test calls it before asking for the view by name.
void registerRegistryRoutes(RouteRegistry& registry);

namespace {

using namespace registries_test;

class RegistriesConfigTest : public RegistriesFixture {
protected:
  // Answers the listing from `repositories`, a page at a time.
  void serve(const std::vector<Json>* repositories) {
    // Captures the pointer and not the contents, so the vector must live as long as requests can
    // arrive, and edits made by a test take effect with the next listing.
    server.setResponder([repositories](const HttpRequest& request) -> std::optional<HttpAnswer> {
      // No value means this responder does not handle the request, which leaves it to the answers
      // registered with server.answer().
      if (request.method != "GET" || request.path() != kRepositoriesPath) return std::nullopt;
      const int offset = queryValue(request, "offset").toInt();
      const int count = queryValue(request, "count").toInt();
      Json page = Json::array();
      // For 130 repositories, offset 100 and count 100, this yields items 100 to 129, thirty in
      // all, while the total below stays 130.
      for (int i = offset; i < int(repositories->size()) && i < offset + count; ++i) page.push_back((*repositories)[i]);
      return HttpAnswer::json(200, {{"repositories", page}, {"total", repositories->size()}});
    });
  }
  RegistriesConfig* open(const std::vector<Json>* repositories, const QString& key = "key") {
    serve(repositories);
    auto* page = show<RegistriesConfig>([this, key] { return new RegistriesConfig(client(), "p1", key); });
    EXPECT_TRUE(testing::pumpUntil([&] { return page->page()->state().listing().isReady(); }));
    return page;
  }
  // The menu is in the fourth column, and the wait lasts until that cell holds a menu button.
  void chooseFromRowMenu(RegistriesConfig* page, int row, const QString& entry) {
    ShadMenuButton* menu = nullptr;
    ASSERT_TRUE(testing::pumpUntil([&] {
      return (menu = dynamic_cast<ShadMenuButton*>(page->page()->list()->table()->cellView(row, 3))) != nullptr;
    }));
    testing::click(menu->trigger());
    ASSERT_TRUE(press(window(), entry));
  }
  // Returns null if no form appears while pumping.
  Form* dialogForm(Dialog* dialog) {
    Form* form = nullptr;
    testing::pumpUntil([&] { return (form = findDescendant<Form>(dialog)) != nullptr; });
    return form;
  }
  std::size_t listings() const { return requestsTo("GET", kRepositoriesPath).size(); }
};

TEST_F(RegistriesConfigTest, TheRegistryTabIsANeighbourViewOfTheProjectPage) {
  RouteRegistry registry;
  registerRegistryRoutes(registry);
  Tandrel lent = client();
  NeighbourViewArguments arguments(std::vector<std::pair<QString, QString>>{{"project", "p1"}, {"project_key", "key"}});
  // The page borrows this client, so `lent` is declared before the view and is destroyed after it.
  arguments.lend("client", &lent);
  std::unique_ptr<QWidget> view(NeighbourViews::build("RegistriesConfig", arguments));
  auto* page = dynamic_cast<RegistriesConfig*>(view.get());
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->missingKeyAlert());
  // Removes the builders registered above, which would otherwise stay for the tests that follow in
  // the same process.
  NeighbourViews::clear();
}

TEST_F(RegistriesConfigTest, WithoutAProjectKeyOnlyTheAlertShows) {
  std::vector<Json> repositories{repositoryJson("r1", "team/app")};
  // Three spaces count as no key. open() still waits for the listing to be ready, so the list is
  // loaded but hidden behind the alert.
  auto* page = open(&repositories, "   ");
  ASSERT_TRUE(page->missingKeyAlert());
  EXPECT_EQ(page->missingKeyAlert()->title(), "Missing Project Key");
  EXPECT_EQ(page->missingKeyAlert()->text(),
            "This project does not have a project key yet. Refresh after the project key migration completes.");
  EXPECT_FALSE(page->page()->isVisible());
  EXPECT_FALSE(buttonWithText(window(), "New Repository"));
}

TEST_F(RegistriesConfigTest, ListsReferencesAndPagesOnwards) {
  // 130 entries are more than one page of 100, which leaves 30 for the second page. The first has
  // an empty description, to show the dash that stands in for it.
  std::vector<Json> repositories;
  for (int i = 0; i < 130; ++i) {
    repositories.push_back(repositoryJson("r" + std::to_string(i), "team/app" + std::to_string(i),
                                          i == 0 ? "" : "Worker " + std::to_string(i)));
  }
  auto* page = open(&repositories);
  auto* list = page->page()->list();
  ASSERT_EQ(list->items().size(), 100u);
  EXPECT_EQ(columnTexts(list, 0).at(0), "team/app0");
  EXPECT_EQ(columnTexts(list, 1).at(0), "—");
  EXPECT_EQ(columnTexts(list, 1).at(1), "Worker 1");
  EXPECT_EQ(columnTexts(list, 2).at(0), "registry.test/key/team/app0") << "the host is trimmed";
  EXPECT_EQ(list->table()->cellView(0, 2)->toolTip(), "registry.test/key/team/app0");
  EXPECT_EQ(list->table()->columnWidths().at(0), 220);
  EXPECT_EQ(list->table()->columnWidths().at(2), 340);
  EXPECT_EQ(list->table()->columnWidths().at(3), 64);
  EXPECT_EQ(list->footer()->rangeText(), "1 - 100 of 130");
  testing::click(list->footer()->nextButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return page->page()->list()->items().size() == 30; }));
  // The last recorded listing request is the one for the second page, and it starts where the
  // first page of 100 ended.
  EXPECT_EQ(queryValue(requestsTo("GET", kRepositoriesPath).back(), "offset"), "100");
  EXPECT_EQ(page->page()->list()->footer()->rangeText(), "101 - 130 of 130");
}

TEST_F(RegistriesConfigTest, ADeleteTakesTheRowOutAndReloadsOnlyAnEmptiedPage) {
  std::vector<Json> repositories{repositoryJson("r1", "team/app"), repositoryJson("r2", "team/web")};
  auto* page = open(&repositories);
  server.answer("DELETE", kRepositoriesPath + "/r1", HttpAnswer::json(200, Json::object()));
  server.answer("DELETE", kRepositoriesPath + "/r2", HttpAnswer::json(200, Json::object()));
  chooseFromRowMenu(page, 0, "Delete");
  Dialog* question = waitForDialog("DeleteConfirmation");
  ASSERT_TRUE(question);
  EXPECT_TRUE(labelWithText(question, "This will remove registry.test/key/team/app. This action cannot be undone."));
  // Read while the question is open, before anything is deleted, so a reload caused by the
  // deletion would raise it.
  const std::size_t before = listings();
  ASSERT_TRUE(press(question, "Delete"));
  // The served vector still holds both repositories at this point, so a reload would bring two
  // rows back. One row left means the page took it out by itself, and the footer's total follows.
  ASSERT_TRUE(testing::pumpUntil([&] { return page->page()->list()->items().size() == 1; }));
  EXPECT_EQ(columnTexts(page->page()->list(), 0), QStringList{"team/web"});
  EXPECT_EQ(page->page()->list()->footer()->rangeText(), "1 - 1 of 1");
  testing::runQueued();
  EXPECT_EQ(listings(), before) << "one of several rows goes without a request";

  // Emptied before the second deletion, because this time the page does read the listing again and
  // has to find nothing. Row 0 is now team/web, r2.
  repositories.clear();
  chooseFromRowMenu(page, 0, "Delete");
  ASSERT_TRUE(press(waitForDialog("DeleteConfirmation"), "Delete"));
  ASSERT_TRUE(testing::pumpUntil([&] { return listings() == before + 1; })) << "an emptied page reloads";
  ASSERT_TRUE(testing::pumpUntil([&] { return labelWithText(window(), "No repositories found"); }));
}

TEST_F(RegistriesConfigTest, ARefusedDeleteStaysInTheConfirmationForAnotherTry) {
  std::vector<Json> repositories{repositoryJson("r1", "team/app")};
  auto* page = open(&repositories);
  server.answer("DELETE", kRepositoriesPath + "/r1", HttpAnswer::json(409, {{"detail", "images still pushed"}}));
  chooseFromRowMenu(page, 0, "Delete");
  Dialog* question = waitForDialog("DeleteConfirmation");
  ASSERT_TRUE(press(question, "Delete"));
  auto* alert = findDescendant<FormFailureAlert>(question);
  ASSERT_TRUE(alert);
  ASSERT_TRUE(testing::pumpUntil([&] { return !alert->text().isEmpty(); }));
  EXPECT_EQ(alert->text(), "Unable to delete repository: {\"detail\":\"images still pushed\"}");
  EXPECT_TRUE(question->isOpen());
  // The log holds the exception with its status code, while the alert above shows the user just
  // the server's body.
  EXPECT_EQ(log.lineHolding("Delete repository error: "),
            "Delete repository error: HttpException: Failed to delete repository. Status code: 409, body: "
            "{\"detail\":\"images still pushed\"}");
  EXPECT_EQ(page->shownRepositories().size(), 1u);

  // The same dialog is used again without being reopened, so its button has to work after a
  // failure. The count below shows one request per press.
  server.answer("DELETE", kRepositoriesPath + "/r1", HttpAnswer::json(200, Json::object()));
  ASSERT_TRUE(press(question, "Delete"));
  ASSERT_TRUE(waitUntilClosed("DeleteConfirmation"));
  EXPECT_EQ(requestsTo("DELETE", kRepositoriesPath + "/r1").size(), 2u);
}

TEST_F(RegistriesConfigTest, ANewRepositoryChecksItsNameAndAnnotationsAndKeepsWhatWasTyped) {
  std::vector<Json> repositories;
  auto* page = open(&repositories);
  EXPECT_TRUE(labelWithText(window(), "No repositories found"));
  testing::click(page->newButton());
  Dialog* dialog = waitForDialog("NewRepositoryDialog");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(labelWithText(dialog, "Create a repository in this project registry."));
  EXPECT_TRUE(labelWithText(dialog, "registry.test"));
  Form* form = dialogForm(dialog);
  ASSERT_TRUE(form);
  EXPECT_EQ(textArea(form, "annotations")->toPlainText(), "{}");

  // Each case breaks one field and leaves the other valid, so the expected error must appear at
  // that field and the other stay empty. The last two annotations are valid JSON, an array and a
  // string, but not objects.
  const struct {
    QString name;
    QString annotations;
    QString nameError;
    QString annotationsError;
  } refused[] = {{"Team/app", "{}", "must be a valid OCI repository path", ""},
                 {"   ", "{}", "required", ""},
                 {"team/app", "[1]", "", "FormatException: Annotations must be a JSON object"},
                 {"team/app", "\"x\"", "", "FormatException: Annotations must be a JSON object"}};
  for (const auto& c : refused) {
    // Both fields are rewritten in each round, so an invalid value from the case before cannot
    // cause the error.
    retype(input(form, "name"), c.name);
    retype(textArea(form, "annotations"), c.annotations);
    ASSERT_TRUE(press(dialog, "Create"));
    testing::runQueued();
    EXPECT_EQ(form->field("name")->error(), c.nameError) << c.name.toStdString();
    EXPECT_EQ(form->field("annotations")->error(), c.annotationsError) << c.annotations.toStdString();
  }
  EXPECT_TRUE(requestsTo("POST", kRepositoriesPath).empty());

  // The spaces around the name and description are there to be trimmed: the request must carry
  // "team/app" and "The app", while the field keeps what was typed.
  retype(input(form, "name"), " team/app ");
  testing::type(input(form, "description"), " The app ");
  retype(textArea(form, "annotations"), R"({"replicas": 3, "public": true, "owner": "web"})");
  testing::TestAccountServer::Reply held;
  // Keeps the reply to the POST and does not answer yet, which holds the save open for as long as
  // the test needs. Returning false passes other requests, such as the listing, on to the usual
  // answers.
  server.setDeferredResponder([&](const HttpRequest& request, const testing::TestAccountServer::Reply& reply) {
    if (request.method != "POST") return false;
    held = reply;
    return true;
  });
  QPushButton* create = buttonWithText(dialog, "Create");
  ASSERT_TRUE(press(dialog, "Create"));
  ASSERT_TRUE(testing::pumpUntil([&] { return bool(held); }));
  EXPECT_FALSE(create->isEnabled()) << "no second save while one runs";
  EXPECT_TRUE(SubmitLock::holds(create));
  // A click during the running save. That it sent nothing is shown further down, where exactly one
  // POST is on record.
  testing::click(create);
  testing::runQueued();
  held(HttpAnswer::json(409, {{"detail", "exists"}}));
  auto* alert = findDescendant<FormFailureAlert>(dialog);
  ASSERT_TRUE(testing::pumpUntil([&] { return !alert->text().isEmpty(); }));
  EXPECT_EQ(alert->text(),
            "Unable to save repository: HttpException: Failed to create repository. Status code: 409, body: "
            "{\"detail\":\"exists\"}");
  EXPECT_FALSE(log.lineHolding("Save repository error: HttpException").isEmpty());
  EXPECT_TRUE(create->isEnabled());
  EXPECT_EQ(input(form, "name")->text(), " team/app ") << "what was typed stays";
  const auto posts = requestsTo("POST", kRepositoriesPath);
  ASSERT_EQ(posts.size(), 1u);
  // Annotation values are sent as strings, so the number 3 becomes "3" and the boolean becomes
  // "true".
  EXPECT_EQ(posts[0].jsonBody(), (Json{{"name", "team/app"},
                                       {"description", "The app"},
                                       {"annotations", {{"replicas", "3"}, {"public", "true"}, {"owner", "web"}}}}));

  // Without this the next POST would be held as well and the registered answer would not be used.
  server.setDeferredResponder({});
  server.answer("POST", kRepositoriesPath, HttpAnswer::json(200, repositoryJson("r9", "team/app")));
  // The reload reads from this vector, so the new repository has to be in it for the row to
  // appear.
  repositories.push_back(repositoryJson("r9", "team/app"));
  ASSERT_TRUE(press(dialog, "Create"));
  ASSERT_TRUE(waitUntilClosed("NewRepositoryDialog"));
  ASSERT_TRUE(testing::pumpUntil([&] { return page->page()->list()->items().size() == 1; })) << "the page reloads";
}

TEST_F(RegistriesConfigTest, EditingSendsTheFixedNameBack) {
  std::vector<Json> repositories{repositoryJson("r1", "team/app", "old", {{"owner", "web"}})};
  auto* page = open(&repositories);
  chooseFromRowMenu(page, 0, "Edit");
  Dialog* dialog = waitForDialog("EditRepositoryDialog");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(labelWithText(dialog, "Update team/app."));
  EXPECT_TRUE(labelWithText(dialog, "Repository path is fixed after creation."));
  Form* form = dialogForm(dialog);
  EXPECT_TRUE(input(form, "name")->isReadOnly());
  // The stored annotations are shown as JSON indented by two spaces, ready to be edited.
  EXPECT_EQ(textArea(form, "annotations")->toPlainText(), "{\n  \"owner\": \"web\"\n}");
  retype(input(form, "description"), "new");
  server.answer("PUT", kRepositoriesPath + "/r1", HttpAnswer::json(200, repositoryJson("r1", "team/app", "new")));
  ASSERT_TRUE(press(dialog, "Save"));
  ASSERT_TRUE(waitUntilClosed("EditRepositoryDialog"));
  // The name cannot be edited but is still part of the body, and the untouched annotations go back
  // unchanged with the new description.
  EXPECT_EQ(requestsTo("PUT", kRepositoriesPath + "/r1").at(0).jsonBody(),
            (Json{{"name", "team/app"}, {"description", "new"}, {"annotations", {{"owner", "web"}}}}));
  // The first load and the one after the save.
  ASSERT_TRUE(testing::pumpUntil([&] { return listings() == 2; }));
}

}  // namespace
}  // namespace tandrel::studio
