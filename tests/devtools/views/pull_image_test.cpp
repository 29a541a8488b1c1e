// The registry credentials editor and the image-pull dialog, typed into and
// pressed through the window, against the test containers toolkit.

#include "devtools/views/pull_image_dialog.h"

#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "components/ui/nearest_ancestor.h"
#include "core/logging.h"
#include "devtools/views/docker_secrets_editor.h"
#include "support/peers/test_containers_toolkit.h"
#include "support/room_client_fixture.h"
#include "support/window_input.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tandrel::devtools {
namespace {

using namespace std::chrono_literals;
using testing::pumpUntil;

// The braces fill DockerSecret in member order, so username, password, registry and email must
// keep that order here. An untouched card is expected to report secretOf("", ""), with the last
// two left empty.
DockerSecret secretOf(std::string username, std::string password, std::string registry = {}, std::string email = {}) {
  return {std::move(username), std::move(password), std::move(registry), std::move(email)};
}

// One editor lives through the whole table, so each step starts from what the one before it left
// behind, and steps can't be reordered or dropped on their own.
TEST(DockerSecretsEditor, EveryEntryKeepsItsOwnTextsAsCardsComeAndGo) {
  QWidget window;
  window.resize(600, 900);
  // Each callback is kept, but only the last one is compared after a step, so a step may report
  // several times, for example while a text is being typed.
  std::vector<std::vector<DockerSecret>> reports;
  auto* editor = new DockerSecretsEditor({}, [&](const auto& secrets) { reports.push_back(secrets); }, &window);
  editor->resize(window.size());
  window.show();
  (void)testing::windowOf(&window);

  // The card is looked up when a step runs, because removals shift the indexes: once the first of
  // three is gone, card(1) is the former third.
  auto card = [&](std::size_t i) { return editor->cards().at(i); };
  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<DockerSecret> reported;
  };
  // The actions only run in the loop below, so building the table touches no card. Each expected
  // list is the complete list after the step, not the change it made.
  const std::vector<Step> steps = {
      {"add", [&] { testing::click(editor->addButton()); }, {secretOf("", "")}},
      {"add again", [&] { testing::click(editor->addButton()); }, {secretOf("", ""), secretOf("", "")}},
      {"type a registry into the second",
       [&] { testing::type(card(1)->registryField(), QStringLiteral("r")); },
       {secretOf("", ""), secretOf("", "", "r")}},
      {"add a third", [&] { testing::click(editor->addButton()); },
       {secretOf("", ""), secretOf("", "", "r"), secretOf("", "")}},
      {"fill the first",
       [&] {
         testing::type(card(0)->usernameField(), QStringLiteral("ada"));
         testing::type(card(0)->passwordField(), QStringLiteral("pw-ada"));
       },
       {secretOf("ada", "pw-ada"), secretOf("", "", "r"), secretOf("", "")}},
      {"fill the second",
       [&] {
         // The registry typed earlier isn't touched, so the expected entry still has "r" beside
         // the new name and email, and its password stays empty.
         testing::type(card(1)->usernameField(), QStringLiteral("bo"));
         testing::type(card(1)->emailField(), QStringLiteral("bo@x"));
       },
       {secretOf("ada", "pw-ada"), secretOf("bo", "", "r", "bo@x"), secretOf("", "")}},
      {"fill the third",
       [&] { testing::type(card(2)->passwordField(), QStringLiteral(" p3 ")); },
       {secretOf("ada", "pw-ada"), secretOf("bo", "", "r", "bo@x"), secretOf("", " p3 ")}},
      {"remove the first", [&] { testing::click(card(0)->removeButton()); },
       {secretOf("bo", "", "r", "bo@x"), secretOf("", " p3 ")}},
      {"type into what is now the first",
       [&] { testing::type(card(0)->passwordField(), QStringLiteral("z")); },
       {secretOf("bo", "z", "r", "bo@x"), secretOf("", " p3 ")}},
      {"remove the last", [&] { testing::click(card(1)->removeButton()); }, {secretOf("bo", "z", "r", "bo@x")}},
      {"remove the only one", [&] { testing::click(card(0)->removeButton()); }, {}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    testing::runQueued();
    // This has to stop the test, since back() on an empty vector is undefined.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), step.reported);
    EXPECT_EQ(editor->secrets(), step.reported);
    // The loop below indexes the cards by the expected count, so a shorter list must end the test
    // here.
    ASSERT_EQ(editor->cards().size(), step.reported.size());
    // Reading the fields themselves catches a removal that shifts the secrets but leaves the texts
    // in place: after the first card goes, card 0 has to show "bo" and not "ada".
    for (std::size_t i = 0; i < step.reported.size(); ++i) {
      const auto* shown = editor->cards()[i];
      EXPECT_EQ(shown->usernameField()->text().toStdString(), step.reported[i].username);
      EXPECT_EQ(shown->passwordField()->text().toStdString(), step.reported[i].password);
      EXPECT_EQ(shown->registryField()->text().toStdString(), step.reported[i].registry);
      EXPECT_EQ(shown->emailField()->text().toStdString(), step.reported[i].email);
      EXPECT_EQ(shown->passwordField()->echoMode(), QLineEdit::Password);
    }
  }
}

class PullImageTest : public testing::RoomClientFixture {
protected:
  PullImageTest() {
    // The tag "denied/app:1" used below meets this failure. The message repeats the password on
    // purpose, so that a test can check it is hidden before it is shown.
    containers.pullFailures["denied"] = "login failed for ada with password s3cret-pass";
    startClient();
    window.resize(1100, 900);
    window.show();
    (void)testing::windowOf(&window);
  }

