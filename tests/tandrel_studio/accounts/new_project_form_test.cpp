/*
 * Drives the new-project form and its dialog against a test account server, from the typed name to
 * the new project's id. A test sets the server's answer, shows the form, types and clicks, then
 * pumps the event loop until the outcome can be seen. The form reports the id through a callback
 * that the fixture records, while the dialog test reads the resulting location instead.
 */
#include "accounts_test_support.h"

#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/new_project_form.h"

#include <gtest/gtest.h>

#include <QLineEdit>

namespace tandrel::studio {
namespace {

using namespace accounts_test;

const QByteArray kProjects = "/accounts/projects";

class NewProjectFormTest : public AccountsFixture {
protected:
  NewProjectForm* open() {
    return show<NewProjectForm>([this] {
      return new NewProjectForm(client(), [this](const QString& id) { created.push_back(id); });
    });
  }
  std::vector<QString> created;
};

TEST_F(NewProjectFormTest, ASecondPressWhileCreatingDoesNothingAndTheIdIsHandedOn) {
  std::vector<TestAccountServer::Reply> held;
  // Keeping the reply instead of answering leaves the creation pending, so the form can be
  // examined between the click and the answer.
  server.setDeferredResponder([&](const HttpRequest& request, const TestAccountServer::Reply& reply) {
    if (request.path() != kProjects) return false;
    held.push_back(reply);
    return true;
  });
  auto* form = open();
  testing::type(findDescendant<QLineEdit>(form), "Robots");
  testing::click(form->createButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return held.size() == 1; }));
  EXPECT_TRUE(form->isCreating());
  EXPECT_FALSE(form->createButton()->isEnabled());
  testing::click(form->createButton());
  // Gives a wrongly accepted second press the chance to send its request before the count is
  // taken; otherwise the count of 1 could pass too early.
  testing::runQueued();
  EXPECT_EQ(requestsTo("POST", kProjects).size(), 1u);
  EXPECT_EQ(requestsTo("POST", kProjects)[0].jsonBody()["name"], "Robots");
  held[0](HttpAnswer::json(200, {{"id", "p-new"}, {"name", "Robots"}}));
  ASSERT_TRUE(testing::pumpUntil([&] { return !created.empty(); }));
  EXPECT_EQ(created, std::vector<QString>{"p-new"});
  EXPECT_TRUE(form->isCreating()) << "the form waits for its owner to replace it";
}

TEST_F(NewProjectFormTest, ARefusalIsShownUnderTheFormWithTheNameKept) {
  server.answer("POST", kProjects, HttpAnswer::json(409, {{"detail", "a project of that name exists"}}));
  auto* form = open();
  auto* name = findDescendant<QLineEdit>(form);
  testing::type(name, "Robots");
  testing::click(form->createButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return !form->failureLine()->text().isEmpty(); }));
  EXPECT_TRUE(form->failureLine()->text().startsWith("HttpException: Failed to create project."))
      << form->failureLine()->text().toStdString();
  EXPECT_TRUE(form->failureLine()->text().contains("a project of that name exists"));
  EXPECT_EQ(name->text(), "Robots");
  EXPECT_TRUE(name->isEnabled());
  EXPECT_TRUE(form->createButton()->isEnabled());
  EXPECT_TRUE(created.empty());

  // Replaces the 409 for the same method and path. The same form and field are used again, so a
  // refusal must leave the form able to try once more without being reopened.
  server.answer("POST", kProjects, HttpAnswer::json(200, {{"id", "p2"}}));
  testing::type(name, " 2");
  testing::click(form->createButton());
  ASSERT_TRUE(testing::pumpUntil([&] { return !created.empty(); }));
  EXPECT_TRUE(form->failureLine()->text().isEmpty()) << "a new attempt clears the old failure";
}

TEST_F(NewProjectFormTest, TheDialogOpensTheCreatedProject) {
  // The slash in the id matters: p/9 has to reach the location as p%2F9, a single path segment, or
  // it would read as two.
  server.answer("POST", kProjects, HttpAnswer::json(200, {{"id", "p/9"}}));
  auto* page = show<QLabel>([] { return new QLabel("home"); });
  showNewProjectDialog(page, client()).ignore();
  Dialog* dialog = waitForDialog("NewProjectDialog");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(labelWithText(dialog, "Each project has its own members and billing"));
  testing::type(findDescendant<QLineEdit>(dialog), "Robots");
  ASSERT_TRUE(press(dialog, "Create"));
  ASSERT_TRUE(testing::pumpUntil([&] { return location() == "/projects/p%2F9"; })) << location().toStdString();
}

}  // namespace
}  // namespace tandrel::studio
