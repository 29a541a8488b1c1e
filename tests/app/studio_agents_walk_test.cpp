// Tandrel_Studio end to end on the Agents tab, as a new user goes: create an
// agent, change its model in the YAML, give a colleague access, store a
// secret and remove it again (after the confirmation), then open the
// agent's chat page from its row. A screenshot of every step goes to the
// build folder's tests/app/screenshots/StudioAgentsWalkTest.*/.

#include "studio_session.h"
#include "studio_walk.h"
#include "tools/loopback_platform/platform_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tandrel::testing {
namespace {

using loopback::LoopbackPlatform;

class StudioAgentsWalkTest : public ::testing::Test {
protected:
  void TearDown() override { EXPECT_EQ(session.quit(), 0) << "the application did not end cleanly:\n" << session.log(); }

  [[nodiscard]] const std::string& research() const { return platform.data().projects.at(0).id; }

  // Waits for the screen, then checks it as every walk does: a picture that
  // is not blank, no alert or error toast unless meant, no uncaught error.
  void step(const std::string& name, const std::function<bool(const Json&)>& shows, const std::string& what) {
    session.waitFor(shows, what);
    (void)checkedScreenshot(session, std::to_string(++steps_) + "-" + name);
  }

  // Clicks the button once it shows (a list that reloads rebuilds its rows).
  void press(const std::string& text) { pressWhenShown(session, text); }

  LoopbackPlatform platform;
  StudioSession session{platform, screenshotFolder()};
  int steps_ = 0;
};

bool agentsShows(const Json& state, const std::string& part) { return StudioSession::shows(state, part); }

TEST_F(StudioAgentsWalkTest, CreatesAnAgentEditsItSharesItStoresASecretAndOpensItsChat) {
  session.start();
  session.waitFor([&](const Json& s) { return agentsShows(s, "Filter rooms"); }, "the landing");
  session.go("/projects/" + research() + "/agents");
  step("agents", [](const Json& s) { return agentsShows(s, "support-bot") && agentsShows(s, "openai:gpt-5.5, anthropic:haiku"); },
       "the agents with their models");

  press("New Agent");
  step("new-agent", [](const Json& s) { return StudioSession::hasButton(s, "Create") && StudioSession::hasButton(s, "Add agent grant for current user"); },
       "the new-agent dialog");
  // The editor has the focus; the specification goes in on one line.
  session.key("Ctrl+A");
  session.type("{version: v1, kind: ManagedAgent, metadata: {name: assistant, annotations: {}}, "
               "allowed_models: [{provider: openai, model: gpt-5.5-mini}]}");
  press("Create");
  step("created", [](const Json& s) { return !StudioSession::hasButton(s, "Create") && agentsShows(s, "openai:gpt-5.5-mini"); },
       "the new agent in the list");
  ASSERT_EQ(platform.data().projects.at(0).agents.size(), 3u);

  // Rows come by name: the new agent's is the first row menu.
  press("Actions");
  session.waitFor([](const Json& s) { return StudioSession::hasButton(s, "Edit..."); }, "the row menu");
  press("Edit...");
  session.waitFor([](const Json& s) { return StudioSession::hasButton(s, "OK"); }, "the edit dialog");
  session.key("Ctrl+A");
  session.type("{version: v1, kind: ManagedAgent, metadata: {name: assistant, annotations: {}}, "
               "allowed_models: [{provider: openai, model: gpt-6}]}");
  press("OK");
  step("edited", [](const Json& s) { return !StudioSession::hasButton(s, "OK") && agentsShows(s, "openai:gpt-6"); },
       "the changed model in the list");

  press("Actions");
  session.waitFor([](const Json& s) { return StudioSession::hasButton(s, "Permissions..."); }, "the row menu");
  press("Permissions...");
  session.waitFor([](const Json& s) { return StudioSession::hasButton(s, "Add Grant") && agentsShows(s, "ada@loopback.test"); },
                  "the permissions sheet");
  press("Add Grant");
  session.waitFor([](const Json& s) { return StudioSession::hasButton(s, "Add"); }, "the add dialog");
  press("Email");
  session.type("grace@loopback.test");
  press("Add");
  step("shared", [](const Json& s) { return !StudioSession::hasButton(s, "Add") && agentsShows(s, "grace@loopback.test"); },
       "the colleague's grant");
  press("Close");
  session.waitFor([](const Json& s) { return !StudioSession::hasButton(s, "Add Grant"); }, "the sheet closed");

  press("Actions");
  session.waitFor([](const Json& s) { return StudioSession::hasButton(s, "Secrets..."); }, "the row menu");
  press("Secrets...");
  session.waitFor([](const Json& s) { return agentsShows(s, "No agent secrets found"); }, "the empty secrets sheet");
  press("New Secret");
  session.waitFor([](const Json& s) { return agentsShows(s, "Stored as an opaque secret value."); }, "the secret editor");
  press("Name");
  session.type("api-token");
  press("Value");
  session.type("s3cret-value");
  press("Create Secret");
  step("secret-stored", [](const Json& s) { return !StudioSession::hasButton(s, "Create Secret") && agentsShows(s, "api-token"); },
       "the stored secret");
  EXPECT_EQ(session.state().dump().find("s3cret-value"), std::string::npos) << "the value shows in the list";

  press("Actions");
  session.waitFor([](const Json& s) { return StudioSession::hasButton(s, "Remove Secret"); }, "the secret's menu");
  press("Remove Secret");
  step("remove-secret", [](const Json& s) { return agentsShows(s, "Remove the secret \"api-token\" from assistant? Its value cannot be recovered."); },
       "the confirmation");
  press("Remove Secret");
  step("secret-removed", [](const Json& s) { return agentsShows(s, "No agent secrets found"); }, "the secret gone");
  press("Close");
  session.waitFor([](const Json& s) { return !StudioSession::hasButton(s, "New Secret"); }, "the sheet closed");

  press("assistant");
  step("chat-page",
       [&](const Json& s) {
         return s["location"] == Json("/projects/" + research() + "/agents/assistant") && s["placeholder"].is_null() &&
                StudioSession::hasButton(s, "Routes");
       },
       "the agent's chat page");
}

}  // namespace
}  // namespace tandrel::testing