  // Returns null when no dialog turns up: gtest's ASSERT macros can't be used in a function that
  // returns a value, so each caller checks the pointer itself. The result arrives later, in
  // pulled.
  PullImage* open() {
    openPullImage(&window, *client).listen([this](const async::Future<bool>& done) { pulled = done.get(); });
    PullImage* pull = nullptr;
    EXPECT_TRUE(pumpUntil([&] { return (pull = studio::findDescendant<PullImage>(&window)) != nullptr; }));
    testing::pumpFor(250ms);  // the dialog's entrance
    return pull;
  }

  // The field is looked up on each call, so after Back it is the one in the current form. The cast
  // needs "tag" to stay a TextFormField.
  QLineEdit* tagField(PullImage* pull) {
    return dynamic_cast<studio::TextFormField*>(pull->form()->field(QStringLiteral("tag")))->lineEdit();
  }

  testing::TestContainersToolkit containers{host};
  QWidget window;
  // Empty while the dialog's future is pending, which is how the tests wait for the end of a pull.
  std::optional<bool> pulled;
};

TEST_F(PullImageTest, ABlankTagIsRefusedAndWhatIsSentIsWhatIsShown) {
  // Starts before the dialog opens, so that the checks at the end cover the whole exchange.
  LogCapture logs;
  auto* pull = open();
  ASSERT_NE(pull, nullptr);
  testing::click(pull->pullButton());
  testing::runQueued();
  EXPECT_EQ(pull->form()->field(QStringLiteral("tag"))->error(), QStringLiteral("image tag is required"));
  // Three spaces count as blank and get the same error as an empty field.
  testing::type(tagField(pull), QStringLiteral("   "));
  testing::click(pull->pullButton());
  testing::runQueued();
  EXPECT_EQ(pull->form()->field(QStringLiteral("tag"))->error(), QStringLiteral("image tag is required"));
  EXPECT_TRUE(host.callsOf("containers", "pull_image").empty());

  // The spaces have to go first, since the sent tag is compared exactly.
  tagField(pull)->clear();
  testing::type(tagField(pull), QStringLiteral("denied/app:1"));
  testing::click(pull->editor()->addButton());
  testing::runQueued();
  auto* card = pull->editor()->cards().at(0);
  testing::type(card->usernameField(), QStringLiteral("ada"));
  testing::type(card->passwordField(), QStringLiteral("s3cret-pass"));
  testing::type(card->registryField(), QStringLiteral("registry.example.com"));
  testing::type(card->emailField(), QStringLiteral("ada@example.com"));
  testing::click(pull->pullButton());
  ASSERT_TRUE(pumpUntil([&] { return pull->showsError(); }));
  // The email was typed but isn't among the sent credentials. The extra braces make a list holding
  // one object.
  EXPECT_EQ(containers.lastArguments("pull_image"),
            (Json{{"tag", "denied/app:1"},
                  {"credentials", {{{"registry", "registry.example.com"}, {"username", "ada"}, {"password", "s3cret-pass"}}}}}));
  EXPECT_TRUE(pull->errorLabel()->isVisible());
  // The reason stays readable while the password in it does not; what stands in its place is left
  // open.
  EXPECT_TRUE(pull->errorLabel()->text().startsWith(QStringLiteral("login failed for ada")));
  EXPECT_FALSE(pull->errorLabel()->text().contains(QStringLiteral("s3cret-pass")));
  EXPECT_FALSE(pull->pullButton()->isVisible());

  // Back: a fresh form with nothing in it, and nothing to send either.
  testing::click(pull->backButton());
  ASSERT_TRUE(pumpUntil([&] { return !pull->showsError(); }));
  testing::runQueued();
  EXPECT_TRUE(tagField(pull)->text().isEmpty());
  EXPECT_TRUE(pull->editor()->cards().empty());
  // Checked beside the empty card list, so that no secret stays behind without a card to show it.
  EXPECT_TRUE(pull->credentials().empty());
  testing::type(tagField(pull), QStringLiteral("python:3.12"));
  testing::click(pull->pullButton());
  ASSERT_TRUE(pumpUntil([&] { return pulled.has_value(); }));
  EXPECT_TRUE(*pulled);
  // Without cards the credentials are sent as an empty list, and the key is still there.
  EXPECT_EQ(containers.lastArguments("pull_image"), (Json{{"tag", "python:3.12"}, {"credentials", Json::array()}}));
  // No credential reached a log line.
  EXPECT_FALSE(logs.contains("s3cret-pass"));
  // The email is typed but never sent, so a log line is looked at for it too.
  EXPECT_FALSE(logs.contains("ada@example.com"));
}

TEST_F(PullImageTest, PullingShowsItselfUntilThePullEnds) {
  // Keeps the call open long enough to look at the dialog between the request and its answer.
  containers.pullDelay = 300ms;
  auto* pull = open();
  ASSERT_NE(pull, nullptr);
  testing::type(tagField(pull), QStringLiteral("node:20"));
  testing::click(pull->pullButton());
  ASSERT_TRUE(pumpUntil([&] { return !host.callsOf("containers", "pull_image").empty(); }));
  EXPECT_TRUE(pull->isPulling());
  EXPECT_FALSE(pull->pullButton()->isEnabled());
  // A second press during the pull must do nothing, which the count of one call at the end
  // confirms.
  testing::click(pull->pullButton());
  ASSERT_TRUE(pumpUntil([&] { return pulled.has_value(); }));
  EXPECT_TRUE(*pulled);
  EXPECT_EQ(host.callsOf("containers", "pull_image").size(), 1u);
}

}  // namespace
}  // namespace tandrel::devtools
