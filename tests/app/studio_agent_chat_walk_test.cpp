// Tandrel_Studio end to end on a managed agent's chat page, as a new user
// goes: open the agent from its row, start a thread and read the streamed
// reply, switch the model, look at the debug tab, answer the secret it asks
// for, lend it the storage of the room "lobby", allow the file it writes
// there, go on typing, and find the file in that room's file list. A
// screenshot of every step goes to the build folder's
// tests/app/screenshots/StudioAgentChatWalkTest.*/.

#include "studio_session.h"
#include "studio_walk.h"
#include "tools/loopback_platform/platform_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace tandrel::testing {
namespace {

using loopback::LoopbackPlatform;

class StudioAgentChatWalkTest : public ::testing::Test {
protected:
  void TearDown() override { EXPECT_EQ(session.quit(), 0) << "the application did not end cleanly:\n" << session.log(); }

  [[nodiscard]] const std::string& research() const { return platform.data().projects.at(0).id; }
  [[nodiscard]] ScriptedChatAgent* agent() const {
    auto* managed = platform.managedAgent(research(), "support-bot");
    return managed ? &managed->agent() : nullptr;
  }
  [[nodiscard]] std::size_t received(const std::string& type) const {
    return agent() ? agent()->receivedOf(type).size() : 0;
  }

  // Waits for the screen, then checks it: a picture that is not blank, no
  // alert or error toast, no uncaught error.
  QImage step(const std::string& name, const std::function<bool(const Json&)>& shows, const std::string& what) {
    session.waitFor(shows, what);
    return checkedScreenshot(session, std::to_string(++steps_) + "-" + name);
  }
  // Whether the picture draws the shown text (the label's part of it is not
  // of one colour).
  [[nodiscard]] bool draws(const QImage& picture, const std::string& text) {
    const QRect where = session.rectOf(text);
    return !where.isEmpty() && picture.rect().contains(where) && !isBlank(picture.copy(where));
  }
  // Clicks the button (or the list row) of that text once it shows.
  void press(const std::string& text) { pressWhenShown(session, text); }
  // Whether the agent's last turn in its newest thread has ended.
  [[nodiscard]] bool turnEnded() const {
    if (!agent() || agent()->threads.empty()) return false;
    const auto history = agent()->history(agent()->threads.back().value("path", ""));
    return !history.empty() && history.back().value("type", "") == "tandrel.agent.turn.ended";
  }
  // Waits until the platform's agent has received `count` messages of `type`.
  void agentReceives(const std::string& type, std::size_t count, const std::string& what) {
    session.waitFor([&](const Json&) { return received(type) >= count; }, what);
  }

  LoopbackPlatform platform;
  StudioSession session{platform, screenshotFolder()};
  int steps_ = 0;
};

TEST_F(StudioAgentChatWalkTest, StartsAThreadSwitchesTheModelLendsARoomsStorageAndAnswersASecret) {
  session.start();
  session.waitFor([&](const Json& s) { return StudioSession::shows(s, "Filter rooms"); }, "the landing");
  session.go("/projects/" + research() + "/agents");
  press("support-bot");
  step("chat-page",
       [&](const Json& s) {
         return s["location"] == Json("/projects/" + research() + "/agents/support-bot") &&
                StudioSession::hasButton(s, "Routes") && StudioSession::shows(s, "Welcome") &&
                StudioSession::shows(s, "gpt-5.5");
       },
       "the connected chat page with its thread list and the model");

  // The composer has the focus: the first message starts a thread.
  session.type("hi there");
  session.key("Return");
  agentReceives("tandrel.agent.thread.start", 1, "the thread start");
  step("reply", [&](const Json& s) { return StudioSession::shows(s, "hi there") && turnEnded(); },
       "the streamed reply, ended");

  // The closed select names the model; its list is searched and chosen by keys.
  press("Model");
  session.type("haiku");
  session.key("Return");
  agentReceives("tandrel.agent.model.change", 1, "the model change");
  step("model-changed", [](const Json& s) { return StudioSession::shows(s, "haiku"); }, "the chosen model");

  // The debug tab: the type filter's closed select and the thread's path under the rows.
  press("debug");
  const std::string threadPath = agent()->threads.back().value("path", "");
  step("debug-tab",
       [&](const Json& s) { return StudioSession::shows(s, "All types") && StudioSession::shows(s, threadPath); },
       "the debug table");
  press("chat");

  // Back in the chat, into the composer once the turn is over (the model
  // select takes input again).
  session.waitFor([](const Json& s) { return StudioSession::hasButton(s, "Model"); }, "the chat, idle");
  session.click("Message agent");
  session.type("secret please");
  session.key("Return");
  // The agent names the secret and says what it is for.
  step("secret-dialog",
       [](const Json& s) {
         return StudioSession::shows(s, "Provide api_key") && StudioSession::shows(s, "The API key of the ticket system");
       },
       "the secret dialog");
  session.click("Secret value");
  session.type("tk-12345");
  press("Send");
  agentReceives("tandrel.agent.secret.response", 1, "the secret's answer");
  EXPECT_EQ(agent()->receivedOf("tandrel.agent.secret.response").back().value("value", ""), "tk-12345");
  EXPECT_EQ(session.state().dump().find("tk-12345"), std::string::npos) << "the secret shows";

  session.waitFor([&](const Json& s) { return turnEnded() && StudioSession::hasButton(s, "Model"); },
                  "the secret's turn, ended");
  press("Attach");
  press("Add Room Storage...");
  step("room-picker", [](const Json& s) { return StudioSession::hasButton(s, "lobby"); }, "the room picker");
  press("lobby");
  press("Add");
  const QImage lent = step("storage-lent", [](const Json& s) { return StudioSession::shows(s, "Client Toolkits"); },
                           "the lent storage's chip");
  EXPECT_TRUE(draws(lent, "Client Toolkits"));

  session.click("Message agent");
  session.type("write lobby");
  session.key("Return");
  step("write-confirmation", [](const Json& s) { return StudioSession::hasButton(s, "Allow for this chat"); },
       "the write's confirmation");
  press("Allow");
  agentReceives("tandrel.agent.client_tool_call.response", 1, "the write's answer");
  loopback::LoopbackRoom& lobby = *platform.room(research(), "lobby");
  ASSERT_TRUE(lobby.storage().files.contains("agent-notes.txt")) << session.log();
  step("written", [](const Json& s) { return StudioSession::shows(s, "write_file in lobby: allowed"); }, "the call's line");

  // The confirmation gave the focus back to the composer: the next message
  // goes without a click, and the lent storage's chip stays.
  session.waitFor([&](const Json& s) { return turnEnded() && StudioSession::hasButton(s, "Model"); },
                  "the write's turn, ended");
  const std::size_t turns = received("tandrel.agent.turn.start");
  session.type("thanks");
  session.key("Return");
  agentReceives("tandrel.agent.turn.start", turns + 1, "the turn after the write");
  const Json said = agent()->receivedOf("tandrel.agent.turn.start").back().value("content", Json::array());
  const auto saysThanks = [](const Json& part) { return part.value("text", "") == "thanks"; };
  EXPECT_TRUE(std::any_of(said.begin(), said.end(), saysThanks)) << said.dump();
  const QImage next = step("after-the-write",
                           [&](const Json& s) {
                             return turnEnded() && StudioSession::hasButton(s, "Model") &&
                                    StudioSession::shows(s, "Client Toolkits");
                           },
                           "the next turn, ended, over the lent storage's chip");
  EXPECT_TRUE(draws(next, "Client Toolkits")) << "the chips row is blank";
  EXPECT_TRUE(draws(next, "room storage")) << "the chips row is blank";
  session.go("/projects/" + research() + "/rooms/lobby");
  step("room-files", [](const Json& s) { return StudioSession::shows(s, "agent-notes.txt"); },
       "the agent's file in the room's files");
}

}  // namespace
}  // namespace tandrel::testing
